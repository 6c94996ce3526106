#include "kernel/boolean/face_sheet.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "kernel/boolean/coplanar_arrangement.hpp"
#include "kernel/core/sphere_lattice.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/surface_probe.hpp"

namespace lv::boolean {

namespace {

using core::Point3;
using core::Vector3;

constexpr double kParallelNormals = 1e-7;
// The vertices' mean radial direction must keep this share of their mean
// distance from the axis (less: they surround it).
constexpr double kMiddleShare = 0.1;
// Angles developed unambiguously stay this far from the opposite side.
constexpr double kDevelopMargin = std::numbers::pi / 5.0;
constexpr double kMinRadial2 = 1e-300;
// On a sphere: points of the frame's own face develop within 120 degrees
// of the middle direction (the cosine of their angle from it at least
// -1/2), points of a partner face within 178.
constexpr double kSphereReach = -0.5;
constexpr double kSpherePartnerReach = -0.9994;
// Points per edge for a sphere face's middle direction, and for the side
// it faces.
constexpr int kMiddleSamples = 16;
constexpr int kSideSamples = 4;
// The middle direction needs a vector area of at least this share of the
// square of the face's size: its outline's box diagonal, at most the
// sphere's radius. A face no wider than the radius is measured against its
// own size, not the sphere's: a face of a ball's piece 4e-3 long and 1e-3
// wide beside its pole, eleven run tolerances across, had a vector area of
// 2e-7 R^2, got no frame, was paired with no face of the other ball on the
// sphere and was lost from every rung's result.
constexpr double kMinVectorArea = 1e-6;
// Tilts of a sphere frame's point of tangency from the middle, tried in
// this many directions each, where partner faces do not develop. 45 degrees
// comes last, so that every frame the other two find is kept: two faces of
// more than a hemisphere between them (a ball's face from its apex to a ring
// near the far pole, and a piece's lune from its own pole across the same
// side) left the point the projection leaves out inside the partner at 30
// and the face's corners beyond reach at 60.
constexpr double kTilts[] = {std::numbers::pi / 6.0, std::numbers::pi / 3.0, std::numbers::pi / 4.0};
constexpr int kTiltDirections = 8;
// Where no tilt fits either, points of tangency spread evenly over the
// whole sphere (a Fibonacci lattice of this many) are tried, those that
// keep every outline point farthest inside its reach first.
constexpr int kSpreadFrames = 256;

Vector3 radial(const RevolutionSheet& r, Point3 p) {
  const Vector3 w = p - r.origin;
  return w - r.axis * core::dot(w, r.axis);
}

std::vector<Point3> vertex_points(const topology::Face& face) {
  std::vector<Point3> out;
  for (const topology::Wire& w : face.boundaries) {
    for (const topology::Edge& e : w.edges) out.push_back(e.front().point());
  }
  return out;
}

// The points of the face's boundary wires in the order the face walks them,
// each wire's `per_edge` points an edge (its front and points inside).
std::vector<std::vector<Point3>> walked_loops(const topology::Face& face, int per_edge) {
  std::vector<std::vector<Point3>> out;
  for (const topology::Wire& w : face.oriented_boundaries()) {
    std::vector<Point3> loop;
    for (const topology::Edge& e : w.edges) {
      const geometry::Curve curve = e.curve();
      const auto [t0, t1] = geometry::curve_range_tuple(curve);
      for (int k = 0; k < per_edge; ++k) {
        const double s = static_cast<double>(k) / per_edge;
        loop.push_back(geometry::curve_subs(curve, e.orientation ? t0 + (t1 - t0) * s : t1 - (t1 - t0) * s));
      }
    }
    out.push_back(std::move(loop));
  }
  return out;
}

// Twice the signed area of the wires' images in the frame.
double signed_area2(const std::vector<std::vector<Point3>>& loops, const SheetFrame& frame) {
  double sum = 0.0;
  for (const std::vector<Point3>& loop : loops) {
    for (std::size_t k = 0; k < loop.size(); ++k) {
      const core::Point2 a = frame.project(loop[k]);
      const core::Point2 b = frame.project(loop[(k + 1) % loop.size()]);
      sum += a.x * b.y - b.x * a.y;
    }
  }
  return sum;
}

// Whether the face's normal points away from `centre_of(p)` (a sphere's
// centre, the middle of a torus's tube), read at the first boundary point
// with a normal (a pole of the surface's parameters has none).
template <class CentreOf>
std::optional<bool> faces_away_from(const topology::Face& face, CentreOf centre_of) {
  for (const std::vector<Point3>& loop : walked_loops(face, kSideSamples)) {
    for (const Point3& p : loop) {
      const auto normal = geometry::face_normal_at_point(p, face.surface(), face.orientation);
      if (normal) return core::dot(*normal, p - centre_of(p)) > 0.0;
    }
  }
  return std::nullopt;
}

std::optional<bool> faces_away(const topology::Face& face, Point3 centre) {
  return faces_away_from(face, [&](Point3) { return centre; });
}

// The point of a torus's tube middle circle nearest p.
Point3 tube_middle(const TorusSheet& t, Point3 p) {
  const Vector3 w = p - t.centre;
  const Vector3 q = w - t.axis * core::dot(w, t.axis);
  const double m = core::magnitude(q);
  return m > 0.0 ? t.centre + q * (t.major / m) : t.centre;
}

// A point's angle round a torus's tube: 0 outermost, pi / 2 along the axis.
double tube_angle(const TorusSheet& t, Point3 p) {
  const Vector3 w = p - t.centre;
  const double h = core::dot(w, t.axis);
  const double rho = core::magnitude(w - t.axis * h);
  return std::atan2(h, rho - t.major);
}

double wrapped(double angle) { return std::remainder(angle, 2.0 * std::numbers::pi); }

// What face_develops reads of a face that no frame changes, each part read
// when it is first needed and kept for the next frame: each edge's points
// divided at tol, the side the face faces of a sphere centre, and its
// walked loops.
class FaceOutline {
 public:
  FaceOutline(const topology::Face& face, double tol, CurveDivisions* divisions = nullptr)
      : face_(face), tol_(tol), divisions_(divisions) {}

