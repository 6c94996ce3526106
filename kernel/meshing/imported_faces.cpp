/*
 * Turns a shell read from a STEP file into triangle buffers and edge lines. The driver at the end
 * picks one chord tolerance, divides each shell edge once into a shared polyline table, then hands
 * the job to a pass that meshes the faces in parallel. For each face, every wire becomes a closed
 * (u, v) loop, by the exact boundary at falling tolerances or else by a seeded projection, and the
 * loops are triangulated on the kernel form of the surface. Edges must be divided before the pass
 * runs, because the faces read that table. If the first run crashes, a robust run repeats the
 * whole work with a more tolerant point search.
 */
#include "kernel/meshing/imported_faces.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "kernel/api/crash_guard.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/io/curve_polyline.hpp"
#include "kernel/io/step_curve_eval.hpp"
#include "kernel/io/step_kernel_geometry.hpp"
#include "kernel/io/step_surface_eval.hpp"
#include "kernel/io/step_surface_search.hpp"
#include "kernel/io/step_uv_polyline.hpp"
#include "kernel/meshing/boundary_projection.hpp"
#include "kernel/meshing/face_boundary.hpp"
#include "kernel/meshing/face_pipeline.hpp"
#include "kernel/meshing/face_triangulation.hpp"
#include "kernel/meshing/param_grid.hpp"
#include "kernel/meshing/periodic.hpp"
#include "kernel/meshing/surface_point_search.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::meshing {
namespace sg = io::step_geometry;
namespace {

using Clock = std::chrono::steady_clock;

// An unbounded end on either side makes the whole range absent, so callers treat a half-open range
// like an infinite one.
std::optional<ParamRange> bounded(const geometry::ParameterRange& r) {
  if (r.first.kind == geometry::ParameterBound::Kind::Unbounded ||
      r.second.kind == geometry::ParameterBound::Kind::Unbounded) {
    return std::nullopt;
  }
  return ParamRange{r.first.value, r.second.value};
}

core::Point3 position(const BoundaryPoint& p) { return {p.x, p.y, p.z}; }

BoundaryPoint boundary_point(core::Point2 uv, const core::Point3& p) { return {uv.x, uv.y, p.x, p.y, p.z}; }

// Compares axis by axis, so it accepts a small cube around the point and not a sphere. A NaN
// coordinate fails the comparison and counts as apart.
bool coincident(const core::Point3& a, const core::Point3& b) {
  return std::abs(a.x - b.x) <= kExactBoundaryTolerance && std::abs(a.y - b.y) <= kExactBoundaryTolerance &&
         std::abs(a.z - b.z) <= kExactBoundaryTolerance;
}

bool is_periodic(const sg::Surface& surface) {
  const io::SurfacePeriodicity periodic = io::surface_periodicity(surface);
  return periodic.u || periodic.v;
}

// Moves an end point off a degenerate parameter line: onto the neighbour's
// u where the u derivative vanishes, onto its v where the v derivative does,
// when the surface point there stays on the end's 3D point.
void correct_pole(const sg::Surface& surface, BoundaryPoint& end, const BoundaryPoint& neighbour) {
  // The two derivative lengths are compared with each other and not with a fixed size, so the test
  // does not depend on the model's scale. With su = 0 and sv = 5 the end takes the neighbour's u
  // and keeps its own v. If both are zero the first branch wins.
  const double su = core::magnitude(io::step_surface_uder(surface, end.u, end.v));
  const double sv = core::magnitude(io::step_surface_vder(surface, end.u, end.v));
  if (!std::isfinite(su) || !std::isfinite(sv)) return;
  core::Point2 candidate;
  if (su <= kExactBoundaryTolerance * sv) {
    candidate = {neighbour.u, end.v};
  } else if (sv <= kExactBoundaryTolerance * su) {
    candidate = {end.u, neighbour.v};
  } else {
    return;
  }
  const core::Point3 p = position(end);
  const core::Point3 q = io::step_surface_subs(surface, candidate.x, candidate.y);
  // The allowed shift grows with the distance from the origin: a point 999 units away may move by
  // 1000 times the tolerance. Beyond that the end keeps its old parameters.
  if (core::magnitude(q - p) <= (core::magnitude(p - core::Point3{}) + 1.0) * kExactBoundaryTolerance) {
    end.u = candidate.x;
    end.v = candidate.y;
  }
}

// Appends a trace to a joined list: whole while the list is empty, without
// its first point afterwards.
void join_trace(std::vector<core::Point2>& joined, const std::vector<core::Point2>& trace) {
  if (joined.empty()) {
    joined = trace;
  } else if (!trace.empty()) {
    joined.insert(joined.end(), trace.begin() + 1, trace.end());
  }
}

// Joins the next edge's piece to the loop. Its first point is kept only when it meets the last one
// in 3D but has other parameters, as at a seam or a pole, where the loop needs both (u, v)
// corners. With equal parameters it would be a duplicate and is left out, and it is also left out
// when the 3D points are apart.
void join_piece(std::vector<BoundaryPoint>& joined, const std::vector<BoundaryPoint>& piece) {
  if (joined.empty() || piece.empty()) {
    joined.insert(joined.end(), piece.begin(), piece.end());
    return;
  }
  const BoundaryPoint& p = piece.front();
  const BoundaryPoint& q = joined.back();
  const bool same_uv = std::hypot(p.u - q.u, p.v - q.v) <= kPieceJoinParameterTolerance;
  const bool apart = !coincident(position(p), position(q));
  const std::size_t from = (same_uv || apart) ? 1 : 0;
  joined.insert(joined.end(), piece.begin() + static_cast<std::ptrdiff_t>(from), piece.end());
}

// The wire's entries in walking order with their effective orientations.
std::vector<topology::CompressedEdgeIndex> walking_order(const ImportedWire& wire, bool face_orientation) {
  std::vector<topology::CompressedEdgeIndex> out(wire.begin(), wire.end());
  if (!face_orientation) {
    // Walking a wire backwards takes both steps: the order is reversed and each entry flipped. The
    // entries (e1 forward, e2 backward) become (e2 forward, e1 backward), so each edge still ends
    // where the next begins.
    std::reverse(out.begin(), out.end());
    for (auto& entry : out) entry.orientation = !entry.orientation;
  }
  return out;
}

// A vanishing or non-finite tangent gives angle 0, which asks for no refinement there. The clamp
// keeps a cosine that rounding pushed just past 1 from turning into NaN in acos.
double tangent_angle(const core::Vector3& a, const core::Vector3& b) {
  const double la = core::magnitude(a);
  const double lb = core::magnitude(b);
  if (!(std::isfinite(la) && std::isfinite(lb) && la > 1e-6 && lb > 1e-6)) return 0.0;
  return std::acos(std::clamp(core::dot(a, b) / (la * lb), -1.0, 1.0));
}

// Halves a span until the tangent turns little enough, appending only end points: the caller must
// have pushed the span's start already, or it is lost. The left half is handled before the right,
// which keeps the output in curve order.
void refine_span(const sg::Curve& curve, double t0, double t1, const core::Point3& p1, int depth, double limit,
                 std::vector<core::Point3>& out) {
  const double m = (t0 + t1) * 0.5;
  // The midpoint must lie strictly between the ends, which stops the recursion when the two
  // parameters are neighbouring doubles. The depth bound stops it at a corner, where halving never
  // makes the angle smaller.
  if (t0 < m && m < t1 && depth < kEdgeAngleRefineDepth) {
    const core::Vector3 d0 = io::curve_der_in_step(curve, t0);
    const core::Vector3 dm = io::curve_der_in_step(curve, m);
    const core::Vector3 d1 = io::curve_der_in_step(curve, t1);
    // The turns of both halves are added, since comparing the ends alone would miss a bend that
    // comes back. Tangents at 0, 40 and 0 degrees give 80 here, while the end tangents agree.
    if (tangent_angle(d0, dm) + tangent_angle(dm, d1) > limit) {
      refine_span(curve, t0, m, io::curve_subs_in_step(curve, m), depth + 1, limit, out);
      refine_span(curve, m, t1, p1, depth + 1, limit, out);
      return;
    }
  }
  out.push_back(p1);
}

// Counts uses and not distinct edges, so a seam edge walked twice in a face counts as two.
std::size_t edge_use_count(const ImportedFace& face) {
  std::size_t n = 0;
  for (const auto& wire : face.boundaries) n += wire.size();
  return n;
}

void write_stderr(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stderr); }

