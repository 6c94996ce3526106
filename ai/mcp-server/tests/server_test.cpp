/*
 * Tests the server handler without a session: the display name given to a client, the texts of
 * both profiles, how a registry adds, merges and narrows tools, and what tool and resource calls
 * return. Registries are built from definition() and echo_tool(), then used through an McpServer
 * or by calling a handler directly. run() drives the resulting awaitable and text_of() reads its
 * text. An echo answer holds both the tool's label and the argument it read, so it shows which
 * handler ran and that the arguments reached it.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <sstream>

#include "ai/mcp-server/src/log/log.hpp"
#include "ai/mcp-server/src/server/client_name.hpp"
#include "ai/mcp-server/src/server/mcp_server.hpp"
#include "ai/mcp-server/src/server/server_info.hpp"
#include "ai/mcp-server/tests/test_records.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::mcp {
namespace {

using json::JsonValue;

// Runs one awaitable to its end on a private io_context.
template <class T>
T run(asio::awaitable<T> a) {
  // The coroutine is the only work on this context, so run() returns once it has finished. get()
  // then does not block: it gives the result or rethrows what the coroutine threw.
  asio::io_context io;
  auto f = asio::co_spawn(io, std::move(a), asio::use_future);
  io.run();
  return f.get();
}

// The schema declares no arguments although echo_tool() reads model_id. What a call accepts is
// decided by the argument type given to route(), so the two can differ in these tests.
protocol::ToolDefinition definition(std::string name, std::string description = "d") {
  return {std::move(name), std::move(description), args::no_argument_schema(),
          protocol::ToolAnnotations{"Title", true, false, std::nullopt, false}};
}

// A tool that answers with its name and the arguments it read.
SharedToolHandler echo_tool(std::string label) {
  // route() reads the JSON arguments into ModelIdArgs before the lambda is entered, so a missing
  // model_id ends as an error result and the echo never runs.
  return route<test_records::ModelIdArgs>(
      [label](std::shared_ptr<const ServerContext>,
              test_records::ModelIdArgs a) -> asio::awaitable<protocol::ToolOutcome> {
        // The label lives in the closure and not in the coroutine frame, so the handler must
        // outlive the call. The arguments are taken by value and belong to the frame.
        co_return protocol::ToolResult::text(label + ":" + a.model_id);
      });
}

// A failed outcome is recorded and read as an empty string, so the caller's comparison fails too
// instead of the test touching a missing value. Results marked is_error still pass here, because
// they are outcomes with content.
std::string text_of(const protocol::ToolOutcome& o) {
  EXPECT_TRUE(o);
  if (!o) return {};
  return std::get<protocol::TextContent>(o->content.at(0)).text;
}

TEST(ClientNames, DisplayNameTable) {
  struct Case {
    const char* name;
    std::optional<std::string> title;
    const char* display;
  };
  // Names match by a part of the text, whatever its case: "Optimized" gives Zed because it ends in
  // "zed", and "Claude Code" with a space gives plain Claude where the hyphenated form gives
  // Claude Code. For an unknown name the title is used untrimmed, unless it is only white space
  // (U+2003 counts as such); then the name itself stays.
  const Case cases[] = {
      {"claude-code", std::nullopt, "Claude Code"},
      {"Claude Code", std::nullopt, "Claude"},
      {"claude-ai", std::nullopt, "Claude"},
      {"Visual Studio Code", std::nullopt, "VS Code"},
      {"vscode-insiders", std::nullopt, "VS Code"},
      {"LMStudio", std::nullopt, "LM Studio"},
      {"lm studio", std::nullopt, "LM Studio"},
      {"CURSOR", std::nullopt, "Cursor"},
      {"Optimized", std::nullopt, "Zed"},
      {"continue-dev", std::nullopt, "Continue"},
      {"gemini-cli-mcp-client", std::nullopt, "Gemini CLI"},
      {"goose", std::nullopt, "Goose"},
      {"\xC3\x84rger ZED", std::nullopt, "Zed"},
      {"mcp-inspector", std::string(" My Inspector "), " My Inspector "},
      {"mcp-inspector", std::string(" \xE2\x80\x83 "), "mcp-inspector"},
      {"mcp-inspector", std::nullopt, "mcp-inspector"},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client_display_name({c.name, c.title, "1.0"}), c.display);
  }
}

TEST(McpServer, InitializeRecordsTheClientForTheHandshake) {
  auto client = std::make_shared<control::ControlClient>(std::nullopt, false);
  McpServer server(client, ToolRegistry{}, ToolProfile::Full);
  EXPECT_EQ(client->ai_client(), std::nullopt);
  // The control client is shared with the server, so the test reads there what the server stored:
  // the display name, not the name sent, and the version unchanged even when empty. A later
  // initialize replaces the earlier record.
  server.client_initialized({"claude-code", std::nullopt, ""});
  EXPECT_EQ(client->ai_client(), (control::AiClientInfo{"Claude Code", ""}));
  server.client_initialized({"zed-editor", std::nullopt, "0.190.0"});
  EXPECT_EQ(client->ai_client(), (control::AiClientInfo{"Zed", "0.190.0"}));
}

TEST(McpServer, ServerDescriptionsOfBothProfiles) {
  const auto full = server_info(ToolProfile::Full);
  const auto core = server_info(ToolProfile::Core);
  for (const auto* d : {&full, &core}) {
    EXPECT_EQ(d->name, "lumovessa-mcp");
    EXPECT_EQ(d->title, "Lumovessa");
    EXPECT_EQ(d->version, "0.5.2");
    EXPECT_EQ(d->protocol_version, "2026-07-28");
    EXPECT_TRUE(d->tools);
    EXPECT_TRUE(d->resources);
  }
  EXPECT_EQ(full.instructions, full_instructions());
  EXPECT_TRUE(full.instructions.starts_with(
      "Lumovessa is a desktop CAD application running on the user's computer; these tools control the user's "
      "open Lumovessa window, so the user watches everything you do."));
  EXPECT_TRUE(core.instructions.starts_with(
      "Lumovessa tools (compact set). They control the user's open Lumovessa window. Units: mm and degrees, Z is up."));
  EXPECT_EQ(core.instructions.find('@'), std::string::npos);
  // Plain char may be signed, and then a byte such as 0xC3 would be negative and pass the
  // comparison; the cast makes every non-ASCII byte fail it.
  for (char c : core.instructions) ASSERT_LT(static_cast<unsigned char>(c), 0x80U);
  for (const char* section : {"\nRULES\n", "\nWORKED EXAMPLE:", "\nFEATURE FORMS"}) {
    EXPECT_NE(core.instructions.find(section), std::string::npos) << section;
  }
}

TEST(McpServer, CompactExampleTexts) {
  // The placeholders' texts: compact JSON of the listed sizes, each put in
  // place of every occurrence of its marker.
  const std::size_t sizes[] = {60, 131, 72, 162, 742};
  std::size_t i = 0;
  // The expected text is built here from the template, step by step, so that
  // compact_instructions() is compared with an independent expansion.
  std::string expected(compact_instructions_template());
  for (const Placeholder& p : compact_placeholders()) {
    SCOPED_TRACE(p.marker);
    // Sizes are paired with placeholders by position, so adding or reordering a placeholder means
    // changing the table too.
    EXPECT_EQ(p.json.size(), sizes[i++]);
    const auto v = json::read_raw_json_value(p.json);
    ASSERT_TRUE(v);
    EXPECT_NE(expected.find(p.marker), std::string::npos);
    // Each search starts again from the beginning, so the loop ends only because no replacement
    // text contains its own marker.
    for (std::size_t at; (at = expected.find(p.marker)) != std::string::npos;) expected.replace(at, p.marker.size(), p.json);
  }
  EXPECT_EQ(compact_instructions(), expected);
  // The whole plate is the parameters and the three features, in order.
  const auto example = *json::read_raw_json_value(compact_placeholders()[4].json);
  const auto& ops = *example.find("operations")->as_array();
  // Five parameter operations come first, so the features sit at 5, 6 and 7 and belong to
  // placeholders 1, 2 and 3. The first is compared by value, the other two by their compact
  // length, 72 and 162.
  ASSERT_EQ(ops.size(), 8U);
  EXPECT_EQ(*ops[5].find("feature"), *json::read_raw_json_value(compact_placeholders()[1].json));
  EXPECT_EQ(json::to_compact_text(*ops[6].find("feature")).size(), compact_placeholders()[2].json.size());
  EXPECT_EQ(json::to_compact_text(*ops[7].find("feature")).size(), compact_placeholders()[3].json.size());
}

TEST(ToolRegistry, RegistrationMergeAndNameWarnings) {
  std::ostringstream log_out;
  log::install(*log::parse_filter("warn"), &log_out);
  ToolRegistry a;
  a.add(definition("b_tool"), echo_tool("b"));
  a.add(definition("a_tool"), echo_tool("a"));
  ToolRegistry b;
  // The same name in both registries makes the merge choose: the incoming definition wins, as the
  // description "replaced" shows below.
  b.add(definition("a_tool", "replaced"), echo_tool("a2"));
  b.add(definition("-bad.name-"), echo_tool("x"));
  a.merge(std::move(b));
  // Names come back in byte order, not in order of registration, so '-' sorts before the letters.
  // The badly formed name is kept and only warned about.
  EXPECT_EQ(a.names(), (std::vector<std::string>{"-bad.name-", "a_tool", "b_tool"}));
  EXPECT_EQ(a.find("a_tool")->definition.description, "replaced");
  EXPECT_NE(log_out.str().find("Tool registration will proceed, but this may cause compatibility issues."),
            std::string::npos);
  // The log still writes to log_out, a local stream, so it has to be installed anew before the
  // test returns.
  log::install(log::Filter{});

  struct Case {
    std::string name;
    bool ok;
  };
  // The limit is 128 characters, tried on both sides. Dots and hyphens are fine inside a name, but
  // ".dot" and "dash-" are refused for having one at an end.
  const Case names[] = {{"lumovessa_status", true}, {"a.b-c_d", true}, {std::string(128, 'x'), true},
                        {std::string(129, 'x'), false}, {"has space", false}, {".dot", false},
                        {"dash-", false}, {"", false}};
  for (const Case& c : names) EXPECT_EQ(!tool_name_problem(c.name).has_value(), c.ok) << c.name;
}

TEST(ToolRegistry, CoreProfileDerivation) {
  std::ostringstream log_out;
  log::install(*log::parse_filter("error"), &log_out);
  ToolRegistry r;
  r.add(definition("apply_operations"), echo_tool("apply"));
  r.add(definition("get_part"), echo_tool("get"));
  r.add(definition("measure"), echo_tool("measure"));
  // The entries cover four outcomes: a registered tool, a tool built on another's handler, a name
  // that is nowhere registered, and a schema that is not an object. "measure" is registered but
  // not listed here, so it drops out.
  const std::vector<CoreToolEntry> core = {
      {"get_part", "short get", json::JsonValue(json::JsonObject{})},
      {"add_feature", "short add", *json::read_raw_json_value(R"({"type":"object","properties":{"x":{}}})")},
      {"missing_tool", "never", json::JsonValue(json::JsonObject{})},
      {"apply_operations", "short apply", json::JsonValue("not an object")},
  };
  std::vector<std::string> adapted;
  derive_core_profile(r, core, [&](SharedToolHandler previous, std::string_view name) {
    adapted.emplace_back(name);
    return previous;
  });
  log::install(log::Filter{});
  EXPECT_EQ(r.names(), (std::vector<std::string>{"add_feature", "apply_operations", "get_part"}));
  // The adapter runs in the order of the core list, while names() is sorted. missing_tool is
  // logged and skipped before it gets that far.
  EXPECT_EQ(adapted, (std::vector<std::string>{"get_part", "add_feature", "apply_operations"}));
  EXPECT_EQ(log_out.str().find("core profile: tool missing_tool is not registered") != std::string::npos, true);
  // definition() gives every tool annotations, so their absence shows that the derivation removed
  // them.
  for (const auto& d : r.definitions()) {
    EXPECT_FALSE(d.annotations.has_value()) << d.name;
  }
  EXPECT_EQ(r.find("add_feature")->definition.description, "short add");
  // The schema given was a string; the derived tool has an empty object in its place.
  EXPECT_EQ(json::to_compact_text(*r.find("apply_operations")->definition.input_schema), "{}");
  // add_feature answers with the apply_operations handler.
  auto context = std::make_shared<const ServerContext>();
  json::JsonObject args;
  args.insert("model_id", "m1");
  EXPECT_EQ(text_of(run((*r.find("add_feature")->handler)(context, args))), "apply:m1");
}

TEST(McpServer, ToolsAndResources) {
  ToolRegistry r;
  r.add(definition("zeta"), echo_tool("z"));
  r.add(definition("alpha"), echo_tool("a"));
  r.add(definition("alpha_b"), echo_tool("ab"));
  McpServer server(std::make_shared<control::ControlClient>(std::nullopt, false), std::move(r), ToolProfile::Core);
  std::vector<std::string> listed;
  for (const auto& d : server.list_tools()) listed.push_back(d.name);
  EXPECT_EQ(listed, (std::vector<std::string>{"alpha", "alpha_b", "zeta"}));

  json::JsonObject args;
  // The camelCase spelling is accepted for model_id, while the error text below names the field in
  // snake case.
  args.insert("modelId", "m7");
  EXPECT_EQ(text_of(run(server.call_tool({"zeta", args}))), "z:m7");
  // Tool names are case sensitive. An unknown tool is a protocol error, whereas unreadable
  // arguments of a known tool come back as a normal result with is_error set, so the two are
  // checked through different paths.
  const auto unknown = run(server.call_tool({"Zeta", {}}));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), (protocol::RpcError{-32602, "tool not found", std::nullopt}));
  const auto unreadable = run(server.call_tool({"alpha", {}}));
  ASSERT_TRUE(unreadable);
  EXPECT_TRUE(unreadable->is_error);
  EXPECT_EQ(text_of(unreadable), "failed to deserialize parameters: missing field `model_id`");

  const auto resources = server.list_resources();
  ASSERT_EQ(resources.size(), 2U);
  EXPECT_EQ(resources[0].uri, "lumovessa://reference/modeling");
  EXPECT_EQ(resources[0].mime_type, "text/markdown");
  EXPECT_EQ(resources[1].name, "lumovessa-drawing-reference");
  const auto modeling = server.read_resource("lumovessa://reference/modeling");
  ASSERT_TRUE(modeling);
  // Served as listed.
  EXPECT_EQ(modeling->mime_type, "text/markdown");
  EXPECT_EQ(modeling->text, modeling::reference_text(modeling::ReferenceTopic::Full));
  const auto drawing = server.read_resource("lumovessa://reference/drawing");
  ASSERT_TRUE(drawing);
  EXPECT_EQ(drawing->text, modeling::reference_text(modeling::ReferenceTopic::Drawings));
  // Resource addresses are matched with their case, and the error repeats the address as it was
  // asked for.
  const auto wrong = server.read_resource("lumovessa://reference/Modeling");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), (protocol::RpcError{-32002, "unknown resource lumovessa://reference/Modeling", std::nullopt}));
}

TEST(McpServer, FullToolRegistryOfTheProfile) {
  // The full profile has all 47 tools; the core profile exactly the core list.
  for (ToolProfile p : {ToolProfile::Full, ToolProfile::Core}) {
    auto server = full_tool_registry(std::make_shared<control::ControlClient>(std::nullopt, false), p);
    // The server must list as many tools as the registry builder makes for the profile; the next
    // line ties that number to a fixed count or to the core list.
    EXPECT_EQ(server->list_tools().size(), build_tool_registry(p).size());
    EXPECT_EQ(server->list_tools().size(), p == ToolProfile::Core ? core_tool_list().size() : 47U);
    EXPECT_EQ(server->context()->profile, p);
  }
}

}  // namespace
}  // namespace lv::mcp
