#include "kernel/meshing/cdt.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/meshing/predicates.hpp"

namespace lv::meshing {
namespace {

using lv::core::KernelFault;

constexpr int next3(int i) { return i == 2 ? 0 : i + 1; }
constexpr int prev3(int i) { return i == 0 ? 2 : i - 1; }
// Loop turns between two cancel checks in the flip loops.
constexpr std::size_t kCancelCheckTurns = 1024;
// The Lawson flips' stack starts with room for this many triangles (an
// insertion's seeds are at most four) and doubles when a flip needs more.
constexpr std::size_t kFlipStackMin = 64;
// A batch placed in curve order may make this many Lawson flips per vertex
// placed, beyond the allowance, before its remaining vertices are placed in
// randomized rounds. In curve order a vertex flips a few edges; one that
// meets a long fan flips it whole, which the allowance grants a few times
// (the fan of a vertex over a side of a few thousand points). Deliberately
// far above the ordinary count: a batch within the bound comes out exactly
// as in curve order.
constexpr std::size_t kCurveOrderFlipsPerVertex = 16;
constexpr std::size_t kCurveOrderFlipAllowance = 4096;
// A rest of at least this many vertices is placed in randomized rounds, the
// first of which holds 32 to 63 of them on average; a shorter rest keeps
// its curve order.
constexpr std::size_t kRoundOrderMin = 64;

// The index of the edge running from `from` to `to` in a triangle's vertex
// array (the edge opposite that index), or -1.
inline int directed_edge(const std::array<CdtVertex, 3>& v, CdtVertex from, CdtVertex to) {
  if (v[1] == from && v[2] == to) return 0;
  if (v[2] == from && v[0] == to) return 1;
  if (v[0] == from && v[1] == to) return 2;
  return -1;
}

// A point's (u, v) in one register, loaded as one.
static_assert(sizeof(CdtPoint) == sizeof(Double2) && offsetof(CdtPoint, v) == sizeof(double));
inline Double2 pair_of(const CdtPoint& p) {
  Double2 x;
  std::memcpy(&x, &p, sizeof x);
  return x;
}

// incircle() past its plain stage, out of the flip loop's way: the loop
// keeps no coordinates around for it.
[[gnu::noinline, gnu::cold]] bool in_circle_exactly(const CdtPoint& a, const CdtPoint& b, const CdtPoint& c,
                                                    const CdtPoint& p) {
  return detail::incircle_exact(a.u, a.v, b.u, b.v, c.u, c.v, p.u, p.v) > 0.0;
}

// orient2d() past its plain stage, out of the walk's way.
[[gnu::noinline, gnu::cold]] double orient_exactly(const CdtPoint& a, const CdtPoint& b, const CdtPoint& c) {
  return detail::orient2d_exact(a.u, a.v, b.u, b.v, c.u, c.v);
}

[[noreturn]] void throw_inconsistent_adjacency() { throw KernelFault("triangulation adjacency is inconsistent"); }

inline int checked_edge(const std::array<CdtVertex, 3>& v, CdtVertex from, CdtVertex to) {
  const int k = directed_edge(v, from, to);
  if (k < 0) throw_inconsistent_adjacency();
  return k;
}


// A cell's distance along the Hilbert curve is read one level (one bit of
// each coordinate) at a time from the top, by these steps. The lower
// levels see the cell through a turn of the square, which is a swap of the
// coordinates and a reflection of both or neither: the state's bit 0 is the
// swap, bit 1 the reflection.
struct HilbertStep {
  std::uint8_t quadrant;
  std::uint8_t state;
};
constexpr std::array<HilbertStep, 16> hilbert_steps() {
  std::array<HilbertStep, 16> out{};
  for (std::uint32_t state = 0; state < 4; ++state) {
    for (std::uint32_t bits = 0; bits < 4; ++bits) {
      std::uint32_t rx = bits >> 1, ry = bits & 1;
      if (state & 1) std::swap(rx, ry);
      if (state & 2) {
        rx ^= 1;
        ry ^= 1;
      }
      std::uint32_t next = state;
      if (ry == 0) next ^= rx == 1 ? 3u : 1u;
      out[state * 4 + bits] = {static_cast<std::uint8_t>((3 * rx) ^ ry), static_cast<std::uint8_t>(next)};
    }
  }
  return out;
}
constexpr std::array<HilbertStep, 16> kHilbertSteps = hilbert_steps();

// Four levels at a time: the four quadrants (eight bits of distance) and the
// state after them, by state and four bits of each coordinate, composed from
// the one-level steps. Every batch of vertices takes a key per vertex.
constexpr int kHilbertQuadLevels = 4;
constexpr std::uint32_t kHilbertQuadSide = 1u << kHilbertQuadLevels;
constexpr std::array<HilbertStep, 4 * kHilbertQuadSide * kHilbertQuadSide> hilbert_quads() {
  std::array<HilbertStep, 4 * kHilbertQuadSide * kHilbertQuadSide> out{};
  for (std::uint32_t state = 0; state < 4; ++state) {
    for (std::uint32_t xs = 0; xs < kHilbertQuadSide; ++xs) {
      for (std::uint32_t ys = 0; ys < kHilbertQuadSide; ++ys) {
        std::uint32_t s = state, d = 0;
        for (int level = kHilbertQuadLevels - 1; level >= 0; --level) {
          const std::uint32_t bits = ((xs >> level) & 1u) << 1 | ((ys >> level) & 1u);
          const HilbertStep step = kHilbertSteps[s * 4 + bits];
          d = d << 2 | step.quadrant;
          s = step.state;
        }
        out[(state * kHilbertQuadSide + xs) * kHilbertQuadSide + ys] = {static_cast<std::uint8_t>(d),
                                                                         static_cast<std::uint8_t>(s)};
      }
    }
  }
  return out;
}
constexpr auto kHilbertQuads = hilbert_quads();
}  // namespace

namespace detail {

std::uint64_t hilbert_key(std::uint32_t x, std::uint32_t y) {
  std::uint64_t d = 0;
  std::uint32_t state = 0;
  for (int level = 16 - kHilbertQuadLevels; level >= 0; level -= kHilbertQuadLevels) {
    const std::uint32_t xs = (x >> level) & (kHilbertQuadSide - 1), ys = (y >> level) & (kHilbertQuadSide - 1);
    const HilbertStep step = kHilbertQuads[(state * kHilbertQuadSide + xs) * kHilbertQuadSide + ys];
    d = d << (2 * kHilbertQuadLevels) | step.quadrant;
    state = step.state;
  }
  return d;
}

// Runs at least this long are sorted by digits: a boundary of thousands of
// points (a plate face with hundreds of holes) sorts in four linear passes.
constexpr std::size_t kRadixSortMin = 512;
// Keys below 2^40 are sorted by digits: the curve keys have 32 bits (16
// levels of two), and a round above them takes a few more.
constexpr int kRadixKeyBits = 40;

// Sorts (key, handle) pairs ascending, as std::sort on the pairs does. A
// run whose handles ascend, the order the triangulation inserts in, is
// sorted by a stable radix sort on the key bytes that are not zero in every
// key, which leaves equal keys in handle order: the same order.
void sort_by_key_then_handle(std::vector<std::pair<std::uint64_t, std::uint32_t>>& keyed) {
  if (keyed.size() < kRadixSortMin) {
    std::sort(keyed.begin(), keyed.end());
    return;
  }
  const bool handles_ascend = std::is_sorted(keyed.begin(), keyed.end(),
                                             [](const auto& a, const auto& b) { return a.second < b.second; });
  std::uint64_t any_bits = 0;
  for (const auto& k : keyed) any_bits |= k.first;
  if (!handles_ascend || any_bits >> kRadixKeyBits != 0) {
    std::sort(keyed.begin(), keyed.end());
    return;
  }
  std::vector<std::pair<std::uint64_t, std::uint32_t>> other(keyed.size());
  for (int shift = 0; shift < kRadixKeyBits; shift += 8) {
    if (((any_bits >> shift) & 0xffu) == 0) continue;
    std::array<std::size_t, 257> start{};
    for (const auto& k : keyed) ++start[((k.first >> shift) & 0xffu) + 1];
    for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    for (const auto& k : keyed) other[start[(k.first >> shift) & 0xffu]++] = k;
    keyed.swap(other);
  }
}

}  // namespace detail

bool ConstrainedTriangulation::is_ghost(std::uint32_t t) const { return has_ghost(tris_[t]); }

inline double ConstrainedTriangulation::orient(CdtVertex a, CdtVertex b, CdtVertex c) const {
  const CdtPoint& pa = points_[a];
  const CdtPoint& pb = points_[b];
  const CdtPoint& pc = points_[c];
  return orient2d(pa.u, pa.v, pb.u, pb.v, pc.u, pc.v);
}

// Whether p lies inside the circumcircle of triangle tr. The "circle" of a
// ghost triangle is the open half-plane beyond its hull edge.
[[gnu::always_inline]] inline bool ConstrainedTriangulation::in_circle_of(const Tri& tr, const CdtPoint* points,
                                                                          const CdtPoint& p) {
  if (has_ghost(tr)) {
    for (int k = 0; k < 3; ++k) {
      if (tr.v[k] != kGhost) continue;
      const CdtPoint& a = points[tr.v[next3(k)]];
      const CdtPoint& b = points[tr.v[prev3(k)]];
      return orient2d(a.u, a.v, b.u, b.v, p.u, p.v) > 0.0;
    }
  }
  const CdtPoint& a = points[tr.v[0]];
  const CdtPoint& b = points[tr.v[1]];
  const CdtPoint& c = points[tr.v[2]];
  double det;
  if (incircle_pairs_plain(pair_of(a), pair_of(b), pair_of(c), pair_of(p), det)) return det > 0.0;
  return in_circle_exactly(a, b, c, p);
}

// For x collinear with a and b: whether x lies on the same side of a as b.
// Exact: it compares coordinates only.
bool ConstrainedTriangulation::between_on_line(CdtVertex a, CdtVertex x, CdtVertex b) const {
  const CdtPoint& pa = points_[a];
  const CdtPoint& px = points_[x];
  const CdtPoint& pb = points_[b];
  if (pa.u != pb.u) return (px.u > pa.u) == (pb.u > pa.u) && px.u != pa.u;
  return (px.v > pa.v) == (pb.v > pa.v) && px.v != pa.v;
}

void ConstrainedTriangulation::throw_missing_vertex() { throw KernelFault("triangulation vertex does not exist"); }

void ConstrainedTriangulation::reserve(std::size_t vertices) {
  const std::size_t n = points_.size() + std::min<std::size_t>(vertices, kCdtMaxVertices);
  points_.reserve(n);
  vertex_tri_.reserve(n);
  waiting_.reserve(waiting_.size() + (n - points_.size()));
  reserve_positions(n);
  // With the vertex at infinity the triangles (ghosts included) number 2n - 2.
  tris_.reserve(2 * n + 2);
}

namespace {

// A full 64-bit mix (every input bit reaches every low bit): the bit
// patterns of grid parameters such as 0.25 end in long runs of zeros, which
// a plain multiply leaves in the low bits the table is indexed by.
std::uint64_t mix_bits(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// The first slot of a position in a table of `slots` (a power of two) slots.
std::size_t position_start(std::uint64_t u, std::uint64_t v, std::size_t slots) {
  return static_cast<std::size_t>(mix_bits(u ^ mix_bits(v))) & (slots - 1);
}

constexpr std::size_t kMinPositionSlots = 64;

}  // namespace

std::optional<CdtVertex> ConstrainedTriangulation::find_position(std::uint64_t u, std::uint64_t v,
                                                                  std::size_t* free_slot) const {
  if (position_slots_.empty()) return std::nullopt;
  const std::size_t mask = position_slots_.size() - 1;
  for (std::size_t i = position_start(u, v, position_slots_.size());; i = (i + 1) & mask) {
    const CdtVertex s = position_slots_[i];
    if (s == kNone) {
      if (free_slot) *free_slot = i;
      return std::nullopt;
    }
    const CdtPoint& p = points_[s];
    if (std::bit_cast<std::uint64_t>(p.u) == u && std::bit_cast<std::uint64_t>(p.v) == v) return s;
  }
}

void ConstrainedTriangulation::add_position(CdtVertex vertex) {
  const CdtPoint& p = points_[vertex];
  const std::size_t mask = position_slots_.size() - 1;
  std::size_t i = position_start(std::bit_cast<std::uint64_t>(p.u), std::bit_cast<std::uint64_t>(p.v),
                                 position_slots_.size());
  while (position_slots_[i] != kNone) i = (i + 1) & mask;
  position_slots_[i] = vertex;
}

void ConstrainedTriangulation::reserve_positions(std::size_t vertices) {
  if (2 * vertices <= position_slots_.size()) return;
  const std::size_t slots = std::bit_ceil(std::max(2 * vertices, kMinPositionSlots));
  position_slots_.assign(slots, kNone);
  for (std::size_t k = 0; k < points_.size(); ++k) add_position(static_cast<CdtVertex>(k));
}

inline CdtVertex ConstrainedTriangulation::add_vertex(const CdtPoint& p) {
  points_.push_back(p);
  vertex_tri_.push_back(kNone);
  return static_cast<CdtVertex>(points_.size() - 1);
}

std::expected<CdtVertex, CdtInsertError> ConstrainedTriangulation::insert(double u, double v) {
  if (!std::isfinite(u) || !std::isfinite(v)) return std::unexpected(CdtInsertError::NonFinite);
  if (std::fabs(u) > kCdtMaxCoordinate || std::fabs(v) > kCdtMaxCoordinate) {
    return std::unexpected(CdtInsertError::OutOfRange);
  }
  // Deliberate: magnitudes below the resolution of the exact products count
  // as zero (this also folds -0.0 into +0.0, so that equal positions have
  // equal bit patterns).
  if (std::fabs(u) < kCdtMinCoordinate) u = 0.0;
  if (std::fabs(v) < kCdtMinCoordinate) v = 0.0;
  std::size_t free_slot = 0;
  if (const auto found =
          find_position(std::bit_cast<std::uint64_t>(u), std::bit_cast<std::uint64_t>(v), &free_slot)) {
    return *found;
  }
  if (points_.size() >= kCdtMaxVertices) return std::unexpected(CdtInsertError::TooManyVertices);
  const std::size_t slots = position_slots_.size();
  reserve_positions(points_.size() + 1);
  const CdtVertex vertex = add_vertex(CdtPoint{u, v});
  // The free slot the search stopped at is the one add_position would probe
  // to, unless the table was just rebuilt larger.
  if (position_slots_.size() == slots) {
    position_slots_[free_slot] = vertex;
  } else {
    add_position(vertex);
  }
  waiting_.push_back(vertex);
  faces_valid_ = false;
  return vertex;
}

// Places every waiting vertex in Hilbert-curve order. Before the triangles
// exist, the first vertex off the line through vertices 0 and 1 starts them,
// and the constraints collected on the line are added afterwards.
void ConstrainedTriangulation::place_waiting() {
  if (waiting_.empty()) return;
  faces_valid_ = false;
  std::vector<CdtVertex> batch;
  batch.swap(waiting_);
  // With the vertex at infinity the triangles (ghosts included) number
  // 2n - 2: one allocation for the whole batch, growing at least twofold so
  // that many small batches (refinement passes) do not copy every time.
  const std::size_t needed = 2 * points_.size() + 2;
  if (tris_.capacity() < needed) tris_.reserve(std::max(needed, 2 * tris_.capacity()));
  bool started = false;
  if (!two_dimensional()) {
    const auto n = static_cast<CdtVertex>(points_.size());
    CdtVertex apex = 2;
    while (apex < n && orient(0, 1, apex) == 0.0) ++apex;
    if (apex >= n) return;  // still on one line: nothing to place
    build_first_triangle(0, 1, apex);
    batch.clear();
    for (CdtVertex h = 0; h < n; ++h) {
      if (vertex_tri_[h] == kNone) batch.push_back(h);
    }
    started = true;
  }
  std::vector<CdtVertex> order = hilbert_order(std::move(batch));
  const std::size_t flips_before = star_flips_;
  for (std::size_t k = 0; k < order.size(); ++k) {
    place(order[k]);
    const std::size_t placed = k + 1;
    if (order.size() - placed >= kRoundOrderMin &&
        star_flips_ - flips_before > kCurveOrderFlipsPerVertex * placed + kCurveOrderFlipAllowance) {
      std::vector<CdtVertex> rest(order.begin() + static_cast<std::ptrdiff_t>(placed), order.end());
      std::sort(rest.begin(), rest.end());
      for (const CdtVertex v : round_order(std::move(rest))) place(v);
      break;
    }
  }
  if (started) {
    const auto constraints = std::move(line_constraints_);
    line_constraints_.clear();
    for (const auto& [p, q] : constraints) add_constraint(p, q);
  }
}

void ConstrainedTriangulation::place(CdtVertex vertex) {
  const CdtPoint& p = points_[vertex];
  // The hint grid's cell of p, taken once for the walk's start and the
  // note after it: nothing between them changes the grid.
  const std::size_t cell = grid_.empty() ? 0 : grid_cell(p);
  const Located loc = locate(p, start_triangle(p, cell));
  if (loc.kind == Location::OnVertex) throw KernelFault("triangulation vertex placed twice");
  if (loc.kind == Location::InFace) {
    insert_in_face(loc.tri, vertex);
  } else {
    insert_on_edge(loc.tri, loc.index, vertex);
  }
  last_vertex_ = vertex;
  note_in_grid(vertex, cell);
}

std::vector<std::pair<std::uint64_t, CdtVertex>> ConstrainedTriangulation::hilbert_keys(
    const std::vector<CdtVertex>& vertices) const {
  double u0 = points_[vertices[0]].u, u1 = u0, v0 = points_[vertices[0]].v, v1 = v0;
  for (const CdtVertex h : vertices) {
    u0 = std::min(u0, points_[h].u);
    u1 = std::max(u1, points_[h].u);
    v0 = std::min(v0, points_[h].v);
    v1 = std::max(v1, points_[h].v);
  }
  constexpr std::uint32_t kSide = 1u << 16;
  // The scales are taken once for the batch (a division each).
  const double su = u1 > u0 ? (kSide - 1) / (u1 - u0) : 0.0;
  const double sv = v1 > v0 ? (kSide - 1) / (v1 - v0) : 0.0;
  auto cell = [&](double x, double lo, double scale) {
    return std::min(lv::core::saturating_cast<std::uint32_t>((x - lo) * scale), kSide - 1);
  };
  std::vector<std::pair<std::uint64_t, CdtVertex>> keyed(vertices.size());
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const CdtPoint& p = points_[vertices[i]];
    keyed[i] = {detail::hilbert_key(cell(p.u, u0, su), cell(p.v, v0, sv)), vertices[i]};
  }
  return keyed;
}

std::vector<CdtVertex> ConstrainedTriangulation::hilbert_order(
    std::vector<CdtVertex> vertices) const {
  if (vertices.size() < 3) return vertices;
  auto keyed = hilbert_keys(vertices);
  detail::sort_by_key_then_handle(keyed);
  for (std::size_t i = 0; i < keyed.size(); ++i) vertices[i] = keyed[i].second;
  return vertices;
}

// A vertex's round is the number of trailing zero bits of its handle's hash,
// at most `last`: about half the vertices in round 0, a quarter in round 1,
// and so on, and the rounds are placed from `last` down to 0, so that every
// round doubles the vertices placed. The round goes above the 32 bits of
// the curve key, so that one sort gives the rounds and each round's curve
// order.
std::vector<CdtVertex> ConstrainedTriangulation::round_order(std::vector<CdtVertex> vertices) const {
  if (vertices.size() < kRoundOrderMin) return hilbert_order(std::move(vertices));
  const int last = std::bit_width(vertices.size() / kRoundOrderMin);
  auto keyed = hilbert_keys(vertices);
  for (auto& [key, h] : keyed) {
    const int zeros = std::countr_zero(mix_bits(h) | std::uint64_t{1} << last);
    key |= static_cast<std::uint64_t>(last - zeros) << 32;
  }
  detail::sort_by_key_then_handle(keyed);
  for (std::size_t i = 0; i < keyed.size(); ++i) vertices[i] = keyed[i].second;
  return vertices;
}

std::uint32_t ConstrainedTriangulation::new_tri(CdtVertex a, CdtVertex b, CdtVertex c) {
  if (tris_.size() >= kNone - 1) throw KernelFault("triangulation has too many triangles");
  tris_.push_back(Tri{{a, b, c}, {kNone, kNone, kNone}, 0});
  return static_cast<std::uint32_t>(tris_.size() - 1);
}

void ConstrainedTriangulation::touch_vertices(std::uint32_t t) {
  for (const CdtVertex v : tris_[t].v) {
    if (v != kGhost) vertex_tri_[v] = t;
  }
}

void ConstrainedTriangulation::build_first_triangle(CdtVertex a, CdtVertex b, CdtVertex apex) {
  if (orient(a, b, apex) < 0.0) std::swap(a, b);
  const std::uint32_t ts[4] = {new_tri(a, b, apex), new_tri(b, a, kGhost), new_tri(apex, b, kGhost),
                               new_tri(a, apex, kGhost)};
  for (const std::uint32_t t : ts) {
    for (int k = 0; k < 3; ++k) {
      const CdtVertex from = tris_[t].v[next3(k)], to = tris_[t].v[prev3(k)];
      for (const std::uint32_t o : ts) {
        if (o != t && directed_edge(tris_[o].v, to, from) >= 0) tris_[t].n[k] = o;
      }
    }
    touch_vertices(t);
  }
  last_vertex_ = apex;
}

CdtCellGrid CdtCellGrid::fit(double u0, double u1, double v0, double v1, std::size_t points) {
  constexpr double kPointsPerCell = 2.0;
  constexpr std::uint32_t kMaxCellsPerSide = 8192;
  const double wu = u1 - u0, wv = v1 - v0;
  const double cells = static_cast<double>(points) / kPointsPerCell;
  // Cells about square: nu / nv follows the box's aspect ratio.
  const double aspect = (wu > 0.0 && wv > 0.0) ? wu / wv : 1.0;
  auto side = [&](double x) {
    if (!(x >= 1.0)) return std::uint32_t{1};
    return static_cast<std::uint32_t>(std::min(x, static_cast<double>(kMaxCellsPerSide)));
  };
  CdtCellGrid g;
  g.nu = side(std::sqrt(cells * aspect));
  g.nv = side(cells / g.nu);
  g.u0 = u0;
  g.v0 = v0;
  g.su = wu > 0.0 ? g.nu / wu : 0.0;
  g.sv = wv > 0.0 ? g.nv / wv : 0.0;
  if (!std::isfinite(g.su)) g.su = 0.0;
  if (!std::isfinite(g.sv)) g.sv = 0.0;
  return g;
}

std::size_t ConstrainedTriangulation::grid_cell(const CdtPoint& p) const {
  return grid_cells_.cell(p.u, p.v);
}

void ConstrainedTriangulation::note_in_grid(CdtVertex vertex, std::size_t cell) {
  constexpr std::size_t kFirstGrid = 64;
  const std::size_t n = points_.size();
  if (n < kFirstGrid) return;
  if (n < 2 * grid_built_for_) {
    grid_[cell] = vertex;
    return;
  }
  double u0 = points_[0].u, u1 = u0, v0 = points_[0].v, v1 = v0;
  for (const CdtPoint& p : points_) {
    u0 = std::min(u0, p.u);
    u1 = std::max(u1, p.u);
    v0 = std::min(v0, p.v);
    v1 = std::max(v1, p.v);
  }
  grid_cells_ = CdtCellGrid::fit(u0, u1, v0, v1, n);
  grid_.assign(grid_cells_.cell_count(), kNone);
  for (CdtVertex h = 0; h < n; ++h) {
    if (vertex_tri_[h] != kNone) grid_[grid_cell(points_[h])] = h;
  }
  // Empty cells borrow a vertex from a neighbouring cell, along rows and
  // then along columns, so that every cell starts the walk close by.
  const std::size_t nu = grid_cells_.nu, nv = grid_cells_.nv;
  auto fill_line = [&](std::size_t start, std::size_t stride, std::size_t count) {
    CdtVertex carried = kNone;
    for (std::size_t k = 0; k < count; ++k) {
      CdtVertex& cell = grid_[start + k * stride];
      if (cell == kNone) cell = carried;
      carried = cell;
    }
    carried = kNone;
    for (std::size_t k = count; k-- > 0;) {
      CdtVertex& cell = grid_[start + k * stride];
      if (cell == kNone) cell = carried;
      carried = cell;
    }
  };
  for (std::size_t row = 0; row < nv; ++row) fill_line(row * nu, 1, nu);
  for (std::size_t col = 0; col < nu; ++col) fill_line(col, nu, nv);
  grid_built_for_ = n;
}

std::uint32_t ConstrainedTriangulation::start_triangle(const CdtPoint& p, std::size_t cell) const {
  // Start from the nearer of the last vertex and the grid cell's vertex, so
  // that random insertion orders walk short distances while sequential ones
  // start next door.
  const auto n = static_cast<std::uint32_t>(points_.size());
  CdtVertex best = kNone;
  double best_d = 0.0;
  auto consider = [&](CdtVertex h) {
    if (h >= n || vertex_tri_[h] == kNone) return;
    const double du = points_[h].u - p.u, dv = points_[h].v - p.v;
    const double d = du * du + dv * dv;
    if (best == kNone || d < best_d) {
      best = h;
      best_d = d;
    }
  };
  consider(last_vertex_);
  if (!grid_.empty()) consider(grid_[cell]);
  if (best == kNone) {
    for (CdtVertex h = 0; h < n && best == kNone; ++h) consider(h);
  }
  std::uint32_t t = vertex_tri_[best];
  if (is_ghost(t)) {
    for (int k = 0; k < 3; ++k) {
      if (tris_[t].v[k] == kGhost) return tris_[t].n[k];
    }
  }
  return t;
}

ConstrainedTriangulation::Located ConstrainedTriangulation::locate(const CdtPoint& p,
                                                                   std::uint32_t t) const {
  // Stochastic visibility walk: the edge tried first rotates pseudo-randomly,
  // which keeps the walk from cycling in a constrained triangulation. The
  // random state and the point are held in locals for the walk (and the
  // state stored back once), so that storing the state does not make every
  // step load the point and the tables again.
  std::uint32_t state = walk_state_;
  const CdtPoint* const points = points_.data();
  const Double2 q = pair_of(p);
  const Tri* const tris = tris_.data();
  int from = -1;
  std::uint32_t previous = kNone;
  // The orientation of q against each edge of t that the current step
  // tested; the step that stops has tested every edge but `from`.
  double side[3] = {0.0, 0.0, 0.0};
  // Whether q lies strictly beyond edge i of tr (where the walk goes next).
  auto beyond = [&](const Tri& tr, auto edge) __attribute__((always_inline)) {
    constexpr int i = decltype(edge)::value;
    const CdtPoint& a = points[tr.v[next3(i)]];
    const CdtPoint& b = points[tr.v[prev3(i)]];
    double det;
    if (!orient2d_pairs_plain(pair_of(a), pair_of(b), q, det)) det = orient_exactly(a, b, p);
    side[i] = det;
    return det < 0.0;
  };
  using E0 = std::integral_constant<int, 0>;
  using E1 = std::integral_constant<int, 1>;
  using E2 = std::integral_constant<int, 2>;
  // The edges in the order i0, i1, i2, all but `from`: the first q lies
  // beyond, or -1. Written out for each first edge, so that every edge's
  // corners are read at fixed offsets.
  auto first_beyond = [&](const Tri& tr, auto i0, auto i1, auto i2) __attribute__((always_inline)) {
    if (decltype(i0)::value != from && beyond(tr, i0)) return decltype(i0)::value;
    if (decltype(i1)::value != from && beyond(tr, i1)) return decltype(i1)::value;
    if (decltype(i2)::value != from && beyond(tr, i2)) return decltype(i2)::value;
    return -1;
  };
  for (;;) {
    const Tri& tr = tris[t];
    if (tr.v[0] == kGhost || tr.v[1] == kGhost || tr.v[2] == kGhost) {
      walk_state_ = state;
      return {Location::InFace, t, -1};
    }
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const int r = static_cast<int>(state % 3);
    const int exit = r == 0   ? first_beyond(tr, E0{}, E1{}, E2{})
                     : r == 1 ? first_beyond(tr, E1{}, E2{}, E0{})
                              : first_beyond(tr, E2{}, E0{}, E1{});
    if (exit < 0) break;
    previous = t;
    t = tr.n[exit];
    const Tri& nt = tris[t];
    from = nt.n[0] == previous ? 0 : nt.n[1] == previous ? 1 : 2;
  }
  walk_state_ = state;
  const Tri& tr = tris[t];
  // Written out corner by corner and edge by edge, so that the sides stay
  // in registers.
  const auto at_corner = [&](int k) {
    const CdtPoint& c = points[tr.v[k]];
    return c.u == p.u && c.v == p.v;
  };
  if (at_corner(0)) return {Location::OnVertex, t, 0};
  if (at_corner(1)) return {Location::OnVertex, t, 1};
  if (at_corner(2)) return {Location::OnVertex, t, 2};
  // The edge the walk came in by is no edge q lies on: q was strictly
  // beyond it seen from the previous triangle, and the exact sign turns
  // with the edge's direction.
  if (from != 0 && side[0] == 0.0) return {Location::OnEdge, t, 0};
  if (from != 1 && side[1] == 0.0) return {Location::OnEdge, t, 1};
  if (from != 2 && side[2] == 0.0) return {Location::OnEdge, t, 2};
  return {Location::InFace, t, -1};
}

[[gnu::always_inline]] inline void ConstrainedTriangulation::set_neighbor(std::uint32_t t, CdtVertex from,
                                                                          CdtVertex to, std::uint32_t value) {
  Tri& tr = tris_[t];
  tr.n[checked_edge(tr.v, from, to)] = value;
}

void ConstrainedTriangulation::seed_flips(std::initializer_list<std::uint32_t> seeds) {
  if (flip_stack_.size() < kFlipStackMin) flip_stack_.resize(kFlipStackMin);
  std::copy(seeds.begin(), seeds.end(), flip_stack_.begin());
  legalize_star(seeds.size());
}

// Splits t = (a, b, c) at p into t = (p, b, c), t1 = (p, c, a) and
// t2 = (p, a, b). The two new triangles are written whole as they are
// appended (one size check for both), and each corner gets the last of the
// three that holds it, as touching t, t1 and t2 in turn would leave.
void ConstrainedTriangulation::insert_in_face(std::uint32_t t, CdtVertex p) {
  if (tris_.size() >= kNone - 2) throw KernelFault("triangulation has too many triangles");
  const Tri old = tris_[t];
  const CdtVertex a = old.v[0], b = old.v[1], c = old.v[2];
  const auto t1 = static_cast<std::uint32_t>(tris_.size());
  const std::uint32_t t2 = t1 + 1;
  tris_.push_back(Tri{{p, c, a}, {old.n[1], t2, t}, static_cast<std::uint8_t>((old.constrained >> 1) & 1)});
  tris_.push_back(Tri{{p, a, b}, {old.n[2], t, t1}, static_cast<std::uint8_t>((old.constrained >> 2) & 1)});
  tris_[t] = Tri{{p, b, c}, {old.n[0], t1, t2}, static_cast<std::uint8_t>(old.constrained & 1)};
  set_neighbor(old.n[1], a, c, t1);
  set_neighbor(old.n[2], b, a, t2);
  vertex_tri_[p] = t2;
  if (a != kGhost) vertex_tri_[a] = t2;
  if (b != kGhost) vertex_tri_[b] = t2;
  if (c != kGhost) vertex_tri_[c] = t1;
  seed_flips({t, t1, t2});
}

ConstrainedTriangulation::EdgeQuad ConstrainedTriangulation::edge_quad(std::uint32_t t,
                                                                       int i) const {
  const Tri& T = tris_[t];
  EdgeQuad q;
  q.t = t;
  q.u = T.n[i];
  q.p = T.v[i];
  q.a = T.v[next3(i)];
  q.b = T.v[prev3(i)];
  const Tri& U = tris_[q.u];
  const int j = checked_edge(U.v, q.b, q.a);
  q.d = U.v[j];
  q.n_bp = T.n[next3(i)];
  q.n_pa = T.n[prev3(i)];
  q.n_ad = U.n[next3(j)];
  q.n_db = U.n[prev3(j)];
  q.c_ab = (T.constrained >> i) & 1;
  q.c_bp = (T.constrained >> next3(i)) & 1;
  q.c_pa = (T.constrained >> prev3(i)) & 1;
  q.c_ad = (U.constrained >> next3(j)) & 1;
  q.c_db = (U.constrained >> prev3(j)) & 1;
  return q;
}

// Splits edge i of t at the new vertex v: t = (c, a, b) and its neighbour
// (b, a, d) become (v, b, c), (v, c, a), (v, a, d), (v, d, b); a constraint
// edge a-b becomes the two constraint edges a-v and v-b.
void ConstrainedTriangulation::insert_on_edge(std::uint32_t t, int i, CdtVertex v) {
  const EdgeQuad q = edge_quad(t, i);
  const std::uint8_t split = q.c_ab;
  const std::uint32_t t2 = new_tri(v, q.p, q.a);
  const std::uint32_t t4 = new_tri(v, q.d, q.b);
  tris_[t] = Tri{{v, q.b, q.p}, {q.n_bp, t2, t4}, static_cast<std::uint8_t>(q.c_bp | split << 2)};
  tris_[t2].n = {q.n_pa, q.u, t};
  tris_[t2].constrained = static_cast<std::uint8_t>(q.c_pa | split << 1);
  tris_[q.u] = Tri{{v, q.a, q.d}, {q.n_ad, t4, t2}, static_cast<std::uint8_t>(q.c_ad | split << 2)};
  tris_[t4].n = {q.n_db, t, q.u};
  tris_[t4].constrained = static_cast<std::uint8_t>(q.c_db | split << 1);
  set_neighbor(q.n_pa, q.a, q.p, t2);
  set_neighbor(q.n_db, q.b, q.d, t4);
  for (const std::uint32_t x : {t, t2, q.u, t4}) touch_vertices(x);
  seed_flips({t, t2, q.u, t4});
}

// Flips edge 0 of t = (p, a, b), writing only the fields that change: t
// keeps p, a and its neighbour across p-a (edge 2) and becomes (p, a, d);
// its neighbour u = (b, a, d) is rewritten whole as (p, d, b). Every field
// is read before any is written. The body is written once for each place
// of d in u (kJ), so that u's fields are read at fixed offsets.
template <bool kInStar, int kJ>
[[gnu::always_inline]] inline void ConstrainedTriangulation::flip_edge0_at(Tri* tris, CdtVertex* corner_tri,
                                                                           std::uint32_t t) {
  constexpr int j1 = next3(kJ), j2 = prev3(kJ);
  Tri& T = tris[t];
  const std::uint32_t u = T.n[0];
  Tri& U = tris[u];
  const CdtVertex p = T.v[0], a = T.v[1], b = T.v[2];
  const CdtVertex d = U.v[kJ];
  const std::uint32_t n_bp = T.n[1], n_ad = U.n[j1], n_db = U.n[j2];
  const unsigned c_bp = (T.constrained >> 1) & 1u, c_pa = (T.constrained >> 2) & 1u;
  const unsigned c_ad = (U.constrained >> j1) & 1u, c_db = (U.constrained >> j2) & 1u;
  T.v[2] = d;
  T.n[0] = n_ad;
  T.n[1] = u;
  T.constrained = static_cast<std::uint8_t>(c_ad | c_pa << 2);
  U.v = {p, d, b};
  U.n = {n_db, n_bp, t};
  U.constrained = static_cast<std::uint8_t>(c_db | c_bp << 1);
  Tri& A = tris[n_ad];
  A.n[checked_edge(A.v, d, a)] = t;
  Tri& B = tris[n_bp];
  if constexpr (kInStar) {
    // B holds p, so it is a triangle of the star and holds p first: the
    // edge from p to b is its edge 2.
    if (B.v[0] != p || B.v[1] != b) throw_inconsistent_adjacency();
    B.n[2] = u;
  } else {
    B.n[checked_edge(B.v, p, b)] = u;
  }
  // What touching t's corners and then u's leaves: a keeps t, the other
  // three end on u (p's left to the caller in a star).
  if (a != kGhost) corner_tri[a] = t;
  if (!kInStar && p != kGhost) corner_tri[p] = u;
  if (d != kGhost) corner_tri[d] = u;
  if (b != kGhost) corner_tri[b] = u;
}

template <bool kInStar>
[[gnu::always_inline]] inline void ConstrainedTriangulation::flip_edge0(Tri* tris, CdtVertex* corner_tri,
                                                                        std::uint32_t t) {
  const Tri& T = tris[t];
  switch (checked_edge(tris[T.n[0]].v, T.v[2], T.v[1])) {
    case 0:
      flip_edge0_at<kInStar, 0>(tris, corner_tri, t);
      break;
    case 1:
      flip_edge0_at<kInStar, 1>(tris, corner_tri, t);
      break;
    default:
      flip_edge0_at<kInStar, 2>(tris, corner_tri, t);
      break;
  }
}

// Lawson flips around a new vertex: every triangle on the stack has the new
// vertex at index 0, so the edge to check is always edge 0 and the point
// tested is always the same. The stack's first `count` entries are the
// seeds. The stack lives in flip_stack_'s storage with its top in a local,
// and the tables are reached through locals too: a flag is a byte, and a
// byte store may alias anything, which would reload every table and the
// vector's ends after each flip. It grows only when a flip would pass its
// end.
void ConstrainedTriangulation::legalize_star(std::size_t count) {
  if (count == 0) return;
  std::vector<std::uint32_t>& storage = flip_stack_;
  std::uint32_t* stack = storage.data();
  std::size_t room = storage.size();
  Tri* const tris = tris_.data();
  CdtVertex* const corner_tri = vertex_tri_.data();
  const CdtPoint* const points = points_.data();
  const CdtVertex star = tris[stack[0]].v[0];
  const CdtPoint p = points[star];
  // Every flip names its second triangle as the new vertex's corner and
  // nothing here reads that corner, so only the last flip's is stored.
  std::uint32_t last_second = kNone;
  std::size_t flips = 0;
  // A flip pushes its two triangles and the next turn pops the second: it
  // is taken as the next triangle at once, and only the first is pushed.
  std::size_t top = count - 1;
  std::uint32_t t = stack[top];
  for (;;) {
    const Tri& T = tris[t];
    const std::uint32_t u = T.n[0];
    if ((T.constrained & 1) || !in_circle_of(tris[u], points, p)) {
      if (top == 0) break;
      t = stack[--top];
      continue;
    }
    flip_edge0<true>(tris, corner_tri, t);
    ++flips;
    last_second = u;
    if (top + 1 > room) {
      storage.resize(2 * room + kFlipStackMin);
      stack = storage.data();
      room = storage.size();
    }
    stack[top++] = t;
    t = u;
  }
  if (last_second != kNone) corner_tri[star] = last_second;
  star_flips_ += flips;
}

// Flips edge i of t. Afterwards t = (p, a, d) and its former neighbour is
// (p, d, b), where p is t's vertex opposite the edge a-b and d the
// neighbour's; both keep p at index 0. t is first turned so that the edge
// is edge 0 (the same triangle, named from p), then flipped as the Lawson
// steps flip.
void ConstrainedTriangulation::flip(std::uint32_t t, int i) {
  Tri& T = tris_[t];
  if (i != 0) {
    const int i1 = next3(i), i2 = prev3(i);
    const unsigned c = T.constrained;
    T = Tri{{T.v[i], T.v[i1], T.v[i2]},
            {T.n[i], T.n[i1], T.n[i2]},
            static_cast<std::uint8_t>(((c >> i) & 1u) | ((c >> i1) & 1u) << 1 | ((c >> i2) & 1u) << 2)};
  }
  flip_edge0<false>(tris_.data(), vertex_tri_.data(), t);
}

std::optional<ConstrainedTriangulation::EdgeRef> ConstrainedTriangulation::find_edge(
    CdtVertex a, CdtVertex b) const {
  if (a == kGhost) std::swap(a, b);
  if (a >= vertex_tri_.size() || vertex_tri_[a] == kNone) return std::nullopt;
  const std::uint32_t t0 = vertex_tri_[a];
  std::uint32_t t = t0;
  do {
    const Tri& tr = tris_[t];
    const int k = tr.v[0] == a ? 0 : tr.v[1] == a ? 1 : 2;
    if (tr.v[next3(k)] == b) return EdgeRef{t, prev3(k)};
    if (tr.v[prev3(k)] == b) return EdgeRef{t, next3(k)};
    t = tr.n[prev3(k)];
  } while (t != t0);
  return std::nullopt;
}

void ConstrainedTriangulation::set_constrained(EdgeRef e, bool value) {
  Tri& tr = tris_[e.tri];
  const CdtVertex from = tr.v[next3(e.index)], to = tr.v[prev3(e.index)];
  const auto bit = static_cast<std::uint8_t>(1u << e.index);
  tr.constrained = value ? (tr.constrained | bit) : (tr.constrained & ~bit);
  Tri& other = tris_[tr.n[e.index]];
  const auto obit = static_cast<std::uint8_t>(1u << checked_edge(other.v, to, from));
  other.constrained = value ? (other.constrained | obit) : (other.constrained & ~obit);
}

bool ConstrainedTriangulation::trace_segment(
    CdtVertex a, CdtVertex b, CdtVertex& reached,
    std::vector<std::pair<CdtVertex, CdtVertex>>* crossed) const {
  const std::uint32_t t0 = vertex_tri_[a];
  // A segment along an existing edge (nearly every side of a dense outline)
  // reaches b at once: b is found among a's neighbours before any
  // orientation is tested. The walk below would answer the same: no vertex
  // lies inside an edge, and no triangle around a holds an edge's direction
  // inside its corner at a.
  std::uint32_t t = t0;
  do {
    const Tri& tr = tris_[t];
    const int k = tr.v[0] == a ? 0 : tr.v[1] == a ? 1 : 2;
    if (tr.v[next3(k)] == b || tr.v[prev3(k)] == b) {
      reached = b;
      return true;
    }
    t = tr.n[prev3(k)];
  } while (t != t0);
  do {
    const Tri& tr = tris_[t];
    const int k = tr.v[0] == a ? 0 : tr.v[1] == a ? 1 : 2;
    const CdtVertex x = tr.v[next3(k)], y = tr.v[prev3(k)];
    if (x != kGhost && y != kGhost) {
      if (x == b || y == b) {
        reached = b;
        return true;
      }
      const double ox = orient(a, b, x);
      if (ox == 0.0 && between_on_line(a, x, b)) {
        reached = x;
        return true;
      }
      const double oy = orient(a, b, y);
      if (oy == 0.0 && between_on_line(a, y, b)) {
        reached = y;
        return true;
      }
      if (ox < 0.0 && oy > 0.0) {
        // The segment leaves a through this triangle: x lies to its right,
        // y to its left. Cross edges until a vertex on the segment.
        std::uint32_t cur = t;
        int edge = k;
        CdtVertex right = x, left = y;
        for (;;) {
          if ((tris_[cur].constrained >> edge) & 1) return false;
          if (crossed) crossed->emplace_back(right, left);
          const std::uint32_t next = tris_[cur].n[edge];
          if (is_ghost(next)) throw KernelFault("constraint segment leaves the triangulation");
          const Tri& nt = tris_[next];
          int zi = 0;
          while (zi < 3 && (nt.v[zi] == right || nt.v[zi] == left)) ++zi;
          const CdtVertex z = nt.v[zi];
          if (z == b) {
            reached = b;
            return true;
          }
          const double oz = orient(a, b, z);
          if (oz == 0.0) {
            reached = z;
            return true;
          }
          cur = next;
          if (oz < 0.0) {
            right = z;
            // The exit edge runs between z and `left`: it is opposite the
            // third vertex, the old right one.
            for (int m = 0; m < 3; ++m) {
              if (nt.v[m] != z && nt.v[m] != left) edge = m;
            }
          } else {
            left = z;
            for (int m = 0; m < 3; ++m) {
              if (nt.v[m] != z && nt.v[m] != right) edge = m;
            }
          }
        }
      }
    }
    t = tr.n[prev3(k)];
  } while (t != t0);
  throw KernelFault("constraint segment direction not found around its vertex");
}

bool ConstrainedTriangulation::can_add_constraint(CdtVertex a, CdtVertex b) {
  if (a >= points_.size() || b >= points_.size()) return false;
  place_waiting();
  if (a == b || !two_dimensional()) return true;
  CdtVertex cur = a;
  while (cur != b) {
    cancel::check_cancelled();
    CdtVertex reached = kNone;
    if (!trace_segment(cur, b, reached, nullptr)) return false;
    cur = reached;
  }
  return true;
}

std::vector<CdtVertex> ConstrainedTriangulation::path_1d(CdtVertex a, CdtVertex b) const {
  const CdtPoint& pa = points_[a];
  const CdtPoint& pb = points_[b];
  const bool along_u = pa.u != pb.u;
  auto key = [&](CdtVertex h) { return along_u ? points_[h].u : points_[h].v; };
  const double lo = std::min(key(a), key(b)), hi = std::max(key(a), key(b));
  std::vector<CdtVertex> inner;
  for (CdtVertex h = 0; h < points_.size(); ++h) {
    const double k = key(h);
    if (k > lo && k < hi) inner.push_back(h);
  }
  const bool ascending = key(a) < key(b);
  std::sort(inner.begin(), inner.end(), [&](CdtVertex x, CdtVertex y) {
    return ascending ? key(x) < key(y) : key(x) > key(y);
  });
  std::vector<CdtVertex> path{a};
  path.insert(path.end(), inner.begin(), inner.end());
  path.push_back(b);
  return path;
}

std::vector<std::pair<CdtVertex, CdtVertex>> ConstrainedTriangulation::add_constraint(CdtVertex a,
                                                                                      CdtVertex b) {
  if (a >= points_.size() || b >= points_.size()) {
    throw KernelFault("constraint names a triangulation vertex that does not exist");
  }
  std::vector<std::pair<CdtVertex, CdtVertex>> created;
  if (a == b) return created;
  place_waiting();
  faces_valid_ = false;
  if (!two_dimensional()) {
    const std::vector<CdtVertex> path = path_1d(a, b);
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
      const auto key = std::minmax(path[k], path[k + 1]);
      if (line_constraints_.insert(key).second) created.emplace_back(path[k], path[k + 1]);
    }
    return created;
  }
  auto& crossed = crossed_;
  CdtVertex cur = a;
  while (cur != b) {
    cancel::check_cancelled();
    CdtVertex reached = kNone;
    crossed.clear();
    if (!trace_segment(cur, b, reached, &crossed)) {
      throw KernelFault("constraint segment crosses a constraint edge");
    }
    if (add_traced_piece(cur, reached, crossed)) created.emplace_back(cur, reached);
    cur = reached;
  }
  return created;
}

