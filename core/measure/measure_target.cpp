/*
 * Builds the self-contained targets that measurements run on, from exact body measurements, a
 * display mesh or a bare point. Each builder shown fills three things that must agree: the entity
 * to report, the primitives to search, and the shapes, where a primitive's owner is the index of
 * its shape. The exact face and edge builders look their id up and return nothing when it is
 * unknown, leaving the error to the caller, while mesh_pick_target checks the pick and produces
 * the errors itself. These builders leave the entity's model and body ids unset.
 */
#include "core/measure/measure_target.hpp"

#include <array>

#include <fmt/format.h>

#include "core/measure/mesh_classification.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::measure {

namespace {

using core::Point3;

// Other leaves the switch and shares the final return, so a face without a recognised surface is
// still reported with a word.
std::string_view surface_word(adapter::SurfaceFitKind kind) {
  switch (kind) {
    case adapter::SurfaceFitKind::Plane: return "plane";
    case adapter::SurfaceFitKind::Cylinder: return "cylinder";
    case adapter::SurfaceFitKind::Sphere: return "sphere";
    case adapter::SurfaceFitKind::Other: break;
  }
  return "surface";
}

// The first record whose id member equals id, or nullptr.
template <class Record>
const Record* first_with_id(const std::vector<Record>& records, std::uint32_t Record::*member, std::uint32_t id) {
  for (const Record& r : records) {
    if (r.*member == id) return &r;
  }
  return nullptr;
}

}  // namespace

// The enum value is the index into the table, so the words must stay in the order of EntityKind. A
// value outside the enum makes at() throw instead of reading past the array.
std::string_view entity_kind_word(EntityKind kind) {
  static constexpr std::array<std::string_view, 4> kWords = {"face", "edge", "body", "point"};
  return kWords.at(static_cast<std::size_t>(kind));
}

std::string_view entity_kind_name(EntityKind kind) {
  static constexpr std::array<std::string_view, 4> kNames = {"Face", "Edge", "Body", "Point"};
  return kNames.at(static_cast<std::size_t>(kind));
}

// Tests for presence, not for a nonzero value: an id of 0 is accepted and returned.
std::expected<std::uint32_t, document::CommandError> require_pick_id(const std::optional<std::uint32_t>& id) {
  if (id) return *id;
  return std::unexpected(document::bad_request(
      "faces and edges need a numeric 'id' (from get_selection or the viewport)"));
}

document::CommandError no_face_error(std::uint32_t id, std::string_view body_id) {
  return document::not_found(fmt::format("no face {} on body '{}'", id, body_id));
}

document::CommandError no_edge_error(std::uint32_t id, std::string_view body_id) {
  return document::not_found(fmt::format("no edge {} on body '{}'", id, body_id));
}

// Puts the lower-case kind word into the message, so a face 7 on body b1 reads "no face 7 on body
// 'b1'", exactly as no_face_error words it.
document::CommandError no_entity_error(EntityKind kind, std::uint32_t id, std::string_view body_id) {
  return document::not_found(
                       fmt::format("no {} {} on body '{}'", entity_kind_word(kind), id, body_id));
}

document::CommandError no_body_error(std::string_view body_id, std::string_view model_id) {
  return document::not_found(fmt::format("no body '{}' in model '{}'", body_id, model_id));
}

// Adds to the list without clearing it, which lets body_target call it once per face. The owner
// must be the index at which the caller stores this face's shape. A corner index outside the
// positions makes at() throw.
void push_face_triangles(const adapter::FaceMeasurement& face, std::uint32_t owner,
                         std::vector<MeasurePrimitive>& primitives) {
  const auto& p = face.positions;
  for (const auto& t : face.triangles) {
    primitives.push_back({.kind = PrimitiveKind::Triangle, .points = {p.at(t[0]), p.at(t[1]), p.at(t[2])}, .owner = owner});
  }
}

void push_polyline_primitives(std::span<const Point3> points, std::vector<MeasurePrimitive>& primitives) {
  // A single point needs its own case: the loop below starts at the second point and would add
  // nothing, leaving the target with no piece to search. Five points give four segments, and an
  // empty list falls through and adds none.
  if (points.size() == 1) {
    primitives.push_back({.kind = PrimitiveKind::Point, .points = {points[0]}});
    return;
  }
  for (std::size_t i = 1; i < points.size(); ++i) {
    primitives.push_back({.kind = PrimitiveKind::Segment, .points = {points[i - 1], points[i]}});
  }
}

// The surface kind alone is not enough: a cylinder whose record lacks its radius, axis or point
// becomes NoShape. Callers store the result whatever it is, so a face without an analytic shape
// still occupies its index.
MeasureShape face_shape(const adapter::FaceMeasurement& face) {
  switch (face.kind) {
    case adapter::SurfaceFitKind::Plane:
      if (face.normal) return PlaneShape{face.centroid, *face.normal};
      break;
    case adapter::SurfaceFitKind::Cylinder:
      if (face.radius && face.axis && face.point) return CylinderShape{*face.point, *face.axis, *face.radius};
      break;
    case adapter::SurfaceFitKind::Sphere:
      if (face.radius && face.point) return SphereShape{*face.point, *face.radius};
      break;
    case adapter::SurfaceFitKind::Other: break;
  }
  return NoShape{};
}

