/*
 * Describes the faces of a solid: the kind of surface with its parameters, which way it looks, its
 * area, a point on it and its loops as edge ids. classify_faces first gathers what the faces share
 * (model size, face table, triangles), then hands each face to the classifier for the kind and to
 * place for area and point. The edges are classified last, from the same face table.
 */
#include "kernel/adapter/face_classification.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <variant>

#include "kernel/adapter/analytic_recognition.hpp"
#include "kernel/adapter/face_distances.hpp"
#include "kernel/adapter/face_samples.hpp"
#include "kernel/adapter/face_sampling.hpp"
#include "kernel/adapter/face_table.hpp"
#include "kernel/api/crash_guard.hpp"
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
// Compared with a squared length, so the shortest offset that counts is just over 1e-9.
constexpr double kMinTangential2 = 1e-18;
constexpr double kDegrees = 180.0 / std::numbers::pi;

// Gives -1, 0 or 1. A NaN compares false both ways and gives 0, so a broken sample casts no vote.
double sign(double x) { return static_cast<double>((x > 0.0) - (x < 0.0)); }

// Holds nothing but the model size, so one instance serves all the faces in any order.
class FaceClassifier {
 public:
  explicit FaceClassifier(double model_size) : model_size_(model_size) {}

  // Kind and shape by the kernel's one rule for elementary surfaces (the
  // one the STEP writer and the measurements use), then which way the face
  // looks from its samples.
  void classify(const topology::Face& face, FaceClass& c) const {
    geometry::Surface surface = face.surface();
    // The inverted copy serves the plane test below. The shape recognition further down gets the
    // face itself, which is why a plane found there has its normal turned separately.
    if (!face.orientation) surface = geometry::surface_inverted(surface);
    if (const auto* plane = std::get_if<geometry::Plane>(&static_cast<const geometry::Surface::variant&>(surface))) {
      c.kind = FaceKind::Plane;
      c.normal = core::normalize(core::cross(plane->p - plane->o, plane->q - plane->o));
      return;
    }
    const FaceSamples samples = face_samples(face, kClassificationSamples);
    // The shorter of the two lists, so that one index is valid for points and normals alike.
    const std::size_t n = std::min(samples.points.size(), samples.normals.size());
    // A face without samples stays unclassified.
    if (n == 0) return;
    if (const auto shape = elementary_shape_of(face, model_size_)) {
      switch (shape->kind) {
        case ElementaryShape::Kind::Plane:
          c.kind = FaceKind::Plane;
          // The shape's normal is its surface's; the face's may be turned.
          c.normal = face.orientation ? shape->axis : -shape->axis;
          return;
        case ElementaryShape::Kind::Cylinder:
          c.kind = FaceKind::Cylinder;
          c.axis = shape->axis;
          c.origin = shape->origin;
          c.radius = shape->radius;
          break;
        case ElementaryShape::Kind::Cone:
          c.kind = FaceKind::Cone;
          c.axis = shape->axis;
          c.origin = shape->origin;
          // The recognised half angle is in radians and the result in degrees: pi / 4 becomes 45.
          c.angle = shape->half_angle * kDegrees;
          break;
        case ElementaryShape::Kind::Sphere:
          c.kind = FaceKind::Sphere;
          c.origin = shape->origin;
          c.radius = shape->radius;
          break;
        case ElementaryShape::Kind::Torus:
          c.kind = FaceKind::Torus;
          c.axis = shape->axis;
          c.origin = shape->origin;
          // The radius of a torus result is that of the tube. The shape's own radius, from the
          // axis to the tube's centre, goes to major_radius.
          c.radius = shape->minor;
          c.major_radius = shape->radius;
          break;
      }
      // Comes after the switch because it reads the kind, axis, origin and radii just stored.
      set_inward(samples, n, c);
      return;
    }
    // Three points or fewer always fit some plane, so such samples cannot show a bend.
    if (n <= 3) {
      c.kind = FaceKind::Plane;
      c.normal = samples.normals.front();
      return;
    }
    // No kind is assigned on this path, so set_inward goes by the one c came in with.
    set_inward(samples, n, c);
  }