// Does nothing unless the face has a drop reason and drop tracing is on, so callers may call it
// for every outcome.
void report_imported_face_drop(const sg::Surface& surface, std::size_t face, const std::optional<FaceMesh>& mesh,
                               bool has_edges, std::size_t loops, std::size_t edges) {
  const auto reason = face_drop_reason(mesh, has_edges);
  if (!reason || !face_drop_trace_enabled()) return;
  write_stderr(imported_face_drop_line(surface, face, *reason, loops, edges));
}

// Whether the kernel form evaluates like the reader's surface at the loop's
// parameters: the kernel stages mesh the loops on the kernel form, so its
// parameters must be the reader surface's own.
bool same_parameters(const geometry::Surface& kernel, const sg::Surface& surface,
                     const std::vector<BoundaryPoint>& loop) {
  if (loop.empty()) return true;
  // Samples the loop at a stride instead of testing all points: 100 points give a step of 6 and 17
  // samples, and loops shorter than 32 points are tested in full.
  const std::size_t step = std::max<std::size_t>(1, loop.size() / 16);
  for (std::size_t i = 0; i < loop.size(); i += step) {
    const core::Point3 a = geometry::surface_subs(kernel, loop[i].u, loop[i].v);
    const core::Point3 b = io::step_surface_subs(surface, loop[i].u, loop[i].v);
    const double scale = core::magnitude(b - core::Point3{}) + 1.0;
    // Written as a negated comparison so that a NaN from either surface counts as a mismatch.
    if (!(core::magnitude(a - b) <= scale * 1e-9)) return false;
  }
  return true;
}

