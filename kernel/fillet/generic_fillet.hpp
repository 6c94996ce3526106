#pragma once
// The blend strategy that hands one shell's selected edges to the fillet
// engine: refuses an edge that runs on tangentially into an unselected sharp
// edge, chooses the number of cross-sections from the edges' shapes, works on
// a private copy of the shell (selected intersection edges approximated by
// cubic B-splines), converts it to the engine's form and back, and checks
// that the result is closed and that every selected edge was blended. Round
// fillets and chamfers alike; errors are the user's texts with their hints.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/api/kernel_error.hpp"
#include "kernel/fillet/fillet_error.hpp"
#include "kernel/fillet/fillet_shell.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

// With this environment variable present (read at each use), an engine
// result that is not closed is dropped for the shell as it was before.
inline constexpr const char* kFilletStrictClosedSwitch = "KN_FILLET_STRICT_CLOSED";

// Cross-sections per edge: a line's, the bounds of the count, the count for a
// curve that is neither line nor circle, and the circle rule's angle step.
inline constexpr std::uint64_t kLineSections = 5;
inline constexpr std::uint64_t kMinSections = 5;
inline constexpr std::uint64_t kMaxSections = 96;
inline constexpr std::uint64_t kOtherShapeSections = 24;
inline constexpr double kSectionAngleStep = 0.04;

// The new faces of the shell, or the error to show. `faces` are one shell's
// faces, `selected` the edges to blend as the shell holds them (repetitions
// allowed), `ids` their edge ids (messages only), `size` above 1e-6,
// `label` "fillet" or "chamfer".
[[nodiscard]] std::expected<std::vector<topology::Face>, api::KernelError> generic_fillet(
    std::span<const topology::Face> faces, std::span<const topology::Edge> selected,
    std::span<const std::uint32_t> ids, double size, bool chamfer, std::string_view label);

// The tangent run-on check alone: the error for the first selected edge that
// runs on tangentially, at one of its ends, into an unselected edge between
// faces that do not meet smoothly.
[[nodiscard]] std::expected<void, api::KernelError> check_tangent_run_on(std::span<const topology::Face> faces,
                                                                        std::span<const topology::Edge> selected,
                                                                        std::span<const std::uint32_t> ids,
                                                                        std::string_view label);

// The engine's cross-section count for the selection: the largest over the
// edges (5 for a line, the circle rule for an arc, 24 otherwise), then held
// to [5, 96].
[[nodiscard]] std::uint64_t section_count(std::span<const topology::Edge> selected, double size);

// The user's error for an engine error.
[[nodiscard]] api::KernelError engine_error_message(const FilletError& error, std::span<const std::uint32_t> ids,
                                                    double size, std::string_view label);

// Whether every edge of the engine shell is used by exactly two face
// boundaries, once in each direction, each as seen from its face.
[[nodiscard]] bool engine_shell_closed(const FilletShell& shell);

// The tolerance the selected intersection edges of the faces are fitted to:
// 1e-6 of the part's size (vertex_extent: twice the reach of its vertices
// from their mean), at least 1e-6; the same wherever the part lies and
// however it is turned.
[[nodiscard]] double intersection_fit_tolerance(std::span<const topology::Face> faces);

// The exact segment or arc a selected intersection edge is, read as the
// Boolean reads the seams it leaves (a plane and a cylinder side at right
// angles meet in a circle, two planes in a line), at `tol`; none for any
// other curve. A fitted spline stands only for the curves that are not
// these: the engine blends a circular edge by its exact surface of
// revolution, and a spline within tol of the circle is no circle to it.
[[nodiscard]] std::optional<geometry::Curve> exact_intersection_edge(const topology::Edge& edge, double tol);

// The selected intersection curve replaced by a degree-3 B-spline within
// `tol` of both its surfaces (8 spans, doubled up to 512); none when no
// approximation is close enough or the curve cannot be sampled.
[[nodiscard]] std::optional<geometry::Curve> approximate_intersection_edge(const geometry::IntersectionCurve& curve,
                                                                           double tol);

}  // namespace lv::fillet
