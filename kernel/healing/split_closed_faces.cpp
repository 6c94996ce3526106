/*
 * Joins boundary loops that run round a periodic surface, then cuts faces whose boundary walks one
 * edge twice. The first pass links two such loops into one through a seam walked both ways; that
 * seam is then a repeated edge, so the second pass can pick the same face up and cut it along
 * another seam. Both passes choose the end vertices a and c, imprint the seam, and only then trace
 * loops with it. The edge polylines and the projection cache are shared across the faces and must
 * stay in step with the shell's edge list.
 */
#include "kernel/healing/split_closed_faces.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "kernel/core/numeric.hpp"
#include "kernel/mesh/point_in_polygon.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/healing/seam_imprint.hpp"
#include "kernel/healing/seam_loops.hpp"
#include "kernel/healing/trace.hpp"

namespace lv::healing {

namespace {

// The start vertex, over the uses in order, nearest to the reference vertex;
// the first of equal distances wins. None for no use.
std::optional<std::uint64_t> nearest_start(std::span<const CompressedEdgeIndex> uses, std::uint64_t reference,
                                           const CompressedShell& shell) {
  std::optional<std::uint64_t> best;
  double best_d = 0.0;
  for (const CompressedEdgeIndex& use : uses) {
    const std::uint64_t v = start_vertex(shell.edges, use);
    const double d = vertex_distance2(shell.vertices, v, reference);
    if (!best || core::total_order_less(d, best_d)) {
      best = v;
      best_d = d;
    }
  }
  return best;
}

// The position of the first use starting at the vertex.
std::optional<std::size_t> first_start_at(const Loop& loop, std::uint64_t vertex, const CompressedShell& shell) {
  for (std::size_t i = 0; i < loop.size(); ++i) {
    if (start_vertex(shell.edges, loop[i]) == vertex) return i;
  }
  return std::nullopt;
}

// A loop is cyclic, so starting it at position p keeps the same boundary: positions 0 1 2 3 with p
// = 1 become 1 2 3 0. p must not exceed the loop's size.
Loop rotated(const Loop& loop, std::size_t p) {
  Loop out(loop.begin() + static_cast<std::ptrdiff_t>(p), loop.end());
  out.insert(out.end(), loop.begin(), loop.begin() + static_cast<std::ptrdiff_t>(p));
  return out;
}

// Phase 2 for one face: true when the face got its seam.
bool seam_non_closed_face(CompressedShell& shell, std::uint64_t f, EdgePolylines& edge_polylines,
                          UvPolylineCache& cache, double tolerance) {
  // Without a periodic direction no open loop has a seam vertex, so the face
  // would stay as it is: its loops need not be projected for this phase.
  const SurfacePeriodicity periodicity = surface_periodicity(shell.faces[f].surface);
  if (!periodicity.u_periodic && !periodicity.v_periodic) return false;
  // Only a face with two open loops gets a seam: one with fewer loops keeps
  // its shape whatever its projection shows (the quadrants of a torus, a
  // ball's lunes), so that is not projected either.
  if (shell.faces[f].boundaries.size() < 2) return false;
  const std::vector<Loop> loops = shell.faces[f].boundaries;
  std::optional<LoopPolylines> polylines;
  {
    const LoopContext context{shell.edges, edge_polylines, cache, tolerance};
    polylines = face_loop_polylines(f, loops, shell.faces[f], context);
  }
  if (!polylines) return false;
  std::vector<std::size_t> open;
  std::vector<Loop> closed;
  for (std::size_t l = 0; l < loops.size() && l < polylines->size(); ++l) {
    // Closed here means in the parameter plane: a circle round a cylinder returns to its vertex in
    // space, yet its polyline ends one period from where it began, so it counts as open.
    if (loop_polyline_closed(joined_polyline((*polylines)[l]))) {
      closed.push_back(loops[l]);
    } else {
      open.push_back(l);
    }
  }
  if (open.size() != 2) return false;
  const auto s0 = loop_seam_vertex(loops[open[0]], (*polylines)[open[0]], shell.faces[f], shell.edges);
  if (!s0) return false;
  if (!loop_seam_vertex(loops[open[1]], (*polylines)[open[1]], shell.faces[f], shell.edges)) return false;
  Loop first_open = loops[open[0]];
  Loop second_open = loops[open[1]];
  const auto c = nearest_start(second_open, *s0, shell);
  if (!c) return false;
  // The first loop's end is chosen again from c, so a can differ from the seam vertex the search
  // began with.
  const auto a = nearest_start(first_open, *c, shell);
  if (!a) return false;

  // The crossings must be vertices before the seam is traced, because seam_face_loops builds its
  // edges between vertices lying on the seam.
  imprint_seam_line(*a, *c, f, shell, edge_polylines, cache, tolerance);
  auto new_loops = seam_face_loops(f, closed, *a, *c, shell, edge_polylines, cache, tolerance);
  if (!new_loops) return false;

  // Merge: seam c -> a, loop A once round from a, seam a -> c, loop B once
  // round from c.
  auto pa = first_start_at(first_open, *a, shell);
  if (!pa) {
    pa = first_start_at(second_open, *a, shell);
    if (!pa) return false;
    std::swap(first_open, second_open);
  }
  Loop merged = rotated(first_open, *pa);
  const auto pb = first_start_at(second_open, *c, shell);
  if (!pb) return false;
  const Loop b_loop = rotated(second_open, *pb);
  std::optional<std::size_t> seam_loop;
  std::size_t ps = 0;
  for (std::size_t i = 0; i < new_loops->size(); ++i) {
    if (const auto p = first_start_at((*new_loops)[i], *a, shell)) {
      seam_loop = i;
      ps = *p;
      break;
    }
  }
  if (!seam_loop) return false;
  const Loop s = rotated((*new_loops)[*seam_loop], ps);
  merged.insert(merged.end(), s.begin(), s.end());
  // With A1 A2 as the first loop and S+ S- as the seam there and back, merged is A1 A2 S+ S-. Its
  // first start at c is S-, so the rotation gives S- A1 A2 S+, which ends at c, where the second
  // loop takes over.
  const auto pc = first_start_at(merged, *c, shell);
  if (!pc) return false;
  merged = rotated(merged, *pc);
  merged.insert(merged.end(), b_loop.begin(), b_loop.end());
  (*new_loops)[*seam_loop] = std::move(merged);
  shell.faces[f].boundaries = std::move(*new_loops);
  return true;
}

}  // namespace

// Only edge indices are compared, whatever the direction of the uses. For indices 5 2 7 2 9 the
// first repeat is at positions 1 and 3, so the rotated loop is 2 7 2 9 5 with q = 2, part1 is 7
// and part2 is 9 5.
std::optional<LoopCut> repeated_edge_cut(const Loop& loop) {
  if (loop.size() < 2) return std::nullopt;
  std::unordered_map<std::uint64_t, std::size_t> seen;
  std::optional<std::pair<std::size_t, std::size_t>> repeat;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const auto [it, fresh] = seen.emplace(loop[i].index, i);
    if (!fresh) {
      repeat = std::pair{it->second, i};
      break;
    }
  }
  if (!repeat) return std::nullopt;
  LoopCut cut;
  cut.rotated = rotated(loop, repeat->first);
  cut.q = repeat->second - repeat->first;
  const Loop& r = cut.rotated;
  std::unordered_map<std::uint64_t, std::size_t> after;
  std::optional<std::pair<std::size_t, std::size_t>> inner;
  // A further repeat after q narrows part2 to what lies between its two uses: in 2 7 2 9 8 9 5,
  // positions 3 and 5 match and part2 is only 8.
  for (std::size_t i = cut.q + 1; i < r.size(); ++i) {
    const auto [it, fresh] = after.emplace(r[i].index, i);
    if (!fresh) {
      inner = std::pair{it->second, i};
      break;
    }
  }
  if (inner) {
    cut.part2.assign(r.begin() + static_cast<std::ptrdiff_t>(inner->first + 1),
                     r.begin() + static_cast<std::ptrdiff_t>(inner->second));
  } else {
    cut.part2.assign(r.begin() + static_cast<std::ptrdiff_t>(cut.q + 1), r.end());
  }
  cut.part1.assign(r.begin() + 1, r.begin() + static_cast<std::ptrdiff_t>(cut.q));
  // An edge followed at once by its return, as in 2 2 9, leaves part1 empty and gives no vertex to
  // start a seam from.
  if (cut.part1.empty() || cut.part2.empty()) return std::nullopt;
  return cut;
}

