/*
 * Turns JSON values into SketchEdit records. parse_sketch_edits walks the array and passes each
 * element through read_sketch_edit to read_edit, which gives the word table, the member specs and
 * read_members to the tagged variant reader. read_members then builds a Members over the body,
 * reads the fields of one kind from it and lets finish deliver the record or the fault. The kind
 * number ties everything together: kSketchEditWords, kKindNames, kMemberNames and the switch must
 * keep the same order. The specs are built once and shared by all reads.
 */
#include "core/part/sketch/edit/sketch_edit_json.hpp"

#include <fmt/format.h>

#include <array>
#include <span>

#include "kernel/json/record.hpp"
#include "kernel/json/variant_spec.hpp"

namespace lv::part {

namespace {

using json::JsonError;
using json::JsonValue;
using json::RecordSpec;
template <class T>
using Result = std::expected<T, JsonError>;

// Sizes kMemberNames. A std::array with too few rows still compiles and fills the rest with empty
// lists, so a new word in the table also needs its row of member names.
constexpr std::size_t kKindCount = std::size(kSketchEditWords);

// ---- Member values ----------------------------------------------------------

constexpr auto read_point2 = json::read_coordinates<Vec2, 2>;
constexpr auto read_point3 = json::read_coordinates<Vec3, 3>;

// A plain function rather than a direct call, so that Members can hand it on as the reader of one
// member.
Result<std::vector<std::string>> read_ids(const JsonValue& v) {
  return json::read_sequence<std::string>(v, json::read_string);
}

Result<std::vector<Vec3>> read_points3(const JsonValue& v) { return json::read_sequence<Vec3>(v, read_point3); }

// Adds no bound of its own to the unsigned 32-bit reader: whether a count makes sense for a
// pattern is not decided here.
Result<std::uint32_t> read_count(const JsonValue& v) {
  auto n = json::read_u32(v);
  if (!n) return std::unexpected(std::move(n.error()));
  return static_cast<std::uint32_t>(*n);
}

// A cap word, as a text or as a single-member object whose value is null.
Result<OffsetCap> read_cap(const JsonValue& v) {
  // The result is the position of the word in kOffsetCapWords and is cast straight to the enum, so
  // the table must list its words in the order of the OffsetCap values.
  auto i = json::read_unit_word(v, kOffsetCapWords);
  if (!i) return std::unexpected(std::move(i.error()));
  return static_cast<OffsetCap>(*i);
}

// ---- Record specs -----------------------------------------------------------

// The member names of each kind in declaration order; the object form of an
// offset also accepts `construction_base` for `constructionBase`.
const std::array<std::vector<std::string_view>, kKindCount> kMemberNames = {{
    {"entity", "at"},
    {"entity", "at"},
    {"entity", "at"},
    {"entities", "distance", "side", "both", "cap", "constructionBase"},
    {"corner", "radius", "dimension"},
    {"corner", "distance", "distance2", "angle"},
    {"entities", "axis"},
    {"entities", "by", "copy"},
    {"entities", "center", "angle", "copy"},
    {"entities", "center", "factor", "copy"},
    {"entities", "direction", "count", "spacing", "direction2", "count2", "spacing2"},
    {"entities", "center", "count", "angle"},
    {"entity"},
    {"entities", "on"},
    {"entities"},
    {"edges", "body", "construction"},
}};

// Indexed by kind number like kMemberNames: entry 3 is Offset here, {"entities", "distance", ...}
// there and case 3 in read_members. Moving an entry in one of them pairs a kind with the members
// of another.
constexpr std::string_view kKindNames[] = {
    "Trim",   "Extend", "Split", "Offset",        "Fillet",          "Chamfer",      "Mirror", "Move",
    "Rotate", "Scale",  "LinearPattern", "CircularPattern", "Explode", "Construction", "Delete", "Project"};

// The position of Offset in the tables above; it must move along if kinds are inserted before it.
constexpr std::size_t kOffsetKind = 3;
constexpr std::string_view kConstructionBaseAlias = "construction_base";

std::vector<json::VariantSpecs> build_specs() {
  auto specs = json::tagged_variant_specs("SketchEdit", "edit", kKindNames, kMemberNames);
  // The second spelling goes into the object form only. The array form finds members by position,
  // where another name would add a seventh place to the six of an offset.
  specs[kOffsetKind].object.members.push_back({kConstructionBaseAlias});
  return specs;
}

// Built on the first call and kept for the rest of the program, so the references to single specs
// that Members holds stay valid.
const std::vector<json::VariantSpecs>& kind_specs() {
  static const std::vector<json::VariantSpecs> specs = build_specs();
  return specs;
}

// The record reader of one edit's members.
class Members : public json::VariantMembers<SketchEdit> {
 public:
  // Keeps a reference to the spec, not a copy, so the spec must outlive the reader. The body goes
  // to the base class, and has() asks for it back through body().
  Members(const JsonValue& body, const RecordSpec& spec) : VariantMembers(body, spec), spec_(spec) {}

