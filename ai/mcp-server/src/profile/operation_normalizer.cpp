/*
 * Rewrites add_feature operations in place before they are passed on. For each such operation the
 * body operation and target move into the feature, and then the feature's type decides the rest:
 * holes get their positions as points, while solids are checked for an "add" that has nothing to
 * add to. The batch is walked in order, because whether a body exists depends on the solids that
 * came earlier in it.
 */
#include "ai/mcp-server/src/profile/operation_normalizer.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lv::mcp {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

constexpr std::array<std::string_view, 2> kMovedKeys = {"operation", "target"};
// The order is the priority: with both holes and positions present, holes becomes points and
// positions stays where it is.
constexpr std::array<std::string_view, 3> kPointNames = {"holes", "centers", "positions"};
// Exact, case-sensitive: "Box" is not a solid-making type.
constexpr std::array<std::string_view, 8> kSolidTypes = {"extrude", "revolve", "box",      "cylinder",
                                                         "sphere",  "sweep",   "loft",     "boundary"};

bool is_text(const JsonValue* v, std::string_view text) {
  const std::string* s = v ? v->as_string() : nullptr;
  return s != nullptr && *s == text;
}

}  // namespace

bool solid_feature_type(const JsonValue* type) {
  const std::string* t = type ? type->as_string() : nullptr;
  if (t == nullptr) return false;
  for (std::string_view s : kSolidTypes) {
    if (*t == s) return true;
  }
  return false;
}

JsonValue negate_value(const JsonValue& value) {
  if (value.is_number()) return JsonValue(-*value.as_f64());
  // The parentheses make the sign cover the whole expression: a+b becomes -(a+b), where a bare
  // minus would negate only a.
  if (const std::string* text = value.as_string()) return JsonValue("-(" + *text + ")");
  return value;
}

void normalize_hole_feature(JsonObject& feature) {
  if (!feature.contains("points")) {
    for (std::string_view name : kPointNames) {
      if (auto points = feature.take(name)) {
        feature.insert("points", std::move(*points));
        break;
      }
    }
  }
  const JsonValue* symmetric = feature.find("symmetric");
  const JsonValue* x = symmetric && symmetric->is_object() ? symmetric->find("x") : nullptr;
  const JsonValue* y = symmetric && symmetric->is_object() ? symmetric->find("y") : nullptr;
  if (x == nullptr || y == nullptr) return;
  // Copies are taken while x and y are still valid; both point into the feature, which the insert
  // and erase below change.
  const JsonValue nx = negate_value(*x);
  const JsonValue ny = negate_value(*y);
  // With x 30 and y 20 this gives [-30,-20], [30,-20], [30,20], [-30,20], the corners in turn
  // around the centre.
  JsonArray points{JsonArray{nx, ny}, JsonArray{*x, ny}, JsonArray{*x, *y}, JsonArray{nx, *y}};
  feature.insert("points", std::move(points));
  feature.erase("symmetric");
}

void normalize_add_feature_ops(JsonArray& operations, bool part_has_body) {
  bool known = part_has_body;
  for (JsonValue& element : operations) {
    JsonObject* op = element.as_object();
    if (op == nullptr || !is_text(op->find("op"), "add_feature")) continue;
    std::vector<std::pair<std::string_view, JsonValue>> kept;
    for (std::string_view key : kMovedKeys) {
      if (auto value = op->take(key)) kept.emplace_back(key, std::move(*value));
    }
    JsonValue* feature_value = op->find("feature");
    JsonObject* feature = feature_value ? feature_value->as_object() : nullptr;
    if (feature == nullptr) continue;
    for (auto& [key, value] : kept) {
      // A value already inside the feature wins over the one written beside it.
      if (!feature->contains(key)) feature->insert(std::string(key), std::move(value));
    }
    const JsonValue* type = feature->find("type");
    if (is_text(type, "hole")) {
      normalize_hole_feature(*feature);
    } else if (solid_feature_type(type)) {
      // On an empty part, a box and a cylinder that both say "add" are treated differently: the
      // box loses it, and the cylinder keeps it because the box has set known by then.
      if (!known && is_text(feature->find("operation"), "add")) feature->erase("operation");
      known = true;
    }
  }
}

}  // namespace lv::mcp
