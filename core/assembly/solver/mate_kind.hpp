#pragma once
// The fourteen mate kinds in their fixed order, shared by assembly documents
// and the mate solver.

#include <array>
#include <cstdint>
#include <string_view>

namespace lv::assembly {

enum class MateKind : std::uint8_t {
  Coincident,
  Concentric,
  Distance,
  Angle,
  Parallel,
  Perpendicular,
  Tangent,
  Fixed,
  Lock,
  Gear,
  RackPinion,
  Cam,
  Symmetric,
  Width,
};
inline constexpr std::array<std::string_view, 14> kMateKindWords{
    "coincident", "concentric", "distance", "angle",     "parallel",  "perpendicular", "tangent",
    "fixed",      "lock",       "gear",     "rack_pinion", "cam",     "symmetric",     "width"};

// The kind's word; "unknown" for a value outside the fourteen (a caller's
// byte taken as a kind).
constexpr std::string_view mate_kind_word(MateKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kMateKindWords.size() ? kMateKindWords[i] : std::string_view("unknown");
}

}  // namespace lv::assembly
