#pragma once
// The tolerance ladder: one Boolean request tried as a sequence of pipeline
// runs (rungs) at nine tolerances, most on copies normalised to a joint
// diagonal of 100, a few on the unscaled solids, accepting the first result
// of plausible volume whose faces are bounded by edges on their surfaces
// (where the operands' are); faces of the two operands closer than the finest
// rung tells apart get a rung of their own first, on a copy magnified by a
// power of two where their gap needs it. Rungs predicted to produce too
// many polygons are skipped. Statistics of the last run stay with the
// calling thread.

#include <cstdint>
#include <limits>
#include <expected>
#include <optional>

#include "kernel/boolean/boolean_error.hpp"
#include "kernel/boolean/ladder_support.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

struct LadderStats {
  std::uint64_t steps = 0;
  std::uint64_t tried = 0;
  std::uint64_t skipped = 0;
  bool stalled_skip = false;
  // Runs at this tolerance (the operands' units) or coarser take planar
  // faces of the operands that cross at a small angle for one plane and
  // lose the slivers between them; infinite where no faces cross so.
  double blind_tolerance = std::numeric_limits<double>::infinity();
  // Where sphere or cylinder faces of the operands lie nearly on one
  // surface (nested_surface_gap), how far apart: runs at a quarter of it or
  // coarser take them for one surface.
  std::optional<double> nested_gap;
  // Whether the exact path served every face of both operands: the edges
  // of a result's faces it cannot serve are then held to the run's
  // tolerance.
  bool operands_exact = false;
  // Whether rungs fine enough to tell such faces apart ran (the faces
  // cross at an angle whose slivers the rungs split): an empty answer that
  // takes them for one plane then loses material a rung resolves.
  bool tilted_rungs = false;
  // Where faces of the two whose boxes overlap across their planes lie so
  // close that rungs blind to their gap were left out, the tolerance (the
  // operands' units) at which a run takes them for one plane (infinite
  // where none was left out for them), and the most curves a rung that
  // tells them apart traced.
  double gap_blind_tolerance = std::numeric_limits<double>::infinity();
  std::uint64_t gap_seeing_curves = 0;
  // Where sides taken for touching cross around material (the sliver
  // above this volume, the operands' units) and only the rung that tells
  // them apart ran: a run blind to them loses it, and no line contact is
  // taken for sides crossing around more (tangent_contact_line). Infinite
  // otherwise.
  double contact_sliver_floor = std::numeric_limits<double>::infinity();
  friend bool operator==(const LadderStats&, const LadderStats&) = default;
};
// The statistics of this thread's last ladder run.
[[nodiscard]] LadderStats& ladder_stats() noexcept;

// The chord tolerance the ladder measures volumes at for a model of that
// diagonal (its operands and results alike).
[[nodiscard]] double ladder_volume_tolerance(double diagonal);

// The nine rungs for a model of diagonal d: the interleaved tables with
// the finest unscaled rung moved to the end.
[[nodiscard]] std::vector<Rung> ladder_rung_list(double d);

// The copy of the operands that the rungs on the operands as they are run
// on, where the model (as the ladder measures it for the operation) is
// wider than those runs take: the operands shrunk by a power of two about
// the ladder's normalising centre, so that the runs' own distances stand
// to the model as they stand to one of ordinary size. None where the
// operands run as they are.
struct ShrunkCopy {
  // The copy's size over the operands' (a power of two below 1).
  double scale = 1.0;
  core::Matrix4 forward = core::Matrix4::identity();
  core::Matrix4 backward = core::Matrix4::identity();
  topology::Solid a;
  topology::Solid b;
};
[[nodiscard]] std::optional<ShrunkCopy> shrunk_plain_copy(LadderOperation op, const topology::Solid& a,
                                                          const topology::Solid& b);

// The result of the operation, or the last real error of the rungs (the
// "no boundary shells" error of "normalized boolean" when no rung erred).
// A set cancel token unwinds; a fault inside a rung leaves the ladder. The
// rungs run through `run` (the first on a pool worker, the rest in turn on
// the calling thread). Where `measured` is given, it receives the exact
// integrals of the returned solid that its volume was judged by, when the
// exact path served every face (else it is left empty). Operand volumes
// in `known` (in the operands' own units) bound the result's volume as
// they are; the others are measured on the normalised copies.
[[nodiscard]] std::expected<topology::Solid, BooleanError> boolean_ladder(
    LadderOperation op, const topology::Solid& a, const topology::Solid& b,
    const AttemptRunner& run = run_pipeline_attempt,
    std::optional<meshing::ReferencedIntegrals>* measured = nullptr, const KnownVolumes& known = {});

}  // namespace lv::boolean
