/*
 * Turns the model's POLY_LOOP faces into edge-based boundary records. Points within a tolerance
 * are merged, vertices that lie on an unshared edge are inserted into it, and the resulting cycles
 * become edge loops with shared vertices and edges. A face is then rewritten over those loops,
 * split into triangles when it is not flat, or dropped when none of its loops can be used, and the
 * closed shells are updated to match. build_faceted_shells fixes the order of the steps, because
 * each one reads what the one before produced. New records go straight into the model under ids
 * counted up from next_id.
 */
#include "kernel/io/faceted_shells.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/io/faceted_orderings.hpp"
#include "kernel/io/step_convert.hpp"
#include "kernel/io/step_layout.hpp"

namespace lv::io {

namespace st = step_types;
using core::Point2;
using core::Point3;
using core::Vector3;

namespace {

// Callers check this before they read reference_id(), so a holder that is not an entity reference
// is passed over instead of being followed.
template <class H>
bool plain_reference(const st::PlaceHolder<H>& p) {
  return p.is_reference() && p.reference_kind() == ReferenceKind::Entity;
}

template <class H>
st::PlaceHolder<H> ref(std::uint64_t id) {
  return st::entity_reference<H>(id);
}

// Faults on a missing id because welding maps ids onto collected points, so a vertex of a welded
// loop has to be in the map.
const Point3& point_of(const FacetPointMap& points, std::uint64_t id) {
  const auto it = points.find(id);
  if (it == points.end()) throw core::KernelFault("faceted vertex without a point");
  return it->second;
}

Vector3 as_vector(const Point3& p) { return {p.x, p.y, p.z}; }

// Creates the boundary records of welded vertex cycles, sharing vertices,
// edges and oriented edges between every loop of one run.
class FacetedBuilder {
 public:
  // Keeps references to the model and the points, so both must outlive the builder. next_id must
  // start above the ids in use, since records are stored with insert_or_assign, which replaces an
  // entry that has the same id.
  FacetedBuilder(StepModel& model, const FacetPointMap& points, std::uint64_t next_id)
      : model_(model), points_(points), next_(next_id) {}

  // The largest 64-bit value is never handed out: reaching it faults, where counting on would wrap
  // to 0 and repeat ids.
  std::uint64_t take_id() {
    if (next_ == std::numeric_limits<std::uint64_t>::max()) throw core::KernelFault("faceted entity ids exhausted");
    return next_++;
  }

  std::uint64_t add_direction(const Vector3& d) {
    const std::uint64_t id = take_id();
    model_.direction.insert_or_assign(id, st::DirectionHolder{{}, st::RealList{d.x, d.y, d.z}});
    return id;
  }

  // Keeps one vertex record per point id, so edges that meet at a point name the same vertex and
  // the shell stays connected there.
  std::uint64_t vertex_for_point(std::uint64_t point) {
    if (const auto it = vertices_.find(point); it != vertices_.end()) return it->second;
    const std::uint64_t id = take_id();
    model_.vertex_point.insert_or_assign(id, st::VertexPointHolder{{}, ref<st::CartesianPointHolder>(point)});
    vertices_.emplace(point, id);
    return id;
  }

  // Writes the closed cycle v under loop_id. For an input loop that is the POLY_LOOP's own id, so
  // the face bounds that name it need no change; for a triangle it is a new id. Neighbours in the
  // cycle must be different points, because the direction is divided by the edge's length.
  void build_edge_loop(std::uint64_t loop_id, std::span<const std::uint64_t> v) {
    st::EdgeLoopHolder loop;
    loop.edge_list.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      const std::uint64_t u = v[i];
      const std::uint64_t w = v[(i + 1) % v.size()];
      // Edges are keyed and drawn from the lower id to the higher, so the faces on both sides find
      // the same record: a loop walking 7 to 3 and one walking 3 to 7 both use edge {3, 7}.
      const std::uint64_t lo = std::min(u, w);
      const std::uint64_t hi = std::max(u, w);
      std::uint64_t edge = 0;
      if (const auto it = edges_.find({lo, hi}); it != edges_.end()) {
        edge = it->second;
      } else {
        // The direction has unit length and the vector carries the edge length, so in STEP's form
        // point + u * vector, u = 0 is the lower vertex and u = 1 the higher.
        const Vector3 d = point_of(points_, hi) - point_of(points_, lo);
        const double length = core::magnitude(d);
        const std::uint64_t direction = add_direction(d / length);
        const std::uint64_t vector = take_id();
        model_.vector.insert_or_assign(vector, st::VectorHolder{{}, ref<st::DirectionHolder>(direction), length});
        const std::uint64_t line = take_id();
        model_.line.insert_or_assign(
            line, st::LineHolder{{}, ref<st::CartesianPointHolder>(lo), ref<st::VectorHolder>(vector)});
        const std::uint64_t start = vertex_for_point(lo);
        const std::uint64_t end = vertex_for_point(hi);
        edge = take_id();
        model_.edge_curve.insert_or_assign(
            edge, st::EdgeCurveHolder{{}, ref<st::VertexPointHolder>(start), ref<st::VertexPointHolder>(end),
                                      ref<st::CurveAnyHolder>(line), true});
        edges_.emplace(std::pair{lo, hi}, edge);
      }
      // True when the loop walks the edge in its stored direction: 3 to 7 gives true, 7 to 3 gives
      // false.
      const bool orientation = w >= u;
      std::uint64_t oriented = 0;
      // The key is edge and sense together, so loops walking an edge the same way share one
      // oriented edge and opposite walks get one each.
      if (const auto it = oriented_.find({edge, orientation}); it != oriented_.end()) {
        oriented = it->second;
      } else {
        oriented = take_id();
        model_.oriented_edge.insert_or_assign(
            oriented, st::OrientedEdgeHolder{{}, ref<st::EdgeCurveHolder>(edge), orientation});
        oriented_.emplace(std::pair{edge, orientation}, oriented);
      }
      loop.edge_list.push_back(ref<st::EdgeAnyHolder>(oriented));
    }
    model_.edge_loop.insert_or_assign(loop_id, std::move(loop));
  }