// The seeded projection of kernel faces for one wire, on the kernel form of
// the surface, from the edge polyline table (uses walked as the exact
// boundary walks them).
std::optional<ParameterPolyline> seeded_wire(const ImportedFaceJob& job, const geometry::Surface& kernel,
                                             const ImportedWire& wire, bool face_orientation) {
  std::vector<MeshedEdge> uses;
  for (const auto& entry : walking_order(wire, face_orientation)) {
    // Entries with an index outside the table, or whose edge could not be divided, are skipped,
    // and the wire goes on with the rest.
    if (entry.index >= job.edge_polylines.size()) continue;
    const auto& points = job.edge_polylines[entry.index];
    if (points.empty()) continue;
    // The points stay in the curve's own direction, and the orientation flag alone carries the
    // walking direction. Reversing the points here as well would turn the edge twice.
    MeshedEdge use{0,
                   {topology::Vertex(points.front()), topology::Vertex(points.back())},
                   entry.orientation,
                   std::make_shared<EdgePolyline>(points)};
    uses.push_back(std::move(use));
  }
  // A wire without a usable entry gathers no point: it cannot be carried.
  if (uses.empty()) return std::nullopt;
  const SearchSettings settings{job.trials, job.run == ImportedRun::Robust ? 0.0 : job.params.model_tolerance,
                                job.run == ImportedRun::Robust ? PointSearch::Robust : PointSearch::FirstPass};
  auto projected = project_face_wires(kernel, {uses}, job.chord_tolerance, settings);
  if (!projected || projected->empty()) return std::nullopt;
  return std::move(projected->front());
}

// Meshes one face, or returns an empty mesh with the face's orientation when a stage fails.
// Failure is reported through the empty mesh and not by an exception, so the other faces of the
// shell go on.
ImportedFaceMesh face_job(const ImportedFaceJob& job, std::size_t index, const ImportedFace& face) {
  const Clock::time_point start = Clock::now();
  const sg::Surface& surface = face.surface;
  // The face is meshed in the file's own parameters (its boundary's are
  // found on the file's surface): a kernel surface read with them exchanged
  // is taken back to the file's order.
  auto kernel = io::step_surface_to_surface(surface);
  if (kernel && io::step_surface_exchanged(surface)) *kernel = geometry::surface_inverted(*kernel);
  // True also for a face without any wire, since all_of holds on an empty list.
  const bool no_edges = std::all_of(face.boundaries.begin(), face.boundaries.end(),
                                    [](const ImportedWire& wire) { return wire.empty(); });
  const std::size_t edges = edge_use_count(face);
  if (no_edges) {
    const auto [ur, vr] = io::surface_parameter_range(surface);
    // A face without edges is meshed over its full parameter rectangle, which needs both ranges
    // bounded. Otherwise control falls through to the boundary path: no wires give an empty list
    // of loops, while an empty wire fails there and drops the face.
    if (bounded(ur) && bounded(vr)) {
      std::optional<FaceMesh> mesh;
      if (kernel) mesh = grid_face_mesh(*kernel, job.params);
      mesh_trace(index, "untrimmed", "ok", start);
      report_imported_face_drop(surface, index, mesh, false, face.boundaries.size(), 0);
      return {std::move(mesh), face.orientation};
    }
  }

  const Clock::time_point boundary_start = Clock::now();
  const WireBoundaryInput input{job.shell,  face,  job.chord_tolerance, job.edge_polylines, job.params.angle_limit,
                                job.trials, index, job.run};
  std::vector<ParameterPolyline> polylines;
  // Without a kernel form no later stage can run, so the wire loop is skipped and the face is
  // reported as failed.
  bool failed = !kernel.has_value();
  if (!failed && !no_edges) note_current_face(index);
  for (std::size_t w = 0; w < face.boundaries.size() && !failed; ++w) {
    const ImportedWire& wire = face.boundaries[w];
    auto loop = project_exact_boundary_ladder(input, wire);
    // A loop found on the reader's surface is of use only if the kernel form has the same
    // parameters. If not, it is thrown away and the wire is projected again directly on the kernel
    // form.
    if (loop && !same_parameters(*kernel, surface, *loop)) loop.reset();
    if (!loop) loop = seeded_wire(job, *kernel, wire, face.orientation);
    if (!loop) {
      // One lost wire fails the whole face. Going on without it could fill a hole or lose the
      // outer border.
      failed = true;
      break;
    }
    polylines.push_back(std::move(*loop));
  }
  std::optional<FaceMesh> mesh;
  if (failed) {
    polylines.clear();
    mesh_trace(index, "preboundary", "failed", boundary_start);
  } else {
    std::size_t points = 0;
    for (const auto& p : polylines) points += p.size();
    mesh_trace(index, "preboundary", fmt::format("loops={} points={}", polylines.size(), points), boundary_start);

    const Clock::time_point loops_start = Clock::now();
    // The polylines are moved from here on, which is why their points were counted for the trace
    // line before this call.
    const BoundaryLoops loops = build_boundary_loops(std::move(polylines), *kernel, job.chord_tolerance);
    mesh_trace(index, "polyboundary",
               fmt::format("closed_loops={} uv_min=({:.6f},{:.6f}) uv_max=({:.6f},{:.6f})", loops.loops.size(),
                           loops.uv_min.x, loops.uv_min.y, loops.uv_max.x, loops.uv_max.y),
               loops_start);

    const Clock::time_point mesh_start = Clock::now();
    mesh = triangulate_domain(*kernel, loops, job.params);
    mesh_trace(index, "trimmed",
               fmt::format("tris={} quads={}", mesh ? mesh->triangles.size() : 0, mesh ? mesh->quads.size() : 0),
               mesh_start);
  }
  mesh_trace(index, "face", fmt::format("surface={}", mesh.has_value()), start);
  report_imported_face_drop(surface, index, mesh, !no_edges, face.boundaries.size(), edges);
  return {std::move(mesh), face.orientation};
}

