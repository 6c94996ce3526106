/*
 * Saves open documents through save_document and checks the file written, the state left behind
 * and the errors returned. A test loads a box part through a kernel with switches, sets how that
 * kernel behaves during the save, and then compares the file on disk with a locked copy of the
 * part. The geometry cache in the file is optional, so trouble in building it must not stop the
 * save. A part counts as modified until the revision last saved equals its current one.
 */
#include "core/document/document_save.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <shared_mutex>
#include <string>

#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "core/document/part_loading.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "core/drawing/document.hpp"
#include "core/part/part_file.hpp"
#include "core/part/regen/tests/forwarding_kernel.hpp"
#include "kernel/core/sha256.hpp"
#include "lv_test_files.hpp"

namespace lv::document {
namespace {

namespace fs = std::filesystem;
using testing::box_part;

// The real kernel with switches for what a save asks of it: whether it
// offers a modeler, and how serialising a body for the cache goes.
class SaveKernel : public part::testing::ForwardingKernel {
 public:
  // Fail returns an error value and Throw leaves by an exception, so a save has to cope with both.
  // EditMeanwhile changes the part and then serialises the body as usual.
  enum class Serialize { Real, Fail, Throw, EditMeanwhile };

  bool offers_modeler() const override { return modeler_offered.load(); }
  std::expected<std::string, api::KernelError> serialize_body(const api::BodyHandle& body) const override {
    // The count goes up before the switch, so calls that fail or throw are counted too.
    serialized.fetch_add(1);
    switch (serialize.load()) {
      case Serialize::Real: break;
      case Serialize::Fail: return std::unexpected(api::KernelError{.message = "no body text"});
      case Serialize::Throw: throw std::runtime_error("serialiser fault");
      case Serialize::EditMeanwhile: {
        // An edit committing while the save encodes: the revision moves.
        const std::unique_lock lock(edited->state_mutex);
        // The exclusive lock can be taken here only if the save does not hold state_mutex while it
        // encodes. Otherwise this call would block.
        ++edited->state.revision;
        break;
      }
    }
    return real.serialize_body(body);
  }

