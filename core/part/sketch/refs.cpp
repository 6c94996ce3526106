/*
 * Turns text such as "l1.end" or "x_axis" into an index-based ResolvedRef, and turns such a record
 * back into coordinates. Resolving tries the built-in names first, then the entity id before the
 * first dot, then the point name after it. The kind of an entity is read from its variant index,
 * so the name table and the two switches must follow the order of the variant's alternatives. A
 * ResolvedRef stores a place in the entity vector and has meaning only together with that list.
 */
#include "core/part/sketch/refs.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace lv::part {

namespace {

// Indexed by the entity's variant index without a bounds check, so a new alternative needs an
// entry here. The words must match those find_point accepts, since they are shown when it finds
// nothing.
constexpr std::string_view kPointNamesText[] = {
    "none (use the point id itself)",
    "start, end",
    "start, end, center",
    "center",
    "start, end, p0, p1, ... (the spline points)",
    "center, major",
    "start, end, center, major",
    "start, end",
    "start, end, center",
    "at",
    "start, end, control",
};

// An arc acts as its full circle here. Kinds not listed, such as splines (index 4), fall through
// to Curve.
RefShape whole_shape(const SketchEntity& e) {
  switch (e.index()) {
    case 0:
    case 9:
      return RefShape::Point;
    case 1:
    case 7:
      return RefShape::Line;
    case 2:
    case 3:
    case 8:
      return RefShape::Circle;
    case 5:
    case 6:
      return RefShape::Ellipse;
    default:
      return RefShape::Curve;
  }
}

// The decimal index of a spline point name "p<k>", when it is one.
std::optional<std::size_t> spline_point_index(std::string_view name) {
  if (name.size() < 2 || name[0] != 'p') return std::nullopt;
  std::size_t k = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    // Stops before k * 10 + 9 could overflow; a wrapped value might look like a valid small index.
    if (k > (SIZE_MAX - 9) / 10) return std::nullopt;
    k = k * 10 + static_cast<std::size_t>(c - '0');
  }
  return k;
}

// The second value is a spline point's index and stays 0 for the other kinds.
std::optional<std::pair<PointName, std::size_t>> find_point(const SketchEntity& e, std::string_view name) {
  using P = PointName;
  const auto pick = [&](std::initializer_list<std::pair<std::string_view, P>> names)
      -> std::optional<std::pair<PointName, std::size_t>> {
    for (const auto& [word, p] : names)
      if (word == name) return std::pair{p, std::size_t{0}};
    return std::nullopt;
  };
  switch (e.index()) {
    case 0:
      return std::nullopt;
    case 1:
    case 7:
      return pick({{"start", P::Start}, {"end", P::End}});
    case 2:
    case 8:
      return pick({{"start", P::Start}, {"end", P::End}, {"center", P::Center}});
    case 3:
      return pick({{"center", P::Center}});
    case 4: {
      const std::size_t n = std::get<SplineEntity>(e).points.size();
      // Without points n - 1 would wrap to the largest size_t.
      if (n == 0) return std::nullopt;
      // Both words become an indexed Point, so equal points give equal refs: with 5 points "end"
      // and "p4" both yield index 4, and "p5" is refused.
      if (name == "start") return std::pair{P::Point, std::size_t{0}};
      if (name == "end") return std::pair{P::Point, n - 1};
      const auto k = spline_point_index(name);
      if (k && *k < n) return std::pair{P::Point, *k};
      return std::nullopt;
    }
    case 5:
      return pick({{"center", P::Center}, {"major", P::Major}});
    case 6:
      return pick({{"start", P::Start}, {"end", P::End}, {"center", P::Center}, {"major", P::Major}});
    case 9:
      return pick({{"at", P::At}});
    default:
      return pick({{"start", P::Start}, {"end", P::End}, {"control", P::Control}});
  }
}

}  // namespace

std::string_view point_names_text(const SketchEntity& entity) { return kPointNamesText[entity.index()]; }

std::expected<ResolvedRef, std::string> resolve_sketch_ref(const std::vector<SketchEntity>& entities,
                                                           std::string_view ref) {
  ResolvedRef out;
  // Built-in names are tested before the entities, so they win over an entity with the same id.
  // The shape keeps its default, Point.
  if (ref == "origin") {
    out.builtin = BuiltinRef::Origin;
    return out;
  }
  if (ref == "x_axis" || ref == "y_axis") {
    out.shape = RefShape::Line;
    out.builtin = ref == "x_axis" ? BuiltinRef::XAxis : BuiltinRef::YAxis;
    return out;
  }
  const std::size_t dot_at = ref.find('.');
  // Without a dot, dot_at is npos and substr returns the whole ref. With several dots the first
  // one splits: "a.b.c" looks up id "a" and point "b.c".
  const std::string_view id = ref.substr(0, dot_at);
  // The first entity with the id wins if ids repeat.
  const auto it = std::find_if(entities.begin(), entities.end(), [&](const SketchEntity& e) { return entity_id(e) == id; });
  if (it == entities.end()) return std::unexpected(fmt::format("unknown sketch entity '{}'", id));
  out.entity = static_cast<std::size_t>(it - entities.begin());
  if (dot_at == std::string_view::npos) {
    out.shape = whole_shape(*it);
    return out;
  }
  const auto point = find_point(*it, ref.substr(dot_at + 1));
  if (!point)
    return std::unexpected(
        fmt::format("'{}': no such point (valid for '{}': {})", ref, id, point_names_text(*it)));
  out.shape = RefShape::Point;
  out.point = point->first;
  out.point_index = point->second;
  return out;
}

std::optional<Vec2> ref_point_position(const std::vector<SketchEntity>& entities, const ResolvedRef& ref) {
  if (ref.shape != RefShape::Point) return std::nullopt;
  // Of the built-in refs resolve_sketch_ref makes, the origin alone has the shape Point; the axes
  // have already left above as lines.
  if (ref.builtin) return Vec2{};
  // Guards against a ref used with a shorter list than the one it was resolved against.
  if (ref.entity >= entities.size()) return std::nullopt;
  const SketchEntity& e = entities[ref.entity];
  // A whole entity used as a point: the point and text kinds have one position to offer.
  if (!ref.point) {
    if (const auto* p = std::get_if<PointEntity>(&e)) return p->at;
    if (const auto* t = std::get_if<TextEntity>(&e)) return t->at;
    return std::nullopt;
  }
  // The lambda is compiled once per entity type, and each requires test asks at compile time
  // whether that type has the member. A name the type lacks breaks out of the switch and yields
  // nothing instead of failing to compile.
  return std::visit(
      [&](const auto& x) -> std::optional<Vec2> {
        using T = std::decay_t<decltype(x)>;
        switch (*ref.point) {
          case PointName::At:
            if constexpr (requires { x.at; }) return x.at;
            break;
          case PointName::Start:
            if constexpr (requires { x.start; }) return x.start;
            break;
          case PointName::End:
            if constexpr (requires { x.end; }) return x.end;
            break;
          case PointName::Center:
            if constexpr (requires { x.center; }) return x.center;
            break;
          case PointName::Major:
            if constexpr (requires { x.major; }) return x.major;
            break;
          case PointName::Control:
            if constexpr (std::is_same_v<T, ConicEntity>) return x.control;
            break;
          case PointName::Point:
            // The index is tested again because the spline may have fewer points now than when the
            // ref was resolved.
            if constexpr (std::is_same_v<T, SplineEntity>)
              if (ref.point_index < x.points.size()) return x.points[ref.point_index];
            break;
        }
        return std::nullopt;
      },
      e);
}

}  // namespace lv::part
