#include "kernel/boolean/exact_seams.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>

#include "kernel/adapter/analytic_recognition.hpp"
#include "kernel/adapter/face_sampling.hpp"
#include "kernel/boolean/plane_cylinder.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/first_use.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/intersection_curve.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/geometry/surface_symmetry.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/meshing/integration_charts.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::boolean {

namespace {

using core::Point3;
using core::Vector3;

constexpr int kSampleCount = kSeamSampleSpans + 1;
constexpr int kMiddleSample = kSeamSampleSpans / 2;
constexpr double kEndSlack = 10.0;  // end samples may lie this many tol from the vertices
constexpr double kCollinear2 = 1e-24;
// A fitted circle on surfaces whose symmetry is not known stands for the
// seam only where it lies on both within this share of the seam tolerance.
constexpr double kExactCircleShare = 1e-3;

// Curve samples computed at most once each; samples 0 and 24 become the
// vertex points once the end test has passed. The curve of a plane and a
// cylinder side is sampled in closed form.
class SampleCache {
 public:
  SampleCache(const geometry::Curve& curve, double t0, double t1) : curve_(curve), t0_(t0), t1_(t1) {
    if (const auto* c = std::get_if<geometry::IntersectionCurve>(&curve)) {
      meeting_ = plane_cylinder(*c->surface0, *c->surface1);
    }
  }

  // Nothing for a sample whose coordinates are not all finite.
  std::optional<Point3> at(int k) {
    auto& slot = slots_.at(static_cast<std::size_t>(k));
    if (!slot) {
      const double t = t0_ + static_cast<double>(k) * (t1_ - t0_) / kSeamSampleSpans;
      slot = meeting_ ? plane_cylinder_curve_point(*meeting_, std::get<geometry::IntersectionCurve>(curve_), t)
                      : geometry::curve_subs(curve_, t);
    }
    if (!core::all_finite(*slot)) return std::nullopt;
    return *slot;
  }
  void pin(int k, const Point3& p) { slots_.at(static_cast<std::size_t>(k)) = p; }
  // Whether the curve's surfaces are a plane and a cylinder side at one of
  // the closed form's angles.
  [[nodiscard]] bool plane_and_cylinder() const noexcept { return meeting_.has_value(); }
  // Such a pair meets in lines where the axis runs along the plane, and in
  // a circle where it crosses it: no other curve lies on both.
  [[nodiscard]] bool meets_in_lines() const noexcept {
    return meeting_ && std::abs(core::dot(meeting_->plane_normal, core::normalize(meeting_->side.axis))) < 0.5;
  }
  [[nodiscard]] const std::optional<PlaneCylinder>& meeting() const noexcept { return meeting_; }