  // Whether the member is given, null or not.
  bool has(std::string_view name) const { return json::written_member(body(), spec_, name) != nullptr; }

  template <class T, class F>
  T required(std::string_view name, F&& read) {
    // Gives back a plain T, with no sign of failure in the type. Faults gather in the reader and
    // come out through finish, so a value read here must not be acted on before that.
    return reader().field_with<T>(name, std::forward<F>(read));
  }
  template <class T, class F>
  std::optional<T> optional(std::string_view name, F&& read) {
    return reader().optional_with<T>(name, std::forward<F>(read));
  }
  // Absent gives the fallback; null is refused like any other value of the
  // wrong type.
  template <class T, class F>
  T defaulted(std::string_view name, T fallback, F&& read) {
    return reader().defaulted_with<T>(name, std::move(fallback), std::forward<F>(read));
  }
  // Enters a fault found outside the reader's own checks, such as one member given under two
  // spellings.
  void report(std::string_view name, JsonError error) { reader().report(name, std::move(error)); }

  // Any text will do as an id here; whether an entity has that id is found out only when the edit
  // is applied.
  std::string id(std::string_view name) { return text(name); }
  std::vector<std::string> ids(std::string_view name) { return required<std::vector<std::string>>(name, read_ids); }
  Vec2 point(std::string_view name) { return required<Vec2>(name, read_point2); }
  double number(std::string_view name) { return required<double>(name, json::read_f64); }