// The result has one entry per shell face, in shell order. The job is shared by all workers and
// only read.
std::vector<ImportedFaceMesh> run_faces(const ImportedFaceJob& job) {
  return pool::parallel_map_index(job.shell.faces.size(), [&](std::size_t i) {
    return tessellate_step_faces(job, i, job.shell.faces[i]);
  });
}

std::vector<std::vector<core::Point3>> divide_shell_edges(const ImportedShell& shell, const TessellationParams& params) {
  return pool::parallel_map_index(shell.edges.size(), [&](std::size_t i) {
    cancel::check_cancelled();
    const ImportedEdge& edge = shell.edges[i];
    // Each edge is divided in its curve's own direction, and users of the table reverse a copy
    // when they walk it backwards. Faces on both sides of an edge thus start from the same 3D
    // points.
    auto points = divide_edge_polyline(edge.curve, true, params.angle_limit, params.chord_tolerance);
    // A failed edge leaves an empty entry and not a gap, because the table is indexed by the
    // shell's edge index.
    if (!points) return std::vector<core::Point3>{};
    // The polyline ends on the edge's own vertices, so that every face along
    // a vertex reaches the same point.
    if (points->size() >= 2) {
      const auto& [a, b] = edge.vertices;
      // A vertex index out of range leaves the curve's own end point in place.
      if (a < shell.vertices.size()) points->front() = shell.vertices[a];
      if (b < shell.vertices.size()) points->back() = shell.vertices[b];
    }
    return std::move(*points);
  });
}

// The start of the range is read before the points are added, and both range values count points
// and not floats. With 10 points stored, a polyline of 4 adds 12 floats and the range {10, 4}.
void append_edge(api::MeshBuffers& out, const std::vector<core::Point3>& points, std::uint32_t id) {
  const std::size_t first = out.edge_point_count();
  for (const core::Point3& p : points) {
    out.edge_points.push_back(static_cast<float>(p.x));
    out.edge_points.push_back(static_cast<float>(p.y));
    out.edge_points.push_back(static_cast<float>(p.z));
  }
  out.edge_ranges.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(points.size())});
  out.edge_ids.push_back(id);
}

}  // namespace

// ---- Searches and domain ---------------------------------------------------------------

std::optional<core::Point2> step_search_parameter(const sg::Surface& surface, const core::Point3& p,
                                                  std::optional<core::Point2> hint, std::uint64_t trials) {
  // The presearch costs (n + 1) squared surface evaluations for each point, so it runs only
  // without a hint. On an unbounded range the hint stays empty and the search starts without one.
  if (!hint) {
    // Start from the nearest sample of a presearch when the range is bounded.
    const auto [ur, vr] = io::surface_parameter_range(surface);
    const auto u = bounded(ur);
    const auto v = bounded(vr);
    if (u && v && std::isfinite(u->max - u->min) && std::isfinite(v->max - v->min)) {
      const std::size_t n = kImportedPresearchDivisions;
      double best = std::numeric_limits<double>::infinity();
      for (std::size_t i = 0; i <= n; ++i) {
        for (std::size_t j = 0; j <= n; ++j) {
          const double su = u->min + (u->max - u->min) * static_cast<double>(i) / static_cast<double>(n);
          const double sv = v->min + (v->max - v->min) * static_cast<double>(j) / static_cast<double>(n);
          const double d = core::magnitude(io::step_surface_subs(surface, su, sv) - p);
          // Strictly less, so the first of several equal samples wins, and a sample with a NaN
          // distance is never chosen.
          if (d < best) {
            best = d;
            hint = core::Point2{su, sv};
          }
        }
      }
    }
  }
  return to_uv(io::step_surface_find_parameter(surface, p, to_hint(hint), trials));
}

std::optional<core::Point2> step_search_nearest_parameter(const sg::Surface& surface, const core::Point3& p,
                                                          std::optional<core::Point2> hint, std::uint64_t trials) {
  return to_uv(io::step_surface_search_nearest_parameter(surface, p, to_hint(hint), trials));
}