 private:
  const geometry::Curve& curve_;
  double t0_;
  double t1_;
  std::array<std::optional<Point3>, kSampleCount> slots_{};
  std::optional<PlaneCylinder> meeting_;
};

double line_distance(const Point3& p, const Point3& a, const Vector3& u) {
  const Vector3 d = p - a;
  return core::magnitude(d - core::dot(d, u) * u);
}

bool straight(SampleCache& cache, const Point3& a, const Vector3& u, double tol) {
  const auto middle = cache.at(kMiddleSample);
  if (!middle || !(line_distance(*middle, a, u) <= tol)) return false;
  for (int k = 0; k < kSampleCount; ++k) {
    const auto p = cache.at(k);
    if (!p || !(line_distance(*p, a, u) <= tol)) return false;
  }
  return true;
}

// The point of both surfaces in the plane through p normal to n, by
// Newton steps from the surfaces' nearest points to p until the steps
// vanish: a sample of an intersection curve may be its leader's point
// where that lies within 1e-6 of both surfaces, and a circle fitted through
// it would be off by as much. The steps settle where they fall below 1e-14
// of the parameters, or else where they move the points by no more than
// the rounding of their coordinates: hundreds of millimetres from the
// origin a point rounds by 1e-13, the steps hover there, short of 1e-14 of
// the parameters, and the fit went through the leader's point instead (a
// rim's arc 4e-5 off its cylinder, the result's volume 2e-9 of the
// operands off). None when the steps settle neither way, or not within
// `reach` of p.
std::optional<Point3> polished(const geometry::IntersectionCurve& c, const Point3& p, const Vector3& n,
                               double reach) {
  constexpr std::size_t kSearchTrials = 100;
  constexpr int kSteps = 8;
  constexpr double kSettled = 1e-14;
  // A step moving both points by no more than this many units in the last
  // place of the largest coordinate is within their rounding.
  constexpr double kRoundingUnits = 8.0;
  const geometry::Surface& s0 = *c.surface0;
  const geometry::Surface& s1 = *c.surface1;
  const auto uv0 = geometry::surface_search_nearest_parameter(s0, p, std::nullopt, kSearchTrials);
  const auto uv1 = geometry::surface_search_nearest_parameter(s1, p, std::nullopt, kSearchTrials);
  if (!uv0 || !uv1) return std::nullopt;
  const geometry::KernelSurfaceOps ops;
  double x[4] = {uv0->first, uv0->second, uv1->first, uv1->second};
  const auto settled_point = [&](const double* at) -> std::optional<Point3> {
    const Point3 a = geometry::surface_subs(s0, at[0], at[1]);
    const Point3 b = geometry::surface_subs(s1, at[2], at[3]);
    const Point3 m = a + (b - a) * 0.5;
    if (!core::all_finite(m) || !(core::distance(a, b) <= reach) || !(core::distance(m, p) <= reach)) return std::nullopt;
    return m;
  };
  // The parameters after the first step within the points' rounding.
  std::optional<std::array<double, 4>> rounded;
  for (int step = 0; step < kSteps; ++step) {
    const geometry::SurfaceFirstDerivatives d0 = ops.first_ders(s0, x[0], x[1]);
    const geometry::SurfaceFirstDerivatives d1 = ops.first_ders(s1, x[2], x[3]);
    const Vector3 gap = d0.point - d1.point;
    const Point3 mid = d0.point + (d1.point - d0.point) * 0.5;
    core::Matrix4 j{};
    const Vector3 cols[4] = {d0.su, d0.sv, -d1.su, -d1.sv};
    for (std::size_t k = 0; k < 4; ++k) {
      j(0, k) = cols[k].x;
      j(1, k) = cols[k].y;
      j(2, k) = cols[k].z;
      j(3, k) = 0.5 * core::dot(n, k < 2 ? cols[k] : -cols[k]);
    }
    const auto inv = core::inverse(j);
    if (!inv) return std::nullopt;
    const core::Vector4 d = *inv * core::Vector4{gap.x, gap.y, gap.z, core::dot(n, mid - p)};
    x[0] -= d.x;
    x[1] -= d.y;
    x[2] -= d.z;
    x[3] -= d.w;
    const double size = std::max({std::abs(x[0]), std::abs(x[1]), std::abs(x[2]), std::abs(x[3]), 1.0});
    if (std::max({std::abs(d.x), std::abs(d.y), std::abs(d.z), std::abs(d.w)}) <= kSettled * size) {
      return settled_point(x);
    }
    if (!rounded) {
      const double moved =
          std::max(core::magnitude(d0.su * d.x + d0.sv * d.y), core::magnitude(d1.su * d.z + d1.sv * d.w));
      const double coordinate = std::max({std::abs(mid.x), std::abs(mid.y), std::abs(mid.z), 1.0});
      if (moved <= kRoundingUnits * std::numeric_limits<double>::epsilon() * coordinate) {
        rounded = std::array<double, 4>{x[0], x[1], x[2], x[3]};
      }
    }
  }
  // Deliberately taken only where the parameters' test never settled, so
  // that every seam it settles keeps its bits.
  if (rounded) return settled_point(rounded->data());
  return std::nullopt;
}

// A circle through the seam's samples: its centre, radius, unit normal,
// the unit direction from the centre to the seam's first vertex and the
// signed sweep about the normal from there.
struct SeamCircle {
  Point3 centre;
  double radius = 0.0;
  Vector3 normal;
  Vector3 start;
  double sweep = 0.0;
  // A point of the circle on both surfaces, where the fit found one.
  std::optional<Point3> on_both{};
};

std::optional<SeamCircle> fitted_circle(SampleCache& cache, const Point3& a, bool open, double tol,
                                        const geometry::IntersectionCurve& curve, const Point3& b) {
  auto p1 = cache.at(open ? kMiddleSample : 8);
  auto p2 = cache.at(open ? kSeamSampleSpans : 16);
  if (!p1 || !p2) return std::nullopt;
  std::optional<Point3> on_both;
  // The circle goes through the samples as both surfaces hold them: each
  // polished in its plane across the chord (from A to B for an open edge,
  // across the circle's diameter through the other for a closed one).
  const Vector3 across1 = open ? b - a : *p2 - a;
  const double l1 = core::magnitude(across1);
  if (l1 > 0.0) {
    if (const auto q = polished(curve, *p1, across1 / l1, tol)) {
      p1 = q;
      on_both = q;
    }
  }
  if (!open) {
    const Vector3 across2 = *p1 - a;
    const double l2 = core::magnitude(across2);
    if (l2 > 0.0) {
      if (const auto q = polished(curve, *p2, across2 / l2, tol)) p2 = q;
    }
  }
  const Vector3 va = *p1 - a;
  const Vector3 vb = *p2 - a;
  const Vector3 axb = core::cross(va, vb);
  const double axb2 = core::magnitude2(axb);
  if (!(axb2 >= kCollinear2)) return std::nullopt;
  const Point3 o =
      a + (core::magnitude2(va) * core::cross(vb, axb) + core::magnitude2(vb) * core::cross(axb, va)) / (2.0 * axb2);
  const double r = core::distance(a, o);
  if (!std::isfinite(r) || r <= tol) return std::nullopt;
  const Vector3 n = axb / std::sqrt(axb2);
  std::array<Point3, kSampleCount> samples{};
  for (int k = 0; k < kSampleCount; ++k) {
    const auto p = cache.at(k);
    if (!p) return std::nullopt;
    if (!(std::abs(core::distance(*p, o) - r) <= tol) || !(std::abs(core::dot(*p - o, n)) <= tol)) {
      return std::nullopt;
    }
    samples[static_cast<std::size_t>(k)] = *p;
  }
  const Vector3 x = (a - o) / r;
  const Vector3 y = core::cross(n, x);
  double previous = 0.0;
  double sweep = 0.0;
  for (int k = 1; k < kSampleCount; ++k) {
    const Vector3 d = samples[static_cast<std::size_t>(k)] - o;
    const double angle = std::atan2(core::dot(d, y), core::dot(d, x));
    double step = angle - previous;
    while (step > std::numbers::pi) step -= 2.0 * std::numbers::pi;
    while (step < -std::numbers::pi) step += 2.0 * std::numbers::pi;
    sweep += step;
    previous = angle;
  }
  if (std::abs(sweep) < kMinSeamSweep || std::abs(sweep) > kMaxSeamSweep) return std::nullopt;
  return SeamCircle{o, r, n, x, sweep, on_both};
}

// Where a circle about o with unit normal n starts and how far it sweeps
// counterclockwise: from a's direction (its part along n removed; radius its
// distance from o in the circle's plane) a whole turn for a closed seam,
// else to b's angle. None where a stands on the normal through o.
struct CircleStart {
  Vector3 x;
  double radius;
  double sweep;
};

std::optional<CircleStart> circle_start(const Point3& o, const Vector3& n, const Point3& a, const Point3& b, bool open) {
  Vector3 d = a - o;
  d = d - n * core::dot(n, d);
  const double radius = core::magnitude(d);
  if (!(radius > 0.0) || !std::isfinite(radius)) return std::nullopt;
  const Vector3 x = d / radius;
  const Vector3 y = core::cross(n, x);
  double sweep = 2.0 * std::numbers::pi;
  if (open) {
    const Vector3 e = b - o;
    const double phi = std::atan2(core::dot(e, y), core::dot(e, x));
    sweep = phi > 0.0 ? phi : phi + 2.0 * std::numbers::pi;
  }
  return CircleStart{x, radius, sweep};
}

// The circle where a plane meets a cylinder side whose axis crosses it at
// right angles, in closed form: centre the axis's point in the plane, normal
// the plane's turned the way the samples run, starting at the seam's first
// vertex (radius its distance from the centre, which must be the side's
// within tol) and sweeping a whole turn for a closed seam, else to the angle
// of the second vertex. Taken only where it agrees with the fit within tol
// (centres, radii, normals and the sweep's length on the circle); none
// otherwise.
//
// Read from the two surfaces instead of from samples, the circle is the same
// whatever else the side's net holds: a tool moved along its axis gives its
// rim the same bits. The centre is put back into the plane by removing its
// offset along the normal from the plane's origin, and the start direction
// is the vertex's offset with its part along the normal removed; for a plane
// and an axis along a coordinate axis both are exact, so no rounding of the
// side's height (its first row's circle lies elsewhere along the axis)
// reaches the circle.
std::optional<SeamCircle> plane_cylinder_circle(const PlaneCylinder& meeting, const SeamCircle& fit, const Point3& a,
                                                const Point3& b, bool open, double tol) {
  const Vector3 np = meeting.plane_normal;
  const geometry::CylinderSide& side = meeting.side;
  const double across = core::dot(np, side.axis);
  if (!(std::abs(across) >= 0.5)) return std::nullopt;
  // The centre: the first row's centre moved into the plane along the
  // plane's normal, the offset taken from the plane's origin; the axis's
  // own point in the plane must lie within a thousandth of tol of it. Moved
  // so, the centre is off the axis by the row's distance from the plane
  // times the axis's lean on the normal: a side turned 1e-6 rad, its first
  // row 10 below the plane, had its rim's circle centred 1e-5 off its axis,
  // within tol, and the arc to the second vertex's angle ended 7e-6 from
  // that vertex (the volume off by 1e-4 mm^3); the fit stands there.
  const Vector3 w = side.centre - meeting.plane.o;
  const Point3 o = meeting.plane.o + (w - np * core::dot(np, w));
  const Point3 on_axis = side.centre - side.axis * (core::dot(np, w) / across);
  const double r = side.radius;
  if (!core::all_finite(o) || !std::isfinite(r) || !(r > tol)) return std::nullopt;
  // The plane's normal turned so that the fitted sweep runs about it
  // counterclockwise (a sign change is exact).
  const bool same_way = (core::dot(fit.normal, np) >= 0.0) == (fit.sweep >= 0.0);
  const Vector3 n = same_way ? np : -np;
  const auto start = circle_start(o, n, a, b, open);
  if (!start) return std::nullopt;
  const double ra = start->radius;
  const double sweep = start->sweep;
  if (!(core::distance(o, fit.centre) <= tol) || !(core::distance(o, on_axis) <= kExactCircleShare * tol) ||
      !(std::abs(r - fit.radius) <= tol) || !(std::abs(ra - r) <= tol) ||
      !(core::magnitude(core::cross(n, fit.normal)) * r <= tol) || !(std::abs(sweep - std::abs(fit.sweep)) * r <= tol)) {
    return std::nullopt;
  }
  return SeamCircle{o, ra, n, start->x, sweep, std::nullopt};
}

// Where two surfaces turned onto themselves about one axis meet, in closed
// form: the circle about that axis through the point of the fit both
// surfaces hold (its height along the axis and its distance from it: any
// such point lies on the one circle), normal the axis turned the way the
// samples run, starting towards the seam's first vertex and sweeping a whole
// turn for a closed seam, else to the angle of the second vertex. Taken only where the
// fit and both vertices agree with it within tol; none otherwise.
std::optional<SeamCircle> coaxial_circle(const geometry::SymmetryAxis& axis, const SeamCircle& fit, const Point3& a,
                                         const Point3& b, bool open, double tol) {
  if (!fit.on_both) return std::nullopt;
  const Vector3 d = axis.direction;
  const Point3 o = axis.point + d * core::dot(*fit.on_both - axis.point, d);
  const double r = core::distance(*fit.on_both, o);
  if (!core::all_finite(o) || !std::isfinite(r) || !(r > tol)) return std::nullopt;
  const bool same_way = (core::dot(fit.normal, d) >= 0.0) == (fit.sweep >= 0.0);
  const Vector3 n = same_way ? d : -d;
  // A vertex lies on the circle within tol: at its height and radius.
  const auto on_circle = [&](const Point3& p) {
    const Vector3 w = p - o;
    const double along = core::dot(w, n);
    return std::abs(along) <= tol && std::abs(core::magnitude(w - n * along) - r) <= tol;
  };
  if (!on_circle(a) || (open && !on_circle(b))) return std::nullopt;
  const auto start = circle_start(o, n, a, b, open);
  if (!start) return std::nullopt;
  const Vector3 x = start->x;
  const double sweep = start->sweep;
  if (!(core::distance(o, fit.centre) <= tol) || !(std::abs(r - fit.radius) <= tol) ||
      !(core::magnitude(core::cross(n, fit.normal)) * r <= tol) || !(std::abs(sweep - std::abs(fit.sweep)) * r <= tol)) {
    return std::nullopt;
  }
  return SeamCircle{o, r, n, x, sweep, std::nullopt};
}

// Whether every point of the segment or circle the candidate stands for
// lies on both surfaces within `on`: asked at a quarter, half and three
// quarters of it.
bool on_both_surfaces(const geometry::Curve& candidate, const geometry::IntersectionCurve& curve, double on) {
  constexpr std::size_t kSearchTrials = 100;
  const auto [t0, t1] = geometry::curve_range_tuple(candidate);
  for (const int k : {kSeamSampleSpans / 4, kMiddleSample, 3 * kSeamSampleSpans / 4}) {
    const Point3 p = geometry::curve_subs(candidate, t0 + static_cast<double>(k) * (t1 - t0) / kSeamSampleSpans);
    for (const geometry::Surface* surface : {&*curve.surface0, &*curve.surface1}) {
      const auto uv = geometry::surface_search_nearest_parameter(*surface, p, std::nullopt, kSearchTrials);
      if (!uv || !(core::distance(geometry::surface_subs(*surface, uv->first, uv->second), p) <= on)) return false;
    }
  }
  return true;
}

// What the pair of surfaces tells of the circles it can meet in.
struct CircleKind {
  // Both surfaces turn onto themselves about this axis: every circle they
  // meet in is about it.
  std::optional<geometry::SymmetryAxis> axis;
  // Both surfaces are known and share no axis: they meet in no circle (a
  // plane at a slant to a torus's axis, a sphere off a cone's axis),
  // whatever a fit through three of its points says.
  bool none = false;
};

// How the surface turns onto itself, as surface_symmetry tells, where a
// surface of revolution whose profile is a circle centred on its axis (a
// ball turned from a half disc) turns about every line through that centre:
// a plane cuts such a ball in a circle about the line along the plane's
// normal through it, which its own axis does not tell. The profile is read
// to a thousandth of the seam tolerance and its plane must hold the axis to
// a sine of kProfileAcross.
constexpr double kProfileAcross = 1e-9;
std::optional<geometry::SurfaceSymmetry> seam_symmetry(const geometry::Surface& surface, double tol) {
  auto symmetry = geometry::surface_symmetry(surface);
  const auto* turned = std::get_if<geometry::RevolutionSurface>(&surface);
  if (!symmetry || turned == nullptr) return symmetry;
  const double fit = kExactCircleShare * tol;
  const auto profile = adapter::revolved_profile_circle(*turned, fit, kProfileAcross);
  if (profile && core::magnitude(profile->off) <= fit) {
    symmetry = geometry::SurfaceSymmetry{geometry::SurfaceSymmetry::Kind::ThroughCentre, profile->centre, {}};
  }
  return symmetry;
}

CircleKind circle_kind(const geometry::IntersectionCurve& curve, const Point3& a, double tol) {
  const auto s0 = seam_symmetry(*curve.surface0, tol);
  const auto s1 = seam_symmetry(*curve.surface1, tol);
  if (!s0 || !s1) return {};
  const double size = std::max({1.0, std::abs(a.x), std::abs(a.y), std::abs(a.z)});
  CircleKind kind;
  kind.axis = geometry::common_axis(*s0, *s1, size);
  // A plane through a surface's axis meets it in its meridians, a circle
  // where its profile is one (a torus's): the fit is asked of both surfaces.
  kind.none = !kind.axis && !geometry::plane_through_axis(*s0, *s1, size);
  return kind;
}

// A circle of the seam: for a plane and a cylinder side at right angles,
// or two surfaces about one axis, read from the surfaces; for surfaces this
// cannot tell, the fit where it lies on both surfaces within a thousandth of
// tol (the intersection's own points lie within tol of the fit, and a curve
// that is no circle still passes there over a short piece).
std::optional<geometry::NurbsCurve> circular(SampleCache& cache, const Point3& a, bool open, double tol,
                                             const geometry::IntersectionCurve& curve, const Point3& b) {
  const bool plane_and_cylinder = cache.meeting() && !cache.meets_in_lines();
  const CircleKind kind = plane_and_cylinder ? CircleKind{} : circle_kind(curve, a, tol);
  if (kind.none) return std::nullopt;
  auto circle = fitted_circle(cache, a, open, tol, curve, b);
  if (!circle) return std::nullopt;
  if (plane_and_cylinder) {
    if (const auto exact = plane_cylinder_circle(*cache.meeting(), *circle, a, b, open, tol)) circle = exact;
  } else if (kind.axis) {
    circle = coaxial_circle(*kind.axis, *circle, a, b, open, tol);
    if (!circle) return std::nullopt;
  }
  const Vector3 x = circle->start;
  const Vector3 y = core::cross(circle->normal, x);
  geometry::NurbsCurve arc =
      geometry::conic_arc_nurbs(circle->centre, circle->radius * x, circle->radius * y, 0.0, circle->sweep);
  if (!plane_and_cylinder && !kind.axis && !on_both_surfaces(geometry::Curve(arc), curve, kExactCircleShare * tol)) {
    return std::nullopt;
  }
  return arc;
}

// Whether the faces on both surfaces still hold the new curve: its samples
// at a quarter, half and three quarters of its range map onto each
// surface's integration chart. A short piece of a curved seam passes the
// straight and circle tests within the result's tolerance while lying
// further off a small surface than its chart takes a boundary point (a chord
// on a ball); the faces would then lose their exact integrals, so such a
// seam keeps its intersection curve. A plane and a cylinder side at right
// angles or along each other meet in exact circles and lines: not asked
// (the sample cache has told them; the caller offers only the kind the
// pair meets in).
bool held_by_surfaces(const SampleCache& cache, const geometry::Curve& candidate,
                      const geometry::IntersectionCurve& curve) {
  if (cache.plane_and_cylinder()) return true;
  const auto [t0, t1] = geometry::curve_range_tuple(candidate);
  for (const geometry::Surface* surface : {&*curve.surface0, &*curve.surface1}) {
    const std::unique_ptr<meshing::IntegrationChart> chart = meshing::integration_chart(*surface);
    if (!chart) continue;
    std::optional<core::Point2> hint;
    for (const int k : {kSeamSampleSpans / 4, kMiddleSample, 3 * kSeamSampleSpans / 4}) {
      const double t = t0 + static_cast<double>(k) * (t1 - t0) / kSeamSampleSpans;
      const auto at = chart->invert(geometry::curve_subs(candidate, t), hint);
      if (!at) return false;
      hint = at->uv;
    }
  }
  return true;
}

// Whether the solid has an edge, and whether one carries an intersection
// curve (the walk stops at the first).
struct EdgeKinds {
  bool any = false;
  bool intersection = false;
};

EdgeKinds edge_kinds(const topology::Solid& solid) {
  EdgeKinds kinds;
  for (const topology::Shell& shell : solid.boundaries) {
    for (const topology::Face& face : shell.faces) {
      for (const topology::Wire& wire : face.boundaries) {
        for (const topology::Edge& edge : wire.edges) {
          kinds.any = true;
          if (edge.curve_cell.with([](const geometry::Curve& c) {
                return std::holds_alternative<geometry::IntersectionCurve>(c);
              })) {
            kinds.intersection = true;
            return kinds;
          }
        }
      }
    }
  }
  return kinds;
}

}  // namespace

