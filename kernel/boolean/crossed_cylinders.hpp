#pragma once
// Two cylinders of one radius whose axes meet at a small angle (a cylinder
// and its copy turned a hair about a line across its axis) cross in two
// ellipses, each in a plane through the point where the axes meet: the
// plane through the axes' mean direction square to the plane of the axes,
// and the plane square to that direction. Where such a copy's rim (a
// circle of its side, in its cap's plane) leaves the other side, the rim
// lies within the turn squared times the radius of that side over a long
// stretch, so that the crossing, asked of the rim and the side alone, is
// placed by the rounding anywhere along it (0.06 to 0.6 off, in a model
// 100 across, for a turn of 1e-6 rad). Taken from the two planes, each
// such point is where a straight line in the rim's plane crosses the rim.

#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "kernel/boolean/boolean_topology.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/surface_nets.hpp"

namespace lv::boolean {

// How far, as a share of the run's tolerance, two cylinders may be off one
// radius and off meeting axes for their crossing to be taken from the two
// planes: the ellipses then lie that close to both cylinders.
inline constexpr double kCrossedCylindersReach = 1e-3;

struct CrossedCylinders {
  geometry::CircularExtrusion first;
  geometry::CircularExtrusion second;
  core::Point3 meeting;
  // Unit normals of the two planes: 0 square to the axes' mean direction
  // within the plane of the axes (the long ellipse beside the axes), 1
  // along that direction (the short ellipse about the meeting point).
  std::array<core::Vector3, 2> normals{};
  // The sine of the angle between the axes, and how far along them the
  // meeting point may lie off (the rounding of the axes' positions over
  // that sine).
  double sine = 0.0;
  double meeting_reach = 0.0;
};

// The cylinders as crossing so, where their radii differ, and their axes
// pass each other, by no more than `reach` in all (the ellipses then lie
// within that of both cylinders) and the sine of the angle between the
// axes lies above parallel_axes_bound (the model's origin at `origin`, as
// parallel_crossing judges the pair) and below `most_sine`; none otherwise.
[[nodiscard]] std::optional<CrossedCylinders> crossed_cylinders(const geometry::CircularExtrusion& a,
                                                                const geometry::CircularExtrusion& b, double reach,
                                                                double most_sine, core::Point3 origin = {});

// A point where a circle crosses the first cylinder, and how far along the
// circle it may lie off: the plane's reach across itself over the sine at
// which it meets the circle's plane (the short ellipse's plane meets a
// rim's at half the angle between the axes, and the meeting point's reach
// along them moves it by that over the half angle's sine).
struct CircleCrossing {
  core::Point3 point;
  double reach = 0.0;
};

// Where the circle about `centre` of `radius` in the plane square to the
// unit `normal`, a circle of the second cylinder, crosses the first: the
// points where the lines in which the two planes cut the circle's plane
// cross the circle.
[[nodiscard]] std::vector<CircleCrossing> circle_crossings(const CrossedCylinders& c, core::Point3 centre,
                                                           core::Vector3 normal, double radius);

// The boundary edges of a planar face (its plane square to the unit
// `normal`) that are arcs of circles whose cylinders cross the side as
// above (within `reach`, at a sine below `most_sine`), and the points of
// those arcs where they cross the side (circle_crossings). A plane square
// to the side's axis holds rims of cylinders parallel to the side (a bore's
// cap inside a larger bore, poking out past its side): where such a
// cylinder crosses the side at a sine below `most_sine`, the rim runs
// within the rounding of the side over a stretch of the rounding over the
// sine, and its crossings are the points where the two cylinders' lines
// cross the plane (parallel_crossing), the same points the two sides' pair
// ends its lines at; those rims are listed apart, as `parallel`. Rims on
// the side's own axis (a bore's cap about a rod a hair narrower) never cross
// it: they are listed as `concentric`. Axes are parallel as
// parallel_axes_bound tells, the model's origin at `origin`; an arc is a
// circle within kCircleFit of its ends' distance from there: far out, the
// rim of a bore's cap is a circle only to the rounding of where the model
// stands, whatever the copy's own origin.
struct CrossedRims {
  std::vector<geometry::CircularExtrusion> circles;
  std::vector<geometry::CircularExtrusion> parallel;
  std::vector<geometry::CircularExtrusion> concentric;
  std::vector<CircleCrossing> crossings;

  // Whether p lies within tau of one of the circles.
  [[nodiscard]] bool near(core::Point3 p, double tau) const;
  // Whether p lies within tau of one of the parallel rims.
  [[nodiscard]] bool near_parallel(core::Point3 p, double tau) const;
  // Whether p lies within tau of one of the concentric rims.
  [[nodiscard]] bool near_concentric(core::Point3 p, double tau) const;
  // For p within tau of a parallel rim, whether it lies on the side of the
  // nearest such rim that `holds` (a test of the planar face) takes the
  // rim's point `probe` away from it to lie on: the face is inside that
  // rim or outside it there. None away from the parallel rims, or where
  // neither probe is held.
  template <class Holds>
  [[nodiscard]] std::optional<bool> parallel_side(core::Point3 p, double tau, double probe, const Holds& holds) const {
    return rim_side(parallel, p, tau, probe, holds);
  }
  // The same of the concentric rims, for p within `probe` of one: the
  // side's circle keeps one distance off such a rim all round, and the
  // rim's chords, a sagitta inside it, may pass either side of the circle.
  template <class Holds>
  [[nodiscard]] std::optional<bool> concentric_side(core::Point3 p, double probe, const Holds& holds) const {
    return rim_side(concentric, p, probe, probe, holds);
  }

 private:
  template <class Holds>
  [[nodiscard]] static std::optional<bool> rim_side(std::span<const geometry::CircularExtrusion> rims, core::Point3 p,
                                                    double tau, double probe, const Holds& holds);
};

template <class Holds>
std::optional<bool> CrossedRims::rim_side(std::span<const geometry::CircularExtrusion> rims, core::Point3 p,
                                          double tau, double probe, const Holds& holds) {
  const geometry::CircularExtrusion* nearest = nullptr;
  double best = tau;
  for (const geometry::CircularExtrusion& c : rims) {
    const core::Vector3 w = p - c.centre;
    const double h = core::dot(w, c.axis);
    const double d = std::hypot(core::magnitude(w - c.axis * h) - c.radius, h);
    if (d <= best) {
      best = d;
      nearest = &c;
    }
  }
  if (nearest == nullptr) return std::nullopt;
  const core::Vector3 w = p - nearest->centre;
  const core::Vector3 radial = w - nearest->axis * core::dot(w, nearest->axis);
  const double rho = core::magnitude(radial);
  if (!(rho > 0.0) || !(nearest->radius > probe)) return std::nullopt;
  const core::Point3 on_rim = nearest->centre + radial * (nearest->radius / rho);
  const core::Vector3 out = radial / rho;
  const bool inner = holds(on_rim - out * probe);
  const bool outer = holds(on_rim + out * probe);
  if (inner == outer) return std::nullopt;
  return (rho < nearest->radius) == inner;
}

[[nodiscard]] CrossedRims crossed_rims(std::span<const GeometricWire> edges, const geometry::CircularExtrusion& side,
                                       core::Vector3 normal, double reach, double most_sine,
                                       core::Point3 origin = {});

}  // namespace lv::boolean