bool loop_polyline_closed(const UvPolyline& polyline) {
  if (polyline.empty()) return false;
  return core::distance2(polyline.front(), polyline.back()) < kClosedLoopDistance2;
}

// Sums x dy over the sides, the modulo closing the polygon, so anticlockwise is positive: the unit
// square from (0, 0) gives 0 + 2 + 0 + 0, halved to 1. A repeated end point adds nothing.
double signed_area(const UvPolyline& p) {
  const std::size_t n = p.size();
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const core::Point2 a = p[i];
    const core::Point2 b = p[(i + 1) % n];
    sum += (a.x + b.x) * (b.y - a.y);
  }
  return 0.5 * sum;
}

std::optional<std::uint64_t> loop_seam_vertex(std::span<const CompressedEdgeIndex> loop,
                                              std::span<const UvPolyline> polylines, const CompressedFace& face,
                                              std::span<const CompressedEdge> edges) {
  if (polylines.empty() || polylines.front().empty() || polylines.back().empty()) return std::nullopt;
  const SurfacePeriodicity periodicity = surface_periodicity(face.surface);
  const auto [u_range, v_range] = geometry::surface_parameter_range_in_geometry(face.surface);
  const auto bounded = [](const geometry::ParameterRange& r) {
    return r.first.kind != geometry::ParameterBound::Kind::Unbounded &&
           r.second.kind != geometry::ParameterBound::Kind::Unbounded;
  };
  const core::Point2 p = polylines.front().front();
  const core::Point2 q = polylines.back().back();
  int coordinate = 0;
  double period = 0.0;
  double reference = 0.0;
  // Ends that agree in one coordinate point to a loop running round the other: from (0, 3) to (one
  // period, 3) the y values agree, so u is used. v is tried first.
  if (std::abs(p.x - q.x) <= kSeamEndTolerance && periodicity.v_periodic && bounded(v_range)) {
    coordinate = 1;
    period = periodicity.v_period;
    reference = v_range.first.value;
  } else if (std::abs(p.y - q.y) <= kSeamEndTolerance && periodicity.u_periodic && bounded(u_range)) {
    coordinate = 0;
    period = periodicity.u_period;
    reference = u_range.first.value;
  } else {
    return std::nullopt;
  }
  const auto starts = loop_start_coordinates(loop, polylines, edges, coordinate, period, reference);
  std::optional<std::uint64_t> best;
  double best_d = 0.0;
  for (const auto& [vertex, d] : starts) {
    if (!best || core::total_order_less(d, best_d)) {
      best = vertex;
      best_d = d;
    }
  }
  return best;
}

