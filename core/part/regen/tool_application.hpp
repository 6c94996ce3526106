#pragma once
// Joining tool bodies to the part's bodies: one tool at a time with the
// cheapest route the state allows (a new body, a glue, a batched cut with
// per-tool fallback, or the general Boolean), and a feature's whole tool
// list with its runs of cut tools merged first.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/part/regen/regen_state.hpp"
#include "core/part/values/expr_json.hpp"
#include "kernel/api/body_handle.hpp"

namespace lv::part {

// One tool of a solid feature.
struct ToolBody {
  std::optional<std::string> target;  // absent: the default body of batch_boolean
  api::BodyHandle body;
  SolidOperation operation = SolidOperation::New;
};

// The operation's word in messages: "add", "cut", "intersect" ("new" for new).
std::string_view solid_operation_name(SolidOperation op);

// Applies one tool. New: a new body "b{n}" named "Body {n+1}", whose id is
// returned. Add, cut, intersect: the target (resolve_target_body with
// 'operation "{kind}"') has its handle replaced by the result; nothing is
// returned. A failure leaves the target as it was (in a failed batch's
// per-tool fallback the cuts made before the failing tool stay).
std::expected<std::optional<std::string>, std::string> batch_boolean(RegenState& state, api::BodyHandle tool,
                                                                     SolidOperation kind,
                                                                     const std::optional<std::string>& target);

// Moves the pending cut batch to the end of `output`, merged: the kernel
// groups the bodies, each group of two or more merged into one cut tool
// (recorded in the state's combined tools); a merge that gives nothing, and
// groups of one, pass their tools one by one. The batch is left empty.
void flush_cut_batch(RegenState& state, std::vector<ToolBody>& batch, std::vector<ToolBody>& output);

// Applies a feature's tools in order (runs of cut tools at one target merged
// first); the tools of a `new` feature are chained into its one new body; a
// drill-point tool that fails only adds a note. The first other failure is
// returned. Drill-point and combined tools are emptied on return.
std::expected<void, std::string> apply_tool_bodies(RegenState& state, std::vector<ToolBody> tools);

}  // namespace lv::part
