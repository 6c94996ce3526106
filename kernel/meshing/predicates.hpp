#pragma once
// Robust planar predicates for the constrained triangulation.
//
// Each predicate first evaluates its determinant in plain double arithmetic
// with a forward error bound; only when the sign is not certain does it fall
// back to exact evaluation with floating-point expansions (sums of
// non-overlapping doubles whose total is the exact value). The result is the
// exact sign for every finite input whose products neither overflow nor
// underflow; the triangulation keeps its coordinates in a range where they
// cannot.

namespace lv::meshing {

// Positive when a, b, c turn counter-clockwise, negative when clockwise, zero
// when collinear. Only the sign is meaningful.
double orient2d(double ax, double ay, double bx, double by, double cx, double cy);

// Positive when d lies strictly inside the circle through a, b, c (given
// counter-clockwise), negative when strictly outside, zero when cocircular.
// For clockwise a, b, c the sign is reversed. Only the sign is meaningful.
double incircle(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                double dy);

}  // namespace lv::meshing