  // The normal must have unit length, as the choice of helper axis compares its x component with a
  // fixed bound.
  std::uint64_t add_plane(const Point3& origin, const Vector3& normal) {
    const std::uint64_t point = take_id();
    model_.cartesian_point.insert_or_assign(point,
                                            st::CartesianPointHolder{{}, st::RealList{origin.x, origin.y, origin.z}});
    const std::uint64_t axis = add_direction(normal);
    // Crossing with x gives a reference direction in the plane, except near the x axis, where the
    // product would shrink towards zero. A normal of (1, 0, 0) therefore takes y and gets the
    // reference (0, 0, 1).
    const Vector3 aux = std::abs(normal.x) < 0.9 ? Vector3{1.0, 0.0, 0.0} : Vector3{0.0, 1.0, 0.0};
    const std::uint64_t reference = add_direction(core::normalize(core::cross(normal, aux)));
    const std::uint64_t placement = take_id();
    model_.axis2_placement_3d.insert_or_assign(
        placement, st::Axis2Placement3dHolder{{},
                                              ref<st::CartesianPointHolder>(point),
                                              ref<st::DirectionHolder>(axis),
                                              ref<st::DirectionHolder>(reference)});
    const std::uint64_t plane = take_id();
    model_.plane.insert_or_assign(plane, st::PlaneHolder{{}, ref<st::Axis2Placement3dHolder>(placement)});
    return plane;
  }

 private:
  // The standard library has no hash for pairs. Scaling the first member before the xor keeps (3,
  // 7) and (7, 3) apart, which a plain xor would not.
  struct PairHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& p) const noexcept {
      return std::hash<std::uint64_t>{}(p.first * 0x9E3779B97F4A7C15ULL ^ p.second);
    }
  };
  StepModel& model_;
  const FacetPointMap& points_;
  std::uint64_t next_;
  // Point id to vertex id. This map and the two below last as long as the builder, so triangles
  // made late reuse the vertices and edges of the input loops.
  std::unordered_map<std::uint64_t, std::uint64_t> vertices_;
  // {lower, higher} point ids to edge id.
  std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t, PairHash> edges_;
  // {edge id, sense} to oriented edge id.
  std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t, PairHash> oriented_;
};

// ---- Triangulation ----------------------------------------------------------------------

std::vector<Point2> project(std::span<const Point3> points, const Vector3& n) {
  // u, v and n form a right-handed frame, so a ring that runs counter-clockwise about n keeps a
  // positive area in the plane. For n = (0, 0, 1), u is (0, 1, 0) and v is (-1, 0, 0).
  const Vector3 aux = std::abs(n.x) < 0.9 ? Vector3{1.0, 0.0, 0.0} : Vector3{0.0, 1.0, 0.0};
  const Vector3 u = core::normalize(core::cross(n, aux));
  const Vector3 v = core::cross(n, u);
  std::vector<Point2> out;
  out.reserve(points.size());
  for (const Point3& p : points) out.push_back({core::dot(as_vector(p), u), core::dot(as_vector(p), v)});
  return out;
}

// Twice the signed area of the triangle o, a, b, positive for a counter-clockwise turn: (0, 0),
// (2, 0), (0, 3) gives 6.
double cross2(const Point2& o, const Point2& a, const Point2& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Shoelace sum without the final halving, so it compares directly with sums of cross2. A
// counter-clockwise unit square gives 2, a clockwise one -2, an empty ring 0.
double ring_area(std::span<const std::size_t> ring, std::span<const Point2> p) {
  double sum = 0.0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Point2& a = p[ring[i]];
    const Point2& b = p[ring[(i + 1) % ring.size()]];
    sum += a.x * b.y - a.y * b.x;
  }
  return sum;
}

// Counts the edges that a ray from m towards +x crosses; an odd count means inside.
bool inside_even_odd(std::span<const std::size_t> ring, std::span<const Point2> p, const Point2& m) {
  bool inside = false;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Point2& a = p[ring[i]];
    const Point2& b = p[ring[(i + 1) % ring.size()]];
    // An edge counts only when one end is above the ray and the other is not. This counts a vertex
    // at the ray's height consistently for both its edges and leaves out horizontal edges, so b.y
    // - a.y is not zero in the division.
    if ((m.y < a.y) != (m.y < b.y) && m.x < a.x + (m.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
  }
  return inside;
}

// Ear clipping of `ring`; none when a scan finds no ear (or, with a
// tolerance, when the last triangle is not above it).
std::optional<std::vector<FacetTriangle>> clip_ears(std::vector<std::size_t> ring, std::span<const Point2> p,
                                                    std::optional<double> eps) {
  std::vector<FacetTriangle> out;
  // Without a tolerance each strictly positive corner may be an ear; with one, corners whose
  // doubled area is at most eps are passed over.
  const double limit = eps.value_or(0.0);
  while (ring.size() > 3) {
    bool found = false;
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t prev = ring[(i + n - 1) % n];
      const std::size_t cur = ring[i];
      const std::size_t next = ring[(i + 1) % n];
      const Point2 &a = p[prev], &b = p[cur], &c = p[next];
      // The negated comparison also turns away a NaN area.
      if (!(cross2(a, b, c) > limit)) continue;
      bool blocked = false;
      for (const std::size_t k : ring) {
        // A bridged ring holds some indices twice, so corners are skipped by index and not by ring
        // position. Otherwise the second copy of a corner would block its own ear.
        if (k == prev || k == cur || k == next) continue;
        const Point2& q = p[k];
        // A vertex on the triangle's border blocks the ear as well, because zero counts as inside.
        if (cross2(a, b, q) >= 0.0 && cross2(b, c, q) >= 0.0 && cross2(c, a, q) >= 0.0) {
          blocked = true;
          break;
        }
      }
      if (blocked) continue;
      out.push_back({prev, cur, next});
      // Each cut removes one vertex and the scan starts again from the front, so a ring of n
      // vertices yields n - 2 triangles if an ear is found each time.
      ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(i));
      found = true;
      break;
    }
    if (!found) return std::nullopt;
  }
  if (ring.size() == 3) {
    if (eps && !(cross2(p[ring[0]], p[ring[1]], p[ring[2]]) > *eps)) return std::nullopt;
    out.push_back({ring[0], ring[1], ring[2]});
  }
  return out;
}

// Proper crossing of segments o-m and e1-e2 (touching is none).
bool crosses(const Point2& o, const Point2& m, const Point2& e1, const Point2& e2) {
  // Each segment's ends must lie strictly on opposite sides of the other's line, so one zero
  // product, from a touch or a collinear end, makes the answer false.
  const double c1 = cross2(o, m, e1);
  const double c2 = cross2(o, m, e2);
  const double c3 = cross2(e1, e2, o);
  const double c4 = cross2(e1, e2, m);
  return ((c1 > 0.0 && c2 < 0.0) || (c1 < 0.0 && c2 > 0.0)) && ((c3 > 0.0 && c4 < 0.0) || (c3 < 0.0 && c4 > 0.0));
}

}  // namespace

