/*
 * Turns a mate reference into a plane, axis or point in the component's own coordinates, and
 * collects the triangles of a cam's faces. resolve_mate_ref answers datum members and fixed points
 * at once; for a vertex, face or edge it first chooses a body and then searches it. A body with a
 * kernel body is searched through the topology and measurements reached by its cells, any other
 * through its display mesh. Failures come back as text in std::expected and end the resolution at
 * the first one, except that failed measurements give way to the display mesh.
 */
#include "core/assembly/mate_resolution.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/measure/edge_selection.hpp"
#include "core/measure/mesh_classification.hpp"
#include "core/part/regen/kernel_face_queries.hpp"

namespace lv::assembly {

namespace {

using core::Point3;
using core::Vector3;
using measure::MateAxis;
using measure::MatePlane;
using measure::MatePoint;

// Lengths of distinct selector matches agree within these fractions of the
// body's diagonal (at least the floors): tight for exact geometry, looser
// for geometry fitted to a display mesh.
constexpr double kExactMergeFactor = 1e-6;
constexpr double kExactMergeFloor = 1e-6;
// For a body with a diagonal of 500, exact matches merge within 500 * 1e-6 = 0.0005 and mesh
// matches within 500 * 2e-4 = 0.1.
constexpr double kMeshMergeFactor = 2e-4;
constexpr double kMeshMergeFloor = 1e-4;
constexpr double kMinNormalLength = 1e-12;
// Compared with the length of the cross product of two sides, which is twice the triangle's area,
// so it rules out little more than a true zero.
constexpr double kDegenerateTriangle = 1e-300;

using Fail = std::unexpected<std::string>;

// The buffer is flat with three floats to a point, so point 4 starts at element 12. There is no
// bounds check here; callers test the index first.
Point3 mesh_point(const std::vector<float>& xyz, std::size_t i) {
  return {static_cast<double>(xyz[3 * i]), static_cast<double>(xyz[3 * i + 1]), static_cast<double>(xyz[3 * i + 2])};
}

// Projects p onto the line and clamps the result to the segment. With a = (0,0,0), b = (10,0,0)
// and p = (13,4,0), t is 130 / 100 = 1.3, clamped to 1, and the distance is taken to b: 5.
double segment_distance(const Point3& p, const Point3& a, const Point3& b) {
  const Vector3 ab = b - a;
  const double length2 = core::dot(ab, ab);
  // Written as a negated test so that a NaN length also takes this way out, along with a segment
  // of zero length, before the division.
  if (!(length2 > 0.0)) return core::distance(p, a);
  const double t = std::clamp(core::dot(p - a, ab) / length2, 0.0, 1.0);
  return core::distance(p, a + t * ab);
}

// The smaller of two distances, NaN giving way to any other.
double smaller(double a, double b) {
  // std::min alone would return one or the other depending on the argument order, because
  // comparisons with NaN are false.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

// The complete index triples of a face range that lie within the mesh, as
// points; ranges and indices past the buffers are passed over.
template <class Visit>
void for_each_range_triangle(const api::MeshBuffers& mesh, const api::IndexRange& range, Visit visit) {
  // The sum is made in 64 bits so that a large start plus count cannot wrap round and pass the
  // test. A range that runs past the buffer is skipped whole, not shortened.
  const std::uint64_t end = std::uint64_t{range.start} + range.count;
  if (end > mesh.indices.size()) return;
  const std::size_t vertices = mesh.vertex_count();
  // Leftover indices are ignored: a count of 7 gives two triangles.
  for (std::uint64_t k = range.start; k + 3 <= end; k += 3) {
    const std::uint32_t i0 = mesh.indices[k];
    const std::uint32_t i1 = mesh.indices[k + 1];
    const std::uint32_t i2 = mesh.indices[k + 2];
    if (i0 >= vertices || i1 >= vertices || i2 >= vertices) continue;
    visit(mesh_point(mesh.positions, i0), mesh_point(mesh.positions, i1), mesh_point(mesh.positions, i2));
  }
}

// For each near point the id of the mesh face holding the nearest triangle.
std::expected<std::vector<std::uint32_t>, std::string> nearest_mesh_faces(const api::MeshBuffers& mesh,
                                                                          const part::FaceSelector& selector,
                                                                          const part::ParameterScope& scope) {
  std::vector<std::uint32_t> ids;
  // No near points is not an error here. The caller adds the selector's explicit ids and judges
  // the combined list.
  if (!selector.near) return ids;
  for (std::size_t i = 0; i < selector.near->size(); ++i) {
    auto p = eval_ref_point(scope, (*selector.near)[i], fmt::format("face.near[{}]", i));
    if (!p) return Fail(std::move(p.error()));
    std::optional<std::uint32_t> best;
    double best_d = 0.0;
    // Ranges and ids are parallel arrays; going by the shorter keeps both lookups in bounds.
    const std::size_t faces = std::min(mesh.face_ranges.size(), mesh.face_ids.size());
    for (std::size_t f = 0; f < faces; ++f) {
      for_each_range_triangle(mesh, mesh.face_ranges[f], [&](const Point3& a, const Point3& b, const Point3& c) {
        const double d = point_triangle_distance(a, b, c, *p);
        // The strict comparison keeps the earlier face on a tie, as when a point lies on the
        // border of two faces.
        if (!best || d < best_d) {
          best = mesh.face_ids[f];
          best_d = d;
        }
      });
    }
    // Each near point adds at most one id, and two points on the same face add it twice; the list
    // is not made unique here.
    if (best) ids.push_back(*best);
  }
  return ids;
}

std::expected<std::vector<std::uint32_t>, std::string> nearest_mesh_edges(const api::MeshBuffers& mesh,
                                                                          const part::EdgeSelector& selector,
                                                                          const part::ParameterScope& scope) {
  std::vector<std::uint32_t> ids;
  if (!selector.near) return ids;
  const std::size_t points = mesh.edge_point_count();
  for (std::size_t i = 0; i < selector.near->size(); ++i) {
    auto p = eval_ref_point(scope, (*selector.near)[i], fmt::format("edge.near[{}]", i));
    if (!p) return Fail(std::move(p.error()));
    std::optional<std::uint32_t> best;
    double best_d = 0.0;
    const std::size_t edges = std::min(mesh.edge_ranges.size(), mesh.edge_ids.size());
    for (std::size_t e = 0; e < edges; ++e) {
      const api::IndexRange range = mesh.edge_ranges[e];
      // Edge ranges count points, where face ranges count indices. Fewer than two points make no
      // segment, and the sum is widened to 64 bits so it cannot wrap.
      if (range.count < 2 || std::uint64_t{range.start} + range.count > points) continue;
      // Neighbouring points form the segments, so 5 points give 4 of them.
      for (std::uint32_t k = 0; k + 1 < range.count; ++k) {
        const double d = segment_distance(*p, mesh_point(mesh.edge_points, range.start + k),
                                          mesh_point(mesh.edge_points, range.start + k + 1));
        if (!best || d < best_d) {
          best = mesh.edge_ids[e];
          best_d = d;
        }
      }
    }
    if (best) ids.push_back(*best);
  }
  return ids;
}

void append_ids(std::vector<std::uint32_t>& ids, const std::optional<std::vector<std::uint32_t>>& extra) {
  if (extra) ids.insert(ids.end(), extra->begin(), extra->end());
}

part::SelectorBox selector_box(const api::BoundingBox& box) {
  return {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
}

// The plane of a planar face-list entry, through the centroid of its
// boundary projected onto it.
std::expected<MateGeometry, std::string> outline_plane(const adapter::FaceOutline& face) {
  // Normal and origin are read without a test; resolve_face_ref calls this only after checking
  // that both are set.
  const Vector3 n = *face.normal;
  const double length = core::magnitude(n);
  // The length is tested before the division, as a zero, infinite or NaN normal would give a
  // meaningless unit vector.
  if (!std::isfinite(length) || length <= kMinNormalLength) return Fail(measure::no_direction_message("face normal"));
  const Vector3 unit = n / length;
  const Point3 o = *face.origin;
  Vector3 sum{};
  std::size_t count = 0;
  for (const auto& loop : face.loops) {
    for (const Point3& p : loop) {
      sum = sum + core::to_vector(p);
      ++count;
    }
  }
  // Without boundary points there is no mean to take, and dividing by the count would fail, so the
  // face's own origin is used.
  if (count == 0) return MateGeometry{MatePlane{o, unit}, "plane"};
  const Point3 c = core::to_point(sum / static_cast<double>(count));
  // Removes the part of the mean that lies off the plane. With o = (0,0,2), unit = (0,0,1) and a
  // mean of (3,4,2.5), the offset is 0.5 and the result is (3,4,2).
  return MateGeometry{MatePlane{c - core::dot(c - o, unit) * unit, unit}, "plane"};
}

// A named body wins. Without one, an assembly model picks by the hint in the reference, and any
// other kind of model takes its first body, whatever the hint.
std::expected<const ModelBody*, std::string> choose_body(const ComponentModel& model, const MateRef& ref,
                                                         const part::ParameterScope& scope) {
  if (ref.body) return body_by_id(model, ref.body);
  if (model.kind == ModelKind::Assembly) return nearest_body_to_hint(model, ref, scope);
  return body_by_id(model, std::nullopt);
}

std::expected<MateGeometry, std::string> resolve_vertex(const interface::Kernel& kernel, const ComponentModel& model,
                                                        const ModelBody& body, const part::ExprPoint3& vertex,
                                                        const part::ParameterScope& scope) {
  auto p = eval_ref_point(scope, vertex, "vertex");
  if (!p) return Fail(std::move(p.error()));
  std::optional<Point3> best;
  double best_d = 0.0;
  // Both branches below feed their candidates through this, so the rule is the same for each: the
  // nearest point wins, and the first offered wins a tie.
  const auto offer = [&](const Point3& q) {
    const double d = core::distance2(q, *p);
    if (!best || d < best_d) {
      best = q;
      best_d = d;
    }
  };
  if (body.has_kernel_body()) {
    const auto& topology = body_topology(kernel, body);
    if (!topology) return Fail(topology.error());
    for (const adapter::EdgeDescription& e : topology->edges) {
      offer(e.start);
      offer(e.end);
    }
  } else {
    const api::MeshBuffers& mesh = body.mesh;
    const std::size_t points = mesh.edge_point_count();
    for (const api::IndexRange& range : mesh.edge_ranges) {
      const std::uint64_t first = range.start;
      // Just the two ends of each polyline count as vertices: start 10 and count 5 offer points 10
      // and 14. The test for zero keeps count - 1 from wrapping.
      const std::uint64_t last = range.count == 0 ? first : first + range.count - 1;
      if (first < points) offer(mesh_point(mesh.edge_points, first));
      if (last < points) offer(mesh_point(mesh.edge_points, last));
    }
  }
  if (!best) return Fail(fmt::format("'{}' has no vertices", model.name));
  return MateGeometry{MatePoint{std::nullopt, *best}, "vertex"};
}

std::expected<std::vector<std::uint32_t>, std::string> cam_face_ids(const interface::Kernel& kernel,
                                                                    const ModelBody& body,
                                                                    const part::FaceSelector& selector,
                                                                    const part::ParameterScope& scope) {
  if (body.has_kernel_body()) {
    const auto& topology = body_topology(kernel, body);
    if (!topology) return Fail(topology.error());
    return select_body_faces(kernel, body, topology->faces, selector, scope);
  }
  auto ids = nearest_mesh_faces(body.mesh, selector, scope);
  // Ids are appended only to a successful result; an error from a near point passes through
  // unchanged. An empty list is left for resolve_cam_faces to report.
  if (ids) append_ids(*ids, selector.ids);
  return ids;
}

}  // namespace

// Stops at the first coordinate that cannot be evaluated and puts the label before its message, so
// that a bad second near point of a face reads "face.near[1]: ...".
std::expected<Point3, std::string> eval_ref_point(const part::ParameterScope& scope, const part::ExprPoint3& point,
                                                  std::string_view label) {
  Point3 out;
  const part::Expr* exprs[] = {&point.x, &point.y, &point.z};
  for (std::size_t i = 0; i < 3; ++i) {
    auto v = part::expr_to_number(scope, *exprs[i]);
    if (!v) return Fail(fmt::format("{}: {}", label, v.error()));
    out[i] = *v;
  }
  return out;
}

// The pointer refers into model.bodies and is good only while the model lives and that vector is
// unchanged. On success it is not null. An unknown id fails with the list of known ones instead of
// falling back to the first body.
std::expected<const ModelBody*, std::string> body_by_id(const ComponentModel& model,
                                                        const std::optional<std::string>& id) {
  if (id) {
    for (const ModelBody& b : model.bodies) {
      if (b.id == *id) return &b;
    }
    std::vector<std::string_view> ids;
    for (const ModelBody& b : model.bodies) ids.push_back(b.id);
    return Fail(fmt::format("'{}' has no body '{}' (bodies: {})", model.name, *id, fmt::join(ids, ", ")));
  }
  // front() on an empty vector is undefined, so this test has to come first.
  if (model.bodies.empty()) return Fail(fmt::format("'{}' has no bodies", model.name));
  return &model.bodies.front();
}

std::expected<const ModelBody*, std::string> nearest_body_to_hint(const ComponentModel& model, const MateRef& ref,
                                                                   const part::ParameterScope& scope) {
  std::optional<Point3> hint;
  // The hint is one point: the vertex, else the first near point of the face, else that of the
  // edge. Further near points do not affect the choice of body.
  if (ref.vertex) {
    auto p = eval_ref_point(scope, *ref.vertex, "vertex");
    if (!p) return Fail(std::move(p.error()));
    hint = *p;
  } else if (ref.face && ref.face->near && !ref.face->near->empty()) {
    auto p = eval_ref_point(scope, ref.face->near->front(), "face.near");
    if (!p) return Fail(std::move(p.error()));
    hint = *p;
  } else if (ref.edge && ref.edge->near && !ref.edge->near->empty()) {
    auto p = eval_ref_point(scope, ref.edge->near->front(), "edge.near");
    if (!p) return Fail(std::move(p.error()));
    hint = *p;
  }
  // A selector without near points, such as one made of ids alone, gives no hint and so gets the
  // first body.
  if (!hint) return body_by_id(model, std::nullopt);
  if (model.bodies.empty()) return Fail(fmt::format("'{}' has no bodies", model.name));
  if (model.bodies.size() == 1) return &model.bodies.front();
  const ModelBody* best = nullptr;
  double best_d = 0.0;
  for (const ModelBody& b : model.bodies) {
    double d = 0.0;
    for (std::size_t a = 0; a < 3; ++a) {
      const double below = b.bbox.min[a] - (*hint)[a];
      const double above = (*hint)[a] - b.bbox.max[a];
      // How far the hint lies outside the box along this axis, or 0 within it. For a box from 0 to
      // 10 and a hint at 13 it is 3, which adds 9 to the squared distance. A hint inside several
      // boxes scores 0 for each, and the first body wins.
      const double out = below > 0.0 ? below : (above > 0.0 ? above : 0.0);
      d += out * out;
    }
    if (!best || d < best_d) {
      best = &b;
      best_d = d;
    }
  }
  return best;
}

double bbox_diagonal(const api::BoundingBox& box) {
  // A box whose minimum exceeds its maximum is taken as empty; its corners would otherwise give a
  // misleading size.
  if (box.min.x > box.max.x) return 0.0;
  return core::distance(box.min, box.max);
}

// Needs a body with cells and a kernel handle, so callers check has_kernel_body first. They hold
// the result by reference and copy its error, since it stays with the cells.
const std::expected<BodyTopology, std::string>& body_topology(const interface::Kernel& kernel, const ModelBody& body) {
  return body.cells->topology(kernel, body.handle);
}

std::expected<std::vector<std::uint32_t>, std::string> select_body_faces(const interface::Kernel& kernel,
                                                                         const ModelBody& body,
                                                                         std::span<const adapter::FaceOutline> faces,
                                                                         const part::FaceSelector& selector,
                                                                         const part::ParameterScope& scope) {
  std::vector<part::SelectorFace> listed;
  listed.reserve(faces.size());
  for (const adapter::FaceOutline& f : faces) listed.push_back(part::selector_face(f));
  std::optional<std::span<const part::SelectorFaceClass>> classes;
  // offers_modeler has to be asked first; the short circuit keeps modeler() from being called on a
  // kernel that offers none.
  const bool has_extensions = kernel.offers_modeler() && kernel.modeler().offers_extensions();
  // Classification is requested only for a selector that depends on it. In other cases classes
  // stays unset, which the resolver can tell apart from an empty list.
  if (part::selector_needs_classification(selector) && has_extensions) {
    const auto& classified = body.cells->classification(kernel, body.handle);
    if (!classified) return Fail(classified.error());
    // A view of the list held by the cells, not a copy.
    classes = std::span<const part::SelectorFaceClass>(*classified);
  }
  return part::resolve_face_selector(selector, listed, classes, face_distance_provider(kernel, body.handle),
                                     selector_box(body.bbox), scope);
}

std::expected<MateGeometry, std::string> resolve_face_ref(const interface::Kernel& kernel, const ComponentModel& model,
                                                          const ModelBody& body, const part::FaceSelector& selector,
                                                          double scale, const part::ParameterScope& scope) {
  std::vector<MateGeometry> found;
  if (body.has_kernel_body()) {
    const auto& topology = body_topology(kernel, body);
    if (!topology) return Fail(topology.error());
    auto ids = select_body_faces(kernel, body, topology->faces, selector, scope);
    if (!ids) return Fail(std::move(ids.error()));
    for (const std::uint32_t id : *ids) {
      const auto entry = std::find_if(topology->faces.begin(), topology->faces.end(),
                                      [&](const adapter::FaceOutline& f) { return f.face_id == id; });
      // A placeholder error; both branches below overwrite it.
      std::expected<MateGeometry, std::string> geometry = Fail(std::string());
      // A planar face with a normal and an origin is answered from the topology alone, without
      // asking for measurements.
      if (entry != topology->faces.end() && entry->planar && entry->normal && entry->origin) {
        geometry = outline_plane(*entry);
      } else {
        const auto& measured = body.cells->measurements(kernel, body.handle);
        const adapter::FaceMeasurement* face = nullptr;
        if (measured) {
          const auto it = std::find_if(measured->faces.begin(), measured->faces.end(),
                                       [&](const adapter::FaceMeasurement& m) { return m.face_id == id; });
          if (it != measured->faces.end()) face = &*it;
        }
        // Failed measurements, or none for this face, are not an error: the geometry is then
        // derived from the body's display mesh.
        geometry = face ? measure::face_measurement_geometry(*face) : measure::mesh_face_mate_geometry(body.mesh, id);
      }
      if (!geometry) return geometry;
      found.push_back(std::move(*geometry));
    }
    // Several faces may match as long as they describe the same geometry within the tolerance, for
    // example two coplanar faces.
    return measure::unique_selector_geometry(found, "face", std::max(scale * kExactMergeFactor, kExactMergeFloor));
  }
  // The mesh path can search by near points and ids alone, so a selector that filters by plane or
  // normal is refused before any work is done.
  if (selector.plane || selector.normal) {
    return Fail(fmt::format("'{}' is a STEP component: select faces with near or ids", model.name));
  }
  auto ids = nearest_mesh_faces(body.mesh, selector, scope);
  if (!ids) return Fail(std::move(ids.error()));
  // Near matches come first and explicit ids after them; both go through the same lookup and
  // merge.
  append_ids(*ids, selector.ids);
  if (ids->empty()) return Fail(std::string("the face selector needs near or ids for a STEP component"));
  for (const std::uint32_t id : *ids) {
    auto geometry = measure::mesh_face_mate_geometry(body.mesh, id);
    if (!geometry) return geometry;
    found.push_back(std::move(*geometry));
  }
  return measure::unique_selector_geometry(found, "face", std::max(scale * kMeshMergeFactor, kMeshMergeFloor));
}

std::expected<MateGeometry, std::string> resolve_edge_ref(const interface::Kernel& kernel, const ComponentModel& model,
                                                          const ModelBody& body, const part::EdgeSelector& selector,
                                                          double scale, const part::ParameterScope& scope) {
  std::vector<MateGeometry> found;
  if (body.has_kernel_body()) {
    const auto& topology = body_topology(kernel, body);
    if (!topology) return Fail(topology.error());
    std::vector<measure::EdgeMeasurement> edges;
    edges.reserve(topology->edges.size());
    for (const adapter::EdgeDescription& e : topology->edges) {
      // Shapes other than lines and circles all become Curve for the selector. The geometry itself
      // is later taken from the topology entry, which keeps the original shape.
      const measure::EdgeKind kind = e.shape == adapter::EdgeShape::Line     ? measure::EdgeKind::Line
                                     : e.shape == adapter::EdgeShape::Circle ? measure::EdgeKind::Circle
                                                                             : measure::EdgeKind::Curve;
      edges.push_back({e.edge_id, kind, e.direction, e.radius, e.points});
    }
    const measure::EdgeSelectionBox box{body.bbox.min, body.bbox.max};
    auto ids = measure::resolve_edge_selector(selector, edges, box, scope);
    if (!ids) return Fail(std::move(ids.error()));
    for (const std::uint32_t id : *ids) {
      const auto entry = std::find_if(topology->edges.begin(), topology->edges.end(),
                                      [&](const adapter::EdgeDescription& e) { return e.edge_id == id; });
      // Guards the dereference below when a selected id has no topology entry.
      if (entry == topology->edges.end()) return Fail(fmt::format("no edge {}", id));
      auto geometry = measure::edge_description_geometry(*entry);
      if (!geometry) return geometry;
      found.push_back(std::move(*geometry));
    }
    return measure::unique_selector_geometry(found, "edge", std::max(scale * kExactMergeFactor, kExactMergeFloor));
  }
  // As for faces, filters that describe an edge by its properties are refused here, which leaves
  // near and ids.
  if (selector.all || selector.parallel || selector.type || selector.plane || selector.radius) {
    return Fail(fmt::format("'{}' is a STEP component: select edges with near or ids", model.name));
  }
  auto ids = nearest_mesh_edges(body.mesh, selector, scope);
  if (!ids) return Fail(std::move(ids.error()));
  append_ids(*ids, selector.ids);
  if (ids->empty()) return Fail(std::string("the edge selector needs near or ids for a STEP component"));
  for (const std::uint32_t id : *ids) {
    const auto target = measure::classify_edge_curve(body.mesh, id);
    if (!target) return Fail(fmt::format("no edge {}", id));
    const measure::MeasuredEntity& e = target->entity;
    // The curve recognised in the mesh is repacked for the geometry function. A missing start
    // becomes a default point, while the other optional parts are passed on as they are.
    auto geometry = measure::edge_mate_geometry({.word = e.geometry,
                                                 .point = e.start.value_or(Point3{}),
                                                 .direction = e.direction,
                                                 .centre = e.center,
                                                 .radius = e.radius,
                                                 .axis = e.axis});
    if (!geometry) return geometry;
    found.push_back(std::move(*geometry));
  }
  return measure::unique_selector_geometry(found, "edge", std::max(scale * kMeshMergeFactor, kMeshMergeFloor));
}

// Takes the height above the plane when the foot of p falls inside the triangle, else the nearest
// side. For (0,0,0), (4,0,0), (0,4,0), the point (1,1,3) gives 3; (-3,0,4) has its foot outside
// and gives 5, the distance to the corner at the origin.
double point_triangle_distance(const Point3& a, const Point3& b, const Point3& c, const Point3& p) {
  const Vector3 n = core::cross(b - a, c - a);
  const double length = core::magnitude(n);
  // Without a usable normal there is no plane to project onto, so a collapsed triangle is measured
  // by its sides alone.
  if (length > kDegenerateTriangle) {
    const Vector3 unit = n / length;
    const double h = core::dot(p - a, unit);
    const Point3 q = p - h * unit;
    // True when q lies on the inner side of the directed edge. The normal comes from the same
    // corner order, so either winding works; a foot exactly on an edge counts as inside.
    const auto inner = [&](const Point3& from, const Point3& to) {
      return core::dot(core::cross(to - from, q - from), unit) >= 0.0;
    };
    if (inner(a, b) && inner(b, c) && inner(c, a)) return std::fabs(h);
  }
  return smaller(smaller(segment_distance(p, a, b), segment_distance(p, b, c)), segment_distance(p, c, a));
}

std::expected<MateGeometry, std::string> resolve_mate_ref(const interface::Kernel& kernel, const ComponentModel& model,
                                                          const MateRef& ref, const part::ParameterScope& scope) {
  // Exactly one geometry member must be set, and the rest of the function relies on it: each
  // branch may ignore the others, and the last line may use edge without testing it.
  const std::size_t keys = geometry_member_count(ref);
  if (keys == 0) return Fail(std::string("the reference needs one of face, edge, vertex, point, axis, plane"));
  if (keys > 1) return Fail(std::string("give only one of face, edge, vertex, point, axis, plane in a reference"));
  // Datum axes, datum planes and fixed points are settled before a body is chosen, so they resolve
  // even for a model without bodies.
  if (ref.axis) {
    static constexpr Vector3 kAxes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The enum value is the index into kAxes, so the table must keep the order of AxisName;
    // kNormals below is tied to BasePlane in the same way.
    return MateGeometry{MateAxis{std::nullopt, Point3{}, kAxes[static_cast<std::size_t>(*ref.axis)]}, "datum"};
  }
  if (ref.plane) {
    // The XZ plane's normal points along -Y.
    static constexpr Vector3 kNormals[] = {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}};
    return MateGeometry{MatePlane{Point3{}, kNormals[static_cast<std::size_t>(*ref.plane)]}, "datum"};
  }
  if (ref.point) {
    if (const auto* text = std::get_if<std::string>(&ref.point->value)) {
      // Other texts get this far because the readers accept any string for a point.
      if (*text != "origin") return Fail(fmt::format("point must be [x, y, z] or \"origin\" (got \"{}\")", *text));
      return MateGeometry{MatePoint{std::nullopt, Point3{}}, "point"};
    }
    auto p = eval_ref_point(scope, std::get<part::ExprPoint3>(ref.point->value), "point");
    if (!p) return Fail(std::move(p.error()));
    return MateGeometry{MatePoint{std::nullopt, *p}, "point"};
  }
  auto body = choose_body(model, ref, scope);
  if (!body) return Fail(std::move(body.error()));
  const double s = bbox_diagonal((*body)->bbox);
  if (ref.vertex) return resolve_vertex(kernel, model, **body, *ref.vertex, scope);
  // The scale is raised to at least 1 so that a tiny or empty box, whose diagonal may be 0, does
  // not shrink the merge tolerance towards nothing.
  if (ref.face) return resolve_face_ref(kernel, model, **body, *ref.face, std::max(s, 1.0), scope);
  return resolve_edge_ref(kernel, model, **body, *ref.edge, std::max(s, 1.0), scope);
}

std::expected<solver::CamMesh, std::string> resolve_cam_faces(const interface::Kernel& kernel,
                                                              const ComponentModel& model, const MateRef& ref,
                                                              const part::ParameterScope& scope) {
  if (!ref.face) return Fail(std::string("a cam mate's 'a' must be a face (face: {near: [[x, y, z]]} or ids)"));
  auto body = choose_body(model, ref, scope);
  if (!body) return Fail(std::move(body.error()));
  const ModelBody& b = **body;
  auto ids = cam_face_ids(kernel, b, *ref.face, scope);
  if (!ids) return Fail(std::move(ids.error()));
  if (ids->empty()) return Fail(std::string("the face selector matched nothing"));
  // The loops below go over the faces and ask whether each is wanted, so an id listed twice does
  // not add its triangles twice.
  const auto wanted = [&](std::uint32_t id) { return std::find(ids->begin(), ids->end(), id) != ids->end(); };
  solver::CamMesh mesh;
  if (b.has_kernel_body()) {
    // A failed measurement is passed over without an error; the mesh stays empty and the display
    // mesh is tried next.
    if (const auto& measured = b.cells->measurements(kernel, b.handle)) {
      for (const adapter::FaceMeasurement& face : measured->faces) {
        if (!wanted(face.face_id)) continue;
        for (const auto& t : face.triangles) {
          // Triangles with an index past the positions are dropped one at a time, and the rest of
          // the face is kept.
          if (t[0] >= face.positions.size() || t[1] >= face.positions.size() || t[2] >= face.positions.size()) continue;
          mesh.push_back({face.positions[t[0]], face.positions[t[1]], face.positions[t[2]]});
        }
      }
    }
  }
  // Reached by bodies without a kernel body and also by those whose measurements gave no usable
  // triangle for the wanted faces.
  if (mesh.empty()) {
    const std::size_t faces = std::min(b.mesh.face_ranges.size(), b.mesh.face_ids.size());
    for (std::size_t f = 0; f < faces; ++f) {
      if (!wanted(b.mesh.face_ids[f])) continue;
      for_each_range_triangle(b.mesh, b.mesh.face_ranges[f],
                              [&](const Point3& p0, const Point3& p1, const Point3& p2) { mesh.push_back({p0, p1, p2}); });
    }
  }
  if (mesh.empty()) return Fail(std::string("the selected face has no triangles"));
  return mesh;
}

// Chooses the word that names a reference to the user. A datum keeps its prefix; otherwise the
// label is used where it is more telling than the primitive, so an axis labelled "cylinder" stays
// "cylinder" while one with an unlisted label becomes "axis".
std::string reference_kind_name(const MatePrimitive& primitive, std::string_view label) {
  const std::string_view kind = measure::primitive_kind_name(primitive);
  if (label == "datum") return fmt::format("datum {}", kind);
  // The cases follow the order of the alternatives in MatePrimitive: plane, axis, point.
  // Reordering that variant would change the names without a compile error.
  switch (primitive.index()) {
    case 0: return "plane";
    case 1: return label == "line" || label == "cylinder" ? std::string(label) : std::string("axis");
    case 2: return label == "sphere" || label == "vertex" ? std::string(label) : std::string("point");
    default: return std::string(label);
  }
}

// Appends one name per reference in the given order and keeps what names already holds, so
// repeated calls build up a single list.
void extend_name_list(std::vector<std::string>& names, std::span<const PlacedGeometry> references) {
  for (const PlacedGeometry& r : references) names.push_back(reference_kind_name(r.geometry.primitive, r.geometry.label));
}

}  // namespace lv::assembly
