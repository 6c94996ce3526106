#pragma once
// The inside test of a trimmed domain for the many queries of one face
// triangulation (grid points, refinement centroids, read-out centroids).
//
// loops_contain_point tests the hashed ray of a query against the box of
// every 32-point chunk of every loop, so a face with hundreds of holes pays
// for every hole at every query. This index buckets the chunks into a
// uniform grid over the domain (each chunk in the cells its segments' grown
// boxes overlap) and walks the ray through the grid cells, so a query looks
// only at the chunks near its ray. The answer is the same as
// loops_contain_point's for every query: the walk meets every chunk with a
// segment whose grown box the ray can meet (and possibly more), the only
// chunks that can count, and each is then put through the same per-chunk
// step (ray_may_meet_chunk and count_chunk_crossings of boundary_loops.hpp).
//
// A cell that no chunk is filed in ("clear") lies three margins or more
// from every loop segment, so all its points have one winding number, and the
// ray test finds it from any of them: its decisions there are far from their
// rounding, unless the ray runs within rounding along a loop edge. A query
// in a clear cell therefore takes the answer of the first query in that
// cell with the same scratch instead of walking again.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/meshing/boundary_loops.hpp"

namespace lv::meshing {

class DomainIndex {
 public:
  // The domain must outlive the index and stay unchanged.
  explicit DomainIndex(const BoundaryLoops& domain);
  // An index for the queries of a grid of `grid_rows` u values by
  // `grid_columns` v values over the domain's box (the interior grid's
  // points): at least one cell for about every kGridPointsPerCellSide rows
  // and as many columns, so that most of the grid's cells away from the
  // loops are clear and their points take the answer of the cell's first
  // query. The answers are those of the index above.
  DomainIndex(const BoundaryLoops& domain, std::size_t grid_rows, std::size_t grid_columns);

  // Working lists of one query at a time: each thread asking at once needs
  // its own. The answers it keeps for clear cells are its index's: asked of
  // another index, it drops them. It knows its index by address, so a
  // scratch must not outlive the index it was last asked of (a new index
  // made at the same address would be taken for the old one).
  struct Scratch {
    // Per chunk, the query that last met it.
    std::vector<std::uint32_t> seen;
    std::uint32_t query = 0;
    // Per grid cell of `index`, the answer found in it when the cell is
    // clear (kUnknownCell until a query there has walked); none kept unless
    // the index's loops are closed.
    const DomainIndex* index = nullptr;
    bool loops_closed = false;
    std::vector<std::uint8_t> clear_cells;
  };

  // loops_contain_point(domain, u, v), answered through the grid. The first
  // form uses the index's own scratch (one thread at a time); the second may
  // run on several threads at once, each with its own scratch.
  bool contains(double u, double v) { return contains(u, v, own_); }
  bool contains(double u, double v, Scratch& scratch) const;
  // contains(u, v, scratch) for a caller that holds the ray hashes of u and
  // v (lv::mesh::hashed_ray_coordinate of each): the queries of a grid share
  // them along its rows and columns, and the ray's direction is formed from
  // them as hashed_ray_direction forms it, so the answer is the same.
  bool contains_hashed(double u, double v, double hu, double hv, Scratch& scratch) const;
  // loops_place_point(domain, u, v), answered through the grid: contains
  // is place == Inside. A query in a clear cell that an earlier one decided
  // takes its answer.
  DomainPlace place(double u, double v, Scratch& scratch) const;

  // Grid points per side of a cell of an index made for a grid.
  static constexpr std::size_t kGridPointsPerCellSide = 4;

  // Grid cells per side, for the tests: (1, 1) means every query scans all
  // chunks.
  std::uint32_t cells_u() const { return nu_; }
  std::uint32_t cells_v() const { return nv_; }

 private:
  // contains and contains_hashed: the ray from the hashes when given, else
  // inside_ray's.
  DomainPlace answer(double u, double v, const std::array<double, 2>* hashes, Scratch& scratch) const;
  DomainPlace scan_all(double u, double v) const;
  // The query's grid cell (column and row) when the grid walk answers it;
  // none when the full scan does.
  struct GridPlace {
    std::uint32_t i, j;
  };
  std::optional<GridPlace> grid_place(double u, double v) const;
  DomainPlace walk(const InsideRay& ray, GridPlace place, Scratch& scratch) const;
  // The scratch's answer slot of the query's cell when no chunk is filed in
  // it and the loops are closed; null otherwise.
  std::uint8_t* clear_cell(GridPlace place, Scratch& scratch) const;
  // Whether every loop point is finite and of moderate size.
  bool loops_closed() const;
  static constexpr std::uint8_t kUnknownCell = 0, kInsideCell = 1, kOutsideCell = 2;

  const BoundaryLoops& domain_;
  const std::vector<LoopChunk>& chunks_;
  const BoundaryLoops::ChunkPointTable points_;
  std::uint32_t nu_ = 1, nv_ = 1;
  double u0_ = 0.0, v0_ = 0.0, cu_ = 0.0, cv_ = 0.0;
  // Chunks of each cell (cells row-major in v), as offsets into cell_chunks_.
  std::vector<std::uint32_t> cell_start_;
  std::vector<std::uint32_t> cell_chunks_;
  // Chunks whose grown box is not finite: the box test never culls them.
  std::vector<std::uint32_t> unboxed_;
  Scratch own_;
};

}  // namespace lv::meshing
