#pragma once
// Measuring one or two picks: what each entity is and, for two, the minimum
// distance with both closest points, the distance between centres and the
// angle between directions.
//
// The minimum distance is always searched on the targets' pieces with a
// hierarchy on each side; when both picks come from exact geometry the
// nearest pairs are then refined onto the exact shapes. There are no
// closed-form cases per pair of kinds: parallel planes, skew lines or a
// point and a cylinder all go through the same search and refinement and
// come out exact when both closest points settle on analytic shapes.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/values/command_error.hpp"
#include "core/measure/closest_points.hpp"
#include "core/measure/measure_target.hpp"
#include "core/measure/primitive_bvh.hpp"

namespace lv::measure {

enum class MeasureMethod : std::uint8_t { Kernel, Tessellation };
// "kernel", "tessellation".
std::string_view measure_method_word(MeasureMethod method);

enum class AngleBetween : std::uint8_t { Planes, LinePlane, Lines, Axes };
// "planes", "line_plane", "lines", "axes".
std::string_view angle_between_word(AngleBetween between);

struct MeasureDistance {
  double value = 0.0;  // mm
  core::Point3 point_a;
  core::Point3 point_b;
  core::Vector3 delta;  // point_b − point_a
  friend bool operator==(const MeasureDistance&, const MeasureDistance&) = default;
};

struct MeasureAngle {
  double degrees = 0.0;     // 0 to 90
  double supplement = 0.0;  // 180 − degrees
  AngleBetween between = AngleBetween::Axes;
  friend bool operator==(const MeasureAngle&, const MeasureAngle&) = default;
};

struct MeasureResult {
  bool exact = true;
  MeasureMethod method = MeasureMethod::Kernel;
  std::optional<double> tolerance;  // mm; only when not exact
  MeasuredEntity a;
  std::optional<MeasuredEntity> b;
  std::optional<MeasureDistance> distance;
  std::optional<double> center_distance;
  std::optional<MeasureAngle> angle;
  std::vector<std::string> warnings;
  friend bool operator==(const MeasureResult&, const MeasureResult&) = default;
};

// Distances at or below this count as touching.
inline constexpr double kTouchingDistance = 1e-12;
// Refinement: the nearest candidates refined, the projection rounds each,
// and the relative step that ends the rounds.
inline constexpr std::size_t kRefinedCandidates = 64;
inline constexpr int kMaxProjectionRounds = 200;
inline constexpr double kProjectionSettled = 1e-14;
// A refined pair is accepted within max(50 t, 1e-6 (|P| + 1)) of its
// candidate; pairs within 1e-12 of each other count as equally near.
inline constexpr double kAcceptanceTolerances = 50.0;
inline constexpr double kAcceptanceRelative = 1e-6;
inline constexpr double kEqualRefinedDistance = 1e-12;

// Resolves one pick into its target, or the error that ends the measurement.
// The production binding finds the model and body in the open documents.
using PickResolver = std::function<std::expected<MeasureTarget, document::CommandError>(const EntityRef&)>;

// Measures pick a (and b when given). A resolution error of either pick is
// returned unchanged; a crash anywhere inside becomes "measurement crashed:
// {}" (code panic).
std::expected<MeasureResult, document::CommandError> measure_between(const PickResolver& resolve, const EntityRef& a,
                                                                     const std::optional<EntityRef>& b);

// The evaluation itself on two resolved targets (b absent for one pick).
MeasureResult measure_targets(const MeasureTarget& a, const MeasureTarget* b);

// The search's candidates for two targets with non-empty primitive lists:
// one per owner pair, within 2t of the best distance, nearest first.
std::vector<MeasureCandidate> search_candidates(const MeasureTarget& a, const PrimitiveBvh& tree_a,
                                                const MeasureTarget& b, const PrimitiveBvh& tree_b, double t);

}  // namespace lv::measure
