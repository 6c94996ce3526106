#include "kernel/core/steady_measure.hpp"
#include "kernel/boolean/ladder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <string>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/coincident_faces.hpp"
#include "kernel/boolean/coplanar_split.hpp"
#include "kernel/boolean/empty_result.hpp"
#include "kernel/boolean/end_point.hpp"
#include "kernel/boolean/driver_utilities.hpp"
#include "kernel/boolean/edges_off_faces.hpp"
#include "kernel/boolean/exact_seams.hpp"
#include "kernel/boolean/nested_surfaces.hpp"
#include "kernel/boolean/result_shells.hpp"
#include "kernel/cancel/release_on_cancel.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/circular_extrusion.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/topology/vertex_box.hpp"

namespace lv::boolean {

namespace {

constexpr std::array<double, 6> kRelative{0.002, 0.004, 0.001, 0.01, 0.03, 0.0004};
constexpr std::array<double, 3> kAbsolute{2e-05, 2e-06, 0.0001};
constexpr double kNormalDiagonal = 100.0;
constexpr double kMinDiagonal = 1e-6;
constexpr double kVolumeTol = 0.02;
constexpr double kGrowth = 1.5;
constexpr double kMaxPredicted = 1e8;
constexpr double kStalledPolygons = 6e7;
constexpr double kStalledPairPolygons = 4e7;
constexpr double kVolumeSlack = 0.001;
// How many of the rung's tolerances a result's vertex may stand beyond an
// operand's box (result_beyond_operand_boxes).
constexpr double kBoxCheckTolerances = 16.0;
// Volumes below this share of the larger operand's are below what the
// measure resolves, not material. The exact integrals of a ball's cap a
// hair thick come out up to 2e-15 of the operands off (a ball of radius 5
// sunk 3e-6 into a cube of 10: 1.2e-12 mm^3 over a cap of 1.4e-10); above
// this share, within 1.1e-12 mm^3 on that cube (0.4 % of a cap just above
// it, parts in a million from 1e-9 mm^3 up). A ball sunk 1.4e-5 into a box
// of 3724 mm^3 (a cap of 2.8e-9 mm^3, measured to 6.5e-7 of itself) was
// refused at every rung under 1e-12 of it.
constexpr double kVolumeRounding = 2.5e-13;
constexpr std::uint64_t kStallRepeats = 3;
// Where the gap's own rung is the only one that sees the faces' gap and
// fails by a fault of its run (not by a result the checks refuse), a rung
// this many times as coarse runs after it, on the copy made for it: still
// within the gap, it rounds the copy and cuts the curves otherwise. A box
// grazing a cylinder's side, its bottom flush with the cylinder's base, on
// a model of 1e-4: at the gap's rung the union's bottom face kept the rim
// and the curve of the bottom's plane across the side along it as a loop of
// their own, and the rung twice as coarse answered.
constexpr double kSecondGapRungStep = 2.0;
// The finest tolerance a rung for such a gap runs at: twice what the runs'
// curve division takes (1e-6).
constexpr double kFinestRunTolerance = 2e-6;
// Where a quarter of the gap is finer than that, the gap's rung runs on a
// copy magnified by a power of two until a quarter of the gap is at least
// kMagnifiedRunTolerance: the runs' own floors (the curve division's 1e-6,
// the welding of points within 1e-6 per coordinate) are distances in the
// copy's units, and a slab 1e-7 thick in a box of 10 is 1e-4 thick in a
// copy magnified 1,024 times. Magnifying keeps the rung's share of the
// model, so its meshes are the same size however far it goes, and the
// floors stay a twentieth of the rung and less (a cylinder standing 1e-6
// deep in a box's top was refused at 4e-6 in a copy magnified 16 times,
// where its disc came out whole from 3.2e-5). Not beyond a rung of
// kFinestMagnifiedShare of the model's diagonal (boolean_constants.hpp).
constexpr double kMagnifiedRunTolerance = 2e-5;
// The kind of a magnified copy's rung in the ladder's list, whose value is
// its tolerance in the operands' units: it runs on the copy magnified for
// that tolerance (copy_scale), which the runner gets as a rung on
// normalised operands (kind 1) at the tolerance in the copy's units.
constexpr std::uint8_t kMagnifiedRung = 3;
// The kind of a rung on the operands as they are (its value in their
// units) where their diagonal is beyond kPlainCopyDiagonal: it runs on the
// copy shrunk by the power of two that brings the diagonal within it
// (plain_copy_scale), as a rung on that copy's operands as they are.
constexpr std::uint8_t kShrunkRung = 2;
// The kind of a rung on the operands as they are (its value in their
// units) finer than kFinestRunTolerance, on a model a few microns across:
// it runs on the copy magnified for it (copy_scale), as a rung on that
// copy's operands as they are, as a shrunk rung does on its copy. Its run
// judges whether a boundary stands on a surface (on_surface_distance) as a
// length of the copy it runs on, as the same rung on a model of ordinary
// size does. Taken as a length of the normalised copy, as a magnified rung
// takes it, that distance was a sixteenth of the share of the model it is
// at ordinary size: two pieces of one ball 0.0074 across whose boxes'
// sides stand 3.6e-9 apart (4.9e-7 of the model) across the shared sphere
// ran their cut with the one side off the other's by more than 8.3e-8 of
// the model, and every rung's shell stayed open, where the same pieces a
// thousand times as large (1e-5 is 1.4e-6 of their 7.4) were cut at the
// rung of 2e-5 of the model on the operands as they are.
constexpr std::uint8_t kGrownRung = 4;
// The kind of a rung run on a copy magnified over the normalised one until
// a strip beside an edge between curved faces is kFinestBesideStrip wide
// there (beside_scale below), at the share of the model of the normalised
// rung it stands for; its value is its tolerance in the operands' units.
constexpr std::uint8_t kBesideRung = 6;
// The largest diagonal the rungs on the operands as they are run at: the
// one at which the finest of them (kAbsolute's least share of the
// diagonal) is as coarse as the distance within which the end pass joins
// ends (50).
constexpr double kPlainCopyDiagonal = kEndMatchDistance / std::ranges::min(kAbsolute);
// Planar faces of the operands at an angle whose sine is below this cross
// at a small angle; where the farthest their corners lie from each other's
// plane is below kTiltedSpread of the normalised model, a rung at
// 1 / kTiltedRungShare of it runs first.
constexpr double kTiltedSine = 1e-3;
constexpr double kTiltedSpread = 0.01;
constexpr double kTiltedRungShare = 512.0;
// The tilted faces' rungs: at most this many, each this many times the
// one before, the first no finer than this many times the rounding of
// where the faces cross (tried 1/16 to 64: at 1/4 the turned copies
// refused fewest, and every factor left a few that another answered).
// Where the least turned faces cross at about 1e-7 rad, the rungs that
// close the shells lie within a factor of about two: finer, the ends of the
// curves that meet where two such faces and a third cross lie farther
// apart than the rung (the rounding of that crossing) and are not joined;
// coarser, the crossing of a face with the twin of its neighbour, a wedge
// from the one's edge to the other's, lies within the rung of both faces'
// boundaries and is dropped, so that the chain of curves across the face
// breaks and the sliver beyond it goes with the rest of the face. A box of
// 4.3 x 7 x 5.6 and its copy turned 1.68e-7 rad (its sides crossing their
// twins at 1.04e-7) failed so at rungs of 5.4e-9 and 2.2e-8 and closed at
// 1.1e-8: the rungs step by two, over the same span as before.
// A rung merges the points of one operand's
// corner and of the crossing of the other's edge with a side where they
// lie within it, and the faces of the one through that point stand off it
// by up to the rung. Those points are not placed by the crossing of the
// tilted faces (an operand's vertex, an edge square to a side): at 1/16 a
// box of 2.6 x 2 x 2.1 and its copy turned 1.43e-7 rad answered at the
// first rung (4.15e-9), where the copy's corner stands 3.5e-9 outside the
// box's side beside the point where the box's edge crosses the copy's
// next side; merged at the corner's point, the box's side and bottom ran
// through a point that far off their planes, and both cuts came out 2.5e-9
// mm^3 (0.27 % of themselves) short, the intersection as much too large.
// Kept apart in the insertion, the two are still one vertex where both
// bound the result (the copy less the box): the sewing merges its points
// within the rung, so the rung must be finer than the gap. At 1/32 a box
// of 1.1 x 1.35 x 0.73 and its copy turned 1.56e-7 rad answered at the
// first rung (1.9e-9) with a vertex at two of its corners standing 1.4e-9
// off a plane of the faces it bounds in the copy less the box, that cut
// 0.33 % short; at 9.6e-10 all four operations are right. A fixed share
// only moves the threshold: a corner nearer the other's edge fails again at
// the same angle. The gap is measured instead (tilted_corner_gap: the least
// distance of a corner of one operand from a straight edge of the other,
// of faces crossing at a small angle, below the first rung), and the first
// rung steps down below it, no finer than the finest rung below the floor
// (the spread over kBelowFloorShare; nearer corners are left as the runs
// take them). The box of 2.6 x 2 x 2.1 made 2.2 high, turned as before,
// has the copy's corner 4.9e-10 from the box's edge: at the share's rung of
// 1e-9 a - b came out 0.14 % short, at 2.6e-10 all four are right. With
// the gap in charge the floor's share is 1/16 again: the first box's corner
// (3.5e-9 from the edge) takes a first rung of 2.1e-9, the second's
// (6.6e-10) one of 4.8e-10.
constexpr std::size_t kTiltedRungs = 9;
// The rungs below the floor, finest at this share of the spread, and the
// tilted faces' rungs in all with them.
constexpr double kBelowFloorShare = 4096.0;
constexpr std::size_t kTiltedRungsBelowFloor = 12;
constexpr double kTiltedRungStep = 2.0;
constexpr double kTiltedRounding = 0.0625;
// A run takes a boundary within its reach of a surface for standing on it
// (on_surface_distance: the reconcile distance as a length of the copy the
// ladder measures the model on). A planar edge between curved faces beside
// a parallel plane of the other operand (edge_beside) has the plane cross
// those faces a strip as narrow beside the edge; where the reach spans it,
// every run took the crossing for the edge and put it into the plane's
// face alone: a box whose face stood 1e-6 beside a torus's meridian (the
// reach 1.25e-6 there) kept the torus's faces whole, sewn to the box's
// face across the strip, and each result came out (4 pi / 3) 1e-6 off.
// No finer rung is needed: the first, its reach held below the strip,
// splits the torus's faces along it and answers exactly. The runs hold
// their reach to kBesideReachShare of the strip (the coincidence tolerance
// of a rung at a quarter of it, one that tells its sides apart) where the
// strip is at least kFinestBesideStrip in the run's units, twice what its
// curve division takes (1e-6): the first rung, on the normalised copy,
// split the torus's faces along strips down to 2.4e-6 wide there, and left
// the shells open at 1.6e-6 (each result then 8.4e-7 off as the other
// rungs gave it). A narrower strip has the first rung run first on a copy
// magnified over the normalised one until the strip is kFinestBesideStrip
// wide there, at the same share of the model (its meshes the same), its
// reach held as well (kBesideRung): the box's face 2e-8 .. 2e-7 beside the
// meridian or the equators was answered (4 pi / 3) d off (8 pi d) before it,
// within 4e-10 after. Strips within the depth at which faces touch (1e-9 of
// the model's diagonal) are not measured (closest_plane_gap), and the runs
// take the plane for lying on the edge there by design. Elsewhere the reach
// stays the length of the model it is on every copy.
constexpr double kBesideReachShare = 0.5;
constexpr double kFinestBesideStrip = 2e-6;
// Operands with curved faces take the tilted faces' rungs on the
// normalised copy only, no finer than kFinestRunTolerance there, and only
// where that is at most this share of the spread: the rungs that answered
// the cylinder turned by a hair about a line across its middle lay at a
// sixty-fourth to a sixteenth of it.
constexpr double kCurvedTiltedShare = 16.0;

using Clock = std::chrono::steady_clock;

double elapsed_seconds(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void trace(const std::string& line) {
  if (ladder_trace_enabled()) std::fputs((line + "\n").c_str(), stderr);
}

const char* bool_word(bool b) { return b ? "true" : "false"; }

struct Normalization {
  double d = kMinDiagonal;
  double s = 1.0;
  core::Vector3 centre{0, 0, 0};
  core::Matrix4 forward = core::Matrix4::identity();
  core::Matrix4 backward = core::Matrix4::identity();
};

// The normalisation about the same centre at scale s instead (a power of
// two, so that the copy goes there and back exactly).
Normalization rescaled(const Normalization& n, double s) {
  Normalization out = n;
  out.s = s;
  out.forward = core::Matrix4::from_scale(s) * core::Matrix4::from_translation(-n.centre);
  out.backward = core::Matrix4::from_translation(n.centre) * core::Matrix4::from_scale(1.0 / s);
  return out;
}

// The power of two a rung of `tol` (in the operands' units) runs on a
// magnified copy at: the one that brings it to kMagnifiedRunTolerance or
// just above, where the runs' own distances (the curve division's 1e-6, the
// welding within 1e-6 per coordinate, the end pass's 1e-4) stand to it as
// they stand to the coarser rungs. Each rung has its own: on a copy
// magnified for a finer rung those distances are a smaller share of the
// rung than on any other run, and ends of curves that meet at faces
// crossing at a small angle, as far apart as the rounding of where those
// faces cross, were never joined there.
double copy_scale(double tol) { return std::ldexp(1.0, std::ilogb(kMagnifiedRunTolerance / tol) + 1); }

// The power of two the rungs on the operands as they are run at: 1 up to a
// diagonal of kPlainCopyDiagonal, beyond it the largest that brings the
// diagonal within it (the copy's diagonal above half of it). The runs' own
// distances (the end pass's 1e-4, the reconciling's 1e-5, the welding's
// 1e-6) are lengths of the copy a run gets, and a rung on the operands as
// they are is a share of their diagonal or of a gap of theirs: on a larger
// model those distances fell to a smaller share of every such rung. A box
// grazing a cylinder's side, answered at its own size and twice it, was
// refused four to 64 times as large (a diagonal of 125 and more), every
// rung's shell open; another, answered at a diagonal of 48, was refused
// at 97, where the finest of those rungs, 1.9e-4, was twice the end pass.
// A pair and its copy made a power of two as large beyond that diagonal
// run the same steps.
double plain_copy_scale(double diagonal) {
  const int e = std::ilogb(kPlainCopyDiagonal / diagonal);
  return e < 0 ? std::ldexp(1.0, e) : 1.0;
}

// The power of two that magnifies the model so that a rung of `tol` (in
// the operands' units) is at least kMagnifiedRunTolerance there; none
// where the rung is finer than kFinestMagnifiedShare of the model's
// diagonal.
std::optional<double> magnification(double tol, double diagonal, double finest = kFinestMagnifiedShare) {
  const double wanted = kMagnifiedRunTolerance / tol;
  if (!std::isfinite(wanted) || !(tol >= finest * diagonal)) return std::nullopt;
  return copy_scale(tol);
}

// Grows [lo, hi] by the solid's vertices.
void add_vertex_box(const topology::Solid& solid, core::Point3& lo, core::Point3& hi) {
  api::BoundingBox box{lo, hi};
  for (const topology::Shell& shell : solid.boundaries) topology::add_vertex_box(shell.faces, box);
  lo = box.min;
  hi = box.max;
}

// Steps of the grid below that the normalising centre lies off the box's
// middle along x, y and z: far from any simple ratio of the grid.
constexpr std::array<double, 3> kCentreSteps{142.0, 278.0, 322.0};

// The point a run's operands are moved to the origin from: the steady
// middle of the box, moved off it by a fixed number of steps of its grid
// (2^-19 of the diagonal; about 1e-4 of the box's size in all). The middle
// of a part's box lies on round coordinates more often than not (a cover
// drawn about x = 0 and mirrored there); about the middle itself the
// normalised copy would be as exactly symmetric as the part, which meets
// ties in the pipeline that the ladder's rungs, all on the one copy, do not
// vary (a cut of two mirrored slot tools through such a cover failed at
// every rung). The centre lies on the grid, so that a coordinate on it (a
// face at z = 0, a side at x = 120) goes to the copy and back exactly with
// the scale's power of two; the offset is of no consequence to the run's
// tolerances.
core::Vector3 normalising_centre(const core::Point3& lo, const core::Point3& hi) {
  const double grid = core::steady_quantum(core::magnitude(hi - lo));
  const core::Point3 m = core::steady_middle(lo, hi);
  return {m.x + kCentreSteps[0] * grid, m.y + kCentreSteps[1] * grid, m.z + kCentreSteps[2] * grid};
}

// The power of two nearest to kNormalDiagonal / diagonal (the copy's
// diagonal within a factor of the square root of two of kNormalDiagonal):
// scaling by it and back is exact, where any other factor moves every
// coordinate of a face the run carries back by an ulp or two.
double normalising_scale(double diagonal) {
  const double wanted = kNormalDiagonal / std::max(core::steady_length(diagonal), kMinDiagonal);
  const int k = std::ilogb(wanted);
  const double below = std::ldexp(1.0, k);
  return wanted / below > std::numbers::sqrt2 ? 2.0 * below : below;
}

// An intersection lies inside both operands: where one operand's box has
// under this share of the diagonal of both operands' box, its box alone
// sets the scale, so that a small body's part inside a much larger one is
// found at the small body's size (a ball of radius 0.5 in the rim of a
// torus of radii 12 and 3 came 2e-5 off, 5e-5 of itself, at the torus's).
constexpr double kSmallOperandShare = 0.5;

// The box an intersection is normalised by, where one operand is much
// smaller than the other (the boxes from the solids' vertices and sampled
// edges, which see the extent of curved faces the vertices miss); none
// otherwise.
std::optional<api::BoundingBox> small_operand_box(const topology::Solid& a, const topology::Solid& b) {
  const auto diagonal = [](const std::optional<api::BoundingBox>& box) {
    if (!box || box->is_empty()) return std::numeric_limits<double>::quiet_NaN();
    return core::magnitude(box->max - box->min);
  };
  const auto box_a = meshing::solid_bounding_box(a);
  const auto box_b = meshing::solid_bounding_box(b);
  const double da = diagonal(box_a);
  const double db = diagonal(box_b);
  if (!(std::isfinite(da) && std::isfinite(db))) return std::nullopt;
  const api::BoundingBox both{{std::min(box_a->min.x, box_b->min.x), std::min(box_a->min.y, box_b->min.y),
                               std::min(box_a->min.z, box_b->min.z)},
                              {std::max(box_a->max.x, box_b->max.x), std::max(box_a->max.y, box_b->max.y),
                               std::max(box_a->max.z, box_b->max.z)}};
  const double joint = diagonal(both);
  if (da <= db && da < kSmallOperandShare * joint) return box_a;
  if (db < da && db < kSmallOperandShare * joint) return box_b;
  return std::nullopt;
}

// The box a run is normalised by. A cut's result lies inside the first
// operand, so its box alone sets the scale there: the tools cut from one
// body then leave its normalised copy, and the meshes and integrals
// remembered for that copy's faces, as they were, however far each tool
// reaches beyond the body. An intersection takes the box of an operand much
// smaller than the other (small_operand_box); the other operations take
// both operands' box.
Normalization normalization(LadderOperation op, const topology::Solid& a, const topology::Solid& b) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  core::Point3 lo{inf, inf, inf};
  core::Point3 hi{-inf, -inf, -inf};
  const std::optional<api::BoundingBox> small =
      op == LadderOperation::Intersection ? small_operand_box(a, b) : std::nullopt;
  if (small) {
    lo = small->min;
    hi = small->max;
  } else {
    add_vertex_box(a, lo, hi);
    if (op != LadderOperation::Cut || lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) add_vertex_box(b, lo, hi);
  }
  Normalization n;
  const bool valid = !(lo.x > hi.x || lo.y > hi.y || lo.z > hi.z);
  n.d = valid ? std::max(core::magnitude(hi - lo), kMinDiagonal) : kMinDiagonal;
  // The scale and the centre are steady values: a body cut again and again
  // keeps its normalised copy, and with it the meshes and integrals
  // remembered for that copy's faces.
  n.s = normalising_scale(n.d);
  const core::Vector3 p0 = valid ? normalising_centre(lo, hi) : core::Vector3{0, 0, 0};
  n.centre = p0;
  n.forward = core::Matrix4::from_scale(n.s) * core::Matrix4::from_translation(-p0);
  n.backward = core::Matrix4::from_translation(p0) * core::Matrix4::from_scale(1.0 / n.s);
  return n;
}

// A result as it is judged: its volume, and the copy of it that was
// measured, in the operands' own units, with exact seams; the widest gap
// between its edges' curve ends and vertices in the units the run read.
struct JudgedResult {
  double volume = 0.0;
  topology::Solid kept;
  // The exact integrals of the kept copy the volume was taken from, where
  // the exact path served every face.
  std::optional<meshing::ReferencedIntegrals> integrals;
  double gap = 0.0;
  // How far its intersection curves stand off their leaders nearing their
  // ends, in the units the run read (widest_end_departure).
  double departure = 0.0;
  // What the volume's share taken over meshes may be off by, and whether
  // that bounds it (not where the solid was measured as it is, or over its
  // meshes as a whole).
  double mesh_slack = 0.0;
  bool slack_known = false;
  // How far the edges of the faces the exact path left to their meshes
  // stand off those faces' surfaces, at most (every face's where the
  // result could not be seamed), in the operands' units; 0 where not asked.
  double edges_off = 0.0;
  // How far the curves bounding those faces stand off their leaders
  // between the leaders' points, in the operands' units
  // (widest_span_departure); 0 where not asked.
  double span_departure = 0.0;
  // What the meshes of the faces left to them measure where they do not
  // earn the volume's trust (untrusted_face_meshes); none where they do.
  std::optional<std::string> untrusted;
};

// The volume a result is judged by, taken over a copy of the result whose
// seams are made exact as the driver makes those of the result it keeps
// (finish_exact_seams), so that the integration walks lines and arcs
// instead of locating every point on an intersection curve; the seams lie
// within 1e-6 of the result's size of the curves they stand for, far inside
// the check's slack. A run on the normalised operands is carried back to
// the operands' units (`back`) first, and the copy is measured there as
// its body's mass properties measure it (body_style_volume): the faces the
// result keeps from the operands then take their integrals remembered from
// earlier operations, and the integrals taken are the body's own, so that
// its validity and mass properties, and the next operation on it, do not
// integrate its faces again. The copy comes back so that an accepted result
// is not seamed or carried back a second time. Where the seam step faults,
// the result is measured as it is. The result itself is never changed.
//
// With `edges`, the edges of the faces the exact path left to their meshes
// are measured off those faces' surfaces (edges_off). The exact path
// refuses a face whose boundary leaves its surface by more than a
// millionth of the face's size (at the points its quadrature takes along
// every edge): the faces it serves are bounded on their surfaces, and only
// those it refuses need measuring, which results of operands it served
// whole seldom have.
template <class Back>
JudgedResult judge_result(const topology::Solid& result, double tol, bool edges, const Back& back) {
  JudgedResult out;
  topology::Solid copy = transform_solid(result, core::Matrix4::identity());
  bool seamed = true;
  try {
    (void)finish_exact_seams(copy);
  } catch (const core::KernelFault&) {
    seamed = false;
  }
  const topology::Solid& measured = seamed ? copy : result;
  out.gap = widest_end_gap(measured);
  out.departure = widest_end_departure(measured);
  out.kept = back(measured);
  if (!seamed) {
    out.volume = solid_volume(out.kept.boundaries, tol);
    if (edges) {
      std::vector<std::pair<std::size_t, std::size_t>> every;
      for (std::size_t s = 0; s < out.kept.boundaries.size(); ++s) {
        for (std::size_t f = 0; f < out.kept.boundaries[s].faces.size(); ++f) every.emplace_back(s, f);
      }
      out.edges_off = edges_off_faces(out.kept, every);
    }
    return out;
  }
  MeasuredVolume volume = body_style_volume(out.kept, tol);
  out.volume = volume.volume;
  out.integrals = std::move(volume.integrals);
  out.mesh_slack = volume.mesh_slack;
  out.slack_known = volume.slack_known;
  out.untrusted = untrusted_face_meshes(out.kept, volume, tol);
  if (edges && !volume.unserved.empty()) {
    out.edges_off = edges_off_faces(out.kept, volume.unserved);
    out.span_departure = widest_span_departure(out.kept, volume.unserved);
    trace(fmt::format("LADDER {} faces left to their meshes, their edges off them by {:.3g}, their curves off their "
                      "leaders by {:.3g}",
                      volume.unserved.size(), out.edges_off, out.span_departure));
  }
  return out;
}

// The volumes any result of the operation lies between, from the
// operands' volumes (a second operand of negative volume, a cavity, leaves
// an intersection of the first less it).
std::pair<double, double> volume_bounds(LadderOperation op, double va, double vb) {
  switch (op) {
    case LadderOperation::Cut:
      return {va - vb, va};
    case LadderOperation::Union:
      return {core::fmax_skip_nan(va, vb), va + vb};
    default:
      return vb < 0.0 ? std::pair{va + vb, va} : std::pair{0.0, core::fmin_skip_nan(va, vb)};
  }
}

// A result with edges off their vertices is kept as the last resort only
// where its volume may lie between the operation's bounds. The rungs'
// check allows every result a thousandth of the operands beyond them (a
// coarse rung's result is off by what it takes for one plane), and the
// result's faces the gaps leave to their meshes, measured at the check's
// coarse chord tolerance, may be off by more than that: a cylinder's
// intersection with its copy turned 3e-5 rad about a line across its
// middle, its side measured over its mesh (3.8 mm^3 of slack against the
// check's 3.1), read 3141.23 at the rung and 3141.66 as its body, the whole
// cylinder (3141.59) and more, where it is 0.055 less. Held
// to the bounds themselves, with no more room than the rounding and what
// the operands' and the result's measures may be off by: where the
// result's meshes leave it on either side of a bound, it is measured again
// at a quarter of the chord tolerance, at most kLastResortMeasures times,
// and stands where even the finest cannot tell.
constexpr int kLastResortMeasures = 4;
constexpr double kLastResortRefinement = 4.0;
// How far apart, at most, two points a run took for one stand, in the gaps
// their vertex leaves the edges' ends (the vertex may lie between them).
constexpr double kMergedPointsShare = 2.0;

bool last_resort_possible(const topology::Solid& result, double volume, double slack, bool slack_known, double tol,
                          std::pair<double, double> bounds, double room) {
  if (!slack_known || !std::isfinite(room)) return true;
  const auto [lo, hi] = bounds;
  for (int k = 0;; ++k) {
    if (volume - slack > hi + room || volume + slack < lo - room) {
      trace(fmt::format("LADDER last resort measures {} within {}, outside {} to {}", core::format_display(volume),
                        core::format_display(slack), core::format_display(lo - room),
                        core::format_display(hi + room)));
      return false;
    }
    if ((volume + slack <= hi + room && volume - slack >= lo - room) || k == kLastResortMeasures) return true;
    tol /= kLastResortRefinement;
    const MeasuredVolume again = body_style_volume(result, tol);
    if (!again.slack_known) return true;
    volume = again.volume;
    slack = again.mesh_slack;
  }
}

// A rung's tolerance in the operands' units.
double model_tolerance(const Rung& r, const Normalization& n) {
  if (r.kind == kMagnifiedRung) return r.value;
  return (r.kind & 1) != 0 ? r.value / n.s : r.value;
}

double coarsest(std::span<const Rung> rungs, const Normalization& n) {
  double out = 0.0;
  for (const Rung& r : rungs) out = std::max(out, model_tolerance(r, n));
  return out;
}

// The least tolerance of the rungs in the operands' units (infinite for
// none).
double finest(std::span<const Rung> rungs, const Normalization& n) {
  double out = std::numeric_limits<double>::infinity();
  for (const Rung& r : rungs) out = std::min(out, model_tolerance(r, n));
  return out;
}

// Leaves out the rungs `sees` refuses, the others kept in their order, and
// moves `gap_index` to the same rung among them (none where that rung was
// left out). Returns how many were left out.
template <class Sees>
std::size_t keep_seeing_rungs(std::vector<Rung>& rungs, std::optional<std::size_t>& gap_index, const Sees& sees) {
  if (gap_index) {
    const auto before = rungs.begin() + static_cast<std::ptrdiff_t>(*gap_index);
    gap_index = sees(*before)
                    ? std::optional<std::size_t>(static_cast<std::size_t>(std::count_if(rungs.begin(), before, sees)))
                    : std::nullopt;
  }
  const auto seeing = std::stable_partition(rungs.begin(), rungs.end(), sees);
  const std::size_t dropped = static_cast<std::size_t>(rungs.end() - seeing);
  rungs.erase(seeing, rungs.end());
  return dropped;
}

}  // namespace

LadderStats& ladder_stats() noexcept {
  thread_local LadderStats stats;
  return stats;
}

double ladder_volume_tolerance(double diagonal) { return diagonal * kVolumeTol / kNormalDiagonal; }

std::vector<Rung> ladder_rung_list(double d) {
  std::vector<Rung> rungs = ladder_rungs(kRelative, kAbsolute, d);
  std::optional<std::size_t> finest;
  for (std::size_t i = 0; i < rungs.size(); ++i) {
    if ((rungs[i].kind & 1) != 0) continue;
    if (!finest || core::total_order_less(rungs[i].value, rungs[*finest].value)) finest = i;
  }
  if (finest) {
    const Rung r = rungs[*finest];
    rungs.erase(rungs.begin() + static_cast<std::ptrdiff_t>(*finest));
    rungs.push_back(r);
  }
  return rungs;
}

std::optional<ShrunkCopy> shrunk_plain_copy(LadderOperation op, const topology::Solid& a, const topology::Solid& b) {
  const Normalization n = normalization(op, a, b);
  const double s = plain_copy_scale(n.d);
  if (!(s < 1.0)) return std::nullopt;
  const Normalization shrunk = rescaled(n, s);
  return ShrunkCopy{s, shrunk.forward, shrunk.backward, transform_solid(a, shrunk.forward),
                    transform_solid(b, shrunk.forward)};
}

std::expected<topology::Solid, BooleanError> boolean_ladder(LadderOperation op, const topology::Solid& a,
                                                            const topology::Solid& b, const AttemptRunner& run,
                                                            std::optional<meshing::ReferencedIntegrals>* measured,
                                                            const KnownVolumes& known) {
  if (measured != nullptr) measured->reset();
  const Normalization n = normalization(op, a, b);
  topology::Solid norm_a = transform_solid(a, n.forward);
  topology::Solid norm_b = transform_solid(b, n.forward);
  // A cancelled run's copies are freed in the background: the two copies of
  // a plate with thousands of holes take tens of milliseconds to free.
  const cancel::ReleaseOnCancel release(norm_a, norm_b);
  std::vector<Rung> rungs = ladder_rung_list(n.d);
  // A rung on the operands as they are is a share of their diagonal; on a
  // model a few microns across it falls below what the runs' meshes and
  // curve division take (the face tessellation refuses chords below 1e-6),
  // and such a run faulted where the same rung a thousand times as large
  // ran. It runs on the copy magnified for it instead, where those
  // distances stand to it as they stand to the rung on a model of
  // ordinary size.
  for (Rung& r : rungs) {
    if (r.kind == 0 && r.value < kFinestRunTolerance) r = Rung{kGrownRung, r.value};
  }
  // Planar faces of the two operands that cross at a small angle (a box
  // and its copy turned by 1e-5 rad) meet along lines that run that close
  // to the faces' edges and to each other: the slivers between them are
  // fractions of the faces' spread, down to a few hundredths of it and less
  // where the lines meet near a corner, and every rung above a few
  // thousandths of the spread merges some and is refused or loses them.
  // Where all faces are planar (their meshes do not grow as the tolerance
  // falls) and the spread is within what the rungs cannot tell apart, a
  // rung at 1 / kTiltedRungShare of it runs first: on the normalised copy
  // where that is no finer than the runs take, on the magnified copy
  // otherwise (a turn of 1e-6 rad spreads a face of 10 by 1e-5, whose rung
  // of 2e-8 is 5e-7 of the normalised copy's 100 and 2e-5 of a copy
  // magnified 4,096 times).
  //
  // Operands with curved faces get the same rungs, on the normalised copy
  // and no finer than the runs take there: their meshes grow as the rung
  // falls, so neither a magnified copy nor the rungs below the rounding's
  // floor run for them. A cylinder and its copy turned 3e-5 rad about a
  // line across its middle lie within 3e-4 of each other everywhere (their
  // caps crossing at that angle): every rung of the plain list is as coarse
  // as that, takes the two for one body and was refused or, at the coarse
  // rungs, gave the intersection as the whole cylinder and more. Of the
  // spread's rungs, those from a sixteenth of it to a quarter answer each
  // operation within 5e-5 of the closed form, with edges off their vertices
  // by a twentieth of the rung (the last resort); the finer ones leave the
  // shells open where the sides cross, about the two points where they
  // touch. Where the finest run tolerance is coarser than
  // 1 / kCurvedTiltedShare of the spread, the spread's rungs are not run
  // for curved operands: a rung of half the spread (the cylinder turned
  // 1e-7 rad) gave an intersection 1.2 mm^3 short, inside the check, where
  // the plain rungs are off by the slivers.
  //
  //
  // A corner of such a face off the other's plane by less than the finest
  // run tolerance can tell apart (kGapRungShare times it) stands in a
  // sliver no rung sees. Operands whose curved faces are all cylinder sides
  // take there, besides, the spread's rungs below that tolerance down to
  // the first at a quarter of the corner's height, on copies magnified for
  // them, right after the first rung held at that tolerance and before the
  // coarser ones, coarsest first: a side's mesh grows only as the square
  // root of the rung's fall (its rows run along the axis), and as the
  // spread's rungs start at 1 / kTiltedRungShare of a spread at least
  // kCurvedTiltedShare times that tolerance, there are five such rungs at
  // most, the finest a thirty-second of it (a side's rows some six times
  // as many). Where the rung at that tolerance answers, nothing else runs.
  // A cylinder and its copy turned 1e-6 rad about a chord of its cap moved
  // 0.5 towards the axis have a strip of side under the copy's top rim
  // 5e-7 high where a seam lies 0.5 from the chord (its caps' corners there
  // that far off each other's plane, 2e-6 of the normalised copy): the
  // rungs at the finest tolerance left the shells open, the next merged
  // the strip, and b - a was refused while a - b and the union came out
  // 0.3 % of the cut off; the rung at half that tolerance, on a copy
  // magnified 128 times (131,000 polygons, as many as at that tolerance),
  // answers every operation within 4e-6 of the cut.
  std::optional<double> tilted;
  bool tilted_planar = false;
  bool sides_below_floor = false;
  double blind = std::numeric_limits<double>::infinity();
  const TiltedCrossing crossing = tilted_plane_crossing(a, b, kTiltedSine);
  if (const auto spread = crossing.spread; spread && *spread * n.s < kTiltedSpread) {
    // Whether every face is planar, and whether every face is planar or a
    // cylinder side.
    const auto kinds = [](const topology::Solid& x) {
      const auto records = planar_face_records(x.boundaries);
      bool planar = true;
      bool sides = true;
      std::size_t k = 0;
      for (const topology::Shell& shell : x.boundaries) {
        for (const topology::Face& face : shell.faces) {
          const bool flat = k < records.size() && records[k].planar;
          ++k;
          if (flat) continue;
          planar = false;
          sides = sides && face.surface_cell.with(
                               [](const geometry::Surface& s) { return geometry::cylinder_side(s).has_value(); });
        }
      }
      return std::pair{planar, sides};
    };
    const auto [planar_a, sides_a] = kinds(a);
    const auto [planar_b, sides_b] = kinds(b);
    tilted_planar = planar_a && planar_b;
    sides_below_floor = !tilted_planar && sides_a && sides_b && crossing.corner &&
                        *crossing.corner * n.s < kGapRungShare * kFinestRunTolerance;
    if (tilted_planar || kFinestRunTolerance * kCurvedTiltedShare <= *spread * n.s) {
      // Where the faces cross lies no closer than the coordinates' rounding
      // over the sine of their angle (spread / size): finer rungs split
      // them along lines a few ulps of the corners apart.
      const double reach = std::max(n.d, core::magnitude(n.centre));
      const double rounding = kTiltedRounding * reach * n.d * std::numeric_limits<double>::epsilon() / *spread;
      tilted = std::max(*spread / kTiltedRungShare, rounding);
      blind = *spread;
      // A corner of one operand nearer an edge of the other than that rung
      // is joined to where the edge crosses the corner's faces (in the
      // insertion and the sewing alike), and the faces through the joined
      // point tent by their gap: the first rung steps down below the
      // nearest such gap, no finer than the finest tilted rung.
      const double finest = *spread / kBelowFloorShare;
      if (const auto gap = tilted_planar ? tilted_corner_gap(a, b, kTiltedSine, finest, *tilted) : std::nullopt) {
        while (*tilted >= *gap && *tilted / kTiltedRungStep >= finest) *tilted /= kTiltedRungStep;
        trace(fmt::format("LADDER a corner {} from an edge of the other operand: first tilted rung {}",
                          core::format_display(*gap), core::format_display(*tilted)));
      }
      trace(fmt::format("LADDER faces crossing at a small angle, {} apart at most: rung {}{}",
                        core::format_display(*spread), core::format_display(*tilted),
                        tilted_planar  ? ""
                        : sides_below_floor ? " (a corner in a thinner sliver: finer rungs on magnified copies)"
                                       : " (curved faces: on the normalised copy)"));
    }
  }
  // Faces that cross at a smaller angle still, and none at a larger, are
  // taken for one plane by every rung: the rungs are blind to them, and
  // the coarse run that follows a failed ladder answers as they do. A box
  // and its copy turned 1e-8 rad gave the box for the union and the
  // intersection, and no rung's cut was plausible (the slivers, within the
  // plane tolerance, came out under 1e-12 of the box); the coarse run's
  // empty cut was then refused as material lost.
  if (!tilted && crossing.hair) blind = *crossing.hair;
  // The tilted rung's floor is the rounding of where the faces cross, not
  // a share of the model: the magnified copy has no floor of its own.
  const std::optional<double> tilted_magnification =
      tilted && (tilted_planar || sides_below_floor) && *tilted * n.s < kFinestRunTolerance
          ? magnification(*tilted, n.d, 0.0)
          : std::nullopt;
  // A rung too coarse to tell apart parallel faces of the two operands
  // that lie a little apart takes them for one plane: its result is off by
  // their gap times their area (a union or cut with a slab 4.8e-4 deep in a
  // face read 1.6e-5 of the volume off, inside the volume check's slack; a
  // cylinder standing 3.8e-4 deep in a box's top gave a union 0.015 low,
  // where the volumes differ by 1e-3 of the operands before the check
  // sees them), or it loses the overlap (a slab 1e-5 deep was refused at
  // every rung). Such rungs run after the finer ones, those nearest to
  // telling the faces apart first; where none is finer, a rung at a
  // quarter of the gap runs first, on the copy scaled for it by a power of
  // two (copy_scale: shrunk where the rung is coarser than
  // kMagnifiedRunTolerance), never on the operands as they are: the runs'
  // own distances (the end pass's 1e-4, the reconciling's 1e-5, the
  // welding's 1e-6) are lengths of the copy a run gets, and there they
  // stand to the rung as they do on every copy at any size of the model.
  // On the operands as they are they stood to it as to the model's size: a
  // box grazing a cylinder's side closed its shells at that rung, and the
  // same pair made 19 to 43 times as large (the same meshes, the rung 5.6e-4
  // where the end pass joins within 1e-4) closed none at any rung. Where
  // faces whose boxes overlap across their planes lie closer than a rung's
  // tolerance and some rung is finer than their gap, that rung is not run:
  // its result would be wrong by more than the check can see.
  // A run that imprints coincident faces first (faces of the two operands
  // on one sheet that overlap) takes what lies within its coincidence
  // tolerance, five times a plain run's, for one: to the gaps each of its
  // rungs is that many times as coarse. Two pieces of one ball whose
  // boxes' faces stand 2.5e-4 apart were intersected at rungs whose
  // coincidence tolerances, 4.9e-4 and 2.6e-4, took the line where one
  // box's side crosses the other's floor for the floor's edge beside it:
  // the floor was not split there, and every rung's shell was open. Whether
  // the runs imprint is asked only where some gap is that fine, of faces
  // on one sheet as a rung that tells the gap apart sees them (a rung
  // blind to it takes the faces across the gap for one plane).
  constexpr double kImprintedShare = kTauFactor[1] / kTauFactor[0];
  std::optional<std::size_t> gap_index;
  // Coaxial sides' rims count down to the finest gap their rung tells
  // apart, the runs imprinting or not.
  const PlaneGaps gaps = closest_plane_gap(a, b, kEmptyCheckDepth * n.d,
                                           kImprintedShare * kGapRungShare * coarsest(rungs, n), kRimGapShare * n.d);
  // Where such a strip is narrower than kFinestBesideStrip of the
  // normalised copy, the power of two that brings it up to that (none at
  // 1.0): below it the runs there cannot split the curved faces along it.
  double beside_scale = 1.0;
  if (const auto strip = gaps.edge_beside; strip && kBesideReachShare * *strip < on_surface_distance(1.0) / n.s) {
    if (*strip * n.s >= kFinestBesideStrip) {
      trace(fmt::format("LADDER an edge of curved faces {} beside a plane: the runs' reach held to half of it",
                        core::format_display(*strip)));
    } else {
      beside_scale = std::exp2(std::ceil(std::log2(kFinestBesideStrip / (*strip * n.s))));
      trace(fmt::format("LADDER an edge of curved faces {} beside a plane: the first rung on a copy magnified {} "
                        "times, the runs' reach held to half of it",
                        core::format_display(*strip), core::format_display(beside_scale)));
    }
  }
  double share = 1.0;
  // (An overlapping gap is one of the gaps the closest is the least of.)
  // Whether the runs imprint faces of the two on one sheet as a rung at a
  // quarter of the gap sees them.
  const auto imprints_at = [&](double gap) {
    const double sheet_tol = gap / kGapRungShare * n.s;
    // A rung finer than the finest run tolerance runs on a copy magnified
    // to it, and the sheets are seen there (the curve divisions refuse a
    // finer tolerance: coaxial cylinders of one radius overlapping end to
    // end by 1e-6 were asked about on the normalised copy, the division's
    // refusal escaped the ladder and the operation failed as a crash).
    const double up = sheet_tol < kFinestRunTolerance
                          ? std::exp2(std::ceil(std::log2(kFinestRunTolerance / sheet_tol)))
                          : 1.0;
    const auto sheet_faces = [&](const topology::Solid& s) {
      return gather_boolean_faces(up == 1.0 ? s : transform_solid(s, core::Matrix4::from_scale(up)));
    };
    // The test of a pair develops both faces in the first one's frame, and
    // sees some overlaps in one order only: two coaxial sides of one
    // radius, along a turned axis, overlapping end to end by 1e-4 were
    // found on one sheet for the second against the first and not for the
    // first against the second, and the rung at a quarter of their ends'
    // gap, taken as not imprinting, left the cut's shell open.
    const auto first = sheet_faces(norm_a);
    const auto second = sheet_faces(norm_b);
    return coplanar_faces_overlap(first, second, sheet_tol * up) ||
           coplanar_faces_overlap(second, first, sheet_tol * up);
  };
  if (gaps.closest && imprints_at(*gaps.closest)) {
    share = kImprintedShare;
    trace("LADDER coincident faces imprinted: rungs five times as coarse to the gaps");
  }
  // A rung's tolerance as the gaps see it.
  const auto gap_tolerance = [&](const Rung& r) { return share * model_tolerance(r, n); };
  // The magnified copy keeps a rung's share of the model, and so its
  // meshes: a sphere's or a torus's faces are divided over the unit sphere
  // or torus, to no finer than the curve division's floor (1e-6) of their
  // radius, and meshed in both directions as finely as the rung asks. Below
  // the finest run tolerance neither runs on such faces, as the nested
  // surfaces' rungs do not. Two pieces of one ball whose boxes' sides stand
  // 1.6e-6 apart across it imprinted their sphere faces 19 s at a fifth of
  // a quarter of the gap on a copy magnified 256 times, and the sphere's
  // division then refused the tolerance: each of the four operations fell
  // to the coarse run after 19 s. (A cylinder's side, straight along its
  // axis, takes such a copy: a cylinder standing 3.5e-7 deep in a box's
  // face is cut there.)
  const auto has_round_faces = [](const topology::Solid& x) {
    for (const topology::Shell& shell : x.boundaries) {
      for (const topology::Face& f : shell.faces) {
        const bool round = f.surface_cell.with([](const geometry::Surface& s) {
          return std::holds_alternative<geometry::SphericalSurface>(s) ||
                 std::holds_alternative<geometry::ToroidalSurface>(s);
        });
        if (round) return true;
      }
    }
    return false;
  };
  const bool round_faces = has_round_faces(a) || has_round_faces(b);
  if (const auto gap = gaps.closest) {
    trace(fmt::format("LADDER faces {} apart", core::format_display(*gap)));
    const auto coarse = std::stable_partition(rungs.begin(), rungs.end(), [&](const Rung& r) {
      return kGapRungShare * gap_tolerance(r) < *gap;
    });
    const double gap_rung = *gap / (kGapRungShare * share);
    if (coarse == rungs.begin() && gap_rung >= kFinestRunTolerance) {
      rungs.insert(rungs.begin(), Rung{kMagnifiedRung, gap_rung});
      gap_index = 0;
    } else if (coarse == rungs.begin() && round_faces) {
      trace(fmt::format("LADDER faces {} apart: finer than the runs take on sphere and torus faces",
                        core::format_display(*gap)));
    } else if (coarse == rungs.begin()) {
      // The floor is a share of the model, and the stages of a run compare
      // at shares of it that a magnified copy keeps (faces within 1e-9 of
      // the model touch); the copy itself is exact but for the move to the
      // centre (half a unit in the last place of the operands'
      // coordinates), and the runs' own distances stay thousands of units
      // in the last place of the copy's coordinates a hundred times below
      // the floor. What the floor bounds is the coarsest distance a run
      // takes for one point, its rung where it does not imprint and five
      // times that where it does: an imprinting run's rung goes that much
      // finer. A pin standing on a coaxial pin 5e-7 to 2e-6 wider, on a
      // model 100 long, needs a rung of 2.5e-8 to 1e-7 (the touching faces
      // imprinted), and the union merged the rims and lost the ring
      // between them while the floor held the rung itself. The rims of
      // coaxial sides, which never touch, have a floor of their own, the
      // rung itself (kFinestRimRungShare): 1e-7 to 4e-7 wider, their rung
      // 5e-9 to 2e-8, below the faces' floor, the union had merged the
      // rims at the first rung and come out 2e-7 low.
      const bool rims = gaps.rims && *gaps.rims == *gap;
      if (const auto m = rims ? magnification(gap_rung, n.d, kFinestRimRungShare)
                              : magnification(gap_rung, n.d, kFinestMagnifiedShare / share)) {
        trace(fmt::format("LADDER faces {} apart: a copy magnified {} times", core::format_display(*gap),
                          core::format_display(*m)));
        rungs.insert(rungs.begin(), Rung{kMagnifiedRung, gap_rung});
        gap_index = 0;
      }
    }
  }
  // The tolerance from which a run is blind to the overlapping faces' gap,
  // where rungs blind to it are left out (driver_run reads it for the
  // coarse run after a failed ladder).
  double gap_blind_tolerance = std::numeric_limits<double>::infinity();
  // The rung run after the gap's own where that is the only one left and
  // its run fails.
  std::optional<Rung> second_gap_rung;
  if (const auto gap = gaps.overlapping) {
    const auto blind = [&](const Rung& r) { return !(gap_tolerance(r) < *gap); };
    if (!std::all_of(rungs.begin(), rungs.end(), blind)) {
      gap_blind_tolerance = *gap / share;
      const auto kept_end = std::stable_partition(rungs.begin(), rungs.end(), [&](const Rung& r) { return !blind(r); });
      const std::size_t dropped = static_cast<std::size_t>(rungs.end() - kept_end);
      if (dropped > 0) trace(fmt::format("LADDER {} rungs blind to faces {} apart", dropped, core::format_display(*gap)));
      rungs.erase(kept_end, rungs.end());
      // The gap's rung alone sees the gap: one more that sees it stands by
      // for a fault of that run's own.
      if (rungs.size() == 1 && gap_index == std::optional<std::size_t>(0)) {
        const Rung coarser{rungs.front().kind, kSecondGapRungStep * rungs.front().value};
        if (!blind(coarser)) second_gap_rung = coarser;
      }
      // The rungs left that are coarser than a quarter of the gap, finest
      // first.
      const auto unsure = std::find_if(rungs.begin(), rungs.end(), [&](const Rung& r) {
        return !(kGapRungShare * gap_tolerance(r) < *gaps.closest);
      });
      std::stable_sort(unsure, rungs.end(), [&](const Rung& x, const Rung& y) {
        return core::total_order_less(model_tolerance(x, n), model_tolerance(y, n));
      });
    }
  }
  if (tilted) {
    // Rungs as coarse as the spread take the faces for one plane: their
    // result is off by the slivers, by less than the volume check sees (a
    // box's intersection with its copy turned by 1e-7 rad came out as the
    // whole box). The tilted faces' rungs run first, finest first, each
    // kTiltedRungStep coarser than the one before while below the spread:
    // which of them splits every sliver cleanly varies with the faces.
    const auto sees = [&](const Rung& r) { return model_tolerance(r, n) < blind; };
    const std::size_t dropped = keep_seeing_rungs(rungs, gap_index, sees);
    if (dropped > 0) trace(fmt::format("LADDER {} rungs blind to faces crossing at a small angle", dropped));
    if (tilted_magnification) {
      trace(fmt::format("LADDER faces crossing at a small angle: a copy magnified {} times",
                        core::format_display(*tilted_magnification)));
    }
    std::vector<Rung> fine;
    // Cylinder sides' rungs below the finest run tolerance, coarsest first.
    std::vector<Rung> below_floor;
    for (double t = *tilted; t < blind && fine.size() < kTiltedRungs; t *= kTiltedRungStep) {
      if (sides_below_floor && tilted_magnification && t * n.s < kFinestRunTolerance &&
          kGapRungShare * kTiltedRungStep * t > *crossing.corner) {
        below_floor.insert(below_floor.begin(), Rung{kMagnifiedRung, t});
      }
      // On a copy magnified for this rung, or on the normalised copy where
      // no magnification would bring the rung up to its share there.
      const Rung r = !tilted_magnification || sides_below_floor ? Rung{1, std::max(kFinestRunTolerance, t * n.s)}
                     : copy_scale(t) > n.s                 ? Rung{kMagnifiedRung, t}
                                                           : Rung{1, t * n.s};
      // Rungs held at the finest run tolerance are one rung.
      if (!fine.empty() && fine.back().value == r.value) continue;
      fine.push_back(r);
    }
    const std::size_t inserted = fine.size() + below_floor.size();
    rungs.insert(rungs.begin(), fine.begin(), fine.end());
    rungs.insert(rungs.begin() + (fine.empty() ? 0 : 1), below_floor.begin(), below_floor.end());
    if (gap_index) *gap_index += inserted;
    // The floor bounds how far the crossing's rounding moves the line along
    // the faces, over the least spread of any pair; where that pair turns
    // so little that the floor comes within a step or two of the spread,
    // its rungs are too coarse for the slivers of that pair and of the
    // others, and all of them fail or take the pair for one plane. Rungs
    // below the floor and the spread, down to 1 / kBelowFloorShare of it, run
    // last, coarsest first, up to kTiltedRungsBelowFloor in all: the line's offset
    // along the faces moves the slivers' volume by its product with the
    // spread, far below what the checks see, and a rung that still cannot
    // close the shells is refused as any other. A box of 1.3 x 3.1 x 3.7
    // and its copy turned 2.7e-7 rad, its least turned faces 5.3e-8 apart
    // at most (the floor 1.5e-8), failed at both rungs from the floor (the
    // two faces imprinted as one, or the shells left open) and closed at
    // 7.4e-9; the coarse run had taken the faces for one plane, the cuts
    // empty where they are 3.2e-6 mm^3. The thinnest sliver is not always
    // the spread's: where a face's crossing with its twin meets the edge to
    // its neighbour, the crossing of the neighbour with the twin's
    // neighbour meets that edge beside it, and the sliver's short side
    // there is the height of the one point over the twin's neighbour. A box
    // of 8.6 x 15 x 16.3 and its copy turned 1.88e-7 rad (spread 5e-7) put
    // the two 0.011 apart along the bottom edge, 1.3e-9 off the copy's
    // side: b - a failed at every rung down to 9.7e-10 (spread / 512) and
    // closed at 4.9e-10, so these rungs go down to kBelowFloorShare of the
    // spread, up to kTiltedRungsBelowFloor in all.
    double below = *tilted / kTiltedRungStep;
    while (below >= blind) below /= kTiltedRungStep;
    for (double t = below; tilted_planar && t >= blind / kBelowFloorShare && fine.size() < kTiltedRungsBelowFloor;
         t /= kTiltedRungStep) {
      const Rung r = copy_scale(t) > n.s ? Rung{kMagnifiedRung, t} : Rung{1, t * n.s};
      fine.push_back(r);
      rungs.push_back(r);
    }
  }
  // Sphere and cylinder faces of the two operands that lie nearly on one
  // surface (concentric cavities, coaxial bores, a rod's side and a bore a
  // hair narrower) are taken for one surface by a rung coarser than a
  // quarter of their gap, as parallel planes are: concentric cavities 1e-4
  // apart in radius gave an empty cut at the first rung where the band
  // between them is 0.045, a rod less a bore 1e-4 narrower nothing for the
  // tube 1e-4 thick (the empty answer passes the empty-result check, whose
  // samples on a curved face count as on the other's within its mesh's
  // tolerance). A coarser rung's result is wrong by more than any check
  // sees, and unlike planes the rungs that tell the faces apart are of the
  // finest the ladder has: only those run; where none is that fine, a rung
  // at a quarter of the gap, on the normalised copy (or a copy magnified
  // for it, where the rung is finer than the runs' own distances there),
  // no finer than kFinestRunTolerance in the operands' units where sphere
  // or torus faces are among the operands (the faces' meshes grow as the
  // rung falls, and their division refuses finer tolerances), down to the
  // magnified copies' floor otherwise, and the operation is refused below
  // that. Cylinder sides take such a copy: a cylinder less a coaxial one
  // 1e-8 of the model narrower, refused at the finest run tolerance, has
  // its tube from a rung of 4e-8 (8 s an operation on a model of 17). On the operands as they are, the runs' end pass (1e-4) took a
  // rod's side and a bore 2e-5 narrower for one again. The cavities 1e-4
  // apart take 6.3 million polygons at the gap's rung (12 s on one core);
  // the bores 23,000.
  // Where faces of the two operands lie on one curved surface as well, the
  // runs imprint them, and a quarter of the gap is within their coincidence
  // tolerance: a tube 1e-4 thin sharing its outer cylinder with a piece of
  // a rod of that radius cut off by the plane x = 1 left its shells open at
  // every placement (on the plane the strip between the bore's line and the
  // rim is 1.02e-4 wide, and the run took the bore's line for the rim). A
  // rung as much finer as the imprinting runs' coincidence tolerance is
  // coarser runs after the quarter's, so only where that fails: concentric
  // cavities in one ball imprint its sphere too, and close at the quarter,
  // whose meshes are millions of polygons already. (Faces within the
  // quarter of one curved surface are those its run imprints; the nested
  // pair itself, within the recognition's fit of one surface below 1e-7 of
  // the model, is not.) Flush planar faces of the two alone (coaxial
  // cylinders standing on one plane, their caps' rims r and r + gap there)
  // are imprinted the same way, and the quarter's run is blind to the gap
  // between the rims: only the finer rung runs, on a copy magnified for it
  // where it is finer than the runs take on the normalised copy, down to
  // the floor of an imprinting run's rung (the coincidence tolerance at
  // kFinestMagnifiedShare of the model). At the quarter, the rims of radii
  // 5 and 5 + 1.7e-5 on the shared bottom were taken for one circle and
  // every shell left open along a turned axis; the cylinder of radius
  // 5 + 1.7e-7 and half the height, standing on the bottom of one of radius
  // 5, had their intersection answered 8 % of the ring between the sides
  // large, as a valid solid.
  std::optional<double> nested_gap;
  const double scale = boolean_scale(a.boundaries, b.boundaries);
  // As far as the coarse run after a failed ladder is blind too (the
  // driver reads it from the statistics; it runs on the shrunk copy where
  // the rungs on the operands as they are do, at its tolerance there).
  nested_gap = nested_surface_gap(a, b, scale, tessellation_tolerance(scale), kSameSurfaceShare * scale,
                                  kGapRungShare * std::max(coarsest(rungs, n), kFallbackTolerance / plain_copy_scale(n.d)));
  if (nested_gap) trace(fmt::format("LADDER curved faces {} off one surface", core::format_display(*nested_gap)));
  const auto blind_rung = [&](const Rung& r) { return !(kGapRungShare * model_tolerance(r, n) < *nested_gap); };
  if (nested_gap && std::any_of(rungs.begin(), rungs.end(), blind_rung)) {
    const std::size_t dropped = keep_seeing_rungs(rungs, gap_index, [&](const Rung& r) { return !blind_rung(r); });
    trace(fmt::format("LADDER {} rungs blind to them", dropped));
    const double t = *nested_gap / kGapRungShare;
    if (rungs.empty() && (t >= kFinestRunTolerance || (!round_faces && magnification(t, n.d)))) {
      trace(fmt::format("LADDER curved faces {} off one surface: a rung at a quarter of it",
                        core::format_display(*nested_gap)));
      const auto nested_rung = [&](double v) { return copy_scale(v) > n.s ? Rung{kMagnifiedRung, v} : Rung{1, v * n.s}; };
      const double imprinted = t / kImprintedShare;
      const auto finer_runs = [&](double floor) {
        return imprinted >= kFinestRunTolerance || (!round_faces && magnification(imprinted, n.d, floor));
      };
      // Faces within the quarter of one curved surface, which its run
      // imprints.
      const bool curved_share = share_curved_surface(a, b, scale, std::min(kSameSurfaceShare * scale, t));
      if (!curved_share && imprints_at(*nested_gap)) {
        if (finer_runs(kFinestMagnifiedShare / kImprintedShare)) {
          trace("LADDER faces of both operands on one plane: a rung five times as fine instead");
          rungs.push_back(nested_rung(imprinted));
        }
      } else {
        rungs.push_back(nested_rung(t));
        if (curved_share && finer_runs(kFinestMagnifiedShare)) {
          trace("LADDER faces of both operands on one surface: a rung five times as fine after it");
          rungs.push_back(nested_rung(imprinted));
        }
      }
    }
  }
  // Where no rung tells apart faces whose boxes overlap across their
  // planes, and none finer is planned for them (sphere and torus faces
  // below the finest run tolerance), every rung takes them for one plane:
  // each leaves the same gap between what it puts on the one plane and the
  // other's edges, and each takes what lies between them for nothing.
  const bool every_rung_blind =
      gaps.overlapping && !rungs.empty() &&
      std::all_of(rungs.begin(), rungs.end(), [&](const Rung& r) { return !(gap_tolerance(r) < *gaps.overlapping); });
  // Cylinder sides whose gap lies within four times the tolerance within
  // which they touch (side_contact) are taken for touching by every rung,
  // and most operations on them are answered so. Where both rims have a
  // vertex at their nearest point, each rung takes the two vertices for
  // one: one cylinder inside the other, their rims 1e-6 apart, found no
  // boundary shells at any rung. A rung at a quarter of the gap (on the
  // copy magnified for it) tells them apart; it runs after every other has
  // failed, since run first it took a second for each operation the
  // coarse rungs answer in a hundredth, but alone where the sides cross
  // around a sliver of material (below).
  // The contact rungs run from contact_index on, contact_count of them.
  std::optional<std::size_t> contact_index;
  std::size_t contact_count = 0;
  if (const auto gap = gaps.side_contact; gap && !round_faces) {
    const bool seen = std::any_of(rungs.begin(), rungs.end(),
                                  [&](const Rung& r) { return kGapRungShare * gap_tolerance(r) < *gap; });
    // A rung at v for runs that share times as coarse to the gap.
    const auto contact_rung_at = [&](double v, double runs_share) -> std::optional<Rung> {
      if (v >= kFinestRunTolerance) return Rung{0, v};
      if (magnification(v, n.d, kFinestMagnifiedShare / runs_share)) return Rung{kMagnifiedRung, v};
      return std::nullopt;
    };
    const double contact_rung = *gap / (kGapRungShare * share);
    if (const auto r = seen ? std::nullopt : contact_rung_at(contact_rung, share)) {
      rungs.push_back(*r);
      contact_index = rungs.size() - 1;
      contact_count = 1;
      trace(fmt::format("LADDER sides {} apart, taken for touching: a rung at a quarter of it last",
                        core::format_display(*gap)));
      // Where the runs imprint faces of the two on one plane (the sides
      // standing on a shared bottom), a rung as much finer as they are
      // coarser to the gap after it: at a quarter of the gap, imprinting
      // the bottoms, the run took the small cap's rim and the large side's
      // circle on the cap's plane for one and left the shells open.
      if (share == 1.0 && imprints_at(*gap)) {
        if (const auto finer = contact_rung_at(contact_rung / kImprintedShare, kImprintedShare)) {
          rungs.push_back(*finer);
          contact_count = 2;
          trace("LADDER coincident faces imprinted: a contact rung five times as fine after it");
        }
      }
    }
  }
  const auto is_contact = [&](std::size_t i) {
    return contact_index && i >= *contact_index && i < *contact_index + contact_count;
  };
  // The strip's rung: the first normalised rung, at its share of the model,
  // on the copy magnified for the strip, run before every other (the
  // normalised rung itself, its reach spanning the strip, answers as if
  // the plane lay on the edge and passes every check).
  if (beside_scale > 1.0 && !rungs.empty() && rungs.front().kind == 1) {
    rungs.insert(rungs.begin(), Rung{kBesideRung, model_tolerance(rungs.front(), n)});
    if (gap_index) ++*gap_index;
    if (contact_index) ++*contact_index;
  }
  const double unscaled_volume_tol = ladder_volume_tolerance(n.d);

  // Each run knows where the model's origin stands in the operands it runs
  // on, as the copies keep the rounding of where the model stands.
  AttemptContext context{cancel::current_cancel_token(), &norm_a, &norm_b, &a, &b, op};
  context.normalised_origin = core::transform_point(n.forward, core::Point3{});
  // The rungs on the operands as they are, on a model beyond
  // kPlainCopyDiagonal, run on its copy shrunk within it.
  const double plain_scale = plain_copy_scale(n.d);
  if (plain_scale < 1.0) {
    for (Rung& r : rungs) {
      if (r.kind == 0) r = Rung{kShrunkRung, r.value};
    }
  }
  // A rung's copy's scale against the operands' units: a magnified (or
  // grown) or a shrunk copy's.
  const auto copy_scale_of = [&](const Rung& r) {
    if (r.kind == kMagnifiedRung || r.kind == kGrownRung) return copy_scale(r.value);
    return r.kind == kBesideRung ? n.s * beside_scale : plain_scale;
  };
  // The magnified copies, made for a magnified rung at the magnification it
  // asks (or for a shrunk rung at plain_scale), and made again only where
  // a later one asks another (the first rung's before the joint first
  // step, so that they are made on the calling thread only); the runner
  // gets a magnified rung as one on them as normalised operands, a shrunk
  // or a grown rung as one on them as the operands as they are.
  std::optional<Normalization> magnified;
  topology::Solid mag_a;
  topology::Solid mag_b;
  const cancel::ReleaseOnCancel release_magnified(mag_a, mag_b);
  // The run on them knows their magnification over the normalised copy
  // (both powers of two, so the ratio is exact).
  AttemptContext magnified_context{context.token, &mag_a, &mag_b, &a, &b, op};
  AttemptContext shrunk_context{context.token, &norm_a, &norm_b, &mag_a, &mag_b, op};
  shrunk_context.normalised_origin = context.normalised_origin;
  const auto magnify_for = [&](const Rung& r) {
    const double m = copy_scale_of(r);
    if (magnified && magnified->s == m) return;
    magnified = rescaled(n, m);
    mag_a = transform_solid(a, magnified->forward);
    mag_b = transform_solid(b, magnified->forward);
    magnified_context.magnification = m / n.s;
    magnified_context.normalised_origin = core::transform_point(magnified->forward, core::Point3{});
    shrunk_context.origin = magnified_context.normalised_origin;
  };
  const auto on_copy = [](const Rung& r) {
    return r.kind == kMagnifiedRung || r.kind == kShrunkRung || r.kind == kGrownRung || r.kind == kBesideRung;
  };
  if (!rungs.empty() && on_copy(rungs.front())) magnify_for(rungs.front());
  // The share of its reach a run on rung r takes (kBesideReachShare):
  // the reach and the strip measured in the operands' units.
  const auto reach_share = [&](const Rung& r) {
    if (!gaps.edge_beside) return 1.0;
    const double run_scale = on_copy(r) ? copy_scale_of(r) : (r.kind & 1) != 0 ? n.s : 1.0;
    const bool magnified_copy = r.kind == kMagnifiedRung || r.kind == kBesideRung;
    const double reach = on_surface_distance(magnified_copy ? run_scale / n.s : 1.0) / run_scale;
    const double strip = *gaps.edge_beside;
    if (!(strip * run_scale >= kFinestBesideStrip)) return 1.0;
    return std::min(1.0, kBesideReachShare * strip / reach);
  };
  const AttemptRunner ladder_run = [&](const AttemptContext& c, Rung r) {
    const auto held = [&](const AttemptContext& x) {
      AttemptContext out = x;
      out.reach_share = reach_share(r);
      return out;
    };
    if (!on_copy(r)) return run(held(c), r);
    magnify_for(r);
    if (r.kind == kShrunkRung || r.kind == kGrownRung) {
      return run(held(shrunk_context), Rung{0, r.value * magnified->s});
    }
    return run(held(magnified_context), Rung{1, r.value * magnified->s});
  };
  // Asked once, the first time a rung answers nothing. Where a straight
  // edge of one operand lies along a cylinder side of the other within the
  // bound below which no rung is run for their gap, every rung takes the
  // two for touching, and so does the check: the material between them is
  // a sliver whose section is a triangle as high as the gap (a box's corner
  // 1e-6 inside a cylinder's side, halfway along a quarter of its rim, left
  // 4e-12 mm^3 whose points lie 7e-7 inside the box, and every rung's empty
  // intersection was refused for them).
  std::optional<bool> empty_verdict;
  const auto empty_possible = [&] {
    if (!empty_verdict) empty_verdict = empty_result_possible(op, a, b, gaps.edge_contact.value_or(0.0));
    return *empty_verdict;
  };
  const auto joint_start = Clock::now();
  LadderStart start = volumes_and_first_attempt(context, rungs, unscaled_volume_tol, ladder_run, known);
  trace(fmt::format("LADDER volumes+first rung {:.3f}s", elapsed_seconds(joint_start)));
  const double va = start.volume_first;
  const double vb = start.volume_second;
  const std::array<const topology::Solid*, 2> originals{&a, &b};
  const std::array<const topology::Solid*, 2> copies{&norm_a, &norm_b};
  const std::array<const topology::Solid*, 2> magnified_copies{&mag_a, &mag_b};

  double kp = 0.0;
  double kpp = 0.0;
  BooleanError last_error = NoBoundaryShells{"normalized boolean"};
  std::optional<std::string> last_text;
  std::uint64_t repeats = 0;
  LadderStats stats{rungs.size(), 0, 0, false, blind, nested_gap, start.operands_exact, tilted.has_value(),
                    gap_blind_tolerance};
  // Where sides taken for touching cross, the rungs blind to their gap
  // lose the sliver between them, or pieces of it: a cylinder poking 3e-6
  // past the side of a larger one lost the sliver's caps, 5.4e-8 mm^3 of
  // its 1.6e-7, inside every check. Where the sliver is material, only the
  // contact rung answers, and no line contact is taken for them after it.
  const double sliver_floor = kVolumeRounding * core::fmax_skip_nan(std::abs(va), std::abs(vb));
  const bool contact_sliver = contact_index && gaps.side_contact_sliver && *gaps.side_contact_sliver > sliver_floor;
  if (contact_sliver) {
    trace(fmt::format("LADDER sides crossing around a sliver of {}: the contact rung alone",
                      core::format_display(*gaps.side_contact_sliver)));
    stats.contact_sliver_floor = sliver_floor;
  }
  // The first result with edges off their vertices that may be right, and
  // the room it has beyond the operation's bounds.
  std::optional<topology::Solid> gapped;
  // Whether the ends of that result stand off their vertices by less than
  // the tolerance of every rung (the operands' units): each rung takes the
  // two points for one (the rungs are blind to the gap), and each gives
  // the result the first did. Pieces of one ball whose turned spheres put
  // one's pole 2.1e-5 beside the circle where the other's box crosses the
  // sphere: the circle's crossings with the two meridians through the pole
  // lie 3.4e-5 from it, each rung imprinted them as one vertex at the
  // first, the meridians' ends at the pole, and all nine rungs gave that
  // union, intersection and cut, 1.8 s for the four operations.
  bool gapped_below_every_rung = false;
  // How far that result's ends stand off their vertices (the operands'
  // units).
  double gapped_width = 0.0;
  const double last_resort_room =
      kVolumeRounding * core::fmax_skip_nan(std::abs(va), std::abs(vb)) + start.volumes_slack;
  // The first result that passed every check but that its faces left to
  // their meshes are bounded by edges off their surfaces by more than the
  // kernel's tolerance of the model (the integrals of its measured copy
  // with it).
  std::optional<topology::Solid> off_faces_kept;
  std::optional<meshing::ReferencedIntegrals> off_faces_integrals;
  // The operands' boxes that results are held to (result_beyond_operand_boxes),
  // made at the first result judged, the same for every rung.
  std::optional<OperandBoxes> held_boxes;
  const auto operand_boxes = [&]() -> const OperandBoxes& {
    if (!held_boxes) held_boxes = operand_holding_boxes(op, a, b);
    return *held_boxes;
  };
  // Whether that result's edges stand off their faces by less than every
  // rung's tolerance: a rung coarser than the finest takes the offset as
  // the kept one's did, so only the finest tries.
  bool off_faces_below_every_rung = false;

  struct RunCounts {
    double t;
    double kp;
    double kpp;
  };
  std::optional<RunCounts> finest_run;
  for (std::size_t i = 0; i < rungs.size(); ++i) {
    const auto iteration = Clock::now();
    const Rung& rung = rungs[i];
    const bool normalized = (rung.kind & 1) != 0;
    const bool on_magnified = on_copy(rung);
    // The run's scale against the operands' units, and the rung's
    // tolerance in the run's units (as the trace reports it).
    const double run_scale = on_magnified ? copy_scale_of(rung) : normalized ? n.s : 1.0;
    const double run_value = on_magnified ? rung.value * run_scale : rung.value;
    const bool stalled = last_text && repeats >= kStallRepeats;
    // The tolerance in normalised units. A normalised rung's value is its
    // tolerance in the run's units already (dividing by n.s and
    // multiplying back would move its last bits); the others' are in the
    // operands' units.
    const double t = normalized && !on_magnified ? rung.value : rung.value * n.s;
    const double f = std::pow(t, kGrowth);
    if (contact_sliver && !is_contact(i)) {
      trace(fmt::format("LADDER skip normalized={} tol={}: blind to the sliver between the sides",
                        bool_word(normalized), core::format_display(run_value)));
      ++stats.skipped;
      continue;
    }
    if (off_faces_below_every_rung && model_tolerance(rung, n) > finest(rungs, n)) {
      trace(fmt::format("LADDER skip normalized={} tol={}: coarser than the finest, for edges off their faces",
                        bool_word(normalized), core::format_display(run_value)));
      ++stats.skipped;
      continue;
    }
    if (i > 0) {
      // The gap rung is predicted from the finest rung run: a coarse
      // rung's counts say little about a run thousands of times finer, and
      // nothing where the faces are planes, whose meshes do not grow.
      // So is the contact rung, which the repeated failures of the rungs
      // blind to the sides' gap do not hold back: it is the one that sees
      // it.
      const bool contact = is_contact(i);
      const bool gap = ((gap_index && i == *gap_index) || contact) && finest_run;
      const double pp = (gap ? finest_run->kp : kp) / f;
      const double ppp = (gap ? finest_run->kpp : kpp) / f;
      if (pp > kMaxPredicted || ppp > kMaxPredicted ||
          (stalled && !contact && (pp > kStalledPolygons || ppp > kStalledPairPolygons))) {
        trace(fmt::format("LADDER skip normalized={} tol={} predicted polygons={:.0f} pair_polygons={:.0f} stalled={}",
                          bool_word(normalized), core::format_display(run_value), pp, ppp, bool_word(stalled)));
        ++stats.skipped;
        stats.stalled_skip = stats.stalled_skip || stalled;
        continue;
      }
      // The kept last resort's ends stand off their vertices where its run
      // took two points for one, no farther apart than kMergedPointsShare
      // times that gap: a rung as coarse as that takes them for one as
      // well, and gives that result again or fails. Only finer rungs may
      // answer cleanly. Pieces of one ball whose turned spheres put one's
      // meridian 9.2e-6 beside the point where the other's box edge
      // pierces the sphere: the union and the intersection were kept with
      // their ends off by that at the first rung (until the sewing brought
      // kept lines and arcs to their merged vertices), and seven rungs from
      // 2.5e-5 to 1.9e-3 gave it again before the finest, at 9.0e-6,
      // split the meridian's crossings off the corner.
      if (gapped && !(model_tolerance(rung, n) < kMergedPointsShare * gapped_width)) {
        trace(fmt::format("LADDER skip normalized={} tol={}: blind to the last resort's ends {} off their vertices",
                          bool_word(normalized), core::format_display(run_value), core::format_display(gapped_width)));
        ++stats.skipped;
        continue;
      }
    }
    AttemptResult attempt = i == 0 && start.first_attempt ? std::move(*start.first_attempt)
                                                          : ladder_run(context, rung);
    if (std::isfinite(stats.gap_blind_tolerance) && model_tolerance(rung, n) < stats.gap_blind_tolerance) {
      stats.gap_seeing_curves = std::max(stats.gap_seeing_curves, attempt.counts.curves);
    }
    const double np = f * static_cast<double>(attempt.counts.polygons);
    const double npp = f * static_cast<double>(attempt.counts.pair_polygons);
    if (!std::isnan(np)) kp = std::max(kp, np);
    if (!std::isnan(npp)) kpp = std::max(kpp, npp);
    if (!std::isnan(np) && !std::isnan(npp) && (!finest_run || t < finest_run->t)) finest_run = RunCounts{t, np, npp};

    std::string outcome;
    std::optional<topology::Solid> accepted;
    std::optional<meshing::ReferencedIntegrals> judged_integrals;
    bool implausible = false;
    bool blind_out = false;
    if (!attempt.result) {
      outcome = boolean_error_display(attempt.result.error());
    } else {
      const auto check = Clock::now();
      JudgedResult judged = judge_result(*attempt.result, unscaled_volume_tol, start.operands_exact,
                                         [&](const topology::Solid& r) {
        // The copies are this rung's: it has just run on them.
        if (on_magnified) return transform_solid_back(r, magnified->backward, originals, magnified_copies);
        return normalized ? transform_solid_back(r, n.backward, originals, copies)
                          : transform_solid(r, core::Matrix4::identity());
      });
      const double y = judged.volume;
      trace(fmt::format("LADDER check volume {:.3f}s", elapsed_seconds(check)));
      const auto [lo, hi] = volume_bounds(op, va, vb);
      const double e = kVolumeSlack * core::fmax_skip_nan(std::abs(va), std::abs(vb));
      // A result without shells stands only where the operands leave
      // nothing; any other result needs a volume within the bounds, however
      // small (a thin overlap is a correct small result), only not one that
      // rounding alone could give, nor one that the meshes of faces the
      // exact path could not serve may give: a result a hair thick measured
      // so may have a volume of either sign, and one below zero is no body.
      // A face bounded by an edge off its surface by more than the rung's
      // tolerance is no face of the operands' geometry (a side's arc rising
      // 2.5e-3 above a box's top bounded the top in a cut at 5e-4): its
      // exact integrals are refused, its mesh takes the arc, and the volume
      // is off by what that mesh sweeps, within the check (the cut was
      // 0.040 mm^3 too large). Where the operands' faces were all served,
      // such a result is not taken, nor kept as the last resort.
      // Nor is one whose faces left to their meshes measure otherwise at the
      // coarser tolerance the body's mass properties mesh them at, or
      // otherwise than their boundaries enclose: the volume taken over them
      // stands on those meshes (a lens 2.3e-4 mm^2 large meshed over 150 mm^2
      // takes 43 mm^3 off a cut).
      const double off_limit = model_tolerance(rung, n);
      const bool off_faces = judged.edges_off > off_limit;
      // Nor one whose intersection curves, nearing their ends, keep off
      // their leaders by more than the rung's tolerance, within which the
      // run traced them: the run joined pieces of the curve that do not
      // meet there, and the exact integrals close the faces they bound over
      // a jump they never see (widest_end_departure).
      // Nor one whose faces left to their meshes are bounded by curves
      // whose leaders, between their points, leave the curve by more than
      // that: the meshes measure those faces over a jump between branches
      // (widest_span_departure).
      const bool departed = judged.departure > run_value || judged.span_departure > off_limit;
      // Nor one whose vertices lie beyond what the operands' boxes allow
      // (result_beyond_operand_boxes): an intersection holding the whole of
      // one operand, or a union only the other, has a volume at an end of
      // the bounds.
      const bool beyond_boxes =
          !attempt.result->boundaries.empty() &&
          result_beyond_operand_boxes(op, operand_boxes(), a, b, judged.kept, kBoxCheckTolerances * off_limit);
      const bool plausible =
          !off_faces && !departed && !beyond_boxes && !judged.untrusted && (attempt.result->boundaries.empty()
                             ? empty_possible()
                             : y > kVolumeRounding * core::fmax_skip_nan(std::abs(va), std::abs(vb)) &&
                                   y > judged.mesh_slack && y > lo - e && y < hi + e);
      if (plausible) {
        outcome = "ok";
        // The measured copy already has the exact seams the driver gives
        // the result it keeps, in the operands' units.
        judged_integrals = std::move(judged.integrals);
        const EndGaps ends = end_gaps(judged.gap, n.d * run_scale, run_value, attempt.counts.imprinted > 0);
        accepted = std::move(judged.kept);
        const double blind_gap = every_rung_blind ? *gaps.overlapping * run_scale : 0.0;
        if (ends.off) {
          outcome = fmt::format("ok, with edges off their vertices by {:.3g}", ends.widest);
          // Nor is one kept as the last resort whose ends stand off their
          // vertices farther than the run joins points: its volume within
          // the bounds proves nothing.
          const bool joined = !ends.beyond_reach();
          if (!joined) outcome += fmt::format(", beyond the run's {:.3g}", ends.reach);
          // Nor one that the exact integrals do not serve whole whose edges
          // stand off a vertex beside which the run left out, as
          // negligible, a loop of known status: the result has lost that
          // piece of a face, its shell closed over the hole, and its volume
          // stands on the meshes of faces bounded so (a ball's corner 1e-6
          // inside a cone, a triangle under the square of the rung's
          // tolerance: the intersection 3.7e-5 mm^3 large). Served whole,
          // its faces lie on their surfaces, and the piece, under the
          // square of the tolerance, takes nothing measurable (slivers
          // beside a torus's corner that a ball passes a hair from).
          // Where every rung is blind to the faces' gap, the run closes the
          // gap: the pieces of faces between the two planes it drops are
          // the gap's, and the ends stand off their vertices by it (two
          // pieces of one ball whose boxes' sides stand 2.1e-5 apart: the
          // floor's strip between them, its sides merged, and the strips
          // of both sides' coincident faces dropped).
          const bool whole = judged_integrals.has_value() ||
                             !closed_over_dropped_piece(*attempt.result, n.d * run_scale, attempt.counts, run_value,
                                                        blind_gap);
          if (!whole) outcome += ", closed over a piece of a face left out";
          // The first that may be right is kept: nor is one with a point of
          // its boundary where the operation puts none, as the coarse run's
          // is not (its volume within the bounds proves nothing). A point
          // stands off the operands' surfaces by up to the run's tolerance,
          // or by as far as its edges' ends stand off their vertices.
          const auto misplaced = [&] {
            const double band = std::max(kPointBandShare * model_tolerance(rung, n), ends.widest / run_scale);
            const auto point = misplaced_result_point(op, a, b, *accepted, band);
            if (point) {
              trace(fmt::format("LADDER last resort has a point at ({}, {}, {}) {}",
                                core::format_display(point->point.x), core::format_display(point->point.y),
                                core::format_display(point->point.z), point->where));
            }
            return point.has_value();
          };
          if (!gapped && joined && whole &&
              last_resort_possible(*accepted, y, judged.mesh_slack, judged.slack_known, unscaled_volume_tol, {lo, hi},
                                   last_resort_room) &&
              !misplaced()) {
            gapped = std::move(accepted);
            gapped_width = ends.widest / run_scale;
            gapped_below_every_rung = gapped_width < finest(rungs, n);
          }
          accepted.reset();
          implausible = true;
        } else if (!judged_integrals.has_value() &&
                   closed_over_dropped_piece(*attempt.result, n.d * run_scale, attempt.counts, run_value,
                                             blind_gap)) {
          // Nor one whose shell closed over a piece of a face the run left
          // out where the sewing brought the edges to the merged corner, so
          // that none stands off its vertex: the corner stands off a face's
          // surface instead, and the volume stands on the meshes of faces
          // bounded so. A finer rung keeps the piece. Where every rung is
          // blind to the faces' gap, a vertex within twice the gap of a
          // surface closes the gap, as every rung closes it.
          outcome = "ok, closed over a piece of a face left out";
          accepted.reset();
          implausible = true;
        }
        // One whose faces left to their meshes are bounded by edges off
        // their surfaces by more than the kernel's tolerance of the model,
        // though within the rung's, is right as far as its volume tells,
        // but its faces do not meet along those edges: a reader of the
        // result finds a gap there. Where a rung finer than that offset
        // may see what the run missed, the result is kept while the others
        // try for one whose edges lie on their faces, and answers only
        // where none does. An offset below every rung's tolerance is what
        // every rung gives where each is blind to the faces' gap (two
        // planes a hair apart taken for one); elsewhere a coarser rung
        // leaves it also where the finest sees what the run missed (two
        // pieces of one ball: the intersection's edges 2.91e-5 off a side
        // at the first rung, under the finest rung's 2.95e-5, whose own
        // result lies on its faces). So the finest still tries, the rungs
        // coarser than it, which take the offset alike, left out; the kept
        // result answers where the finest does no better.
        const auto finer_may_see = [&] {
          const double least = finest(rungs, n);
          return judged.edges_off > least || (!every_rung_blind && model_tolerance(rung, n) > least);
        };
        if (accepted && judged.edges_off > core::kTolerance * n.d && finer_may_see()) {
          outcome = fmt::format("ok, with edges off their faces by {:.3g}: kept while finer rungs try",
                                judged.edges_off);
          if (!off_faces_kept) {
            off_faces_kept = std::move(accepted);
            off_faces_integrals = std::move(judged_integrals);
            off_faces_below_every_rung = judged.edges_off <= finest(rungs, n);
          }
          accepted.reset();
          implausible = true;
        }
      } else if (every_rung_blind && attempt.result->boundaries.empty() && !judged.untrusted && !off_faces) {
        // The gap taken for nothing, as every finer rung takes it: two
        // pieces of one ball whose boxes' sides stand 1.6e-6 apart across
        // it gave the first less the second (the wafer between the sides)
        // empty at all nine rungs, 30 s, before it was refused.
        outcome = "empty, the faces' gap taken for nothing as by every rung";
        blind_out = true;
      } else {
        outcome = off_faces         ? fmt::format("edges off their faces by {:.3g} (tolerance {:.3g})",
                                                  judged.edges_off, off_limit)
                  : departed && judged.departure > run_value
                      ? fmt::format("curves off their ends by {:.3g} (tolerance {:.3g})", judged.departure, run_value)
                  : departed ? fmt::format("curves off their leaders by {:.3g} (tolerance {:.3g})",
                                           judged.span_departure, off_limit)
                  : judged.untrusted ? fmt::format("meshes not to be trusted ({})", *judged.untrusted)
                  : beyond_boxes     ? "vertices beyond the operands' boxes"
                                     : "implausible volume";
        implausible = true;
      }
    }
    trace(fmt::format("LADDER rung normalized={} tol={} {:.3f}s polygons={} pairs={} pair_polygons={} -> {}",
                      bool_word(normalized), core::format_display(run_value), elapsed_seconds(iteration),
                      attempt.counts.polygons, attempt.counts.pairs, attempt.counts.pair_polygons, outcome));
    ++stats.tried;
    if (blind_out) break;
    if (accepted) {
      ladder_stats() = stats;
      // The integrals of the measured copy are those of the result, taken
      // in its own units.
      if (measured != nullptr && judged_integrals) *measured = std::move(*judged_integrals);
      return std::move(*accepted);
    }
    if (implausible) {
      last_text.reset();
      // The first result that may be right where every rung is blind to
      // the gap is what any of them gives: the same pieces of one ball gave
      // the union and the intersection with edges off their vertices by
      // the gap at every rung, after 27 s each.
      if (gapped && (every_rung_blind || gapped_below_every_rung)) break;
      continue;
    }
    BooleanError error = std::move(attempt.result.error());
    if (boolean_error_kind(error) <= 5) {
      last_text.reset();
    } else {
      std::string text = boolean_error_display(error);
      if (last_text && *last_text == text) {
        ++repeats;
      } else {
        last_text = std::move(text);
        repeats = 1;
      }
    }
    last_error = std::move(error);
    // The gap's rung was the last that sees the gap: the one standing by
    // for its run's fault runs next.
    if (second_gap_rung && gap_index && i == *gap_index && i + 1 == rungs.size()) {
      trace(fmt::format("LADDER the gap's rung failed: a rung {} times as coarse after it",
                        core::format_display(kSecondGapRungStep)));
      rungs.push_back(*second_gap_rung);
      second_gap_rung.reset();
      ++stats.steps;
    }
  }
  ladder_stats() = stats;
  // The result kept aside answers where no rung gave one whose edges lie on
  // their faces, also where a rung ended the ladder as blind to the faces'
  // gap: its empty is what every rung gives (all of them take the gap for
  // one plane), so none has a better result to offer, and the kept one
  // passed every check at its own rung.
  if (off_faces_kept) {
    if (measured != nullptr && off_faces_integrals) *measured = std::move(*off_faces_integrals);
    return std::move(*off_faces_kept);
  }
  if (gapped) return std::move(*gapped);
  return std::unexpected(std::move(last_error));
}

}  // namespace lv::boolean