bool ConstrainedTriangulation::add_traced_piece(CdtVertex cur, CdtVertex reached,
                                                std::vector<std::pair<CdtVertex, CdtVertex>>& crossed) {
  auto& fresh = fresh_;
  fresh.clear();
  if (!crossed.empty()) clear_crossings(cur, reached, crossed, fresh);
  const auto edge = find_edge(cur, reached);
  if (!edge) throw KernelFault("constraint edge missing after clearing its crossings");
  bool created = false;
  if (!((tris_[edge->tri].constrained >> edge->index) & 1)) {
    set_constrained(*edge, true);
    created = true;
  }
  if (!fresh.empty()) restore_delaunay(fresh);
  return created;
}

std::optional<std::size_t> ConstrainedTriangulation::try_add_constraint(
    CdtVertex a, CdtVertex b, std::vector<std::pair<CdtVertex, CdtVertex>>* created) {
  if (a >= points_.size() || b >= points_.size()) return std::nullopt;
  place_waiting();
  const auto pieces = [&](std::vector<std::pair<CdtVertex, CdtVertex>> made) {
    if (created) created->insert(created->end(), made.begin(), made.end());
    return made.size();
  };
  if (a == b || !two_dimensional()) return pieces(add_constraint(a, b));
  auto& crossed = crossed_;
  crossed.clear();
  CdtVertex reached = kNone;
  if (!trace_segment(a, b, reached, &crossed)) return std::nullopt;
  if (reached != b) {
    // The segment runs through a vertex: check the rest before changing
    // anything, then add it piece by piece as add_constraint does.
    if (!can_add_constraint(reached, b)) return std::nullopt;
    return pieces(add_constraint(a, b));
  }
  faces_valid_ = false;
  if (!add_traced_piece(a, b, crossed)) return 0;
  if (created) created->emplace_back(a, b);
  return 1;
}

