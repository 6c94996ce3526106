// The updater's parts: the version order, package signatures with real
// keys of the signing tool, the archive-entry check, and unpacking and
// switching folders on disk.
#include <gtest/gtest.h>

#include "bindings/desktop-plugin/services/updates/package.hpp"
#include "bindings/desktop-plugin/services/updates/signature.hpp"
#include "bindings/desktop-plugin/services/updates/tests/update_fixture.hpp"
#include "bindings/desktop-plugin/services/updates/updater.hpp"

namespace lv::updates {
namespace {

using testing::Entry;

// Parts compare as numbers, not as text, so 0.5.10 is above 0.5.9 and 2 is below 10. A missing
// part counts as zero, which makes 1.0 equal to 1.0.0, and a leading zero changes nothing.
TEST(Updater, VersionOrder) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"0.5.10", "0.5.9", 1}, {"0.5.3", "0.5.2", 1}, {"0.5.2", "0.5.2", 0},  {"1.0", "1.0.0", 0},
      {"0.5.2", "0.6", -1},   {"2", "10", -1},       {"0.05.2", "0.5.2", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(compare_versions(*parse_version(c.a), *parse_version(c.b)), c.order);
  }
  // There is no partial reading: an empty part, a prefix, a suffix or a space voids the whole
  // text. Nine parts and a part of ten digits are refused too, so neither the count nor the size
  // of the parts is open-ended.
  for (const char* bad : {"", "1.", ".1", "1..2", "v1.0", "1.0-beta", "1.2.3.4.5.6.7.8.9", "1234567890", " 1.0"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_version(bad).has_value());
  }
}

TEST(Updater, ManifestReading) {
  // Unknown or mistyped extras must not block an update. The number in notes reads as no notes,
  // the key "extra" is passed over, and the broken entry "other" does no harm because another
  // platform was asked for.
  const auto read = read_manifest(
      R"({"version":"0.5.3","notes":7,"extra":[1],"platforms":{"linux-x86_64":{"url":"https://h/p","signature":"s"},"other":1}})",
      "linux-x86_64");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->version, "0.5.3");
  EXPECT_FALSE(read->notes.has_value());
  EXPECT_EQ(read->package->url, "https://h/p");
  // A manifest without platforms is still readable. The package is left empty, and the check built
  // on this reader turns that into its own error when the version is newer.
  EXPECT_FALSE(read_manifest(R"({"version":"0.5.3"})", "linux-x86_64")->package.has_value());
  struct Bad {
    const char* text;
    const char* error;
  };
  // The messages are compared whole because the update check puts them into the text of its own
  // error.
  const Bad bad[] = {
      {"[]", "the feed's manifest is not a JSON object"},
      {R"({"notes":"x"})", "the feed's manifest has no version"},
      {R"({"version":"latest"})", "the feed's version \"latest\" is not a version"},
      {R"({"version":"1.0","platforms":{"linux-x86_64":{"url":"https://h/p"}}})",
       "the feed's entry for linux-x86_64 needs a url and a signature"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    const auto r = read_manifest(b.text, "linux-x86_64");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), b.error);
  }
  // A complete object followed by more text is refused, rather than read up to its closing brace.
  EXPECT_TRUE(read_manifest("{} x", "p").error().starts_with("the feed's manifest is not JSON: trailing characters"));
}

// Gives each test a fresh folder with two key pairs, one to verify with and one to play the
// stranger. The folder is declared first because both keys are made inside it.
class Signatures : public ::testing::Test {
 protected:
  test_support::TempFolder folder{"signatures"};
  testing::SigningKey key{folder.path / "a"};
  testing::SigningKey other{folder.path / "b"};
};

