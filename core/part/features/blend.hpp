#pragma once
// Edge blends: a fillet rounds the selected edges with a radius, a chamfer
// bevels them with a distance. Both pick their edges with an edge selector.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/part/features/record_io.hpp"
#include "core/part/features/shared_members.hpp"

namespace lv::part {

// The cross-section of a fillet: constant-radius (G1) or curvature-continuous
// (G2). Absent counts as circular at regeneration.
enum class FilletProfile { Circular, Curvature };
inline constexpr std::array<std::string_view, 2> kFilletProfileWords{"circular", "curvature"};
template <>
struct WordSet<FilletProfile> {
  static constexpr const auto& words = kFilletProfileWords;
};

struct Fillet {
  EdgeSelector edges;
  Expr radius;
  std::optional<std::string> target;
  std::optional<FilletProfile> profile;
  friend bool operator==(const Fillet&, const Fillet&) = default;
};

struct Chamfer {
  EdgeSelector edges;
  Expr distance;
  std::optional<std::string> target;
  friend bool operator==(const Chamfer&, const Chamfer&) = default;
};

JsonResult<Fillet> read_fillet(const json::JsonValue& v);
JsonResult<Chamfer> read_chamfer(const json::JsonValue& v);
void write_fillet_members(json::JsonWriter& w, const Fillet& f);
void write_chamfer_members(json::JsonWriter& w, const Chamfer& c);

}  // namespace lv::part
