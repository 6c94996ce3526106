/*
 * Covers the path from a failed tool call to the text a caller sees. decorate_tool_error adds at
 * most one text item to an error, made of a model id hint, an example input, or both. The helpers
 * that flatten content and list parameters are checked on mixed input, and fetch_document is run
 * against a scripted control peer to show how its requests, replies and errors are passed on.
 */
#include "ai/mcp-server/src/profile/failure_hints.hpp"

#include <gtest/gtest.h>

#include "ai/mcp-server/src/modeling/document_fetch.hpp"
#include "ai/mcp-server/tests/control_peer.hpp"
#include "ai/mcp-server/tests/json_text.hpp"

namespace lv::mcp {
namespace {

using protocol::Content;
using protocol::ImageContent;
using protocol::TextContent;
using protocol::ToolResult;
using test::parse;

constexpr std::string_view kModelIdHint =
    "model_id must be the id from new_part (like \"m1\"), not the part name. Call list_models to see the open ids.";

// Images are skipped, so a test that cares whether an image survived must also check the content
// size.
std::vector<std::string> texts(const ToolResult& r) {
  std::vector<std::string> out;
  for (const Content& c : r.content) {
    if (const auto* t = std::get_if<TextContent>(&c)) out.push_back(t->text);
  }
  return out;
}

TEST(FailureHints, DecoratedErrors) {
  struct Case {
    const char* tool;
    const char* text;
    std::string added;  // empty: nothing appended
  };
  // The hint depends on the error text and the example on the exact tool name. The text must speak
  // of a model that is unknown or not found, in any letter case, so `feature f3 not found` adds
  // nothing. `Get_part` gets no example although `get_part` has one. When both apply, the hint
  // comes first and a line feed joins them.
  const Case cases[] = {
      {"get_part", "Lumovessa error [not_found]: no open model with id 'Plate'",
       std::string(kModelIdHint) + "\nCorrect input: {\"model_id\":\"m1\"}"},
      {"export_model", "Error [timeout]: Lumovessa did not answer `export_model` within 180 s",
       "Correct input: {\"model_id\":\"m1\",\"path\":\"/Users/me/part.step\"}"},
      {"list_models", "the MODEL was NOT FOUND", std::string(kModelIdHint)},
      {"list_models", "feature f3 not found", ""},
      {"list_models", "model: not_found", std::string(kModelIdHint)},
      {"modeling_reference", "something failed", ""},
      {"Get_part", "failed", ""},
      {"close_model", "Unknown Model", std::string(kModelIdHint) + "\nCorrect input: {\"model_id\":\"m1\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + ": " + c.text);
    const ToolResult r = decorate_tool_error(c.tool, ToolResult::error_text(c.text));
    EXPECT_TRUE(r.is_error);
    std::vector<std::string> expected = {c.text};
    if (!c.added.empty()) expected.push_back(c.added);
    EXPECT_EQ(texts(r), expected);
  }
  // Only images: the text is empty, at most the example is added.
  ToolResult images{{ImageContent{"AAAA", "image/png"}}, true};
  const ToolResult decorated = decorate_tool_error("render_views", images);
  // The image stays in place and the example follows it as a second item.
  ASSERT_EQ(decorated.content.size(), 2u);
  EXPECT_EQ(texts(decorated), (std::vector<std::string>{"Correct input: {\"model_id\":\"m1\",\"views\":[\"iso\",\"top\"]}"}));
}

TEST(FailureHints, TextHelpers) {
  EXPECT_EQ(join_text_items({TextContent{"a"}, ImageContent{"x", "image/png"}, TextContent{"b"}}), "a\nb");
  EXPECT_EQ(join_text_items({ImageContent{"x", "image/png"}}), "");
  // Entries that are not objects, have a name that is not a string, or lack a value are dropped;
  // an explicit null is kept as `n = null`. String values appear without quotes, other values as
  // compact JSON.
  const auto lines = parameter_lines(*parse(R"([{"name":"w","value":80},{"name":"t","value":"w/10"},5,
      {"name":3,"value":1},{"name":"nv"},{"name":"n","value":null},{"name":"l","value":[1,{"a":true}]},
      {"name":"f","value":2.5}])").as_array());
  EXPECT_EQ(lines, (std::vector<std::string>{"w = 80", "t = w/10", "n = null", "l = [1,{\"a\":true}]", "f = 2.5"}));
}

TEST(DocumentFetch, SendsTheIdAsGivenAndHandsBackTheReply) {
  test::Runtime runtime;
  test::ControlPeer peer;
  // The peer answers with the id of the request it received, and only the spaced id ` m1 ` finds a
  // document, so trimming it would turn the first fetch into an error.
  peer.script(test::ControlPeer::serving(peer, [](const std::string& line) -> std::optional<std::string> {
    const json::JsonValue r = parse(line);
    const std::string id = json::to_compact_text(*r.find("id"));
    if (*r.find("params")->find("modelId")->as_string() == " m1 ") {
      return fmt::format(R"({{"id":{},"result":{{"document":{{"parameters":[]}},"report":{{"bodies":[]}},"revision":2}}}})", id);
    }
    return fmt::format(R"({{"id":{},"error":{{"code":"not_found","message":"no open model with id 'x'"}}}})", id);
  }));
  control::ControlClient client(peer.control_file(), false,
                                {std::make_shared<test::ManualClock>(), std::make_shared<test::FakeLauncher>()});
  const auto found = runtime.run(modeling::fetch_document(client, " m1 "));
  ASSERT_TRUE(found);
  EXPECT_EQ(json::to_compact_text(*found), R"({"document":{"parameters":[]},"report":{"bodies":[]},"revision":2})");
  const auto missing = runtime.run(modeling::fetch_document(client, "x"));
  ASSERT_FALSE(missing);
  // The message is built from both the code and the message of the error reply.
  EXPECT_EQ(missing.error().message(), "Lumovessa error [not_found]: no open model with id 'x'");
  // Index 1 holds the first fetch, with request id 1; one other line reached the peer before it.
  EXPECT_EQ(peer.received().at(1), R"({"id":1,"method":"get_document","params":{"modelId":" m1 "}})");
}

}  // namespace
}  // namespace lv::mcp
