/*
 * Offers a short tool list with hand-written schemas and runs its calls through the handlers of
 * the full tools. A wrapped call first has its arguments reshaped: add_feature becomes a batch of
 * one operation, and added features are normalised. Where the outcome depends on whether the part
 * has a body, the document is fetched before the inner handler runs. Afterwards tool errors are
 * decorated and the get_part answer is shortened, while other results pass through unchanged.
 */
#include "ai/mcp-server/src/profile/core_profile.hpp"

#include <fmt/format.h>

#include <array>

#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/modeling/document_fetch.hpp"
#include "ai/mcp-server/src/profile/failure_hints.hpp"
#include "ai/mcp-server/src/profile/operation_normalizer.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::mcp {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;
using protocol::ToolOutcome;
using protocol::ToolResult;

// The core schemas, written out: they only describe (the full tools' readers
// read the calls). Held as JSON objects, so their members go out sorted.
constexpr std::string_view kModelId = R"({"type":"string","description":"id from new_part, e.g. \"m1\""})";
// JSON text spliced into the schemas of both add_feature and apply_operations, so the two offer
// the same feature types.
constexpr std::string_view kFeatureKinds =
    R"(["sketch","extrude","revolve","box","cylinder","sphere","hole","fillet","chamfer","shell","linear_pattern",)"
    R"("circular_pattern","mirror"])";

// Text that does not parse turns into an empty object, so a slip in a schema below shows up as {}
// in the tool list and not as an error.
JsonValue json_of(std::string_view text) {
  auto v = json::read_raw_json_value(text);
  return v ? std::move(*v) : JsonValue(JsonObject{});
}

// {"type":"object","properties":{...}} with `required` when given.
std::string object_schema(std::string_view properties, std::string_view required = {}) {
  // Doubled braces are fmt's way to write one. Inserted text is not scanned again, so the
  // fragments passed in carry single braces: the properties "a":{} come out as
  // {"type":"object","properties":{"a":{}}}.
  if (required.empty()) return fmt::format(R"({{"type":"object","properties":{{{}}}}})", properties);
  return fmt::format(R"({{"type":"object","properties":{{{}}},"required":{}}})", properties, required);
}

std::string model_only() { return object_schema(fmt::format(R"("model_id":{})", kModelId), R"(["model_id"])"); }

// A null pointer or a value that is no text simply does not match, which lets callers pass the
// result of find unchecked.
bool text_is(const JsonValue* v, std::string_view text) {
  const std::string* s = v ? v->as_string() : nullptr;
  return s != nullptr && *s == text;
}

// Whether a fetched document says the part has no body: its report's
// `bodies` is an empty list.
bool reports_no_body(const JsonValue& document) {
  // Only an empty list counts as no body. A missing report or bodies member gives false, so
  // callers do not refuse or change a call on incomplete information.
  const JsonValue* report = document.is_object() ? document.find("report") : nullptr;
  const JsonValue* bodies = report && report->is_object() ? report->find("bodies") : nullptr;
  return bodies != nullptr && bodies->is_array() && bodies->as_array()->empty();
}

// Looks at every operation, not just the first: one solid feature with operation "add" anywhere in
// the list is enough. Items that are no objects or have no feature object are passed over.
bool first_solid_adds(const JsonArray& operations) {
  for (const JsonValue& op : operations) {
    const JsonValue* feature = op.is_object() ? op.find("feature") : nullptr;
    if (feature == nullptr || !feature->is_object()) continue;
    if (solid_feature_type(feature->find("type")) && text_is(feature->find("operation"), "add")) return true;
  }
  return false;
}

}  // namespace

