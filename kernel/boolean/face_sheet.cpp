#include "kernel/boolean/face_sheet.hpp"

#include <cmath>
#include <numbers>

#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_probe.hpp"

namespace lv::boolean {

namespace {

using core::Point3;
using core::Vector3;

constexpr int kCylinder = 1;
constexpr int kCone = 2;
constexpr double kParallelNormals = 1e-7;
// The vertices' mean radial direction must keep this share of their mean
// distance from the axis (less: they surround it).
constexpr double kMiddleShare = 0.1;
// Angles developed unambiguously stay this far from the opposite side.
constexpr double kDevelopMargin = std::numbers::pi / 5.0;
constexpr double kMinRadial2 = 1e-300;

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

}  // namespace

std::optional<FaceSheet> face_sheet(const topology::Face& face, double scale) {
  if (auto plane = face_plane(face.surface_cell, face.orientation)) return FaceSheet{*plane};
  const FaceSignature sig = face_signature(face, scale);
  if (sig.kind != kCylinder && sig.kind != kCone) return std::nullopt;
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
  if (sig.kind == kCylinder) {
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
  return ra && rb && same_surface(ra->signature, rb->signature, tol);
}

std::uint8_t sheet_status(const FaceSheet& a, const FaceSheet& b) {
  const auto* pa = std::get_if<FacePlane>(&a);
  const auto* pb = std::get_if<FacePlane>(&b);
  if (pa && pb) return core::dot(pa->normal, pb->normal) > 0.0 ? 0 : 1;
  const auto* ra = std::get_if<RevolutionSheet>(&a);
  const auto* rb = std::get_if<RevolutionSheet>(&b);
  return ra && rb && ra->outward == rb->outward ? 0 : 1;
}

std::optional<SheetFrame> SheetFrame::of(const FaceSheet& sheet, const topology::Face& reference) {
  if (const auto* plane = std::get_if<FacePlane>(&sheet)) {
    return SheetFrame(PlaneFrame::of(plane->origin, plane->normal));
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
  if (!revolution_) return plane_.project(p);
  const Vector3 w = p - revolution_->origin;
  const double s = core::dot(w, revolution_->axis);
  const Vector3 q = w - revolution_->axis * s;
  return {arc_ * std::atan2(core::dot(q, e2_), core::dot(q, e1_)), s};
}

Point3 SheetFrame::lift(core::Point2 p) const {
  if (!revolution_) return plane_.lift(p);
  const double angle = p.x / arc_;
  const double rho = revolution_->radius + revolution_->slope * p.y;
  return revolution_->origin + revolution_->axis * p.y + (e1_ * std::cos(angle) + e2_ * std::sin(angle)) * rho;
}

core::Vector2 SheetFrame::flat(Point3 at, Vector3 d) const {
  if (!revolution_) return {core::dot(plane_.u, d), core::dot(plane_.v, d)};
  const Vector3 q = radial(*revolution_, at);
  const double q2 = core::magnitude2(q);
  const double turn = q2 > kMinRadial2 ? core::dot(core::cross(q, d), revolution_->axis) / q2 : 0.0;
  return {arc_ * turn, core::dot(d, revolution_->axis)};
}

bool SheetFrame::develops(Point3 p) const {
  if (!revolution_) return true;
  const Vector3 q = radial(*revolution_, p);
  if (!(core::magnitude2(q) > kMinRadial2)) return false;
  return std::abs(std::atan2(core::dot(q, e2_), core::dot(q, e1_))) < std::numbers::pi - kDevelopMargin;
}

bool face_develops(const topology::Face& face, const SheetFrame& frame, double tol) {
  for (const topology::Wire& w : face.boundaries) {
    for (const topology::Edge& e : w.edges) {
      const geometry::Curve curve = e.curve();
      const auto [t0, t1] = geometry::curve_range_tuple(curve);
      for (const Point3& p : geometry::curve_division(curve, t0, t1, tol).points) {
        if (!frame.develops(p)) return false;
      }
    }
  }
  return true;
}

}  // namespace lv::boolean
