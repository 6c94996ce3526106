/*
 * Applies a feature's tool bodies to the part, merging runs of cuts so that many tools can cost
 * one Boolean. apply_tool_bodies splits the list into runs, flush_cut_batch merges each run and
 * records the merged tool's members in the state's combined tools, and batch_boolean looks that
 * record up when the merged tool reaches it. If the merged cut gives no usable result, the members
 * are cut one by one from the unchanged body. The drill-point and combined lists belong to a
 * single feature, so they must stay filled until its last tool is applied and are emptied
 * afterwards.
 */
#include "core/part/regen/tool_application.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/part/regen/body_targets.hpp"
#include "core/part/regen/regen_values.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/cancel/release_on_cancel.hpp"

namespace lv::part {
namespace {

// Add ends up in the default branch; New has already returned from batch_boolean before this is
// called.
lv::boolean::BooleanOp kernel_kind(SolidOperation op) {
  switch (op) {
    case SolidOperation::Cut: return lv::boolean::BooleanOp::Cut;
    case SolidOperation::Intersect: return lv::boolean::BooleanOp::Intersect;
    default: return lv::boolean::BooleanOp::Union;
  }
}

// A result with no box, or an empty one, has nothing left.
bool has_material(const RegenState& state, const api::BodyHandle& body) {
  const auto extent = state.modeler.has_extent(body);
  return extent.has_value() && *extent;
}

// Hands the batch over and removes its entry, so a merged tool is expanded at most once. A
// matching identity key is not enough by itself: the stored body must also be the same body as the
// tool.
std::optional<CutBatch> take_cut_batch(RegenState& state, const api::BodyHandle& tool) {
  auto batches = state.combined_tools.borrow();
  const auto it = batches->find(body_identity(tool));
  if (it == batches->end() || !it->second.merged.same_body(tool)) return std::nullopt;
  CutBatch batch = std::move(it->second);
  batches->erase(it);
  return batch;
}

bool is_glue_candidate(RegenState& state, const api::BodyHandle& tool) {
  auto glue = state.glue_tools.borrow();
  return holds_body(*glue, tool);
}

bool is_drill_point(RegenState& state, const api::BodyHandle& tool) {
  auto drill = state.drill_point_tools.borrow();
  return holds_body(*drill, tool);
}

std::string drill_point_note(const std::string& error) {
  return fmt::format("a drill point was left flat: it would barely break through a face ({})", error);
}

// The glue list is left as it is; only the two lists consulted per feature here are emptied.
void clear_feature_tool_lists(RegenState& state) {
  state.drill_point_tools.borrow()->clear();
  state.combined_tools.borrow()->clear();
}

}  // namespace

std::string_view solid_operation_name(SolidOperation op) {
  // The enum value is the index, so the word table must keep the order of SolidOperation; a value
  // beyond the table throws.
  return kSolidOperationWords.at(static_cast<std::size_t>(op));
}

std::expected<std::optional<std::string>, std::string> batch_boolean(RegenState& state, api::BodyHandle tool,
                                                                     SolidOperation kind,
                                                                     const std::optional<std::string>& target) {
  if (kind == SolidOperation::New) {
    // The id uses the counter before the increment and the name uses it after: a counter of 0
    // gives "b0" and "Body 1".
    std::string id = fmt::format("b{}", state.body_counter);
    ++state.body_counter;
    state.bodies.push_back(RegenBody{id, fmt::format("Body {}", state.body_counter), std::move(tool)});
    return std::optional<std::string>(std::move(id));
  }
  const std::string_view name = solid_operation_name(kind);
  auto index = resolve_target_body(state, target, fmt::format("operation \"{}\"", name));
  if (!index) return std::unexpected(std::move(index.error()));
  const std::size_t i = *index;

  // Gluing is tried only for an add whose tool is listed as a candidate. A kernel error ends the
  // call here, while an empty answer falls through to the general union.
  std::optional<api::BodyHandle> glued;
  if (kind == SolidOperation::Add && is_glue_candidate(state, tool)) {
    auto g = state.modeler.glue(state.bodies[i].handle, tool);
    if (!g) return std::unexpected(kernel_error_text(g.error()));
    glued = std::move(*g);  // nothing: the tool goes to the Boolean union
  }

  // A cancelled cut's tool (a merged body of thousands of holes) and the
  // tools it was merged from are freed in the background.
  const cancel::ReleaseOnCancel release_tool(tool);
  if (auto batch = take_cut_batch(state, tool)) {
    const cancel::ReleaseOnCancel release_batch(*batch);
    auto whole = state.modeler.boolean(state.bodies[i].handle, tool, lv::boolean::BooleanOp::Cut);
    // The body's handle is replaced only when material is left, so the fallback below starts from
    // the body as it was before the merged cut.
    if (whole && has_material(state, *whole)) {
      state.bodies[i].handle = std::move(*whole);
      return std::optional<std::string>();
    }
    // The compound's failure is never reported: its tools go one by one, a
    // drill point that cannot be cut left flat.
    for (auto& member : batch->tools) {
      cancel::check_cancelled();
      // Looked up before the member is moved into the call below.
      const bool drill_point = is_drill_point(state, member);
      // The batch entry has already been taken out, so the recursion normally reaches the plain
      // Boolean, and the target is resolved again for each member.
      auto r = batch_boolean(state, std::move(member), SolidOperation::Cut, target);
      if (!r && drill_point) {
        state.feature_notes.borrow()->push_back(drill_point_note(r.error()));
        continue;
      }
      if (!r) return std::unexpected(std::move(r.error()));
    }
    return std::optional<std::string>();
  }

  api::BodyHandle result;
  if (glued) {
    result = std::move(*glued);
  } else {
    auto b = state.modeler.boolean(state.bodies[i].handle, tool, kernel_kind(kind));
    if (!b) return std::unexpected(kernel_error_text(b.error()));
    result = std::move(*b);
  }
  const auto extent = state.modeler.has_extent(result);
  // A cancelled extent query is told apart from an empty result; otherwise a cancellation would be
  // reported as a removed body.
  if (!extent && extent.error().kind == api::KernelErrorKind::Cancelled) {
    return std::unexpected(kernel_error_text(extent.error()));
  }
  if (!extent || !*extent) {
    return std::unexpected(fmt::format("{} removed the whole body {}", name, state.bodies[i].id));
  }
  // The handle is replaced last, after every check, which is why a failure on this path leaves the
  // target untouched.
  state.bodies[i].handle = std::move(result);
  return std::optional<std::string>();
}

// All tools in the batch must be cuts at one target, because the first tool's target is given to
// every output. For five tools grouped as {0,2,3}, {1}, {4}, the output gains one merged tool and
// two single ones: three cuts instead of five. The groups may change the order of the tools, which
// cuts tolerate since they only take material away.
void flush_cut_batch(RegenState& state, std::vector<ToolBody>& batch, std::vector<ToolBody>& output) {
  if (batch.size() <= 1) {
    for (auto& t : batch) output.push_back(std::move(t));
    batch.clear();
    return;
  }
  const std::optional<std::string> target = batch.front().target;
  std::vector<api::BodyHandle> bodies;
  bodies.reserve(batch.size());
  for (const auto& t : batch) bodies.push_back(t.body);
  const auto pass_one_by_one = [&](const std::vector<std::size_t>& group) {
    for (std::size_t k : group) output.push_back(ToolBody{target, bodies.at(k), SolidOperation::Cut});
  };
  auto groups = state.modeler.batch(bodies);
  if (!groups) {
    // Without a partition every tool is cut on its own.
    std::vector<std::size_t> all(bodies.size());
    for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
    pass_one_by_one(all);
  } else {
    for (const auto& group : *groups) {
      if (group.size() >= 2) {
        std::vector<api::BodyHandle> members;
        members.reserve(group.size());
        for (std::size_t k : group) members.push_back(bodies.at(k));
        auto merged = state.modeler.combine_bodies(members);
        // A kernel error and an empty merge are treated alike: the group falls through and its
        // tools are passed singly.
        if (merged && *merged) {
          // The handle is stored in the combined tools before it is moved into the output;
          // batch_boolean needs that entry to find the members again.
          api::BodyHandle merged_body = std::move(**merged);
          (*state.combined_tools.borrow())[body_identity(merged_body)] = CutBatch{merged_body, std::move(members)};
          output.push_back(ToolBody{target, std::move(merged_body), SolidOperation::Cut});
          continue;
        }
      }
      pass_one_by_one(group);
    }
  }
  batch.clear();
}

std::expected<void, std::string> apply_tool_bodies(RegenState& state, std::vector<ToolBody> tools) {
  std::vector<ToolBody> output;
  // A cancelled feature's tools (thousands of hole tools, merged or not)
  // are freed in the background.
  const cancel::ReleaseOnCancel release(tools, output);
  if (tools.size() >= 2) {
    std::vector<ToolBody> pending;
    for (auto& tool : tools) {
      cancel::check_cancelled();
      // Drill points stay out of the merged runs so that one that fails can be dropped with a note
      // without affecting other tools.
      const bool batchable = tool.operation == SolidOperation::Cut && !is_drill_point(state, tool.body);
      if (batchable && (pending.empty() || pending.front().target == tool.target)) {
        pending.push_back(std::move(tool));
        continue;
      }
      // The run is flushed before this tool is placed, so it cannot overtake the cuts ahead of it.
      // Cuts A and B, drill point D and cut C at one target become the runs {A,B}, D and {C}.
      flush_cut_batch(state, pending, output);
      if (batchable) {
        pending.push_back(std::move(tool));
      } else {
        output.push_back(std::move(tool));
      }
    }
    // The last run has no following tool to trigger its flush.
    flush_cut_batch(state, pending, output);
  } else {
    output = std::move(tools);
  }

  // Id of the body made by this feature's first New tool; other operations return no id and leave
  // it unchanged.
  std::optional<std::string> current;
  for (auto& tool : output) {
    cancel::check_cancelled();
    SolidOperation op = tool.operation;
    std::optional<std::string> target = tool.target;
    // Of three New tools, the first creates say "b0" and the other two are added to "b0", so the
    // feature yields one body.
    if (op == SolidOperation::New && current) {
      op = SolidOperation::Add;
      target = current;
    }
    // Asked before the body is moved into the call, since the failure branch still needs the
    // answer.
    const bool drill_point = is_drill_point(state, tool.body);
    auto r = batch_boolean(state, std::move(tool.body), op, target);
    if (r) {
      if (*r) current = std::move(**r);
      continue;
    }
    if (drill_point) {
      state.feature_notes.borrow()->push_back(drill_point_note(r.error()));
      continue;
    }
    // The lists are emptied on failure as well, so the next feature does not find this one's tools
    // in them.
    clear_feature_tool_lists(state);
    return std::unexpected(std::move(r.error()));
  }
  clear_feature_tool_lists(state);
  return {};
}

}  // namespace lv::part