std::vector<CoreToolEntry> core_tool_list() {
  const std::string model = fmt::format(R"("model_id":{})", kModelId);
  // This fragment goes through fmt::format to take in the feature kinds, hence its doubled braces;
  // the fragments further down are passed as arguments or joined with + and use single ones.
  const std::string feature = fmt::format(
      R"("feature":{{"type":"object","description":"{{id, type, ...fields}}, see the examples in the instructions",)"
      R"("required":["id","type"],"properties":{{"id":{{"type":"string","description":"your name for it, e.g. )"
      R"(base_sk"}},"type":{{"type":"string","enum":{}}}}}}})",
      kFeatureKinds);
  const std::string operation_items = fmt::format(
      R"({{"type":"object","required":["op"],"properties":{{"op":{{"type":"string","enum":["set_parameter",)"
      R"("add_feature","update_feature","delete_feature","suppress_feature"]}},"name":{{"type":"string",)"
      R"("description":"set_parameter: parameter name"}},"value":{{"type":["number","string"],"description":)"
      R"("set_parameter: number or expression"}},"feature":{{"type":"object","description":"add_feature: {{id, )"
      R"(type, ...fields}}","required":["type"],"properties":{{"id":{{"type":"string"}},"type":{{"type":"string",)"
      R"("enum":{}}}}}}},"id":{{"type":"string","description":"update/delete/suppress_feature: feature id"}},)"
      R"("patch":{{"type":"object","description":"update_feature: fields to change"}}}}}})",
      kFeatureKinds);
  const std::string empty = object_schema("");
  std::vector<CoreToolEntry> list;
  // Takes views, which is enough for the temporary strings passed below: they last until the call
  // ends, and by then the text has been copied and the schema parsed.
  const auto add = [&](std::string_view name, std::string_view description, std::string_view schema) {
    list.push_back({std::string(name), std::string(description), json_of(schema)});
  };
  add("lumovessa_status", "Check that Lumovessa is running and list the open models (model_id, bbox, volume).", empty);
  add("list_models", "List the open models with their model_id.", empty);
  add("new_part",
      "Create an empty part. The answer contains its model_id (like \"m1\"); use that exact id in every later call.",
      object_schema(R"("name":{"type":"string","description":"part name"})"));
  add("add_feature",
      "Add ONE feature to a part (sketch, extrude, box, cylinder, hole, fillet, chamfer, shell ...). Easiest way to "
      "build: one call per feature, then get_part. Define sizes first with set_parameters.",
      object_schema(model + "," + feature, R"(["model_id","feature"])"));
  // The properties fragment leaves the operations object open after "items":, and the "}" added
  // behind operation_items closes it.
  add("apply_operations",
      "Several changes in ONE batch (all or nothing): set_parameter ops, then add_feature ops (sketch, extrude, hole, "
      "fillet ...). The error names the failing operation. See the worked example in the instructions.",
      object_schema(model + R"(,"operations":{"type":"array","description":"operations applied in order","items":)" +
                        operation_items + "}",
                    R"(["model_id","operations"])"));
  add("get_part",
      "Show a part: every feature with ok or ERROR, bodyCount, bbox size, volume and the parameters. Call after each "
      "apply_operations.",
      model_only());
  // Parameter names are chosen per part and cannot be listed, so the schema constrains the values
  // through additionalProperties.
  add("set_parameters", "Change named parameters (resize a part), e.g. values {\"thickness\": 15}.",
      object_schema(model + R"(,"values":{"type":"object","description":"parameter name -> number or expression",)"
                            R"("additionalProperties":{"type":["number","string"]}})",
                    R"(["model_id","values"])"));
  add("mass_properties", "Exact volume (mm3), area, centre of mass and mass in g (after set_material).",
      object_schema(model + R"(,"density_g_cm3":{"type":"number","description":"optional density; default: the )"
                            R"(part's material"})",
                    R"(["model_id"])"));
  add("set_material", "Assign a material to a part so mass_properties gives grams.",
      object_schema(model + R"(,"material":{"type":"string","description":"e.g. aluminium_6061, steel, )"
                            R"(stainless_304, abs, pla"})",
                    R"(["model_id","material"])"));
  add("render_views", "Show the part to the user in images (you cannot see them). Use get_part for checking.",
      object_schema(model + R"(,"views":{"type":"array","items":{"type":"string","enum":["iso","front","top",)"
                            R"("right"]},"description":"default iso, front, top, right"})"));
  add("export_model", "Write the part to a file. Only when asked, and only for a part with a body.",
      object_schema(model + R"(,"path":{"type":"string","description":"absolute file path, e.g. )"
                            R"(/Users/me/cup.step"},"format":{"type":"string","enum":["step","stl","3mf"],)"
                            R"("description":"default: from the file extension"},"overwrite":{"type":"boolean",)"
                            R"("description":"replace an existing file, after asking the user"})",
                    R"(["model_id","path"])"));
  add("save_part", "Save the editable part file (.lvcad). Only when asked.",
      object_schema(model + R"(,"path":{"type":"string","description":"absolute file path, e.g. )"
                            R"(/Users/me/cup.lvcad"},"overwrite":{"type":"boolean","description":"replace )"
                            R"(another existing file, after asking the user"})",
                    R"(["model_id","path"])"));
  add("undo", "Undo the last change of a part.", model_only());
  add("close_model", "Close a model in the user's window.", model_only());
  add("modeling_reference", "Long reference text. Rarely needed: the instructions have what you need.",
      object_schema(R"("topic":{"type":"string","enum":["features","selectors","sketch","examples"]})"));
  return list;
}

// Accepts a feature object, loose fields beside model_id, or a mix. For example, model_id "m1", id
// "b", type "box" becomes model_id "m1" with operations holding one op "add_feature" whose feature
// is id "b", type "box". Empty arguments go back unchanged, and a missing model id is passed on as
// null.
JsonObject add_feature_arguments(JsonObject a) {
  if (a.empty()) return a;
  JsonValue model_id;
  if (auto id = a.take("model_id")) {
    model_id = std::move(*id);
  } else if (auto camel = a.take("modelId")) {
    model_id = std::move(*camel);
  }
  JsonObject op;
  op.insert("op", "add_feature");
  // Both are taken out before the loop below, which moves everything still left into the feature;
  // otherwise they would end up as feature fields.
  std::optional<JsonValue> after = a.take("after");
  std::optional<JsonValue> feature = a.take("feature");
  if (feature && !feature->is_object()) {
    // Not a feature object: sent as it is, for apply_operations to refuse.
    op.insert("feature", std::move(*feature));
  } else {
    JsonObject f = feature ? std::move(*feature->as_object()) : JsonObject{};
    for (json::JsonMember& m : a) {
      // Fields inside the feature object win over loose ones of the same name.
      if (!f.contains(m.key)) f.insert(std::move(m.key), std::move(m.value));
    }
    op.insert("feature", std::move(f));
  }
  // The position belongs to the operation, beside the feature and not within it.
  if (after) op.insert("after", std::move(*after));
  JsonObject out;
  out.insert("model_id", std::move(model_id));
  out.insert("operations", JsonArray{JsonValue(std::move(op))});
  return out;
}

