#pragma once
// Which loops of a face of a polygon store a point may lie on, for a face
// with many loops: the end matching of curve insertion asks this for every
// curve end, and on a plate with hundreds of holes a walk over every loop's
// reach costs more than the matching itself. Each loop's box, grown by a
// pad far beyond the margins of both matching passes, is entered in the
// cells of a uniform grid it overlaps; a point's cell then names a superset
// of the loops either pass can accept, in ascending order, and the passes
// test those loops as the walk over every loop would, so they find the same
// first loop edge.
//
// A face is indexed once it has at least `min_loops` loops and the walks
// over its loops have cost `walks` walks of its present size (before that,
// and for a face asked a few times only, the walk is cheaper than entering
// every loop). From then on the index is told of every change to the face's
// loops: a loop's reach grown, a loop moved into another's place, loops
// appended or removed at the end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kernel/boolean/loops_store.hpp"

namespace lv::boolean {

class LoopBoxIndex {
 public:
  static constexpr std::size_t kDefaultMinLoops = 24;
  static constexpr std::size_t kDefaultWalks = 8;

  // `cell` fixes the grid's cell size (above 0); otherwise each face's is
  // chosen from its loops when it is indexed.
  explicit LoopBoxIndex(std::size_t faces, std::size_t min_loops = kDefaultMinLoops,
                        std::size_t walks = kDefaultWalks, double cell = 0.0);
  ~LoopBoxIndex();
  LoopBoxIndex(LoopBoxIndex&&) noexcept;
  LoopBoxIndex& operator=(LoopBoxIndex&&) noexcept;

  // The loops of face `face` that may come within `distance` of p (the end
  // pass) or hold a segment whose projection of p agrees with it per axis
  // (the on-segment pass), ascending, valid until the next call; none when
  // the walk over every loop must answer: a face not (yet) indexed, a face
  // beyond the index, a point not finite, or a distance beyond the pad.
  [[nodiscard]] std::optional<std::span<const std::uint32_t>> candidates(const PolygonFaceLoops& loops,
                                                                         std::size_t face, core::Point3 p,
                                                                         double distance);

  // Loop `loop` of face `face` changed: its reach grew, or another loop
  // took its place. Nothing for a face not indexed or a loop beyond the
  // face's loops.
  void refresh(const PolygonFaceLoops& loops, std::size_t face, std::size_t loop);
  // The face's loop count changed at the end: entries beyond it dropped,
  // new loops entered.
  void resize(const PolygonFaceLoops& loops, std::size_t face);

  // Whether face `face` is indexed.
  [[nodiscard]] bool indexed(std::size_t face) const noexcept;
  // Whether every loop of an indexed face is entered where its reach now
  // asks: what being told of every change keeps true.
  [[nodiscard]] bool entered_as_reaches(const PolygonFaceLoops& loops, std::size_t face) const;

 private:
  struct Grid;

  std::vector<std::unique_ptr<Grid>> grids_;
  // Loops walked per face before it is indexed.
  std::vector<std::uint64_t> walked_;
  std::size_t min_loops_;
  std::size_t walks_;
  double fixed_cell_;
  std::vector<std::uint32_t> answer_;
};

}  // namespace lv::boolean
