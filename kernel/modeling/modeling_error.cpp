/*
 * Turns a modeling error into its display text by visiting the variant, passing a wrapped topology
 * error on to topology::to_string.
 */
#include "kernel/modeling/modeling_error.hpp"

#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::modeling {

// There is no catch-all, so a new alternative in ModelingError needs its own lambda here. The
// sentences are string literals, so their views stay valid after the error is gone. As the
// function is noexcept, a variant left valueless would end the program, because std::visit throws
// on it.
std::string_view to_string(const ModelingError& error) noexcept {
  return std::visit(
      geometry::Overloaded{
          [](topology::TopologyError e) { return topology::to_string(e); },
          [](WireNotPlanar) -> std::string_view { return "cannot attach a plane to a wire that is not on one plane."; },
          [](HomotopyEdgeCountMismatch) -> std::string_view {
            return "The wires must contain the same number of edges to create a homotopy.";
          },
          [](WireNotClosed) -> std::string_view { return "all wires must be closed for profile construction."; },
          [](AmbiguousLoopNesting) -> std::string_view {
            return "ambiguous nesting between loops; loops may overlap or touch.";
          },
          [](NoOuterLoop) -> std::string_view {
            return "no outer loop found; at least one wire must have positive signed area.";
          },
          [](DegenerateArcTangent) -> std::string_view {
            return "circular-arc tangent is degenerate (zero or near-zero).";
          },
          [](ArcTangentParallelToChord) -> std::string_view {
            return "circular-arc tangent is parallel to the chord between the arc endpoints.";
          },
      },
      error);
}

}  // namespace lv::modeling
