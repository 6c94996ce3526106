#pragma once
// Where the shells of a loaded STEP file go: each shell's length factor
// (millimetres per model unit) and the places it occurs in the product
// structure, each with the chain of assembly occurrences that leads there and
// the transform into the top-level product; and the importer's questions
// about surface shells and shape occurrences.
//
// The layout reads the model only. Representations that describe one shape
// (joined by plain SHAPE_REPRESENTATION_RELATIONSHIPs) form classes; product
// definitions are placed in their parents by NEXT_ASSEMBLY_USAGE_OCCURRENCEs
// with the transforms of their context-dependent shape representations, and
// representations inside representations by mapped items. Incomplete or
// unusual structure is passed over without a message; cycles end at the
// repeated product or class; every list of placements keeps at most
// kMaxShellPlacements entries. The walk keeps its own stack, so deep nesting
// costs memory, not call depth.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/io/step_import_report.hpp"
#include "kernel/io/step_model.hpp"

namespace lv::io {

inline constexpr std::size_t kMaxShellPlacements = 100000;

// One occurrence of a shell: the NEXT_ASSEMBLY_USAGE_OCCURRENCE ids from the
// outermost to the one holding the shell's product (empty in a top-level
// product or when placed only by mapped items), and the transform from the
// shell's millimetres into the top-level product.
struct ShellPlacement {
  std::vector<std::uint64_t> path;
  core::Matrix4 transform = core::Matrix4::identity();
  bool operator==(const ShellPlacement&) const = default;
};
using ShapeOccurrence = ShellPlacement;

struct StepLayout {
  // Only factors found and not exactly 1.
  std::unordered_map<std::uint64_t, double> shell_scales;
  // No empty lists, and no list whose only placement is the identity
  // placement.
  std::unordered_map<std::uint64_t, std::vector<ShellPlacement>> shell_placements;
};

// The layout of every CLOSED_SHELL and OPEN_SHELL; fails only with
// kUnsupportedReferenceMessage for a transformation operator (or a placement
// inside one) written as a value-instance reference or a constant.
[[nodiscard]] std::expected<StepLayout, std::string> step_layout(const StepModel& model);

// ---- Conversions the layout uses ------------------------------------------------------

// The frame of an AXIS2_PLACEMENT_3D: columns (x, 0), (y, 0), (z, 0), (p, 1),
// z the normalised axis ((0, 0, 1) when absent), x the reference made
// orthogonal to it (default (1, 0, 0), or (0, 1, 0) for an axis along x).
[[nodiscard]] std::optional<core::Matrix4> placement_matrix(const StepModel& model, std::uint64_t id);
// The map of a CARTESIAN_TRANSFORMATION_OPERATOR_3D: columns (s u1, 0),
// (s u2, 0), (s u3, 0), (origin, 1), u3 the third axis normalised ((0, 0, 1)
// when absent), u1 the first made orthogonal to it (default (1, 0, 0), or
// (0, 1, 0) for u3 along x), u2 the second made orthogonal to both (default
// (0, 1, 0)), s the scale (1 when absent). None for an id without one, a
// missing point or direction, a scale not finite and positive, or axes that
// leave no frame.
[[nodiscard]] std::optional<core::Matrix4> operator_matrix(const StepModel& model, std::uint64_t id);
// The frame a mapped item or a relationship moves its items to: the
// placement's, else the operator's.
[[nodiscard]] std::optional<core::Matrix4> target_matrix(const StepModel& model, std::uint64_t id);
// Millimetres in one unit: SI units and chains of at most 8 conversion-based
// units; none unless finite and positive.
[[nodiscard]] std::optional<double> length_unit_millimetres(const StepModel& model, std::uint64_t unit,
                                                            int depth = 0);
[[nodiscard]] std::optional<double> context_length_factor(const StepModel& model, std::uint64_t context);
[[nodiscard]] std::optional<double> representation_length_factor(const StepModel& model, std::uint64_t representation);
[[nodiscard]] bool has_non_finite_entry(const core::Matrix4& m) noexcept;
// Every entry within `tolerance` of the identity's.
[[nodiscard]] bool near_identity(const core::Matrix4& m, double tolerance) noexcept;

// Entities seen and not converted, over the report's tallies.
[[nodiscard]] std::uint64_t unconverted_entity_count(const std::map<ReportKind, Tally>& tallies) noexcept;

// ---- Importer queries -------------------------------------------------------------------

// An OPEN_SHELL, or a shell a SHELL_BASED_SURFACE_MODEL lists (directly or
// through an oriented shell) that no solid names directly as its outer shell.
[[nodiscard]] bool is_surface_shell(const StepModel& model, std::uint64_t shell);
// A scale factor other than 1, or occurrences other than one identity one.
[[nodiscard]] bool needs_placement(const StepLayout& layout, std::uint64_t id);
// The entity's placements, or the identity placement alone when it has none.
[[nodiscard]] std::vector<ShapeOccurrence> shape_occurrences(const StepLayout& layout, std::uint64_t id);
// The entity the next styled item of `ids` styles (advancing `ids` past it),
// or none when no styled item is left.
[[nodiscard]] std::optional<std::uint64_t> next_styled_target(std::span<const std::uint64_t>& ids,
                                                              const StepModel& model);
void add_shell_owner(std::map<std::uint64_t, std::vector<std::uint64_t>>& owners, std::optional<std::uint64_t> shell,
                     std::uint64_t owner);

}  // namespace lv::io
