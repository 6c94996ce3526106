#pragma once
// The failures of building and checking topology: fieldless kinds with one
// fixed English sentence each, which callers embed in their own error texts.

#include <cstdint>
#include <string_view>

namespace lv::topology {

enum class TopologyError : std::uint8_t {
  SameVertex,
  EmptyWire,
  NotClosedWire,
  NotSimpleWire,
  NotDisjointWires,
  EmptyShell,
  NotConnected,
  NotClosedShell,
  NotManifold,
  InvalidIndex,
};

// The display text of the error.
std::string_view to_string(TopologyError error) noexcept;
// The kind's name ("SameVertex", ...), its debug text.
std::string_view debug_name(TopologyError error) noexcept;

}  // namespace lv::topology
