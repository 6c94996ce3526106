#pragma once
// Sketch entities turned into exact curves: the single curve of an entity,
// the loops that closed entities form by themselves, and slot outlines.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/part/sketch/curve.hpp"
#include "core/part/sketch/entity.hpp"

namespace lv::part {

using CurveLoop = std::vector<SketchCurve>;

// The entity's single curve; nothing for points, slots, arc slots and texts.
std::expected<std::optional<SketchCurve>, std::string> entity_curve(const SketchEntity& entity);

// The loops an entity forms on its own (circles, ellipses, closed splines,
// slots, arc slots, text contours); empty for every other kind.
std::expected<std::vector<CurveLoop>, std::string> closed_entity_loops(const SketchEntity& entity);

// The closed counter-clockwise outline of a slot or arc slot.
std::expected<CurveLoop, std::string> slot_outline(const SketchEntity& entity);

struct EllipseAxes {
  Vec2 major_dir;  // unit vector
  double major_radius = 0.0;
  double minor_radius = 0.0;
};
std::expected<EllipseAxes, std::string> ellipse_axes(Vec2 center, Vec2 major_end, double minor_radius);

// Sweep of an arc from angle a0 to a1, counter-clockwise into (0, 2*pi]: an
// end direction equal to the start direction is a full turn.
double ccw_sweep(double a0, double a1);

}  // namespace lv::part
