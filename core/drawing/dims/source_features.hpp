#pragma once
// What the automatic dimensions of a drawing need to know of its source
// bodies beyond their edges: the chamfers (the edges a chamfer callout points
// at, its leg and angle, and whether it rings a hole or a shaft end) and the
// outlines of the extruded pockets, bosses and cut-outs (at the opening and
// at the floor, with the depth between them). Edges are named by their scene
// ids ("{body}:e{edge id}"), as the views' edges are.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kernel/core/vector.hpp"

namespace lv::drawing::dims {

// A chamfer that goes all the way round an axis (a hole's rim, a shaft's
// end): the circle of its rim.
struct ChamferRing {
  core::Point3 centre{};
  core::Vector3 axis{};
  double radius = 0.0;
  friend bool operator==(const ChamferRing&, const ChamferRing&) = default;
};

struct SourceChamfer {
  // The edges where the chamfer meets its first face (a plane when it has
  // one): what a callout points at. In chain order.
  std::vector<std::string> rims{};
  // The straight ends of its flat strips, where the faces that cut a strip
  // off meet it: seen along the strip, each is the chamfer's section, a
  // line whose run along x or y is a leg.
  std::vector<std::string> bevels{};
  double distance = 0.0;  // the leg along the first face, mm
  double angle = 0.0;     // between the chamfer and the first face, degrees
  std::optional<ChamferRing> ring{};
  friend bool operator==(const SourceChamfer&, const SourceChamfer&) = default;
};

enum class PocketKind : std::uint8_t { Pocket, Boss, Cutout };

struct SourcePocket {
  PocketKind kind = PocketKind::Pocket;
  // Out of the material through the opening (pocket, cut-out), up from the
  // base (boss).
  core::Vector3 normal{};
  double rim_offset = 0.0;  // the opening's (a boss's top's) plane: p . normal
  double depth = 0.0;       // down to the floor, the far side or the base
  std::vector<std::string> rims{};    // the outline at the opening or the top
  std::vector<std::string> floors{};  // at the floor, the far side or the base
  std::optional<std::string> feature{};  // the part feature that made it, once screened
  friend bool operator==(const SourcePocket&, const SourcePocket&) = default;
};

struct SourceFeatures {
  std::vector<SourceChamfer> chamfers{};
  std::vector<SourcePocket> pockets{};
  friend bool operator==(const SourceFeatures&, const SourceFeatures&) = default;
};

}  // namespace lv::drawing::dims
