/*
 * Registers two tools and holds their handlers as coroutines. One turns the sketch argument into a
 * JSON object, sends it with the model id through the context's client and words the reply as
 * text; the other answers from the reference text without using that client. Each registration
 * ties a handler to the schema of the same argument struct, so the published arguments and the
 * routed ones come from one type.
 */
#include "ai/mcp-server/src/modeling/helper_tools.hpp"

#include "ai/mcp-server/src/control/control_call.hpp"
#include "ai/mcp-server/src/modeling/solve_sketch.hpp"
#include "ai/mcp-server/src/server/tool_error.hpp"

namespace lv::mcp::modeling {

namespace {

using json::JsonObject;
using json::JsonValue;
using protocol::ToolOutcome;
using protocol::ToolResult;

// Both parameters are taken by value because the coroutine frame must own them across the
// `co_await`; a reference could dangle while the reply is pending. A sketch that cannot be turned
// into an object ends the call before anything is sent.
asio::awaitable<ToolOutcome> solve_sketch(std::shared_ptr<const ServerContext> context, SolveSketchArgs args) {
  auto sketch = solve_sketch_object(args.sketch);
  if (!sketch) co_return tool_error(sketch.error(), true);
  JsonObject params;
  params.insert("modelId", std::move(args.model_id));
  params.insert("sketch", std::move(*sketch));
  auto reply = co_await control::control_call(*context->client, "solve_sketch", JsonValue(std::move(params)));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(solve_answer_text(*reply));
}

asio::awaitable<ToolOutcome> modeling_reference(std::shared_ptr<const ServerContext>, ModelingReferenceArgs args) {
  co_return ToolResult::text(reference_text(args.topic));
}

// Filled by position, so the values must stay in the member order of `ToolAnnotations`. The two
// `nullopt` entries leave their hints unset.
protocol::ToolAnnotations read_only(std::string title) { return {std::move(title), true, std::nullopt, std::nullopt, false}; }

}  // namespace

ToolRegistry sketch_check_and_reference_tools() {
  ToolRegistry r;
  r.add({"solve_sketch",
         "Solve a constrained sketch object against a part's parameters without changing the part: status "
         "(fully_constrained, under_constrained, over_constrained for redundant or conflicting constraints, failed), "
         "dof, redundant, conflicting, underConstrained, regions and the solved entities.",
         args::input_schema<SolveSketchArgs>(), read_only("Solve sketch")},
        route<SolveSketchArgs>(solve_sketch));
  r.add({"modeling_reference",
         "The modelling reference by topic, in Markdown: \"all\" (default) is an index with sizes; \"full\" is every "
         "part topic (about 70 KB). Read overview and operations before the first batch, other topics when you need "
         "them.",
         args::input_schema<ModelingReferenceArgs>(), read_only("Modeling reference")},
        route<ModelingReferenceArgs>(modeling_reference));
  return r;
}

}  // namespace lv::mcp::modeling