  const topology::Face& face() const { return face_; }

  // The points of edge number k (counted over the boundary wires in order).
  const std::vector<Point3>& edge_points(std::size_t k, const topology::Edge& e) {
    if (divisions_) return divisions_->of(e);
    if (k >= edges_.size()) edges_.resize(k + 1);
    if (!edges_[k]) {
      const geometry::Curve curve = e.curve();
      const auto [t0, t1] = geometry::curve_range_tuple(curve);
      edges_[k] = geometry::curve_division(curve, t0, t1, tol_).points;
    }
    return *edges_[k];
  }

  std::optional<bool> away(Point3 centre) {
    if (!away_ || !(away_centre_ == centre)) {
      away_ = faces_away(face_, centre);
      away_centre_ = centre;
    }
    return *away_;
  }

  const std::vector<std::vector<Point3>>& loops() {
    if (!loops_) loops_ = walked_loops(face_, kMiddleSamples);
    return *loops_;
  }

 private:
  const topology::Face& face_;
  double tol_;
  // Where given, the edges' divisions at tol shared with the other stages.
  CurveDivisions* divisions_;
  std::vector<std::optional<std::vector<Point3>>> edges_;
  std::optional<std::optional<bool>> away_;
  Point3 away_centre_{};
  std::optional<std::vector<std::vector<Point3>>> loops_;
};

// face_develops over an outline.
bool outline_develops(FaceOutline& outline, const SheetFrame& frame, bool partner) {
  std::size_t k = 0;
  for (const topology::Wire& w : outline.face().boundaries) {
    for (const topology::Edge& e : w.edges) {
      for (const Point3& p : outline.edge_points(k++, e)) {
        if (!frame.develops(p, partner)) return false;
      }
    }
  }
  if (!frame.spherical()) return true;
  // Facing the frame's way the face's boundary turns counter-clockwise
  // round it, facing the other way clockwise.
  const std::optional<bool> away = outline.away(frame.sphere_centre());
  if (!away) return false;
  const double area = signed_area2(outline.loops(), frame);
  return *away == frame.sphere_outward() ? area > 0.0 : area < 0.0;
}

}  // namespace

std::optional<FaceSheet> face_sheet(const topology::Face& face, double scale) {
  if (auto plane = face_plane(face.surface_cell, face.orientation)) return FaceSheet{*plane};
  FaceSignature sig = face_signature(face, scale);
  if (sig.kind == SignatureKind::None) sig = revolved_torus_signature(face, scale);
  if (sig.kind == SignatureKind::Sphere) {
    SphereSheet s;
    s.signature = sig;
    s.centre = {sig.values[0], sig.values[1], sig.values[2]};
    s.radius = sig.values[3];
    const std::optional<bool> away = faces_away(face, s.centre);
    if (!(s.radius > 0.0) || !away) return std::nullopt;
    s.outward = *away;
    return FaceSheet{s};
  }
  if (sig.kind == SignatureKind::Torus) {
    TorusSheet t;
    t.signature = sig;
    t.centre = {sig.values[0], sig.values[1], sig.values[2]};
    t.axis = core::normalize(Vector3{sig.values[3], sig.values[4], sig.values[5]});
    t.major = sig.values[6];
    t.minor = sig.values[7];
    if (!(t.minor > 0.0) || !(t.major > t.minor)) return std::nullopt;
    const std::optional<bool> away = faces_away_from(face, [&](Point3 p) { return tube_middle(t, p); });
    if (!away) return std::nullopt;
    t.outward = *away;
    return FaceSheet{t};
  }
  if (sig.kind != SignatureKind::Cylinder && sig.kind != SignatureKind::Cone) return std::nullopt;
  RevolutionSheet r;
  r.signature = sig;
  r.origin = {sig.values[0], sig.values[1], sig.values[2]};
  r.axis = core::normalize(Vector3{sig.values[3], sig.values[4], sig.values[5]});
  // The vertex farthest from the axis tells the nappe of a cone and the side
  // the face faces.
  const std::vector<Point3> points = vertex_points(face);
  if (points.empty()) return std::nullopt;
  Point3 far = points.front();
  for (const Point3& p : points) {
    if (core::magnitude2(radial(r, p)) > core::magnitude2(radial(r, far))) far = p;
  }
  if (sig.kind == SignatureKind::Cylinder) {
    r.radius = sig.values[6];
  } else {
    r.slope = core::dot(far - r.origin, r.axis) < 0.0 ? -sig.values[6] : sig.values[6];
  }
  const auto normal = geometry::face_normal_at_point(far, face.surface(), face.orientation);
  const Vector3 out = radial(r, far);
  if (!normal || !(core::magnitude2(out) > kMinRadial2)) return std::nullopt;
  r.outward = core::dot(*normal, out) > 0.0;
  return FaceSheet{r};
}

bool same_sheet(const FaceSheet& a, const FaceSheet& b, double tol) {
  const auto* pa = std::get_if<FacePlane>(&a);
  const auto* pb = std::get_if<FacePlane>(&b);
  if (pa && pb) {
    return core::magnitude(core::cross(pa->normal, pb->normal)) < kParallelNormals &&
           std::abs(core::dot(pb->origin - pa->origin, pa->normal)) < tol;
  }
  const auto* ra = std::get_if<RevolutionSheet>(&a);
  const auto* rb = std::get_if<RevolutionSheet>(&b);
  if (ra && rb) return same_surface(ra->signature, rb->signature, tol);
  const auto* sa = std::get_if<SphereSheet>(&a);
  const auto* sb = std::get_if<SphereSheet>(&b);
  if (sa && sb) return same_surface(sa->signature, sb->signature, tol);
  const auto* ta = std::get_if<TorusSheet>(&a);
  const auto* tb = std::get_if<TorusSheet>(&b);
  return ta && tb && same_surface(ta->signature, tb->signature, tol);
}

namespace {

// A Bezier segment's distances from a plane in homogeneous form: control
// point j lies a[j] / w[j] from the plane.
struct HomogeneousDistances {
  std::vector<double> a;
  std::vector<double> w;
};

// Whether every point of a rational Bezier segment of degree 2 (a conic
// arc: a circle's or an ellipse's) lies strictly within tol of the plane.
// Its distance A(t) / W(t) is extreme at the ends or where A' W - A W'
// vanishes, a quadratic in t (the cubic terms cancel).
bool conic_segment_within(const HomogeneousDistances& d, double tol) {
  const auto within_at = [&](double t) {
    const double s = 1.0 - t;
    const double num = s * s * d.a[0] + 2.0 * s * t * d.a[1] + t * t * d.a[2];
    const double den = s * s * d.w[0] + 2.0 * s * t * d.w[1] + t * t * d.w[2];
    return std::abs(num / den) < tol;
  };
  if (!within_at(0.0) || !within_at(1.0)) return false;
  // A and W in powers of t.
  const double a0 = d.a[0];
  const double a1 = 2.0 * (d.a[1] - d.a[0]);
  const double a2 = d.a[0] - 2.0 * d.a[1] + d.a[2];
  const double b0 = d.w[0];
  const double b1 = 2.0 * (d.w[1] - d.w[0]);
  const double b2 = d.w[0] - 2.0 * d.w[1] + d.w[2];
  const double c0 = a1 * b0 - a0 * b1;
  const double c1 = 2.0 * (a2 * b0 - a0 * b2);
  const double c2 = a2 * b1 - a1 * b2;
  const double scale = std::max({std::abs(c0), std::abs(c1), std::abs(c2)});
  if (!(scale > 0.0)) return true;  // a constant distance: the ends tell
  const auto check = [&](double t) { return !(t > 0.0 && t < 1.0) || within_at(t); };
  if (std::abs(c2) <= 1e-12 * scale) return std::abs(c1) <= 1e-12 * scale || check(-c0 / c1);
  const double disc = c1 * c1 - 4.0 * c2 * c0;
  if (disc < 0.0) return true;
  // The root of larger magnitude first, the other from their product.
  const double q = -0.5 * (c1 + std::copysign(std::sqrt(disc), c1));
  return check(q / c2) && (q == 0.0 || check(c0 / q));
}

// Whether every point of a rational Bezier segment with positive weights
// lies strictly within tol of the plane. Its control points bound it (the
// convex hull); a segment whose hull reaches tol or beyond is halved (de
// Casteljau) until the hulls tell, or an end reaches tol, or 12 halvings
// leave the hull's answer.
bool spline_segment_within(const HomogeneousDistances& d, double tol, int depth) {
  const std::size_t n = d.a.size();
  if (!(std::abs(d.a.front() / d.w.front()) < tol) || !(std::abs(d.a.back() / d.w.back()) < tol)) return false;
  bool hull_within = true;
  for (std::size_t j = 0; j < n; ++j) hull_within = hull_within && std::abs(d.a[j] / d.w[j]) < tol;
  if (hull_within) return true;
  constexpr int kMaxHalvings = 12;
  if (depth >= kMaxHalvings) return false;
  HomogeneousDistances left{std::vector<double>(n), std::vector<double>(n)};
  HomogeneousDistances right = left;
  std::vector<double> a = d.a;
  std::vector<double> w = d.w;
  for (std::size_t r = 0; r < n; ++r) {
    left.a[r] = a[0];
    left.w[r] = w[0];
    right.a[n - 1 - r] = a[n - 1 - r];
    right.w[n - 1 - r] = w[n - 1 - r];
    for (std::size_t j = 0; j + 1 < n - r; ++j) {
      a[j] = 0.5 * (a[j] + a[j + 1]);
      w[j] = 0.5 * (w[j] + w[j + 1]);
    }
  }
  return spline_segment_within(left, tol, depth + 1) && spline_segment_within(right, tol, depth + 1);
}

// Whether every point of a B-spline or NURBS curve lies strictly within tol
// of the plane; none where the curve's form gives no bound (a weight not
// positive, an unclamped knot vector).
std::optional<bool> nurbs_within_plane(geometry::NurbsCurve c, const FacePlane& plane, double tol) {
  const std::size_t p = geometry::bspline_curve_degree(c);
  for (const core::Vector4& q : c.control_points) {
    if (!(q.w > 0.0)) return std::nullopt;
  }
  const auto& knots = c.knot_vec.knots;
  const std::size_t count = c.control_points.size();
  if (p == 0 || knots[0] != knots[p] || knots[count] != knots.back()) return std::nullopt;
  // Each interior knot raised to multiplicity p: the curve's Bezier segments.
  std::vector<double> interior;
  for (std::size_t k = p + 1; k < count; ++k) {
    if (knots[k] != knots[k - 1]) interior.push_back(knots[k]);
  }
  for (double u : interior) {
    const auto mult = static_cast<std::size_t>(std::count(c.knot_vec.knots.begin(), c.knot_vec.knots.end(), u));
    for (std::size_t m = mult; m < p; ++m) geometry::insert_knot_value(c, u);
  }
  const double offset = core::dot(plane.normal, plane.origin - Point3{0, 0, 0});
  const std::size_t segments = (c.control_points.size() - 1) / p;
  if (segments * p + 1 != c.control_points.size()) return std::nullopt;
  HomogeneousDistances d{std::vector<double>(p + 1), std::vector<double>(p + 1)};
  for (std::size_t s = 0; s < segments; ++s) {
    for (std::size_t j = 0; j <= p; ++j) {
      const core::Vector4& q = c.control_points[s * p + j];
      d.a[j] = plane.normal.x * q.x + plane.normal.y * q.y + plane.normal.z * q.z - q.w * offset;
      d.w[j] = q.w;
    }
    if (!(p == 2 ? conic_segment_within(d, tol) : spline_segment_within(d, tol, 0))) return false;
  }
  return true;
}

// Whether the whole edge lies strictly within tol of the plane. A line by
// its start (its end is the next edge's start); a B-spline or NURBS curve by
// its Bezier segments (closed form for conic arcs, the control points
// otherwise); any other curve by its start and 32 points along it.
bool edge_within_plane(const topology::Edge& e, const FacePlane& plane, double tol) {
  const auto within = [&](Point3 p) { return std::abs(core::dot(p - plane.origin, plane.normal)) < tol; };
  if (!within(e.front().point())) return false;
  const geometry::Curve curve = e.curve();
  if (std::holds_alternative<geometry::Line>(curve)) return true;
  if (std::holds_alternative<geometry::BsplineCurve<Point3>>(curve) ||
      std::holds_alternative<geometry::NurbsCurve>(curve)) {
    if (const auto nurbs = geometry::curve_to_nurbs(curve)) {
      if (const auto verdict = nurbs_within_plane(*nurbs, plane, tol)) return *verdict;
    }
  }
  constexpr int kSamples = 32;
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  std::vector<double> ts;
  ts.reserve(kSamples + 1);
  for (int k = 0; k <= kSamples; ++k) ts.push_back(t0 + (t1 - t0) * k / kSamples);
  const std::vector<Point3> points = geometry::curve_points_along(curve, ts);
  return std::all_of(points.begin(), points.end(), within);
}

}  // namespace

bool faces_within_planes(const topology::Face& a, const FacePlane& pa, const topology::Face& b,
                         const FacePlane& pb, double tol) {
  constexpr double kNearParallel = 1e-3;
  if (!(core::magnitude(core::cross(pa.normal, pb.normal)) < kNearParallel)) return false;
  // An arc bulges past its vertices: a cylinder's cap turned 6.5e-8 rad
  // about the chord between two of its vertices has them 0.92 tolerances
  // from the other cap's plane and its arc 1.11. The vertices first, then
  // every curved edge's farthest reach.
  const auto vertices_within = [tol](const topology::Face& f, const FacePlane& plane) {
    for (const topology::Wire& w : f.boundaries) {
      for (const topology::Edge& e : w.edges) {
        if (!(std::abs(core::dot(e.front().point() - plane.origin, plane.normal)) < tol)) return false;
      }
    }
    return true;
  };
  const auto edges_within = [tol](const topology::Face& f, const FacePlane& plane) {
    for (const topology::Wire& w : f.boundaries) {
      for (const topology::Edge& e : w.edges) {
        if (!edge_within_plane(e, plane, tol)) return false;
      }
    }
    return true;
  };
  return vertices_within(a, pb) && vertices_within(b, pa) && edges_within(a, pb) && edges_within(b, pa);
}

std::uint8_t sheet_status(const FaceSheet& a, const FaceSheet& b) {
  const auto* pa = std::get_if<FacePlane>(&a);
  const auto* pb = std::get_if<FacePlane>(&b);
  if (pa && pb) return core::dot(pa->normal, pb->normal) > 0.0 ? 0 : 1;
  const auto* ra = std::get_if<RevolutionSheet>(&a);
  const auto* rb = std::get_if<RevolutionSheet>(&b);
  if (ra && rb) return ra->outward == rb->outward ? 0 : 1;
  const auto* sa = std::get_if<SphereSheet>(&a);
  const auto* sb = std::get_if<SphereSheet>(&b);
  if (sa && sb) return sa->outward == sb->outward ? 0 : 1;
  const auto* ta = std::get_if<TorusSheet>(&a);
  const auto* tb = std::get_if<TorusSheet>(&b);
  return ta && tb && ta->outward == tb->outward ? 0 : 1;
}

std::optional<SheetFrame> SheetFrame::of(const FaceSheet& sheet, const topology::Face& reference,
                                         std::span<const topology::Face> partners, double tol) {
  if (const auto* plane = std::get_if<FacePlane>(&sheet)) {
    return SheetFrame(PlaneFrame::of(plane->origin, plane->normal));
  }
  if (const auto* sphere = std::get_if<SphereSheet>(&sheet)) {
    // Half the integral of r x dr round the boundary is the vector area of
    // the face, which points at its middle (for a face facing the centre,
    // away from it).
    // The faces' outlines serve every frame tried.
    FaceOutline own(reference, tol);
    std::vector<FaceOutline> others;
    others.reserve(partners.size());
    for (const topology::Face& p : partners) others.emplace_back(p, tol);
    Vector3 area = Vector3::zero();
    constexpr double inf = std::numeric_limits<double>::infinity();
    Point3 lo{inf, inf, inf};
    Point3 hi{-inf, -inf, -inf};
    for (const std::vector<Point3>& loop : own.loops()) {
      for (std::size_t k = 0; k < loop.size(); ++k) {
        area = area + core::cross(loop[k] - sphere->centre, loop[(k + 1) % loop.size()] - sphere->centre);
        lo = {std::min(lo.x, loop[k].x), std::min(lo.y, loop[k].y), std::min(lo.z, loop[k].z)};
        hi = {std::max(hi.x, loop[k].x), std::max(hi.y, loop[k].y), std::max(hi.z, loop[k].z)};
      }
    }
    if (!sphere->outward) area = -area;
    const double size = lo.x <= hi.x ? std::min(sphere->radius, core::magnitude(hi - lo)) : sphere->radius;
    if (!(core::magnitude(area) > kMinVectorArea * size * size)) return std::nullopt;
    const auto touching = [&](Vector3 m) {
      SheetFrame f;
      f.sphere_ = *sphere;
      f.m_ = m;
      const Vector3 helper = std::abs(m.x) < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
      f.e1_ = core::normalize(core::cross(helper, m));
      f.e2_ = core::cross(m, f.e1_);
      f.arc_ = sphere->outward ? 1.0 : -1.0;
      return f;
    };
    const Vector3 middle = core::normalize(area);
    const SheetFrame plain = touching(middle);
    if (partners.empty()) return plain;
    const auto fits = [&](const SheetFrame& f) {
      if (!outline_develops(own, f, false)) return false;
      return std::all_of(others.begin(), others.end(), [&](FaceOutline& p) { return outline_develops(p, f, true); });
    };
    if (fits(plain)) return plain;
    for (const double tilt : kTilts) {
      for (int k = 0; k < kTiltDirections; ++k) {
        const double turn = 2.0 * std::numbers::pi * k / kTiltDirections;
        const Vector3 side = plain.e1_ * std::cos(turn) + plain.e2_ * std::sin(turn);
        const SheetFrame tilted = touching(core::normalize(middle * std::cos(tilt) + side * std::sin(tilt)));
        if (fits(tilted)) return tilted;
      }
    }
    // Points of tangency all over the sphere, in the order of the least
    // margin they keep (a point's cosine from the point of tangency less
    // the cosine its reach allows), those that keep every point within
    // reach tried until one fits: the points within reach do not tell
    // whether the point the projection leaves out lies inside a face. A
    // piece's face and a whole ball's face reaching round the sphere from
    // both sides fit a frame between the tilts tried (with every point
    // within reach about the middle itself, the projection left out a
    // point inside the ball's face), and without it were taken for faces
    // that do not overlap: the ball's cut by the piece left a face of the
    // ball inside the piece on its own at every rung.
    struct Reached {
      Vector3 u;
      double reach;
    };
    std::vector<Reached> points;
    const auto add = [&](FaceOutline& outline, double reach) {
      std::size_t k = 0;
      for (const topology::Wire& w : outline.face().boundaries) {
        for (const topology::Edge& e : w.edges) {
          for (const Point3& p : outline.edge_points(k++, e)) {
            const Vector3 d = p - sphere->centre;
            const double r = core::magnitude(d);
            if (r > 0.0) points.push_back({d * (1.0 / r), reach});
          }
        }
      }
    };
    add(own, kSphereReach);
    for (FaceOutline& p : others) add(p, kSpherePartnerReach);
    std::vector<std::pair<double, Vector3>> spread;
    spread.reserve(kSpreadFrames);
    for (int k = 0; k < kSpreadFrames; ++k) {
      const Vector3 m = core::fibonacci_direction(static_cast<std::size_t>(k), kSpreadFrames);
      double least = std::numeric_limits<double>::infinity();
      for (const Reached& p : points) least = std::min(least, core::dot(p.u, m) - p.reach);
      if (least > 0.0) spread.emplace_back(least, m);
    }
    // Stable: equal margins keep the lattice's order.
    std::stable_sort(spread.begin(), spread.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    for (const auto& [least, m] : spread) {
      if (const SheetFrame f = touching(m); fits(f)) return f;
    }
    return plain;
  }
  if (const auto* torus = std::get_if<TorusSheet>(&sheet)) {
    const std::vector<Point3> points = vertex_points(reference);
    if (points.empty()) return std::nullopt;
    Vector3 sum = Vector3::zero();
    double length = 0.0;
    double cs = 0.0;
    double sn = 0.0;
    for (const Point3& p : points) {
      const Vector3 w = p - torus->centre;
      const Vector3 q = w - torus->axis * core::dot(w, torus->axis);
      sum = sum + q;
      length += core::magnitude(q);
      const double angle = tube_angle(*torus, p);
      cs += std::cos(angle);
      sn += std::sin(angle);
    }
    const double n = static_cast<double>(points.size());
    if (!(core::magnitude(sum) > kMiddleShare * length) || !(std::hypot(cs, sn) > kMiddleShare * n)) {
      return std::nullopt;
    }
    SheetFrame f;
    f.torus_ = *torus;
    f.e1_ = core::normalize(sum);
    f.e2_ = core::cross(torus->axis, f.e1_);
    f.tube_ = std::atan2(sn, cs);
    const double reach = torus->major + torus->minor * std::cos(f.tube_);
    f.arc_ = torus->outward ? reach : -reach;
    return f;
  }
  const RevolutionSheet& r = std::get<RevolutionSheet>(sheet);
  const std::vector<Point3> points = vertex_points(reference);
  if (points.empty()) return std::nullopt;
  Vector3 sum = Vector3::zero();
  double length = 0.0;
  double height = 0.0;
  for (const Point3& p : points) {
    const Vector3 w = radial(r, p);
    sum = sum + w;
    length += core::magnitude(w);
    height += core::dot(p - r.origin, r.axis);
  }
  const double n = static_cast<double>(points.size());
  const double reach = r.radius + r.slope * height / n;
  if (!(core::magnitude(sum) > kMiddleShare * length) || !(reach > 0.0)) return std::nullopt;
  SheetFrame f;
  f.revolution_ = r;
  f.e1_ = core::normalize(sum);
  f.e2_ = core::cross(r.axis, f.e1_);
  f.arc_ = r.outward ? reach : -reach;
  return f;
}

core::Point2 SheetFrame::project(Point3 p) const {
  if (sphere_) {
    const Vector3 u = core::normalize(p - sphere_->centre);
    const double k = 2.0 * sphere_->radius / (1.0 + core::dot(u, m_));
    return {arc_ * k * core::dot(u, e1_), k * core::dot(u, e2_)};
  }
  if (torus_) {
    const Vector3 w = p - torus_->centre;
    const Vector3 q = w - torus_->axis * core::dot(w, torus_->axis);
    return {arc_ * std::atan2(core::dot(q, e2_), core::dot(q, e1_)),
            torus_->minor * wrapped(tube_angle(*torus_, p) - tube_)};
  }
  if (!revolution_) return plane_.project(p);
  const Vector3 w = p - revolution_->origin;
  const double s = core::dot(w, revolution_->axis);
  const Vector3 q = w - revolution_->axis * s;
  return {arc_ * std::atan2(core::dot(q, e2_), core::dot(q, e1_)), s};
}

Point3 SheetFrame::lift(core::Point2 p) const {
  if (sphere_) {
    const double x = arc_ * p.x / (2.0 * sphere_->radius);
    const double y = p.y / (2.0 * sphere_->radius);
    const double rho2 = x * x + y * y;
    const Vector3 u = (e1_ * (2.0 * x) + e2_ * (2.0 * y) + m_ * (1.0 - rho2)) / (1.0 + rho2);
    return sphere_->centre + u * sphere_->radius;
  }
  if (torus_) {
    const double angle = p.x / arc_;
    const double tube = tube_ + p.y / torus_->minor;
    const Vector3 out = e1_ * std::cos(angle) + e2_ * std::sin(angle);
    return torus_->centre + out * (torus_->major + torus_->minor * std::cos(tube)) +
           torus_->axis * (torus_->minor * std::sin(tube));
  }
  if (!revolution_) return plane_.lift(p);
  const double angle = p.x / arc_;
  const double rho = revolution_->radius + revolution_->slope * p.y;
  return revolution_->origin + revolution_->axis * p.y + (e1_ * std::cos(angle) + e2_ * std::sin(angle)) * rho;
}

core::Vector2 SheetFrame::flat(Point3 at, Vector3 d) const {
  if (sphere_) {
    // The derivative of 2 R (u . e) / (1 + u . m) along d, u = (p - c) / R.
    const Vector3 u = core::normalize(at - sphere_->centre);
    const double w = 1.0 + core::dot(u, m_);
    const double dm = core::dot(d, m_);
    const auto rate = [&](const Vector3& e) { return 2.0 * (core::dot(d, e) * w - core::dot(u, e) * dm) / (w * w); };
    return {arc_ * rate(e1_), rate(e2_)};
  }
  if (torus_) {
    const Vector3 w = at - torus_->centre;
    const double h = core::dot(w, torus_->axis);
    const Vector3 q = w - torus_->axis * h;
    const double q2 = core::magnitude2(q);
    const double rho = std::sqrt(q2);
    const double turn = q2 > kMinRadial2 ? core::dot(core::cross(q, d), torus_->axis) / q2 : 0.0;
    const double x = rho - torus_->major;
    const double r2 = x * x + h * h;
    const double dh = core::dot(d, torus_->axis);
    const double drho = rho > 0.0 ? core::dot(d, q) / rho : 0.0;
    const double tube = r2 > kMinRadial2 ? (x * dh - h * drho) / r2 : 0.0;
    return {arc_ * turn, torus_->minor * tube};
  }
  if (!revolution_) return {core::dot(plane_.u, d), core::dot(plane_.v, d)};
  const Vector3 q = radial(*revolution_, at);
  const double q2 = core::magnitude2(q);
  const double turn = q2 > kMinRadial2 ? core::dot(core::cross(q, d), revolution_->axis) / q2 : 0.0;
  return {arc_ * turn, core::dot(d, revolution_->axis)};
}

bool SheetFrame::develops(Point3 p, bool partner) const {
  if (sphere_) {
    const Vector3 w = p - sphere_->centre;
    const double r = core::magnitude(w);
    return r > 0.0 && core::dot(w, m_) >= (partner ? kSpherePartnerReach : kSphereReach) * r;
  }
  if (torus_) {
    const Vector3 w = p - torus_->centre;
    const double h = core::dot(w, torus_->axis);
    const Vector3 q = w - torus_->axis * h;
    if (!(core::magnitude2(q) > kMinRadial2)) return false;
    const double limit = std::numbers::pi - kDevelopMargin;
    return std::abs(std::atan2(core::dot(q, e2_), core::dot(q, e1_))) < limit &&
           std::abs(wrapped(tube_angle(*torus_, p) - tube_)) < limit;
  }
  if (!revolution_) return true;
  const Vector3 q = radial(*revolution_, p);
  if (!(core::magnitude2(q) > kMinRadial2)) return false;
  return std::abs(std::atan2(core::dot(q, e2_), core::dot(q, e1_))) < std::numbers::pi - kDevelopMargin;
}

bool face_develops(const topology::Face& face, const SheetFrame& frame, double tol, bool partner) {
  FaceOutline outline(face, tol);
  return outline_develops(outline, frame, partner);
}

bool face_develops(const topology::Face& face, const SheetFrame& frame, CurveDivisions& divisions, bool partner) {
  FaceOutline outline(face, divisions.tolerance(), &divisions);
  return outline_develops(outline, frame, partner);
}

bool face_develops_inside_out(const topology::Face& face, const SheetFrame& frame) {
  if (!frame.spherical()) return false;
  return face_rings_inside_out(face, frame, signed_area2(walked_loops(face, kMiddleSamples), frame));
}

bool face_rings_inside_out(const topology::Face& face, const SheetFrame& frame, double ring_area) {
  if (!frame.spherical()) return false;
  const std::optional<bool> away = faces_away(face, frame.sphere_centre());
  if (!away) return false;
  return *away == frame.sphere_outward() ? ring_area < 0.0 : ring_area > 0.0;
}

}  // namespace lv::boolean