// Joins each hole to the outer ring by a bridge walked in both directions, then clips the one ring
// that results. points holds the outer loop first and the holes after it, and the triangles
// returned are indices into that list. None is an ordinary answer, given for more than 512 points,
// an outer loop not counter-clockwise about the normal, an empty hole, no free bridge, or an area
// that does not add up.
std::optional<std::vector<FacetTriangle>> triangulate_with_holes(std::span<const Point3> points,
                                                                 std::size_t outer_count,
                                                                 std::span<const std::size_t> hole_starts,
                                                                 Vector3 normal) {
  if (points.size() > 512) return std::nullopt;
  if (outer_count > points.size()) throw core::KernelFault("outer loop longer than the point list");
  const std::vector<Point2> p = project(points, normal);
  std::vector<std::size_t> outer(outer_count);
  for (std::size_t i = 0; i < outer_count; ++i) outer[i] = i;
  const double a = ring_area(outer, p);
  if (!(a > 0.0)) return std::nullopt;
  std::vector<std::vector<std::size_t>> holes;
  double total = a;
  for (std::size_t h = 0; h < hole_starts.size(); ++h) {
    const std::size_t start = hole_starts[h];
    // A hole ends where the next begins, and the last ends with the list: ten points with starts
    // {4, 7} give holes 4 to 6 and 7 to 9.
    const std::size_t end = h + 1 < hole_starts.size() ? hole_starts[h + 1] : points.size();
    if (start > end || end > points.size()) throw core::KernelFault("hole start out of order");
    std::vector<std::size_t> ring;
    for (std::size_t i = start; i < end; ++i) ring.push_back(i);
    double area = ring_area(ring, p);
    // Holes must run against the outer ring, so that the joined ring keeps the face on its left.
    // Their areas are then negative and total ends as outer minus holes: a square of side 4 with a
    // hole of side 1 gives 32 - 2 = 30 in doubled areas.
    if (area > 0.0) {
      std::reverse(ring.begin(), ring.end());
      area = ring_area(ring, p);
    }
    total += area;
    holes.push_back(std::move(ring));
  }
  if (!(total > 0.0)) return std::nullopt;
  // Holes that reach farthest in x are joined first, so they are already part of the outer ring
  // when a hole further left looks for its bridge.
  sort_hole_loops(holes, p);
  for (std::size_t h = 0; h < holes.size(); ++h) {
    const std::vector<std::size_t>& hole = holes[h];
    if (hole.empty()) return std::nullopt;
    // The bridge leaves the hole at its vertex of largest x; >= keeps the last of several equal
    // ones.
    std::size_t mi = 0;
    for (std::size_t i = 1; i < hole.size(); ++i) {
      if (p[hole[i]].x >= p[hole[mi]].x) mi = i;
    }
    const std::size_t m = hole[mi];
    std::vector<std::pair<std::size_t, std::size_t>> obstacles;
    const auto add_edges = [&](const std::vector<std::size_t>& ring) {
      for (std::size_t i = 0; i < ring.size(); ++i) obstacles.emplace_back(ring[i], ring[(i + 1) % ring.size()]);
    };
    add_edges(outer);
    // The holes not yet joined, this one included, are obstacles too, or a bridge could cut
    // through them.
    for (std::size_t later = h; later < holes.size(); ++later) add_edges(holes[later]);
    std::vector<std::size_t> candidates(outer.size());
    for (std::size_t i = 0; i < outer.size(); ++i) candidates[i] = i;
    sort_bridge_candidates(candidates, outer, p, m);
    std::optional<std::size_t> bridge;
    for (const std::size_t j : candidates) {
      const std::size_t o = outer[j];
      bool rejected = false;
      for (const auto& [e1, e2] : obstacles) {
        // An edge that ends at either end of the bridge meets it there in the normal course, so it
        // is no obstacle.
        if (e1 == o || e1 == m || e2 == o || e2 == m) continue;
        if (crosses(p[o], p[m], p[e1], p[e2])) {
          rejected = true;
          break;
        }
      }
      if (rejected) continue;
      // A segment can run outside the ring or through a hole without a proper crossing, for
      // instance by passing through vertices. Testing its midpoint turns such bridges away when
      // that point lies outside the outer ring or inside a hole.
      const Point2 mid{(p[o].x + p[m].x) * 0.5, (p[o].y + p[m].y) * 0.5};
      if (!inside_even_odd(outer, p, mid)) continue;
      bool in_hole = false;
      for (std::size_t later = h; later < holes.size() && !in_hole; ++later) {
        in_hole = inside_even_odd(holes[later], p, mid);
      }
      if (in_hole) continue;
      bridge = j;
      break;
    }
    if (!bridge) return std::nullopt;
    // The joined ring is outer up to the bridge vertex, the hole all the way round from m, m
    // again, then outer from the bridge vertex on. Outer {0, 1, 2, 3}, hole {4, 5, 6}, m = 5 and
    // bridge 2 give 0 1 2 5 6 4 5 2 3. Both bridge ends appear twice, so a hole of k vertices adds
    // k + 2 entries.
    std::vector<std::size_t> joined(outer.begin(), outer.begin() + static_cast<std::ptrdiff_t>(*bridge) + 1);
    for (std::size_t k = 0; k < hole.size(); ++k) joined.push_back(hole[(mi + k) % hole.size()]);
    joined.push_back(m);
    joined.insert(joined.end(), outer.begin() + static_cast<std::ptrdiff_t>(*bridge), outer.end());
    outer = std::move(joined);
  }
  // The ear limit is a fraction of the face's own doubled area, so it does not depend on the
  // model's size or unit.
  auto triangles = clip_ears(std::move(outer), p, std::abs(total) * 1e-12);
  if (!triangles) return std::nullopt;
  // The doubled triangle areas must add up to the face's within one part in 1e9; overlaps or gaps
  // that change the sum cause the result to be refused.
  double sum = 0.0;
  for (const FacetTriangle& t : *triangles) sum += cross2(p[t[0]], p[t[1]], p[t[2]]);
  if (std::abs(sum - total) > std::abs(total) * 1e-9) return std::nullopt;
  return triangles;
}