TEST_F(Signatures, RealKeysVerifyAndEveryChangeIsCaught) {
  const auto package = folder.write("pkg", std::string(5000, 'x') + "tail");
  const auto public_key = read_public_key(key.public_key());
  ASSERT_TRUE(public_key.has_value()) << public_key.error();
  // The key line is the base64 of the key's 42 bytes; the comment line's
  // length varies (the tool writes the key id without leading zeros).
  const std::string file = testing::read_file(folder.path / "a" / "key.pub");
  // Base64 turns 3 bytes into 4 characters, so 42 bytes give 42 / 3 * 4 = 56 characters without
  // padding. The comparison holds only if the second line is no longer than that and ends the
  // file.
  EXPECT_EQ(file.substr(file.find('\n') + 1), file.substr(file.find('\n') + 1, 56) + "\n");
  // Both signature forms must pass the same checks. The reader learns the form from the signature
  // itself, so the flag passed to the tool has to come back reversed as prehashed.
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const auto signature = read_package_signature(key.sign(package, legacy));
    ASSERT_TRUE(signature.has_value()) << signature.error();
    EXPECT_EQ(signature->prehashed, !legacy);
    EXPECT_EQ(signature->trusted_comment, "lumovessa test");
    EXPECT_TRUE(verify_package(package, *signature, *public_key).has_value());

    // One changed byte of the package.
    const auto changed = folder.write("changed", std::string(4999, 'x') + "ytail");
    // The last x became a y, 4999 + 5 bytes against 5000 + 4, so the length is the same 5004 and
    // only the content can give the change away.
    EXPECT_EQ(verify_package(changed, *signature, *public_key).error(), "the package's signature does not match");
    // A changed trusted comment.
    PackageSignature comment = *signature;
    // One added space is enough. The package's own signature still fits here, so the refusal has
    // to come from the separate check of the comment.
    comment.trusted_comment = "lumovessa test ";
    EXPECT_EQ(verify_package(package, comment, *public_key).error(), "the signature's trusted comment does not match");
    // The right key id but another key's signature bytes.
    PackageSignature forged = *read_package_signature(other.sign(package, legacy));
    // With the id copied over, the comparison of key ids passes and the signature bytes themselves
    // must be found wrong. Without this line the answer would be the "another key" message tested
    // below.
    forged.key_id = signature->key_id;
    EXPECT_EQ(verify_package(package, forged, *public_key).error(), "the package's signature does not match");
  }
  // Another key's signature as it comes.
  const auto foreign = read_package_signature(other.sign(package));
  // Here the id is left alone, and a differing id gets its own message, which tells a wrong key
  // apart from a damaged package.
  EXPECT_EQ(verify_package(package, *foreign, *public_key).error(), "the package is signed with another key");
  EXPECT_FALSE(verify_package(folder.path / "missing", *foreign, *public_key).has_value());
}

TEST_F(Signatures, MalformedKeysAndSignaturesAreRefused) {
  const std::string good = testing::read_file(folder.path / "a" / "key.pub");
  // Splits at the first newline only, so the second part keeps its own newline at the end. The
  // cases below rely on that when they glue the pieces together again.
  const auto lines_of = [](const std::string& text) {
    return std::pair{text.substr(0, text.find('\n')), text.substr(text.find('\n') + 1)};
  };
  const auto [comment, key_line] = lines_of(good);
  // Each case spoils one thing and leaves the rest as the tool wrote it. Replacing the first two
  // characters of the key line alters only its first 12 bits, so the length stays right and the
  // tag alone is wrong.
  const std::string cases[] = {
      "",
      "not base64 !",
      testing::base64(key_line),                                  // no comment line
      testing::base64(comment + "\n"),                            // no key line
      testing::base64(comment + "\n" + key_line.substr(0, 20)),  // short key
      testing::base64(comment + "\nRU" + key_line.substr(2)),     // not a key tag
      testing::base64(good + "third line\n"),
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(read_public_key(c).has_value());
  }
  const auto package = folder.write("pkg", "bytes");
  (void)key.sign(package);
  // The tool leaves the signature beside the package under the same name plus .minisig. The plain
  // text is read from there because the cases below edit single lines before encoding.
  const std::string signature = testing::read_file(folder.path / "pkg.minisig");
  std::vector<std::string> lines;
  // A newline at the very end moves the position to the size and ends the loop, so no empty last
  // line is added. Without one, substr takes what is left and the position is set to the size.
  for (std::size_t at = 0; at < signature.size();) {
    const std::size_t end = signature.find('\n', at);
    lines.push_back(signature.substr(at, end - at));
    at = end == std::string::npos ? signature.size() : end + 1;
  }
  ASSERT_EQ(lines.size(), 4u);
  // The unaltered text passes after being encoded again, so the refusals below come from the edits
  // and not from the way the cases are built.
  EXPECT_TRUE(read_package_signature(testing::base64(signature)).has_value());
  // In order: the last two lines missing, a wrong label on the third line, a shortened signature,
  // a wrong tag, one line too many, and a long text that is valid base64 but holds no signature
  // lines.
  const std::string bad_signatures[] = {
      testing::base64(lines[0] + "\n" + lines[1] + "\n"),
      testing::base64(lines[0] + "\n" + lines[1] + "\nuntrusted comment: x\n" + lines[3] + "\n"),
      testing::base64(lines[0] + "\n" + lines[1].substr(0, 30) + "\n" + lines[2] + "\n" + lines[3] + "\n"),
      testing::base64(lines[0] + "\nRX" + lines[1].substr(2) + "\n" + lines[2] + "\n" + lines[3] + "\n"),
      testing::base64(signature + "fifth\n"),
      std::string(20000, 'A'),
  };
  for (const std::string& c : bad_signatures) {
    // Cut short so that the case of 20,000 characters does not flood a failure report.
    SCOPED_TRACE(c.substr(0, 80));
    EXPECT_FALSE(read_package_signature(c).has_value());
  }
}