std::string no_body_refusal(std::string_view tool, std::string_view model_id) {
  return fmt::format(
      "Refusing to {}: part {} has no body yet (nothing built, or every feature failed). Build it with add_feature, "
      "check get_part (bodyCount 1 or more, features ok), then try again.",
      tool, model_id);
}

// Replaces the bulky document member by readable parameter lines. An answer that is not a JSON
// object is returned as it came; a document without a parameters array is removed with nothing put
// in its place.
ToolResult shorten_part_reply(ToolResult result) {
  auto parsed = json::read_raw_json_value(join_text_items(result.content));
  if (!parsed || !parsed->is_object()) return result;
  JsonObject& o = *parsed->as_object();
  // The taken document owns the parameters that the pointer below refers to, so it must stay alive
  // until the lines are made.
  if (std::optional<JsonValue> document = o.take("document")) {
    const JsonValue* parameters = document->is_object() ? document->find("parameters") : nullptr;
    if (parameters != nullptr && parameters->is_array()) {
      JsonArray lines;
      for (std::string& line : parameter_lines(*parameters->as_array())) lines.push_back(JsonValue(std::move(line)));
      o.insert("parameters", std::move(lines));
    }
  }
  // Puts one text item in place of all the earlier content; the other fields of the result are
  // kept.
  result.content = {protocol::TextContent{format::reply_json_text(*parsed)}};
  return result;
}

// Parameters are taken by value because a coroutine keeps them in its own frame; references could
// dangle once it is suspended at a co_await.
asio::awaitable<ToolOutcome> core_tool_call(SharedToolHandler inner, std::string name,
                                            std::shared_ptr<const ServerContext> context, JsonObject arguments) {
  // Has to come first: the next step looks for the operations array that this creates.
  if (name == "add_feature") arguments = add_feature_arguments(std::move(arguments));

  if ((name == "add_feature" || name == "apply_operations") && !arguments.empty()) {
    const JsonValue* model_id = arguments.find("model_id");
    JsonValue* operations = arguments.find("operations");
    if (model_id && model_id->is_string() && operations && operations->is_array()) {
      JsonArray& list = *operations->as_array();
      normalize_add_feature_ops(list, true);
      // Checked after the first pass, on the list as it then stands. The document is fetched only
      // if a solid feature adds, which spares other batches the extra request.
      if (first_solid_adds(list)) {
        auto document = co_await modeling::fetch_document(*context->client, *model_id->as_string());
        // The second pass, with false, needs a document that reports no body. If the fetch fails,
        // the list stays as the first pass left it and the call goes on.
        if (document && reports_no_body(*document)) normalize_add_feature_ops(list, false);
      }
    }
  }

  if ((name == "export_model" || name == "save_part") && !arguments.empty()) {
    // The camelCase spelling is consulted only when model_id is absent.
    const JsonValue* id = arguments.contains("model_id") ? arguments.find("model_id") : arguments.find("modelId");
    if (id && id->is_string()) {
      const std::string model_id = *id->as_string();
      auto document = co_await modeling::fetch_document(*context->client, model_id);
      // Ends the call before the inner tool runs. A failed fetch does not refuse: the inner tool
      // then gets the call and gives its own answer.
      if (document && reports_no_body(*document)) co_return ToolResult::error_text(no_body_refusal(name, model_id));
    }
  }

  ToolOutcome outcome = co_await (*inner)(context, std::move(arguments));
  // Failure has two levels: an outcome without a result is passed on untouched, while a result
  // flagged as an error is decorated for the tool the client named.
  if (!outcome) co_return outcome;
  if (outcome->is_error) co_return decorate_tool_error(name, std::move(*outcome));
  if (name == "get_part") co_return shorten_part_reply(std::move(*outcome));
  co_return outcome;
}

// The name is copied into a string because the handler may outlive the caller's view. The lambda
// is no coroutine itself; it hands copies of its captures to core_tool_call, so a running call
// does not depend on the handler object. For add_feature, inner must be a handler that reads the
// apply_operations form, since that is what the reshaped arguments have.
SharedToolHandler core_tool_wrapper(SharedToolHandler inner, std::string_view name) {
  return std::make_shared<const ToolHandler>(
      [inner = std::move(inner), name = std::string(name)](std::shared_ptr<const ServerContext> context,
                                                           JsonObject arguments) {
        return core_tool_call(inner, name, std::move(context), std::move(arguments));
      });
}

}  // namespace lv::mcp
