#pragma once
// The two tools of the part-modelling group that change nothing:
// solve_sketch (a constrained sketch solved by the desktop program against
// a part's parameters) and modeling_reference (the modelling reference by
// topic, answered by this program alone).

#include <optional>

#include "ai/mcp-server/src/modeling/reference.hpp"
#include "ai/mcp-server/src/server/arg_record.hpp"
#include "ai/mcp-server/src/server/tool_registry.hpp"

namespace lv::mcp::modeling {

// No topic answers like `all`.
struct ModelingReferenceArgs {
  std::optional<ReferenceTopic> topic;
};

// solve_sketch, then modeling_reference (the last two of the group).
ToolRegistry sketch_check_and_reference_tools();

}  // namespace lv::mcp::modeling

namespace lv::mcp::args {

template <>
struct RecordDecl<modeling::ModelingReferenceArgs> {
  using R = modeling::ModelingReferenceArgs;
  static constexpr std::string_view name = "ModelingReferenceArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::modeling::ModelingReferenceArgs";
  static constexpr std::string_view doc = "Arguments of `modeling_reference`.";
  static constexpr auto fields = std::make_tuple(field(
      &R::topic, "topic",
      "Default all."));
};

}  // namespace lv::mcp::args
