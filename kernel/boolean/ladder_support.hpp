#pragma once
// What the tolerance ladder runs on: a solid copied through a 4 x 4 matrix
// (the ladder works on operands normalised to a fixed size), a solid's
// volume, one pipeline attempt at one rung with its work
// counts, and the ladder's start, which measures both operands while the
// first rung already runs.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kernel/boolean/boolean_error.hpp"
#include "kernel/boolean/pipeline.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// The solid mapped by m (points as m (p, 1) over its fourth coordinate),
// edges and vertices shared within a shell staying shared; new ids start
// at 1, no attributes. Under a uniform scale and a move (the ladder's
// copies) a sphere's, a torus's or a surface of revolution's entity is
// scaled with the solid and its transform keeps the scale it had, so that
// the entity's divisions see the copy's tolerances as the operands' see
// the same share of the operands.
[[nodiscard]] topology::Solid transform_solid(const topology::Solid& solid, const core::Matrix4& m);

// The normalised result of operands `normalised` (copies of `originals`
// made by transform_solid) mapped back by m, except that a vertex point,
// edge curve or face surface equal in content to one of the normalised
// operands' becomes that operand's original: geometry the operation did
// not touch comes back exactly as it went in, through any chain of
// operations, instead of through a round trip of scaling and shifting. A
// content that two different originals share is mapped by m.
[[nodiscard]] topology::Solid transform_solid_back(const topology::Solid& result, const core::Matrix4& m,
                                                   std::span<const topology::Solid* const> originals,
                                                   std::span<const topology::Solid* const> normalised);

// The signed volume of the shells over their exact geometry; faces the
// exact integration cannot serve are measured over their meshes at tol.
// -0 for no shells.
[[nodiscard]] double solid_volume(std::span<const topology::Shell> shells, double tol);

// The signed volume of a solid measured as its body's mass properties
// measure it (body_exact_integrals: about the steady middle of its box, the
// faces the exact path cannot serve over their meshes at tol), with those
// integrals where every face was served. Measured so, a face that a body
// keeps through several operations is integrated once: the remembered
// integral of a face is keyed by the face and the point it is taken about,
// and the point stays while the body's box does.
struct MeasuredVolume {
  double volume = 0.0;
  std::optional<meshing::ReferencedIntegrals> integrals;
  // What the share measured over meshes may be off by: the chord tolerance
  // times the area of the faces the exact path left to their meshes.
  double mesh_slack = 0.0;
  // Whether mesh_slack bounds what the volume may be off by: not where the
  // exact path served nothing and the solid was measured over its meshes
  // as a whole.
  bool slack_known = true;
  // The faces (shell index, face index) the exact path left to their
  // meshes, each over its mesh at tol (in the same order), and the point
  // the integrals were taken about.
  std::vector<std::pair<std::size_t, std::size_t>> unserved;
  std::vector<meshing::MeshedFaceMeasure> meshed;
  core::Point3 reference;
};
[[nodiscard]] MeasuredVolume body_style_volume(const topology::Solid& solid, double tol);

// Whether the meshes that the faces `measured` left to them (body_style_volume
// of the solid at tol) were measured over may be trusted with the volume:
// each such face is meshed again, as coarse as the body's mass properties
// mesh it for their coarse pass, and a planar face's mesh at each tolerance
// must cover what its boundary polylines enclose, a curved face's meshes
// agree with each other, both within the strip the two meshes' boundaries
// may leave between them (both tolerances along the boundary) and, on a
// curved face, within a quarter of its area (what chords as coarse as a
// radius over eight lose of a surface). None where they may; else what the
// first face's meshes measure.
[[nodiscard]] std::optional<std::string> untrusted_face_meshes(const topology::Solid& solid,
                                                               const MeasuredVolume& measured, double tol);

// The farthest the edges of the solid's faces named stand off the faces'
// surfaces (edges_off_face, ends and insides alike).
[[nodiscard]] double edges_off_faces(const topology::Solid& solid,
                                     std::span<const std::pair<std::size_t, std::size_t>> faces);