// The check works on the names alone, without touching the disk. A symlink's target is followed
// from the link's own folder, while a hard link's target is a path from the package's root.
TEST(Updater, ArchiveEntryCheck) {
  struct Case {
    const char* path;
    EntryKind kind;
    const char* target;
    bool ok;
  };
  // Depth decides: from lib, "../bin/tool" comes back to the root and is allowed, while
  // "../../etc" climbs one level above it. A leading "./" is accepted, but a "." further in is
  // not, and the bare root may be named by a folder entry but not by a file or a link.
  const Case cases[] = {
      {"lumovessa-desktop", EntryKind::File, "", true},
      {"./lib/libx.so", EntryKind::File, "", true},
      {"lib/", EntryKind::Folder, "", true},
      {"lib/current", EntryKind::Symlink, "libx.so.1", true},
      {"lib/up", EntryKind::Symlink, "../bin/tool", true},
      {"bin/hard", EntryKind::Hardlink, "lib/libx.so", true},
      {"../evil", EntryKind::File, "", false},
      {"lib/../../evil", EntryKind::File, "", false},
      {"a/./b", EntryKind::File, "", false},
      {"/etc/passwd", EntryKind::File, "", false},
      {"", EntryKind::File, "", false},
      {"./", EntryKind::Folder, "", true},
      {".", EntryKind::Folder, "", true},
      {"./", EntryKind::File, "", false},
      {".", EntryKind::Symlink, "lib", false},
      {"./..", EntryKind::Folder, "", false},
      {"../", EntryKind::Folder, "", false},
      {"/", EntryKind::Folder, "", false},
      {"./lib/up", EntryKind::Symlink, "../bin/tool", true},
      {"./lib/out", EntryKind::Symlink, "../../etc", false},
      {"lib/out", EntryKind::Symlink, "../../etc", false},
      {"top", EntryKind::Symlink, "..", false},
      {"abs", EntryKind::Symlink, "/etc/passwd", false},
      {"empty", EntryKind::Symlink, "", false},
      {"bin/hard", EntryKind::Hardlink, "../outside", false},
      {"bin/hard", EntryKind::Hardlink, "/etc/passwd", false},
      {"fifo", EntryKind::Other, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.path << " -> " << c.target);
    EXPECT_EQ(check_archive_entry(c.path, c.kind, c.target).has_value(), c.ok);
  }
  EXPECT_EQ(check_archive_entry("../evil", EntryKind::File, "").error(),
            "the package holds an entry that leaves its folder: ../evil");
  // The message names the link's place in the package, not the target it points to.
  EXPECT_EQ(check_archive_entry("lib/out", EntryKind::Symlink, "../../etc").error(),
            "the package holds a link that leaves its folder: lib/out");
}

