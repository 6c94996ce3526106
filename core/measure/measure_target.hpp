#pragma once
// Measurement picks and their targets.
//
// A pick (EntityRef) names a face, an edge, a whole body or a free point.
// Before anything is measured it is resolved into a MeasureTarget: what the
// report says about the entity, the small pieces (points, segments,
// triangles) on which closest points are searched, the exact shapes found
// points are refined onto, how far the pieces may lie from the true geometry
// and whether they came from exact kernel geometry.
//
// The builders here turn the kernel's body measurements or a display mesh
// into targets; finding the model and the body belongs to the pick resolver.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/document/values/command_error.hpp"
#include "kernel/adapter/measurements.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/api/mass_properties.hpp"
#include "kernel/api/mesh_buffers.hpp"
#include "kernel/api/mesh_check.hpp"
#include "kernel/core/vector.hpp"

namespace lv::interface {
class Modeler;
}
namespace lv::api {
class BodyHandle;
}

namespace lv::measure {

enum class EntityKind : std::uint8_t { Face, Edge, Body, Point };

// "face", "edge", "body", "point": the pick's JSON words.
std::string_view entity_kind_word(EntityKind kind);
// "Face", "Edge", "Body", "Point": the kind as messages name it.
std::string_view entity_kind_name(EntityKind kind);

// One pick as the command layers read it.
struct EntityRef {
  EntityKind kind = EntityKind::Face;
  std::optional<std::string> model_id;
  std::optional<std::string> body_id;  // "b" and a number; "<componentId>/<bodyId>" in an assembly
  std::optional<std::uint32_t> id;     // face or edge id, as the viewport reports it
  std::optional<core::Point3> point;   // a free point, mm
  friend bool operator==(const EntityRef&, const EntityRef&) = default;
};

// What is reported about a picked entity. Every optional member is absent,
// never zero, when the value does not exist. Millimetres, mm², mm³, degrees.
struct MeasuredEntity {
  std::optional<double> area;
  std::optional<double> length;
  std::optional<double> volume;
  std::optional<double> radius;
  std::optional<double> diameter;
  std::optional<core::Point3> center;
  std::optional<core::Vector3> axis;
  std::optional<core::Vector3> normal;
  std::optional<core::Vector3> direction;
  std::optional<double> sweep_degrees;
  std::optional<core::Point3> start;
  std::optional<core::Point3> end;
  std::optional<core::Point3> centroid;
  std::optional<core::Point3> point;
  std::optional<api::BoundingBox> bbox;
  std::optional<std::string> model_id;
  std::optional<std::string> body_id;
  std::optional<std::uint32_t> id;
  // Faces "plane", "cylinder", "sphere", "surface"; edges "line", "circle",
  // "arc", "curve"; bodies "solid"; points "point".
  std::string geometry;
  EntityKind kind = EntityKind::Face;
  friend bool operator==(const MeasuredEntity&, const MeasuredEntity&) = default;
};

enum class PrimitiveKind : std::uint8_t { Point = 0, Segment = 1, Triangle = 2 };

// A piece closest points are searched on: one point, a segment's two ends or
// a triangle's three corners (the unused slots stay at the origin). One plain
// record for all three so that the hierarchy reads every piece alike.
// `owner` is the face position for pieces of a whole exact body and 0 in
// every other target: candidates are grouped, and shapes looked up, by it.
struct MeasurePrimitive {
  PrimitiveKind kind = PrimitiveKind::Point;
  std::array<core::Point3, 3> points{};
  std::uint32_t owner = 0;
  friend bool operator==(const MeasurePrimitive&, const MeasurePrimitive&) = default;
};

// The number of points a primitive of this kind carries (1, 2 or 3).
constexpr std::size_t point_count(PrimitiveKind kind) noexcept { return static_cast<std::size_t>(kind) + 1; }

// The exact shapes a found point is projected onto, in tag order.
struct PlaneShape {
  core::Point3 origin;
  core::Vector3 normal;  // unit
  friend bool operator==(const PlaneShape&, const PlaneShape&) = default;
};
struct CylinderShape {
  core::Point3 point;  // on the axis
  core::Vector3 axis;  // unit
  double radius = 0.0;
  friend bool operator==(const CylinderShape&, const CylinderShape&) = default;
};
struct SphereShape {
  core::Point3 center;
  double radius = 0.0;
  friend bool operator==(const SphereShape&, const SphereShape&) = default;
};
struct SegmentShape {
  core::Point3 start;
  core::Point3 end;
  friend bool operator==(const SegmentShape&, const SegmentShape&) = default;
};
struct CircleShape {
  core::Point3 center;
  core::Vector3 axis;  // unit normal of the circle's plane
  double radius = 0.0;
  friend bool operator==(const CircleShape&, const CircleShape&) = default;
};
struct PointShape {
  core::Point3 point;
  friend bool operator==(const PointShape&, const PointShape&) = default;
};
// Free-form geometry, or a shape the record does not describe.
struct NoShape {
  friend bool operator==(const NoShape&, const NoShape&) = default;
};
using MeasureShape = std::variant<PlaneShape, CylinderShape, SphereShape, SegmentShape, CircleShape, PointShape, NoShape>;

// True for every shape but NoShape.
inline bool is_analytic(const MeasureShape& shape) noexcept { return !std::holds_alternative<NoShape>(shape); }

// A resolved pick. Self-contained: it owns its lists and refers to no
// document, so that it stays valid while the documents change.
struct MeasureTarget {
  MeasuredEntity entity;
  std::vector<MeasurePrimitive> primitives;
  std::vector<MeasureShape> shapes;  // indexed by the primitives' owner
  double tolerance = 0.0;            // mm: how far the pieces may lie from the true geometry
  bool exact = false;                // built from exact kernel geometry
  // Why a value of an exact target is approximate all the same (a face whose
  // area could only be measured on its mesh); empty when none is.
  std::string approximate;
  friend bool operator==(const MeasureTarget&, const MeasureTarget&) = default;
};

// The note of a face of an exact body whose area is its mesh's.
inline constexpr std::string_view kMeshAreaNote =
    "the area of face {} is measured on its mesh (the face cannot be integrated exactly): it is approximate";
// The note of a mesh-only body whose mesh is not closed.
inline constexpr std::string_view kOpenBodyNote =
    "body '{}' is an open shell (or a surface): it encloses no volume";
// The accuracy given to everything measured on a display mesh, mm.
inline constexpr double kMeshTolerance = 0.05;
// Degrees per radian, as the reports convert.
inline constexpr double kDegreesPerRadian = 57.29577951308232;
// An edge sweeping at least this many degrees is a full circle.
inline constexpr double kFullCircleSweep = 359.999;

// ---- Errors ------------------------------------------------------------------

// "faces and edges need a numeric 'id' (from get_selection or the viewport)"
// (bad_request) when the pick has no id.
std::expected<std::uint32_t, document::CommandError> require_pick_id(const std::optional<std::uint32_t>& id);
// "no face {} on body '{}'", "no edge {} on body '{}'" (not_found): the
// pick's id is not on an exact body.
document::CommandError no_face_error(std::uint32_t id, std::string_view body_id);
document::CommandError no_edge_error(std::uint32_t id, std::string_view body_id);
// "no {} {} on body '{}'" (not_found) with the kind word first: the same for
// a body measured on its display mesh (and for assembly bodies).
document::CommandError no_entity_error(EntityKind kind, std::uint32_t id, std::string_view body_id);
// "no body '{}' in model '{}'" (not_found).
document::CommandError no_body_error(std::string_view body_id, std::string_view model_id);

// ---- Builders on exact bodies --------------------------------------------------

// Appends one triangle primitive per triangle of the face's sample mesh.
void push_face_triangles(const adapter::FaceMeasurement& face, std::uint32_t owner,
                         std::vector<MeasurePrimitive>& primitives);

// Appends a polyline's pieces (owner 0): a segment per pair of consecutive
// points, one point primitive for a single point, nothing for none.
void push_polyline_primitives(std::span<const core::Point3> points, std::vector<MeasurePrimitive>& primitives);

// The shape of a face: a plane through its centroid, a cylinder or a sphere
// when the record has the values; otherwise none.
MeasureShape face_shape(const adapter::FaceMeasurement& face);

// The face with this id, or nothing.
std::optional<MeasureTarget> face_target(const adapter::BodyMeasurements& body, std::uint32_t face_id);
// The edge with this id, or nothing.
std::optional<MeasureTarget> edge_target(const adapter::BodyMeasurements& body, std::uint32_t edge_id);
// The whole body: every face's triangles owned by the face's position, one
// shape per face. With mass properties the body's area, volume, centroid and
// box; without, the summed face areas only.
MeasureTarget body_target(const adapter::BodyMeasurements& body, const std::optional<api::MassProperties>& mass);

// The body's mass properties from the kernel; nothing without a modeller or
// a body, or when the kernel refuses (its error is dropped).
std::optional<api::MassProperties> optional_mass_properties(const interface::Modeler* modeler,
                                                            const api::BodyHandle* body);

// A free point: one point primitive and one point shape, exact, tolerance 0.
MeasureTarget point_target(const core::Point3& point);

// ---- Builders on display meshes ----------------------------------------------

// A whole body of an imported model: every triangle of the mesh, owner 0,
// the none shape, tolerance 0.05, not exact. Volume and centroid only when
// the mesh encloses a positive volume.
MeasureTarget mesh_body_target(const api::MeshBuffers& mesh, const api::MeshProperties& properties);

// A pick on a body that exists only as a display mesh: faces and edges
// classified from the mesh (after require_pick_id; "no {} {} on body '{}'"
// when the mesh lacks the id), bodies from the mesh's properties. A point
// pick carries no mesh entity and is refused as lacking its point: points
// are resolved without any body.
std::expected<MeasureTarget, document::CommandError> mesh_pick_target(const api::MeshBuffers& mesh, EntityKind kind,
                                                                      const std::optional<std::uint32_t>& id,
                                                                      std::string_view body_id);

}  // namespace lv::measure
