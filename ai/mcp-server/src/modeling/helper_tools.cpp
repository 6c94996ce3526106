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

protocol::ToolAnnotations read_only(std::string title) { return {std::move(title), true, std::nullopt, std::nullopt, false}; }

}  // namespace

ToolRegistry sketch_check_and_reference_tools() {
  ToolRegistry r;
  r.add({"solve_sketch",
         "Solve a constrained sketch (entities + constraints + driving dimensions) against a part's parameters "
         "WITHOUT changing the part. Returns the solved entity coordinates and the solver status "
         "(fully_constrained, under_constrained, over_constrained or failed) with the degrees of freedom left "
         "(dof), the ids of redundant and of conflicting constraints, the entities that can still move "
         "(underConstrained) and how many closed regions the sketch forms. Use it to debug a sketch before adding "
         "it with apply_operations; profiles remain the simpler way to draw standard shapes.",
         args::input_schema<SolveSketchArgs>(), read_only("Solve sketch")},
        route<SolveSketchArgs>(solve_sketch));
  r.add({"modeling_reference",
         "Return the Lumovessa modeling reference (markdown): operations and transaction rules, expression syntax, "
         "sketch plane frames and profile kinds, constrained sketches (entities, constraints, dimensions), every "
         "feature type with its fields and a minimal JSON example, edge selectors, worked example batches and the "
         "verification checklist. topic \"all\" (the default) returns a short index of every topic with its real "
         "size (topics run from about 150 to 3.7k tokens): read the topics you need (start with overview and "
         "operations) before your first apply_operations call in a session, and others when you need a detail. "
         "topic \"full\" returns all part-modeling topics in one text (about 70 KB, roughly 18k tokens); avoid it "
         "unless you need everything. Does not contact the app.",
         args::input_schema<ModelingReferenceArgs>(), read_only("Modeling reference")},
        route<ModelingReferenceArgs>(modeling_reference));
  return r;
}

}  // namespace lv::mcp::modeling