std::optional<MeasureTarget> face_target(const adapter::BodyMeasurements& body, std::uint32_t face_id) {
  const adapter::FaceMeasurement* face = first_with_id(body.faces, &adapter::FaceMeasurement::face_id, face_id);
  if (face == nullptr) return std::nullopt;
  MeasureTarget t;
  t.primitives.reserve(face->triangles.size());
  // Owner 0, because this target holds a single shape at index 0, even if the face sits elsewhere
  // in the body's list.
  push_face_triangles(*face, 0, t.primitives);
  MeasuredEntity& e = t.entity;
  e.kind = EntityKind::Face;
  e.id = face->face_id;
  e.area = face->area;
  e.centroid = face->centroid;
  e.normal = face->normal;
  e.axis = face->axis;
  // For a sphere this is the centre; for a cylinder it is a point on the axis, the same value
  // face_shape uses.
  e.center = face->point;
  e.radius = face->radius;
  if (face->radius) e.diameter = 2.0 * *face->radius;
  e.geometry = surface_word(face->kind);
  t.shapes.push_back(face_shape(*face));
  t.tolerance = body.tolerance;
  t.exact = true;
  // The target stays exact although the area is not: the flag describes the geometry used for
  // distances, and this note carries the caveat about the area.
  if (!face->exact_area) t.approximate = fmt::format(fmt::runtime(kMeshAreaNote), face->face_id);
  return t;
}

// Sorts the edge into line, circle, arc or curve. A line is its own exact piece; the others are
// searched on the segments between the edge's sample points and differ in whether a circle shape
// is stored for refinement.
std::optional<MeasureTarget> edge_target(const adapter::BodyMeasurements& body, std::uint32_t edge_id) {
  const adapter::EdgeDescription* edge = first_with_id(body.edges, &adapter::EdgeDescription::edge_id, edge_id);
  if (edge == nullptr) return std::nullopt;
  MeasureTarget t;
  MeasuredEntity& e = t.entity;
  e.kind = EntityKind::Edge;
  e.id = edge->edge_id;
  e.length = edge->length;
  e.start = edge->start;
  e.end = edge->end;

  if (edge->shape == adapter::EdgeShape::Line) {
    e.geometry = "line";
    e.direction = edge->direction;
    t.shapes.push_back(SegmentShape{edge->start, edge->end});
    t.primitives.push_back({.kind = PrimitiveKind::Segment, .points = {edge->start, edge->end}});
  } else {
    // All three values are needed for the circle shape. A circle record that lacks one is reported
    // as a curve with NoShape, but keeps its length and end points.
    if (edge->shape == adapter::EdgeShape::Circle && edge->centre && edge->radius && edge->circle_normal) {
      const double r = *edge->radius;
      // Arc length over radius is the angle in radians. With radius 10, a length of 31.416 gives
      // about 180 degrees and is an arc; 62.832 gives about 360 and passes the full-circle test.
      const double sweep = edge->length / r * kDegreesPerRadian;
      if (sweep >= kFullCircleSweep) {
        e.geometry = "circle";
        // Set to exactly 360 so that rounding in the length does not show up as a sweep slightly
        // off a full turn.
        e.sweep_degrees = 360.0;
      } else {
        e.geometry = "arc";
        e.sweep_degrees = sweep;
      }
      e.radius = r;
      e.diameter = 2.0 * r;
      e.center = edge->centre;
      e.axis = edge->circle_normal;
      // Arcs and full circles store the same shape, which has no ends; the extent of an arc is
      // held by its primitives and by the entity's start and end.
      t.shapes.push_back(CircleShape{*edge->centre, *edge->circle_normal, r});
    } else {
      e.geometry = "curve";
      t.shapes.push_back(NoShape{});
    }
    push_polyline_primitives(edge->points, t.primitives);
  }
  t.tolerance = body.tolerance;
  t.exact = true;
  return t;
}

// Joins all faces into one target. The face's position in the body, not its face id, becomes the
// owner, since that is what indexes the shapes.
MeasureTarget body_target(const adapter::BodyMeasurements& body, const std::optional<api::MassProperties>& mass) {
  MeasureTarget t;
  std::size_t triangles = 0;
  // Counts the triangles of all faces first so that the primitive list is allocated once.
  for (const auto& face : body.faces) triangles += face.triangles.size();
  t.primitives.reserve(triangles);
  t.shapes.reserve(body.faces.size());
  double face_area = 0.0;
  for (std::size_t i = 0; i < body.faces.size(); ++i) {
    const auto& face = body.faces[i];
    push_face_triangles(face, static_cast<std::uint32_t>(i), t.primitives);
    // Pushed for each face, including one with no triangles or no analytic shape. Skipping any
    // would shift the later shapes away from their owners.
    t.shapes.push_back(face_shape(face));
    face_area += face.area;
  }
  MeasuredEntity& e = t.entity;
  e.kind = EntityKind::Body;
  e.geometry = "solid";
  if (mass) {
    e.area = mass->area;
    e.volume = mass->volume;
    e.centroid = mass->centroid;
    e.bbox = mass->box();
  } else {
    e.area = face_area;
  }
  t.tolerance = body.tolerance;
  t.exact = true;
  return t;
}

