#pragma once
// Constrained Delaunay triangulation of points in the parameter plane.
//
// Vertices are inserted one at a time and named by dense 32-bit handles in
// insertion order; a position equal to an existing vertex gives that vertex,
// and a position on an existing edge splits it (a constraint edge splits into
// two constraint edges). Constraint edges are added between existing vertices
// only: the triangulation never adds a vertex of its own, because constraint
// edges are shared with the neighbouring face's mesh. All decisions use exact
// predicates, so the result does not depend on rounding.
//
// Storage: triangles with three vertices and three neighbours each, closed
// over the convex hull by "ghost" triangles that share the hull edges with a
// vertex at infinity. Until three vertices that are not collinear exist there
// are no triangles: vertices and constraints wait on their line.
//
// Insertion is deferred: insert() assigns the handle at once (an exact
// position table finds duplicates), and the next query that needs the
// triangles places all waiting vertices in Hilbert-curve order. The stages
// that use the triangulation insert in runs (boundary loops in loop order,
// grid points row by row), which inserted one by one would make long fans
// that every later vertex flips again; in curve order each vertex lands next
// to the previous one. The handles and positions never depend on it.
//
// The curve order assumes that the triangles are about as long as the
// vertices are far apart. Where they are much longer, as between the two
// long sides of a thin face's outline, the curve places a stretch of one
// side before the other side beside it, and then every vertex of the other
// side takes over the fan of the one before it: flips without end. A batch
// whose Lawson flips pass a bound per vertex placed therefore places its
// remaining vertices in randomized rounds (each round a curve order of a
// sample twice the size of the one before, the sample drawn from a hash of
// the handles, so the order is a function of the batch alone). A batch
// within the bound is placed, and comes out, as in curve order alone.

#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace lv::meshing {

using CdtVertex = std::uint32_t;

struct CdtPoint {
  double u = 0.0;
  double v = 0.0;
};

// Why a position was refused.
enum class CdtInsertError {
  NonFinite,   // a coordinate is a NaN or infinite
  OutOfRange,  // a coordinate's magnitude exceeds kCdtMaxCoordinate
  TooManyVertices,
};

// Largest coordinate magnitude accepted: products of four coordinates in the
// exact in-circle test stay far from overflow.
inline constexpr double kCdtMaxCoordinate = 1e30;
// Coordinates of smaller magnitude are taken as zero. Then every nonzero
// coordinate difference is at least about 1e-66 and no product inside the
// predicates (of up to four differences or coordinates, with their rounding
// terms) underflows, which their error bounds and exactness rely on.
inline constexpr double kCdtMinCoordinate = 1e-50;
// At most this many vertices, so that triangle handles fit in 32 bits too.
inline constexpr std::uint32_t kCdtMaxVertices = 0x7fffffffu;

// An inner face: vertices counter-clockwise; constrained[k] flags the edge
// from vertices[k] to vertices[(k + 1) % 3].
struct CdtFace {
  std::array<CdtVertex, 3> vertices{};
  std::array<bool, 3> constrained{};
};

// A uniform grid of cells over the box [u0, u1] x [v0, v1], about square,
// about two points per cell for `points` points and at most 8192 cells a
// side. A cell's column and row do not decrease as u or v grows (rounded
// subtraction and scaling are monotone); positions outside the box fall in
// the border cells.
struct CdtCellGrid {
  std::uint32_t nu = 1, nv = 1;
  double u0 = 0.0, v0 = 0.0, su = 0.0, sv = 0.0;

  static CdtCellGrid fit(double u0, double u1, double v0, double v1, std::size_t points);
  std::uint32_t column(double u) const { return index(u, u0, su, nu); }
  std::uint32_t row(double v) const { return index(v, v0, sv, nv); }
  std::size_t cell(double u, double v) const { return static_cast<std::size_t>(row(v)) * nu + column(u); }
  std::size_t cell_count() const { return static_cast<std::size_t>(nu) * nv; }

 private:
  static std::uint32_t index(double x, double origin, double scale, std::uint32_t count) {
    const double f = (x - origin) * scale;
    if (!(f > 0.0)) return 0;
    if (f >= static_cast<double>(count - 1)) return count - 1;
    return static_cast<std::uint32_t>(f);
  }
};

