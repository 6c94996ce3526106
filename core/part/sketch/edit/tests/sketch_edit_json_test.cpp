/*
 * Checks that a sketch edit in JSON reads to the right record or is refused with the exact
 * message. An edit has two forms: an object with its kind under "edit" and named members, or an
 * array with the kind first and the members by position. The round trip writes each sample in both
 * forms, through members_of, object_form and array_form, and expects read_sketch_edit to return an
 * equal record. Fixed tables then cover spellings the writers do not produce and faulty input, and
 * the last test covers whole lists. A new kind needs an overload in members_of and an entry in
 * sample_edits.
 */
#include "core/part/sketch/edit/sketch_edit_json.hpp"

#include <gtest/gtest.h>

#include "core/part/sketch/edit/tests/edit_fixture.hpp"

namespace lv::part {
namespace {

using edit_test::parse_json;
using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

// ---- Writing records in both forms, for the round trips ---------------------------

struct Member {
  // Only a view, which is fine for the string literals used here; a name built at run time would
  // have to outlive the member.
  std::string_view name;
  JsonValue value;
  // Left out of the object form; in the array form written only when a
  // later member is, as null where the member is optional.
  bool at_default = false;
  // Separates the defaulted members that a later one forces into the array form. An unset optional
  // is written as null, but a flag needs its real value, because the reader refuses null for a
  // boolean.
  bool nullable = false;
};

JsonValue ids(const std::vector<std::string>& list) {
  JsonArray a;
  for (const auto& s : list) a.emplace_back(s);
  return a;
}
JsonValue pt(Vec2 p) { return JsonArray{JsonValue(p.x), JsonValue(p.y)}; }
JsonValue pt3(Vec3 p) { return JsonArray{JsonValue(p.x), JsonValue(p.y), JsonValue(p.z)}; }
// A set optional counts as not default whatever its value. An unset one carries a null value and
// both marks, so the object form drops it and the array form can hold its place.
template <class T, class F>
Member opt(std::string_view name, const std::optional<T>& v, F&& to_json) {
  return v ? Member{name, to_json(*v)} : Member{name, JsonValue(), true, true};
}
// Assumes that the record's default is false: true is written, and false is left out where the
// form allows it.
Member flag(std::string_view name, bool v) { return Member{name, JsonValue(v), !v}; }
// Converters to pass to opt, for members whose type has no named function like pt.
auto num = [](double x) { return JsonValue(x); };
auto cnt = [](std::uint32_t x) { return JsonValue(x); };
auto txt = [](const std::string& s) { return JsonValue(s); };

// The order of the members is part of the test: array_form writes them by position, so it has to
// match the order the reader expects. std::visit needs an overload for each alternative, so a kind
// without one does not compile.
std::vector<Member> members_of(const SketchEdit& edit) {
  struct Visitor {
    std::vector<Member> operator()(const SketchEdit::Trim& e) const { return {{"entity", e.entity}, {"at", pt(e.at)}}; }
    std::vector<Member> operator()(const SketchEdit::Extend& e) const { return {{"entity", e.entity}, {"at", pt(e.at)}}; }
    std::vector<Member> operator()(const SketchEdit::Split& e) const { return {{"entity", e.entity}, {"at", pt(e.at)}}; }
    std::vector<Member> operator()(const SketchEdit::Offset& e) const {
      // The cap word is looked up by the enum's value, so kOffsetCapWords must list the words in
      // the order of OffsetCap. Arc is the default and is marked as such; it is not nullable, so a
      // forced cap is written as its word.
      return {{"entities", ids(e.entities)},
              {"distance", e.distance},
              opt("side", e.side, pt),
              flag("both", e.both),
              {"cap", JsonValue(kOffsetCapWords[static_cast<std::size_t>(e.cap)]), e.cap == OffsetCap::Arc},
              flag("constructionBase", e.construction_base)};
    }
    std::vector<Member> operator()(const SketchEdit::Fillet& e) const {
      return {{"corner", e.corner}, {"radius", e.radius}, flag("dimension", e.dimension)};
    }
    std::vector<Member> operator()(const SketchEdit::Chamfer& e) const {
      // The two optionals are independent. With only the angle set, distance2 still has to keep
      // its place in the array form.
      return {{"corner", e.corner}, {"distance", e.distance}, opt("distance2", e.distance2, num), opt("angle", e.angle, num)};
    }
    std::vector<Member> operator()(const SketchEdit::Mirror& e) const {
      return {{"entities", ids(e.entities)}, {"axis", e.axis}};
    }
    std::vector<Member> operator()(const SketchEdit::Move& e) const {
      return {{"entities", ids(e.entities)}, {"by", pt(e.by)}, flag("copy", e.copy)};
    }
    std::vector<Member> operator()(const SketchEdit::Rotate& e) const {
      return {{"entities", ids(e.entities)}, {"center", pt(e.center)}, {"angle", e.angle}, flag("copy", e.copy)};
    }
    std::vector<Member> operator()(const SketchEdit::Scale& e) const {
      return {{"entities", ids(e.entities)}, {"center", pt(e.center)}, {"factor", e.factor}, flag("copy", e.copy)};
    }
    std::vector<Member> operator()(const SketchEdit::LinearPattern& e) const {
      return {{"entities", ids(e.entities)}, {"direction", pt(e.direction)}, {"count", e.count},
              {"spacing", e.spacing},       opt("direction2", e.direction2, pt), opt("count2", e.count2, cnt),
              opt("spacing2", e.spacing2, num)};
    }
    std::vector<Member> operator()(const SketchEdit::CircularPattern& e) const {
      return {{"entities", ids(e.entities)}, {"center", pt(e.center)}, {"count", e.count}, opt("angle", e.angle, num)};
    }
    std::vector<Member> operator()(const SketchEdit::Explode& e) const { return {{"entity", e.entity}}; }
    std::vector<Member> operator()(const SketchEdit::Construction& e) const {
      // The member "on" has no default: reading a construction edit without it is an error. It is
      // therefore written even when false, unlike the flags of the other kinds.
      return {{"entities", ids(e.entities)}, {"on", e.on}};
    }
    std::vector<Member> operator()(const SketchEdit::Delete& e) const { return {{"entities", ids(e.entities)}}; }
    std::vector<Member> operator()(const SketchEdit::Project& e) const {
      JsonArray edges;
      for (const auto& p : e.edges) edges.push_back(pt3(p));
      return {{"edges", edges}, opt("body", e.body, txt), flag("construction", e.construction)};
    }
  };
  return std::visit(Visitor{}, edit.kind);
}

JsonValue object_form(const SketchEdit& edit) {
  JsonObject o;
  // The variant's index picks the word, so kSketchEditWords must follow the order of the
  // alternatives in SketchEdit. A swap would label a record with another kind's name.
  o.insert("edit", JsonValue(kSketchEditWords[edit.kind.index()]));
  for (auto& m : members_of(edit))
    if (!m.at_default) o.insert(std::string(m.name), std::move(m.value));
  return o;
}

// Writes the shortest array that still holds each member set to something other than its default.
// Trailing defaults are dropped, so this also tests that the reader fills them in.
JsonValue array_form(const SketchEdit& edit) {
  auto members = members_of(edit);
  // One past the last member that must be written. A chamfer with corner, distance and angle but
  // no distance2 has its last set member at index 3, so used is 4 and the array becomes
  // ["chamfer", "l1.start", 2, null, 30]. Without the angle, used is 2 and nothing follows the
  // distance.
  std::size_t used = 0;
  for (std::size_t i = 0; i < members.size(); ++i)
    if (!members[i].at_default) used = i + 1;
  JsonArray a{JsonValue(kSketchEditWords[edit.kind.index()])};
  // A default in the middle takes one of two shapes. An offset with only its cap set to none gives
  // ["offset", ["e1"], 2, null, false, "none"]: null for the unset side, but false for the flag.
  for (std::size_t i = 0; i < used; ++i)
    a.push_back(members[i].at_default && members[i].nullable ? JsonValue() : std::move(members[i].value));
  return a;
}

// Every kind once with all members set and once at its defaults.
std::vector<SketchEdit> sample_edits() {
  using E = SketchEdit;
  // Some samples set a late member and leave an earlier one out, such as the linear pattern with
  // count2 but no direction2, so that the array form has a gap to fill. Dropping those would leave
  // the null placeholders untested in the round trip.
  return {
      {E::Trim{"l2", {10, 0}}},
      {E::Extend{"a1", {-1.5, 2.25}}},
      {E::Split{"s1", {0.1, 1e-7}}},
      {E::Offset{{"l1", "a2"}, 2.5, Vec2{1, 1}, true, OffsetCap::Line, true}},
      {E::Offset{{"e1"}, -2}},
      {E::Offset{{"e1"}, 2, std::nullopt, false, OffsetCap::None}},
      {E::Fillet{"l1.end", 3, true}},
      {E::Fillet{"l1.end", 3}},
      {E::Chamfer{"l1.start", 2, 3.5, 40}},
      {E::Chamfer{"l1.start", 2}},
      {E::Chamfer{"l1.start", 2, std::nullopt, 30}},
      {E::Mirror{{"l1", "c1"}, "y_axis"}},
      {E::Move{{"l1"}, {5, 0}, true}},
      {E::Move{{}, {5, 0}}},
      {E::Rotate{{"l1"}, {1, 2}, 90, true}},
      {E::Rotate{{"l1"}, {1, 2}, -45}},
      {E::Scale{{"c1"}, {0, 0}, 0.5, true}},
      {E::Scale{{"c1"}, {0, 0}, 2}},
      {E::LinearPattern{{"l1"}, {1, 0}, 4, 10, Vec2{0, 1}, 3u, 7.5}},
      {E::LinearPattern{{"l1"}, {1, 0}, 4, 10}},
      {E::LinearPattern{{"l1"}, {1, 0}, 4, 10, std::nullopt, 2u}},
      {E::CircularPattern{{"c1"}, {0, 0}, 6, 90}},
      {E::CircularPattern{{"c1"}, {0, 0}, 6}},
      {E::Explode{"sl1"}},
      {E::Construction{{"l1", "l2"}, true}},
      {E::Construction{{"l1"}, false}},
      {E::Delete{{"l1", "a9"}}},
      {E::Project{{Vec3{1, 2, 3}, Vec3{-4, 5, 6.5}}, std::string("b1"), true}},
      {E::Project{{Vec3{1, 2, 3}}}},
  };
}

TEST(SketchEditJson, BothFormsOfEveryKindReadToTheRecord) {
  const auto samples = sample_edits();
  // Guards the sample list itself: a word in kSketchEditWords without a sample leaves its slot
  // false and fails after the loop.
  std::vector<bool> kinds_seen(std::size(kSketchEditWords), false);
  for (const auto& edit : samples) {
    kinds_seen[edit.kind.index()] = true;
    for (const JsonValue& form : {object_form(edit), array_form(edit)}) {
      SCOPED_TRACE(json::describe_value(form) + " of " + std::string(kSketchEditWords[edit.kind.index()]));
      const auto r = read_sketch_edit(form);
      ASSERT_TRUE(r.has_value()) << r.error();
      // Compares whole records, so a member that the reader drops or puts in the wrong place is
      // noticed, provided the sample gives it a value other than its default.
      EXPECT_EQ(*r, edit);
    }
  }
  for (bool seen : kinds_seen) EXPECT_TRUE(seen);

  // The list keeps the order.
  JsonArray list;
  // The object form is enough here, as both forms were already read one by one above.
  for (const auto& e : samples) list.push_back(object_form(e));
  const auto all = parse_sketch_edits(list);
  ASSERT_TRUE(all.has_value()) << all.error();
  EXPECT_EQ(*all, samples);
}

TEST(SketchEditJson, ReadsTheDocumentedCases) {
  using E = SketchEdit;
  struct Case {
    const char* text;
    SketchEdit expected;
  };
  // The table covers what the writers above never produce. Keys may come in any order, and
  // construction_base is read like constructionBase. A cap may be a word or a map from the word to
  // null. An optional member may be null in the object form too, with the same result as leaving
  // it out. An integer is accepted where a floating-point value is expected, and 4294967295 is the
  // largest count that fits 32 bits. Empty entity lists and a spacing of 0 are read as they stand,
  // so reading does not judge whether an edit makes sense.
  const Case cases[] = {
      {R"({"edit": "trim", "entity": "l2", "at": [10, 0]})", {E::Trim{"l2", {10, 0}}}},
      {R"(["trim", "l2", [10, 0]])", {E::Trim{"l2", {10, 0}}}},
      {R"({"at": [10, 0], "entity": "l2", "edit": "trim"})", {E::Trim{"l2", {10, 0}}}},
      {R"({"edit": "offset", "entities": ["e1"], "distance": 2})", {E::Offset{{"e1"}, 2}}},
      {R"({"edit": "offset", "entities": ["e1"], "distance": 2, "construction_base": true})",
       {E::Offset{{"e1"}, 2, std::nullopt, false, OffsetCap::Arc, true}}},
      {R"({"edit": "offset", "entities": ["e1"], "distance": 2, "constructionBase": true})",
       {E::Offset{{"e1"}, 2, std::nullopt, false, OffsetCap::Arc, true}}},
      {R"({"edit": "offset", "entities": ["e1"], "distance": 2, "cap": {"line": null}, "side": null})",
       {E::Offset{{"e1"}, 2, std::nullopt, false, OffsetCap::Line}}},
      {R"({"edit": "circular_pattern", "entities": ["c1"], "center": [0, 0], "count": 6})",
       {E::CircularPattern{{"c1"}, {0, 0}, 6}}},
      {R"({"edit": "chamfer", "corner": "l1.end", "distance": 1, "distance2": null})", {E::Chamfer{"l1.end", 1}}},
      {R"({"edit": "linear_pattern", "entities": [], "direction": [1, 0], "count": 4294967295, "spacing": 0,
           "count2": null})",
       {E::LinearPattern{{}, {1, 0}, 4294967295u, 0}}},
      {R"({"edit": "project", "edges": [[0, 0, 0]], "body": null})", {E::Project{{Vec3{0, 0, 0}}}}},
      {R"(["offset", ["e1"], 2, null, true])", {E::Offset{{"e1"}, 2, std::nullopt, true}}},
      {R"(["chamfer", "l1.end", 1, null, 45])", {E::Chamfer{"l1.end", 1, std::nullopt, 45}}},
      {R"({"edit": "move", "entities": [], "by": [1e308, -0.5]})", {E::Move{{}, {1e308, -0.5}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = read_sketch_edit(parse_json(c.text));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, c.expected);
  }
}

TEST(SketchEditJson, RefusesWithTheRecordRuleMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The messages are compared in full, so a change of wording fails here. Lengths of the array
  // form do not count the kind: ["trim", "l2"] has length 1. Too few and too many elements are
  // worded differently, for edits as well as for points. A count must be written as an integer, so
  // 6.0 is refused, and 4294967296 is one past the 32-bit range. Null is accepted only for
  // optional members, not for copy or on. Giving both spellings of constructionBase is a
  // duplicate, even though the two keys differ as text.
  const Case cases[] = {
      {R"(["trim", "l2"])", "invalid length 1, expected struct variant SketchEdit::Trim with 2 elements"},
      {R"(["trim", "l2", [10, 0], 5])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["explode"])", "invalid length 0, expected struct variant SketchEdit::Explode with 1 element"},
      {R"(["delete", [], 1])", "invalid length 2, expected 1 element in sequence"},
      {R"(["offset", ["e1"], 2, null, false, "arc", false, 1])", "invalid length 7, expected 6 elements in sequence"},
      {R"(["construction", ["l1"], null])", "invalid type: null, expected a boolean"},
      {R"({"edit": "Trim", "entity": "l2", "at": [10, 0]})",
       "unknown variant `Trim`, expected one of `trim`, `extend`, `split`, `offset`, `fillet`, `chamfer`, `mirror`, "
       "`move`, `rotate`, `scale`, `linear_pattern`, `circular_pattern`, `explode`, `construction`, `delete`, "
       "`project`"},
      {R"({"entity": "l2"})", "missing field `edit`"},
      {R"([])", "missing field `edit`"},
      {R"({"edit": 3})", "invalid type: integer `3`, expected variant identifier"},
      {R"([true])", "invalid type: boolean `true`, expected variant identifier"},
      {R"("trim")", "invalid type: string \"trim\", expected internally tagged enum SketchEdit"},
      {R"(null)", "invalid type: null, expected internally tagged enum SketchEdit"},
      {R"(4.5)", "invalid type: floating point `4.5`, expected internally tagged enum SketchEdit"},
      {R"({"edit": "offset", "entities": ["e1"], "distance": "2"})", "invalid type: string \"2\", expected f64"},
      {R"({"edit": "circular_pattern", "entities": ["c1"], "center": [0, 0], "count": 6.0})",
       "invalid type: floating point `6.0`, expected u32"},
      {R"({"edit": "circular_pattern", "entities": ["c1"], "center": [0, 0], "count": -1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"edit": "circular_pattern", "entities": ["c1"], "center": [0, 0], "count": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"edit": "construction", "entities": ["l1"]})", "missing field `on`"},
      {R"({"edit": "move", "entities": ["l1"], "by": [1, 2, 3]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"edit": "move", "entities": ["l1"], "by": [1]})", "invalid length 1, expected an array of length 2"},
      {R"({"edit": "move", "entities": ["l1"], "by": {"x": 1}})", "invalid type: map, expected an array of length 2"},
      {R"({"edit": "move", "entities": ["l1"], "by": [1, "2"]})", "invalid type: string \"2\", expected f64"},
      {R"({"edit": "move", "entities": "l1", "by": [1, 2]})", "invalid type: string \"l1\", expected a sequence"},
      {R"({"edit": "move", "entities": ["l1", 2], "by": [1, 2]})", "invalid type: integer `2`, expected a string"},
      {R"({"edit": "move", "entities": ["l1"], "by": [1, 2], "copy": null})", "invalid type: null, expected a boolean"},
      {R"({"edit": "fillet", "corner": "l1.end", "radius": 3, "tangent": true})",
       "unknown field `tangent`, expected one of `corner`, `radius`, `dimension`"},
      {R"({"edit": "trim", "entity": "l1", "at": [0, 0], "side": 1})", "unknown field `side`, expected `entity` or `at`"},
      {R"({"edit": "explode", "entity": "t1", "at": 1})", "unknown field `at`, expected `entity`"},
      {R"({"edit": "offset", "entities": [], "distance": 1, "gap": 1})",
       "unknown field `gap`, expected one of `entities`, `distance`, `side`, `both`, `cap`, `constructionBase`, "
       "`construction_base`"},
      // The first fault by key order: `corner` sorts before `radius`.
      {R"({"edit": "fillet", "radius": "x", "corner": 5})", "invalid type: integer `5`, expected a string"},
      // Missing members are reported in declaration order, after the present ones.
      {R"({"edit": "trim"})", "missing field `entity`"},
      {R"({"edit": "trim", "entity": "l1"})", "missing field `at`"},
      {R"({"edit": "trim", "at": 1})", "invalid type: integer `1`, expected an array of length 2"},
      {R"({"edit": "offset", "entities": [], "distance": 1, "cap": "round"})",
       "unknown variant `round`, expected one of `arc`, `line`, `none`"},
      {R"({"edit": "offset", "entities": [], "distance": 1, "cap": {"line": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"edit": "offset", "entities": [], "distance": 1, "cap": {"line": {}}})", "invalid type: map, expected unit"},
      {R"({"edit": "offset", "entities": [], "distance": 1, "cap": {}})", "invalid value: map, expected map with a single key"},
      {R"({"edit": "offset", "entities": [], "distance": 1, "cap": {"arc": null, "line": null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"edit": "offset", "entities": [], "distance": 1, "cap": 2})", "invalid type: integer `2`, expected string or map"},
      {R"({"edit": "offset", "entities": [], "distance": 1, "constructionBase": true, "construction_base": false})",
       "duplicate field `constructionBase`"},
      {R"({"edit": "project", "edges": [[1, 2]]})", "invalid length 2, expected an array of length 3"},
      {R"({"edit": "project", "edges": [[1, 2, 3, 4]]})", "invalid length 4, expected 3 elements in sequence"},
      {R"({"edit": "project", "edges": [[1, 2, 3]], "body": 7})", "invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = read_sketch_edit(parse_json(c.text));
    // Must stop the case here, because error() may not be called on a result that holds a value.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(SketchEditJson, ListsReadInOrderAndStopAtTheFirstFault) {
  // An empty list is a valid edit list and must not be confused with a failed read.
  const auto empty = parse_sketch_edits(parse_json("[]"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  // The third element's own message, without its position.
  const auto third = parse_sketch_edits(parse_json(
      R"([{"edit": "delete", "entities": []}, ["explode", "sl1"], {"edit": "trim", "entity": "l1"}, 5])"));
  ASSERT_FALSE(third.has_value());
  // The fourth element, 5, is faulty too, but reading has already stopped. The two good edits
  // before the fault are not returned, since the result holds either a list or an error.
  EXPECT_EQ(third.error(), "missing field `at`");

  // A single edit is not taken as a list of one, even when it would read correctly by itself.
  const auto not_list = parse_sketch_edits(parse_json(R"({"edit": "delete", "entities": []})"));
  ASSERT_FALSE(not_list.has_value());
  EXPECT_EQ(not_list.error(), "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace lv::part
