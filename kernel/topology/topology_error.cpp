/*
 * Turns error kinds into fixed text with two switches that have no default, so a compiler that
 * warns about unhandled enumerators points out a kind missing from either. The views refer to
 * string literals, which last for the whole program, so callers may keep them.
 */
#include "kernel/topology/topology_error.hpp"

namespace lv::topology {

std::string_view to_string(TopologyError error) noexcept {
  switch (error) {
    case TopologyError::SameVertex: return "Two same vertices cannot construct an edge.";
    case TopologyError::EmptyWire: return "This wire is empty.";
    case TopologyError::NotClosedWire: return "This wire is not closed.";
    case TopologyError::NotSimpleWire: return "This wire is not simple.";
    case TopologyError::NotDisjointWires: return "Some wires has a shared vertex.";
    case TopologyError::EmptyShell: return "This shell is empty.";
    case TopologyError::NotConnected: return "This shell is not connected.";
    // The shell tests compare this sentence word for word, also behind the prefix "Solid::new: ",
    // so rewording it means changing them too.
    case TopologyError::NotClosedShell: return "This shell is not oriented and closed.";
    case TopologyError::NotManifold: return "This shell is not a manifold.";
    case TopologyError::InvalidIndex:
      return "The compressed shape refers to a vertex or edge that does not exist.";
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer.
  return "";
}

std::string_view debug_name(TopologyError error) noexcept {
  switch (error) {
    case TopologyError::SameVertex: return "SameVertex";
    case TopologyError::EmptyWire: return "EmptyWire";
    case TopologyError::NotClosedWire: return "NotClosedWire";
    case TopologyError::NotSimpleWire: return "NotSimpleWire";
    case TopologyError::NotDisjointWires: return "NotDisjointWires";
    case TopologyError::EmptyShell: return "EmptyShell";
    case TopologyError::NotConnected: return "NotConnected";
    case TopologyError::NotClosedShell: return "NotClosedShell";
    case TopologyError::NotManifold: return "NotManifold";
    case TopologyError::InvalidIndex: return "InvalidIndex";
  }
  return "";
}

}  // namespace lv::topology