  std::atomic<bool> modeler_offered{true};
  std::atomic<Serialize> serialize{Serialize::Real};
  mutable std::atomic<int> serialized{0};
  // Must point at an open part before EditMeanwhile is chosen, because serialize_body dereferences
  // it.
  std::shared_ptr<OpenPart> edited;
};

struct SaveFixture : ::testing::Test {
  void SetUp() override {
    // The folder carries the test's name, so tests running side by side do not share files. It is
    // cleared before use because a run that was cut short never reaches TearDown.
    dir = fs::temp_directory_path() /
          ("lv-save-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A box part that has never been saved.
  std::string new_box() {
    auto id = load_part_document(*state, box_part(), std::nullopt, true, {}, std::nullopt);
    EXPECT_TRUE(id.has_value());
    return id ? *id : std::string();
  }
  std::shared_ptr<OpenPart> part(const std::string& id) const { return *part_document_by_id(state->registry, id); }
  PartState snapshot(const std::string& id) const {
    // The shared pointer is kept in a local declared before the lock, so the part and its mutex
    // outlive the lock.
    const auto open = part(id);
    const std::shared_lock lock(open->state_mutex);
    return open->state;
  }

  // Declared before state because members are initialised in this order and state is built from
  // the kernel. The tests keep this pointer to set the switches afterwards.
  std::shared_ptr<SaveKernel> kernel = std::make_shared<SaveKernel>();
  std::shared_ptr<LumovessaState> state = make_lumovessa_state(kernel);
  fs::path dir;
};

TEST_F(SaveFixture, SaveWritesTheFileAndLeavesThePartClean) {
  const std::string id = new_box();
  ASSERT_TRUE(part_is_dirty(snapshot(id)));

  const auto saved = save_document(*state, id, (dir / "Box").string());
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  const fs::path target = dir / "Box.lvcad";
  const std::string text = test_support::read_file(target);
  core::Sha256 hash;
  hash.write(text);
  // Size and hash are worked out again from the file on disk, so the returned values must describe
  // the bytes really written. The path shows that ".lvcad" was added to "Box".
  EXPECT_EQ(*saved, (SavedFile{.path = target.string(), .revision = 1, .bytes = text.size(),
                               .sha256 = core::sha256_hex(hash.finish())}));
  // No temporary file may stay beside the target after a successful save.
  EXPECT_FALSE(fs::exists(dir / "Box.lvcad.tmp"));

  const PartState after = snapshot(id);
  EXPECT_FALSE(part_is_dirty(after));
  EXPECT_EQ(after.source_path, target);
  ASSERT_TRUE(after.geometry_cache.has_value());

  // The file reads back as the part, carrying the cache the part now holds.
  auto loaded = part::open_part_file(target);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(loaded->document, after.document);
  EXPECT_EQ(loaded->geometry_cache, after.geometry_cache);
}

TEST_F(SaveFixture, ASecondSaveWithoutAnEditReusesTheHeldCache) {
  const std::string id = new_box();
  ASSERT_TRUE(save_document(*state, id, (dir / "a.lvcad").string()).has_value());
  const int first = kernel->serialized.load();
  // A count of 0 would make the comparison after the second save meaningless, so the first save
  // must be seen to ask the kernel.
  EXPECT_GT(first, 0);

  // Same key at another path in the same kind of folder: no kernel work.
  ASSERT_TRUE(save_document(*state, id, (dir / "b.LVCAD").string()).has_value());
  EXPECT_EQ(kernel->serialized.load(), first);
  EXPECT_EQ(part::open_part_file(dir / "b.LVCAD")->geometry_cache, snapshot(id).geometry_cache);
  // The upper-case extension is accepted as it stands and no second one is added. The part now
  // belongs to the path saved last.
  EXPECT_EQ(snapshot(id).source_path, dir / "b.LVCAD");
}

TEST_F(SaveFixture, ACacheThatCannotBeBuiltIsNeverAFailure) {
  struct Case {
    const char* label;
    bool modeler;
    SaveKernel::Serialize serialize;
    std::string log;
  };
  // Only a body that returns an error leaves a line on stderr. A kernel without a modeler and a
  // serialiser that throws are both passed over silently.
  const Case cases[] = {
      {"no modeler", false, SaveKernel::Serialize::Real, ""},
      {"body fails", true, SaveKernel::Serialize::Fail,
       "[lumovessa] part saved without geometry cache: body b0: no body text\n"},
      {"serialiser throws", true, SaveKernel::Serialize::Throw, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The part is built while the kernel still behaves normally, so only the save meets the fault.
    // The switches are put back right after it for the same reason, before the next case builds
    // its part.
    const std::string id = new_box();
    kernel->modeler_offered = c.modeler;
    kernel->serialize = c.serialize;
    ::testing::internal::CaptureStderr();
    const auto saved = save_document(*state, id, (dir / "p.lvcad").string());
    const std::string log = ::testing::internal::GetCapturedStderr();
    kernel->modeler_offered = true;
    kernel->serialize = SaveKernel::Serialize::Real;
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(log, c.log);
    EXPECT_FALSE(part::open_part_file(dir / "p.lvcad")->geometry_cache.has_value());
    EXPECT_FALSE(part_is_dirty(snapshot(id)));
    // The part is clean after the save but holds no cache, just like its file.
    EXPECT_FALSE(snapshot(id).geometry_cache.has_value());
  }
}

TEST_F(SaveFixture, AnEditDuringTheSaveKeepsThePartModified) {
  const std::string id = new_box();
  kernel->edited = part(id);
  kernel->serialize = SaveKernel::Serialize::EditMeanwhile;
  const auto saved = save_document(*state, id, (dir / "p.lvcad").string());
  ASSERT_TRUE(saved.has_value());
  // The save reports the revision it took its content from, not the one the part reached while the
  // body was being encoded.
  EXPECT_EQ(saved->revision, 1u);
  const PartState after = snapshot(id);
  EXPECT_EQ(after.revision, 2u);
  // The part is at revision 2 and the file holds revision 1, and this difference is what keeps it
  // modified.
  EXPECT_EQ(after.saved_revision, 1u);
  EXPECT_TRUE(part_is_dirty(after));
  // The cache written belongs to revision 1, so the part does not take it.
  EXPECT_FALSE(after.geometry_cache.has_value());
  // The new path is taken over even though the part stays modified.
  EXPECT_EQ(after.source_path, dir / "p.lvcad");
  kernel->edited.reset();
}

TEST_F(SaveFixture, FailuresChangeNothing) {
  const std::string id = new_box();
  // These two ids must differ from the one new_box received, and "m7" must stay unused for the
  // not-found cases.
  state->registry.add(ImportedModel{.summary = {.model_id = "m90", .kind = part::ModelKind::Imported}});
  state->registry.add(std::make_shared<OpenDrawing>("m91", drawing::DrawingDocument{}, std::nullopt));
  const std::string hint = "the UI shows a Save dialog when no path is given";
  const fs::path missing = dir / "missing" / "p.lvcad";
  struct Case {
    std::string model;
    std::optional<std::string> path;
    CommandError error;
  };
  // The cases also fix the order of the checks. An unknown id is reported whether or not a path is
  // given, and an imported model is refused for its kind even when the path is empty. For a part,
  // an empty path counts as none. The last case shows that the extension is added before the write
  // fails.
  const Case cases[] = {
      {"m7", std::nullopt, not_found("no open model with id 'm7'")},
      {"m7", (dir / "p").string(), not_found("no open model with id 'm7'")},
      {id, std::nullopt, bad_request("save_part needs a path", hint)},
      {id, "", bad_request("save_part needs a path", hint)},
      {"m90", "", bad_request("model 'm90' is an imported file, not an editable part",
                              "use new_part to start a parametric part")},
      {"m91", "", bad_request("saving needs a path", hint)},
      {"m91", (dir / "d").string(),
       bad_request("the drawing's source part (.lvcad) has not been saved yet",
                   "save the part (.lvcad) first, then save the drawing")},
      {id, (dir / "missing" / "p").string(),
       command_error(ErrorKind::Io, "cannot write " + missing.string() + ": No such file or directory")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " " + c.path.value_or("(none)"));
    const auto saved = save_document(*state, c.model, c.path);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), c.error);
  }
  // One look at the end covers all cases: no failed save may mark the part as saved, give it a
  // path or create the missing folder.
  const PartState after = snapshot(id);
  EXPECT_TRUE(part_is_dirty(after));
  EXPECT_FALSE(after.source_path.has_value());
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(SaveFixture, ARelativePathIsReportedAgainstTheWorkingFolder) {
  // The working folder belongs to the whole process. It is put back before the first ASSERT, which
  // could leave the test early, and before TearDown removes the folder.
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  const std::string id = new_box();
  const auto saved = save_document(*state, id, "rel");
  fs::current_path(before);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->path, (dir / "rel.lvcad").string());
  EXPECT_TRUE(fs::exists(dir / "rel.lvcad"));
}

}  // namespace
}  // namespace lv::document