namespace detail {
// The distance of cell (x, y) of a 2^16 x 2^16 grid along the Hilbert curve
// (the bits of x and y above 16 are not read): a batch of vertices is placed
// in the order of their cells' keys.
std::uint64_t hilbert_key(std::uint32_t x, std::uint32_t y);
// Sorts (Hilbert key, handle) pairs ascending, as std::sort on the pairs
// does (the insertion order of a batch of vertices).
void sort_by_key_then_handle(std::vector<std::pair<std::uint64_t, std::uint32_t>>& keyed);
}  // namespace detail

// Owned and used by one thread at a time. The queries that read the
// triangles are not const: they first place the vertices still waiting.
class ConstrainedTriangulation {
 public:
  ConstrainedTriangulation() = default;

  // Inserts (u, v) and returns its vertex, or the existing vertex at that
  // exact position.
  std::expected<CdtVertex, CdtInsertError> insert(double u, double v);

  // Room for `vertices` more vertices (their positions, handles and
  // triangles), so that a stage that knows its count inserts without
  // growing the tables step by step. Changes nothing else.
  void reserve(std::size_t vertices);

  std::uint32_t vertex_count() const { return static_cast<std::uint32_t>(points_.size()); }
  // Throws KernelFault for a handle that does not exist.
  CdtPoint position(CdtVertex vertex) const {
    if (vertex >= points_.size()) throw_missing_vertex();
    return points_[vertex];
  }

  // False when the segment from a to b would cross a constraint edge (or when
  // a handle does not exist). Running along a constraint edge is no crossing.
  bool can_add_constraint(CdtVertex a, CdtVertex b);
  // Makes the segment from a to b a chain of constraint edges, split at the
  // vertices lying on it; returns the constraint edges this call created
  // (edges that already were constraints are not listed). Crossing an
  // existing constraint, or a handle that does not exist, is a fault
  // (KernelFault): ask can_add_constraint first.
  std::vector<std::pair<CdtVertex, CdtVertex>> add_constraint(CdtVertex a, CdtVertex b);
  // can_add_constraint, then add_constraint when it may: the number of
  // constraint edges created, or none when the segment would cross a
  // constraint edge (nothing changes then). A segment that meets no vertex on
  // its way is traced once instead of twice.
  // The constraint edges the call created are appended to `created` when it
  // is given (those that already were constraints are not).
  std::optional<std::size_t> try_add_constraint(CdtVertex a, CdtVertex b,
                                                std::vector<std::pair<CdtVertex, CdtVertex>>* created = nullptr);

  // Number of faces, the outer face 0 included: inner faces are 1 .. count-1.
  std::uint32_t face_count();
  // Inner face `face` (1 .. face_count()-1); throws KernelFault otherwise.
  CdtFace face(std::uint32_t face);
  // All inner faces in face-handle order (face 1 first).
  std::vector<CdtFace> inner_faces();

  // Whether the edge a-b exists and is a constraint edge.
  bool is_constraint_edge(CdtVertex a, CdtVertex b);

  // The region of each inner face, in face-handle order (face 1 first): two
  // inner faces that share an edge which is no constraint edge lie in one
  // region. Regions are numbered from 0 in the order of their first face.
  std::vector<std::uint32_t> inner_face_regions();

  // Each inner face's vertices beside its region, in face-handle order: what
  // inner_faces() and inner_face_regions() give, without the edge flags, in
  // one pass for a reader that needs no more.
  struct RegionFace {
    std::array<CdtVertex, 3> vertices;
    std::uint32_t region;
  };
  std::vector<RegionFace> inner_faces_by_region();
  // The same, except that the regions also join across the constraint edges
  // listed in `passable` (vertex pairs in either order; pairs that are no
  // edge are passed over): constraints that only shape the triangles, such
  // as the rows of a grid, then do not cut the regions that other
  // constraints bound.
  std::vector<RegionFace> inner_faces_by_region(std::span<const std::pair<CdtVertex, CdtVertex>> passable);