// Tries the cheapest and strictest search first: from the hint, then from a fresh presearch. Only
// the robust run goes on to the nearest-parameter search. In the first run the miss is returned,
// so that the caller can fall back on the edge's trace.
std::optional<core::Point2> step_boundary_point_parameter(const sg::Surface& surface, const core::Point3& p,
                                                          std::optional<core::Point2> hint, std::uint64_t trials,
                                                          ImportedRun run) {
  if (hint) {
    if (auto found = step_search_parameter(surface, p, hint, trials)) return found;
  }
  if (auto found = step_search_parameter(surface, p, std::nullopt, trials)) return found;
  if (run == ImportedRun::First) return std::nullopt;
  if (hint) {
    if (auto found = step_search_nearest_parameter(surface, p, hint, trials)) return found;
  }
  return step_search_nearest_parameter(surface, p, std::nullopt, trials);
}

// Fits u and v separately, each with its own period flag and bounds. If either cannot be fitted,
// the whole point fails.
std::optional<core::Point2> normalize_surface_uv(const sg::Surface& surface, std::optional<core::Point2> hint,
                                                 double u, double v) {
  const io::SurfacePeriodicity periodic = io::surface_periodicity(surface);
  const auto [ur, vr] = io::surface_parameter_range(surface);
  const auto hu = hint ? std::optional<double>(hint->x) : std::nullopt;
  const auto hv = hint ? std::optional<double>(hint->y) : std::nullopt;
  const auto u1 = fit_parameter_to_domain(hu, periodic.u, bounded(ur), u, kAnglePeriod);
  const auto v1 = fit_parameter_to_domain(hv, periodic.v, bounded(vr), v, kAnglePeriod);
  if (!u1 || !v1) return std::nullopt;
  return core::Point2{*u1, *v1};
}

// ---- Edge boundary points ----------------------------------------------------------------

std::optional<EdgePoints> project_edge_points(const sg::Surface& surface, std::span<const core::Point3> polyline,
                                              std::uint64_t trials, std::optional<BoundaryPoint> carried,
                                              ImportedRun run) {
  std::vector<BoundaryPoint> out;
  out.reserve(polyline.size());
  std::size_t first = 0;
  // When the edge starts where the last one ended, it reuses that end's parameters instead of
  // searching again. A new search could land on the other side of a seam and break the loop.
  if (carried && !polyline.empty() && coincident(polyline.front(), position(*carried))) {
    out.push_back(boundary_point({carried->u, carried->v}, polyline.front()));
    first = 1;
  }
  std::optional<BoundaryPoint> previous = carried;
  for (std::size_t i = first; i < polyline.size(); ++i) {
    const core::Point3& p = polyline[i];
    std::optional<core::Point2> hint;
    if (previous) hint = core::Point2{previous->u, previous->v};
    BoundaryPoint next;
    // A repeated 3D point takes the previous parameters without a search. The hint is set here,
    // because it was filled from the same previous point.
    if (previous && coincident(p, position(*previous))) {
      next = boundary_point(*hint, p);
    } else {
      const auto found = step_boundary_point_parameter(surface, p, hint, trials, run);
      if (!found) return std::nullopt;
      const auto normalized = normalize_surface_uv(surface, hint, found->x, found->y);
      if (!normalized) return std::nullopt;
      next = boundary_point(*normalized, p);
    }
    out.push_back(next);
    previous = next;
  }
  // Poles are corrected once all points are known, as each end needs its inner neighbour. Two
  // edges meeting at a pole may then end at different u, and join_piece keeps both points, so the
  // loop runs along the pole's parameter line.
  if (out.size() >= 2) {
    correct_pole(surface, out.front(), out[1]);
    correct_pole(surface, out.back(), out[out.size() - 2]);
  }
  EdgePoints result;
  // The carried point is the end after its pole correction. An empty polyline passes the incoming
  // one on unchanged.
  result.carried = out.empty() ? carried : std::optional<BoundaryPoint>(out.back());
  result.points = std::move(out);
  return result;
}

