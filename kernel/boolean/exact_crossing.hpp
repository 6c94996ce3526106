#pragma once
// The exact point where a loop edge's curve crosses the surface of the other
// operand's face, near the end point of a new intersection curve: where that
// edge is to be split. A Newton search first; when it fails, the signed
// distance of the curve from the surface is sampled along the whole edge, a
// sign change bracketed and bisected.

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/boolean/boolean_topology.hpp"
#include "kernel/boolean/end_point.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::boolean {

// Samples of the fallback (64 intervals), its bisection halvings, and the
// largest distance from the reference point it accepts.
inline constexpr int kCrossingSamples = 65;
inline constexpr int kCrossingHalvings = 60;
inline constexpr double kCrossingReach = 0.05;
// Newton steps of the crossing search.
inline constexpr std::size_t kCrossingSteps = 100;

struct ExactCrossing {
  core::Point3 point;
  // On the edge curve.
  double t = 0.0;
  // |N . E'(t)| / max(|E'(t)|, 1e-300): near 1 for a square crossing, near
  // 0 for a tangent one.
  double cosine = 0.0;
};

// The crossing of `edge_curve` with `surface` near `reference`, or none:
// the curve-surface Newton search from the reference point (100 steps),
// else sampled_crossing.
[[nodiscard]] std::optional<ExactCrossing> exact_crossing(const BooleanCurve& edge_curve,
                                                          const geometry::Surface& surface, core::Point3 reference);

// The fallback alone: the signed distance at 65 samples over the curve's
// range (warm-started surface searches), the sign change whose interval's
// midpoint lies nearest to the reference (the first among equals; a zero
// sample or a NaN counts as a change), 60 halvings, then the point accepted
// only on the surface (1e-6 per coordinate) and nearer to the reference
// than 0.05.
[[nodiscard]] std::optional<ExactCrossing> sampled_crossing(const BooleanCurve& edge_curve,
                                                            const geometry::Surface& surface, core::Point3 reference);

// The crossing of `edge_curve` with `surface` that lies nearest along the
// curve to the point of it nearest `reference`: the signed distance from
// the surface sampled outwards both ways from there, the way gone the
// shorter length first, in steps of about `step` along the curve where the
// distance is under twice the step and of half the distance elsewhere (no
// root lies nearer than the distance); the first sign change of each way
// closed down on by Brent's method, the nearer root kept. None where no
// sign change lies within about `reach` along the curve (nor within its
// range) or a search fails.
// Unlike the Newton search, two roots farther apart than a step stay
// distinct: a boundary meeting the surface at a grazing angle crosses it at
// two points close together, and Newton from beside one may land on the
// other.
[[nodiscard]] std::optional<ExactCrossing> nearest_crossing_along(const BooleanCurve& edge_curve,
                                                                  const geometry::Surface& surface,
                                                                  core::Point3 reference, double step, double reach);

// The first crossing of `edge_curve` with `surface` each way along the
// curve from the point of it nearest `reference`, sampled as
// nearest_crossing_along samples them, each way on to about `reach` along
// the curve whatever the other way found: none, one or two, the way of
// smaller parameters first where both have one. An edge crossing the
// surface twice close together, a curve's end between the crossings, has
// the one beyond the end along with the one behind it.
[[nodiscard]] std::vector<ExactCrossing> first_crossings_each_way(const BooleanCurve& edge_curve,
                                                                  const geometry::Surface& surface,
                                                                  core::Point3 reference, double step, double reach);

// Whether the crossing lies on the edge: inside its range, or beyond an end
// of it by at most `reach` (a crossing at a vertex, solved a hair past it).
// The Newton search runs on along the edge's carrier curve past its ends.
[[nodiscard]] bool crossing_within_edge(const BooleanCurve& edge_curve, const ExactCrossing& crossing, double reach);

// Samples (both ends included) of curve_within_surface_between.
inline constexpr int kGrazingSamples = 17;

// Whether the edge curve stays within `reach` of `surface` between its
// parameters t0 and t1 (kGrazingSamples points evenly spread in the
// parameter, both ends included; false where a distance cannot be
// measured). A boundary meeting the surface at a grazing angle runs within
// the run's tolerance of it far from where it crosses: the sliver between
// the two is narrower than the meshes resolve over all that length.
[[nodiscard]] bool curve_within_surface_between(const BooleanCurve& edge_curve, const geometry::Surface& surface,
                                                double t0, double t1, double reach);

// How far, in run tolerances, a crossing of a face's boundary with the
// other surface may lie from an end of a curve for the end to leave the
// face there (beside_uncrossed_boundary), and how far apart the ends of two
// pieces may lie for the curve to be traced from one to the other beside
// such a boundary (join_beside_uncrossed_boundaries).
inline constexpr double kUncrossedReachTaus = 64.0;

// How far, in run tolerances, an end of a curve may lie from an edge of the
// face for the end to lie beside it (beside_uncrossed_boundary): the
// meshes, crossing a boundary where the surfaces do not, cut a curve that
// turns back beside it into pieces ending a few tau off it (the saddle
// tori's curve above the tube circle, the surfaces at a sine of 5e-3
// there: the union's pieces end one and two tau beside it, and the cuts,
// refused at the first two rungs with ends within tau alone taken, answer
// at the first with four).
inline constexpr double kBesideBoundaryTaus = 4.0;

// Whether p, an end of a curve on both surfaces, lies beside a boundary of
// the face (its wires' edge curves) that the curve cannot leave the face
// by there: some edge passes within kBesideBoundaryTaus tau of p, and
// every such edge neither crosses `other_surface` within
// kUncrossedReachTaus tau of p (exact_crossing aimed at p: a boundary
// meeting the surface at a grazing angle crosses it far along from where
// the meshes part; at a sine below kGrazingSine, within tau over the sine
// where the edge stays within tau of the surface from its point nearest p
// to the crossing, curve_within_surface_between)
// nor lies on it where it passes p: its point c nearest p lies off the surface by more
// than `surface_reach` (the reconcile distance in the run's units,
// on_surface_distance) or, where `curve_passes` is given, the curve passes
// farther than that from c. Surfaces meeting at a sine s part by d
// some d / s from their curve: a tube circle passing 6.6e-6 from the other
// torus without meeting it, the surfaces at a sine of 5e-3 there, keeps
// some 1.3e-3 from their curve, while a cylinder's rim 3.5e-7 off a plane
// it stands on, the two square, lies on their curve. A curve hugging a
// boundary closer than the run's tolerance (two tori whose curve runs 2e-4
// beside the bottom circle of one's tube, that circle 2e-4 inside the
// other torus) is cut there by the meshes, which cross that boundary where
// the surfaces do not; its pieces end at such points.
[[nodiscard]] bool beside_uncrossed_boundary(core::Point3 p, std::span<const GeometricWire> boundary,
                                             const geometry::Surface& other_surface, double tau,
                                             const std::function<bool(core::Point3)>& curve_passes = {},
                                             double surface_reach = on_surface_distance(1.0));

// |N . D| / max(|D|, 1e-300): 0 for a zero derivative.
[[nodiscard]] double crossing_cosine(core::Vector3 derivative, core::Vector3 normal);

}  // namespace lv::boolean
