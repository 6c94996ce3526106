/*
 * Defines one small value type for each way a free-form geometry operation can fail and joins them
 * in a single variant. Types without fields say everything by their kind, while the others carry
 * the numbers that the messages print. All fields are held by value, so an error can be stored or
 * passed on independently of the geometry that caused it. The defaulted comparisons let two
 * variants be compared directly: they are equal when they hold the same alternative with equal
 * fields. The text functions look up tables by the variant's index, so reordering the alternatives
 * means reordering those tables too.
 */
#pragma once
// The one error value of the free-form geometry layer (knot vectors, B-spline
// and NURBS curves and surfaces, dense solves, T-meshes, T-NURCC
// construction). A plain tagged union; the alternatives keep their declared
// order, so `index()` is the error's ordinal.

#include <cstddef>
#include <string>
#include <variant>

namespace lv::geometry {

// Reports a knot vector that consists of a single value. With no fields, any two of these compare
// equal, and the same holds for the other empty types below.
struct ZeroRange {
  friend bool operator==(const ZeroRange&, const ZeroRange&) = default;
};
// Reports two knot vectors that cannot be joined because one does not start where the other ends,
// as with a back of 1.0 and a front of 1.5.
struct DifferentBackFront {
  double back = 0.0;
  double front = 0.0;
  // The doubles are compared exactly, without tolerance, so an error that holds a NaN is not even
  // equal to itself.
  friend bool operator==(const DifferentBackFront&, const DifferentBackFront&) = default;
};
struct NotClampedKnotVector {
  friend bool operator==(const NotClampedKnotVector&, const NotClampedKnotVector&) = default;
};
struct NotSortedVector {
  friend bool operator==(const NotSortedVector&, const NotSortedVector&) = default;
};
// Reports a knot vector too short for its degree. Both fields have the same type, so aggregate
// initialisation depends on their order: {3, 4} means 3 knots and degree 4.
struct TooLargeDegree {
  std::size_t knot_count = 0;
  std::size_t degree = 0;
  friend bool operator==(const TooLargeDegree&, const TooLargeDegree&) = default;
};
// The index identifies the knot that has to stay, and the messages print it unchanged.
struct CannotRemoveKnot {
  std::size_t index = 0;
  friend bool operator==(const CannotRemoveKnot&, const CannotRemoveKnot&) = default;
};
struct EmptyControlPoints {
  friend bool operator==(const EmptyControlPoints&, const EmptyControlPoints&) = default;
};
// The knot count comes before the control point count, and both messages print them in that order.
struct TooShortKnotVector {
  std::size_t knot_count = 0;
  std::size_t control_point_count = 0;
  friend bool operator==(const TooShortKnotVector&, const TooShortKnotVector&) = default;
};
struct IrregularControlPoints {
  friend bool operator==(const IrregularControlPoints&, const IrregularControlPoints&) = default;
};
// Concerns control points and their weights given as separate lists of unequal length.
struct DifferentLength {
  friend bool operator==(const DifferentLength&, const DifferentLength&) = default;
};
struct GaussianEliminationFailure {
  friend bool operator==(const GaussianEliminationFailure&, const GaussianEliminationFailure&) = default;
};
// The connection on a T-mesh control point is already taken. The T-NURCC counterpart further down
// reports two points that are already joined.
struct TmeshExistingConnection {
  friend bool operator==(const TmeshExistingConnection&, const TmeshExistingConnection&) = default;
};
// The wanted point could not be located in the mesh, whereas TmeshForeignControlPoint is for a
// point that was passed in but belongs elsewhere.
struct TmeshControlPointNotFound {
  friend bool operator==(const TmeshControlPointNotFound&, const TmeshControlPointNotFound&) = default;
};
struct TmeshConnectionNotFound {
  friend bool operator==(const TmeshConnectionNotFound&, const TmeshConnectionNotFound&) = default;
};
// The ratio for a new connection lies outside 0.0 to 1.0.
struct TmeshInvalidKnotRatio {
  friend bool operator==(const TmeshInvalidKnotRatio&, const TmeshInvalidKnotRatio&) = default;
};
// The two directions of one connection disagree about its knot interval.
struct TmeshConnectionInvalidKnotInterval {
  friend bool operator==(const TmeshConnectionInvalidKnotInterval&,
                         const TmeshConnectionInvalidKnotInterval&) = default;
};
struct TmeshUnknownError {
  friend bool operator==(const TmeshUnknownError&, const TmeshUnknownError&) = default;
};
struct TmeshMalformedMesh {
  friend bool operator==(const TmeshMalformedMesh&, const TmeshMalformedMesh&) = default;
};
// Despite the name, the message speaks of a knot insertion that would violate Rule 3.
struct TmeshKnotVectorsNotEqual {
  friend bool operator==(const TmeshKnotVectorsNotEqual&, const TmeshKnotVectorsNotEqual&) = default;
};
struct TmeshExistingControlPoint {
  friend bool operator==(const TmeshExistingControlPoint&, const TmeshExistingControlPoint&) = default;
};
struct TmeshForeignControlPoint {
  friend bool operator==(const TmeshForeignControlPoint&, const TmeshForeignControlPoint&) = default;
};
struct TmeshOutOfBoundsInsertion {
  friend bool operator==(const TmeshOutOfBoundsInsertion&, const TmeshOutOfBoundsInsertion&) = default;
};
// Both degrees are kept, so the message can show which direction is not cubic: {3, 2} prints "got
// (3, 2)".
struct TmeshNonCubicDegree {
  std::size_t u_degree = 0;
  std::size_t v_degree = 0;
  friend bool operator==(const TmeshNonCubicDegree&, const TmeshNonCubicDegree&) = default;
};
struct TnurccExistingConnection {
  friend bool operator==(const TnurccExistingConnection&, const TnurccExistingConnection&) = default;
};
struct TnurccNonRectangularFace {
  friend bool operator==(const TnurccNonRectangularFace&, const TnurccNonRectangularFace&) = default;
};
struct TnurccIncompleteFaceEdge {
  friend bool operator==(const TnurccIncompleteFaceEdge&, const TnurccIncompleteFaceEdge&) = default;
};
struct TnurccMalformedFace {
  friend bool operator==(const TnurccMalformedFace&, const TnurccMalformedFace&) = default;
};
// The pair is ordered, so {1, 2} and {2, 1} compare unequal although they name the same two edges.
struct TnurccBadConnectionConditions {
  std::size_t first_edge = 0;
  std::size_t second_edge = 0;
  friend bool operator==(const TnurccBadConnectionConditions&, const TnurccBadConnectionConditions&) = default;
};
struct TnurccMissingFace {
  friend bool operator==(const TnurccMissingFace&, const TnurccMissingFace&) = default;
};
// An edge may join at most two faces, and this reports one that was given more.
struct TnurccEdgeTripleFace {
  friend bool operator==(const TnurccEdgeTripleFace&, const TnurccEdgeTripleFace&) = default;
};

using GeometryError =
    std::variant<ZeroRange, DifferentBackFront, NotClampedKnotVector, NotSortedVector, TooLargeDegree,
                 CannotRemoveKnot, EmptyControlPoints, TooShortKnotVector, IrregularControlPoints,
                 DifferentLength, GaussianEliminationFailure, TmeshExistingConnection,
                 TmeshControlPointNotFound, TmeshConnectionNotFound, TmeshInvalidKnotRatio,
                 TmeshConnectionInvalidKnotInterval, TmeshUnknownError, TmeshMalformedMesh,
                 TmeshKnotVectorsNotEqual, TmeshExistingControlPoint, TmeshForeignControlPoint,
                 TmeshOutOfBoundsInsertion, TmeshNonCubicDegree, TnurccExistingConnection,
                 TnurccNonRectangularFace, TnurccIncompleteFaceEdge, TnurccMalformedFace,
                 TnurccBadConnectionConditions, TnurccMissingFace, TnurccEdgeTripleFace>;

// The display text: the fixed message with the fields substituted in order.
// Kernel operations use it as their failure text, and fatal stops of the
// layer carry it as their fault text.
[[nodiscard]] std::string to_string(const GeometryError& error);

// The debug form: the variant's name, then its fields in parentheses
// ("TooLargeDegree(3, 4)", "DifferentBackFront(1.0, 1.5)").
[[nodiscard]] std::string to_debug_string(const GeometryError& error);

}  // namespace lv::geometry