// Removes the edges crossing segment a-c by flipping (a crossed edge whose
// quadrilateral is not convex waits for a later turn); collects in `fresh`
// the new edges that no longer cross.
void ConstrainedTriangulation::clear_crossings(
    CdtVertex a, CdtVertex c, std::vector<std::pair<CdtVertex, CdtVertex>>& crossed,
    std::vector<std::pair<CdtVertex, CdtVertex>>& fresh) {
  // A first-in first-out queue: the entries from `head` on are waiting; the
  // consumed front is dropped whenever it outgrows the waiting part.
  auto& queue = crossing_queue_;
  queue.assign(crossed.begin(), crossed.end());
  std::size_t head = 0;
  const std::size_t limit = 64 * (queue.size() + 16) * (queue.size() + 16);
  std::size_t turns = 0;
  while (head < queue.size()) {
    if (++turns > limit) throw KernelFault("constraint insertion does not converge");
    // The turns grow with the square of the crossings: a cancel must not
    // wait for them (checked every kCancelCheckTurns turns, the check is cheap).
    if (turns % kCancelCheckTurns == 0) cancel::check_cancelled();
    if (head >= 64 && 2 * head >= queue.size()) {
      queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(head));
      head = 0;
    }
    const auto [u, w] = queue[head++];
    const auto e = find_edge(u, w);
    if (!e) throw KernelFault("crossing edge missing during constraint insertion");
    const Tri& tr = tris_[e->tri];
    const CdtVertex s = tr.v[e->index];
    const CdtVertex e1 = tr.v[next3(e->index)], e2 = tr.v[prev3(e->index)];
    const Tri& nt = tris_[tr.n[e->index]];
    CdtVertex r = kNone;
    for (const CdtVertex x : nt.v) {
      if (x != e1 && x != e2) r = x;
    }
    const double o1 = orient(s, r, e1), o2 = orient(s, r, e2);
    if ((o1 > 0.0 && o2 < 0.0) || (o1 < 0.0 && o2 > 0.0)) {
      flip(e->tri, e->index);
      const double os = orient(a, c, s), orr = orient(a, c, r);
      if ((os > 0.0 && orr < 0.0) || (os < 0.0 && orr > 0.0)) {
        queue.emplace_back(s, r);
      } else {
        fresh.emplace_back(s, r);
      }
    } else {
      queue.emplace_back(u, w);
    }
  }
}