// The largest distance between an edge's curve end and its vertex over the
// solid's edges (every use, each end).
[[nodiscard]] double widest_end_gap(const topology::Solid& solid);

// How far an edge's intersection curve, as it nears either end, stands
// off its leader at most, over the solid's distinct edges: the point
// located nearest each end by a walk from inside (each step a quarter as
// far from the end as the one before, twelve steps from a quarter of the
// leader's end span) against the leader's point there. The curve's ends
// are snapped to its leader's, which the run placed on both surfaces, and
// a curve that reaches them comes within a hair of its leader there; where
// the run joined a piece of one branch of the curve to a point of another,
// the located points stay on their branch and stand off the end by the
// distance between the branches. The exact integrals then close the faces
// it bounds at the snapped end and integrate the curve along the branch,
// and leave out the strip along the jump they never see (two tori whose
// surfaces nearly touch, at a rung of 0.015 mm: curves 0.025 off their ends
// there, the intersection 1.6 mm^3 small as a valid solid). Other curves
// and edges count nothing.
[[nodiscard]] double widest_end_departure(const topology::Solid& solid);

// How far the intersection curves bounding the given faces (shell index,
// face index: those the exact path left to their meshes) stand off their
// polyline leaders at the middle of each of the leaders' spans, at most,
// each distinct edge of a face once, counting only the spans whose middle
// stands off the curve by more than half their length (no chord of the
// curve does, short of a half turn within it). A face served by the exact path is
// integrated along the located curve; one left to its mesh is measured
// over the boundary its edges' points give, and where the run carried a
// stretch of a leader along one branch of the curve and back to another
// (two tori whose neck between their surfaces has just closed, at a rung of
// 7.2e-4 mm: a leader 0.013 off the curve for 0.02 mm in the middle of an
// edge), its located points keep to the curve and stand off the leader by
// the distance between the branches there, the exact path refuses the two
// faces beside it, and their meshes measured them 0.049 mm^3 too small as
// a valid solid. Other curves count nothing.
[[nodiscard]] double widest_span_departure(const topology::Solid& solid,
                                           std::span<const std::pair<std::size_t, std::size_t>> faces);

// How far the edges' curve ends of a run's result at tolerance `tol` may
// stand off their vertices where the result may still be right, in the
// run's units: as far as the run takes two points for one, its coincidence
// tolerance (kTauFactor times its tolerance, the larger factor where it
// imprinted coincident faces first). A feature finer than the run merged
// away leaves its edges' ends that far off the vertex they were joined at,
// and no farther; an end farther off was never joined to its vertex by the
// run and stands for another point, and the result's volume within the
// operation's bounds proves nothing (with the reach of ends placed by the
// rounding alone widened, a cylinder's cut by its copy turned 1e-6 rad
// about a chord of its cap had ends 14 and 6.6 tolerances off at two rungs
// and came out 3 % small). The last resorts the Boolean keeps stand up to
// 0.95 tolerances off, and up to 9.2 where the run imprinted (balls with
// cavities of one radius off centre, which share the ball's sphere).
[[nodiscard]] double end_gap_reach(double tol, bool imprinted);

// How the edges' curve ends of a run's result stand off their vertices,
// its widest gap `widest` (widest_end_gap) in the run's units, its diagonal
// `diagonal`, the run at `tol`: as the ladder's last resort and the coarse
// run after a failed ladder are both judged. Off where the gap is farther
// than kEndGapShare of the diagonal (such a result is no rung's clean
// answer); beyond reach where it is farther than the run joins points too
// (end_gap_reach), and then the result is not taken at all.
struct EndGaps {
  double widest = 0.0;
  double reach = 0.0;
  bool off = false;

  // Off, and farther than the run joins points.
  [[nodiscard]] bool beyond_reach() const { return off && !(widest <= reach); }
};

[[nodiscard]] EndGaps end_gaps(double widest, double diagonal, double tol, bool imprinted);