 private:
  static constexpr std::uint32_t kNone = 0xffffffffu;
  static constexpr CdtVertex kGhost = 0xffffffffu;

  // Vertex v[i] is opposite edge i, which runs from v[i+1] to v[i+2] and is
  // shared with triangle n[i]; bit i of constrained flags edge i. Aligned
  // to 32 bytes so that a triangle never straddles a cache line and its
  // index scales by a shift.
  struct alignas(32) Tri {
    std::array<CdtVertex, 3> v;
    std::array<std::uint32_t, 3> n;
    std::uint8_t constrained;
  };
  struct EdgeRef {
    std::uint32_t tri;
    int index;
  };
  // Triangle t = (p, a, b) and its neighbour u = (b, a, d) across edge a-b,
  // with the four outer neighbours and the five edges' constraint flags.
  struct EdgeQuad {
    std::uint32_t t, u;
    CdtVertex p, a, b, d;
    std::uint32_t n_bp, n_pa, n_ad, n_db;
    std::uint8_t c_ab, c_bp, c_pa, c_ad, c_db;
  };
  enum class Location { InFace, OnEdge, OnVertex };
  struct Located {
    Location kind;
    std::uint32_t tri;
    int index;  // edge index (OnEdge) or vertex index (OnVertex)
  };

  // Whether tr has the vertex at infinity. Handles stay below 2^31
  // (kCdtMaxVertices), so the ghost is the one vertex with the top bit set.
  static bool has_ghost(const Tri& tr) { return ((tr.v[0] | tr.v[1] | tr.v[2]) & 0x80000000u) != 0; }
  static_assert(kCdtMaxVertices <= 0x80000000u && (kGhost & 0x80000000u) != 0);
  [[noreturn]] static void throw_missing_vertex();
  static CdtFace face_of(const Tri& tr);
  bool two_dimensional() const { return !tris_.empty(); }
  bool is_ghost(std::uint32_t t) const;
  double orient(CdtVertex a, CdtVertex b, CdtVertex c) const;
  static bool in_circle_of(const Tri& tr, const CdtPoint* points, const CdtPoint& p);
  bool between_on_line(CdtVertex a, CdtVertex x, CdtVertex b) const;

  CdtVertex add_vertex(const CdtPoint& p);
  void place_waiting();
  void place(CdtVertex vertex);
  // The batch's (Hilbert key, handle) pairs, the keys over the batch's box.
  std::vector<std::pair<std::uint64_t, CdtVertex>> hilbert_keys(const std::vector<CdtVertex>& vertices) const;
  std::vector<CdtVertex> hilbert_order(std::vector<CdtVertex> vertices) const;
  // Randomized rounds of curve order; `vertices` in ascending handle order.
  std::vector<CdtVertex> round_order(std::vector<CdtVertex> vertices) const;
  void build_first_triangle(CdtVertex a, CdtVertex b, CdtVertex apex);
  // `cell` is p's (the vertex's) cell of the hint grid as it stands, when
  // there is a grid.
  std::uint32_t start_triangle(const CdtPoint& p, std::size_t cell) const;
  void note_in_grid(CdtVertex vertex, std::size_t cell);
  Located locate(const CdtPoint& p, std::uint32_t start) const;
  void insert_in_face(std::uint32_t t, CdtVertex p);
  void insert_on_edge(std::uint32_t t, int i, CdtVertex p);
  void seed_flips(std::initializer_list<std::uint32_t> seeds);
  void legalize_star(std::size_t count);
  // kInStar: a Lawson step around p, the vertex of t opposite the edge,
  // while every triangle holding p holds it first; p's corner is then left
  // to the caller. Otherwise it is stored too.
  template <bool kInStar>
  static void flip_edge0(Tri* tris, CdtVertex* corner_tri, std::uint32_t t);
  // flip_edge0 where the neighbour across edge 0 holds its far vertex at kJ.
  template <bool kInStar, int kJ>
  static void flip_edge0_at(Tri* tris, CdtVertex* corner_tri, std::uint32_t t);
  EdgeQuad edge_quad(std::uint32_t t, int i) const;
  void flip(std::uint32_t t, int i);
  void set_neighbor(std::uint32_t t, CdtVertex from, CdtVertex to, std::uint32_t value);
  std::uint32_t new_tri(CdtVertex a, CdtVertex b, CdtVertex c);
  void touch_vertices(std::uint32_t t);
  std::optional<EdgeRef> find_edge(CdtVertex a, CdtVertex b) const;
  void set_constrained(EdgeRef e, bool value);

