#include "kernel/adapter/face_classification.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <variant>

#include "kernel/adapter/face_distances.hpp"
#include "kernel/adapter/face_samples.hpp"
#include "kernel/adapter/face_sampling.hpp"
#include "kernel/adapter/face_table.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/geometry/fitting.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;

// Axis directions shorter than this have no axis; tangential offsets whose
// squared length is at most the second are too short to show a bend.
constexpr double kMinAxisLength = 1e-12;
constexpr double kMinTangential2 = 1e-18;
constexpr double kDegrees = 180.0 / std::numbers::pi;

double sign(double x) { return static_cast<double>((x > 0.0) - (x < 0.0)); }

// The axis of a surface of revolution or a torus after its placement.
std::optional<std::pair<Point3, Vector3>> axis_of(const geometry::Surface& surface) {
  const auto& kinds = static_cast<const geometry::Surface::variant&>(surface);
  Point3 o;
  Vector3 a;
  if (const auto* rev = std::get_if<geometry::RevolutionSurface>(&kinds)) {
    o = core::transform_point(rev->transform, rev->entity.revolution.origin);
    a = core::transform_vector(rev->transform, rev->entity.revolution.axis);
  } else if (const auto* torus = std::get_if<geometry::ToroidalSurface>(&kinds)) {
    o = core::transform_point(torus->transform, torus->entity.center);
    a = core::transform_vector(torus->transform, {0, 0, 1});
  } else {
    return std::nullopt;
  }
  const double length = core::magnitude(a);
  if (!(length > kMinAxisLength)) return std::nullopt;
  return std::pair{o, a / length};
}

struct Circle2 {
  double a = 0.0;
  double r = 0.0;
  double rho = 0.0;
};