// Whether a run's result (in the run's units, its diagonal `diagonal`, the
// run at `tol`) was closed over a piece of a face its run left out: an edge
// of it has a curve end farther than kEndGapShare of the diagonal from its
// vertex, or a vertex of it stands that far off the surface of a face that
// uses it, and that vertex lies within the run's reach (end_gap_reach) of a
// corner of a loop of known status the run dropped as negligible. Where
// every rung takes faces `blind_gap` apart (in the run's units) for one
// plane, an end within twice that gap of its vertex closes that gap, as
// every rung closes it, and is no sign of a piece left out.
[[nodiscard]] bool closed_over_dropped_piece(const topology::Solid& result, double diagonal,
                                             const BooleanCounters& counts, double tol, double blind_gap = 0.0);

enum class LadderOperation : std::uint8_t { Intersection = 0, Union = 1, Cut = 2 };

struct AttemptContext {
  std::optional<cancel::CancelToken> token;
  const topology::Solid* normalised_first = nullptr;
  const topology::Solid* normalised_second = nullptr;
  const topology::Solid* first = nullptr;
  const topology::Solid* second = nullptr;
  LadderOperation operation = LadderOperation::Intersection;
  // How many times the normalised operands are magnified over the
  // normalised copy (a copy the ladder magnified for a fine rung); the run
  // on them gets it (boolean_pipeline).
  double magnification = 1.0;
  // The share of its reach (on_surface_distance) within which the run
  // takes a boundary for standing on a surface: below 1 where the ladder
  // holds the reach below a strip of the model that the run tells apart;
  // the run gets its magnification times this.
  double reach_share = 1.0;
  // The model's origin in the normalised operands' coordinates and in the
  // unscaled ones' (their copies are moved and scaled from the model); the
  // run on them gets the one it runs on (boolean_pipeline).
  core::Point3 normalised_origin{};
  core::Point3 origin{};
};

struct AttemptResult {
  std::expected<topology::Solid, BooleanError> result;
  BooleanCounters counts;
};

// One pipeline run at the rung (kind 1: the normalised operands, else the
// unscaled ones) with the counts of that run alone (the thread's counters
// are set aside and restored). A set token unwinds first.
[[nodiscard]] AttemptResult run_pipeline_attempt(const AttemptContext& context, Rung rung);

// What runs one rung for the ladder and the driver's coarse run:
// run_pipeline_attempt in every operation (tests put their own in to make a
// rung fail or fault on demand).
using AttemptRunner = std::function<AttemptResult(const AttemptContext&, Rung)>;

// Volumes of the operands known before a run (a body measured before
// keeps its exact integrals), in the operands' own units.
struct KnownVolumes {
  std::optional<double> first;
  std::optional<double> second;
};

// Both operands' volumes (the unscaled operands, by body_style_volume at
// tol), side by side on the pool; a known volume is taken as it is and its
// operand not measured.
[[nodiscard]] std::pair<double, double> operand_volumes(const std::optional<cancel::CancelToken>& token,
                                                        const topology::Solid& first, const topology::Solid& second,
                                                        double tol, const KnownVolumes& known = {});

struct LadderStart {
  double volume_first = 0.0;
  double volume_second = 0.0;
  // What the two volumes together may be off by: the mesh slack of the
  // faces measured over their meshes (none for a known volume), infinite
  // where a volume's slack is not known.
  double volumes_slack = 0.0;
  // Whether the exact path served every face of both operands (a known
  // volume is one of a body whose every face it served).
  bool operands_exact = false;
  // None: no rung to try.
  std::optional<AttemptResult> first_attempt;
};

// The unscaled operands' volumes at volume_tol (those known as given)
// beside the attempt at the first rung (none for an empty rung list).
[[nodiscard]] LadderStart volumes_and_first_attempt(const AttemptContext& context, std::span<const Rung> rungs,
                                                    double volume_tol,
                                                    const AttemptRunner& run = run_pipeline_attempt,
                                                    const KnownVolumes& known = {});

}  // namespace lv::boolean
