#pragma once
// The checks that decide whether a list of faces bounds a region: not empty,
// connected, every edge used exactly twice in opposite directions, and a
// single fan of faces at every vertex. They read element handles only, never
// a cell's value, and take no lock.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "kernel/topology/elements.hpp"
#include "kernel/topology/topology_error.hpp"

namespace lv::topology {

// Orientation classification of a list of faces, worst first.
enum class ShellCondition : std::uint8_t {
  Irregular,  // some edge used three or more times
  Regular,    // no edge used more than twice, some edge twice in one direction
  Oriented,   // pairs opposite, some edge used once (free boundary)
  Closed,     // every edge used exactly twice, in opposite directions
};

[[nodiscard]] ShellCondition shell_condition(std::span<const Face> faces);

// EmptyShell, NotConnected, NotClosedShell or NotManifold, in that order of
// testing; success otherwise. Precondition: no wire is empty.
std::expected<void, TopologyError> shell_check(std::span<const Face> faces);

// The connected component of each face (faces joined by their vertices, a
// face's loops joined through it), numbered from 0 in the order of the
// faces that first reach them; a face without edges is a component of its
// own. Each component of a closed list of faces is closed.
[[nodiscard]] std::vector<std::size_t> face_components(std::span<const Face> faces);

}  // namespace lv::topology
