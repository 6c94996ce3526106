#pragma once
// The check model: the analysed form of one body that the design check and
// the mesh path of feature recognition work on.
//
// Built from the body's display mesh plus whatever the kernel already
// reported about the body: double-precision vertices and unit normals, the
// triangles with the face of each, one record per mesh face with its surface
// kind (plane, cylinder, sphere or other) and one per mesh edge with its kind,
// length, midpoint, the faces meeting there and whether it is convex or
// concave, the cylindrical holes, and the triangle hierarchy. Where the
// kernel's exact answer came with the input it is taken; everywhere else the
// answer is fitted to the mesh, so a mesh-only body is analysed from its mesh
// alone. The builder calls no kernel operation.
//
// A model is a plain value: it owns all its lists, holds no reference to its
// input and is never changed after it is built, so the rules read it from any
// thread without locks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/check/triangle_bvh.hpp"
#include "core/part/regen/cached_records.hpp"
#include "kernel/adapter/edge_shape.hpp"
#include "kernel/adapter/measurements.hpp"
#include "kernel/adapter/piece_count.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/api/mesh_buffers.hpp"
#include "kernel/core/vector.hpp"

namespace lv::check {

// The kind of a face's surface, as its byte value.
enum class FaceKind : std::uint8_t { Plane = 0, Cylinder = 1, Sphere = 2, Other = 3 };
// The kind of an edge's curve, as its byte value.
enum class EdgeKind : std::uint8_t { Line = 0, Circle = 1, Curve = 2 };
// How the two faces at an edge meet, as its byte value.
enum class EdgeConvexity : std::uint8_t { Convex = 0, Concave = 1, Smooth = 2, Undetermined = 3 };

// What the builder reads about one body. The driver and recognition fill it.
struct CheckBodyInput {
  // The body's volume as the model keeps it; absent when it encloses none.
  std::optional<double> volume;
  std::string body_id;    // "b" and a number; issues name the body by it
  std::string body_name;
  std::string mesh_path;  // where the front end finds the body's mesh
  api::MeshBuffers mesh;
  // The hole records of the part's regeneration for this body.
  std::vector<part::CachedHole> holes;
  // The kernel's separate pieces of the body (empty when unknown).
  std::vector<adapter::PieceSummary> pieces;
  // The kernel's edge list, validity report and face measurements, each
  // absent when unknown. The measurements are shared with the document's
  // measurement cache and only read.
  std::optional<std::vector<adapter::EdgeDescription>> edge_measurements;
  std::optional<adapter::ValidityReport> validity;
  std::shared_ptr<const adapter::BodyMeasurements> face_measurements;
};

struct CheckFace {
  std::optional<core::Vector3> normal;  // plane normal
  std::optional<core::Vector3> axis;    // cylinder axis direction
  // The plane's point (centroid of the fitted points), a point on the
  // cylinder's axis, or the sphere's centre.
  std::optional<core::Point3> point;
  std::optional<double> radius;          // cylinder or sphere radius
  std::vector<std::uint32_t> triangles;  // indices into the model's triangles
  // The mesh area, or the kernel's area where it is larger.
  double area = 0.0;
  // Box of the face's distinct vertices with finite coordinates (+inf / -inf
  // without any).
  core::Point3 box_min;
  core::Point3 box_max;
  std::uint32_t face_id = 0;
  // A cylinder whose vertex normals mostly point toward its axis: the inside
  // of a hole or a fillet.
  bool concave = false;
  FaceKind kind = FaceKind::Other;

  friend bool operator==(const CheckFace&, const CheckFace&) = default;
};

struct CheckEdge {
  // The kernel's edge direction, or the unit chord of a fitted line.
  std::optional<core::Vector3> direction;
  // The kernel's radius, or the fitted circle's.
  std::optional<double> radius;
  // The nearest one or two faces at the midpoint (indices into the model's
  // faces), nearest first.
  std::vector<std::size_t> faces;
  // The kernel's length when measured, else the polyline length.
  double length = 0.0;
  // The point at half the polyline length.
  core::Point3 midpoint;
  // `direction` when present, else the unit direction of the polyline
  // segment that holds the midpoint.
  core::Vector3 tangent;
  std::uint32_t edge_id = 0;
  EdgeKind kind = EdgeKind::Curve;
  EdgeConvexity convexity = EdgeConvexity::Undetermined;

  friend bool operator==(const CheckEdge&, const CheckEdge&) = default;
};

// A cylindrical hole found on the mesh.
struct CheckHole {
  std::vector<std::size_t> faces;  // indices into the model's faces, ascending
  // Unit axis, oriented so that its component of largest magnitude is
  // positive.
  core::Vector3 axis;
  // The point on the axis halfway between the two ends.
  core::Point3 center;
  double radius = 0.0;  // the radius of the group's first face
  double length = 0.0;  // extent of the hole's faces along the axis
  double coverage = 0.0;  // degrees of the circle the walls cover (270 to 360)
  bool open_below = false;  // the end at center - axis * length / 2 is open
  bool open_above = false;  // the end at center + axis * length / 2 is open

  friend bool operator==(const CheckHole&, const CheckHole&) = default;
};

struct CheckModel {
  std::optional<double> volume;
  std::string body_id;
  std::string body_name;
  std::string mesh_path;
  std::vector<core::Point3> vertices;
  // One per vertex, unit length, or the zero vector where the mesh gave
  // none.
  std::vector<core::Vector3> normals;
  // Vertex indices, face by face in face order.
  std::vector<std::array<std::uint32_t, 3>> triangles;
  // The face (index into `faces`) of every triangle.
  std::vector<std::uint32_t> triangle_face;
  std::vector<CheckFace> faces;  // one per face range, in range order
  // One per edge range of at least two points, in range order; use `edge_id`
  // to match them up with the mesh.
  std::vector<CheckEdge> edges;
  std::vector<CheckHole> holes;
  // One per face: the index in `holes` of the hole it belongs to.
  std::vector<std::optional<std::size_t>> face_hole;
  TriangleBvh bvh;
  std::vector<part::CachedHole> feature_holes;
  std::vector<adapter::PieceSummary> pieces;
  std::optional<adapter::ValidityReport> validity;
  // Box of the vertices with finite coordinates; +inf / -inf without any.
  core::Point3 box_min;
  core::Point3 box_max;
  double diagonal = 0.0;  // 0 without a finite vertex
  bool measured = false;  // the input carried the kernel's face measurements

  friend bool operator==(const CheckModel&, const CheckModel&) = default;
};

// The model of one body. Needs a consistent mesh: face and edge ranges
// inside their arrays, triangle indices below the vertex count and a normal
// for every vertex; an inconsistent one throws std::invalid_argument naming
// the fault, which the caller's crash containment reports.
[[nodiscard]] CheckModel build_check_model(const CheckBodyInput& input);

// The triangle of the face whose centroid lies nearest the face's
// area-weighted centroid (ties to the smaller index); the first triangle when
// the face's area is 0 or less; none for a face without triangles.
[[nodiscard]] std::optional<std::uint32_t> face_representative_triangle(const CheckModel& model,
                                                                        std::size_t face);

// One plane face of a model, rounded to six decimals.
struct PlaneFace {
  core::Vector3 normal;  // unit, or zero when the face has none
  double area = 0.0;
  core::Point3 point;    // centroid of the representative triangle
  std::uint32_t face_id = 0;
  friend bool operator==(const PlaneFace&, const PlaneFace&) = default;
};

// The plane faces in face order.
[[nodiscard]] std::vector<PlaneFace> plane_faces(const CheckModel& model);

}  // namespace lv::check
