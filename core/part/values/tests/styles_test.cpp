/*
 * Checks the map from body name to style, in which a body has an optional material, an optional
 * appearance and a list of face styles. The sample mixes the spellings the reader accepts, and the
 * writer is expected to turn them into one compact form with sorted keys. That form must read back
 * to an equal map, from text and from a JSON value alike. The second test fixes the refusal
 * messages, including those that come up from the nested selector, appearance and material
 * readers.
 */
#include "core/part/values/styles.hpp"

#include <gtest/gtest.h>

#include "core/part/values/tests/json_fixture.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {
namespace {

using testing_json::parse;

// An accepted text yields "<read>", which matches none of the expected messages and so makes a
// missing refusal visible.
std::string styles_error(const char* text) {
  const auto r = read_body_styles(parse(text));
  return r ? "<read>" : r.error().message;
}

TEST(BodyStyles, ReadAndRoundTrip) {
  // The sample is unsorted on purpose for the order check below, and its second face style for b10
  // is a two-element array where the first is an object. Body b0 has a null appearance and an
  // empty face list, and b9 has no members at all.
  const auto styles = read_body_styles(parse(R"({
      "b2": {"material": "Aluminum 6061", "appearance": {"color": "red"}},
      "b10": {"faces": [{"faces": {"plane": "max_z"}, "appearance": {"finish": "polished"}},
                        [{"normal": "-Z"}, {"opacity": 0.5}]]},
      "b9": {},
      "b0": {"material": {"name": "PU foam", "density": 0.05}, "appearance": null, "faces": []}})"));
  ASSERT_TRUE(styles.has_value()) << styles.error().message;
  ASSERT_EQ(styles->size(), 4u);
  // Ordered by key bytes: b10 before b2.
  std::vector<std::string> keys;
  for (const auto& [k, _] : *styles) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"b0", "b10", "b2", "b9"}));
  EXPECT_EQ(styles->at("b2").material, MaterialSpec{std::string("Aluminum 6061")});
  // A body with an empty style still has its entry in the map; it is not dropped for saying
  // nothing.
  EXPECT_EQ(styles->at("b9"), BodyStyle{});
  // Face styles keep the order in which they were listed, so they can be checked by index.
  const auto& faces = styles->at("b10").faces;
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces[0].faces.plane, BoundsSide::MaxZ);
  EXPECT_EQ(faces[0].appearance.finish, Finish::Polished);
  EXPECT_EQ(faces[1].faces.normal, SignedAxis::MinusZ);
  EXPECT_EQ(faces[1].appearance.opacity, 0.5);

  std::string out;
  json::JsonWriter w(out);
  write_body_styles(w, *styles);
  // The output is normalised: the null appearance and empty faces of b0 disappear, the array form
  // in b10 becomes an object, and b9 remains as {}.
  EXPECT_EQ(out,
            R"({"b0":{"material":{"name":"PU foam","density":0.05}},)"
            R"("b10":{"faces":[{"faces":{"plane":"max_z"},"appearance":{"finish":"polished"}},)"
            R"({"faces":{"normal":"-Z"},"appearance":{"opacity":0.5}}]},)"
            R"("b2":{"material":"Aluminum 6061","appearance":{"color":"red"}},"b9":{}})");
  EXPECT_EQ(read_body_styles(parse(out)), *styles);
  EXPECT_EQ(read_body_styles(body_styles_to_value(*styles)), *styles);
  EXPECT_EQ(read_body_styles(parse("{}")), BodyStyles{});
}

TEST(BodyStyles, ReadingErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Null is treated differently by place: a body's appearance may be null, but its faces may not,
  // nor may the appearance inside a face style, where both members are required. An array face
  // style must have two elements. The overlong selector in the last case is reported with "fewer
  // elements in array", so styles read nested selectors in that mode, not in the selector reader's
  // default.
  const Case cases[] = {
      {"[]", "invalid type: sequence, expected a map"},
      {"null", "invalid type: null, expected a map"},
      {R"({"b0": {"faces": [{"faces": {"normal": "+Z"}}]}})", "missing field `appearance`"},
      {R"({"b0": {"faces": null}})", "invalid type: null, expected a sequence"},
      {R"({"b0": {"faces": [{"faces": {"normal": "+Z"}, "appearance": null}]}})",
       "invalid type: null, expected struct Appearance"},
      {R"({"b0": {"colour": "red"}})", "unknown field `colour`, expected one of `material`, `appearance`, `faces`"},
      {R"({"b0": {"faces": [{"faces": {"normal": "+Z"}, "appearance": {}, "colour": "red"}]}})",
       "unknown field `colour`, expected `faces` or `appearance`"},
      {R"({"b0": {"faces": [{}]}})", "missing field `faces`"},
      {R"({"b0": {"faces": [[{"plane": "max_z"}]]}})", "invalid length 1, expected struct FaceStyle with 2 elements"},
      {R"({"b0": {"faces": [[null, {}]]}})", "invalid type: null, expected struct FaceSelector"},
      {R"({"b0": {"faces": ["top"]}})", "invalid type: string \"top\", expected struct FaceStyle"},
      {R"({"b0": 5})", "invalid type: integer `5`, expected struct BodyStyle"},
      {R"({"b0": {"material": 5}})", "data did not match any variant of untagged enum MaterialSpec"},
      {R"({"b0": {"faces": [{"faces": [null, null, null, null, null, null, null, null, null, null, null], "appearance": {}}]}})",
       "invalid length 11, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(styles_error(c.text), c.message);
  }
  // The array form of a face style reads like the object form.
  const auto array_form = read_face_style(parse(R"([{"plane": "max_z"}, {"finish": "polished"}])"));
  // Position one stands for faces and position two for appearance.
  const auto object_form = read_face_style(parse(R"({"faces": {"plane": "max_z"}, "appearance": {"finish": "polished"}})"));
  ASSERT_TRUE(array_form.has_value());
  EXPECT_EQ(*array_form, *object_form);
}

}  // namespace
}  // namespace lv::part
