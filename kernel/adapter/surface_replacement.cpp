/*
 * Rebuilds a shell around changed face surfaces in stages, each needing the finished result of the
 * one before: target surfaces, the maps from vertices and edges to their faces, new vertex points,
 * edge curves, then faces. Element identity ties the stages together, so an edge or vertex used by
 * several faces is rebuilt once and stays shared. Curves are computed on the worker pool from a
 * context that nothing changes meanwhile. The cases that need no tracing are decided in
 * edge_shortcut, which runs in a sequential pass first and again inside rebuild_edge.
 */
#include "kernel/adapter/surface_replacement.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "kernel/adapter/face_meeting.hpp"
#include "kernel/adapter/meeting_curve.hpp"
#include "kernel/adapter/point_text.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;

// Keeps first-met order and drops repeats, so an edge that one face uses twice lists that face
// once and counts as having one face in edge_shortcut.
void add_face_once(std::vector<std::size_t>& list, std::size_t f) {
  if (std::find(list.begin(), list.end(), f) == list.end()) list.push_back(f);
}

double tolerance_of(std::span<const double> tolerances, std::size_t f) {
  return f < tolerances.size() ? tolerances[f] : 0.0;
}

// Twice the largest allowance of the faces, NaN values left out.
double allowance(std::span<const double> tolerances, std::span<const std::size_t> faces) {
  // Starting at 0 makes negative entries count as 0, and a NaN fails the comparison below.
  // Tolerances 0.001, NaN and 0.003 give 0.006.
  double largest = 0.0;
  for (const std::size_t f : faces) {
    const double t = tolerance_of(tolerances, f);
    if (t > largest) largest = t;
  }
  return 2.0 * largest;
}

bool is_planar_surface(const geometry::Surface& s) { return std::holds_alternative<geometry::Plane>(s); }

}  // namespace

// Three outcomes: a curve when the edge is settled without tracing, an error when it cannot be
// rebuilt, and nullopt when the caller must trace it. nullopt is returned only after the check for
// exactly two faces, which rebuild_edge relies on when it indexes them.
std::optional<std::expected<geometry::Curve, std::string>> edge_shortcut(const topology::Edge& edge,
                                                                          std::span<const std::size_t> edge_faces,
                                                                          const EdgeRebuildContext& c) {
  const topology::Vertex& va = edge.vertices[0];
  const topology::Vertex& vb = edge.vertices[1];
  const Vector3 q = c.displacements->at(va.identity());
  const Vector3 r = c.displacements->at(vb.identity());
  const bool any_moved = std::any_of(edge_faces.begin(), edge_faces.end(), [&](std::size_t f) { return c.moved[f]; });
  const Vector3 zero{0.0, 0.0, 0.0};
  // Tested before the face count, so an untouched edge passes whatever number of faces it has.
  // Both conditions are needed: a face can move while the two ends stay put, and the curve between
  // them still has to follow the new surface.
  if (!any_moved && q == zero && r == zero) return edge.curve();
  if (edge_faces.size() != 2) {
    return std::unexpected(
        fmt::format("an edge is shared by {} faces; only manifold solids can be modified", edge_faces.size()));
  }
  const Point3 a = va.point();
  const Point3 b = vb.point();
  const Point3 a2 = c.new_vertices->at(va.identity()).point();
  const Point3 b2 = c.new_vertices->at(vb.identity()).point();
  // Positive while the new edge still points broadly the way the old one did, negative once its
  // ends have passed each other.
  const double along = core::dot(b2 - a2, b - a);
  const bool line = edge.curve_cell.with([](const geometry::Curve& curve) {
    return std::holds_alternative<geometry::Line>(curve);
  });
  if (is_planar_surface(c.targets[edge_faces[0]]) && is_planar_surface(c.targets[edge_faces[1]]) && line) {
    // An old edge of length 2 that shrinks to 0.5 in the same direction gives along = 1, far above
    // the limit 4e-9, and is kept; turned round it gives -1 and fails. NaN needs its own test
    // because the comparison is false for it.
    if (core::magnitude2(b - a) * kPlanarEdgeCollapse >= along || std::isnan(along)) {
      return std::unexpected(fmt::format("the edge from {} to {} collapses", point_text(a, 2), point_text(b, 2)));
    }
    return geometry::Curve{geometry::Line{a2, b2}};
  }
  // The length condition lets closed and very short edges through, since their end-to-end
  // direction says nothing: at scale 100 edges up to 1e-7 long are exempt. Writing the test as a
  // negation makes a NaN count as a collapse.
  if (core::distance(a, b) > kEdgeTurnLength * c.scale && !(along > 0.0)) {
    return std::unexpected(fmt::format("an edge near {} collapses", point_text(a, 2)));
  }
  return std::nullopt;
}