// Lawson flips from the given edges until every unconstrained edge around
// them is locally Delaunay.
void ConstrainedTriangulation::restore_delaunay(
    std::vector<std::pair<CdtVertex, CdtVertex>>& edges) {
  std::size_t flips = 0;
  const std::size_t limit = 64 * tris_.size() + 1024;
  while (!edges.empty()) {
    const auto [u, w] = edges.back();
    edges.pop_back();
    const auto e = find_edge(u, w);
    if (!e) continue;
    const Tri& tr = tris_[e->tri];
    if ((tr.constrained >> e->index) & 1) continue;
    const std::uint32_t nb = tr.n[e->index];
    const CdtVertex s = tr.v[e->index];
    const CdtVertex e1 = tr.v[next3(e->index)], e2 = tr.v[prev3(e->index)];
    CdtVertex r = kNone;
    for (const CdtVertex x : tris_[nb].v) {
      if (x != e1 && x != e2) r = x;
    }
    bool illegal = false;
    if (s != kGhost) {
      illegal = in_circle_of(tris_[nb], points_.data(), points_[s]);
    } else if (r != kGhost) {
      illegal = in_circle_of(tris_[e->tri], points_.data(), points_[r]);
    }
    if (!illegal) continue;
    if (++flips > limit) throw KernelFault("triangulation flips do not converge");
    if (flips % kCancelCheckTurns == 0) cancel::check_cancelled();
    flip(e->tri, e->index);
    // t = (s, e1, r) and nb = (s, r, e2): recheck the four outer edges.
    edges.emplace_back(e1, r);
    edges.emplace_back(r, e2);
    edges.emplace_back(s, e1);
    edges.emplace_back(e2, s);
  }
}

