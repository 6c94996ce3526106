#pragma once
// The section-based solid features: a loft through section sketches taken in
// order, and a boundary solid through closed sections that may also follow
// guide sketches; with the end conditions of both.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/features/record_io.hpp"
#include "core/part/features/shared_members.hpp"

namespace lv::part {

enum class ConditionType { None, Normal, Tangent, Curvature };
inline constexpr std::array<std::string_view, 4> kConditionTypeWords{"none", "normal", "tangent", "curvature"};
template <>
struct WordSet<ConditionType> {
  static constexpr const auto& words = kConditionTypeWords;
};

// How a loft or boundary solid leaves its first section or reaches its last.
// Loft and boundary conditions are the same record; only the record name in
// their reading messages differs.
struct SectionCondition {
  ConditionType type = ConditionType::None;
  std::optional<Expr> weight;
  friend bool operator==(const SectionCondition&, const SectionCondition&) = default;
};
using LoftCondition = SectionCondition;
using BoundaryCondition = SectionCondition;

struct Loft {
  std::vector<std::string> sections;
  std::optional<bool> ruled;
  std::optional<SolidOperation> operation;
  std::optional<std::string> target;
  std::optional<LoftCondition> start_condition;
  std::optional<LoftCondition> end_condition;
  friend bool operator==(const Loft&, const Loft&) = default;
};

struct Boundary {
  std::vector<std::string> sections;
  // Absent reads as the empty list; an empty list is not written.
  std::vector<std::string> guides;
  std::optional<BoundaryCondition> start_condition;
  std::optional<BoundaryCondition> end_condition;
  std::optional<SolidOperation> operation;
  std::optional<std::string> target;
  friend bool operator==(const Boundary&, const Boundary&) = default;
};

JsonResult<Loft> read_loft(const json::JsonValue& v);
JsonResult<Boundary> read_boundary(const json::JsonValue& v);
void write_loft_members(json::JsonWriter& w, const Loft& l);
void write_boundary_members(json::JsonWriter& w, const Boundary& b);

JsonResult<LoftCondition> read_loft_condition(const json::JsonValue& v);
JsonResult<BoundaryCondition> read_boundary_condition(const json::JsonValue& v);
void write_section_condition(json::JsonWriter& w, const SectionCondition& c);

}  // namespace lv::part