 private:
  const RecordSpec& spec_;
};

// `constructionBase`, or in the object form its other spelling; both at
// once is a repeated member.
bool read_construction_base(Members& m) {
  // The array form has a single place for this member, so there is no second spelling to look for.
  if (!m.object_form()) return m.flag("constructionBase");
  const bool camel = m.has("constructionBase");
  const bool snake = m.has(kConstructionBaseAlias);
  // has() counts a null as given, so {"constructionBase": null, "construction_base": true} is a
  // repeated member too, not a choice of the one with a value.
  if (camel && snake) {
    m.report(kConstructionBaseAlias, json::json_error(json::duplicate_field("constructionBase")));
    // The fault is already recorded; this read only supplies the bool that the function has to
    // return.
    return m.flag("constructionBase");
  }
  // With neither spelling given this reads constructionBase, so absence is handled under the main
  // name.
  return snake ? m.flag(kConstructionBaseAlias) : m.flag("constructionBase");
}

Result<SketchEdit> read_members(std::size_t kind, const JsonValue& body, const RecordSpec& spec) {
  Members m(body, spec);
  switch (kind) {
    case 0: {
      // Braces evaluate their items from left to right, so entity is read before at and the values
      // land in the order of the struct's fields.
      SketchEdit::Trim e{m.id("entity"), m.point("at")};
      return m.finish(std::move(e));
    }
    case 1: {
      SketchEdit::Extend e{m.id("entity"), m.point("at")};
      return m.finish(std::move(e));
    }
    case 2: {
      SketchEdit::Split e{m.id("entity"), m.point("at")};
      return m.finish(std::move(e));
    }
    case 3: {
      SketchEdit::Offset e;
      e.entities = m.ids("entities");
      e.distance = m.number("distance");
      e.side = m.optional<Vec2>("side", read_point2);
      e.both = m.flag("both");
      // An offset without a cap gets Arc. The other optional member, side, stays empty instead, so
      // the edit can tell that no side was given.
      e.cap = m.defaulted<OffsetCap>("cap", OffsetCap::Arc, read_cap);
      e.construction_base = read_construction_base(m);
      return m.finish(std::move(e));
    }
    case 4: {
      SketchEdit::Fillet e;
      e.corner = m.id("corner");
      e.radius = m.number("radius");
      e.dimension = m.flag("dimension");
      return m.finish(std::move(e));
    }
    case 5: {
      SketchEdit::Chamfer e;
      e.corner = m.id("corner");
      e.distance = m.number("distance");
      // Both distance2 and angle may be given as far as this reader is concerned; the chamfer
      // itself refuses the pair.
      e.distance2 = m.optional<double>("distance2", json::read_f64);
      e.angle = m.optional<double>("angle", json::read_f64);
      return m.finish(std::move(e));
    }
    case 6: {
      SketchEdit::Mirror e;
      e.entities = m.ids("entities");
      e.axis = m.id("axis");
      return m.finish(std::move(e));
    }
    case 7: {
      SketchEdit::Move e;
      e.entities = m.ids("entities");
      e.by = m.point("by");
      e.copy = m.flag("copy");
      return m.finish(std::move(e));
    }
    case 8: {
      SketchEdit::Rotate e;
      e.entities = m.ids("entities");
      e.center = m.point("center");
      e.angle = m.number("angle");
      e.copy = m.flag("copy");
      return m.finish(std::move(e));
    }
    case 9: {
      SketchEdit::Scale e;
      e.entities = m.ids("entities");
      e.center = m.point("center");
      e.factor = m.number("factor");
      e.copy = m.flag("copy");
      return m.finish(std::move(e));
    }
    case 10: {
      SketchEdit::LinearPattern e;
      e.entities = m.ids("entities");
      e.direction = m.point("direction");
      e.count = m.required<std::uint32_t>("count", read_count);
      e.spacing = m.number("spacing");
      // The three members of the second direction are read independently of each other. A
      // direction2 without count2 passes here, and the edit has to deal with it.
      e.direction2 = m.optional<Vec2>("direction2", read_point2);
      e.count2 = m.optional<std::uint32_t>("count2", read_count);
      e.spacing2 = m.optional<double>("spacing2", json::read_f64);
      return m.finish(std::move(e));
    }
    case 11: {
      SketchEdit::CircularPattern e;
      e.entities = m.ids("entities");
      e.center = m.point("center");
      e.count = m.required<std::uint32_t>("count", read_count);
      e.angle = m.optional<double>("angle", json::read_f64);
      return m.finish(std::move(e));
    }
    case 12: {
      SketchEdit::Explode e{m.id("entity")};
      return m.finish(std::move(e));
    }
    case 13: {
      SketchEdit::Construction e;
      e.entities = m.ids("entities");
      e.on = m.required<bool>("on", json::read_bool);
      return m.finish(std::move(e));
    }
    case 14: {
      SketchEdit::Delete e{m.ids("entities")};
      return m.finish(std::move(e));
    }
    // Takes kind 15, and being the default it also lets every path return a value. A further kind
    // needs its own case above, or its body would be read as a Project.
    default: {
      SketchEdit::Project e;
      // Three coordinates per point, unlike the other edits, because these points lie on the model
      // and not in the sketch plane. An empty list is left for project_edit to refuse.
      e.edges = m.required<std::vector<Vec3>>("edges", read_points3);
      e.body = m.optional<std::string>("body", json::read_string);
      e.construction = m.flag("construction");
      return m.finish(std::move(e));
    }
  }
}

// Takes the value by copy so that it can be moved into the variant reader; the caller's JSON stays
// as it was.
Result<SketchEdit> read_edit(JsonValue v) {
  return json::read_tagged_variant<SketchEdit>(std::move(v), "edit", kSketchEditWords, "SketchEdit", kind_specs(),
                                               read_members);
}

}  // namespace

std::expected<SketchEdit, std::string> read_sketch_edit(const json::JsonValue& value) {
  auto r = read_edit(value);
  // Only the message text goes on to the caller; the rest of the JsonError is dropped here.
  if (!r) return std::unexpected(std::move(r.error().message));
  return std::move(*r);
}

std::expected<std::vector<SketchEdit>, std::string> parse_sketch_edits(const json::JsonValue& edits) {
  const auto* list = edits.as_array();
  // as_array gives null for anything but an array, and the message then describes what was found
  // instead. An empty array is fine and gives an empty list.
  if (list == nullptr)
    return std::unexpected(json::invalid_type(json::describe_value(edits), "a sequence"));
  std::vector<SketchEdit> out;
  out.reserve(list->size());
  for (const auto& e : *list) {
    auto r = read_sketch_edit(e);
    // Returning here drops the edits already read, so the caller gets the complete list or none of
    // it.
    if (!r) return std::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace lv::part
