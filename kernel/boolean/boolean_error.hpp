#pragma once
// How the Boolean reports failure: the error kinds of the face pipeline, the
// entries and the tolerance ladder, with their display texts, and the
// record that describes an output shell that is not a valid boundary.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "kernel/core/vector.hpp"
#include "kernel/topology/shell_check.hpp"
#include "kernel/topology/topology_error.hpp"

namespace lv::boolean {

// What was found wrong with one output shell, printed in this field order.
struct OutputShellDiagnostic {
  std::string operation;
  std::uint64_t index = 0;
  bool empty = false;
  bool connected = false;
  topology::ShellCondition condition = topology::ShellCondition::Irregular;
  std::uint64_t boundary_loops = 0;
  std::optional<std::uint64_t> first_boundary_len;
  std::optional<core::Point3> first_boundary_front;
  std::optional<core::Point3> first_boundary_back;
  std::uint64_t singular_vertices = 0;
  std::optional<core::Point3> first_singular;
};

// The kinds, in the order of their kind byte (the variant's index).
struct ToleranceTooSmall {};
struct ClipNotInvertible {};
struct NoBooleanBackend {};
struct DivideFailed {
  std::uint64_t shell = 0;
};
struct ClassifyFailed {
  std::uint64_t shell = 0;
};
struct ConvertFailed {
  std::string name;
};
struct InvalidOutputShell {
  OutputShellDiagnostic diagnostic;
};
// The pipeline gave no result ("or", "and", or "normalized boolean" for the
// ladder's start).
struct NoBoundaryShells {
  std::string operation;
};
// A result shell failed the shell check.
struct OutputShellTopology {
  topology::TopologyError error = topology::TopologyError::EmptyShell;
  std::string operation;
};

using BooleanError = std::variant<ToleranceTooSmall, ClipNotInvertible, NoBooleanBackend, DivideFailed,
                                  ClassifyFailed, ConvertFailed, InvalidOutputShell, NoBoundaryShells,
                                  OutputShellTopology>;

// The kind byte: 0 to 8.
[[nodiscard]] inline std::uint8_t boolean_error_kind(const BooleanError& e) noexcept {
  return static_cast<std::uint8_t>(e.index());
}

// The error's display text.
[[nodiscard]] std::string boolean_error_display(const BooleanError& error);

// "Point3 [1.0, 2.0, 3.0]": each coordinate in its shortest exact form, a
// whole number keeping ".0".
[[nodiscard]] std::string point3_debug(core::Point3 p);

// Whether the Boolean's trace lines are on: LUMOVESSA_LADDER_TRACE present in
// the environment (read once per process).
[[nodiscard]] bool ladder_trace_enabled() noexcept;

}  // namespace lv::boolean