ExactEdgeOutcome exact_edge_curve(const topology::Edge& edge, double tol) {
  cancel::check_cancelled();
  // The stored curve runs from the first stored vertex to the second; the
  // new curve must too, since both faces of the edge share it.
  const Point3 a = edge.vertices[0].point();
  const Point3 b = edge.vertices[1].point();
  const geometry::Curve curve = edge.curve();
  if (!std::holds_alternative<geometry::IntersectionCurve>(curve)) return std::monostate{};
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  SampleCache cache(curve, t0, t1);
  const auto first = cache.at(0);
  const auto last = cache.at(kSeamSampleSpans);
  if (!first || !last || !(core::distance(*first, a) <= kEndSlack * tol) ||
      !(core::distance(*last, b) <= kEndSlack * tol)) {
    return std::monostate{};
  }
  cache.pin(0, a);
  cache.pin(kSeamSampleSpans, b);
  const double length = core::distance(a, b);
  const bool open = length > tol;
  const auto& intersection = std::get<geometry::IntersectionCurve>(curve);
  // Where a plane and a cylinder side meet in a circle, a short piece of it
  // passes the straight test within tol (a chord 0.011 long of a circle of
  // radius 2 bows 8e-6 from it), but the chord leaves the cylinder: the
  // side's faces lose their exact integrals, and a band thinner than the
  // tolerance (a cylinder standing 8e-5 deep in a face) was measured over
  // its mesh 2e-3 off. Such a pair's seams are arcs only, and lines only
  // where the pair meets in lines.
  const bool circle_only = cache.plane_and_cylinder() && !cache.meets_in_lines();
  // Samples within tol of the chord do not make the seam straight: a short
  // arc of a plane and a ball (0.011 long on a circle of radius 5 bows
  // 3.2e-6) passes that test at a result's tolerance of 1.7e-5, and its
  // chord would stand off the ball by as much. A line stands for the seam
  // only where it lies on both surfaces, as a fitted circle does; a plane
  // and a cylinder side meet in lines only along the axis, told above.
  if (open && !circle_only && straight(cache, a, (b - a) / length, tol)) {
    const geometry::Line line{a, b};
    const geometry::Curve candidate(line);
    if (held_by_surfaces(cache, candidate, intersection) &&
        (cache.plane_and_cylinder() || on_both_surfaces(candidate, intersection, kExactCircleShare * tol))) {
      return line;
    }
  }
  if (cache.meets_in_lines()) return std::monostate{};
  if (auto arc = circular(cache, a, open, tol, intersection, b)) {
    if (held_by_surfaces(cache, geometry::Curve(*arc), intersection)) return std::move(*arc);
  }
  return std::monostate{};
}

