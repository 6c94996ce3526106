/*
 * Pins down how JSON client configurations are cleaned of comments, parsed, previewed and edited
 * on disk. The first tests work on text alone, while the JsonFiles tests run register_in_json and
 * unregister_from_json on a real file in a temporary folder. They compare whole file contents, so
 * key order, indentation and the final line feed are part of the expectation. Backups are checked
 * by file name prefix: a real change to an existing file leaves one, a refusal or a missing file
 * none.
 */
#include "bindings/desktop-plugin/services/ai_clients/client_json.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "bindings/desktop-plugin/services/ai_clients/tests/fixture.hpp"

namespace lv::ai_clients {
namespace {

using testing::names_starting;
using testing::read_file;
using testing::write_file;

// find_ai_client returns null for an unknown id, and the result is dereferenced here, so pass
// exact catalogue ids only.
const AiClient& client(std::string_view id) { return *find_ai_client(id); }
constexpr std::string_view kCommand = "/opt/lv/lumovessa-mcp";

TEST(StripJsonComments, KeepsStringsAndDropsCommentsAndTrailingCommas) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {R"({"a": ",}", "u": "http://x//y"})", R"({"a": ",}", "u": "http://x//y"})"},
      {"{\"a\": 1, // note\n}", "{\"a\": 1, \n}"},
      {"[1, 2,]", "[1, 2]"},
      {"[1, 2 , \r\n ]", "[1, 2  \r\n ]"},
      {"{\"a\": 1 /* x */, /* y */}", "{\"a\": 1 , }"},
      {R"({"q": "a\"//b", "e": "\\"} // end)", R"({"q": "a\"//b", "e": "\\"} )"},
      {"{} /* never closed", "{} "},
      {"a / b, 3", "a / b, 3"},
      {"[1,", "[1,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(strip_json_comments(c.in), c.out);
  }
  // A comma before a comment before the bracket needs the second pass.
  EXPECT_EQ(strip_json_comments(strip_json_comments("[1, /* c */]")), "[1 ]");
}

TEST(ClientJson, ReadingTable) {
  struct Case {
    std::string_view text;
    bool ok;
    bool lenient;
    std::string_view error;
  };
  // Empty text, or a byte order mark with white space, reads as an empty object. `lenient` is true
  // for the object that parses only once its comment is gone. `[1, 2,]` gets past its trailing
  // comma too but fails for not being an object. Columns count from 1: in `{"a": 1} x` the stray x
  // is the tenth character.
  const Case cases[] = {
      {"\xEF\xBB\xBF  \n\t", true, false, ""},
      {"", true, false, ""},
      {R"({"a": 1})", true, false, ""},
      {"{\"a\": 1 // c\n}", true, true, ""},
      {"[1, 2,]", false, false, "/f.json does not contain a JSON object"},
      {"\"text\"", false, false, "/f.json does not contain a JSON object"},
      {"{\"a\": 1} x", false, false,
       "/f.json is not valid JSON (trailing characters at line 1 column 10); fix it, then try again"},
      {"{\"a\": }", false, false,
       "/f.json is not valid JSON (expected value at line 1 column 7); fix it, then try again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = parse_client_json(c.text, "/f.json");
    // The message asks for error() only when there is no value, since the two exclude each other.
    ASSERT_EQ(read.has_value(), c.ok) << (read ? "" : read.error());
    if (read) {
      EXPECT_EQ(read->lenient, c.lenient);
      EXPECT_TRUE(read->root.is_object());
    } else {
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

TEST(ClientJson, OrderKindsAndRepeatedNamesSurviveARoundTrip) {
  // The repeated "z" keeps its first position and takes its last value, 3e2, written back as
  // 300.0. The "big" number is the largest unsigned 64-bit integer, which a double cannot hold
  // exactly, so integers must not pass through floating point.
  auto read = parse_client_json(R"({"z": 1, "a": -2, "m": 1.5, "z": 3e2, "big": 18446744073709551615, "x": [true, null]})",
                                "/f");
  ASSERT_TRUE(read);
  EXPECT_EQ(*encode_client_json(read->root),
            "{\n  \"z\": 300.0,\n  \"a\": -2,\n  \"m\": 1.5,\n  \"big\": 18446744073709551615,\n  \"x\": [\n    true,\n"
            "    null\n  ]\n}\n");
  // Equality is order-sensitive and kind-sensitive.
  EXPECT_NE(*read_ordered_json(R"({"a":1,"b":2})"), *read_ordered_json(R"({"b":2,"a":1})"));
  // The integer 1 and the floating-point 1.0 are different values here, so a rewrite cannot
  // silently swap one for the other unnoticed by a comparison.
  EXPECT_NE(*read_ordered_json(R"({"a":1})"), *read_ordered_json(R"({"a":1.0})"));
  // White space between tokens has no part in equality, and nested arrays and objects are compared
  // by content.
  EXPECT_EQ(*read_ordered_json(R"({"a":[1,{"b":"c"}]})"), *read_ordered_json(R"( { "a" : [ 1 , { "b" : "c" } ] } )"));
}

// The entry's shape depends on the client: Cursor and VS Code get a `type`, Windsurf an empty
// `args`, and VS Code files it under `servers` instead of `mcpServers`. Unlike the written file, a
// preview has no final line feed.
TEST(ClientJson, PreviewsAreThePastableEntry) {
  EXPECT_EQ(json_preview(client("cursor"), "/x/lumovessa-mcp"),
            "{\n  \"mcpServers\": {\n    \"lumovessa\": {\n      \"type\": \"stdio\",\n      \"command\": "
            "\"/x/lumovessa-mcp\"\n    }\n  }\n}");
  EXPECT_EQ(json_preview(client("windsurf"), "/x"),
            "{\n  \"mcpServers\": {\n    \"lumovessa\": {\n      \"command\": \"/x\",\n      \"args\": []\n    }\n  }\n}");
  EXPECT_EQ(json_preview(client("vscode"), "C:\\a \"b\""),
            "{\n  \"servers\": {\n    \"lumovessa\": {\n      \"type\": \"stdio\",\n      \"command\": \"C:\\\\a "
            "\\\"b\\\"\"\n    }\n  }\n}");
}

// GoogleTest builds a new fixture object for each test, so every test starts in its own folder
// where mcp.json does not exist yet.
class JsonFiles : public ::testing::Test {
 protected:
  test_support::TempFolder folder{"ai-json"};
  std::filesystem::path file() const { return folder.path / "mcp.json"; }
};

TEST_F(JsonFiles, AMissingFileGetsTheEntryAloneAndNoBackup) {
  ASSERT_EQ(register_in_json(client("claude-desktop"), file(), kCommand), EditResult::Changed);
  EXPECT_EQ(read_file(file()),
            "{\n  \"mcpServers\": {\n    \"lumovessa\": {\n      \"command\": \"/opt/lv/lumovessa-mcp\"\n    }\n  }\n}\n");
  EXPECT_TRUE(names_starting(folder.path, "mcp.json.backup-").empty());
  // The second call finds the entry already as wanted and reports Unchanged, so there is still
  // nothing to back up.
  EXPECT_EQ(register_in_json(client("claude-desktop"), file(), kCommand), EditResult::Unchanged);
  EXPECT_TRUE(names_starting(folder.path, "mcp.json.backup-").empty());
}

TEST_F(JsonFiles, AHandEditedEntryIsRewrittenKeepingOrderAndOnlyEnv) {
  const std::string old =
      R"({"theme": "dark", "mcpServers": {"a": {"command": "/a"}, "lumovessa": {"command": "/old", "args": ["-v"], "env": {"K": "1"}, "x": 2}, "b": {}}, "n": 1e400})";
  // 1e400 does not fit a double: the file is refused before anything happens.
  write_file(file(), old);
  auto refused = register_in_json(client("claude-desktop"), file(), kCommand);
  ASSERT_FALSE(refused);
  EXPECT_EQ(read_file(file()), old);

  const std::string text =
      R"({"theme": "dark", "mcpServers": {"a": {"command": "/a"}, "lumovessa": {"command": "/old", "args": ["-v"], "env": {"K": "1"}, "x": 2}, "b": {}}, "n": 7})";
  write_file(file(), text);
  // The entry keeps its place between "a" and "b". Its command is replaced and `env` is carried
  // over, while `args` and `x` are dropped.
  ASSERT_EQ(register_in_json(client("claude-desktop"), file(), kCommand), EditResult::Changed);
  EXPECT_EQ(read_file(file()),
            "{\n  \"theme\": \"dark\",\n  \"mcpServers\": {\n    \"a\": {\n      \"command\": \"/a\"\n    },\n"
            "    \"lumovessa\": {\n      \"command\": \"/opt/lv/lumovessa-mcp\",\n      \"env\": {\n        \"K\": \"1\"\n"
            "      }\n    },\n    \"b\": {}\n  },\n  \"n\": 7\n}\n");
  const auto backups = names_starting(folder.path, "mcp.json.backup-");
  // Exactly one backup also shows that the refused attempt above made none. Its content must be
  // the text from before the edit.
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(read_file(folder.path / backups[0]), text);
  // `args` where Cursor has no args flag: rewritten, again with a backup.
  write_file(file(), R"({"mcpServers": {"lumovessa": {"type": "stdio", "command": "/opt/lv/lumovessa-mcp", "args": []}}})");
  // The command is already right, but the extra `args` makes the entry differ from what Cursor
  // should have, so it counts as a change. The repeat proves that the rewritten form is stable.
  EXPECT_EQ(register_in_json(client("cursor"), file(), kCommand), EditResult::Changed);
  EXPECT_EQ(register_in_json(client("cursor"), file(), kCommand), EditResult::Unchanged);
}

TEST_F(JsonFiles, RefusalsLeaveTheFileAsItWas) {
  struct Case {
    std::string_view text;
    std::string message;
  };
  const std::string path = file().string();
  // The first text can be read once its comment is stripped, yet writing it back would lose the
  // comment, so registration refuses it. In the third, the missing object is reported rather than
  // the trailing comma. The last one ends after its only character, hence column 1.
  const Case cases[] = {
      {"{\"mcpServers\": {} // mine\n}",
       path + " contains comments or trailing commas; add the Lumovessa entry by hand (copy the preview) so they are kept"},
      {R"({"mcpServers": [1]})", "`mcpServers` in " + path + " is not an object"},
      {"[1, 2,]", path + " does not contain a JSON object"},
      {"{", path + " is not valid JSON (EOF while parsing an object at line 1 column 1); fix it, then try again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(file(), c.text);
    auto outcome = register_in_json(client("claude-desktop"), file(), kCommand);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, c.message);
    EXPECT_EQ(read_file(file()), c.text);
    EXPECT_TRUE(names_starting(folder.path, "mcp.json.backup-").empty());
  }
}

TEST_F(JsonFiles, UnregisterRemovesOnlyTheEntry) {
  write_file(file(), R"({"servers": {"z": {"command": "/z"}, "lumovessa": {"command": "/l"}, "a": {"command": "/a"}}})");
  ASSERT_EQ(unregister_from_json(client("vscode"), file()), EditResult::Changed);
  EXPECT_EQ(read_file(file()),
            "{\n  \"servers\": {\n    \"z\": {\n      \"command\": \"/z\"\n    },\n    \"a\": {\n      \"command\": "
            "\"/a\"\n    }\n  }\n}\n");
  // With the entry gone, a second removal has nothing to do and must say so.
  EXPECT_EQ(unregister_from_json(client("vscode"), file()), EditResult::Unchanged);
  write_file(file(), R"({"servers": {"lumovessa": {}}})");
  ASSERT_EQ(unregister_from_json(client("vscode"), file()), EditResult::Changed);
  EXPECT_EQ(read_file(file()), "{\n  \"servers\": {}\n}\n");  // an emptied object stays
  write_file(file(), R"({"mcpServers": {"lumovessa": {}}})");
  EXPECT_EQ(unregister_from_json(client("vscode"), file()), EditResult::Unchanged);  // another key
}

// Two threads each run 20 rounds of register and unregister on the same file. The results are
// ignored because the interleaving decides whether a call finds something to change. What must
// hold afterwards is a parsable file, the untouched "other" entry and no leftover temporary file.
TEST_F(JsonFiles, ConcurrentEditsOfOneFileLeaveAValidFile) {
  write_file(file(), R"({"mcpServers": {"other": {"command": "/o"}}})");
  auto worker = [&](std::string_view command) {
    for (int i = 0; i < 20; ++i) {
      (void)register_in_json(client("claude-desktop"), file(), command);
      (void)unregister_from_json(client("claude-desktop"), file());
    }
  };
  std::thread a(worker, "/a");
  std::thread b(worker, "/b");
  a.join();
  b.join();
  // The strict reader runs only after both joins, so it sees the final file and not one in
  // mid-edit.
  auto read = read_client_json_strict(file());
  ASSERT_TRUE(read) << read.error();
  // This must stop the test on null, because the next line dereferences the same lookup.
  ASSERT_NE(read->root.find("mcpServers"), nullptr);
  EXPECT_NE(read->root.find("mcpServers")->find("other"), nullptr);
  EXPECT_TRUE(names_starting(folder.path, "mcp.json.tmp").empty());
}

}  // namespace
}  // namespace lv::ai_clients
