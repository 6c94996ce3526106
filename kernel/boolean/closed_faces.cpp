/*
 * Swaps each torus face that has no boundary loops for a four-by-four grid of bounded faces and
 * rebuilds the solid. The public function walks the shells, copies other faces unchanged and sends
 * each edgeless torus through a helper that builds corners, then arcs, then loops. Neighbouring
 * quarters share the same vertices and edges, across the wrap of both parameters too. One failed
 * arc or face abandons the whole result, never leaving a partly split solid.
 */
#include "kernel/boolean/closed_faces.hpp"

#include <array>
#include <variant>
#include <vector>

#include "kernel/adapter/face_table.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/modeling/profile_edges.hpp"

namespace lv::boolean {

namespace {

bool edgeless_torus(const topology::Face& face) {
  // The loop test comes first, so the surface cell is read only for faces without boundaries.
  if (!face.boundaries.empty()) return false;
  return face.surface_cell.with([](const geometry::Surface& s) {
    return std::holds_alternative<geometry::ToroidalSurface>(static_cast<const geometry::Surface::variant&>(s));
  });
}

// The sixteen quarter faces of a whole torus face, loops counter-clockwise
// in the surface's parameters (about its own normal), as the face's none
// were; nothing when an arc cannot be made.
std::optional<std::vector<topology::Face>> quarter_faces(const topology::Face& face) {
  constexpr int n = kTorusQuarters;
  const geometry::Surface surface = face.surface();
  const auto [u_range, v_range] = geometry::surface_range_tuple(surface);
  // Indices are doubles so that halves give arc midpoints: with n = 4, i = 0.5 lies an eighth of
  // the way along the range.
  const auto u_at = [&](double i) { return u_range.first + (u_range.second - u_range.first) * i / n; };
  const auto v_at = [&](double j) { return v_range.first + (v_range.second - v_range.first) * j / n; };
  const auto point = [&](double i, double j) { return geometry::surface_subs(surface, u_at(i), v_at(j)); };

  std::vector<std::vector<topology::Vertex>> corners(n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) corners[i].emplace_back(point(i, j));
  }
  // Index n wraps to 0, so corner(4, j) is the very vertex of corner(0, j) and the last arc closes
  // on the first.
  const auto corner = [&](int i, int j) -> const topology::Vertex& { return corners[i % n][j % n]; };
  // along_u[i][j] runs from corner (i, j) to (i + 1, j), along_v[i][j] from
  // (i, j) to (i, j + 1).
  std::vector<std::vector<topology::Edge>> along_u(n);
  std::vector<std::vector<topology::Edge>> along_v(n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      auto u_arc = modeling::new_arc_edge(corner(i, j), corner(i + 1, j), point(i + 0.5, j));
      auto v_arc = modeling::new_arc_edge(corner(i, j), corner(i, j + 1), point(i, j + 0.5));
      if (!u_arc || !v_arc) return std::nullopt;
      along_u[i].push_back(std::move(*u_arc));
      along_v[i].push_back(std::move(*v_arc));
    }
  }
  // Loops need arcs from the next row and column, so all arcs must exist before this pass.
  std::vector<topology::Face> out;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      topology::Wire loop;
      // Each arc serves two quarters in opposite directions: along_u[0][1] runs forward in quarter
      // (0, 1) and inverted in quarter (0, 0).
      loop.edges = {along_u[i][j], along_v[(i + 1) % n][j], along_u[i][(j + 1) % n].inverse(), along_v[i][j].inverse()};
      auto quarter = topology::Face::try_new({std::move(loop)}, surface, face.orientation);
      if (!quarter) return std::nullopt;
      quarter->id = face.id;
      out.push_back(std::move(*quarter));
    }
  }
  return out;
}

}  // namespace

std::optional<topology::Solid> split_edgeless_tori(std::span<const topology::Shell> shells) {
  bool any = false;
  std::vector<topology::Shell> out;
  for (const topology::Shell& shell : shells) {
    topology::Shell copy;
    for (const topology::Face& face : shell.faces) {
      if (!edgeless_torus(face)) {
        copy.faces.push_back(face);
        continue;
      }
      auto quarters = quarter_faces(face);
      if (!quarters) return std::nullopt;
      any = true;
      // The sixteen quarters take the face's place in order, so later faces of the shell move up
      // by fifteen indices.
      for (topology::Face& q : *quarters) copy.faces.push_back(std::move(q));
    }
    out.push_back(std::move(copy));
  }
  if (!any) return std::nullopt;
  auto solid = adapter::solid_from_shells(std::move(out), "torus");
  if (!solid) return std::nullopt;
  return std::move(*solid);
}

}  // namespace lv::boolean
