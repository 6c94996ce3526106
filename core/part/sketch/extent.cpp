/*
 * Folds the defining points of sketch entities into one axis-aligned box and measures its
 * diagonal. sketch_extent hands each entity's points to a single BoxAccumulator, whose two axes
 * fill independently, and reads diagonal once after the last entity. The result is an estimate of
 * size, not a tight bound on the drawn curves.
 */
#include "core/part/sketch/extent.hpp"

#include <cmath>
#include <limits>

namespace lv::part {

namespace {

struct BoxAccumulator {
  // Inverted infinities mark an empty axis: the first finite value replaces both ends, and min
  // above max tells diagonal that none came.
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();

  void add_x(double x) {
    if (!std::isfinite(x)) return;
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
  }
  void add_y(double y) {
    if (!std::isfinite(y)) return;
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  }
  void add(Vec2 p) {
    add_x(p.x);
    add_y(p.y);
  }
  // The centre pushed by r in both directions along both axes.
  void add_around(Vec2 c, double r) {
    add({c.x - r, c.y - r});
    add({c.x + r, c.y + r});
  }
  double diagonal() const {
    if (!(min_x <= max_x) || !(min_y <= max_y)) {
      // Only one axis may have finite values; the other then spans nothing.
      const double dx = min_x <= max_x ? max_x - min_x : 0.0;
      const double dy = min_y <= max_y ? max_y - min_y : 0.0;
      return std::hypot(dx, dy);
    }
    return std::hypot(max_x - min_x, max_y - min_y);
  }
};

}  // namespace

double sketch_extent(const std::vector<SketchEntity>& entities) {
  BoxAccumulator box;
  for (const auto& entity : entities) {
    std::visit(
        [&](const auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, PointEntity>) {
            box.add(e.at);
          } else if constexpr (std::is_same_v<T, LineEntity> || std::is_same_v<T, SlotEntity>) {
            box.add(e.start);
            box.add(e.end);
          } else if constexpr (std::is_same_v<T, ArcEntity> || std::is_same_v<T, ArcSlotEntity>) {
            // The bulge is not measured: centre (0, 0) with ends (1, 0) and (0, 1) adds the unit
            // square whichever way round the arc runs.
            box.add(e.center);
            box.add(e.start);
            box.add(e.end);
          } else if constexpr (std::is_same_v<T, CircleEntity>) {
            box.add_around(e.center, e.radius);
          } else if constexpr (std::is_same_v<T, SplineEntity>) {
            for (const auto& p : e.points) box.add(p);
          } else if constexpr (std::is_same_v<T, EllipseEntity> || std::is_same_v<T, EllipticalArcEntity>) {
            // The major radius is used on both axes, so rotation does not matter and an elliptical
            // arc counts as its full ellipse.
            box.add_around(e.center, dist(e.center, e.major));
          } else if constexpr (std::is_same_v<T, TextEntity>) {
            box.add(e.at);
            box.add({e.at.x + e.height, e.at.y + e.height});
          } else {
            // A new entity kind lands here and stops the build until it gets a branch.
            static_assert(std::is_same_v<T, ConicEntity>);
            box.add(e.start);
            box.add(e.end);
            box.add(e.control);
          }
        },
        entity);
  }
  return box.diagonal();
}

}  // namespace lv::part
