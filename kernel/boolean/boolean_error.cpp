/*
 * Turns a BooleanError into its display text and holds the small formatting helpers that the text
 * needs. boolean_error_display visits the variant with Display, which has one overload per kind,
 * so a new kind without its own overload does not compile. Optional fields go through
 * optional_text and points through point3_debug. The trace switch at the end stands apart from the
 * formatting and shares no state with it.
 */
#include "kernel/boolean/boolean_error.hpp"

#include <fmt/format.h>

#include <array>

#include "kernel/adapter/validity.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::boolean {

namespace {

// Calls show only when a value is present, so a formatter never has to deal with an absent one.
// With the count formatter below, a value of 4 gives "Some(4)" and an empty optional gives "None".
template <class T, class F>
std::string optional_text(const std::optional<T>& value, F&& show) {
  return value ? fmt::format("Some({})", show(*value)) : std::string("None");
}

std::string bool_text(bool b) { return b ? "true" : "false"; }

struct Display {
  std::string operator()(const ToleranceTooSmall&) const { return "`tol` must be at least `TOLERANCE`."; }
  std::string operator()(const ClipNotInvertible&) const {
    return "`world_to_clip` must be invertible for `clip_half_space_z`.";
  }
  std::string operator()(const NoBooleanBackend&) const {
    return "no boolean backend available: enable `marching-ssi` (default) or link an external SSI backend.";
  }
  std::string operator()(const DivideFailed& e) const {
    return fmt::format("failed to divide faces for shell {}.", e.shell);
  }
  std::string operator()(const ClassifyFailed& e) const {
    return fmt::format("failed to classify unknown faces for shell {}.", e.shell);
  }
  std::string operator()(const ConvertFailed& e) const {
    return fmt::format("failed to convert temporary shell for `{}`.", e.name);
  }
  // The arguments must stay in the order of the placeholders: those are positional, so swapping
  // two fields of the same type would compile and print wrong values under the labels.
  std::string operator()(const InvalidOutputShell& e) const {
    const OutputShellDiagnostic& d = e.diagnostic;
    const auto count = [](std::uint64_t n) { return fmt::format("{}", n); };
    return fmt::format(
        "invalid output shell for `{}` at index {}: empty={}, connected={}, condition={}, boundary_loops={}, "
        "first_boundary_len={}, first_boundary_front={}, first_boundary_back={}, singular_vertices={}, "
        "first_singular={}.",
        d.operation, d.index, bool_text(d.empty), bool_text(d.connected), adapter::shell_condition_name(d.condition),
        d.boundary_loops, optional_text(d.first_boundary_len, count),
        optional_text(d.first_boundary_front, point3_debug), optional_text(d.first_boundary_back, point3_debug),
        d.singular_vertices, optional_text(d.first_singular, point3_debug));
  }
  // Shares its opening words with the two other output shell kinds; only the part after the colon
  // tells them apart. For the operation "and" it reads "invalid output shell for `and`: no
  // boundary shells."
  std::string operator()(const NoBoundaryShells& e) const {
    return fmt::format("invalid output shell for `{}`: no boundary shells.", e.operation);
  }
  std::string operator()(const OutputShellTopology& e) const {
    return fmt::format("invalid output shell for `{}`: {}.", e.operation, topology::to_string(e.error));
  }
};

}  // namespace

std::string boolean_error_display(const BooleanError& error) { return std::visit(Display{}, error); }

std::string point3_debug(core::Point3 p) {
  const std::array<double, 3> c{p.x, p.y, p.z};
  return core::format_debug_named("Point3", c);
}

bool ladder_trace_enabled() noexcept {
  // The static is initialised on the first call, so changing the environment after that has no
  // effect on the answer.
  static const bool on = core::env_switch_utf8("LUMOVESSA_LADDER_TRACE");
  return on;
}

}  // namespace lv::boolean