std::vector<CompressedFace> split_non_simple_face(CompressedShell& shell, std::uint64_t face_index,
                                                  EdgePolylines& edge_polylines, UvPolylineCache& cache,
                                                  double tolerance) {
  std::vector<CompressedFace> extra;
  if (face_index >= shell.faces.size()) return extra;
  std::optional<LoopCut> cut;
  // The first loop that yields a cut decides, so one call follows at most one seam line.
  for (const Loop& loop : shell.faces[face_index].boundaries) {
    cut = repeated_edge_cut(loop);
    if (cut) break;
  }
  if (!cut) return extra;
  const Loop& r = cut->rotated;
  // About the middle of part1, which fills positions 1 to q - 1: q = 4 gives position 2. The
  // search for c starts from there, and a is then the part1 vertex nearest to c.
  const std::size_t ref_pos = std::min(r.size() - 1, (cut->q + 1) / 2);
  const std::uint64_t reference = start_vertex(shell.edges, r[ref_pos]);
  const auto c = nearest_start(cut->part2, reference, shell);
  const auto a = c ? nearest_start(cut->part1, *c, shell) : std::nullopt;
  if (!a || !c) return extra;

  imprint_seam_line(*a, *c, face_index, shell, edge_polylines, cache, tolerance);
  // Read again because the imprint may have rewritten the loops; the cut's own uses can be out of
  // date now, and only the vertices a and c are carried on.
  const std::vector<Loop> current = shell.faces[face_index].boundaries;
  const auto new_loops = seam_face_loops(face_index, current, *a, *c, shell, edge_polylines, cache, tolerance);
  if (!new_loops) return extra;
  std::optional<LoopPolylines> polylines;
  {
    const LoopContext context{shell.edges, edge_polylines, cache, tolerance};
    polylines = face_loop_polylines(face_index, *new_loops, shell.faces[face_index], context);
  }
  if (!polylines) return extra;

  struct Classified {
    std::size_t loop = 0;
    UvPolyline polyline;
  };
  std::vector<Classified> outers;
  std::vector<Classified> inners;
  for (std::size_t l = 0; l < new_loops->size(); ++l) {
    if (l >= polylines->size()) return extra;
    UvPolyline joined = joined_polyline((*polylines)[l]);
    if (!loop_polyline_closed(joined)) return extra;
    // Anticlockwise loops bound a region; the rest, zero area included, are treated as holes.
    if (signed_area(joined) > 0.0) {
      outers.push_back({l, std::move(joined)});
    } else {
      inners.push_back({l, std::move(joined)});
    }
  }
  if (outers.empty()) return extra;
  std::vector<std::vector<Loop>> regions;
  regions.reserve(outers.size());
  for (const Classified& o : outers) regions.push_back({(*new_loops)[o.loop]});
  for (const Classified& in : inners) {
    // One point stands for the whole hole, and the first outer loop found to contain it takes the
    // hole.
    const core::Point2 p = in.polyline.front();
    std::optional<std::size_t> region;
    for (std::size_t k = 0; k < outers.size(); ++k) {
      if (mesh::point_in_polygon_hashed_ray(outers[k].polyline, p.x, p.y)) {
        region = k;
        break;
      }
    }
    if (!region) return extra;
    regions[*region].push_back((*new_loops)[in.loop]);
  }
  CompressedFace& face = shell.faces[face_index];
  face.boundaries = std::move(regions[0]);
  // The first region stays in this face, so its index remains in use; the others go back to the
  // caller as new faces on the same surface with the same orientation.
  for (std::size_t k = 1; k < regions.size(); ++k) {
    extra.push_back(CompressedFace{std::move(regions[k]), face.orientation, face.surface});
  }
  return extra;
}

bool split_closed_faces(CompressedShell& shell, double tolerance) {
  const bool trace = trace_on();
  // Divided on first use: only the faces whose projection fails need them.
  EdgePolylines edge_polylines(shell.edges.size());
  UvPolylineCache cache;
  bool changed = false;
  const std::size_t phase2_faces = shell.faces.size();
  for (std::size_t f = 0; f < phase2_faces; ++f) {
    const SlowStepTrace step(trace);
    if (seam_non_closed_face(shell, f, edge_polylines, cache, tolerance)) changed = true;
    step.finish("non_closed", "face", f);
  }
  const std::size_t phase3_faces = shell.faces.size();
  std::vector<CompressedFace> extra;
  // New faces wait in extra until the loop ends, so they are not examined in this pass.
  for (std::size_t f = 0; f < phase3_faces; ++f) {
    const SlowStepTrace step(trace);
    auto more = split_non_simple_face(shell, f, edge_polylines, cache, tolerance);
    for (CompressedFace& face : more) extra.push_back(std::move(face));
    step.finish("non_simple", "face", f);
  }
  if (!extra.empty()) changed = true;
  for (CompressedFace& face : extra) shell.faces.push_back(std::move(face));
  return changed;
}

}  // namespace lv::healing
