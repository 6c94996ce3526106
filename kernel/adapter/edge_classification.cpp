/*
 * Sorts the edges of a face table into tangent, convex, concave or undefined, and answers
 * questions about single edges from the result. classify_edges makes one entry per table edge in
 * table order, and the lookups find an edge's entry by its table index, so classes and table must
 * belong together.
 */
#include "kernel/adapter/edge_classification.hpp"

#include "kernel/core/fault.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_probe.hpp"

namespace lv::adapter {
namespace {

// The direction in which face a walks the edge: the first use of it among
// its loops, as stored, turned for a reversed face (whose loops the face
// sees backwards). None when the face does not use the edge.
std::optional<bool> walked_forward(const topology::Face& face, const topology::Edge& edge) {
  for (const topology::Wire& wire : face.boundaries) {
    for (const topology::Edge& use : wire.edges) {
      // Equal flags mean forward: a reversed use in a reversed face is turned twice.
      if (use.same(edge)) return use.orientation == face.orientation;
    }
  }
  return std::nullopt;
}

// Judges the whole edge by the two outward normals at its middle parameter. The result stays
// unclassified unless exactly two different faces meet there and both have a normal.
EdgeClass classify(const FaceTable& table, std::size_t e) {
  EdgeClass c;
  c.faces = table.edge_faces.at(e);
  c.edge = static_cast<std::uint32_t>(e);
  if (c.faces.size() != 2 || c.faces[0] == c.faces[1]) return c;
  const topology::Face& a = table.faces.at(c.faces[0]);
  const topology::Face& b = table.faces.at(c.faces[1]);
  const geometry::Curve curve = table.edges[e].curve();
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  const double tm = (t0 + t1) * 0.5;
  const core::Point3 p = geometry::curve_subs(curve, tm);
  const auto na = geometry::face_normal_at_point(p, a.surface(), a.orientation);
  if (!na) return c;
  const auto nb = geometry::face_normal_at_point(p, b.surface(), b.orientation);
  if (!nb) return c;
  if (core::dot(*na, *nb) > kTangentEdgeDot) {
    c.tangent = true;
    return c;
  }
  core::Vector3 t = geometry::curve_der(curve, tm);
  if (const auto forward = walked_forward(a, table.edges[e]); forward && !*forward) t = -t;
  // On a box, top normal (0,0,1) and side normal (1,0,0) cross to (0,1,0). The top face walks that
  // edge along +y, so the product is 1 and the edge is convex; a wall rising there, with normal
  // (-1,0,0), gives -1.
  c.convexity = core::dot(core::cross(*na, *nb), t) > 0.0 ? Convexity::Convex : Convexity::Concave;
  return c;
}

// Null when the edge is unknown or the classes are too few; the two queries below then answer not
// tangent and Undefined.
const EdgeClass* class_of(const FaceTable& table, std::span<const EdgeClass> classes, const topology::Edge& edge) {
  const auto it = table.edge_index.find(edge.identity());
  if (it == table.edge_index.end() || it->second >= classes.size()) return nullptr;
  return &classes[it->second];
}

}  // namespace

std::vector<EdgeClass> classify_edges(const FaceTable& table) {
  std::vector<EdgeClass> out;
  out.reserve(table.edges.size());
  for (std::size_t e = 0; e < table.edges.size(); ++e) out.push_back(classify(table, e));
  return out;
}

// Returns the given face itself when no other face uses the edge, as on a seam, so callers must
// test for that. Unlike the class lookups, it throws for an unknown edge.
std::uint32_t face_across(const FaceTable& table, std::uint32_t face, const topology::Edge& edge) {
  const auto it = table.edge_index.find(edge.identity());
  if (it == table.edge_index.end()) throw core::KernelFault("face_across: the edge is not in the face table");
  for (const std::uint32_t f : table.edge_faces.at(it->second)) {
    if (f != face) return f;
  }
  return face;
}

bool edge_is_tangent(const FaceTable& table, std::span<const EdgeClass> classes, const topology::Edge& edge) {
  const EdgeClass* c = class_of(table, classes, edge);
  return c != nullptr && c->tangent;
}

Convexity edge_convexity(const FaceTable& table, std::span<const EdgeClass> classes, const topology::Edge& edge) {
  const EdgeClass* c = class_of(table, classes, edge);
  return c != nullptr ? c->convexity : Convexity::Undefined;
}

}  // namespace lv::adapter
