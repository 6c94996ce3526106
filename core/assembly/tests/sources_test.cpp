/*
 * Resolves component sources against real files in a temporary directory and checks the target,
 * label, key or error that comes back. Keys build on one another: a fingerprint is cached under a
 * file's path and stamp, the key of a part or STEP file is its label plus that fingerprint, and
 * the key of a sub-assembly digests its own stamp and the keys nested in it. The cache is shared
 * between calls, so the fixture empties it before a test. Many cases rewrite or re-time files and
 * compare the keys before and after.
 */
#include "core/assembly/sources.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/assembly/assembly_file.hpp"
#include "kernel/core/sip_hash.hpp"
#include "core/assembly/source_files.hpp"

namespace lv::assembly {
namespace {

namespace fs = std::filesystem;

// Gives a test an empty directory of its own, named after the process and the test so that
// parallel runs do not share files.
class SourceDir : public testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("lv_asm_src_" + std::to_string(::getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    // canonical needs an existing directory, so it comes after the creation. It takes symbolic
    // links out of the temporary path, and the expected labels and messages are built from this
    // one spelling.
    root = fs::canonical(root);
    clear_source_fingerprints();
  }
  void TearDown() override {
    std::error_code ec;
    // With an error_code a failed clean-up is reported in ec instead of thrown, so it does not
    // fail the test.
    fs::remove_all(root, ec);
  }
  // Binary mode keeps the file size equal to text.size(), which the stamp test relies on. The
  // temporary stream closes at the end of its statement, so the bytes are written before a caller
  // sets the file time.
  static void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  }
  // Moves the file's modification time by whole seconds.
  static void shift_time(const fs::path& p, int seconds) {
    fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(seconds));
  }
  // ASSERT_TRUE returns from this helper alone: if serializing fails, the calling test is marked
  // as failed but goes on without the file.
  static void write_assembly(const fs::path& p, std::vector<Component> components) {
    AssemblyDocument doc{.name = p.stem().string(), .components = std::move(components)};
    auto text = serialize_assembly_file(doc, std::nullopt);
    ASSERT_TRUE(text);
    write(p, *text);
  }
  // Starts from an empty chain and expects it empty again afterwards, on failure too: whatever the
  // resolver adds on its way down it must take off before it returns.
  std::expected<ResolvedSource, SourceError> resolve(const ComponentSource& source,
                                                     std::optional<fs::path> base = std::nullopt) {
    std::vector<fs::path> chain;
    auto r = resolve_component_source(source, base, chain);
    EXPECT_TRUE(chain.empty());
    return r;
  }
  fs::path root;
};

constexpr std::string_view kPart = R"({"schema":"lumovessa.part/1","name":"P"})";

TEST_F(SourceDir, FileStampsAndFingerprints) {
  const fs::path part = root / "a.lvcad";
  write(part, kPart);
  const auto stamp = file_stamp(part);
  ASSERT_TRUE(stamp) << stamp.error();
  // The stamp ends in the file size in bytes, so a change of length shows even when the
  // modification time does not move.
  EXPECT_TRUE(stamp->ends_with(":" + std::to_string(kPart.size())));
  EXPECT_EQ(file_stamp(root / "none.lvcad").error(), "file not found: " + (root / "none.lvcad").string());
  EXPECT_EQ(source_fingerprint(root / "none.lvcad", true).error(), "file not found: " + (root / "none.lvcad").string());
  EXPECT_EQ(source_fingerprint(root, true).error(), "cannot read " + root.string() + ": Is a directory");

  const auto first = source_fingerprint(part, true);
  ASSERT_TRUE(first);
  // This part links to no other file, so the fingerprint is the bare 16 characters without a "+"
  // suffix.
  EXPECT_EQ(first->size(), 16U);
  // Other bytes of the same size under the old modification time: the
  // cached fingerprint, as nothing is read again.
  const auto time = fs::last_write_time(part);
  write(part, R"({"schema":"lumovessa.part/1","name":"Q"})");
  fs::last_write_time(part, time);
  // Name "Q" is as long as "P" and the time was put back, so the stamp matches the cached one and
  // the changed bytes go unseen.
  EXPECT_EQ(source_fingerprint(part, true), first);
  // The same path spelled with "." and "//" is the same cache entry.
  EXPECT_EQ(source_fingerprint(root / "." / "a.lvcad", true), first);
  EXPECT_EQ(source_fingerprint(fs::path(root.string() + "//a.lvcad"), true), first);
  // A new stamp reads the file again: new bytes, new fingerprint.
  shift_time(part, 5);
  const auto changed = source_fingerprint(part, true);
  EXPECT_NE(changed, first);
  // The same bytes rewritten later: read again, same fingerprint.
  write(part, kPart);
  shift_time(part, 10);
  EXPECT_EQ(source_fingerprint(part, true), first);
  // Emptying the cache reads every file again.
  const auto cached_time = fs::last_write_time(part);
  write(part, R"({"schema":"lumovessa.part/1","name":"Q"})");
  fs::last_write_time(part, cached_time);
  EXPECT_EQ(source_fingerprint(part, true), first);
  clear_source_fingerprints();
  // The fingerprint of the "Q" text equals the one taken earlier under another modification time:
  // it depends on the bytes, while the stamp merely decides whether to read them.
  EXPECT_EQ(source_fingerprint(part, true), changed);
}