// Spreads the polyline's 3D points over the (u, v) trace by index: the parameters come from the
// trace at equal steps of its length, the positions from the polyline. No search is made on the
// surface.
std::optional<EdgePoints> project_edge_by_uv_trace(const sg::Surface& surface, std::span<const core::Point2> trace,
                                                   std::span<const core::Point3> polyline,
                                                   std::optional<BoundaryPoint> carried) {
  const std::size_t n = trace.size();
  const std::size_t c = polyline.size();
  if (n == 0 || c == 0) return std::nullopt;
  // All samples start at the trace's first point, which is the answer for a single-point trace or
  // polyline and for a trace of almost no length.
  std::vector<core::Point2> samples(c, trace.front());
  if (n > 1 && c > 1) {
    std::vector<double> lengths(n, 0.0);
    for (std::size_t k = 1; k < n; ++k) lengths[k] = lengths[k - 1] + core::magnitude(trace[k] - trace[k - 1]);
    const double total = lengths[n - 1];
    if (std::abs(total) > kExactBoundaryTolerance) {
      for (std::size_t i = 0; i + 1 < c; ++i) {
        // For trace lengths 0, 3, 4 and five points, s is 0, 1, 2, 3, 4. At s = 1 the sample lies
        // a third of the way along the first segment, and at s = 3 it falls on the middle trace
        // point.
        const double s = static_cast<double>(i) * total / static_cast<double>(c - 1);
        std::size_t j = 0;
        while (j + 2 < n && lengths[j + 1] < s) ++j;
        const double span = lengths[j + 1] - lengths[j];
        // A segment of almost no length is not interpolated, since the division by its span would
        // blow up.
        if (span <= kExactBoundaryTolerance) {
          samples[i] = trace[j];
        } else {
          const double r = (s - lengths[j]) / span;
          samples[i] = trace[j] + (trace[j + 1] - trace[j]) * r;
        }
      }
      // The last sample is set directly, so that rounding in s cannot keep the edge short of its
      // end.
      samples[c - 1] = trace[n - 1];
    }
  }
  EdgePoints result;
  result.points.reserve(c);
  std::optional<core::Point2> hint;
  if (carried) hint = core::Point2{carried->u, carried->v};
  for (std::size_t i = 0; i < c; ++i) {
    const auto normalized = normalize_surface_uv(surface, hint, samples[i].x, samples[i].y);
    if (!normalized) return std::nullopt;
    result.points.push_back(boundary_point(*normalized, polyline[i]));
    // Each fitted point is the hint for the next, which lets a trace on a periodic surface be
    // followed from point to point.
    hint = *normalized;
  }
  result.carried = result.points.back();
  return result;
}

// ---- Exact boundary --------------------------------------------------------------------

std::vector<double> tolerance_ladder(double t) {
  std::vector<double> out{t};
  double next = t;
  for (int k = 0; k < 4; ++k) {
    next /= 2.0;
    if (!(next > kLadderFloor)) break;
    out.push_back(next);
  }
  return out;
}

std::optional<std::vector<core::Point2>> edge_surface_trace(const ImportedEdge& edge, const sg::Surface& surface,
                                                            double t) {
  return io::curve_uv_polyline(edge.curve, surface, t);
}

std::optional<std::vector<core::Point3>> divide_edge_polyline(const sg::Curve& curve, bool orientation,
                                                              std::optional<double> angle_limit, double t) {
  const auto [t0, t1] = io::curve_parameter_range_in_step(curve);
  // A curve without finite ends cannot be divided and fails here.
  if (!std::isfinite(t0) || !std::isfinite(t1)) return std::nullopt;
  const auto division = io::divide_curve_traced(curve, t0, t1, t);
  if (!division) return std::nullopt;
  std::vector<core::Point3> out;
  if (division->parameters.size() < 2 || division->points.size() != division->parameters.size()) {
    out = division->points;
  } else {
    // The caller's angle limit can only tighten the built-in maximum. Refinement adds points
    // between those of the chord division and removes none.
    const double limit = angle_limit ? std::min(*angle_limit, kMaxEdgeAngleLimit) : kMaxEdgeAngleLimit;
    out.reserve(division->points.size());
    // refine_span appends span ends only, so the first point has to be pushed here.
    out.push_back(division->points.front());
    for (std::size_t i = 1; i < division->parameters.size(); ++i) {
      cancel::check_cancelled();
      refine_span(curve, division->parameters[i - 1], division->parameters[i], division->points[i], 0, limit, out);
    }
  }
  if (!orientation) std::reverse(out.begin(), out.end());
  return out;
}

std::optional<EdgeTrace> edge_boundary_trace(const WireBoundaryInput& input, double t, std::uint64_t edge,
                                             bool orientation) {
  if (edge >= input.shell.edges.size()) return std::nullopt;
  const ImportedEdge& record = input.shell.edges[edge];
  EdgeTrace out;
  out.edge = edge;
  out.orientation = orientation;
  out.trace = edge_surface_trace(record, input.face.surface, t);
  // At the base tolerance the points are copied from the shared table, so faces along the edge use
  // the same ones. Smaller steps of the ladder divide the curve afresh.
  const bool copied = std::abs(t - input.base_tolerance) <= kExactBoundaryTolerance;
  if (copied) {
    if (edge >= input.edge_polylines.size()) return std::nullopt;
    out.polyline = input.edge_polylines[edge];
  } else {
    auto divided = divide_edge_polyline(record.curve, orientation, input.angle_limit, t);
    if (!divided) return std::nullopt;
    out.polyline = std::move(*divided);
  }
  if (!orientation) {
    if (out.trace) std::reverse(out.trace->begin(), out.trace->end());
    // The table is in curve direction, so a copied polyline is reversed here. A freshly divided
    // one already came back in walking order, and reversing it again would undo that.
    if (copied) std::reverse(out.polyline.begin(), out.polyline.end());
  }
  return out;
}

std::optional<std::vector<BoundaryPoint>> normalize_uv_polyline(const sg::Surface& surface,
                                                                std::span<const core::Point2> points) {
  std::vector<BoundaryPoint> out;
  out.reserve(points.size() + 1);
  for (const core::Point2& p : points) {
    const auto uv = normalize_surface_uv(surface, std::nullopt, p.x, p.y);
    if (!uv) return std::nullopt;
    out.push_back(boundary_point(*uv, io::step_surface_subs(surface, uv->x, uv->y)));
  }
  if (out.empty()) return std::nullopt;
  return close_boundary_polyline(std::move(out));
}

