/*
 * Renders a GeometryError as display text or as debug text. Both functions visit the variant:
 * alternatives with fields have their own formatting branch, and the others fall to a generic
 * branch. The display function takes its generic text from a table indexed by the variant's index,
 * and the debug function takes names the same way. Both tables must therefore follow the order in
 * which GeometryError lists its alternatives, and a new alternative needs a row in each at the
 * same position.
 */
#include "kernel/geometry/geometry_error.hpp"

#include <fmt/format.h>

#include <string_view>
#include <type_traits>

#include "kernel/core/number_format.hpp"
#include "kernel/core/overloaded.hpp"

namespace lv::geometry {
namespace {

using core::Overloaded;

// The fixed texts of the variants without fields, in declaration order of the
// variant (fields-carrying variants hold an empty slot).
constexpr std::string_view kUnitTexts[] = {
    "This knot vector consists single value.",
    "",
    "This knot vector is not clamped.",
    "This knot vector is not sorted.",
    "",
    "",
    "The control point must not be empty.",
    "",
    // Deliberately without a final full stop: callers and stored reports carry
    // the text as it always was.
    "The number of control points is irregular",
    "The vector of control points and the one of weights have different length.",
    "Gaussian elimination is failed.",
    "Cannot connect T-mesh control point to an existing connection.",
    "Cannot locate the desired control point in the T-mesh.",
    "T-mesh connection does not exist.",
    "T-mesh knot ratios for new connections must be between 0.0 and 1.0.",
    "T-mesh knot intervals on a connection do not match in both directions.",
    "An unknown T-mesh error occurred.",
    "The T-mesh is malformed and should no longer be used.",
    "A knot could not be inserted into the mesh at the desired location without violating Rule 3.",
    "A control point with the same knot coordinates already exists.",
    "The control point passed does not belong to the current Tmesh.",
    "The control point being inserted is out of the bounds of the Tmesh.",
    "",
    "The two points are already connected.",
    "A T-NURCC face has opposing edges with differing knot intervals.",
    "A T-NURCC face edge must contain at least 2 control points.",
    "A T-NURCC face must have at least two points and one edge defining it.",
    "",
    "Missing face in T-NURCC constructor.",
    "An edge in T-NURCC constructor has been defined to have more than 2 faces.",
};
// The array takes its size from its rows, so a missing or extra row stops the build. Two swapped
// rows would still pass, because only the count is compared.
static_assert(std::size(kUnitTexts) == std::variant_size_v<GeometryError>);

// Unlike the text table, this one has no empty slots, because the debug form also prints the name
// of an alternative that carries fields. Index 4, for example, holds an empty text above but
// "TooLargeDegree" here.
constexpr std::string_view kNames[] = {
    "ZeroRange",
    "DifferentBackFront",
    "NotClampedKnotVector",
    "NotSortedVector",
    "TooLargeDegree",
    "CannotRemoveKnot",
    "EmptyControlPoints",
    "TooShortKnotVector",
    "IrregularControlPoints",
    "DifferentLength",
    "GaussianEliminationFailure",
    "TmeshExistingConnection",
    "TmeshControlPointNotFound",
    "TmeshConnectionNotFound",
    "TmeshInvalidKnotRatio",
    "TmeshConnectionInvalidKnotInterval",
    "TmeshUnknownError",
    "TmeshMalformedMesh",
    "TmeshKnotVectorsNotEqual",
    "TmeshExistingControlPoint",
    "TmeshForeignControlPoint",
    "TmeshOutOfBoundsInsertion",
    "TmeshNonCubicDegree",
    "TnurccExistingConnection",
    "TnurccNonRectangularFace",
    "TnurccIncompleteFaceEdge",
    "TnurccMalformedFace",
    "TnurccBadConnectionConditions",
    "TnurccMissingFace",
    "TnurccEdgeTripleFace",
};
// As with the texts, this checks the number of names and not their order.
static_assert(std::size(kNames) == std::variant_size_v<GeometryError>);

}  // namespace

// Overload resolution prefers a branch that names the exact type over the generic one, so
// alternatives with fields never reach the table. An alternative that gains fields needs a branch
// of its own here; without one the code still compiles, but its values are left out of the
// message.
std::string to_string(const GeometryError& error) {
  return std::visit(
      Overloaded{
          [](const DifferentBackFront& e) {
            // The two knots go through the shared number formatter, not fmt's own handling of
            // doubles, so their spelling follows the rest of the kernel.
            return fmt::format(
                "Cannot concat two knot vectors whose the back of the first and the front of the second "
                "are different.\nthe back of the first knot vector: {}\nthe front of the second knot "
                "vector: {}",
                core::format_display(e.back), core::format_display(e.front));
          },
          [](const TooLargeDegree& e) {
            // The arguments follow the order of the placeholders. A value of {3, 4} reports a knot
            // vector length of 3 and a degree of 4.
            return fmt::format(
                "This knot vector is too short compared to the degree.\nthe length of knot_vec: {}\nthe "
                "degree: {}",
                e.knot_count, e.degree);
          },
          [](const CannotRemoveKnot& e) {
            // The index is printed as stored, with no shift to counting from one, so index 0 reads
            // "The 0.th knot".
            return fmt::format("The {}.th knot in this knot vector cannot be removed.", e.index);
          },
          [](const TooShortKnotVector& e) {
            // Both arguments are counts of the same type, so the compiler would not notice if they
            // were exchanged.
            return fmt::format(
                "The knot vector must be more than the control points.\nthe length of knot_vec: {}\nthe "
                "number of control points: {}",
                e.knot_count, e.control_point_count);
          },
          [](const TmeshNonCubicDegree& e) {
            return fmt::format(
                "The B-spline surface must be cubic (degree 3) in both directions, got ({}, {}).",
                e.u_degree, e.v_degree);
          },
          [](const TnurccBadConnectionConditions& e) {
            // The edges keep the order in which the error stores them.
            return fmt::format(
                "Automatically connecting the two edges {} and {} would result in a bad topological "
                "state.",
                e.first_edge, e.second_edge);
          },
          [&error](const auto&) { return std::string(kUnitTexts[error.index()]); },
      },
      error);
}

// The name is looked up once, before the visit, and each branch copies the view. The view points
// into a static table, so it stays valid throughout.
std::string to_debug_string(const GeometryError& error) {
  const std::string_view name = kNames[error.index()];
  return std::visit(
      Overloaded{
          [name](const DifferentBackFront& e) {
            // The debug formatter keeps the decimal part of whole numbers, so 1.0 does not shrink
            // to 1, which the display formatter is not asked to guarantee.
            return fmt::format("{}({}, {})", name, core::format_debug(e.back), core::format_debug(e.front));
          },
          [name](const TooLargeDegree& e) { return fmt::format("{}({}, {})", name, e.knot_count, e.degree); },
          [name](const CannotRemoveKnot& e) { return fmt::format("{}({})", name, e.index); },
          [name](const TooShortKnotVector& e) {
            // Counts, degrees and indices are integers and need no special number formatter.
            return fmt::format("{}({}, {})", name, e.knot_count, e.control_point_count);
          },
          [name](const TmeshNonCubicDegree& e) {
            return fmt::format("{}({}, {})", name, e.u_degree, e.v_degree);
          },
          [name](const TnurccBadConnectionConditions& e) {
            return fmt::format("{}({}, {})", name, e.first_edge, e.second_edge);
          },
          [name](const auto&) { return std::string(name); },
      },
      error);
}

}  // namespace lv::geometry