// Gives n - 2 triangles for one loop whatever its shape, falling back to a fan where clipping
// finds no ear. It therefore has no failure answer, only the fault for fewer than three points.
std::vector<FacetTriangle> triangulate_single_loop(std::span<const Point3> points, Vector3 normal) {
  const std::size_t n = points.size();
  if (n < 3) throw core::KernelFault("a loop of fewer than three points");
  if (n == 3) return {{0, 1, 2}};
  // A fan from vertex 0 needs no geometry: five points give 0 1 2, 0 2 3 and 0 3 4.
  const auto fan = [n] {
    std::vector<FacetTriangle> out;
    for (std::size_t i = 1; i + 1 < n; ++i) out.push_back({0, i, i + 1});
    return out;
  };
  // Clipping may test each corner against each vertex for each cut, so its work can grow with the
  // cube of n, while the fan's grows with n.
  if (n >= 65) return fan();
  const std::vector<Point2> p = project(points, normal);
  std::vector<std::size_t> ring(n);
  for (std::size_t i = 0; i < n; ++i) ring[i] = i;
  auto clipped = clip_ears(std::move(ring), p, std::nullopt);
  return clipped ? std::move(*clipped) : fan();
}

// normal_sum points along the normal about which the loop runs counter-clockwise, and its length
// is twice the enclosed area: a unit square in the xy plane gives (0, 0, 2). The centroid is the
// mean of the vertices, not of the area.
NewellArea newell_area(std::span<const Point3> polygon) {
  NewellArea out;
  if (polygon.empty()) return out;
  Vector3 sum{};
  for (const Point3& q : polygon) sum += as_vector(q);
  // Measuring from the mean keeps the products small for a polygon far from the origin, where
  // rounding would otherwise swamp a small area.
  const Vector3 g = sum / static_cast<double>(polygon.size());
  out.centroid = {g.x, g.y, g.z};
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    out.normal_sum += core::cross(as_vector(polygon[i]) - g, as_vector(polygon[(i + 1) % polygon.size()]) - g);
  }
  return out;
}

// ---- Welding ---------------------------------------------------------------------------

double faceted_length_scale(const StepModel& model) {
  // The first length unit of each context counts, and the largest over the contexts becomes the
  // scale: contexts that yield 1.0 and 25.4 give 25.4.
  double scale = 0.0;
  bool any = false;
  for (const auto& entry : model.unit_contexts) {
    for (const std::uint64_t unit : entry.value) {
      if (const auto mm = length_unit_millimetres(model, unit, 0)) {
        scale = any ? std::max(scale, *mm) : *mm;
        any = true;
        break;
      }
    }
  }
  // The tolerances divide by the scale, so a missing, infinite or non-positive one is replaced by
  // 1.0.
  if (!any || !std::isfinite(scale) || !(scale > 0.0)) return 1.0;
  return scale;
}

FacetPointMap collect_loop_points(const StepModel& model) {
  FacetPointMap out;
  for (const auto& entry : model.poly_loops) {
    for (const std::uint64_t id : entry.value) {
      const st::CartesianPointHolder* point = model.cartesian_point.find(id);
      // An id without a point record is left out here; weld_loops then finds no entry for it and
      // marks the loop unusable.
      if (point == nullptr) continue;
      out.insert_or_assign(id, point3_of(point->coordinates));
    }
  }
  return out;
}

// Both results are in model units, with scale in millimetres per unit. The weld tolerance is a
// billionth of the bounding box diagonal but at least 1e-6 mm: at scale 1 a diagonal of 5000 gives
// 5e-6, and one of 10 gives the floor, 1e-6. The flatness tolerance is 5e-7 mm. points must not be
// empty, as the bounds would stay inverted; build_faceted_shells returns before that.
FacetTolerances faceted_tolerances(const FacetPointMap& points, double scale) {
  constexpr double kBig = std::numeric_limits<double>::max();
  double lo[3] = {kBig, kBig, kBig};
  double hi[3] = {-kBig, -kBig, -kBig};
  for (const auto& [id, p] : points) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = core::fmin_skip_nan(lo[k], p[static_cast<std::size_t>(k)]);
      hi[k] = core::fmax_skip_nan(hi[k], p[static_cast<std::size_t>(k)]);
    }
  }
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) sum += (hi[k] - lo[k]) * (hi[k] - lo[k]);
  const double diagonal = std::sqrt(sum);
  const double floor = 1e-6 / scale;
  return {std::isnan(diagonal) ? floor : std::max(diagonal * 1e-9, floor), 5e-7 / scale};
}

// Maps each id to a representative, which maps to itself. An id joins the first representative
// found within t or becomes one, so merging does not chain: with t = 1 and x = 0, 0.8 and 1.6 for
// ids 1, 2 and 3, id 2 joins 1 and id 3 stands alone, since 2 is no representative.
std::unordered_map<std::uint64_t, std::uint64_t> weld_points(const FacetPointMap& points, double t) {
  struct CellHash {
    std::size_t operator()(const std::array<std::int64_t, 3>& c) const noexcept {
      std::uint64_t h = 1469598103934665603ULL;
      for (const std::int64_t v : c) h = (h ^ static_cast<std::uint64_t>(v)) * 1099511628211ULL;
      return static_cast<std::size_t>(h);
    }
  };
  std::vector<std::uint64_t> ids;
  ids.reserve(points.size());
  for (const auto& [id, p] : points) ids.push_back(id);
  // The outcome depends on the visiting order, so ids are sorted to make it independent of how the
  // map iterates.
  std::sort(ids.begin(), ids.end());
  std::unordered_map<std::array<std::int64_t, 3>, std::vector<std::uint64_t>, CellHash> cells;
  std::unordered_map<std::uint64_t, std::uint64_t> weld;
  weld.reserve(ids.size());
  for (const std::uint64_t id : ids) {
    const Point3& p = points.at(id);
    // Cells are t wide, so a representative within t lies in the point's own cell or one of the 26
    // around it.
    const std::array<std::int64_t, 3> cell{core::saturating_cast<std::int64_t>(std::floor(p.x / t)),
                                           core::saturating_cast<std::int64_t>(std::floor(p.y / t)),
                                           core::saturating_cast<std::int64_t>(std::floor(p.z / t))};
    std::optional<std::uint64_t> found;
    for (std::int64_t dx = -1; dx <= 1 && !found; ++dx) {
      for (std::int64_t dy = -1; dy <= 1 && !found; ++dy) {
        for (std::int64_t dz = -1; dz <= 1 && !found; ++dz) {
          // Adding as unsigned makes an index saturated at the 64-bit limit wrap, where signed
          // overflow would be undefined.
          const auto wrap = [](std::int64_t a, std::int64_t b) {
            return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
          };
          const auto it = cells.find({wrap(cell[0], dx), wrap(cell[1], dy), wrap(cell[2], dz)});
          if (it == cells.end()) continue;
          for (const std::uint64_t r : it->second) {
            if (core::magnitude(p - points.at(r)) <= t) {
              found = r;
              break;
            }
          }
        }
      }
    }
    if (found) {
      weld.emplace(id, *found);
    } else {
      weld.emplace(id, id);
      // Representatives alone enter the grid, which is what keeps merged points from attracting
      // further ones.
      cells[cell].push_back(id);
    }
  }
  return weld;
}

