#pragma once
// The Boolean's edge curve: every geometric edge of the Boolean's own
// topology (its operand faces, loops stores, divided faces and result shells)
// carries one. Edges taken over from the operands keep their kernel Curve;
// edges made where a face of one operand meets a face of the other follow the
// intersection of the two surfaces, parameterised by the polyline that leads
// it (parameter i at leader point i).
//
// A BooleanCurve owns its surfaces and leader; copies are deep. Edges share a
// curve through a locked cell and evaluate copies outside the lock, so
// everything here reads its arguments only and runs on any thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "kernel/boolean/polyline_curve.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/derivatives.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/intersection_curve.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::boolean {

// A leader point's parameters on surface0 and surface1, as the refinement
// onto both surfaces found them.
struct LeaderParameters {
  geometry::SurfaceParameter on0;
  geometry::SurfaceParameter on1;
};

// Where surface0 and surface1 meet, led by a polyline.
struct IntersectionCurve {
  geometry::Surface surface0;
  geometry::Surface surface1;
  PolylineCurve leader;
  // One entry per leader point, or none. The nearest-point searches that
  // place a point of the curve on each surface start from the entry of the
  // leader point nearest its parameter instead of a whole-surface
  // presearch: the same foot points, found without sampling the surface.
  // A search that fails from there runs unseeded, as without entries.
  std::vector<LeaderParameters> parameters{};
  // A corner's sliver cut (corner_cuts.hpp), solved between the exact
  // crossings of the corner's boundary edges with the other surface. Each
  // end joins a vertex only at its own point, within the end snap: two such
  // crossings may lie nearer each other than the end pass's distance, which
  // joins ends traced over meshes to vertices as far off as the run's
  // tolerance. The cut and the pieces of those edges bound the sliver
  // exactly, however small it is (face_division.cpp keeps it). Cuts of the
  // curve keep the mark.
  bool corner_cut = false;
};

struct BooleanCurve : std::variant<IntersectionCurve, geometry::Curve> {
  using variant::variant;
};

// Within this distance of either end of an intersection curve's range its
// point is the leader's end point; edge ends, crossings and cuts use the
// same margin.
inline constexpr double kEndSnap = 1e-6;

// Whether a parameter `dt` past an end of a range (negative beyond it) lies
// within the end snap where the curve's point moves `speed` per unit of
// parameter: within kEndSnap in the parameter and in distance alike. On a
// long edge the parameter alone reaches farther than the run's own
// distances (a slab 1e-6 thick whose sides are 5 long ended its crossing
// with the other body's face at the slab's own corner, 2e-7 along them).
[[nodiscard]] inline bool within_end_snap(double dt, double speed) noexcept {
  return dt <= kEndSnap && dt * speed <= kEndSnap;
}

// How far the curve's point moves per unit of parameter at the front and at
// the back of its range: an intersection curve's first and last leader
// segments, a kernel curve's derivative there.
[[nodiscard]] std::pair<double, double> boolean_curve_end_speeds(const BooleanCurve& curve);
// Trials of the nearest-point searches of the intersection.
inline constexpr std::size_t kCurveTrials = 100;

// The kernel's surfaces as a family of the generic intersection projections,
// with polyline leaders. One search's own: the surface evaluations it made
// last are answered again (geometry::RecentSurfaceOps), the start of its
// Newton iteration among them.
struct PolylineLeaderOps : geometry::RecentSurfaceOps {
  [[nodiscard]] core::Point3 leader_point(const PolylineCurve& c, double t) const { return polyline_point(c, t); }
  [[nodiscard]] core::Vector3 leader_der(const PolylineCurve& c, double t) const { return polyline_der(c, t); }
  [[nodiscard]] geometry::CurveDerivatives<core::Vector3> leader_ders(const PolylineCurve& c, std::size_t n,
                                                                      double t) const;
  [[nodiscard]] geometry::ParameterRange leader_range(const PolylineCurve& c) const;
};

// The same family with its nearest-point searches on the two given
// surfaces (told apart by address: the very objects the projections are
// handed) started from a leader point's parameters: a search without a hint
// of its own starts there, and runs unseeded when it finds nothing from
// there. Without a seed it is the plain family.
class SeededLeaderOps : public PolylineLeaderOps {
 public:
  SeededLeaderOps(const geometry::Surface& surface0, const geometry::Surface& surface1, const LeaderParameters* seed)
      : surface0_(&surface0), surface1_(&surface1), seed_(seed) {}
  [[nodiscard]] std::optional<geometry::SurfaceParameter> nearest(const geometry::Surface& s, core::Point3 p,
                                                                  const geometry::SurfaceHint& hint,
                                                                  std::size_t trials) const;

 private:
  const geometry::Surface* surface0_;
  const geometry::Surface* surface1_;
  const LeaderParameters* seed_;
};

// (0, n - 1) for an intersection curve with n leader points; a kernel
// curve's range, where an open end stops the operation with "Parameter range
// is unbounded.".
[[nodiscard]] std::pair<double, double> boolean_curve_range(const BooleanCurve& curve);
[[nodiscard]] std::pair<double, double> intersection_curve_range(const IntersectionCurve& curve);