TEST(Updater, UnpackAndSwitch) {
  test_support::TempFolder folder("unpack");
  const auto package = folder.path / "p.tar.gz";
  // The hard link follows the file it refers to, since the target must already be on disk when the
  // link is made.
  testing::make_package(package, {{"bin/", EntryKind::Folder},
                                  {"bin/lumovessa-desktop", EntryKind::File, "new program"},
                                  {"bin/current", EntryKind::Symlink, "lumovessa-desktop"},
                                  {"bin/copy", EntryKind::Hardlink, "bin/lumovessa-desktop"}});
  const auto installed = folder.path / "app";
  std::filesystem::create_directories(installed);
  testing::write_file(installed / "old", "old");
  // Only a path so far: unpack_package creates the folder itself and refuses one that exists, as
  // checked further down.
  const auto fresh = folder.path / "new";
  const auto unpacked = unpack_package(package, fresh);
  ASSERT_TRUE(unpacked.has_value()) << unpacked.error();
  ASSERT_TRUE(switch_folders(fresh, installed).has_value());
  // The copy shows the program's bytes because a hard link is an ordinary file on disk, while the
  // symlink shows its target. The old file must be gone, since the folder is replaced and not
  // merged.
  EXPECT_EQ(testing::snapshot(installed),
            (std::map<std::string, std::string>{{"bin/", ""},
                                                {"bin/copy", "new program"},
                                                {"bin/current", "-> lumovessa-desktop"},
                                                {"bin/lumovessa-desktop", "new program"}}));
  // The switch is an exchange: the old installation now sits where the new one was unpacked, and
  // removing it is left to the caller.
  EXPECT_EQ(testing::snapshot(fresh), (std::map<std::string, std::string>{{"old", "old"}}));
  // The folder to unpack into must be new.
  EXPECT_FALSE(unpack_package(package, fresh).has_value());

  // A ".." entry stops the unpacking, and nothing is written outside.
  testing::make_package(package, {{"ok", EntryKind::File, "x"}, {"../escaped", EntryKind::File, "y"}});
  // The first entry is harmless, so the refusal must come from the second. Unpacked into "other",
  // the name "../escaped" would land directly in the test's folder, which is where the next check
  // looks for it.
  const auto refused = unpack_package(package, folder.path / "other");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "the package holds an entry that leaves its folder: ../escaped");
  EXPECT_FALSE(std::filesystem::exists(folder.path / "escaped"));
  // A package made as `tar -C folder .` makes it: the folder itself comes
  // first as "./" and every name begins with "./". The outward checks hold
  // all the same.
  const auto made = folder.path / "made";
  std::filesystem::create_directories(made / "bin");
  testing::write_file(made / "bin/lumovessa-desktop", "tarred program");
  std::filesystem::create_symlink("lumovessa-desktop", made / "bin/current");
  testing::run("tar -C '" + made.string() + "' -czf '" + package.string() + "' .");
  const auto tarred = unpack_package(package, folder.path / "tarred");
  ASSERT_TRUE(tarred.has_value()) << tarred.error();
  // Compared with the source folder itself, so the entry for "./" must not leave anything extra
  // and the symlink must keep its target.
  EXPECT_EQ(testing::snapshot(folder.path / "tarred"), testing::snapshot(made));
  testing::make_package(package, {{".", EntryKind::Folder}, {"./ok", EntryKind::File, "x"}});
  const auto dot = unpack_package(package, folder.path / "dot");
  ASSERT_TRUE(dot.has_value()) << dot.error();
  EXPECT_EQ(testing::snapshot(folder.path / "dot"), (std::map<std::string, std::string>{{"ok", "x"}}));
  // Dropping the leading "./" must not hide the ".." behind it: the name still climbs out of the
  // folder, and the message repeats it as written.
  testing::make_package(package, {{"./", EntryKind::Folder}, {"./../escaped", EntryKind::File, "y"}});
  const auto outward = unpack_package(package, folder.path / "outward");
  ASSERT_FALSE(outward.has_value());
  EXPECT_EQ(outward.error(), "the package holds an entry that leaves its folder: ./../escaped");
  // A link at the root has no level to spare, so a single ".." already leads outside.
  testing::make_package(package, {{"./", EntryKind::Folder}, {"./out", EntryKind::Symlink, "../elsewhere"}});
  ASSERT_FALSE(unpack_package(package, folder.path / "linked").has_value());
  EXPECT_FALSE(std::filesystem::exists(folder.path / "escaped"));

  // Not an archive.
  testing::write_file(package, "not a tar.gz");
  EXPECT_FALSE(unpack_package(package, folder.path / "third").has_value());
}

}  // namespace
}  // namespace lv::updates
