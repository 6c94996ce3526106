#pragma once
// solve_sketch: a constrained sketch tried against a part's parameters
// without changing the part. The tool sends the whole sketch object and
// answers with a verdict line (fully, under- or over-constrained, or not
// solvable, with the closed regions) followed by every member of the reply.

#include <expected>
#include <string>

#include "ai/mcp-server/src/control/control_error.hpp"
#include "ai/mcp-server/src/server/arg_record.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::modeling {

struct SolveSketchArgs {
  std::string model_id;
  json::JsonValue sketch;
};

// The sketch object: a text is read as one JSON document (text that does
// not read counts as null); the result must be an object.
std::expected<json::JsonObject, control::ControlCallError> solve_sketch_object(const json::JsonValue& sketch);

// The verdict line of a `solve_sketch` reply.
std::string sketch_verdict(const json::JsonValue& reply);

// {summary: the verdict, then every member of the reply} as reply JSON.
std::string solve_answer_text(const json::JsonValue& reply);

}  // namespace lv::mcp::modeling

namespace lv::mcp::args {

template <>
struct RecordDecl<modeling::SolveSketchArgs> {
  using R = modeling::SolveSketchArgs;
  static constexpr std::string_view name = "SolveSketchArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::modeling::SolveSketchArgs";
  static constexpr std::string_view doc = "Arguments of `solve_sketch`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id",
            "The part whose parameters the dimensions use.",
            {.aliases = {"modelId"}}),
      field(&R::sketch, "sketch",
            "A sketch feature object, as add_feature takes it.", {.types = {"object"}}));
};

}  // namespace lv::mcp::args