TEST_F(SourceDir, LinkedImportsOfPartFiles) {
  const fs::path part = root / "p" / "linked.lvcad";
  write(root / "p" / "motor.step", "ISO-10303-21;");
  // Of the four features just f1 counts as a link: f2 is embedded, f3 is no import and the path of
  // f4 is blank. The path "motor.step" is looked up next to the part file, in p.
  write(part, R"({"schema":"lumovessa.part/1","name":"P","features":[
      {"id":"f1","type":"import","source":{"path":"motor.step"}},
      {"id":"f2","type":"import","source":{"embedded":"step-1"}},
      {"id":"f3","type":"box","size":[1,1,1]},
      {"id":"f4","type":"import","source":{"path":"   "}}]})");
  const auto with_link = source_fingerprint(part, true);
  ASSERT_TRUE(with_link);
  const auto motor_stamp = file_stamp(root / "p" / "motor.step");
  // The first 16 characters stand for the part's own bytes. The linked file adds "+" and its
  // stamp, so replacing the STEP file changes the fingerprint although the part file stays the
  // same.
  EXPECT_EQ(with_link->substr(16), "+" + *motor_stamp);
  // STEP files are fingerprinted without looking for links.
  clear_source_fingerprints();
  EXPECT_EQ(source_fingerprint(part, false), with_link->substr(0, 16));
  clear_source_fingerprints();
  fs::remove(root / "p" / "motor.step");
  // A missing link is no error. It is written into the fingerprint, which therefore changes once
  // the file appears, while the first 16 characters stay as they were.
  EXPECT_EQ(source_fingerprint(part, true)->substr(16), "+missing");
  EXPECT_EQ(source_fingerprint(part, true)->substr(0, 16), with_link->substr(0, 16));
  // A part file that is not JSON has no links.
  write(root / "bad.lvcad", "not json");
  EXPECT_EQ(source_fingerprint(root / "bad.lvcad", true)->size(), 16U);
}

TEST(SourceFiles, StepPathsAndMessages) {
  struct Case {
    const char* path;
    bool step;
  };
  // The extension is compared without regard to case and taken from the last name of the path, so
  // "/a/m.step/.." does not count, its last component being "..".
  const Case cases[] = {{"MOTOR.STEP", true},   {"x.Stp", true},      {"/a/b/m.step", true},
                        {".step", false},       {"x.step.bak", false}, {"x.stpx", false},
                        {"step", false},        {"/a/m.step/..", false}, {"/", false}};
  for (const Case& c : cases) EXPECT_EQ(is_step_path(c.path), c.step) << c.path;
  EXPECT_EQ(cannot_read_message("/p/a", "Permission denied"), "cannot read /p/a: Permission denied");
}

