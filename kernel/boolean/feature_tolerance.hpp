#pragma once
// The tolerance of a Boolean run bounded by the operands' own geometry. A
// tolerance chosen for the model's size (its diagonal) meshes and divides a
// closed curve much smaller than that, such as the rim of a small hole in a
// large plate, with a handful of chords or none: the run then loses the hole
// (a result as if it was never cut) or crawls through points located on
// chords that cut across it. The bound follows the smallest boundary loop
// with a curved edge, so that a small hole is seen at its own size; a short
// curved edge inside a large loop does not count, and a small loop whose
// curved edges lie as near their chords as the bound would mesh them (a
// sliver of a large ball's face) bounds it by its width alone.

#include <memory>
#include <optional>
#include <span>

#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// Share of the smallest curved loop's extent (the diagonal of the box of its
// edges' samples) a run's tolerance may take: the rim of a hole of radius r
// gets about 0.06 r, some nine chords a turn.
inline constexpr double kCurvedLoopShare = 0.02;
// Share of the extent of a curved loop whose edges stray from the segments
// between their ends by no more than kCurvedLoopShare of it a run's
// tolerance may take: chords of any length mesh such a loop as near, but a
// curved face narrower than a few tolerances is lost (a sliver of a ball's
// face 1.4e-4 across left every rung coarser than a third of it without
// closed shells).
inline constexpr double kFlatLoopShare = 0.25;
// The bound tightens a run's tolerance at most this many times: a loop of a
// few microns in a large model must not make every curved face of both
// operands mesh at a few nanometres.
inline constexpr double kMostTightening = 100.0;

// A boundary loop's extent and width, as the measure below reads them.
struct CurvedLoopSize {
  double extent = 0.0;
  double width = 0.0;
};

// The extent of a boundary loop as the bound measures it: the diagonal of
// the box of its vertices and its curved edges' samples; none for a loop
// without an edge that is not a straight line (or a loop that samples to a
// point). A loop whose curved edges' samples all lie within
// kCurvedLoopShare of its extent from the segments between those edges'
// ends counts kFlatLoopShare / kCurvedLoopShare times its extent: the bound
// keeps the run's tolerance below kFlatLoopShare of its width only. Each
// loop's width is measured too: twice its area over its extent for such a
// flat loop (the narrow side of a sliver), its extent for any other. Each
// edge is sampled once over all the loops one measure reads.
class CurvedLoopMeasure {
 public:
  CurvedLoopMeasure();
  ~CurvedLoopMeasure();
  CurvedLoopMeasure(const CurvedLoopMeasure&) = delete;
  CurvedLoopMeasure& operator=(const CurvedLoopMeasure&) = delete;
  [[nodiscard]] std::optional<double> extent(const topology::Wire& wire);
  [[nodiscard]] std::optional<CurvedLoopSize> size(const topology::Wire& wire);

 private:
  struct EdgeBoxes;
  std::unique_ptr<EdgeBoxes> edges_;
};

// The smallest extent of the faces' boundary loops as the measure above
// counts them; none when no loop has an edge that is not a straight line.
[[nodiscard]] std::optional<double> smallest_curved_loop(std::span<const topology::Face> a,
                                                         std::span<const topology::Face> b);

// tol, or kCurvedLoopShare of the smallest curved loop where that is less,
// but never below tol / kMostTightening; a loop whose extent bounds the run
// so bounds it by its width.
[[nodiscard]] double feature_bounded_tolerance(std::span<const topology::Face> a, std::span<const topology::Face> b,
                                               double tol);

}  // namespace lv::boolean