const std::vector<std::uint32_t>& ConstrainedTriangulation::face_index() {
  place_waiting();
  if (!faces_valid_) {
    faces_.clear();
    for (std::uint32_t t = 0; t < tris_.size(); ++t) {
      if (!is_ghost(t)) faces_.push_back(t);
    }
    faces_valid_ = true;
  }
  return faces_;
}

std::uint32_t ConstrainedTriangulation::face_count() {
  return static_cast<std::uint32_t>(face_index().size() + 1);
}

CdtFace ConstrainedTriangulation::face(std::uint32_t face) {
  const auto& index = face_index();
  if (face == 0 || face > index.size()) throw KernelFault("triangulation face does not exist");
  return face_of(tris_[index[face - 1]]);
}

CdtFace ConstrainedTriangulation::face_of(const Tri& tr) {
  CdtFace f;
  f.vertices = tr.v;
  for (int k = 0; k < 3; ++k) f.constrained[k] = (tr.constrained >> prev3(k)) & 1;
  return f;
}

std::vector<CdtFace> ConstrainedTriangulation::inner_faces() {
  const auto& index = face_index();
  std::vector<CdtFace> out;
  out.reserve(index.size());
  for (const std::uint32_t t : index) out.push_back(face_of(tris_[t]));
  return out;
}

