#pragma once
// Exact curves for the seams a Boolean creates. Where two faces cross, the
// new edges carry numerically evaluated intersection curves; many of them
// are straight segments or circular arcs (a cylinder meeting a plane). Each
// such edge gets an exact Line or rational arc, decided within a tolerance
// tied to the result's size. Every other edge keeps its curve.

#include <variant>

#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// Samples per edge: sample k lies at t0 + k (t1 - t0) / kSeamSampleSpans.
inline constexpr int kSeamSampleSpans = 24;
// The largest sweep still taken as one arc (a full turn, with a slack).
inline constexpr double kMaxSeamSweep = 6.283185308179586;
// Smaller sweeps are no arc.
inline constexpr double kMinSeamSweep = 1e-9;

// No change, an exact segment, or an exact arc.
using ExactEdgeOutcome = std::variant<std::monostate, geometry::Line, geometry::NurbsCurve>;

// The exact curve for one edge at tolerance tol. The new curve runs from the
// edge's first stored vertex A to its second B, as the stored curve it
// replaces does, whatever the edge's orientation flag. Only intersection
// curves are tested: ends within 10 tol of A and B, then a straight segment
// (every one of 25 samples within tol of the line AB), then a circle through
// A, the middle sample and B (samples 8 and 16 for a closed edge); where a
// plane and a cylinder side cross at right angles, the circle read from the
// two surfaces stands for that fit when they agree within tol, so that the
// rim has the same bits wherever the tool sits along its axis. A circle is
// made only where the surfaces can meet in one: about an axis both turn
// about (the circle then read from the axis and a point both surfaces hold),
// or where their turns are not known or a plane runs through the other's
// axis, the fit where it lies on both surfaces within a thousandth of tol;
// known surfaces that share no axis keep their intersection curve, which
// no fit of three points follows exactly. Unwinds with the cancellation
// marker when the current token is set.
[[nodiscard]] ExactEdgeOutcome exact_edge_curve(const topology::Edge& edge, double tol);

// The seam tolerance of a solid: 1e-6 times its box diagonal (1e-6 for a
// solid without a box), a share of the solid's size at every size.
[[nodiscard]] double seam_tolerance(const topology::Solid& solid);

// Every distinct edge of the solid (shells, faces, wires as the faces run,
// first use kept) given its exact curve, the edges tested in parallel on the
// pool and the new curves stored on the calling thread. The curves are
// stored into the solid's own edge cells, so every face sharing an edge
// sees the new curve. Returns the number of edges changed.
std::size_t finish_exact_seams(topology::Solid& solid);

}  // namespace lv::boolean
