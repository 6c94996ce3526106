// Sketch edits text applied to a fixture sketch. The first byte picks the
// sketch (every entity kind with relations, a projected point, crossing
// lines, a closed chain, nothing), the rest is the `edits` JSON. Nothing may
// crash or hang; on success the result must hold together: ids unique,
// `created` naming entities, every reference valid, every number finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/part/sketch/edit/edit_context.hpp"
#include "core/part/sketch/edit/sketch_edit_json.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

using namespace lv::part;

// The id is stored even when it is empty; check_relation later compares only non-empty ids.
SketchConstraint c(std::string id, ConstraintKind kind, std::vector<std::string> refs) {
  return {std::move(id), kind, std::move(refs)};
}

// The three lists go to apply_sketch_edits by const reference and are copied there, so one fixture
// can serve every run.
struct Fixture {
  std::vector<SketchEntity> entities;
  std::vector<SketchConstraint> constraints;
  std::vector<SketchDimension> dimensions;
};

Fixture all_kinds() {
  Fixture f;
  SplineEntity fit{"s1", {{0, 0}, {5, 4}, {10, -2}, {15, 1}}};
  fit.start_tangent = Vec2{1, 1};
  // Degree 3 with four control points is the smallest set for one cubic segment. The weights need
  // one value per point, and unequal ones make the curve rational.
  SplineEntity ctrl{"s2", {{0, 10}, {3, 14}, {6, 8}, {9, 12}}, SplineKind::Control};
  ctrl.degree = 3;
  ctrl.weights = std::vector<double>{1, 2, 0.5, 1};
  TextEntity text;
  text.id = "t1";
  text.at = {-10, -10};
  text.text = "Ab";
  text.height = 4;
  text.angle = 30;
  // pick_curve refuses projected geometry, so edits that pick this point reach that refusal.
  PointEntity projected{"p2"};
  projected.projected = ProjectedRef{{1, 2, 3}, std::string("b1")};
  // The coordinates agree with each kind's shape. a1 has both ends 5 from its centre (10, 0). ea1
  // has half axes 4 and 2 around (30, 10), so its end (30, 12) lies on the minor axis.
  f.entities = {PointEntity{"p1", {1, 1}},
                LineEntity{"l1", {0, 0}, {20, 0}},
                LineEntity{"l2", {20, 0}, {20, 10}},
                ArcEntity{"a1", {10, 0}, {15, 0}, {10, 5}},
                CircleEntity{"c1", {5, 5}, 3},
                fit,
                ctrl,
                EllipseEntity{"e1", {30, 0}, {36, 0}, 2},
                EllipticalArcEntity{"ea1", {30, 10}, {34, 10}, 2, {34, 10}, {30, 12}},
                SlotEntity{"sl1", {-5, 0}, {-5, 8}, 2},
                ArcSlotEntity{"as1", {0, -20}, {6, -20}, {0, -14}, 1},
                text,
                ConicEntity{"cn1", {40, 0}, {50, 0}, {45, 6}, 0.6},
                projected};
  // The references take each form the final check tells apart: a whole entity (l1), a named point
  // (s1.p2, cn1.control) and a built-in (origin, x_axis).
  f.constraints = {c("k1", ConstraintKind::Coincident, {"l1.end", "l2.start"}),
                   c("k2", ConstraintKind::Horizontal, {"l1"}),
                   c("k3", ConstraintKind::Coincident, {"l1.start", "origin"}),
                   c("k4", ConstraintKind::Tangent, {"a1", "l1"}),
                   c("k5", ConstraintKind::Fix, {"s1.p2"}),
                   c("", ConstraintKind::Equal, {"c1", "sl1"}),
                   c("k7", ConstraintKind::Coincident, {"cn1.control", "x_axis"})};
  SketchDimension d;
  d.id = "d1";
  d.type = DimensionKind::Length;
  d.refs = {"l1"};
  d.value = Expr(20.0);
  d.label = Vec2{10, -3};
  f.dimensions = {d};
  // d1 is already copied into the list, so d can be reused. Its label is not reset, so d2 carries
  // the label (10, -3) too.
  d.id = "d2";
  d.type = DimensionKind::Radius;
  d.refs = {"c1"};
  d.value = Expr("r");
  f.dimensions.push_back(d);
  return f;
}

// Horizontals at y = 0, 5, 10, 15 meet verticals at x = 0, 5, 10, 15, giving 16 crossings. The v0
// ones fall on the start points of the horizontals. The circle spans 4 to 16 on both axes, so it
// cuts the lines at 5, 10 and 15 and misses those at 0.
Fixture crossing_lines() {
  Fixture f;
  for (int i = 0; i < 4; ++i) {
    f.entities.push_back(LineEntity{"h" + std::to_string(i), {0, 5.0 * i}, {20, 5.0 * i}});
    f.entities.push_back(LineEntity{"v" + std::to_string(i), {5.0 * i, -2}, {5.0 * i, 20}});
  }
  f.entities.push_back(CircleEntity{"c1", {10, 10}, 6});
  f.constraints = {c("k1", ConstraintKind::Vertical, {"v1"}), c("k2", ConstraintKind::Horizontal, {"h2"})};
  return f;
}