// The circle through three points of the (axial, radial) plane.
std::optional<Circle2> circle_through(const std::pair<double, double>& p, const std::pair<double, double>& q,
                                      const std::pair<double, double>& s) {
  const auto [ax, ay] = p;
  const auto [bx, by] = q;
  const auto [cx, cy] = s;
  const double det = 2.0 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
  if (!(std::abs(det) >= kSingularFit)) return std::nullopt;
  const double a2 = ax * ax + ay * ay;
  const double b2 = bx * bx + by * by;
  const double c2 = cx * cx + cy * cy;
  const double ux = (a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / det;
  const double uy = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / det;
  return Circle2{ux, uy, std::hypot(ax - ux, ay - uy)};
}

class FaceClassifier {
 public:
  FaceClassifier(double tol) : tol_(tol) {}

  // Kind and shape from the surface and the samples (steps 1 to 3).
  void classify(const topology::Face& face, FaceClass& c) const {
    geometry::Surface surface = face.surface();
    if (!face.orientation) surface = geometry::surface_inverted(surface);
    if (const auto* plane = std::get_if<geometry::Plane>(&static_cast<const geometry::Surface::variant&>(surface))) {
      c.kind = FaceKind::Plane;
      c.normal = core::normalize(core::cross(plane->p - plane->o, plane->q - plane->o));
      return;
    }
    const FaceSamples samples = face_samples(face, kClassificationSamples);
    const std::size_t n = std::min(samples.points.size(), samples.normals.size());
    // A face without samples stays unclassified.
    if (n == 0) return;
    if (n <= 3) {
      c.kind = FaceKind::Plane;
      c.normal = samples.normals.front();
      return;
    }
    if (const auto axis = axis_of(surface); axis && by_axis(samples, n, axis->first, axis->second, c)) {
      set_inward(samples, n, c);
      return;
    }
    by_fit(samples, n, c);
    set_inward(samples, n, c);
  }

 private:
  bool by_axis(const FaceSamples& samples, std::size_t n, const Point3& o, const Vector3& axis, FaceClass& c) const {
    std::vector<std::pair<double, double>> ar;
    double a_lo = std::numeric_limits<double>::infinity(), a_hi = -a_lo, r_lo = a_lo, r_hi = -a_lo;
    for (std::size_t i = 0; i < n; ++i) {
      const Vector3 d = samples.points[i] - o;
      const double a = core::dot(d, axis);
      const double r = core::magnitude(d - axis * a);
      ar.emplace_back(a, r);
      a_lo = std::min(a_lo, a);
      a_hi = std::max(a_hi, a);
      r_lo = std::min(r_lo, r);
      r_hi = std::max(r_hi, r);
    }
    if (r_hi - r_lo <= tol_ && a_hi - a_lo > tol_) {
      c.kind = FaceKind::Cylinder;
      c.axis = axis;
      c.origin = o;
      c.radius = (r_lo + r_hi) / 2.0;
      return true;
    }
    if (a_hi - a_lo <= tol_) {
      c.kind = FaceKind::Plane;
      c.normal = samples.normals.front();
      return true;
    }
    // r = Q a + R by least squares.
    double sa = 0, sr = 0, saa = 0, sar = 0;
    for (const auto& [a, r] : ar) {
      sa += a;
      sr += r;
      saa += a * a;
      sar += a * r;
    }
    const double m = static_cast<double>(ar.size());
    const double det = m * saa - sa * sa;
    if (std::abs(det) > kSingularFit) {
      const double q = (m * sar - sa * sr) / det;
      const double r0 = (sr - q * sa) / m;
      const bool line = std::all_of(ar.begin(), ar.end(), [&](const auto& p) {
        return std::abs(p.second - (q * p.first + r0)) <= tol_;
      });
      if (line) {
        c.kind = FaceKind::Cone;
        c.axis = axis;
        c.origin = o;
        c.angle = std::atan(std::abs(q)) * kDegrees;
        return true;
      }
    }
    const auto holds = [&](const std::optional<Circle2>& circle) {
      return circle && std::all_of(ar.begin(), ar.end(), [&](const auto& p) {
               return std::abs(std::hypot(p.first - circle->a, p.second - circle->r) - circle->rho) <=
                      kCircleFitFactor * tol_;
             });
    };
    std::optional<Circle2> circle = circle_through(ar.front(), ar[n / 2], ar.back());
    if (!holds(circle)) circle = circle_through(ar.front(), ar[n / 3], ar[2 * n / 3]);
    if (!holds(circle)) return false;
    c.origin = o + axis * circle->a;
    c.radius = circle->rho;
    if (std::abs(circle->r) <= kCircleFitFactor * tol_) {
      c.kind = FaceKind::Sphere;
    } else {
      c.kind = FaceKind::Torus;
      c.axis = axis;
      c.major_radius = circle->r;
    }
    return true;
  }

  void by_fit(const FaceSamples& samples, std::size_t n, FaceClass& c) const {
    const geometry::SurfaceFit fit =
        geometry::fit_surface(std::span(samples.points).first(n), std::span(samples.normals).first(n), tol_,
                              kClassificationAngle);
    switch (fit.kind) {
      case geometry::kSurfaceFitPlane:
        c.kind = FaceKind::Plane;
        c.normal = fit.normal;
        break;
      case geometry::kSurfaceFitCylinder:
        c.kind = FaceKind::Cylinder;
        c.axis = fit.axis;
        c.origin = fit.point;
        c.radius = fit.radius;
        break;
      case geometry::kSurfaceFitSphere:
        c.kind = FaceKind::Sphere;
        c.origin = fit.point;
        c.radius = fit.radius;
        break;
      default:
        c.kind = FaceKind::Other;
        break;
    }
  }

  static void set_inward(const FaceSamples& samples, std::size_t n, FaceClass& c) {
    const auto unit = [](const Vector3& v) {
      const double l = core::magnitude(v);
      return l > 0.0 ? v / l : v;
    };
    double sum = 0.0;
    switch (c.kind) {
      case FaceKind::Cylinder:
      case FaceKind::Cone:
        if (!c.axis || !c.origin) return;
        for (std::size_t i = 0; i < n; ++i) {
          const Vector3 d = samples.points[i] - *c.origin;
          sum += sign(core::dot(samples.normals[i], unit(d - *c.axis * core::dot(d, *c.axis))));
        }
        break;
      case FaceKind::Sphere:
        if (!c.origin) return;
        for (std::size_t i = 0; i < n; ++i) sum += sign(core::dot(samples.normals[i], unit(samples.points[i] - *c.origin)));
        break;
      case FaceKind::Torus:
        if (!c.axis || !c.origin || !c.major_radius) return;
        for (std::size_t i = 0; i < n; ++i) {
          const Vector3 d = samples.points[i] - *c.origin;
          const Vector3 radial = unit(d - *c.axis * core::dot(d, *c.axis));
          const Point3 tube = *c.origin + radial * *c.major_radius;
          sum += sign(core::dot(samples.normals[i], unit(samples.points[i] - tube)));
        }
        break;
      case FaceKind::Other: {
        // Which way the face bends, seen from its middle sample: the bend
        // of largest magnitude decides.
        const Point3& mid = samples.points[n / 2];
        const Vector3& normal = samples.normals[n / 2];
        double largest = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
          if (i == n / 2) continue;
          const Vector3 d = samples.points[i] - mid;
          const Vector3 t = d - normal * core::dot(normal, d);
          const double t2 = core::magnitude2(t);
          if (!(t2 > kMinTangential2)) continue;
          const double bend = 2.0 * core::dot(normal, d) / t2;
          if (std::abs(bend) > std::abs(largest)) largest = bend;
        }
        c.inward = largest > 0.0;
        return;
      }
      default:
        return;
    }
    c.inward = sum < 0.0;
  }

  double tol_;
};

