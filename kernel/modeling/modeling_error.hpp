#pragma once
// The one error value of the modeling layer, the layer that builds faces and
// solids from wires: a wrapped topology error, or a wire, loop or arc problem
// of its own. Callers show the text after their own prefix ("cannot make a
// planar face from the profile: {}", "cylinder base: {}", "sphere edge: {}").

#include <string_view>
#include <variant>

#include "kernel/topology/topology_error.hpp"

namespace lv::modeling {

struct WireNotPlanar {
  friend bool operator==(const WireNotPlanar&, const WireNotPlanar&) = default;
};
struct HomotopyEdgeCountMismatch {
  friend bool operator==(const HomotopyEdgeCountMismatch&, const HomotopyEdgeCountMismatch&) = default;
};
struct WireNotClosed {
  friend bool operator==(const WireNotClosed&, const WireNotClosed&) = default;
};
struct AmbiguousLoopNesting {
  friend bool operator==(const AmbiguousLoopNesting&, const AmbiguousLoopNesting&) = default;
};
struct NoOuterLoop {
  friend bool operator==(const NoOuterLoop&, const NoOuterLoop&) = default;
};
struct DegenerateArcTangent {
  friend bool operator==(const DegenerateArcTangent&, const DegenerateArcTangent&) = default;
};
struct ArcTangentParallelToChord {
  friend bool operator==(const ArcTangentParallelToChord&, const ArcTangentParallelToChord&) = default;
};

// The alternatives in their defined order; the first wraps a topology error.
using ModelingError = std::variant<topology::TopologyError, WireNotPlanar, HomotopyEdgeCountMismatch, WireNotClosed,
                                   AmbiguousLoopNesting, NoOuterLoop, DegenerateArcTangent, ArcTangentParallelToChord>;

// The display text: a wrapped topology error's own text unchanged, otherwise
// the fixed sentence of the kind, with no prefix, suffix or line end.
[[nodiscard]] std::string_view to_string(const ModelingError& error) noexcept;

}  // namespace lv::modeling