 private:
  // Each sample votes with the sign of its normal against the direction away from the axis, centre
  // or tube. If 7 of 9 normals point towards the axis and 2 away, the sum is -5 and the face is
  // inward; a tie is not. A missing parameter returns early and leaves c.inward as it was.
  static void set_inward(const FaceSamples& samples, std::size_t n, FaceClass& c) {
    const auto unit = [](const Vector3& v) {
      const double l = core::magnitude(v);
      // A zero vector comes back unchanged instead of being divided by zero, so a sample right on
      // the axis or centre votes 0.
      return l > 0.0 ? v / l : v;
    };
    double sum = 0.0;
    switch (c.kind) {
      case FaceKind::Cylinder:
      case FaceKind::Cone:
        if (!c.axis || !c.origin) return;
        for (std::size_t i = 0; i < n; ++i) {
          const Vector3 d = samples.points[i] - *c.origin;
          // Taking off the part along the axis, which must be a unit vector, leaves the radial
          // part. With the axis along z through the origin, (3, 4, 7) gives (3, 4, 0) and so the
          // direction (0.6, 0.8, 0).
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
          // The centre of the tube's cross-section nearest the sample. With a major radius of 10
          // along x, the sample (12, 0, 0) gives (10, 0, 0), and the outward direction is (1, 0,
          // 0).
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
          // Estimates the curvature as twice the height along the normal over the squared
          // tangential distance: a height of 0.001 at a distance of 0.1 gives 0.002 / 0.01 = 0.2,
          // a radius of about 5. It is positive where the surface rises towards its normal, as in
          // a hollow.
          const double bend = 2.0 * core::dot(normal, d) / t2;
          if (std::abs(bend) > std::abs(largest)) largest = bend;
        }
        // Without any usable bend this stays at 0, and the face is not inward.
        c.inward = largest > 0.0;
        return;
      }
      default:
        return;
    }
    c.inward = sum < 0.0;
  }

  // The diagonal of the solid's bounding box, or 0 when there is none; handed on to the shape
  // recognition.
  double model_size_;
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
    // Weighted by area, so that a finely divided part of the face does not pull the mean towards
    // itself.
    weighted += core::to_vector(g) * a;
    centroids.push_back(g);
  }
  c.area = area;
  if (!centroids.empty()) {
    // Triangles that are all degenerate have no total area to divide by, so the first centroid
    // stands in for the mean.
    const Point3 mean = area > 0.0 ? core::to_point(weighted / area) : centroids.front();
    std::size_t best = 0;
    for (std::size_t i = 1; i < centroids.size(); ++i) {
      // The mean itself can miss the face: for a flat ring it falls in the hole, for a full
      // cylinder on the axis. The nearest triangle centroid lies on the mesh, and the first one
      // wins a tie.
      if (core::distance2(centroids[i], mean) < core::distance2(centroids[best], mean)) best = i;
    }
    c.point = centroids[best];
  }
  // Exact comparison: only a point that was never set is replaced.
  if (c.point == Point3{0.0, 0.0, 0.0}) {
    for (const topology::Wire& wire : face.boundaries) {
      if (wire.edges.empty()) continue;
      // One step yields the ends of the edge, so this is the end of the first edge in the first
      // wire that has any.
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
    const double model_size = box && !box->is_empty() ? core::distance(box->min, box->max) : 0.0;
    const FaceTable table = face_lookup_table(shells);
    std::shared_ptr<const FaceTriangles> triangles = face_triangles(body, **solid);
    const FaceClassifier classifier(model_size);
    FaceClassification result;
    for (std::uint32_t f = 0; f < table.faces.size(); ++f) {
      const topology::Face& face = table.faces[f];
      FaceClass c;
      c.face = f;
      classifier.classify(face, c);
      // A face past the end of the triangle lists gets an empty one, which makes its area 0 and
      // leaves its point to the boundary.
      place(f < triangles->size() ? (*triangles)[f] : std::vector<Triangle3>{}, face, c);
      for (const topology::Wire& wire : face.boundaries) {
        std::vector<std::uint32_t> ids;
        for (const topology::Edge& e : wire.edges) ids.push_back(table.edge_index.at(e.identity()));
        // An empty wire still adds an empty loop, so loops and boundaries keep the same positions.
        c.loops.push_back(std::move(ids));
      }
      result.faces.push_back(std::move(c));
    }
    // The triangles are no longer needed, and letting go of them here can free their memory before
    // the edges are worked on.
    triangles.reset();
    result.edges = classify_edges(table);
    return result;
  });
}

}  // namespace lv::adapter