std::vector<std::uint32_t> ConstrainedTriangulation::inner_face_regions() {
  const auto& index = face_index();
  // Triangle -> position in the face list; ghosts have none.
  std::vector<std::uint32_t> position(tris_.size(), kNone);
  for (std::uint32_t f = 0; f < index.size(); ++f) position[index[f]] = f;
  std::vector<std::uint32_t> region(index.size(), kNone);
  std::vector<std::uint32_t> stack;
  std::uint32_t next = 0;
  for (std::uint32_t f = 0; f < index.size(); ++f) {
    if (region[f] != kNone) continue;
    region[f] = next;
    stack.push_back(f);
    while (!stack.empty()) {
      const Tri& tr = tris_[index[stack.back()]];
      stack.pop_back();
      for (int k = 0; k < 3; ++k) {
        if (((tr.constrained >> k) & 1) != 0) continue;
        const std::uint32_t n = tr.n[k];
        if (n >= position.size()) continue;
        const std::uint32_t g = position[n];
        if (g == kNone || region[g] != kNone) continue;
        region[g] = next;
        stack.push_back(g);
      }
    }
    ++next;
  }
  return region;
}

std::vector<ConstrainedTriangulation::RegionFace> ConstrainedTriangulation::inner_faces_by_region() {
  return inner_faces_by_region({});
}

