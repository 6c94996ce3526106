#pragma once
// edit_sketch: sketch tool actions (trim, offset, fillet, ...) tried on a
// sketch without changing the part. The sketch comes as a sketch feature
// object, its JSON text, or the id of a sketch feature stored in the part
// (then fetched with the part's document); the desktop program edits and
// solves it, and the answer leaves out the bulky geometry members and says
// how to keep the result.

#include <expected>
#include <string>
#include <variant>

#include "ai/mcp-server/src/control/control_error.hpp"
#include "ai/mcp-server/src/server/arg_record.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::sketch {

struct EditSketchArgs {
  std::string model_id;
  json::JsonValue sketch;
  json::JsonValue edits;
};

// What `sketch` stands for: the id of a stored sketch, or the object itself.
struct SketchId {
  std::string id;
};
using SketchArgument = std::variant<SketchId, json::JsonObject>;

// Settles the `sketch` argument: a text beginning with "{" (after leading
// white space) is read as JSON, any other text is an id, an object is used
// as it is; everything else is refused.
std::expected<SketchArgument, control::ControlCallError> settle_sketch_argument(const json::JsonValue& sketch);

// The stored sketch with this id in a `get_document` result: the first
// feature whose id matches, which must be a sketch.
std::expected<json::JsonObject, control::ControlCallError> find_stored_sketch(const json::JsonValue& document_reply,
                                                                              const std::string& id);

// Settles `edits`: a text is read as JSON; an array or one edit object
// passes.
std::expected<json::JsonValue, control::ControlCallError> settle_edits(const json::JsonValue& edits);

// The reply rounded, without `frame` and `outlines`, with the next step.
std::string edit_reply_text(const json::JsonValue& reply);

}  // namespace lv::mcp::sketch

namespace lv::mcp::args {

template <>
struct RecordDecl<sketch::EditSketchArgs> {
  using R = sketch::EditSketchArgs;
  static constexpr std::string_view name = "EditSketchArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::sketch::EditSketchArgs";
  static constexpr std::string_view doc = "Arguments of `edit_sketch`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", "The open part's id.", {.aliases = {"modelId"}}),
      field(&R::sketch, "sketch",
            "A sketch object, or the id of a sketch of the part.", {.types = {"object", "string"}}),
      field(&R::edits, "edits",
            "Edits in order, e.g. [{\"edit\": \"fillet\", \"corner\": \"l1.end\", \"radius\": 3}].",
            {.types = {"array", "object", "string"}}));
};

}  // namespace lv::mcp::args
