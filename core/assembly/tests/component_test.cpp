/*
 * Checks how a component record is read from JSON and how its transform becomes a placement. The
 * same input is given to two readers, one working on the text and one on an already parsed value,
 * and their results are compared with separate expectations because they differ on repeated
 * members, surplus elements and some malformed sources. Further tests look at defaults, embedded
 * parts and the positions in error messages. The placement tests map sample points through the
 * finished placement and compare coordinates, or expect an exact error text.
 */
#include "core/assembly/component.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/core/math_constants.hpp"
#include "kernel/json/tests/record_support.hpp"

namespace lv::assembly {
namespace {

using namespace json::testing_support;

// The tail of the unknown-member message for an embedded part. Names and order must match what the
// part reader prints, as the message is compared in full.
constexpr std::string_view kPartMembers =
    "one of `schema`, `name`, `units`, `parameters`, `features`, `rollback`, `references`, `material`, "
    "`appearance`, `bodyStyles`";

TEST(ComponentReaders, TextAndValueSideBySide) {
  // `text` is what reading the JSON text directly must give, `value` what reading the parsed value
  // must give; "ok" stands for success.
  struct Case {
    std::string json;
    std::string text;
    std::string value;
  };
  // A valid source, the one required member, so that a case built on it can fail only through the
  // member added after it.
  const std::string path = R"("source":{"path":"a.lvcad"})";
  const std::string unknown_kind = "unknown variant `file`, expected one of `path`, `part`, `step`, `model`";
  const std::string unknown_member =
      "unknown field `visible`, expected one of `id`, `name`, `source`, `transform`, `fixed`, `suppressed`, "
      "`color`, `material`";
  // An embedded part refuses unknown members with its own list, not with the component's.
  const std::string embedded_unknown = "unknown field `embedded`, expected " + std::string(kPartMembers);
  // The columns part where the text reader sees more than a parsed value keeps. A repeated `fixed`
  // is a duplicate in the text, but the value holds one member and reads as ok. A fourth position
  // number is "trailing characters" in the text and a wrong length in the value. In array form the
  // source is the third element, so both [] and ["c1",null] report length 2: id and name may be
  // absent, and the count is the place where the source was missing.
  const Case cases[] = {
      {"{" + path + "}", "ok", "ok"},
      {"{" + path + R"(,"transform":{}})", "ok", "ok"},
      {"{" + path + R"(,"transform":null})", "invalid type: null, expected struct Transform",
       "invalid type: null, expected struct Transform"},
      {"{" + path + R"(,"transform":{"position":null}})", "invalid type: null, expected an array of length 3",
       "invalid type: null, expected an array of length 3"},
      {"{" + path + R"(,"transform":{"rotation":null,"quaternion":null}})", "ok", "ok"},
      {"{" + path + R"(,"transform":{"position":[1,2]}})", "invalid length 2, expected an array of length 3",
       "invalid length 2, expected an array of length 3"},
      {"{" + path + R"(,"transform":{"position":[1,2,3,4]}})", "trailing characters",
       "invalid length 4, expected fewer elements in array"},
      {"{" + path + R"(,"transform":{"quaternion":[0,0,1]}})", "invalid length 3, expected an array of length 4",
       "invalid length 3, expected an array of length 4"},
      {"{" + path + R"(,"transform":{"position":[1,"a",2]}})", "invalid type: string \"a\", expected f64",
       "invalid type: string \"a\", expected f64"},
      {"{" + path + R"(,"transform":{"position":[10,0,5],"scale":1}})",
       "unknown field `scale`, expected one of `position`, `rotation`, `quaternion`",
       "unknown field `scale`, expected one of `position`, `rotation`, `quaternion`"},
      {"{" + path + R"(,"transform":[[1,2,3],[0,0,90]]})", "ok", "ok"},
      {R"({"source":"path"})", "invalid type: unit variant, expected newtype variant",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"source":"file"})", unknown_kind, unknown_kind},
      {R"({"source":{"file":"a"}})", unknown_kind, unknown_kind},
      {R"({"source":{"path":"a.lvcad","step":"b.step"}})", "expected value",
       "invalid value: map, expected map with a single key"},
      {R"({"source":{}})", "expected value", "invalid value: map, expected map with a single key"},
      {R"({"source":5})", "expected value", "invalid type: integer `5`, expected string or map"},
      {R"({"source":null})", "expected value", "invalid type: null, expected string or map"},
      {R"({"source":[1]})", "expected value", "invalid type: sequence, expected string or map"},
      {R"({"source":{"path":5}})", "invalid type: integer `5`, expected a string",
       "invalid type: integer `5`, expected a string"},
      {R"({"source":{"model":"m3"}})", "ok", "ok"},
      {R"({"id":"c1"})", "missing field `source`", "missing field `source`"},
      {"{" + path + R"(,"fixed":null})", "invalid type: null, expected a boolean",
       "invalid type: null, expected a boolean"},
      {"{" + path + R"(,"fixed":1})", "invalid type: integer `1`, expected a boolean",
       "invalid type: integer `1`, expected a boolean"},
      {"{" + path + R"(,"suppressed":"yes"})", "invalid type: string \"yes\", expected a boolean",
       "invalid type: string \"yes\", expected a boolean"},
      {"{" + path + R"(,"visible":true})", unknown_member, unknown_member},
      {"{" + path + R"(,"fixed":true,"fixed":false})", "duplicate field `fixed`", "ok"},
      {"{" + path + R"(,"color":"red"})", "ok", "ok"},
      {"{" + path + R"(,"material":"steel_1018"})", "ok", "ok"},
      {"{" + path + R"(,"material":{"name":"Oak","density":0.7}})", "ok", "ok"},
      {"{" + path + R"(,"material":5})", "data did not match any variant of untagged enum MaterialSpec",
       "data did not match any variant of untagged enum MaterialSpec"},
      {"{" + path + R"(,"material":{"name":"Oak","density":0.7,"density":0.8}})",
       "data did not match any variant of untagged enum MaterialSpec", "ok"},
      {R"(["c1",null,{"path":"a.lvcad"}])", "ok", "ok"},
      {R"(["c1",null])", "invalid length 2, expected struct Component with 8 elements",
       "invalid length 2, expected struct Component with 8 elements"},
      {R"([])", "invalid length 2, expected struct Component with 8 elements",
       "invalid length 2, expected struct Component with 8 elements"},
      {R"(["c1",null,{"path":"a"},{},false,false,null,null,1])", "trailing characters",
       "invalid length 9, expected fewer elements in array"},
      {R"({"source":{"part":{"schema":"lumovessa.part/1","name":"P","embedded":{}}}})", embedded_unknown,
       embedded_unknown},
      {R"({"source":{"part":{"schema":"lumovessa.part/1","name":"P","name":"Q"}}})", "duplicate field `name`", "ok"},
      {R"({"source":{"part":{"schema":"lumovessa.part/1","name":"P","appearance":{"opacity":1,"opacity":0.5}}}})",
       "duplicate field `opacity`", "ok"},
      {R"({"source":{"part":{"schema":"lumovessa.part/1","name":"P","material":{"name":"O","density":1,"density":2}}}})",
       "data did not match any variant of untagged enum MaterialSpec", "ok"},
      {R"({"source":{"part":{"schema":"lumovessa.part/1","name":"P","features":[{"id":"f1","type":"box","size":[1,1,1],"size":[2,2,2]}]}}})",
       "ok", "ok"},
      {R"({"source":{"part":{"schema":"lumovessa.part/1","name":"P","features":[{"id":"f1","type":"box"}]}}})",
       "feature 'f1': missing field `size`", "feature 'f1': missing field `size`"},
      {R"({"source":{"part":{"name":"P"}}})", "missing field `schema`", "missing field `schema`"},
  };
  for (const Case& c : cases) {
    // Adds the JSON to any failure below, since the loop gives no other hint which case it was.
    SCOPED_TRACE(c.json);
    // The expected texts hold no line and column. Positions exist only when reading text and are
    // checked separately through json::to_string.
    EXPECT_EQ(outcome(from_text(c.json, read_component)), c.text);
    EXPECT_EQ(outcome(from_value(c.json, component_from_value)), c.value);
  }
}

TEST(ComponentReaders, DefaultsAndStoredValues) {
  const auto c = from_text(R"({"source":{"path":"parts/a.lvcad"}})", read_component);
  ASSERT_TRUE(c);
  // Comparing the whole record shows that members left out keep the defaults of a freshly made
  // Component.
  EXPECT_EQ(*c, (Component{.source = PathSource{"parts/a.lvcad"}}));
  EXPECT_TRUE(is_identity_transform(c->transform));

  // Array form: id, name, source. The null leaves the name unset, and the elements missing at the
  // end take their defaults.
  const auto positional = from_text(R"(["c1",null,{"step":"m.step"}])", read_component);
  EXPECT_EQ(positional->id, "c1");
  EXPECT_EQ(positional->source, ComponentSource(StepSource{"m.step"}));

  const auto coloured = from_value(R"({"source":{"model":"m3"},"color":"red","material":"steel_1018"})",
                                   component_from_value);
  EXPECT_EQ(coloured->color, "red");
  EXPECT_EQ(coloured->source, ComponentSource(ModelSource{"m3"}));
  // A string material is kept as a name. The object form with name and density is the other
  // variant of the same type.
  EXPECT_EQ(coloured->material, part::MaterialSpec{std::string("steel_1018")});

  // Inside a feature of an embedded part the last of a repeated member counts.
  const auto embedded = from_text(
      R"({"source":{"part":{"schema":"lumovessa.part/1","name":"P","features":[{"id":"f1","type":"box","size":[1,1,1],"size":[2,2,2]}]}}})",
      read_component);
  ASSERT_TRUE(embedded);
  const auto& doc = *std::get<PartSource>(embedded->source).document;
  ASSERT_EQ(doc.features.size(), 1U);
  // The text gives size [1,1,1] and then [2,2,2], so 2 proves that the later one was stored.
  EXPECT_EQ(std::get<part::BoxFeature>(doc.features[0].kind).size, (part::ExprPoint3{2, 2, 2}));
  EXPECT_EQ(doc.units, "mm");
}

TEST(ComponentReaders, EmbeddedPartErrorsStandInTheAssemblyText) {
  const std::string text = "{\"source\": {\"part\": {\n  \"schema\": \"lumovessa.part/1\",\n  \"name\": \"P\",\n"
                           "  \"features\": [{\"id\": \"f1\", \"type\": \"box\"}]\n}}}";
  const auto c = from_text(text, read_component);
  ASSERT_FALSE(c);
  EXPECT_EQ(json::to_string(c.error()), "feature 'f1': missing field `size` at line 4 column 42");
}

// One sample: a point in the component's own coordinates and where the placement must put it.
struct Mapped {
  core::Point3 from;
  core::Point3 to;
};

// The ASSERT leaves only this helper, not the calling test, so later calls in that test still run.
// The small tolerance absorbs rounding, as the sine and cosine of 90 degrees do not come out as
// exact 1 and 0.
void expect_maps(const Transform& t, std::initializer_list<Mapped> points) {
  const auto placement = placement_from_transform(t);
  ASSERT_TRUE(placement) << placement.error();
  for (const Mapped& m : points) {
    const core::Point3 p = place_point(*placement, m.from);
    EXPECT_NEAR(p.x, m.to.x, 1e-12);
    EXPECT_NEAR(p.y, m.to.y, 1e-12);
    EXPECT_NEAR(p.z, m.to.z, 1e-12);
  }
}

TEST(Placement, RotationsQuaternionsAndTranslation) {
  // X first, then Z: the other order would send (1, 0, 0) to (0, 0, 1).
  expect_maps(Transform{.rotation = std::array<double, 3>{90, 0, 90}},
              {{{1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}}});
  // Order is x, y, z, w. Divided by its length, the square root of 2, this is a 90 degree turn
  // about z, which takes the x axis to the y axis.
  expect_maps(Transform{.quaternion = std::array<double, 4>{0, 0, 1, 1}}, {{{1, 0, 0}, {0, 1, 0}}});
  // Normalised first: a longer quaternion is the same turn.
  expect_maps(Transform{.quaternion = std::array<double, 4>{0, 0, 0, 2}}, {{{1, 2, 3}, {1, 2, 3}}});
  // Rotation comes before translation: 90 degrees about y takes (1, 0, 0) to (0, 0, -1), and
  // adding (10, 0, 5) gives (10, 0, 4). The other order would turn the offset as well.
  expect_maps(Transform{.position = {10, 0, 5}, .rotation = std::array<double, 3>{0, 90, 0}},
              {{{1, 0, 0}, {10, 0, 4}}});
  // A default transform has neither rotation nor quaternion and leaves points where they are.
  expect_maps(Transform{}, {{{1, 2, 3}, {1, 2, 3}}});
}

TEST(Placement, FailureTexts) {
  using lv::core::kNaN;
  using lv::core::kInf;
  struct Case {
    Transform transform;
    const char* error;
  };
  // Giving both forms of rotation is refused even when, as here, each of them means no turn at
  // all. A quaternion containing NaN gets the same text as the zero one, since neither has a
  // length to divide by.
  const Case cases[] = {
      {Transform{.position = {0, kNaN, 0}}, "transform.position must be finite numbers"},
      {Transform{.rotation = std::array<double, 3>{0, 0, 0}, .quaternion = std::array<double, 4>{0, 0, 0, 1}},
       "give transform.rotation or transform.quaternion, not both"},
      {Transform{.quaternion = std::array<double, 4>{0, 0, 0, 0}}, "transform.quaternion must be a non-zero [x, y, z, w]"},
      {Transform{.quaternion = std::array<double, 4>{kNaN, 0, 0, 1}}, "transform.quaternion must be a non-zero [x, y, z, w]"},
      {Transform{.rotation = std::array<double, 3>{0, kInf, 0}}, "transform.rotation must be finite numbers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const auto p = placement_from_transform(c.transform);
    // Failure comes back as a value, so a transform that cannot be used never yields a placement.
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), c.error);
  }
}

}  // namespace
}  // namespace lv::assembly
