/*
 * Puts three callbacks between a modeler and the face selectors: each takes a body's position,
 * asks the modeler about the handle there, and copies the answer into plain selector records.
 * Nothing is queried while the callbacks are being built, and no result is kept, so every call
 * goes to the modeler again. Face listing and bounding box pass on the text of an error, while
 * classification drops it and returns an empty optional.
 */
#include "core/part/regen/kernel_face_queries.hpp"

namespace lv::part {

SelectorFace selector_face(const adapter::FaceOutline& outline) {
  return SelectorFace{.id = outline.face_id,
                      .planar = outline.planar,
                      .normal = outline.normal,
                      .plane_point = outline.origin,
                      .loops = outline.loops};
}

SurfaceKind surface_kind_of(adapter::FaceKind kind) {
  switch (kind) {
    case adapter::FaceKind::Plane: return SurfaceKind::Plane;
    case adapter::FaceKind::Cylinder: return SurfaceKind::Cylinder;
    case adapter::FaceKind::Cone: return SurfaceKind::Cone;
    case adapter::FaceKind::Sphere: return SurfaceKind::Sphere;
    case adapter::FaceKind::Torus: return SurfaceKind::Torus;
    case adapter::FaceKind::Other: return SurfaceKind::Freeform;
  }
  // Reached only by a value outside the enumerators, which then counts as freeform.
  return SurfaceKind::Freeform;
}

SelectorFaceClass selector_face_class(const adapter::FaceClass& face) {
  return SelectorFaceClass{.id = face.face,
                           .kind = surface_kind_of(face.kind),
                           .radius = face.radius,
                           .axis = face.axis,
                           .concave = face.inward};
}

BodyFaceQueries modeler_face_queries(const interface::Modeler& modeler, std::span<const api::BodyHandle> bodies) {
  BodyFaceQueries q;
  // The span is captured by value but still points at the caller's handles. The index is not
  // checked, so b must be below bodies.size().
  q.faces = [&modeler, bodies](std::size_t b) -> std::expected<std::vector<SelectorFace>, std::string> {
    auto listed = modeler.list_faces(bodies[b]);
    if (!listed) return std::unexpected(listed.error().message);
    std::vector<SelectorFace> faces;
    faces.reserve(listed->size());
    for (const adapter::FaceOutline& outline : *listed) faces.push_back(selector_face(outline));
    return faces;
  };
  q.box = [&modeler, bodies](std::size_t b) -> std::expected<SelectorBox, std::string> {
    auto box = modeler.bounding_box(bodies[b]);
    if (!box) return std::unexpected(box.error().message);
    return SelectorBox{box->min.x, box->min.y, box->min.z, box->max.x, box->max.y, box->max.z};
  };
  q.classes = [&modeler, bodies](std::size_t b) -> std::optional<std::vector<SelectorFaceClass>> {
    auto classified = modeler.extensions().check_thickness(bodies[b]);
    if (!classified) return std::nullopt;
    std::vector<SelectorFaceClass> out;
    out.reserve(classified->faces.size());
    for (const adapter::FaceClass& face : classified->faces) out.push_back(selector_face_class(face));
    return out;
  };
  return q;
}

}  // namespace lv::part