// The arc is a half circle of radius 5 from (10, 0) to (10, 10). Only the joint of l1 and a1 has a
// coincident constraint; the other three corners meet by equal coordinates alone.
Fixture closed_chain() {
  Fixture f;
  f.entities = {LineEntity{"l1", {0, 0}, {10, 0}}, ArcEntity{"a1", {10, 5}, {10, 0}, {10, 10}},
                LineEntity{"l2", {10, 10}, {0, 10}}, LineEntity{"l3", {0, 10}, {0, 0}}};
  f.constraints = {c("k1", ConstraintKind::Coincident, {"l1.end", "a1.start"}),
                   c("k2", ConstraintKind::Tangent, {"l1", "a1"})};
  return f;
}

// Built once, on the first call. The order is part of the input format: a first byte of 6 gives 6
// % 4 = 2, the closed chain, so reordering or adding entries changes what saved inputs mean.
const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> list = {all_kinds(), crossing_lines(), closed_chain(), Fixture{}};
  return list;
}

bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool entity_finite(const SketchEntity& e) {
  return std::visit(
      [](const auto& x) {
        // Members are probed by name, so a new kind that reuses these names is covered without a
        // change here. A probe also vouches for its partners: a kind with start must have end, and
        // one with points must have weights, or this does not compile.
        bool ok = true;
        if constexpr (requires { x.at; }) ok = ok && finite(x.at);
        if constexpr (requires { x.start; }) ok = ok && finite(x.start) && finite(x.end);
        if constexpr (requires { x.center; }) ok = ok && finite(x.center);
        if constexpr (requires { x.major; }) ok = ok && finite(x.major) && std::isfinite(x.minor_radius);
        if constexpr (requires { x.radius; }) ok = ok && std::isfinite(x.radius);
        if constexpr (requires { x.width; }) ok = ok && std::isfinite(x.width);
        if constexpr (requires { x.control; }) ok = ok && finite(x.control) && std::isfinite(x.rho);
        if constexpr (requires { x.height; }) ok = ok && std::isfinite(x.height) && std::isfinite(x.angle);
        if constexpr (requires { x.points; }) {
          for (const auto& p : x.points) ok = ok && finite(p);
          if (x.weights)
            for (double w : *x.weights) ok = ok && std::isfinite(w);
        }
        return ok;
      },
      e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Fixture& f = fixtures()[data[0] % fixtures().size()];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto value = lv::json::read_raw_json_value(text);
  if (!value) return 0;
  auto edits = parse_sketch_edits(*value);
  if (!edits) return 0;
  auto result = apply_sketch_edits(f.entities, f.constraints, f.dimensions, *edits);
  // A refused list is a normal outcome; only a successful result has to satisfy the checks below.
  if (!result) return 0;

  std::unordered_set<std::string> ids;
  for (const auto& e : result->entities) {
    if (!ids.insert(entity_id(e)).second) __builtin_trap();  // fixtures have unique ids
    if (!entity_finite(e)) __builtin_trap();
  }
  for (const auto& id : result->created)
    if (!ids.contains(id)) __builtin_trap();
  // Shared by both loops below, so a dimension may not reuse a constraint's id. Relation ids must
  // also differ from entity ids, as all of them come from one pool of used ids.
  std::unordered_set<std::string> relation_ids;
  const auto check_relation = [&](const auto& r) {
    if (r.id && !r.id->empty() && (!relation_ids.insert(*r.id).second || ids.contains(*r.id))) __builtin_trap();
    for (const auto& ref : r.refs) {
      if (is_builtin_ref(ref)) continue;
      // For "s1.p2" the dot is at 2, giving entity "s1" and point "p2". Without a dot, substr
      // takes the whole text, and the entity's existence is enough.
      const auto dot = ref.find('.');
      const std::string entity = ref.substr(0, dot);
      if (!ids.contains(entity)) __builtin_trap();
      if (dot == std::string::npos) continue;
      const SketchEntity* owner = nullptr;
      for (const auto& e : result->entities)
        if (entity_id(e) == entity) owner = &e;
      if (owner == nullptr || !point_name_valid(*owner, std::string_view(ref).substr(dot + 1))) __builtin_trap();
    }
  };
  for (const auto& r : result->constraints) check_relation(r);
  for (const auto& r : result->dimensions) {
    check_relation(r);
    if (r.label && !finite(*r.label)) __builtin_trap();
  }
  return 0;
}