std::expected<geometry::Curve, std::string> rebuild_edge(const topology::Edge& edge,
                                                         std::span<const std::size_t> edge_faces,
                                                         const EdgeRebuildContext& c) {
  cancel::check_cancelled();
  if (auto shortcut = edge_shortcut(edge, edge_faces, c)) return std::move(*shortcut);
  const topology::Vertex& va = edge.vertices[0];
  const topology::Vertex& vb = edge.vertices[1];
  const Point3 a = va.point();
  const geometry::Curve old_curve = edge.curve();
  const double tol = allowance(c.tolerances, edge_faces);
  // Both lists follow the order of edge_faces, so an index means the same face before and after.
  // The hints come from the old curve on the old surfaces, while the tracing runs on the targets.
  const std::vector<geometry::Surface> current = {c.faces[edge_faces[0]].surface(), c.faces[edge_faces[1]].surface()};
  const std::vector<geometry::Surface> targets = {c.targets[edge_faces[0]], c.targets[edge_faces[1]]};
  auto traced = trace_meeting_curve(c.new_vertices->at(va.identity()).point(),
                                    c.new_vertices->at(vb.identity()).point(),
                                    displaced_edge_point(old_curve, c.displacements->at(va.identity()),
                                                         c.displacements->at(vb.identity())),
                                    edge_point_hints(old_curve, current), c.scale, tol, targets);
  if (!traced) {
    // An empty text from the tracer stands for a degenerate edge, and the message is made here,
    // where the edge's position is known.
    if (traced.error().empty()) return std::unexpected(fmt::format("an edge near {} degenerates", point_text(a, 2)));
    return std::unexpected(std::move(traced.error()));
  }
  return geometry::Curve{std::move(*traced)};
}

