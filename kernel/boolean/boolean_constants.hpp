#pragma once
// Constants and a point test that many stages of the Boolean operation share.

#include <array>
#include <cmath>
#include <cstddef>

#include "kernel/core/vector.hpp"

namespace lv::boolean {

// Trials of the nearest-parameter searches on the operands' curves and
// surfaces.
inline constexpr std::size_t kSearchTrials = 100;
// Lengths and squared lengths at or below these are zero.
inline constexpr double kMinLength = 1e-300;
inline constexpr double kMinLength2 = 1e-300;
// Two faces lie on one surface within this share of the model's size (the
// driver's alignment and the wrapped-side split).
inline constexpr double kSameSurfaceShare = 1e-7;
// The coincidence tolerance of a pipeline run (tau) in run tolerances: a
// plain run's, and a run's whose coincident faces were imprinted first.
inline constexpr std::array<double, 2> kTauFactor{2.0, 10.0};
// A plain run tells faces apart that lie this many times its tolerance
// apart (twice its coincidence tolerance); a run that imprints, whose
// coincidence tolerance is kTauFactor[1] / kTauFactor[0] times as large,
// only faces that many times farther apart.
inline constexpr double kGapRungShare = 4.0;
// The share of the tolerance a chord's middle keeps within off the circle
// or ellipse a pair of faces cross along in closed form (a plane and a
// cylinder, a plane or a sphere and a sphere). The split measures the
// polyline's samples against the faces' boundaries within the tolerance,
// and a rim the curve runs along is a polyline of chords of the same
// curve: a chord whose middle stands the whole tolerance off the curve
// stands as far off a rim vertex beside it, and the sample is taken for
// running off that boundary by the rounding alone. A cylinder's rim flush
// with a box's imprinted bottom, the plane of the bottom crossing the side
// along it: the middle of the first chord, 0.69 long on a radius of 265,
// came no nearer than the tolerance (2.26e-4, on a copy magnified for a
// grazing face's gap) to the bottom's rim, the arc went into the bottom
// beside the imprinted rim, and the union's bottom face kept the two as a
// loop of its own.
inline constexpr double kChordSagittaShare = 0.5;
// An edge of a result whose curve ends farther than this share of the run's
// diagonal from its vertex marks a feature finer than the rung (a sliver of
// a face, an edge shorter than the tolerance merged away; 3e-6 to 4e-5 of
// the diagonal where seen): the faces there lose their exact integrals and
// the volume is off by parts in 100,000. The rungs go on; the first such
// result stands only when no later rung gives one without. Faces split on
// one sphere leave gaps below 1e-8 of the diagonal, which the integrals
// close over.
inline constexpr double kEndGapShare = 1e-7;
// Where every rung takes two faces' gap for nothing, an end this many times
// the gap from its vertex closes that gap.
inline constexpr double kBlindGapShare = 2.0;
// The absolute tolerance of the single coarse pipeline run after the ladder.
inline constexpr double kFallbackTolerance = 0.05;
// How far, in the tolerances of the run that gave it, a point of the
// boundary of a result taken after refusals (the coarse run's, the
// ladder's last resort) may stand off the operands' surfaces it lies on: a
// run joins points within its tolerance, and a vertex may be any of them.
inline constexpr double kPointBandShare = 2.0;
// The finest rung the ladder runs for faces a little apart, on a copy
// magnified as far as it takes, as a share of the model's diagonal (for a
// run that imprints coincident faces, the finest coincidence tolerance:
// its rung goes five times finer): the stages compare at shares of the
// model that the copy keeps, and faces within 1e-9 of it touch. Faces
// closer than kGapRungShare times this are the thinnest gap or overlap the
// runs tell apart.
inline constexpr double kFinestMagnifiedShare = 1e-9;
// The finest rung the ladder runs for the rims of coaxial sides meeting
// end to end, concentric circles a hair apart on one plane, as a share of
// the model's diagonal; the rims' gap counts down to kRimGapShare, the
// finest such a rung tells apart where the runs imprint the touching ends
// first (five times as coarse to the gap). The rims never touch, and a run
// blind to their gap merges them: the narrower side is then bounded off
// its surface by the gap, and its integrals are off by far more than the
// ring between the rims (a pin on a pin 1e-7 wider, on a model 100 long,
// came out 1.6e-6 of the union low). Their rung runs below the floor of
// the planes' gaps, whose runs blind to the gap take a slab of it for
// nothing, off by its volume only (two coaxial cylinders of one radius
// overlapping end to end by 1e-7 took 12 s an operation on a copy
// magnified for the overlap, where the coarser rungs answer within the
// checks in one or two). At this share the copy's coordinates still round
// hundreds of times finer than the run's own distances: a copy magnified
// 131,072 times holds a ring 5e-9 wide on pins 100 long, one magnified
// 262,144 times for a ring of 3e-9 left the union's shell open. At 1e-11
// a ring of 1e-8 had been merged and the union come out 2.1e-8 mm^3 low
// (about twice the ring's width: its share of the volume about the middle
// of the box, where the integrals are taken).
inline constexpr double kFinestRimRungShare = 2.5e-12;
inline constexpr double kRimGapShare = kTauFactor[1] / kTauFactor[0] * kGapRungShare * kFinestRimRungShare;

// Curved faces whose surfaces cross at an angle whose sine is below this
// take their crossing in closed form where it has one (two spheres: a
// circle; two cylinders with parallel axes: lines): their meshes, chords a
// tolerance inside the surfaces, cross up to the tolerance over the sine
// along the surfaces off it, many times over and tangled. Cavities of
// radius 6 whose centres lie 1e-4 to 0.05 apart cross at sines of 1.7e-5 to
// 8.3e-3, and no rung closed their shells; 0.15 apart (2.5e-2) the meshes'
// curve did. Bores of radius 3 whose axes lie 1e-3 apart cross at 3.3e-4.
// Above it the meshes' curve stands, as it always has. A planar face's rim
// on a cylinder that crosses a side so takes its crossings with that side
// from the two cylinders (crossed_cylinders.hpp).
inline constexpr double kGrazingSine = 0.02;

// An edge curve is taken for an arc of a circle where a few samples of it
// per knot span lie within this share of its size of the circle through
// three of them: a circle's crossings are read from its centre and radius,
// and at a grazing angle an error in them moves the crossing by the error
// over the angle's sine, so only circles exact to their rounding qualify.
inline constexpr double kCircleFit = 1e-12;

// The points lie within the kernel tolerance of each other in every
// coordinate.
inline bool box_near(core::Point3 a, core::Point3 b) {
  return std::abs(a.x - b.x) <= core::kTolerance && std::abs(a.y - b.y) <= core::kTolerance &&
         std::abs(a.z - b.z) <= core::kTolerance;
}

}  // namespace lv::boolean
