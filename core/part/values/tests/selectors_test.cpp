/*
 * Checks how face and edge selectors are read from JSON, written back and judged empty. Both kinds
 * accept an object or an array whose positions follow the writing order, and both leave unset
 * members out of the output. Each successful form is compared as a struct, and samples go through
 * the text and through the JSON value to show that nothing is lost on either path. Refusals are
 * compared by their full message, which makes the wording and the order in which members are
 * judged part of the contract.
 */
#include "core/part/values/selectors.hpp"

#include <gtest/gtest.h>

#include "core/part/values/tests/json_fixture.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {
namespace {

using testing_json::parse;

// Returns "<read>" when the text is accepted, so that a missing refusal appears as a text
// difference. The mode is passed on because it alters the wording for arrays that are too long.
std::string face_error(const char* text, TooLongArray mode = TooLongArray::ElementsInSequence) {
  auto r = read_face_selector(parse(text), mode);
  return r ? "<read>" : r.error().message;
}
std::string edge_error(const char* text) {
  auto r = read_edge_selector(parse(text));
  return r ? "<read>" : r.error().message;
}

std::string written(const FaceSelector& s) {
  std::string out;
  json::JsonWriter w(out);
  write_face_selector(w, s);
  return out;
}
std::string written(const EdgeSelector& s) {
  std::string out;
  json::JsonWriter w(out);
  write_edge_selector(w, s);
  return out;
}

TEST(FaceSelector, ReadsObjectAndArrayForms) {
  FaceSelector plane_max_z;
  plane_max_z.plane = BoundsSide::MaxZ;
  EXPECT_EQ(read_face_selector(parse("{}")), FaceSelector{});
  EXPECT_EQ(read_face_selector(parse("{\"plane\": \"max_z\"}")), plane_max_z);
  // The map spelling of a variant, with null as its content, gives the same value as the bare
  // string.
  EXPECT_EQ(read_face_selector(parse("{\"plane\": {\"max_z\": null}}")), plane_max_z);
  // The plane is the second element of the array form, so a null has to hold the place of near.
  EXPECT_EQ(read_face_selector(parse("[null, \"max_z\"]")), plane_max_z);
  // A null member equals one that is left out, so radius does not become a criterion.
  EXPECT_EQ(read_face_selector(parse("{\"radius\": null, \"plane\": \"max_z\"}")), plane_max_z);

  // Sets the nine criteria that come before names. The second id, 4294967295, is the largest value
  // a 32-bit unsigned id can hold.
  const auto full = read_face_selector(parse(
      R"({"near": [[1, 2, "h"]], "plane": "min_x", "normal": "+Z", "ids": [3, 4294967295],
          "surface": "cylinder", "radius": "d/2", "diameter": 6, "concave": true, "axis": "Y"})"));
  ASSERT_TRUE(full.has_value()) << full.error().message;
  EXPECT_EQ(full->near, (std::vector<ExprPoint3>{{1.0, 2.0, "h"}}));
  EXPECT_EQ(full->normal, SignedAxis::PlusZ);
  EXPECT_EQ(full->ids, (std::vector<std::uint32_t>{3, 4294967295u}));
  EXPECT_EQ(full->surface, SurfaceKind::Cylinder);
  EXPECT_EQ(full->radius, Expr("d/2"));
  // An expression keeps its kind: 6 is read as a number and written as 6, while "d/2" stays text
  // and is not evaluated here.
  EXPECT_EQ(full->diameter, Expr(6.0));
  EXPECT_EQ(full->concave, true);
  EXPECT_EQ(full->axis, AxisName::Y);
  // Written in declaration order and read back unchanged.
  EXPECT_EQ(written(*full),
            R"({"near":[[1,2,"h"]],"plane":"min_x","normal":"+Z","ids":[3,4294967295],)"
            R"("surface":"cylinder","radius":"d/2","diameter":6,"concave":true,"axis":"Y"})");
  EXPECT_EQ(read_face_selector(parse(written(*full))), *full);
  EXPECT_EQ(read_face_selector(face_selector_to_value(*full)), *full);
  EXPECT_EQ(written(FaceSelector{}), "{}");
}

// What each near pick named: read and written beside the points, compact,
// in the selector's last place; entries may be null; old selectors without
// the member read as before.
TEST(FaceSelector, PickNamesReadWriteAndRefuse) {
  // The null entry keeps its place in the list, so the second name still lines up with the second
  // near point when one pick has no name.
  const auto face = read_face_selector(parse(
      R"({"near": [[1, 2, 3], [4, 5, 6]], "names": [{"name": "f1:+z", "kind": "plane", "normal": "+Z"}, null]})"));
  ASSERT_TRUE(face.has_value()) << face.error().message;
  ASSERT_TRUE(face->names.has_value());
  ASSERT_EQ(face->names->size(), 2u);
  // The fields are name, kind, axis and normal in that order; a plane pick has a normal and no
  // axis, so the third is empty.
  EXPECT_EQ((*face->names)[0], (PickName{"f1:+z", PickKind::Plane, std::nullopt, SignedAxis::PlusZ}));
  EXPECT_FALSE((*face->names)[1].has_value());
  EXPECT_EQ(written(*face), R"({"near":[[1,2,3],[4,5,6]],"names":[{"name":"f1:+z","kind":"plane","normal":"+Z"},null]})");
  EXPECT_EQ(read_face_selector(face_selector_to_value(*face)), *face);
  // Names pick nothing of their own.
  FaceSelector only_names;
  // A selector that holds nothing but names counts as empty, since names only describe picks made
  // by near. Code that tests is_empty must not expect names to change the answer.
  only_names.names = PickNames{PickName{"f1:+z"}};
  EXPECT_TRUE(is_empty(only_names));

  const auto edge = read_edge_selector(parse(
      R"({"near": [[0, 0, 5]], "names": [{"name": "f1:+x|f1:+y", "kind": "line", "axis": "Z"}]})"));
  ASSERT_TRUE(edge.has_value()) << edge.error().message;
  EXPECT_EQ(written(*edge), R"({"near":[[0,0,5]],"names":[{"name":"f1:+x|f1:+y","kind":"line","axis":"Z"}]})");
  EXPECT_EQ(read_edge_selector(edge_selector_to_value(*edge)), *edge);
  // Without the member, names stays unset instead of becoming an empty list, which is why the
  // result equals this selector.
  EdgeSelector plain;
  plain.near = std::vector<ExprPoint3>{{0.0, 0.0, 5.0}};
  EXPECT_EQ(read_edge_selector(parse(R"({"near": [[0, 0, 5]]})")), plain);

  struct Case {
    const char* text;
    const char* message;
  };
  // These go through the edge reader, yet the accepted kinds include surfaces such as plane and
  // torus: both selectors share one list of kinds. An entry must be null or have a name.
  const Case cases[] = {
      {R"({"names": {"name": "a"}})", "invalid type: map, expected a sequence"},
      {R"({"names": [{"kind": "line"}]})", "missing field `name`"},
      {R"({"names": [{"name": 3}]})", "invalid type: integer `3`, expected a string"},
      {R"({"names": [{"name": "a", "kind": "edge"}]})",
       "unknown variant `edge`, expected one of `line`, `circle`, `curve`, `plane`, `cylinder`, `cone`, `sphere`, "
       "`torus`, `freeform`"},
      {R"({"names": [{"name": "a", "side": 1}]})", "unknown field `side`, expected one of `name`, `kind`, `axis`, `normal`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(edge_error(c.text), c.message);
  }
}

TEST(FaceSelector, ReadingErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The messages tell the wrong kind of number from one out of range: 1.5 is an invalid type for
  // an id and -1 an invalid value. The array ["+Z"] fails on near, its first position, and not on
  // normal. A point that is too short and one that is too long get different phrases.
  const Case cases[] = {
      {R"({"plane": {"max_z": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"plane": {}})", "invalid value: map, expected map with a single key"},
      {R"({"plane": "MAX_Z"})",
       "unknown variant `MAX_Z`, expected one of `max_x`, `min_x`, `max_y`, `min_y`, `max_z`, `min_z`"},
      {R"({"normal": "up"})", "unknown variant `up`, expected one of `+X`, `-X`, `+Y`, `-Y`, `+Z`, `-Z`"},
      {R"({"radius": true})", "data did not match any variant of untagged enum Expr"},
      {R"({"near": [[1, 2]]})", "invalid length 2, expected an array of length 3"},
      {R"({"near": [[1, 2, 3, 4]]})", "invalid length 4, expected 3 elements in sequence"},
      {R"({"near": "here"})", "invalid type: string \"here\", expected a sequence"},
      {R"({"ids": [3, -1]})", "invalid value: integer `-1`, expected u32"},
      {R"({"ids": [1.5]})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"concave": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"normal": "+Z", "colour": "red"})",
       "unknown field `colour`, expected one of `near`, `plane`, `normal`, `ids`, `surface`, `radius`, "
       "`diameter`, `concave`, `axis`, `names`"},
      // Members are judged in key order: `axis` sorts before `normal`.
      {R"({"normal": "up", "axis": "x"})", "unknown variant `x`, expected one of `X`, `Y`, `Z`"},
      {R"(["+Z"])", "invalid type: string \"+Z\", expected a sequence"},
      {"[null, null, null, null, null, null, null, null, null, null, null]",
       "invalid length 11, expected 10 elements in sequence"},
      {"\"top\"", "invalid type: string \"top\", expected struct FaceSelector"},
      {"null", "invalid type: null, expected struct FaceSelector"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(face_error(c.text), c.message);
  }
  // The document records' convention for arrays with elements to spare.
  EXPECT_EQ(face_error("[null, null, null, null, null, null, null, null, null, null, null]",
                       TooLongArray::FewerElementsInArray),
            "invalid length 11, expected fewer elements in array");
  // The mode reaches the points inside near as well: the same four-element point is reported as
  // "expected 3 elements in sequence" in the table above, where the default applies.
  EXPECT_EQ(face_error(R"({"near": [[1, 2, 3, 4]]})", TooLongArray::FewerElementsInArray),
            "invalid length 4, expected fewer elements in array");
}

TEST(EdgeSelector, ReadsWritesAndRefuses) {
  // An explicit false is kept apart from an unset member, so all has three states: unset, false
  // and true.
  EdgeSelector empty_all;
  empty_all.all = false;
  EXPECT_EQ(read_edge_selector(parse("{}")), EdgeSelector{});
  EXPECT_EQ(written(EdgeSelector{}), "{}");
  EXPECT_EQ(read_edge_selector(parse("{\"all\": false}")), empty_all);

  // The array order for edges is all, parallel, type and onward. The leading null leaves all unset
  // rather than false, which the last check of this group confirms.
  const auto arr = read_edge_selector(parse(R"([null, "Z", "line"])"));
  ASSERT_TRUE(arr.has_value());
  EXPECT_EQ(arr->parallel, AxisName::Z);
  EXPECT_EQ(arr->type, EdgeType::Line);
  EXPECT_FALSE(arr->all.has_value());
  EXPECT_EQ(read_edge_selector(parse("[true]"))->all, true);

  EdgeSelector s;
  s.type = EdgeType::Circle;
  s.radius = 3.0;
  s.near = std::vector<ExprPoint3>{{0.0, 0.0, "t"}};
  // A list that is set but has no entries is written as [] and read back as such; only an unset
  // list is left out. Dropping it in the writer would break the round trips below.
  s.ids = std::vector<std::uint32_t>{};
  EXPECT_EQ(written(s), R"({"type":"circle","radius":3,"near":[[0,0,"t"]],"ids":[]})");
  EXPECT_EQ(read_edge_selector(parse(written(s))), s);
  EXPECT_EQ(read_edge_selector(edge_selector_to_value(s)), s);
  // Whole numbers are written without a fraction, 3.0 as 3, while 2.5 keeps its digits.
  s.radius = 2.5;
  EXPECT_EQ(written(s), R"({"type":"circle","radius":2.5,"near":[[0,0,"t"]],"ids":[]})");

  struct Case {
    const char* text;
    const char* message;
  };
  // The id 4294967296 is one above the 32-bit limit and is refused rather than wrapped to 0. A
  // bare point is no substitute for a list of points: in [1, 2, 3] the reader takes 1 as the first
  // point and refuses it.
  const Case cases[] = {
      {R"({"edge": 1})",
       "unknown field `edge`, expected one of `all`, `parallel`, `type`, `plane`, `radius`, `near`, `ids`, `names`"},
      {"\"all\"", "invalid type: string \"all\", expected struct EdgeSelector"},
      {"[null, null, null, null, null, null, null, null, null]", "invalid length 9, expected 8 elements in sequence"},
      {R"({"all": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"type": "arc"})", "unknown variant `arc`, expected one of `line`, `circle`, `curve`"},
      {R"({"plane": "top"})",
       "unknown variant `top`, expected one of `max_x`, `min_x`, `max_y`, `min_y`, `max_z`, `min_z`"},
      {R"({"ids": [4294967296]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"near": [1, 2, 3]})", "invalid type: integer `1`, expected an array of length 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(edge_error(c.text), c.message);
  }
}

TEST(Selectors, Emptiness) {
  EXPECT_TRUE(is_empty(FaceSelector{}));
  FaceSelector f;
  // For a face, an ids list that is given counts even without entries: the selector is then a
  // criterion that lists no face, which differs from having no criterion.
  f.ids = std::vector<std::uint32_t>{};
  EXPECT_FALSE(is_empty(f));

  EdgeSelector e;
  EXPECT_TRUE(is_empty(e));
  // Edges are judged by content instead: false and empty lists ask for nothing, so the selector
  // stays empty until all becomes true. Making both kinds follow one rule would break one half of
  // this test.
  e.all = false;
  e.near = std::vector<ExprPoint3>{};
  e.ids = std::vector<std::uint32_t>{};
  EXPECT_TRUE(is_empty(e));  // given but saying nothing
  e.all = true;
  EXPECT_FALSE(is_empty(e));
}

}  // namespace
}  // namespace lv::part