// No floor of its own: a floor of 1e-6 made the tolerance of every model
// under a diagonal of 1 a larger share of it the smaller it was, and a
// model a ten-thousandth the usual size had a plane's short stretch across
// a cylinder side (3e-5 long, bowing 4e-10 from its chord) taken for the
// chord, which lies on the side within a thousandth of 1e-6, while it stood
// off the side by 4e-7 of the model.
double seam_tolerance(const topology::Solid& solid) {
  constexpr double kSeamFactor = 1e-6;
  const auto box = adapter::shells_bounding_box(solid.boundaries);
  if (!box || box->is_empty()) return kSeamFactor;
  const double diagonal = core::distance(box->min, box->max);
  return kSeamFactor * diagonal;
}

std::size_t finish_exact_seams(topology::Solid& solid) {
  // Only intersection curves change; a solid without any (one whose seams
  // were made exact already) keeps every curve without sampling its box or
  // listing its edges.
  const EdgeKinds kinds = edge_kinds(solid);
  if (!kinds.intersection) {
    if (kinds.any) cancel::check_cancelled();
    return 0;
  }
  // The edges in the order the faces' oriented wires run (a reversed face's
  // wires backwards), each at its first use; the tests ignore the edge's
  // direction, so the uses are read where they are instead of through
  // reversed copies of the wires.
  std::size_t uses = 0;
  for (const topology::Shell& shell : solid.boundaries) {
    for (const topology::Face& face : shell.faces) {
      for (const topology::Wire& wire : face.boundaries) uses += wire.edges.size();
    }
  }
  std::vector<topology::Edge> edges;
  core::FirstUse seen;  // membership only; the order is the walk's
  seen.reset(uses);
  const auto take = [&](const topology::Edge& edge) {
    if (seen.number(edge.identity()).second) edges.push_back(edge);
  };
  for (const topology::Shell& shell : solid.boundaries) {
    for (const topology::Face& face : shell.faces) {
      for (const topology::Wire& wire : face.boundaries) {
        if (face.orientation) {
          for (const topology::Edge& edge : wire.edges) take(edge);
        } else {
          for (auto it = wire.edges.rbegin(); it != wire.edges.rend(); ++it) take(*it);
        }
      }
    }
  }
  const double tol = seam_tolerance(solid);
  const std::vector<ExactEdgeOutcome> outcomes =
      pool::parallel_map_index(edges.size(), [&](std::size_t i) { return exact_edge_curve(edges[i], tol); });
  std::size_t changed = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    std::visit(
        [&](const auto& c) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(c)>, std::monostate>) {
            edges[i].curve_cell.set(geometry::Curve(c));
            ++changed;
          }
        },
        outcomes[i]);
  }
  return changed;
}

}  // namespace lv::boolean
