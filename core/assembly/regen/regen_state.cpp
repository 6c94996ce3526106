/*
 * Supplies the lookups, status words and error count that readers of a regeneration state use,
 * plus the conversion of a placement into the solver's flat layout.
 */
#include "core/assembly/regen/regen_state.hpp"

#include <array>

#include <fmt/format.h>

namespace lv::assembly {

std::string_view component_status_word(ComponentStatus status) {
  // The words are indexed by the enum's numeric value, so their order must match it. A value
  // outside the range gives the last word.
  static constexpr std::array<std::string_view, 3> kWords{"ok", "error", "suppressed"};
  const auto i = static_cast<std::size_t>(status);
  return i < kWords.size() ? kWords[i] : kWords.back();
}

std::string_view mate_status_word(MateStatus status) {
  static constexpr std::array<std::string_view, 5> kWords{"ok", "redundant", "conflicting", "error", "suppressed"};
  const auto i = static_cast<std::size_t>(status);
  return i < kWords.size() ? kWords[i] : kWords.back();
}

std::string_view model_kind_word(ModelKind kind) {
  switch (kind) {
    case ModelKind::Part: return "part";
    case ModelKind::Step: return "step";
    default: return "assembly";
  }
}

std::size_t regen_error_count(const AssemblyRegenState& state) {
  std::size_t n = 0;
  for (const ComponentResult& c : state.components) n += c.status == ComponentStatus::Error ? 1 : 0;
  for (const MateResult& m : state.mates) {
    // Redundant mates are not errors: one failed component, one conflicting mate and one redundant
    // mate count as 2.
    n += (m.status == MateStatus::Conflicting || m.status == MateStatus::Error) ? 1 : 0;
  }
  return n;
}

const ComponentResult* find_component_result(const std::vector<ComponentResult>& components, std::string_view id) {
  for (const ComponentResult& c : components) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

std::expected<SharedComponentModel, std::string> loaded_component_by_id(const std::vector<ComponentResult>& components,
                                                                        std::string_view id) {
  const ComponentResult* c = find_component_result(components, id);
  // A missing id and a result without a model give the same message, so callers cannot tell them
  // apart.
  if (c == nullptr || !c->model) return std::unexpected(fmt::format("component '{}' is not loaded", id));
  return c->model;
}

solver::RigidTransform rigid_from_placement(const Placement& placement) {
  solver::RigidTransform t;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Rotation entries go row by row into m[0] to m[8], so row 1, column 2 lands in m[5]; the
      // translation follows in m[9] to m[11].
      t.m[static_cast<std::size_t>(3 * i + j)] = placement.rotation(static_cast<std::size_t>(i), static_cast<std::size_t>(j));
    }
  }
  t.m[9] = placement.translation.x;
  t.m[10] = placement.translation.y;
  t.m[11] = placement.translation.z;
  return t;
}

}  // namespace lv::assembly