// Finds one edge's piece and moves the carried point to its end. Periodic surfaces try the point
// search first and others the trace, each with the other as second choice. If both fail, the trace
// alone is evaluated on the surface. On failure the carried point is left unchanged.
std::optional<std::vector<BoundaryPoint>> project_edge_piece(const sg::Surface& surface, bool periodic,
                                                            std::uint64_t trials, const EdgeTrace& record,
                                                            std::optional<BoundaryPoint>& carried, ImportedRun run) {
  std::optional<EdgePoints> found;
  const auto by_trace = [&] {
    if (record.trace) found = project_edge_by_uv_trace(surface, *record.trace, record.polyline, carried);
  };
  if (periodic) {
    found = project_edge_points(surface, record.polyline, trials, carried, run);
    if (!found) by_trace();
  } else {
    by_trace();
    if (!found) found = project_edge_points(surface, record.polyline, trials, carried, run);
  }
  if (found) {
    carried = found->carried;
    return std::move(found->points);
  }
  if (!record.trace) return std::nullopt;
  auto piece = normalize_uv_polyline(surface, *record.trace);
  if (piece && !piece->empty()) carried = piece->back();
  return piece;
}

std::optional<std::vector<BoundaryPoint>> project_exact_boundary(const WireBoundaryInput& input,
                                                                const ImportedWire& wire, double t) {
  const sg::Surface& surface = input.face.surface;
  std::vector<EdgeTrace> records;
  for (const auto& entry : walking_order(wire, input.face.orientation)) {
    if (auto record = edge_boundary_trace(input, t, entry.index, entry.orientation)) records.push_back(std::move(*record));
  }
  if (records.empty()) return std::nullopt;

  const bool periodic = is_periodic(surface);
  const std::size_t n = records.size();
  std::size_t k = 0;
  while (k < n && !records[k].trace) ++k;
  if (k == n) k = 0;
  std::optional<BoundaryPoint> carried;
  std::vector<BoundaryPoint> joined;
  bool b_failed = false;
  for (std::size_t s = 0; s < n; ++s) {
    const auto piece = project_edge_piece(surface, periodic, input.trials, records[(k + s) % n], carried, input.run);
    if (!piece) {
      b_failed = true;
      break;
    }
    join_piece(joined, *piece);
  }
  if (!b_failed) {
    // A loop that does not close is treated like a failed edge and goes on to the second way
    // below.
    if (auto closed = close_boundary_polyline(std::move(joined))) return closed;
  }

  // The second way gives up the edge polylines: all traces are joined in walking order and the 3D
  // points are evaluated on the surface. It needs a trace for every record, as a gap would cut the
  // loop open.
  std::vector<core::Point2> traces;
  for (const EdgeTrace& record : records) {
    if (!record.trace) return std::nullopt;
    join_trace(traces, *record.trace);
  }
  return normalize_uv_polyline(surface, traces);
}

std::string exact_boundary_trace_line(std::size_t face, std::size_t traced, std::size_t entries, bool success) {
  return fmt::format("mesh_trace face={} stage=exact-boundary edges={}/{} success={}\n", face, traced, entries,
                     success);
}

std::optional<std::vector<BoundaryPoint>> project_exact_boundary_ladder(const WireBoundaryInput& input,
                                                                       const ImportedWire& wire) {
  const std::vector<double> ladder = tolerance_ladder(input.base_tolerance);
  auto result = project_exact_boundary(input, wire, ladder.front());
  // The traces are computed again just for this count, so the work is done only when tracing is
  // on. The line reports the success of the base tolerance, before any smaller step is tried.
  if (mesh_trace_enabled()) {
    std::size_t traced = 0;
    for (const auto& entry : wire) {
      if (entry.index < input.shell.edges.size() &&
          edge_surface_trace(input.shell.edges[entry.index], input.face.surface, input.base_tolerance)) {
        ++traced;
      }
    }
    write_stderr(exact_boundary_trace_line(input.face_index, traced, wire.size(), result.has_value()));
  }
  // Stops at the first tolerance that gives a loop, so the coarsest one that works is used.
  for (std::size_t i = 1; i < ladder.size() && !result; ++i) result = project_exact_boundary(input, wire, ladder[i]);
  return result;
}

// ---- One face ------------------------------------------------------------------------

ImportedFaceMesh tessellate_step_faces(const ImportedFaceJob& job, std::size_t index, const ImportedFace& face) {
  // The import's token becomes this worker's current one for the job (the
  // stages' check points read it) and the previous one comes back after.
  return cancel::run_with_cancel_token(job.cancel_token, [&] {
    cancel::check_cancelled();
    return face_job(job, index, face);
  });
}