// Merges three cases into an empty result: no modeller, no body, and a kernel failure. Passed to
// body_target, that result makes it fall back to the summed face areas, so a measurement can go on
// without volume or centroid.
std::optional<api::MassProperties> optional_mass_properties(const interface::Modeler* modeler,
                                                            const api::BodyHandle* body) {
  if (modeler == nullptr || body == nullptr) return std::nullopt;
  auto props = modeler->body_mass_properties(*body);
  if (!props) return std::nullopt;
  return *props;
}

MeasureTarget point_target(const Point3& point) {
  MeasureTarget t;
  t.entity.kind = EntityKind::Point;
  t.entity.geometry = "point";
  t.entity.point = point;
  t.primitives.push_back({.kind = PrimitiveKind::Point, .points = {point}});
  t.shapes.push_back(PointShape{point});
  t.tolerance = 0.0;
  t.exact = true;
  return t;
}

// Copies the mesh's triangles into primitives, so the target does not depend on the mesh
// afterwards. The owner keeps its default of 0, matching the one NoShape pushed below.
MeasureTarget mesh_body_target(const api::MeshBuffers& mesh, const api::MeshProperties& properties) {
  MeasureTarget t;
  const std::size_t vertices = mesh.vertex_count();
  const auto corner = [&](std::uint32_t v) {
    // Checked before the positions are read, as the subscripts below are not. With four vertices,
    // index 3 reads positions 9 to 11 and index 4 throws.
    if (v >= vertices) throw core::KernelFault("mesh index outside its vertices");
    return Point3{mesh.positions[3 * v], mesh.positions[3 * v + 1], mesh.positions[3 * v + 2]};
  };
  const std::size_t triangles = mesh.triangle_count();
  t.primitives.reserve(triangles);
  for (std::size_t k = 0; k < triangles; ++k) {
    // Three consecutive indices per triangle: triangle 2 uses entries 6, 7 and 8.
    const std::uint32_t* i = &mesh.indices[3 * k];
    t.primitives.push_back({.kind = PrimitiveKind::Triangle, .points = {corner(i[0]), corner(i[1]), corner(i[2])}});
  }
  MeasuredEntity& e = t.entity;
  e.kind = EntityKind::Body;
  e.geometry = "solid";
  e.area = properties.area;
  e.bbox = api::BoundingBox{properties.min, properties.max};
  // A zero or negative volume leaves both members absent, because a centroid of volume has no
  // meaning without one.
  if (properties.volume > 0.0) {
    e.volume = properties.volume;
    e.centroid = properties.centroid;
  }
  t.shapes.push_back(NoShape{});
  t.tolerance = kMeshTolerance;
  t.exact = false;
  return t;
}

// Faces and edges share one path, as both need an id and report a missing one alike; the kind
// picks the classifier and the word in the error.
std::expected<MeasureTarget, document::CommandError> mesh_pick_target(const api::MeshBuffers& mesh, EntityKind kind,
                                                                      const std::optional<std::uint32_t>& id,
                                                                      std::string_view body_id) {
  switch (kind) {
    case EntityKind::Face:
    case EntityKind::Edge: {
      const auto pick_id = require_pick_id(id);
      if (!pick_id) return std::unexpected(pick_id.error());
      auto target = kind == EntityKind::Face ? face_geometry_summary(mesh, *pick_id) : classify_edge_curve(mesh, *pick_id);
      if (!target) return std::unexpected(no_entity_error(kind, *pick_id, body_id));
      return std::move(*target);
    }
    case EntityKind::Body: {
      api::MeshProperties properties = api::mesh_mass_properties(std::span(&mesh, 1));
      // An open mesh encloses nothing: no volume and no centre of one.
      const bool closed = api::mesh_is_closed(std::span(&mesh, 1));
      // Must come before the target is built: mesh_body_target tests this volume, and zero makes
      // it omit the centroid too. Area and box are kept.
      if (!closed) properties.volume = 0.0;
      MeasureTarget t = mesh_body_target(mesh, properties);
      if (!closed) t.approximate = fmt::format(fmt::runtime(kOpenBodyNote), body_id);
      return t;
    }
    // Leaves the switch for the refusal below, which also covers a kind value outside the enum.
    case EntityKind::Point: break;
  }
  return std::unexpected(document::bad_request("a point needs 'point': [x, y, z]"));
}

}  // namespace lv::measure
