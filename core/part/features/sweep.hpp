#pragma once
// The sweep feature: a sketch profile carried along a path, either a chain of
// straight and circular segments in a plane or a helix. The chain's segments
// are the sketch model's path-profile segments, read and written the same
// way (a sweep path is not closed back to its start, a sketch path is).

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/features/record_io.hpp"
#include "core/part/features/shared_members.hpp"
#include "core/part/sketch/sketch_json.hpp"

namespace lv::part {

enum class SweepOrientation { Frenet, Fixed };
inline constexpr std::array<std::string_view, 2> kSweepOrientationWords{"frenet", "fixed"};
template <>
struct WordSet<SweepOrientation> {
  static constexpr const auto& words = kSweepOrientationWords;
};

struct Helix {
  Expr radius;
  Expr pitch;
  Expr turns;
  std::optional<AxisName> axis;
  std::optional<ExprPoint3> origin;
  std::optional<bool> left_handed;
  friend bool operator==(const Helix&, const Helix&) = default;
};

// Regeneration requires exactly one of `segments` and `helix`; the reading
// accepts any combination.
struct SweepPath {
  std::optional<Plane> plane;
  std::optional<ExprPoint2> start;
  std::optional<std::vector<ProfileSegment>> segments;
  std::optional<Helix> helix;
  friend bool operator==(const SweepPath&, const SweepPath&) = default;
};

struct Sweep {
  std::string sketch;
  SweepPath path;
  std::optional<SweepOrientation> orientation;
  std::optional<SolidOperation> operation;
  std::optional<std::string> target;
  friend bool operator==(const Sweep&, const Sweep&) = default;
};

JsonResult<Sweep> read_sweep(const json::JsonValue& v);
void write_sweep_members(json::JsonWriter& w, const Sweep& s);

// The chain's `segments` are read and written by the sketch model's
// read_profile_segments and write_profile_segments.
JsonResult<SweepPath> read_sweep_path(const json::JsonValue& v);
JsonResult<Helix> read_helix(const json::JsonValue& v);
void write_sweep_path(json::JsonWriter& w, const SweepPath& p);
void write_helix(json::JsonWriter& w, const Helix& h);

}  // namespace lv::part