  // Walks the segment from a towards b up to the first vertex on it: returns
  // that vertex and, in `crossed`, the edges crossed on the way (as vertex
  // pairs); false when a crossed edge is a constraint.
  bool trace_segment(CdtVertex a, CdtVertex b, CdtVertex& reached,
                     std::vector<std::pair<CdtVertex, CdtVertex>>* crossed) const;
  void clear_crossings(CdtVertex a, CdtVertex c,
                       std::vector<std::pair<CdtVertex, CdtVertex>>& crossed,
                       std::vector<std::pair<CdtVertex, CdtVertex>>& created);
  void restore_delaunay(std::vector<std::pair<CdtVertex, CdtVertex>>& edges);
  std::vector<CdtVertex> path_1d(CdtVertex a, CdtVertex b) const;
  // One piece of a constraint, cur to reached, whose crossed edges a trace
  // has just listed: clears them, flags the edge and restores the Delaunay
  // property around the new edges.
  // Returns whether the edge became a constraint edge by this call.
  bool add_traced_piece(CdtVertex cur, CdtVertex reached, std::vector<std::pair<CdtVertex, CdtVertex>>& crossed);
  const std::vector<std::uint32_t>& face_index();

  std::vector<CdtPoint> points_;
  std::vector<std::uint32_t> vertex_tri_;
  std::vector<Tri> tris_;
  CdtVertex last_vertex_ = kNone;
  // Lawson flips around new vertices so far: the measure by which a batch
  // leaves the curve order.
  std::size_t star_flips_ = 0;
  mutable std::uint32_t walk_state_ = 0x9e3779b9u;
  // Location hints: a uniform grid over the vertices' box holding the last
  // vertex inserted in each cell, rebuilt whenever the vertex count doubles.
  std::vector<CdtVertex> grid_;
  CdtCellGrid grid_cells_;
  std::size_t grid_built_for_ = 0;
  std::size_t grid_cell(const CdtPoint& p) const;
  // Every vertex by its exact position (the bit patterns of u and v): an
  // open-addressed table of vertex numbers (kNone in a free slot), at most
  // half full, probed linearly. One slot per vertex and no node of its own:
  // a face's mesh inserts tens of thousands of positions. It is only looked
  // up, never walked, so its order never reaches a result.
  std::vector<CdtVertex> position_slots_;
  // A miss stores the free slot its probe ended at in `free_slot`.
  [[nodiscard]] std::optional<CdtVertex> find_position(std::uint64_t u, std::uint64_t v,
                                                       std::size_t* free_slot = nullptr) const;
  // Makes room for this many vertices in all.
  void reserve_positions(std::size_t vertices);
  void add_position(CdtVertex vertex);
  // Vertices inserted but not yet placed in the triangles.
  std::vector<CdtVertex> waiting_;
  // One-dimensional phase: constraints between neighbouring vertices of the
  // line, added for real once the triangles exist.
  std::set<std::pair<CdtVertex, CdtVertex>> line_constraints_;
  // The storage of the Lawson flips' stack (its size is its room, not its
  // fill), kept between insertions so that an insertion allocates nothing.
  std::vector<std::uint32_t> flip_stack_;
  // Work lists of constraint insertion, kept for the same reason: the edges
  // a trace crossed, the new edges to make Delaunay again, and the queue of
  // crossings still to remove.
  std::vector<std::pair<CdtVertex, CdtVertex>> crossed_;
  std::vector<std::pair<CdtVertex, CdtVertex>> fresh_;
  std::vector<std::pair<CdtVertex, CdtVertex>> crossing_queue_;
  // Inner faces in face-handle order, rebuilt after a change.
  std::vector<std::uint32_t> faces_;
  bool faces_valid_ = false;
};

}  // namespace lv::meshing
