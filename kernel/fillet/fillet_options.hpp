#pragma once
// What a caller asks of the fillet engine: the cross-section kind of the
// blend, the radius (one value, a function along the chain, or one value per
// selected edge) and the number of cross-sections per edge; and the records
// the engine's drivers share while they sort the selection into runs.

#include <cstdint>
#include <functional>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/fillet/edge_services.hpp"
#include "kernel/fillet/fillet_shell.hpp"

namespace lv::fillet {

// The cross-section kinds of a blend, in this order (the drivers only copy
// the profile; the blend construction reads it).
namespace profile {
// The circular arc of the rolling ball.
struct Round {
  friend bool operator==(const Round&, const Round&) = default;
};
// The straight chord between the two contacts.
struct Chamfer {
  friend bool operator==(const Chamfer&, const Chamfer&) = default;
};
// Two straight segments meeting at the ball's arc point.
struct Vee {
  friend bool operator==(const Vee&, const Vee&) = default;
};
// A caller's plane profile curve in the section frame (the contact on face 0
// at (0, 0), the one on face 1 at (1, 0), the arc point at (0.5, 1)): its
// B-spline knots and its control points (a, b).
struct Curve {
  std::vector<double> knots;
  std::vector<std::pair<double, double>> points;
  friend bool operator==(const Curve&, const Curve&) = default;
};
}  // namespace profile

using FilletProfile = std::variant<profile::Round, profile::Chamfer, profile::Vee, profile::Curve>;

// The radius of a fillet, kinds in this order.
namespace radius {
struct Constant {
  double value = 0.0;
};
// A function of the chain parameter t in [0, 1].
struct Variable {
  std::function<double(double)> law;
};
// One radius per entry of the selection, in the selection's order.
struct PerEdge {
  std::vector<double> radii;
};
}  // namespace radius

using RadiusLaw = std::variant<radius::Constant, radius::Variable, radius::PerEdge>;

// Sections are counted per edge and handed unchanged to the blend
// construction.
struct FilletOptions {
  FilletProfile profile = profile::Round{};
  RadiusLaw radius = radius::Constant{0.1};
  std::uint64_t sections = 5;
};

// An edge to the indices of the faces whose boundaries hold it, each index
// once and ascending.
using EdgeFaceMap = FaceLookup;

// A run of consecutive selected edges along one boundary wire of one face:
// the edges in the order the face's boundary (as seen from the face) passes
// them, and the face's index. A run joined across seams (where the faces on
// both sides of a tangent chain change at one vertex) lists the face that
// walks each edge in the run's order; `face` is then the first of them.
struct EdgeRun {
  std::vector<EdgeId> edges;
  std::size_t face = 0;
  std::vector<std::size_t> faces;
  friend bool operator==(const EdgeRun&, const EdgeRun&) = default;
};

}  // namespace lv::fillet
