/*
 * Renders a fillet error as one sentence by visiting the variant with one lambda per kind. No
 * lambda is generic, so a kind added to FilletError without its own lambda here does not compile.
 * Kinds with data put it into their sentence, which supplies the final period, so stage labels
 * carry none.
 */
#include "kernel/fillet/fillet_error.hpp"

#include <fmt/format.h>

#include "kernel/core/number_format.hpp"
#include "kernel/core/overloaded.hpp"

namespace lv::fillet {

namespace {

// Lengths and radii of the messages: four decimals.
constexpr int kMessageDecimals = 4;

using core::Overloaded;

}  // namespace

std::string to_string(const FilletError& error) {
  // std::visit needs one return type from all lambdas, so those returning a literal spell out
  // std::string; fmt::format already yields it.
  return std::visit(
      Overloaded{
          [](const VariableRadiusNotPeriodic&) -> std::string {
            return "Variable radius on closed wire requires f(0.0) ~= f(1.0).";
          },
          [](const DiscontinuousWire&) -> std::string { return "Wire must be continuous."; },
          [](const SharedFaceNotFound&) -> std::string { return "Shared face not found."; },
          [](const AdjacentFacesNotFound&) -> std::string { return "Adjacent faces not found."; },
          [](const FilletSurfaceFailed&) -> std::string { return "Fillet surface computation failed."; },
          [](const GeometryFailed& e) { return fmt::format("Geometry failed: {}.", e.stage); },
          [](const NonManifoldEdge& e) { return fmt::format("Non-manifold edge: shared by {} faces.", e.faces); },
          [](const EdgeNotFound&) -> std::string { return "Edge not found in shell."; },
          [](const UnsupportedGeometry& e) { return fmt::format("Unsupported geometry: {}.", e.what); },
          [](const VertexBlendUnsupported&) -> std::string {
            return "Three or more filleted edges meet at a vertex; vertex blends are not supported.";
          },
          [](const EdgeTooShort& e) {
            // The edge number is printed as stored: edge 2, length 1.5 and max_radius 0.75 read
            // "#2 is 1.5000 long" and "0.7500".
            return fmt::format(
                "Edge too short for fillet radius: selected edge #{} is {} long; the largest radius it allows is {}.",
                e.edge, core::format_fixed(e.length, kMessageDecimals), core::format_fixed(e.max_radius, kMessageDecimals));
          },
          [](const RadiusCountMismatch& e) {
            // Radii come first; both are std::size_t, so swapped arguments would still compile.
            return fmt::format("Per-edge radius count ({}) does not match edge count ({}).", e.radii, e.edges);
          },
      },
      error);
}

}  // namespace lv::fillet