// Area and representative point from the face's triangles.
void place(const std::vector<Triangle3>& triangles, const topology::Face& face, FaceClass& c) {
  double area = 0.0;
  Vector3 weighted{0.0, 0.0, 0.0};
  std::vector<Point3> centroids;
  for (const Triangle3& t : triangles) {
    const double a = core::magnitude(core::cross(t[1] - t[0], t[2] - t[0])) / 2.0;
    const Point3 g = core::to_point((core::to_vector(t[0]) + core::to_vector(t[1]) + core::to_vector(t[2])) / 3.0);
    area += a;
    weighted += core::to_vector(g) * a;
    centroids.push_back(g);
  }
  c.area = area;
  if (!centroids.empty()) {
    const Point3 mean = area > 0.0 ? core::to_point(weighted / area) : centroids.front();
    std::size_t best = 0;
    for (std::size_t i = 1; i < centroids.size(); ++i) {
      if (core::distance2(centroids[i], mean) < core::distance2(centroids[best], mean)) best = i;
    }
    c.point = centroids[best];
  }
  // Exact comparison: only a point that was never set is replaced.
  if (c.point == Point3{0.0, 0.0, 0.0}) {
    for (const topology::Wire& wire : face.boundaries) {
      if (wire.edges.empty()) continue;
      c.point = meshing::edge_sample_points(wire.edges.front(), 1).back();
      break;
    }
  }
}

}  // namespace

std::expected<FaceClassification, api::KernelError> classify_faces(const api::BodyHandle& body) {
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  return api::run_guarded(kFaceClassificationLabel, [&] {
    const std::vector<topology::Shell>& shells = (*solid)->boundaries;
    const auto box = shells_bounding_box(shells);
    const double tol = box && !box->is_empty()
                           ? kClassificationTolerance * std::max(core::distance(box->min, box->max), 1.0)
                           : kClassificationTolerance;
    const FaceTable table = face_lookup_table(shells);
    std::shared_ptr<const FaceTriangles> triangles = face_triangles(body, **solid);
    const FaceClassifier classifier(tol);
    FaceClassification result;
    for (std::uint32_t f = 0; f < table.faces.size(); ++f) {
      const topology::Face& face = table.faces[f];
      FaceClass c;
      c.face = f;
      classifier.classify(face, c);
      place(f < triangles->size() ? (*triangles)[f] : std::vector<Triangle3>{}, face, c);
      for (const topology::Wire& wire : face.boundaries) {
        std::vector<std::uint32_t> ids;
        for (const topology::Edge& e : wire.edges) ids.push_back(table.edge_index.at(e.identity()));
        c.loops.push_back(std::move(ids));
      }
      result.faces.push_back(std::move(c));
    }
    triangles.reset();
    result.edges = classify_edges(table);
    return result;
  });
}

}  // namespace lv::adapter
