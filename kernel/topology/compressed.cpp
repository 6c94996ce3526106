/*
 * Turns faces that share vertices and edges into flat lists joined by index, and builds new faces
 * from such lists. On the way in, an element's identity decides what is shared, so an edge met in
 * two wires is stored once and named twice. On the way out, vertices come first, then edges, then
 * faces, since each stage looks up elements of the one before it and needs their ids already set.
 * A solid is handled one shell at a time, so an edge used by two shells is stored in both.
 */
#include "kernel/topology/compressed.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "kernel/cancel/cancel_token.hpp"

namespace lv::topology {
namespace {

// Ids of a stored list, entry i to element i below both lengths.
template <class Element>
void apply_ids(std::vector<Element>& elements, const std::optional<std::vector<StableId>>& ids) {
  // Without a list the elements keep the id they were built with; with 5 elements and 3 ids, the
  // last two do.
  if (!ids) return;
  const std::size_t n = std::min(elements.size(), ids->size());
  for (std::size_t i = 0; i < n; ++i) elements[i].id = (*ids)[i];
}

}  // namespace

CompressedShell compress_shell(std::span<const Face> faces) {
  CompressedShell out;
  std::unordered_map<const void*, std::uint64_t> vertex_index;
  std::unordered_map<const void*, std::uint64_t> edge_index;
  std::vector<StableId> vertex_ids;
  std::vector<StableId> edge_ids;
  std::vector<StableId> face_ids;
  bool any_id = false;
  std::size_t occurrences = 0;
  for (const Face& face : faces) {
    for (const Wire& wire : face.boundaries) occurrences += wire.edges.size();
  }
  // Each edge is normally used twice, and a closed shell has about as many
  // vertices as faces; reserving up front keeps the maps from rehashing.
  edge_index.reserve(occurrences / 2 + 1);
  // A cube has 6 faces of 4 edges, so 24 occurrences reserve 13 places for its 12 edges and 8
  // vertices.
  vertex_index.reserve(occurrences / 2 + 1);
  out.edges.reserve(occurrences / 2 + 1);

  auto number_vertex = [&](const Vertex& v) -> std::uint64_t {
    // The size before the push is the index the new point will get; a vertex seen before leaves
    // the lists alone.
    auto [it, inserted] = vertex_index.try_emplace(v.identity(), out.vertices.size());
    if (inserted) {
      out.vertices.push_back(v.point());
      vertex_ids.push_back(v.id);
      any_id = any_id || v.id != 0;
    }
    return it->second;
  };

  out.faces.reserve(faces.size());
  for (const Face& face : faces) {
    face_ids.push_back(face.id);
    any_id = any_id || face.id != 0;
    CompressedFace cface;
    cface.boundaries.reserve(face.boundaries.size());
    for (const Wire& wire : face.boundaries) {
      std::vector<CompressedEdgeIndex> indices;
      indices.reserve(wire.edges.size());
      for (const Edge& e : wire.edges) {
        auto found = edge_index.find(e.identity());
        if (found == edge_index.end()) {
          const std::uint64_t a = number_vertex(e.vertices[0]);
          const std::uint64_t b = number_vertex(e.vertices[1]);
          geometry::Curve curve = e.curve();
          // The index is the list size before the push below, and emplace may rehash, so found
          // takes the iterator it returns.
          found = edge_index.emplace(e.identity(), out.edges.size()).first;
          out.edges.push_back(CompressedEdge{{a, b}, std::move(curve)});
          edge_ids.push_back(e.id);
          any_id = any_id || e.id != 0;
        }
        indices.push_back(CompressedEdgeIndex{found->second, e.orientation});
      }
      cface.boundaries.push_back(std::move(indices));
    }
    // The stored wires go with the raw flag; wires from oriented_boundaries would be inverted a
    // second time once the face is rebuilt with a false flag.
    out.faces.push_back(CompressedFace{std::move(cface.boundaries), face.orientation, face.surface()});
  }
  // One nonzero id anywhere keeps all three lists, zeros included, so entry i still belongs to
  // element i.
  if (any_id) {
    out.vertex_stable_ids = std::move(vertex_ids);
    out.edge_stable_ids = std::move(edge_ids);
    out.face_stable_ids = std::move(face_ids);
  }
  return out;
}

CompressedSolid compress_solid(const Solid& solid) {
  CompressedSolid out;
  out.boundaries.reserve(solid.boundaries.size());
  for (const Shell& shell : solid.boundaries) out.boundaries.push_back(compress_shell(shell.faces));
  out.id_allocator = solid.id_allocator;
  if (!solid.attributes.is_empty()) out.attributes = solid.attributes;
  return out;
}

// Curves and surfaces are moved out along the way, so after an error the shell may be partly
// emptied and must not be reused.
std::expected<std::vector<Face>, TopologyError> extract_shell(CompressedShell&& shell) {
  std::vector<Vertex> vertices;
  vertices.reserve(shell.vertices.size());
  // Two equal points at different indices become two vertices; sharing comes from the index alone.
  for (const core::Point3& p : shell.vertices) vertices.emplace_back(p);
  apply_ids(vertices, shell.vertex_stable_ids);

  std::vector<Edge> edges;
  edges.reserve(shell.edges.size());
  for (CompressedEdge& ce : shell.edges) {
    cancel::check_cancelled();  // each edge's curve is checked against its vertices
    const auto [a, b] = ce.vertices;
    if (a >= vertices.size() || b >= vertices.size()) return std::unexpected(TopologyError::InvalidIndex);
    auto edge = Edge::try_new(vertices[a], vertices[b], std::move(ce.curve));
    if (!edge) return std::unexpected(edge.error());
    edges.push_back(std::move(*edge));
  }
  apply_ids(edges, shell.edge_stable_ids);

  std::vector<Face> faces;
  faces.reserve(shell.faces.size());
  for (CompressedFace& cf : shell.faces) {
    cancel::check_cancelled();
    std::vector<Wire> wires;
    wires.reserve(cf.boundaries.size());
    for (const auto& indices : cf.boundaries) {
      Wire wire;
      for (const CompressedEdgeIndex& ei : indices) {
        if (ei.index >= edges.size()) return std::unexpected(TopologyError::InvalidIndex);
        const Edge& e = edges[ei.index];
        wire.edges.push_back(ei.orientation ? e : e.inverse());
      }
      wires.push_back(std::move(wire));
    }
    auto face = Face::try_new(std::move(wires), std::move(cf.surface), cf.orientation);
    if (!face) return std::unexpected(face.error());
    faces.push_back(std::move(*face));
  }
  apply_ids(faces, shell.face_stable_ids);
  return faces;
}

std::expected<Solid, TopologyError> extract_solid(CompressedSolid&& solid) {
  Solid out;
  // compress_shell treats id 0 as no id, so a solid stored without an allocator goes on from 1.
  out.id_allocator.next = solid.id_allocator ? solid.id_allocator->next : 1;
  if (solid.attributes) out.attributes = std::move(*solid.attributes);
  out.boundaries.reserve(solid.boundaries.size());
  for (CompressedShell& shell : solid.boundaries) {
    auto faces = extract_shell(std::move(shell));
    if (!faces) return std::unexpected(faces.error());
    out.boundaries.push_back(Shell{std::move(*faces)});
  }
  return out;
}

}  // namespace lv::topology
