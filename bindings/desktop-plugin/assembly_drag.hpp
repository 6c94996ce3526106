#pragma once
// The drag of a component in a trial solve, read alike for the page's
// solve_assembly and the control method: {component, grab: [x, y, z],
// target: [x, y, z]} or the array of the three, under the record rules of
// the JSON layer (no member beyond the three, each required, coordinates
// any JSON number).

#include <expected>
#include <string>

#include "kernel/core/vector.hpp"
#include "kernel/json/value.hpp"

namespace lv::desktop_plugin {

// Pull one component of an assembly by a point of it.
struct AssemblyDrag {
  std::string component;  // the component's id
  core::Point3 grab;      // the grabbed point, mm
  core::Point3 target;    // where it is pulled to, mm
  friend bool operator==(const AssemblyDrag&, const AssemblyDrag&) = default;
};

// The drag, or the reader's failure text ("struct AssemblyDrag with 3
// elements" for a short array, "missing field `target`", ...).
std::expected<AssemblyDrag, std::string> read_assembly_drag(const json::JsonValue& value);

}  // namespace lv::desktop_plugin