// Replaces point ids by their representatives and keeps a loop when at least three vertices remain
// and none is visited twice. An unusable loop is stored as none and not left out, because
// FaceConverter::convert faults on a loop id without an entry.
WeldedLoops weld_loops(const StepModel& model, const std::unordered_map<std::uint64_t, std::uint64_t>& weld) {
  WeldedLoops out;
  for (const auto& entry : model.poly_loops) {
    std::vector<std::uint64_t> loop;
    bool valid = true;
    for (const std::uint64_t id : entry.value) {
      const auto it = weld.find(id);
      if (it == weld.end()) {
        valid = false;
        break;
      }
      // Welding can make neighbours equal. Runs collapse here, and the loop below does the same
      // across the seam: with 8 welded to 5, {5, 8, 9, 12, 5} becomes {5, 9, 12, 5} and then {5,
      // 9, 12}.
      if (loop.empty() || loop.back() != it->second) loop.push_back(it->second);
    }
    while (valid && loop.size() >= 2 && loop.back() == loop.front()) loop.pop_back();
    if (valid && loop.size() >= 3) {
      // Neighbours already differ, so an equal pair in the sorted copy means that the loop returns
      // to a vertex and touches itself.
      std::vector<std::uint64_t> sorted = loop;
      std::sort(sorted.begin(), sorted.end());
      valid = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    } else {
      valid = false;
    }
    out.insert_or_assign(entry.id, valid ? std::optional(std::move(loop)) : std::nullopt);
  }
  return out;
}