std::expected<SurfaceReplacement, std::string> replace_face_surfaces(
    std::span<const topology::Face> faces, std::span<const std::optional<geometry::Surface>> target_list,
    std::span<const double> tolerances, double scale) {
  if (target_list.size() != faces.size()) return std::unexpected(std::string("internal: face count mismatch"));
  const std::size_t n = faces.size();
  // Complete before the vertex loop takes pointers into it and the context takes a span of it, so
  // it must not grow after this loop.
  std::vector<geometry::Surface> targets;
  targets.reserve(n);
  // Plain bools (a std::vector<bool> has no span).
  const std::unique_ptr<bool[]> moved(new bool[std::max<std::size_t>(n, 1)]());
  for (std::size_t f = 0; f < n; ++f) {
    moved[f] = target_list[f].has_value();
    targets.push_back(target_list[f] ? *target_list[f] : faces[f].surface());
  }

  SurfaceReplacement out;
  // Vertices in the order first met, with their faces and points.
  std::vector<topology::Vertex> vertices;
  std::unordered_map<const void*, std::vector<std::size_t>> vertex_faces;
  std::unordered_map<const void*, Point3> vertex_points;
  for (std::size_t f = 0; f < n; ++f) {
    for (const topology::Wire& wire : faces[f].boundaries) {
      for (const topology::Edge& use : wire.edges) {
        auto [slot, fresh] = out.edge_faces.try_emplace(use.identity());
        // The first use met represents the edge; its own orientation flag does not matter later,
        // because each use's flag is restored when the faces are rebuilt.
        if (fresh) out.edges.push_back(use);
        add_face_once(slot->second, f);
        for (const topology::Vertex& v : use.vertices) {
          auto [vslot, vfresh] = vertex_faces.try_emplace(v.identity());
          if (vfresh) {
            vertices.push_back(v);
            vertex_points.emplace(v.identity(), v.point());
          }
          add_face_once(vslot->second, f);
        }
      }
    }
  }

  std::unordered_map<const void*, Vector3> displacements;
  for (const topology::Vertex& v : vertices) {
    cancel::check_cancelled();
    const std::vector<std::size_t>& vf = vertex_faces.at(v.identity());
    const Point3 old = vertex_points.at(v.identity());
    Point3 placed = old;
    // One moved face is enough to place the vertex again, and then all its faces take part, the
    // unmoved ones with their old surfaces. Otherwise the point is kept exactly, giving the zero
    // displacement that edge_shortcut compares against.
    if (std::any_of(vf.begin(), vf.end(), [&](std::size_t f) { return moved[f]; })) {
      std::vector<const geometry::Surface*> surfaces;
      std::vector<geometry::SurfaceHint> hints;
      for (const std::size_t f : vf) {
        // The search runs on the old surface, where the old point belongs; hints[i] goes with
        // surfaces[i].
        hints.push_back(
            geometry::surface_search_nearest_parameter(faces[f].surface(), old, std::nullopt, kSearchTrials));
        surfaces.push_back(&targets[f]);
      }
      auto met = meet_moved_faces(old, surfaces, hints, scale, allowance(tolerances, vf));
      if (!met) return std::unexpected(std::move(met.error()));
      placed = *met;
    }
    displacements.emplace(v.identity(), placed - old);
    topology::Vertex nv(placed);
    out.new_vertices.emplace(v.identity(), std::move(nv));
  }

  // Points into local maps that are complete by now; they must stay unchanged while the workers
  // read them.
  const EdgeRebuildContext context{faces,        targets,   std::span<const bool>(moved.get(), n),
                                   &out.new_vertices, &displacements, tolerances, scale};
  // The edges settled without tracing are checked first, in order: the
  // first of them that fails bounds the edges that must be traced, since
  // only an earlier failure could be reported instead of it.
  std::size_t traced_edges = out.edges.size();
  std::optional<std::string> settled_failure;
  for (std::size_t i = 0; i < out.edges.size(); ++i) {
    const topology::Edge& e = out.edges[i];
    auto shortcut = edge_shortcut(e, out.edge_faces.at(e.identity()), context);
    // An edge that needs tracing gives nullopt and is passed over here. If edges 4 and 7 both
    // fail, the loop stops at 4 and only edges 0 to 3 are computed below.
    if (shortcut && !*shortcut) {
      traced_edges = i;
      settled_failure = std::move(shortcut->error());
      break;
    }
  }
  auto curves = pool::parallel_try_map_index(traced_edges, [&](std::size_t i) {
    const topology::Edge& e = out.edges[i];
    return rebuild_edge(e, out.edge_faces.at(e.identity()), context);
  });
  // Checked before settled_failure because these edges come earlier in the order. Past both checks
  // there is one curve for every edge, so the indexing below stays in range.
  if (!curves) return std::unexpected(std::move(curves.error()));
  if (settled_failure) return std::unexpected(std::move(*settled_failure));

  for (std::size_t i = 0; i < out.edges.size(); ++i) {
    const topology::Edge& e = out.edges[i];
    // Made from the stored vertex order, which is the direction the curve was rebuilt in.
    topology::Edge ne = topology::Edge::make(out.new_vertices.at(e.vertices[0].identity()),
                                             out.new_vertices.at(e.vertices[1].identity()), std::move((*curves)[i]));
    out.new_edges.emplace(e.identity(), std::move(ne));
  }

  out.faces.reserve(n);
  for (std::size_t f = 0; f < n; ++f) {
    // Built from the old face record so that its orientation flag carries
    // over; the wires have the old wires' structure.
    topology::Face face = faces[f];
    for (topology::Wire& wire : face.boundaries) {
      for (topology::Edge& use : wire.edges) {
        // Saved first because the assignment overwrites the whole use. Two faces that run along
        // the edge in opposite directions get the same new edge, each with its own flag.
        const bool sense = use.orientation;
        use = out.new_edges.at(use.identity());
        use.orientation = sense;
      }
    }
    // It keeps its stable id: the face it replaces.
    face.surface_cell = topology::SharedCell<geometry::Surface>(targets[f]);
    out.faces.push_back(std::move(face));
  }
  return out;
}

}  // namespace lv::adapter
