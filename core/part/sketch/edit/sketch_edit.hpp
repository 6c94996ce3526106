#pragma once
// Sketch edits: one sketch tool action each (trim, extend, split, offset,
// fillet, chamfer, mirror, move, rotate, scale, linear and circular pattern,
// explode, construction, delete, project), read from JSON and applied to the
// solved geometry of one sketch. Members are plain numbers, never
// expressions: an edit acts on the geometry as it stands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/part/sketch/vec2.hpp"

namespace lv::part {

enum class OffsetCap { Arc, Line, None };

struct SketchEdit {
  struct Trim {
    std::string entity;
    Vec2 at;
    friend bool operator==(const Trim&, const Trim&) = default;
  };
  struct Extend {
    std::string entity;
    Vec2 at;
    friend bool operator==(const Extend&, const Extend&) = default;
  };
  struct Split {
    std::string entity;
    Vec2 at;
    friend bool operator==(const Split&, const Split&) = default;
  };
  struct Offset {
    std::vector<std::string> entities;
    double distance = 0.0;
    std::optional<Vec2> side;
    bool both = false;
    OffsetCap cap = OffsetCap::Arc;
    bool construction_base = false;
    friend bool operator==(const Offset&, const Offset&) = default;
  };
  struct Fillet {
    std::string corner;
    double radius = 0.0;
    bool dimension = false;
    friend bool operator==(const Fillet&, const Fillet&) = default;
  };
  struct Chamfer {
    std::string corner;
    double distance = 0.0;
    std::optional<double> distance2;
    std::optional<double> angle;
    friend bool operator==(const Chamfer&, const Chamfer&) = default;
  };
  struct Mirror {
    std::vector<std::string> entities;
    std::string axis;
    friend bool operator==(const Mirror&, const Mirror&) = default;
  };
  struct Move {
    std::vector<std::string> entities;
    Vec2 by;
    bool copy = false;
    friend bool operator==(const Move&, const Move&) = default;
  };
  struct Rotate {
    std::vector<std::string> entities;
    Vec2 center;
    double angle = 0.0;
    bool copy = false;
    friend bool operator==(const Rotate&, const Rotate&) = default;
  };
  struct Scale {
    std::vector<std::string> entities;
    Vec2 center;
    double factor = 0.0;
    bool copy = false;
    friend bool operator==(const Scale&, const Scale&) = default;
  };
  struct LinearPattern {
    std::vector<std::string> entities;
    Vec2 direction;
    std::uint32_t count = 0;
    double spacing = 0.0;
    std::optional<Vec2> direction2;
    std::optional<std::uint32_t> count2;
    std::optional<double> spacing2;
    friend bool operator==(const LinearPattern&, const LinearPattern&) = default;
  };
  struct CircularPattern {
    std::vector<std::string> entities;
    Vec2 center;
    std::uint32_t count = 0;
    // Degrees; nothing means a full turn.
    std::optional<double> angle;
    friend bool operator==(const CircularPattern&, const CircularPattern&) = default;
  };
  struct Explode {
    std::string entity;
    friend bool operator==(const Explode&, const Explode&) = default;
  };
  struct Construction {
    std::vector<std::string> entities;
    bool on = false;
    friend bool operator==(const Construction&, const Construction&) = default;
  };
  struct Delete {
    std::vector<std::string> entities;
    friend bool operator==(const Delete&, const Delete&) = default;
  };
  struct Project {
    // One model-space point per model edge to follow.
    std::vector<Vec3> edges;
    std::optional<std::string> body;
    bool construction = false;
    friend bool operator==(const Project&, const Project&) = default;
  };

  // Alternatives in the order of the kind words; the dispatch relies on it.
  using Kind = std::variant<Trim, Extend, Split, Offset, Fillet, Chamfer, Mirror, Move, Rotate, Scale,
                            LinearPattern, CircularPattern, Explode, Construction, Delete, Project>;
  Kind kind;
  friend bool operator==(const SketchEdit&, const SketchEdit&) = default;
};

// The `edit` words of the kinds, in declaration order.
inline constexpr std::string_view kSketchEditWords[] = {
    "trim",  "extend", "split", "offset",         "fillet",           "chamfer",
    "mirror", "move",  "rotate", "scale",         "linear_pattern",   "circular_pattern",
    "explode", "construction", "delete", "project"};

inline constexpr std::string_view kOffsetCapWords[] = {"arc", "line", "none"};

}  // namespace lv::part
