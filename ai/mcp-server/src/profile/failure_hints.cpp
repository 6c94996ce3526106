/*
 * Adds help to failed tool results so that a client can correct its next call, and turns parameter
 * arrays into readable lines. decorate_tool_error joins the result's texts, searches a lower-cased
 * copy for signs of a wrong model id, then looks the tool up in a fixed table of example calls.
 * What it finds goes into one extra text item behind the existing ones. No state is kept between
 * calls.
 */
#include "ai/mcp-server/src/profile/failure_hints.hpp"

#include <array>

#include "kernel/core/ascii.hpp"
#include "kernel/json/writer.hpp"

namespace lv::mcp {

namespace {

// Both hint pieces begin with a line feed, so either may come first and decorate_tool_error has
// just one character to cut.
constexpr std::string_view kModelIdHint =
    "\nmodel_id must be the id from new_part (like \"m1\"), not the part name. Call list_models to see the open ids.";
constexpr std::string_view kExampleLead = "\nCorrect input: ";

struct Example {
  std::string_view tool;
  std::string_view arguments;
};

// The count is part of the type: one entry too many does not compile, while a count set too high
// leaves entries with an empty tool name.
constexpr std::array<Example, 12> kExamples = {{
    {"apply_operations",
     R"({"model_id":"m1","operations":[{"op":"set_parameter","name":"w","value":80},{"op":"add_feature","feature":{"id":"s1","type":"sketch","plane":{"base":"XY"},"profiles":[{"kind":"rect","center":[0,0],"width":"w","height":40}]}},{"op":"add_feature","feature":{"id":"e1","type":"extrude","sketch":"s1","distance":10}}]})"},
    {"add_feature",
     R"({"model_id":"m1","feature":{"id":"s1","type":"sketch","plane":{"base":"XY"},"profiles":[{"kind":"rect","center":[0,0],"width":80,"height":40}]}})"},
    {"set_parameters", R"({"model_id":"m1","values":{"thickness":15}})"},
    {"new_part", R"({"name":"Plate"})"},
    {"get_part", R"({"model_id":"m1"})"},
    {"undo", R"({"model_id":"m1"})"},
    {"close_model", R"({"model_id":"m1"})"},
    {"mass_properties", R"({"model_id":"m1"})"},
    {"set_material", R"({"model_id":"m1","material":"aluminium_6061"})"},
    {"export_model", R"({"model_id":"m1","path":"/Users/me/part.step"})"},
    {"save_part", R"({"model_id":"m1","path":"/Users/me/part.lvcad"})"},
    {"render_views", R"({"model_id":"m1","views":["iso","top"]})"},
}};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::string join_text_items(const std::vector<protocol::Content>& content) {
  std::string out;
  bool first = true;
  for (const protocol::Content& c : content) {
    const auto* t = std::get_if<protocol::TextContent>(&c);
    if (t == nullptr) continue;
    if (!first) out += '\n';
    out += t->text;
    first = false;
  }
  return out;
}

protocol::ToolResult decorate_tool_error(std::string_view tool, protocol::ToolResult result) {
  // The phrases searched for below must stay in lower case, because they are compared with this
  // folded copy.
  const std::string lower = core::ascii_lower(join_text_items(result.content));
  std::string hint;
  // The last alternative catches wordings with something in between: "Model m7 not found" holds
  // none of the three fixed phrases, but it has both "model" and "not found".
  if (contains(lower, "unknown model") || contains(lower, "no such model") || contains(lower, "no open model") ||
      (contains(lower, "model") && (contains(lower, "not found") || contains(lower, "not_found")))) {
    hint += kModelIdHint;
  }
  for (const Example& e : kExamples) {
    if (e.tool == tool) {
      hint += kExampleLead;
      hint += e.arguments;
    }
  }
  // Cuts the leading line feed. When both pieces are present the second keeps its own, which puts
  // the example on a new line.
  if (!hint.empty()) result.content.push_back(protocol::TextContent{hint.substr(1)});
  return result;
}

std::vector<std::string> parameter_lines(const json::JsonArray& parameters) {
  std::vector<std::string> lines;
  for (const json::JsonValue& p : parameters) {
    const json::JsonValue* name = p.find("name");
    const json::JsonValue* value = p.find("value");
    // Incomplete elements are skipped, so a line's index need not match the parameter's index.
    if (name == nullptr || !name->is_string() || value == nullptr) continue;
    std::string line = *name->as_string() + " = ";
    // Compact JSON would put quotes around a text; this way the expression w/2 reads as depth =
    // w/2.
    if (const std::string* text = value->as_string()) {
      line += *text;
    } else {
      line += json::to_compact_text(*value);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace lv::mcp