std::vector<ConstrainedTriangulation::RegionFace> ConstrainedTriangulation::inner_faces_by_region(
    std::span<const std::pair<CdtVertex, CdtVertex>> passable) {
  const auto& index = face_index();
  // Per triangle, the edges the flood crosses: those that are no
  // constraint, and the passable constraints (marked on both sides).
  std::vector<std::uint8_t> open(tris_.size());
  for (std::size_t t = 0; t < tris_.size(); ++t) open[t] = static_cast<std::uint8_t>(~tris_[t].constrained & 7u);
  for (const auto& [a, b] : passable) {
    if (!two_dimensional()) break;
    if (a >= points_.size() || b >= points_.size() || a == b) continue;
    const auto e = find_edge(a, b);
    if (!e) continue;
    open[e->tri] |= static_cast<std::uint8_t>(1u << e->index);
    const std::uint32_t n = tris_[e->tri].n[e->index];
    if (n >= tris_.size()) continue;
    for (int k = 0; k < 3; ++k) {
      if (tris_[n].n[k] == e->tri) open[n] |= static_cast<std::uint8_t>(1u << k);
    }
  }
  const auto blocks = [&](std::uint32_t t, int k) { return ((open[t] >> k) & 1) == 0; };
  // Per triangle: kGhostRegion for a ghost, kNone for an inner face not yet
  // reached, else its region. The regions are flooded from the faces in
  // face order, as inner_face_regions floods them, so they get the same
  // numbers.
  constexpr std::uint32_t kGhostRegion = kNone - 1;
  std::vector<std::uint32_t> region(tris_.size(), kGhostRegion);
  for (const std::uint32_t t : index) region[t] = kNone;
  std::vector<std::uint32_t> stack;
  std::uint32_t next = 0;
  for (const std::uint32_t first : index) {
    if (region[first] != kNone) continue;
    region[first] = next;
    stack.push_back(first);
    while (!stack.empty()) {
      const std::uint32_t t = stack.back();
      const Tri& tr = tris_[t];
      stack.pop_back();
      for (int k = 0; k < 3; ++k) {
        if (blocks(t, k)) continue;
        const std::uint32_t n = tr.n[k];
        if (n >= region.size() || region[n] != kNone) continue;
        region[n] = next;
        stack.push_back(n);
      }
    }
    ++next;
  }
  std::vector<RegionFace> out(index.size());
  for (std::size_t f = 0; f < index.size(); ++f) out[f] = {tris_[index[f]].v, region[index[f]]};
  return out;
}

bool ConstrainedTriangulation::is_constraint_edge(CdtVertex a, CdtVertex b) {
  if (a >= points_.size() || b >= points_.size() || a == b) return false;
  place_waiting();
  if (!two_dimensional()) return line_constraints_.contains(std::minmax(a, b));
  const auto e = find_edge(a, b);
  return e && ((tris_[e->tri].constrained >> e->index) & 1);
}

}  // namespace lv::meshing
