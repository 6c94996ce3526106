/*
 * Checks how read_measure_params turns JSON parameters into a model id, a first entity `a` and an
 * optional second entity `b`, and which error it gives when it cannot. Both tests walk a table: a
 * row's JSON is parsed, read, and then compared with an expected entity or an expected error.
 * Errors are compared as whole objects, so a change of wording in the reader shows up here as a
 * failure.
 */
#include "bindings/desktop-plugin/control/entity_refs.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/document/tests/part_fixture.hpp"

namespace lv::desktop_plugin::control {
namespace {

using document::testing::parse_json;
using measure::EntityKind;
using measure::EntityRef;

// Stands in the message of a refused entity between the parameter's name and the reader's reason,
// so it has to match the reader's text character for character.
constexpr std::string_view kShape = R"({kind: "face"|"edge"|"body"|"point", bodyId?, id?, point?})";

TEST(EntityRefs, MeasureParams) {
  const EntityRef face12{EntityKind::Face, std::nullopt, "b1", 12u, std::nullopt};
  const EntityRef point{EntityKind::Point, std::nullopt, std::nullopt, std::nullopt, core::Point3{1, 2, 3}};
  const EntityRef body{EntityKind::Body, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  const EntityRef edge{EntityKind::Edge, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  struct Case {
    std::string_view a;
    std::optional<EntityRef> read;
    std::string_view reason;  // the reader's text after the fixed message
  };
  // An entity reads from an object or from an array in the order of EntityRef's own fields. An
  // object may carry unknown members such as `colour`, and a short array leaves the rest unset,
  // but a sixth element is refused. The id must fit 32 bits: 4294967296 is 2^32, one above the
  // largest value, and is refused instead of wrapping to 0.
  const Case cases[] = {
      {R"({"kind": "face", "bodyId": "b1", "id": 12})", face12, ""},
      {R"({"kind": "face", "bodyId": "b1", "id": 12, "colour": [1]})", face12, ""},
      {R"(["point", null, null, null, [1, 2, 3]])", point, ""},
      {R"(["body"])", body, ""},
      {R"({"kind": {"edge": null}})", edge, ""},
      {"[]", std::nullopt, "invalid length 0, expected struct EntityRef with 5 elements"},
      {R"(["body", null, null, null, null, 1])", std::nullopt,
       "invalid length 6, expected fewer elements in array"},
      {R"("face")", std::nullopt, "invalid type: string \"face\", expected struct EntityRef"},
      {R"({"kind": "Face"})", std::nullopt,
       "unknown variant `Face`, expected one of `face`, `edge`, `body`, `point`"},
      {R"({"kind": "face", "id": -1})", std::nullopt, "invalid value: integer `-1`, expected u32"},
      {R"({"kind": "face", "id": 4294967296})", std::nullopt, "invalid value: integer `4294967296`, expected u32"},
      {R"({"kind": "face", "id": 2.5})", std::nullopt, "invalid type: floating point `2.5`, expected u32"},
      {R"({"kind": "point", "point": [1, 2]})", std::nullopt, "invalid length 2, expected an array of length 3"},
      {R"({"bodyId": "b1"})", std::nullopt, "missing field `kind`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    // The row's text becomes the value of `a`. No `b` is given, which is why a successful read
    // must leave it empty.
    const auto read = read_measure_params(parse_json(R"({"modelId": "m1", "a": )" + std::string(c.a) + "}"));
    if (c.read) {
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_EQ(read->model_id, "m1");
      EXPECT_EQ(read->a, *c.read);
      EXPECT_FALSE(read->b.has_value());
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), bad_request_error(fmt::format("parameter 'a' must be {}: {}", kShape, c.reason)));
    }
  }
}

TEST(EntityRefs, ModelIdAndOrder) {
  struct Case {
    std::string_view params;
    std::string error;
  };
  const std::string bad_b =
      fmt::format("parameter 'b' must be {}: invalid type: integer `5`, expected struct EntityRef", kShape);
  // The checks run in the order modelId, `a`, `b`, and the first failure is reported: with `a`
  // null and `b` 5 the error is about `a`. Null counts as not given, which is an error for `a` but
  // fine for `b`.
  const Case cases[] = {
      {R"({"modelId": 1, "a": ["body"]})", "missing string parameter 'modelId'"},
      {R"({"a": ["body"]})", "missing string parameter 'modelId'"},
      {R"(["m1"])", "missing string parameter 'modelId'"},
      {R"({"modelId": "m1"})", "missing parameter 'a' (the entity to measure)"},
      {R"({"modelId": "m1", "a": null, "b": 5})", "missing parameter 'a' (the entity to measure)"},
      {R"({"modelId": "m1", "a": ["body"], "b": 5})", bad_b},
      {R"({"modelId": "m1", "a": ["body"], "b": null})", ""},
      {R"({"modelId": "m1", "a": ["body"], "b": ["edge", "m2", "b3", 7]})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const auto read = read_measure_params(parse_json(c.params));
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error().message;
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), bad_request_error(c.error));
    }
  }
  // The table only shows that this input reads; here the second entity's content is checked, field
  // by field from its array form.
  const auto two = read_measure_params(parse_json(R"({"modelId": "m1", "a": ["body"], "b": ["edge", "m2", "b3", 7]})"));
  ASSERT_TRUE(two.has_value() && two->b.has_value());
  EXPECT_EQ(*two->b, (EntityRef{EntityKind::Edge, "m2", "b3", 7u, std::nullopt}));
}

}  // namespace
}  // namespace lv::desktop_plugin::control
