#pragma once
// Resolving an EdgeSelector on one body. Pure: the caller lists the body's
// edges and its bounding box through the kernel first and passes them in,
// so that part regeneration (fillets, chamfers) and mate resolution share
// one resolution.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/part/values/expr_lang.hpp"
#include "core/part/values/named_picks.hpp"
#include "core/part/values/selectors.hpp"
#include "kernel/core/vector.hpp"

namespace lv::measure {

enum class EdgeKind : std::uint8_t { Line = 0, Circle = 1, Curve = 2 };

// One edge as the kernel's edge listing returns it.
struct EdgeMeasurement {
  std::uint32_t id = 0;
  EdgeKind kind = EdgeKind::Curve;
  std::optional<core::Vector3> direction;  // lines: unit direction
  std::optional<double> radius;            // circles and arcs
  std::vector<core::Point3> points;        // ordered samples, mm
};

// The body's axis-aligned box.
struct EdgeSelectionBox {
  core::Point3 min;
  core::Point3 max;
};

// Tolerances of the rules: a `plane` sample or a `radius` within this
// distance (inclusive) matches; a `parallel` direction component must exceed
// kParallelComponent (about 0.08 degrees).
inline constexpr double kEdgePlaneTolerance = 0.01;
inline constexpr double kEdgeRadiusTolerance = 0.01;
inline constexpr double kParallelComponent = 0.999999;

// The matched edge ids, ascending and distinct, or the error text. The rules
// (`parallel`, `type`, `plane`, `radius`, `all`) filter the edges in list
// order; without picks every passing edge is taken, otherwise each `near`
// point adds its nearest passing edge and each `ids` entry its edge when it
// passes. With the body's edge names, a `near` pick that carries a name
// resolves by it (named_picks.hpp); `picks` then receives how each `near`
// pick resolved, in order.
std::expected<std::vector<std::uint32_t>, std::string> resolve_edge_selector(
    const part::EdgeSelector& selector, std::span<const EdgeMeasurement> edges,
    const EdgeSelectionBox& box, const part::ParameterScope& scope, const part::PickNaming* naming = nullptr,
    std::vector<part::PickResolution>* picks = nullptr);

}  // namespace lv::measure