TEST_F(SourceDir, PathsAndKinds) {
  write(root / "MOTOR.STEP", "ISO-10303-21;");
  write(root / "a.lvcad", kPart);
  write(root / "notes.TXT", "text");
  write(root / "noext", "x");
  write(root / "sub.lvasm", "{}");
  struct Case {
    ComponentSource source;
    std::string error;  // "" when it resolves
  };
  // The messages show the extension in lower case, '.txt' for notes.TXT, and a bare '.' for a name
  // without one. StepSource takes STEP files alone, while PathSource picks the kind by extension.
  const Case cases[] = {
      {PathSource{"MOTOR.STEP"}, ""},
      {StepSource{"MOTOR.STEP"}, ""},
      {PathSource{"a.lvcad"}, ""},
      {StepSource{"a.lvcad"}, "unsupported component file '.lvcad' ({\"step\": ...} needs a .step/.stp file)"},
      {PathSource{"notes.TXT"}, "unsupported component file '.txt' (use a .lvcad part or a .step/.stp file)"},
      {PathSource{"noext"}, "unsupported component file '.' (use a .lvcad part or a .step/.stp file)"},
      {StepSource{"sub.lvasm"}, "a .lvasm file is not a STEP file; use {\"path\": ...}"},
      {PathSource{"   "}, "empty file path"},
      {PathSource{"missing.lvcad"}, "file not found: " + (root / "missing.lvcad").string()},
      {ModelSource{"m3"}, "source {\"model\": \"m3\"} is only valid in add_component/update_component ops"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const auto r = resolve(c.source, root);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      ASSERT_FALSE(r);
      // Comparing the whole SourceError also checks the failure kind, which is Other for these
      // cases and not Cycle or TooDeep.
      EXPECT_EQ(r.error(), (SourceError{SourceFailure::Other, c.error}));
    }
  }
  const auto step = resolve(PathSource{"MOTOR.STEP"}, root);
  EXPECT_TRUE(std::holds_alternative<StepFileTarget>(step->target));
  EXPECT_EQ(step->label, "step:" + (root / "MOTOR.STEP").string());
  // A STEP file is fingerprinted with the link search off, a part file below with it on. The flag
  // must match here, or the expected key could differ.
  EXPECT_EQ(step->key, step->label + "@" + *source_fingerprint(root / "MOTOR.STEP", false));
  // An absolute path needs no base directory. The "." in it is gone from target and key, so both
  // spellings share one key.
  const auto part = resolve(PathSource{(root / "." / "a.lvcad").string()});
  EXPECT_EQ(std::get<PartFileTarget>(part->target).path, root / "a.lvcad");
  EXPECT_EQ(part->key, "path:" + (root / "a.lvcad").string() + "@" + *source_fingerprint(root / "a.lvcad", true));
  EXPECT_EQ(resolve(PathSource{"a.lvcad"}).error().message,
            "relative path 'a.lvcad' needs a saved assembly (save it first, or use an absolute path)");
  // The leading space makes " /x " a relative path: it is not trimmed first, and the message
  // repeats it with its spaces.
  EXPECT_EQ(resolve_component_path(" /x ", std::nullopt).error(),
            "relative path ' /x ' needs a saved assembly (save it first, or use an absolute path)");
}

// An embedded part has no file and no stamp, so its key is its label: "part:" and 16 characters
// that follow from the document. Equal documents share a key, and a changed name gives another.
TEST_F(SourceDir, EmbeddedPartsKeyedByTheirText) {
  part::PartDocument a = part::empty_part_document("Block");
  const auto first = resolve(PartSource{a});
  const auto same = resolve(PartSource{a});
  ASSERT_TRUE(first && same);
  EXPECT_EQ(first->key, same->key);
  EXPECT_EQ(first->key, first->label);
  EXPECT_TRUE(first->key.starts_with("part:"));
  EXPECT_EQ(first->key.size(), 5U + 16U);
  a.name = "Block 2";
  EXPECT_NE(resolve(PartSource{a})->key, first->key);
}

