/*
 * Checks how references are read from JSON text and where reading ends and validation begins. Text
 * is parsed to a JSON value and handed to read_reference; the tests then compare whole records or
 * exact error messages. Reading judges shape: kinds, member names, array lengths and required
 * members. Ranges and image payloads pass through unjudged, and the tests on those call
 * validate_reference on the record that was read.
 */
#include "core/part/reference.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kernel/json/json.hpp"

namespace lv::part {
namespace {

// A text that does not parse marks the test as failed but still goes on with a default value.
// EXPECT is needed here because the fatal ASSERT macros cannot be used in a function that returns
// a value.
std::expected<Reference, json::JsonError> read(std::string_view text) {
  auto v = json::read_raw_json_value(text);
  EXPECT_TRUE(v.has_value()) << text;
  return read_reference(v ? *v : json::JsonValue());
}

// The refusal cases splice further members in before the last character, so this text must end
// with the brace that closes the outer object.
constexpr std::string_view kMinimal =
    R"({"id":"r","image":{"path":"/a.png"},"plane":{"base":"XZ"},"placement":{"width":100}})";

TEST(ReadReference, MinimalReferenceTakesTheDefaults) {
  auto r = read(kMinimal);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  // The members not set here come from the type's own initialisers, so the comparison ties the
  // reader's defaults to those of Reference. The checks after it spell out three of these values.
  Reference expected{.id = "r", .image = {.path = "/a.png"}, .placement = {.width = 100.0}};
  expected.plane.base = BasePlane::XZ;
  EXPECT_EQ(*r, expected);
  EXPECT_EQ(r->opacity, 1.0);
  EXPECT_TRUE(r->visible);
  EXPECT_EQ(r->mode, ReferenceMode::Behind);
}

TEST(ReadReference, ArrayFormMatchesObjectForm) {
  // Array elements stand in the order id, name, image, plane, placement, opacity, visible, mode,
  // calibration. The nested records use the same form: placement is [origin, width, rotation] and
  // calibration is [p1, p2, distance].
  const std::string full =
      R"(["r","n",{"path":"/a.png"},{"base":"XY"},[[1,2],10,5],0.5,false,"depth",[[0,0],[1,0],2]])";
  const std::string object =
      R"({"id":"r","name":"n","image":{"path":"/a.png"},"plane":{"base":"XY"},)"
      R"("placement":{"origin":[1,2],"width":10,"rotation":5},"opacity":0.5,"visible":false,"mode":"depth",)"
      R"("calibration":{"p1":[0,0],"p2":[1,0],"distance":2}})";
  auto a = read(full);
  auto o = read(object);
  ASSERT_TRUE(a.has_value()) << a.error().message;
  ASSERT_TRUE(o.has_value()) << o.error().message;
  EXPECT_EQ(*a, *o);
  // An array may stop after placement, the last required element; the rest take their defaults. An
  // object inside an outer array is also accepted.
  auto cut = read(R"(["r","n",{"path":"/a.png"},{"base":"XY"},{"width":10}])");
  ASSERT_TRUE(cut.has_value()) << cut.error().message;
  EXPECT_EQ(cut->opacity, 1.0);
  EXPECT_FALSE(cut->calibration.has_value());
}

TEST(ReadReference, MembersAndTheirRefusals) {
  // Puts the member last in the outer object: `"zoom":1` turns the end of kMinimal into
  // `,"zoom":1}`.
  auto with = [](std::string_view member) {
    std::string text(kMinimal);
    text.insert(text.size() - 1, std::string(",") + std::string(member));
    return text;
  };
  struct Case {
    std::string text;
    std::string expected;  // "" reads
  };
  // Null stands for an absent calibration but is refused for name and mode. A mode is a bare word
  // or a map with the word as its key, matched by exact case. An unknown member is reported with
  // the keys of the record it stands in. Four array elements are too few because placement is the
  // required fifth, and ten are one more than the record has.
  const Case cases[] = {
      {with(R"("mode":"depth")"), ""},
      {with(R"("mode":{"depth":null})"), ""},
      {with(R"("mode":"Behind")"), "unknown variant `Behind`, expected `behind` or `depth`"},
      {with(R"("mode":null)"), "invalid type: null, expected string or map"},
      {with(R"("calibration":null)"), ""},
      {with(R"("name":null)"), "invalid type: null, expected a string"},
      {with(R"("visible":"true")"), "invalid type: string \"true\", expected a boolean"},
      {with(R"("opacity":1)"), ""},
      {with(R"("zoom":1)"),
       "unknown field `zoom`, expected one of `id`, `name`, `image`, `plane`, `placement`, `opacity`, "
       "`visible`, `mode`, `calibration`"},
      {R"({"id":"r","image":{"path":"/a.png","url":1},"plane":{},"placement":{"width":1}})",
       "unknown field `url`, expected `path` or `dataUrl`"},
      {R"({"id":"r","image":{},"plane":{},"placement":{"width":1,"scale":2}})",
       "unknown field `scale`, expected one of `origin`, `width`, `rotation`"},
      {with(R"("calibration":{"p1":[0,0],"p2":[1,0],"distance":1,"unit":"mm"})"),
       "unknown field `unit`, expected one of `p1`, `p2`, `distance`"},
      {with(R"("calibration":{"distance":1})"), "missing field `p1`"},
      {R"({"id":"r","image":{},"plane":{},"placement":{"width":1,"origin":[1]}})",
       "invalid length 1, expected an array of length 2"},
      {R"({"id":"r","image":{},"plane":{},"placement":{"width":1,"origin":null}})",
       "invalid type: null, expected an array of length 2"},
      {R"({"id":"r","image":{},"plane":{},"placement":{}})", "missing field `width`"},
      {R"({"name":"n"})", "missing field `id`"},
      {R"({"id":"r","placement":{"width":1}})", "missing field `image`"},
      {R"(["r","n",{},{}])", "invalid length 4, expected struct Reference with 9 elements"},
      {R"(["r","n",{},{},{"width":1},1,true,"behind",null,1])", "invalid length 10, expected fewer elements in array"},
      {"3", "invalid type: integer `3`, expected struct Reference"},
      {R"({"id":"r","image":{},"plane":{},"placement":[[0,0],1,0,4]})", "invalid length 4, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read(c.text);
    // A successful read is mapped to the empty string, so one comparison covers both outcomes and
    // an unexpected success shows up as a mismatch.
    EXPECT_EQ(r ? std::string() : r.error().message, c.expected);
  }
}

TEST(ReadReference, RangesAreLeftToValidation) {
  // Both image sources, an opacity of 2 and a zero width all read; the
  // document check refuses them.
  auto r = read(R"({"id":"r","image":{"path":"/a.png","dataUrl":"data:"},"plane":{"base":"XY"},)"
                R"("placement":{"width":0},"opacity":2})");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  // validate_reference returns at its first problem, which here is the image with two sources,
  // before the width and opacity are looked at.
  EXPECT_TRUE(validate_reference(*r).has_value());
}

// A data URL read from a part file is judged over its whole payload: a
// payload whose PNG signature is fine but whose length cannot be base64 is
// refused, however far from the start the fault lies.
TEST(ReadReference, DataUrlPayloadMustDecodeWhole) {
  struct Case {
    std::string payload;
    std::optional<std::string> message;
  };
  const std::string head = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB";  // PNG signature and IHDR start
  // With the 32 characters of head, the first two payloads have 94 characters, which leaves 2
  // after whole groups of four: "==" or no padding at all fits. The third has 93, and a single
  // character left over holds no byte. The fourth has 94 again but three "=" where two are needed.
  const Case cases[] = {
      {head + "CAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", std::nullopt},
      {head + "CAYAAAAfFcSJAAAADUlEQVR42mNk-M9QDwADhgGAWjR9awAAAABJRU5ErkJggg", std::nullopt},
      {head + "CAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJgg",
       "reference 'r': image.dataUrl is not valid base64"},
      {head + "CAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg===",
       "reference 'r': image.dataUrl is not valid base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    auto r = read(R"({"id":"r","image":{"dataUrl":"data:image/png;base64,)" + c.payload +
                  R"("},"plane":{"base":"XY"},"placement":{"width":10}})");
    // Reading succeeds for all four payloads; the refusal comes from the validation below.
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(validate_reference(*r), c.message);
  }
}

TEST(ReadReference, ListMustBeAnArray) {
  // An empty object is not taken for an empty list.
  auto v = json::read_raw_json_value("{}");
  ASSERT_TRUE(v.has_value());
  auto list = read_reference_list(*v);
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().message, "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace lv::part
