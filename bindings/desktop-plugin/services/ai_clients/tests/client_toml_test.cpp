/*
 * Checks the TOML side of client registration, where edits are made in the text so that everything
 * outside the server's entry stays byte for byte the same. toml_with_server and
 * toml_without_server return an error, no text when nothing needs changing, or the complete new
 * text. Tables of before and after texts cover the many ways TOML can spell one entry, and
 * toml_registration reads results back. The last test takes the same edits to a real file and
 * counts the backups.
 */
#include "bindings/desktop-plugin/services/ai_clients/client_toml.hpp"

#include <gtest/gtest.h>

#include "bindings/desktop-plugin/services/ai_clients/tests/fixture.hpp"

namespace lv::ai_clients {
namespace {

using testing::names_starting;
using testing::read_file;
using testing::write_file;

constexpr std::string_view kTomlCommand = "/opt/lv/lumovessa-mcp";

TEST(ClientToml, RegisterKeepsEveryOtherByte) {
  struct Case {
    std::string_view name;
    std::string_view before;
    std::string_view after;  // empty: unchanged
  };
  const Case cases[] = {
      {"empty file", "", "[mcp_servers.lumovessa]\ncommand = \"/opt/lv/lumovessa-mcp\"\n"},
      {"comments, spacing, CRLF and a multi-line string that looks like the table",
       "# top\r\nmodel   =   \"o3\"  # trailing\r\nnote = \"\"\"\r\n[mcp_servers.lumovessa]\r\ncommand = 1\r\n\"\"\"\r\n\r\n"
       "[profiles.x]\r\nkeys = [ 1,\r\n  2, # two\r\n]\r\n",
       "# top\r\nmodel   =   \"o3\"  # trailing\r\nnote = \"\"\"\r\n[mcp_servers.lumovessa]\r\ncommand = 1\r\n\"\"\"\r\n\r\n"
       "[profiles.x]\r\nkeys = [ 1,\r\n  2, # two\r\n]\r\n\r\n[mcp_servers.lumovessa]\r\ncommand = "
       "\"/opt/lv/lumovessa-mcp\"\r\n"},
      {"no final line feed", "a = 1", "a = 1\n\n[mcp_servers.lumovessa]\ncommand = \"/opt/lv/lumovessa-mcp\"\n"},
      {"other servers in [mcp_servers]", "[mcp_servers]\nother = { command = \"/o\" }\n",
       "[mcp_servers]\nother = { command = \"/o\" }\n\n[mcp_servers.lumovessa]\ncommand = \"/opt/lv/lumovessa-mcp\"\n"},
      {"table with env sub-table and args",
       "[mcp_servers.lumovessa]\ncommand = \"/old\"  # was here\nargs = [\"-v\"]\n\n[mcp_servers.lumovessa.env]\nK = "
       "\"1\"\n\n[other]\nx = 1\n",
       "[mcp_servers.lumovessa]\ncommand = \"/opt/lv/lumovessa-mcp\"  # was here\n\n[mcp_servers.lumovessa.env]\nK = "
       "\"1\"\n\n[other]\nx = 1\n"},
      {"table without command gets it under the header", "[mcp_servers.lumovessa]\nenv = { K = \"1\" }\nx = 2\n",
       "[mcp_servers.lumovessa]\ncommand = \"/opt/lv/lumovessa-mcp\"\nenv = { K = \"1\" }\n"},
      {"inline table under [mcp_servers]",
       "[mcp_servers]\nlumovessa = { command = \"/old\", args = [], env = { K = \"1\" } } # mine\nb = 2\n",
       "[mcp_servers]\nlumovessa = { command = \"/opt/lv/lumovessa-mcp\", env = { K = \"1\" } } # mine\nb = 2\n"},
      {"dotted keys under [mcp_servers]", "[mcp_servers]\nlumovessa.args = []\nlumovessa.env.K = \"1\"\n",
       "[mcp_servers]\nlumovessa.command = \"/opt/lv/lumovessa-mcp\"\nlumovessa.env.K = \"1\"\n"},
      {"dotted keys at the root", "mcp_servers.lumovessa.command = \"/old\"\nmcp_servers.x.command = \"/x\"\n",
       "mcp_servers.lumovessa.command = \"/opt/lv/lumovessa-mcp\"\nmcp_servers.x.command = \"/x\"\n"},
      {"inline mcp_servers at the root", "mcp_servers = { a = { command = \"/a\" } }\n",
       "mcp_servers = { a = { command = \"/a\" }, lumovessa = { command = \"/opt/lv/lumovessa-mcp\" } }\n"},
      {"inline mcp_servers holding the entry", "mcp_servers = {lumovessa = {command = \"/old\"}, a = {}}\n",
       "mcp_servers = {lumovessa = { command = \"/opt/lv/lumovessa-mcp\" }, a = {}}\n"},
      {"quoted header keys", "[\"mcp_servers\" . 'lumovessa']\ncommand = \"/old\"\n",
       "[\"mcp_servers\" . 'lumovessa']\ncommand = \"/opt/lv/lumovessa-mcp\"\n"},
      {"an entry that is not a table", "[mcp_servers]\nlumovessa = \"x\"\n",
       "[mcp_servers]\nlumovessa = { command = \"/opt/lv/lumovessa-mcp\" }\n"},
      {"only an env sub-table", "[mcp_servers.lumovessa.env]\nA=\"1\"\n",
       "[mcp_servers.lumovessa]\ncommand = \"/opt/lv/lumovessa-mcp\"\n[mcp_servers.lumovessa.env]\nA=\"1\"\n"},
      {"escaped key names", "[\"mcp_servers\"]\n\"lumov\\u0065ssa\".command = \"x\"\n",
       "[\"mcp_servers\"]\n\"lumov\\u0065ssa\".command = \"/opt/lv/lumovessa-mcp\"\n"},
      {"dotted env inside an inline entry", "[mcp_servers]\nlumovessa = {command=\"x\", env.A=\"1\", args=[]}\n",
       "[mcp_servers]\nlumovessa = { command = \"/opt/lv/lumovessa-mcp\", env.A=\"1\" }\n"},
      {"an array of tables is replaced", "[[mcp_servers.lumovessa]]\ncommand = \"x\"\n",
       "\n[mcp_servers.lumovessa]\ncommand = \"/opt/lv/lumovessa-mcp\"\n"},
      {"already registered", "[mcp_servers.lumovessa]\ncommand = \"/opt/lv/lumovessa-mcp\"\nenv = {}\n", ""},
      {"already registered inline", "mcp_servers = { lumovessa = { command = \"/opt/lv/lumovessa-mcp\" } }", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto edited = toml_with_server(c.before, kTomlCommand, "/c.toml");
    // There are two layers to unwrap: the outer one tells an error from success, the inner one
    // tells unchanged from new text.
    ASSERT_TRUE(edited) << edited.error();
    if (c.after.empty()) {
      EXPECT_EQ(*edited, std::nullopt);
    } else {
      ASSERT_TRUE(edited->has_value());
      EXPECT_EQ(**edited, c.after);
      // Reading the result back guards against output that matches the expected text but that the
      // lookup would not recognise as a registration.
      const auto entry = toml_registration(**edited);
      EXPECT_TRUE(entry.registered);
      EXPECT_EQ(entry.command, std::string(kTomlCommand));
      // Registering must settle after one edit: a second pass over the new text has to report
      // nothing to change, otherwise each run would rewrite the file.
      const auto again = toml_with_server(**edited, kTomlCommand, "/c.toml");
      ASSERT_TRUE(again);
      EXPECT_FALSE(again->has_value());
    }
  }
}

TEST(ClientToml, UnregisterRemovesEveryFormOfTheEntry) {
  struct Case {
    std::string_view name;
    std::string_view before;
    std::string_view after;  // empty: unchanged
  };
  // Removal takes the sub-tables and every dotted line of the entry along, and in an inline table
  // the comma that went with it, so `a = 1, lumovessa = {...}, b = 2` becomes `a = 1, b = 2`. An
  // `mcp_servers` that is not a table cannot hold the entry, so it counts as unchanged and not as
  // an error.
  const Case cases[] = {
      {"table and sub-table", "a = 1\n[mcp_servers.lumovessa]\ncommand = \"/x\"\n[mcp_servers.lumovessa.env]\nK = \"1\"\n[b]\nc = 2\n",
       "a = 1\n[b]\nc = 2\n"},
      {"inline entry", "[mcp_servers]\nx = 1\nlumovessa = { command = \"/x\" }\ny = 2\n", "[mcp_servers]\nx = 1\ny = 2\n"},
      {"inside an inline mcp_servers", "mcp_servers = { a = 1, lumovessa = { command = \"/x\" }, b = 2 }\n",
       "mcp_servers = { a = 1, b = 2 }\n"},
      {"dotted keys", "mcp_servers.lumovessa.command = \"/x\"\nmcp_servers.lumovessa.env.K = \"1\"\nz = 1\n", "z = 1\n"},
      {"absent", "[mcp_servers]\nother = {}\n", ""},
      {"not a table", "mcp_servers = \"x\"\n", ""},
      {"no servers", "a = 1\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto edited = toml_without_server(c.before, "/c.toml");
    ASSERT_TRUE(edited) << edited.error();
    // An empty `after` stands for unchanged, so a text that removal would empty completely cannot
    // be expressed as a case in this table.
    if (c.after.empty()) {
      EXPECT_EQ(*edited, std::nullopt);
    } else {
      ASSERT_TRUE(edited->has_value());
      EXPECT_EQ(**edited, c.after);
    }
  }
}

TEST(ClientToml, RegistrationLookup) {
  struct Case {
    std::string_view text;
    bool registered;
    std::optional<std::string> command;
  };
  // A command of the wrong type, such as 5, still counts as registered but yields no command. Text
  // that is not valid TOML gives not registered rather than an error, which is what the status row
  // relies on.
  const Case cases[] = {
      {"[mcp_servers.lumovessa]\ncommand = \"/m\"\n", true, "/m"},
      {"[mcp_servers]\nlumovessa = { command = \"/m\" }\n", true, "/m"},
      {"[mcp_servers]\nlumovessa = { command = 5 }\n", true, std::nullopt},
      {"[mcp_servers]\nother = {}\n", false, std::nullopt},
      {"mcp_servers = \"x\"\n", false, std::nullopt},
      {"[mcp_servers\n", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto entry = toml_registration(c.text);
    EXPECT_EQ(entry.registered, c.registered);
    EXPECT_EQ(entry.command, c.command);
  }
}

TEST(ClientToml, PreviewAndQuoting) {
  EXPECT_EQ(toml_preview("/opt/l v/lumovessa-mcp"), "[mcp_servers.lumovessa]\ncommand = \"/opt/l v/lumovessa-mcp\"\n");
  EXPECT_EQ(toml_basic_string("a\"b\\c\nd\x01\x7F"), "\"a\\\"b\\\\c\\nd\\u0001\\u007f\"");
  // Mixes backslashes, quotes, a tab, the DEL character and a two-byte UTF-8 letter. The quoted
  // form must be valid TOML and decode to exactly the same bytes, or a registered path would never
  // compare equal to the real one.
  const std::string odd = "C:\\l v\\\"x\"\t\x7F\xC3\xA9";
  const std::string text = "[mcp_servers.lumovessa]\ncommand = " + toml_basic_string(odd) + "\n";
  EXPECT_TRUE(check_client_toml(text, "/c"));
  EXPECT_EQ(toml_registration(text).command, odd);
}

TEST(ClientToml, FilesRefusedOrEditedWithABackup) {
  test_support::TempFolder folder{"ai-toml"};
  const auto file = folder.path / "config.toml";
  const std::string path = file.string();
  write_file(file, "mcp_servers = \"x\"\n");
  // The refusals come first, while the folder holds no backup, so the emptiness check further down
  // covers all of them at once.
  auto outcome = register_in_toml(file, kTomlCommand);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "`mcp_servers` in " + path + " is not a table");
  // The file that registration refuses is no error for unregistering: there is no entry to remove,
  // and the file stays as it is.
  EXPECT_EQ(unregister_from_toml(file), EditResult::Unchanged);
  EXPECT_EQ(read_file(file), "mcp_servers = \"x\"\n");

  // An array of tables named mcp_servers is refused, whereas an array of tables for the entry
  // itself is replaced, as the first table of cases shows.
  write_file(file, "[[mcp_servers]]\nx = 1\n");
  outcome = register_in_toml(file, kTomlCommand);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "`mcp_servers` in " + path + " is not a table");

  write_file(file, "a = = 1\n");
  outcome = register_in_toml(file, kTomlCommand);
  ASSERT_FALSE(outcome);
  // Only the start and end of the message are fixed; the parser's own wording in the parentheses
  // is left open.
  EXPECT_TRUE(outcome.error().message.starts_with(path + " is not valid TOML ("));
  EXPECT_TRUE(outcome.error().message.ends_with("); fix it, then try again"));
  EXPECT_EQ(read_file(file), "a = = 1\n");
  EXPECT_TRUE(names_starting(folder.path, "config.toml.backup-").empty());

  write_file(file, "a = 1\n");
  EXPECT_EQ(register_in_toml(file, kTomlCommand), EditResult::Changed);
  EXPECT_EQ(register_in_toml(file, kTomlCommand), EditResult::Unchanged);
  EXPECT_EQ(unregister_from_toml(file), EditResult::Changed);
  // Registering added a blank line and the table after "a = 1". Unregistering removes from the
  // header on, so the blank line stays and the file does not return to its first form.
  EXPECT_EQ(read_file(file), "a = 1\n\n");
  // One backup comes from registering and one from unregistering; the Unchanged call between them
  // must not add a third.
  EXPECT_EQ(names_starting(folder.path, "config.toml.backup-").size(), 2u);
  // A file that does not exist is created.
  std::filesystem::remove(file);
  EXPECT_EQ(register_in_toml(file, kTomlCommand), EditResult::Changed);
  // With no text before it, the table starts on the first line without the separating blank line.
  EXPECT_EQ(read_file(file), "[mcp_servers.lumovessa]\ncommand = \"/opt/lv/lumovessa-mcp\"\n");
}

}  // namespace
}  // namespace lv::ai_clients
