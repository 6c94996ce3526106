#pragma once
// The records of a chain fillet: a wire of edges, each bordering its shared
// (near) face and its adjacent (far) face, rounded as one blend. As a rule
// one face borders the whole chain; across a tangent junction where both
// sides change faces (two seams ending at one vertex, such as a chamfer's
// edge on a rounded outline) the near face changes too.
// Every edge gets its section (a rational B-spline surface whose row 0 lies on
// the shared face, its last row on the edge's adjacent face, its first and
// last columns the cross-sections at the edge's start and end); chain vertex
// v joins edge v - 1 to edge v.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kernel/fillet/fillet_options.hpp"
#include "kernel/fillet/fillet_shell.hpp"
#include "kernel/fillet/radius_law.hpp"

namespace lv::fillet {

// What the wire fillet hands to the chain construction.
struct FilletChain {
  // n >= 2 oriented edges in chain order.
  FilletWire wire;
  // The adjacent face of every edge, in chain order.
  std::vector<std::size_t> adjacent_faces;
  // The chain's radius function of the chain parameter (owned by the caller).
  const RadiusFunction& radius;
  FilletOptions options;
  // The shared face of every edge, in chain order: the face that walks the
  // edge in the chain's direction.
  std::vector<std::size_t> shared_faces;
  std::uint64_t sections = 0;
};

// What lies around a free end of an open chain.
struct ChainEnd {
  // 0: no end face; 1: the blend runs into `end_face`.
  std::uint8_t kind = 0;
  std::size_t end_face = 0;
  // The shared face's boundary edge that meets the chain at its end vertex
  // (before the first edge at the start, after the last at the end), and the
  // adjacent face's first other edge at the end vertex, as walked.
  FilletEdge shared_neighbour;
  FilletEdge side_neighbour;
  topology::Vertex vertex;
};

// What happens at one chain vertex: where the sections before and after it
// are trimmed on their near (shared-face) and far (adjacent-face) contact
// curves, the two vertices bounding the junction, and the junction edge from
// the near to the far vertex (id 0, orientation true).
struct ChainJunction {
  double before_near = 0.0;
  double before_far = 0.0;
  double after_near = 0.0;
  double after_far = 0.0;
  topology::Vertex near_vertex;
  topology::Vertex far_vertex;
  FilletEdge edge;
};

// An end edge the chain construction also puts into an end face: the face's
// index and the junction edge (its vertices a = near, b = far, its curve cell
// and id), set into the gap between a and b.
struct EndCurve {
  std::size_t face = 0;
  FilletEdge edge;
};

// The chain parameter of each edge's start and its share of the chain, by
// the edges' lengths (10-chord polylines); equal shares when the chain's
// length is at most 1e-6. None for an empty wire.
struct ChainParameters {
  std::vector<double> starts;
  std::vector<double> shares;
};
[[nodiscard]] std::optional<ChainParameters> chain_parameters(const FilletWire& wire);

// start_i + share_i for every edge.
[[nodiscard]] std::vector<double> chain_edge_ends(const ChainParameters& parameters);

// The cosine between edge a's end tangent and edge b's start tangent, each
// curve taken in its edge's direction.
[[nodiscard]] double junction_cosine(const FilletEdge& a, const FilletEdge& b);

}  // namespace lv::fillet