// The point at t. An intersection curve answers its leader's first point for
// |t| <= 1e-6 and its last for |t - (n - 1)| <= 1e-6; otherwise the leader's
// point carried onto both surfaces (the double projection along the leader's
// tangent, else the nearest common point with 100 trials), and the leader's
// point itself when neither search finds one. A curve with leader
// parameters first runs the double projection from the nearest leader
// point's parameters themselves and keeps its point where it lies in the
// leader's normal plane no farther than that leader point: the same point
// but for its last bits, without the two nearest-point searches.
[[nodiscard]] core::Point3 boolean_curve_point(const BooleanCurve& curve, double t);
[[nodiscard]] core::Point3 intersection_curve_point(const IntersectionCurve& curve, double t);

// The points of one intersection curve, as intersection_curve_point answers
// them, for a division that asks for many: a point located from a leader
// point's parameters starts its iteration with both surfaces' first
// partials there, which depend on the curve alone and are made once per
// leader point (the first time one of its points is asked) instead of once
// per point. Asked from any number of threads at once; it refers to the
// curve, which must outlive it and stay unchanged.
class IntersectionCurvePoints {
 public:
  explicit IntersectionCurvePoints(const IntersectionCurve& curve);
  ~IntersectionCurvePoints();
  IntersectionCurvePoints(const IntersectionCurvePoints&) = delete;
  IntersectionCurvePoints& operator=(const IntersectionCurvePoints&) = delete;

  [[nodiscard]] core::Point3 point(double t) const;
  [[nodiscard]] const IntersectionCurve& curve() const { return curve_; }

  // The partials at one leader point's parameters; made is set once they
  // are (published by its release store).
  struct SeedPartials;

 private:
  const IntersectionCurve& curve_;
  std::unique_ptr<SeedPartials[]> seeds_;
};

// The first derivative at t: the kernel curve's; for an intersection curve
// n (|L'|^2 - (X - L) . L'') / (n . L') with n the cross product of the unit
// normals at the located point X, or the leader's derivative where nothing
// is located or |n| < 9.999999999999999e-6.
[[nodiscard]] core::Vector3 boolean_curve_der(const BooleanCurve& curve, double t);

// The common point of both surfaces near the leader's point at t, with its
// parameters on each: the double projection from the leader's point along
// its derivative, else the nearest common point; none when both fail.
[[nodiscard]] geometry::ProjectionResult locate_on_intersection(const IntersectionCurve& curve, double t);

// Where an intersection curve's division splits [a, b]: at the leader's
// inner point nearest the middle where one lies strictly inside (the
// lower of two equally near), else at the middle. The curve's speed along
// the parameter jumps at a leader point, so that a chord across one strays
// from the curve by the jump times its length: halving about the jump took
// tens of points per leader point to come within the tolerance (two balls'
// circle on a coarse leader: 1,000 points where splitting at the leader's
// points takes about 260), while a piece that is within the tolerance
// across leader points keeps none of them.
[[nodiscard]] double leader_split(const IntersectionCurve& curve, double a, double b);

// The division of [t0, t1] into points within `tol`: the kernel's division
// for a kernel curve; for an intersection curve the adaptive division,
// split where leader_split says, with depth 100 and a budget of 65,536
// splits (a spent budget leaves the rest unsplit), whose tolerance must be at least 1e-6 ("tolerance must be no
// less than 1e-6" otherwise). A set cancel token unwinds before a split.
[[nodiscard]] geometry::Division<core::Point3> boolean_curve_division(const BooleanCurve& curve, double t0, double t1,
                                                                      double tol);

// The parameter of the curve point nearest to x, or none. A kernel curve
// runs its nearest-parameter search (with the hint); an intersection curve
// finds the surfaces' common point X' nearest to x (no hint) and answers
// i + s of the leader segment nearest to X' (s the clamped projection
// fraction; the first of equally near segments wins, a segment of zero
// length never does; a leader of fewer than two points gives 0).
[[nodiscard]] std::optional<double> boolean_curve_search_parameter(const BooleanCurve& curve, core::Point3 x,
                                                                   std::optional<double> hint, std::size_t trials);

// Cuts an intersection curve at leader parameter u: the curve keeps the head
// and the tail is returned with copies of both surfaces. The leader is cut
// as polyline_cut cuts it; where the common point at u is found (as
// locate_on_intersection from the clamped leader point), it ends the head's
// leader and starts the tail's.
[[nodiscard]] IntersectionCurve intersection_curve_cut(IntersectionCurve& curve, double u);

// Cuts an edge's curve at parameter u: the curve keeps the head and the tail
// is returned. An intersection curve is cut as intersection_curve_cut cuts
// it. A B-spline or NURBS curve whose split would take u for a knot within
// the knot tolerance (an end, or the knot below it) where the curve's point
// at u lies farther than the end snap from that knot's has its knots first
// multiplied by the power of two that puts u beyond the tolerance (the same
// curve to the bit, over a longer range): the split, which measures the
// tolerance in the parameter alone, kept the whole edge as the head and cut
// off a one-point tail (a ball passing 3e-6 inside a torus's corner crosses
// one of its circles 6e-6 from the corner, 9.3e-7 of the circle's
// parameter: the split vertex went onto the corner).
[[nodiscard]] BooleanCurve boolean_curve_cut(BooleanCurve& curve, double u);

}  // namespace lv::boolean