std::string imported_face_drop_line(const sg::Surface& surface, std::size_t face, FaceMeshFailure reason,
                                    std::size_t loops, std::size_t edges) {
  const io::SurfacePeriodicity periodic = io::surface_periodicity(surface);
  return fmt::format("FACE_DROP face={} reason={} surface={} loops={} edges={} periodic_u={} periodic_v={}\n", face,
                     reason, kStepSurfaceTypeName, loops, edges, periodic.u, periodic.v);
}

// ---- The driver -----------------------------------------------------------------------

double imported_chord_tolerance(const ImportedShell& shell, double requested) {
  api::BoundingBox box = api::BoundingBox::empty();
  const auto add = [&](const core::Point3& q) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) return;
    box.min = {std::fmin(box.min.x, q.x), std::fmin(box.min.y, q.y), std::fmin(box.min.z, q.z)};
    box.max = {std::fmax(box.max.x, q.x), std::fmax(box.max.y, q.y), std::fmax(box.max.z, q.z)};
  };
  for (const core::Point3& q : shell.vertices) add(q);
  for (const ImportedEdge& edge : shell.edges) {
    const auto [t0, t1] = io::curve_parameter_range_in_step(edge.curve);
    if (!std::isfinite(t0) || !std::isfinite(t1)) continue;
    // Five samples per edge catch curves that bulge away from their vertices. A full circle of
    // radius 10 with a single vertex would add just one point, but sampled at each quarter turn it
    // gives a box 20 wide.
    for (int k = 0; k <= 4; ++k) add(io::curve_subs_in_step(edge.curve, t0 + k / 4.0 * (t1 - t0)));
  }
  return clamp_chord_tolerance(box.is_empty() ? std::nullopt : std::optional<api::BoundingBox>(box), requested);
}

ImportedPasses default_imported_passes() { return {run_faces, run_faces}; }

ImportedShellMesh tessellate_imported_shell(const ImportedShell& shell, double requested_tolerance,
                                            const ImportedPasses& passes) {
  const double tolerance = imported_chord_tolerance(shell, requested_tolerance);
  // The negated test also rejects a NaN tolerance. It throws before any guarded run, so the caller
  // sees it as an exception and not as a crashed run.
  if (!(tolerance >= kMinChordTolerance)) throw core::KernelFault("tolerance must be no less than 0.000001");
  TessellationParams params;
  params.chord_tolerance = tolerance;
  params.search_iterations = 100;
  // One complete run. The edge table is filled before the pass and returned with the faces, so the
  // edge lines in the output are the ones these faces were meshed from.
  const auto attempt = [&](ImportedRun run, const ImportedPass& pass) {
    ImportedFaceJob job{cancel::current_cancel_token(), tolerance, params, {}, shell, 100, run};
    job.edge_polylines = divide_shell_edges(shell, params);
    auto faces = pass(job);
    return std::make_pair(std::move(faces), std::move(job.edge_polylines));
  };
  // Each run is guarded: a crash anywhere in it (edge division or faces) is
  // its failure; a cancellation passes on to the caller.
  using RunResult = std::pair<std::vector<ImportedFaceMesh>, std::vector<std::vector<core::Point3>>>;
  const auto guarded = [&](std::string_view label, ImportedRun run, const ImportedPass& pass) {
    auto result = api::run_guarded(label, [&]() -> RunResult { return attempt(run, pass); });
    // Without this a cancelled first run would look like a crash and start the robust run.
    if (!result && result.error().kind == api::KernelErrorKind::Cancelled) throw core::Cancelled{};
    return result;
  };
  ImportedShellMesh out;
  auto result = guarded(kImportedFirstRunLabel, ImportedRun::First, passes.first);
  if (!result) {
    out.first_run_crashed = true;
    result = guarded(kImportedRobustRunLabel, ImportedRun::Robust, passes.robust);
    // When both runs crash, the result carries the two flags and no mesh.
    if (!result) {
      out.robust_run_crashed = true;
      return out;
    }
  }
  auto& [faces, edge_polylines] = *result;
  MeshedShell meshed;
  meshed.faces.reserve(faces.size());
  for (ImportedFaceMesh& face : faces) {
    // A dropped face is counted but still gets a slot, so the faces keep their positions in the
    // shell.
    if (!face.mesh) ++out.dropped_faces;
    MeshedFace slot;
    slot.orientation = face.orientation;
    slot.mesh = std::make_shared<FaceMeshSlot>(std::move(face.mesh));
    meshed.faces.push_back(std::move(slot));
  }
  api::MeshBuffers mesh = assemble_mesh_buffers(std::span<const MeshedShell>(&meshed, 1));
  for (std::size_t i = 0; i < edge_polylines.size(); ++i) {
    // Edges with fewer than two points draw no line, but the ids stay shell indices: if edge 1 of
    // three is skipped, the ids are 0 and 2.
    if (edge_polylines[i].size() >= 2) append_edge(mesh, edge_polylines[i], static_cast<std::uint32_t>(i));
  }
  // Without a triangle no mesh is set, even if edge lines were added. The count of dropped faces
  // and the crash flag still reach the caller.
  if (mesh.indices.empty()) return out;
  out.mesh = std::move(mesh);
  return out;
}

}  // namespace lv::meshing