TEST_F(SourceDir, SubAssemblies) {
  write(root / "wheel.lvcad", kPart);
  write_assembly(root / "bike.lvasm", {Component{.id = "c1", .source = PathSource{"wheel.lvcad"}},
                                       Component{.id = "c2", .source = PathSource{"bicycle/frame.lvcad"}},
                                       Component{.id = "c3", .source = PathSource{"gone.lvcad"}, .suppressed = true}});
  // The assembly resolves although the file of c2 does not exist: the failure of a nested
  // component goes into the key instead of failing the whole.
  const auto bike = resolve(PathSource{"bike.lvasm"}, root);
  ASSERT_TRUE(bike) << bike.error().message;
  EXPECT_EQ(bike->label, "asm:" + (root / "bike.lvasm").string());
  EXPECT_TRUE(std::holds_alternative<SubAssemblyTarget>(bike->target));
  // The key is the digest of the file's stamp and the nested keys, a broken
  // component as its "err:" text ("bicycle" is no cycle).
  const std::string digest = *file_stamp(root / "bike.lvasm") + "|" +
                             resolve(PathSource{"wheel.lvcad"}, root)->key + "|err:file not found: " +
                             (root / "bicycle" / "frame.lvcad").string();
  EXPECT_EQ(bike->key, bike->label + "@" + core::hash_text(core::text_hash(digest)));
  // The suppressed component counts for nothing, even when its file comes.
  write(root / "gone.lvcad", kPart);
  EXPECT_EQ(resolve(PathSource{"bike.lvasm"}, root)->key, bike->key);
  // The missing file appearing gives a new key; so does a nested part file
  // of another length. A part file's key follows its content: touched
  // without a change, it keeps its key.
  write(root / "bicycle" / "frame.lvcad", kPart);
  const auto with_frame = resolve(PathSource{"bike.lvasm"}, root);
  EXPECT_NE(with_frame->key, bike->key);
  shift_time(root / "wheel.lvcad", 3);
  EXPECT_EQ(resolve(PathSource{"bike.lvasm"}, root)->key, with_frame->key);
  // "Wheel" is four bytes longer than "P", so the stamp differs whatever the clock resolution, and
  // the file is read again.
  write(root / "wheel.lvcad", R"({"schema":"lumovessa.part/1","name":"Wheel"})");
  const auto longer = resolve(PathSource{"bike.lvasm"}, root);
  EXPECT_NE(longer->key, with_frame->key);
  // A nested assembly file is keyed by its stamp: touching it is enough.
  write_assembly(root / "outer.lvasm", {Component{.id = "c1", .source = PathSource{"bike.lvasm"}}});
  const auto outer = resolve(PathSource{"outer.lvasm"}, root);
  ASSERT_TRUE(outer);
  // The contents of bike.lvasm stay the same, yet its stamp enters its own key, and that key
  // enters the digest of outer.lvasm.
  shift_time(root / "bike.lvasm", 3);
  EXPECT_NE(resolve(PathSource{"outer.lvasm"}, root)->key, outer->key);
  // A file that does not read as an assembly.
  write(root / "broken.lvasm", "{\"schema\": 1}");
  // The column is that of the offending value: in {"schema": 1} the digit is the twelfth
  // character.
  EXPECT_EQ(resolve(PathSource{"broken.lvasm"}, root).error().message,
            (root / "broken.lvasm").string() +
                " is not a valid Lumovessa assembly: invalid type: integer `1`, expected a string at line 1 column 12");
}

TEST_F(SourceDir, CyclesAndDepth) {
  // The component names its own file as "./self.lvasm", so the cycle has to be found by comparing
  // resolved paths, not the text as written. Unlike a missing file, a cycle in a nested component
  // fails the whole source.
  write_assembly(root / "self.lvasm", {Component{.id = "c1", .source = PathSource{"./self.lvasm"}}});
  const auto self = resolve(PathSource{"self.lvasm"}, root);
  ASSERT_FALSE(self);
  EXPECT_EQ(self.error(), (SourceError{SourceFailure::Cycle,
                                       "sub-assembly cycle: " + (root / "self.lvasm").string() + " contains itself"}));

  // s1 holds s2 ... holds s<n>, the last holding a part.
  write(root / "part.lvcad", kPart);
  // The length n is part of the file names, so chains of different length do not overwrite one
  // another. For n = 2, n2_1.lvasm holds n2_2.lvasm, which holds part.lvcad.
  const auto chain_of = [&](int n) {
    const std::string prefix = "n" + std::to_string(n) + "_";
    for (int i = 1; i <= n; ++i) {
      const std::string inner = i < n ? prefix + std::to_string(i + 1) + ".lvasm" : "part.lvcad";
      write_assembly(root / (prefix + std::to_string(i) + ".lvasm"), {Component{.id = "c1", .source = PathSource{inner}}});
    }
    return resolve(PathSource{prefix + "1.lvasm"}, root);
  };
  // Eight nested assembly files are the limit, the outermost included. The part at the end adds no
  // level.
  EXPECT_TRUE(chain_of(8));
  const auto nine = chain_of(9);
  ASSERT_FALSE(nine);
  EXPECT_EQ(nine.error(), (SourceError{SourceFailure::TooDeep, "sub-assemblies are nested more than 8 levels deep"}));
}

}  // namespace
}  // namespace lv::assembly