// Where a vertex lies on the inside of an edge used by a single loop, inserts it there, so that a
// long edge breaks into the same pieces as the shorter edges along it. Changes loops in place and
// returns the (loop, vertex) pairs added, which the flatness test needs later. It must run before
// the edge loops are built from these cycles.
InsertedVertices split_t_junctions(WeldedLoops& loops, const FacetPointMap& points, double t) {
  InsertedVertices inserted;
  // Counts uses of each edge whatever its direction; a count of 1 marks an edge that no second
  // loop shares.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> uses;
  for (const auto& [id, loop] : loops) {
    if (!loop) continue;
    const auto& w = *loop;
    for (std::size_t i = 0; i < w.size(); ++i) {
      const std::uint64_t a = w[i];
      const std::uint64_t b = w[(i + 1) % w.size()];
      ++uses[{std::min(a, b), std::max(a, b)}];
    }
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> boundary;
  for (const auto& [edge, count] : uses) {
    if (count == 1) boundary.push_back(edge);
  }
  if (boundary.empty()) return inserted;
  std::vector<std::uint64_t> vertices;
  for (const auto& [a, b] : boundary) {
    vertices.push_back(a);
    vertices.push_back(b);
  }
  std::sort(vertices.begin(), vertices.end());
  vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
  std::unordered_map<std::uint64_t, Point3> positions;
  for (const std::uint64_t v : vertices) positions.emplace(v, point_of(points, v));
  sort_naked_vertices(vertices, positions);
  std::vector<double> xs;
  xs.reserve(vertices.size());
  // xs repeats the x values in the order of vertices, so a position found in one is valid in the
  // other. The two must stay in step.
  for (const std::uint64_t v : vertices) xs.push_back(positions.at(v).x);

  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::uint64_t>> splits;
  for (const auto& [a, b] : boundary) {
    const Point3& pa = positions.at(a);
    const Point3& pb = positions.at(b);
    const Vector3 d = pb - pa;
    const double l2 = core::dot(d, d);
    // An edge this short has no room for a vertex more than t from both ends, and skipping it
    // keeps l2 above zero for the division below.
    if (l2 <= t * t) continue;
    const double length = std::sqrt(l2);
    const double xlo = core::fmin_skip_nan(pa.x, pb.x);
    const double xhi = core::fmax_skip_nan(pa.x, pb.x);
    // Starts at the first vertex within t of the edge's x range; the loop then stops past its
    // right end, so vertices elsewhere in x cost nothing.
    const auto first = std::partition_point(xs.begin(), xs.end(), [&](double x) { return core::total_order_less(x, xlo - t); });
    std::vector<std::pair<double, std::uint64_t>> candidates;
    for (auto it = first; it != xs.end() && *it <= xhi + t; ++it) {
      const std::uint64_t v = vertices[static_cast<std::size_t>(it - xs.begin())];
      if (v == a || v == b) continue;
      const Point3& q = positions.at(v);
      // s is the fraction of the edge at which q projects, and along the distance from a. For an
      // edge from (0, 0, 0) to (10, 0, 0) and q = (4, 0, 0), s is 40 / 100 = 0.4 and along is 4.
      const double s = core::dot(q - pa, d) / l2;
      const double along = s * length;
      // Vertices within t of either end are passed over, since inserting them would create edges
      // of about the weld tolerance.
      if (!(t < along && along < length - t)) continue;
      if (core::magnitude(q - (pa + d * s)) > t) continue;
      candidates.emplace_back(s, v);
    }
    if (candidates.empty()) continue;
    // Orders the inserted vertices from a, the lower id, towards b.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& l, const auto& r) { return core::total_order_less(l.first, r.first); });
    std::vector<std::uint64_t> ids;
    for (const auto& c : candidates) ids.push_back(c.second);
    splits.emplace(std::pair{a, b}, std::move(ids));
  }
  if (splits.empty()) return inserted;
  for (auto& [loop_id, loop] : loops) {
    if (!loop) continue;
    const std::vector<std::uint64_t>& w = *loop;
    // A sorted copy of the loop as it was, for the test in append: a vertex that the loop already
    // visits is not inserted again.
    std::vector<std::uint64_t> sorted = w;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint64_t> rebuilt;
    for (std::size_t i = 0; i < w.size(); ++i) {
      rebuilt.push_back(w[i]);
      const std::uint64_t u = w[i];
      const std::uint64_t v = w[(i + 1) % w.size()];
      const auto it = splits.find({std::min(u, v), std::max(u, v)});
      if (it == splits.end()) continue;
      const auto append = [&](std::uint64_t id) {
        if (std::binary_search(sorted.begin(), sorted.end(), id)) return;
        rebuilt.push_back(id);
        inserted.emplace(loop_id, id);
      };
      // The list runs from the lower id to the higher, so a loop walking the other way takes it
      // backwards. If {3, 7} is split by 9 then 11, a loop going 7 to 3 becomes 7, 11, 9, 3.
      if (u < v) {
        for (const std::uint64_t id : it->second) append(id);
      } else {
        for (auto r = it->second.rbegin(); r != it->second.rend(); ++r) append(*r);
      }
    }
    // w refers to the vector replaced here, so this has to follow its last use.
    loop = std::move(rebuilt);
  }
  return inserted;
}

// ---- Faces and shells ------------------------------------------------------------------

namespace {

// Gives FACE and ADVANCED_FACE entries one form, copied out of the model so that conversion can
// change the tables.
struct FaceCandidate {
  std::string name;
  std::vector<std::uint64_t> bounds;
  std::uint64_t plane = 0;
  // Set when the face already has a plane, and then holds its same_sense. Conversion tests just
  // whether it is set: if so the record is edited, if not a plane is made.
  std::optional<bool> kind;
};

// One bound of a face with its loop. welded points into the converter's loop table, which must not
// change while records are in use.
struct LoopRecord {
  const std::vector<std::uint64_t>* welded = nullptr;  // null: the loop is unusable
  std::uint64_t bound = 0;
  std::uint64_t loop = 0;
  bool orientation = true;
};

// The normal must have unit length, because the flatness test reads dot(p - origin, normal) as a
// distance.
struct FacetPlane {
  Point3 origin;
  Vector3 normal;
};

// The POLY_LOOP a FACE_BOUND names, when it names one by a plain reference.
std::optional<std::uint64_t> poly_loop_of(const StepModel& model, std::uint64_t bound) {
  const st::FaceBoundHolder* b = model.face_bound.find(bound);
  if (b == nullptr || !plain_reference(b->bound)) return std::nullopt;
  const std::uint64_t loop = b->bound.reference_id();
  if (!model.poly_loops.contains(loop)) return std::nullopt;
  return loop;
}

// Follows plane, placement, location and axis by id and gives none at the first link that does not
// resolve; the caller then keeps the plane it computed from the outer loop. An absent axis means
// +z, as STEP defines.
std::optional<FacetPlane> placement_plane(const StepModel& model, std::uint64_t plane_id) {
  const st::PlaneHolder* plane = model.plane.find(plane_id);
  if (plane == nullptr || !plain_reference(plane->position)) return std::nullopt;
  const st::Axis2Placement3dHolder* placement = model.axis2_placement_3d.find(plane->position.reference_id());
  if (placement == nullptr || !plain_reference(placement->location)) return std::nullopt;
  const st::CartesianPointHolder* location = model.cartesian_point.find(placement->location.reference_id());
  if (location == nullptr) return std::nullopt;
  Vector3 axis{0.0, 0.0, 1.0};
  if (placement->axis) {
    if (!plain_reference(*placement->axis)) return std::nullopt;
    const st::DirectionHolder* direction = model.direction.find(placement->axis->reference_id());
    if (direction == nullptr) return std::nullopt;
    axis = vector3_of(direction->direction_ratios);
  }
  // Written so that a zero axis and a NaN one both fail before the division.
  if (!(core::dot(axis, axis) > 0.0)) return std::nullopt;
  return FacetPlane{point3_of(location->coordinates), axis / core::magnitude(axis)};
}

// Converts one face per call and gathers in its public members what rewrite_shells and the model's
// counters need afterwards. The objects passed in are held by reference and must outlive it.
class FaceConverter {
 public:
  FaceConverter(StepModel& model, const FacetPointMap& points, const WeldedLoops& loops,
                const InsertedVertices& inserted, FacetTolerances tolerances, FacetedBuilder& builder)
      : model_(model),
        points_(points),
        loops_(loops),
        inserted_(inserted),
        tolerances_(tolerances),
        builder_(builder) {}

  // Face id to the ids of the triangular faces that take its place. The list is empty when all its
  // triangles had zero area, and the face then vanishes from its shells.
  std::map<std::uint64_t, std::vector<std::uint64_t>> replacements;
  std::set<std::uint64_t> dropped;
  // Counts faces replaced by triangles, while not_flat counts those kept whole although a vertex
  // lies beyond the tolerance.
  std::uint64_t split = 0;
  std::uint64_t not_flat = 0;

  // Picks the outer loop, tests the usable loops against one plane, then triangulates the face or
  // rewrites it under its own id.
  void convert(std::uint64_t face_id, const FaceCandidate& face) {
    std::vector<LoopRecord> records;
    bool foreign = false;
    for (const std::uint64_t bound : face.bounds) {
      const auto loop = poly_loop_of(model_, bound);
      if (!loop) {
        // A bound without a POLY_LOOP is not examined further, so it rules out both dropping and
        // triangulating the face, which would lose that bound.
        foreign = true;
        continue;
      }
      const auto it = loops_.find(*loop);
      if (it == loops_.end()) throw core::KernelFault("POLY_LOOP without a welded loop");
      records.push_back({it->second ? &*it->second : nullptr, bound, *loop,
                         model_.face_bound.find(bound)->orientation});
    }
    // Point and vertex lists of the usable loops, each in the bound's sense.
    std::vector<std::vector<Point3>> point_lists;
    std::vector<std::vector<std::uint64_t>> vertex_lists;
    std::vector<const LoopRecord*> usable;
    for (const LoopRecord& r : records) {
      if (r.welded == nullptr) continue;
      // A copy, because reversing the shared loop would alter it for other bounds. Its direction
      // matters below: the outer loop's sense sets the face normal.
      std::vector<std::uint64_t> ids = *r.welded;
      if (!r.orientation) std::reverse(ids.begin(), ids.end());
      std::vector<Point3> pts;
      pts.reserve(ids.size());
      for (const std::uint64_t v : ids) pts.push_back(point_of(points_, v));
      point_lists.push_back(std::move(pts));
      vertex_lists.push_back(std::move(ids));
      usable.push_back(&r);
    }
    if (point_lists.empty()) return no_usable_loop(face_id, foreign);
    std::size_t outer = 0;
    double best = 0.0;
    std::vector<NewellArea> areas;
    for (std::size_t i = 0; i < point_lists.size(); ++i) {
      areas.push_back(newell_area(point_lists[i]));
      const double size = core::magnitude(areas.back().normal_sum);
      // The loop of largest area is the outer one; in a tie the later wins, because the test is
      // for not less.
      if (i == 0 || !core::total_order_less(size, best)) {
        best = size;
        outer = i;
      }
    }
    const Vector3 s = areas[outer].normal_sum;
    // An outer loop without area gives no normal, so the face is treated as if it had no usable
    // loop.
    if (!(core::dot(s, s) > 0.0)) return no_usable_loop(face_id, foreign);
    const Vector3 normal = s / core::magnitude(s);
    FacetPlane test{areas[outer].centroid, normal};
    // A face that keeps its own plane is tested against that plane, while triangulation still uses
    // the normal of the outer loop.
    if (face.kind) {
      if (const auto placed = placement_plane(model_, face.plane)) test = *placed;
    }
    bool flat = true;
    for (const LoopRecord* r : usable) {
      for (const std::uint64_t v : *r->welded) {
        // An inserted vertex may lie up to the weld tolerance off the edge it splits, so the
        // tighter flatness limit could reject it on a flat face.
        const double tolerance = inserted_.contains({r->loop, v}) ? tolerances_.weld : tolerances_.flatness;
        if (std::abs(core::dot(point_of(points_, v) - test.origin, test.normal)) > tolerance) {
          flat = false;
          break;
        }
      }
      if (!flat) break;
    }
    std::vector<std::uint64_t> kept;
    for (const std::uint64_t bound : face.bounds) {
      // Bounds with unusable loops go. A bound that is no POLY_LOOP has no record here and so
      // stays.
      const bool invalid = std::any_of(records.begin(), records.end(),
                                       [&](const LoopRecord& r) { return r.bound == bound && r.welded == nullptr; });
      if (!invalid) kept.push_back(bound);
    }
    // If triangulation finds no answer, control goes on and the face is kept whole and counted as
    // not flat.
    if (!foreign && !flat && triangulate(face_id, face, point_lists, vertex_lists, outer, normal)) return;
    if (face.kind) {
      st::FaceSurfaceHolder* record = model_.advanced_face.find(face_id);
      if (record == nullptr) throw core::KernelFault("faceted ADVANCED_FACE vanished");
      record->bounds.clear();
      for (const std::uint64_t b : kept) record->bounds.push_back(ref<st::FaceBoundHolder>(b));
    } else {
      // The new plane passes through the outer loop's centroid, and its normal already follows
      // that loop, hence same_sense is true. Storing the record under face_id keeps the shells'
      // references valid.
      const std::uint64_t plane = builder_.add_plane(test.origin, test.normal);
      st::FaceSurfaceHolder record;
      record.name = st::Label(std::string_view(face.name));
      for (const std::uint64_t b : kept) record.bounds.push_back(ref<st::FaceBoundHolder>(b));
      record.face_geometry = ref<st::SurfaceAnyHolder>(plane);
      record.same_sense = true;
      model_.advanced_face.insert_or_assign(face_id, std::move(record));
    }
    if (!flat) ++not_flat;
  }

 private:
  void no_usable_loop(std::uint64_t face_id, bool foreign) {
    // The face stays as it is in the model when some bound is not a POLY_LOOP.
    if (foreign) return;
    dropped.insert(face_id);
  }

  // Returns false before anything in the model has changed when no triangles are found; otherwise
  // writes one face per triangle and records them as the replacement.
  bool triangulate(std::uint64_t face_id, const FaceCandidate& face, const std::vector<std::vector<Point3>>& point_lists,
                   const std::vector<std::vector<std::uint64_t>>& vertex_lists, std::size_t outer,
                   const Vector3& normal) {
    std::vector<Point3> flat_points = point_lists[outer];
    std::vector<std::uint64_t> flat_ids = vertex_lists[outer];
    std::vector<std::size_t> holes;
    for (std::size_t i = 0; i < point_lists.size(); ++i) {
      if (i == outer) continue;
      // Each hole starts where the list ends so far. flat_ids grows in step with flat_points, so
      // one triangle index gives both position and vertex id.
      holes.push_back(flat_points.size());
      flat_points.insert(flat_points.end(), point_lists[i].begin(), point_lists[i].end());
      flat_ids.insert(flat_ids.end(), vertex_lists[i].begin(), vertex_lists[i].end());
    }
    std::optional<std::vector<FacetTriangle>> triangles;
    if (flat_points.size() <= 512) {
      triangles = triangulate_with_holes(flat_points, point_lists[outer].size(), holes, normal);
    }
    std::vector<Point3> single_points;
    std::vector<std::uint64_t> single_ids;
    // The fallback handles one loop without holes, and with a single list index 0 is the outer
    // loop.
    if (!triangles && vertex_lists.size() < 2) {
      single_points = point_lists[0];
      single_ids = vertex_lists[0];
      triangles = triangulate_single_loop(single_points, normal);
      flat_points = std::move(single_points);
      flat_ids = std::move(single_ids);
    }
    if (!triangles) return false;
    std::vector<std::uint64_t> faces;
    for (const FacetTriangle& t : *triangles) {
      const Point3& pa = flat_points[t[0]];
      const Point3& pb = flat_points[t[1]];
      const Point3& pd = flat_points[t[2]];
      const Vector3 n = core::cross(pb - pa, pd - pa);
      // A triangle without area has no normal to build a plane from, so it is left out.
      if (core::dot(n, n) == 0.0) continue;
      const std::uint64_t loop = builder_.take_id();
      const std::uint64_t ids[3] = {flat_ids[t[0]], flat_ids[t[1]], flat_ids[t[2]]};
      // The triangle uses welded vertex ids, so the builder finds the edges already made for
      // neighbouring faces and shares each diagonal between its two triangles.
      builder_.build_edge_loop(loop, ids);
      const std::uint64_t bound = builder_.take_id();
      model_.face_bound.insert_or_assign(bound, st::FaceBoundHolder{{}, ref<st::EdgeLoopHolder>(loop), true});
      const Vector3 sum = as_vector(pa) + as_vector(pb) + as_vector(pd);
      const Vector3 c = sum * 0.3333333333333333;
      const std::uint64_t plane = builder_.add_plane({c.x, c.y, c.z}, n / core::magnitude(n));
      const std::uint64_t id = builder_.take_id();
      st::FaceSurfaceHolder record;
      record.name = st::Label(std::string_view(face.name));
      record.bounds.push_back(ref<st::FaceBoundHolder>(bound));
      record.face_geometry = ref<st::SurfaceAnyHolder>(plane);
      record.same_sense = true;
      model_.advanced_face.insert_or_assign(id, std::move(record));
      faces.push_back(id);
    }
    replacements.insert_or_assign(face_id, std::move(faces));
    ++split;
    return true;
  }

  StepModel& model_;
  const FacetPointMap& points_;
  const WeldedLoops& loops_;
  const InsertedVertices& inserted_;
  FacetTolerances tolerances_;
  FacetedBuilder& builder_;
};

// Replaces split faces by their triangles and removes dropped ones in each closed shell, keeping
// the order of the other entries.
void rewrite_shells(StepModel& model, FacetedBuilder& builder,
                    const std::map<std::uint64_t, std::vector<std::uint64_t>>& replacements,
                    const std::set<std::uint64_t>& dropped) {
  std::vector<std::uint64_t> shells;
  for (const auto& entry : model.closed_shell) shells.push_back(entry.id);
  // The order of the shells decides which new ids their oriented faces receive, so sorting makes
  // the numbering repeatable.
  std::sort(shells.begin(), shells.end());
  for (const std::uint64_t shell_id : shells) {
    st::ShellHolder* shell = model.closed_shell.find(shell_id);
    if (shell == nullptr) throw core::KernelFault("shell vanished while rewriting");
    std::vector<st::PlaceHolder<st::FaceAnyHolder>> faces;
    bool changed = false;
    for (const auto& entry : shell->cfs_faces) {
      if (!plain_reference(entry)) {
        faces.push_back(entry);
        continue;
      }
      const std::uint64_t r = entry.reference_id();
      std::uint64_t f = r;
      // A shell may list an oriented face that wraps the real one. f becomes the wrapped face,
      // which is what the two tables are keyed by, and oriented stays set to mark the wrapper.
      const st::OrientedFaceHolder* oriented = model.oriented_face.find(r);
      if (oriented != nullptr && plain_reference(oriented->face_element)) {
        f = oriented->face_element.reference_id();
      } else {
        oriented = nullptr;
      }
      if (dropped.contains(f)) {
        changed = true;
        continue;
      }
      const auto it = replacements.find(f);
      if (it == replacements.end()) {
        faces.push_back(entry);
        continue;
      }
      changed = true;
      // Name and sense are copied now, because inserting oriented faces below may move the record
      // that the pointer names; after this the pointer is tested for null alone.
      const st::Label label = oriented != nullptr ? oriented->name : st::Label{};
      const bool orientation = oriented != nullptr ? oriented->orientation : true;
      for (const std::uint64_t g : it->second) {
        if (oriented == nullptr) {
          faces.push_back(ref<st::FaceAnyHolder>(g));
          continue;
        }
        // Each triangle gets a wrapper of its own with the old name and sense, so a face used in
        // reverse stays reversed.
        const std::uint64_t id = builder.take_id();
        model.oriented_face.insert_or_assign(id,
                                             st::OrientedFaceHolder{label, ref<st::FaceSurfaceHolder>(g), orientation});
        faces.push_back(ref<st::FaceAnyHolder>(id));
      }
    }
    if (changed) model.closed_shell.find(shell_id)->cfs_faces = std::move(faces);
  }
}

}  // namespace

// next_id is the first id free for new records. Without a POLY_LOOP, or without a point for one,
// the model is left as it is.
void build_faceted_shells(StepModel& model, std::uint64_t next_id) {
  if (model.poly_loops.empty()) return;
  const FacetPointMap points = collect_loop_points(model);
  if (points.empty()) return;
  const double scale = faceted_length_scale(model);
  const FacetTolerances tolerances = faceted_tolerances(points, scale);
  const auto weld = weld_points(points, tolerances.weld);
  WeldedLoops loops = weld_loops(model, weld);
  const InsertedVertices inserted = split_t_junctions(loops, points, tolerances.weld);

  FacetedBuilder builder(model, points, next_id);
  // The input loops are built before the faces, so that triangles made later find these edges and
  // share them.
  for (const auto& [id, loop] : loops) {
    if (loop) builder.build_edge_loop(id, *loop);
  }

  // Candidates are gathered in full first, because converting adds to model.advanced_face, which
  // is iterated here.
  std::map<std::uint64_t, FaceCandidate> candidates;
  for (const auto& entry : model.face) {
    candidates.emplace(entry.id, FaceCandidate{entry.value.name, entry.value.bounds, 0, std::nullopt});
  }
  for (const auto& entry : model.advanced_face) {
    const st::FaceSurfaceHolder& face = entry.value;
    if (face.bounds.empty()) continue;
    // An advanced face takes part when its bounds are all plain references and at least one names
    // a POLY_LOOP; others keep their records unchanged.
    if (!std::all_of(face.bounds.begin(), face.bounds.end(), [](const auto& b) { return plain_reference(b); })) continue;
    std::vector<std::uint64_t> bounds;
    bool faceted = false;
    for (const auto& b : face.bounds) {
      bounds.push_back(b.reference_id());
      faceted = faceted || poly_loop_of(model, b.reference_id()).has_value();
    }
    if (!faceted) continue;
    FaceCandidate candidate{face.name.str(), std::move(bounds), 0,
                            std::nullopt};
    if (plain_reference(face.face_geometry) && model.plane.contains(face.face_geometry.reference_id())) {
      candidate.plane = face.face_geometry.reference_id();
      candidate.kind = face.same_sense;
    }
    // emplace keeps the entry already there if an id occurs in both tables, so the one from
    // model.face wins.
    candidates.emplace(entry.id, std::move(candidate));
  }

  FaceConverter converter(model, points, loops, inserted, tolerances, builder);
  for (const auto& [id, candidate] : candidates) converter.convert(id, candidate);
  // Shells are rewritten once, after the last face, when both tables are complete; faces rewritten
  // under their own id need no change there.
  if (!converter.replacements.empty() || !converter.dropped.empty()) {
    rewrite_shells(model, builder, converter.replacements, converter.dropped);
  }
  // The counters are added to and not set, so counts already in the model are kept.
  model.facets_split_count += converter.split;
  model.facets_not_flat_count += converter.not_flat;
  model.facets_dropped_count += static_cast<std::uint64_t>(converter.dropped.size());
}

}  // namespace lv::io
