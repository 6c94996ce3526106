/*
 * Pins down how appearances are normalised, checked, read and written, including the exact error
 * texts. Colour tests cover the text forms that become #rrggbb. Range checking and JSON reading
 * are tested apart because they are separate steps: the reader accepts an opacity of 7, and
 * check_appearance is what refuses values outside 0 to 1. The last test calls the field and word
 * lookups directly, without JSON around them.
 */
#include "core/part/values/appearance.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/part/values/tests/json_fixture.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {
namespace {

using testing_json::parse;

// Quotes the input untouched, so the tests also prove that a refused text is reported with its
// spaces and case as given.
std::string colour_message(const std::string& text) {
  return "invalid colour '" + text + "': use \"#rrggbb\" hex (e.g. \"#1e5bd8\") or a basic name";
}

TEST(Colours, NormalisesNamesAndHex) {
  struct Case {
    const char* text;
    const char* hex;
  };
  // Case and outer blanks are ignored, the no-break space (bytes C2 A0) included. The leading # is
  // optional for hex, and three digits are doubled one by one: #ABC gives aa, bb, cc.
  const Case ok[] = {
      {"red", "#c62828"},   {"RED", "#c62828"},     {"  Red \t", "#c62828"}, {"Gray", "#8a8f96"},
      {"grey", "#8a8f96"},  {"#ABC", "#aabbcc"},    {"abc", "#aabbcc"},      {"1E5BD8", "#1e5bd8"},
      {"#1e5bd8", "#1e5bd8"}, {"\xC2\xA0navy", "#1a237e"},
  };
  for (const auto& c : ok) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(named_colour_to_hex(c.text), c.hex);
  }
  // Eight digits are refused, so there is no alpha form. Only one # is accepted, a name may not
  // follow it, and a blank inside the text is not removed.
  for (const char* bad : {"#11223344", "#12", "", "#", "   ", "##abc", "#red", "magenta", "#abg", "ab c"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(named_colour_to_hex(bad).error(), colour_message(bad));
  }
}

TEST(Appearance, CheckOrderAndRanges) {
  const auto check = [](Appearance a) { return check_appearance(a); };
  EXPECT_EQ(check({}), std::nullopt);
  // Only exactly 0 triggers the invisible-body message; 0.01 passes although that message advises
  // 0.05 or more.
  EXPECT_EQ(check({.opacity = 0.01}), std::nullopt);
  // Both ends of the range are allowed.
  EXPECT_EQ(check({.metalness = 0.0, .roughness = 1.0, .opacity = 1.0}), std::nullopt);
  EXPECT_EQ(check({.opacity = 0.0}),
            "appearance opacity 0 makes the body invisible; use 0.05 or more (or hide the body)");
  EXPECT_EQ(check({.opacity = 1.5}), "appearance opacity must be between 0 and 1 (got 1.5)");
  EXPECT_EQ(check({.metalness = -0.1}), "appearance metalness must be between 0 and 1 (got -0.1)");
  // NaN fails every ordered comparison, so a test written only as "below 0 or above 1" would let
  // it through.
  EXPECT_EQ(check({.clearcoat_roughness = NAN}), "appearance clearcoatRoughness must be between 0 and 1 (got NaN)");
  // The first failing check wins: colour, then the numbers in order, then opacity 0.
  EXPECT_EQ(check({.metalness = 2.0, .opacity = 0.0}), "appearance metalness must be between 0 and 1 (got 2)");
  EXPECT_EQ(check({.color = "nope", .roughness = 7.0}), colour_message("nope"));
}

TEST(Appearance, ReadsWritesAndRefuses) {
  const auto a = read_appearance(parse(R"({"name": "Anodised", "color": "#2a5db0", "finish": {"satin": null},
      "metalness": 1, "roughness": 0.25, "clearcoat": null, "opacity": 7})"));
  ASSERT_TRUE(a.has_value()) << a.error().message;
  // The extra parentheses keep the commas of the braced value from splitting the macro's
  // arguments. A null clearcoat equals one never given.
  EXPECT_EQ(*a, (Appearance{.name = "Anodised", .color = "#2a5db0", .finish = Finish::Satin, .metalness = 1.0,
                            .roughness = 0.25, .opacity = 7.0}));
  std::string out;
  json::JsonWriter w(out);
  write_appearance(w, *a);
  // The one-key map form of the finish comes back as a plain word, the null member is gone, and
  // the integer 1 is written as 1.0.
  EXPECT_EQ(out,
            R"({"name":"Anodised","color":"#2a5db0","finish":"satin","metalness":1.0,"roughness":0.25,"opacity":7.0})");
  EXPECT_EQ(read_appearance(parse(out)), *a);
  EXPECT_EQ(read_appearance(appearance_to_value(*a)), *a);
  EXPECT_EQ(json::to_compact_text(appearance_to_value({})), "{}");

  // In array form a value's place picks its field: name, color, finish. Fields past the end stay
  // unset.
  EXPECT_EQ(read_appearance(parse(R"([null, "#2a5db0", "satin"])")),
            (Appearance{.color = "#2a5db0", .finish = Finish::Satin}));

  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"colour": "red"})",
       "unknown field `colour`, expected one of `name`, `color`, `finish`, `metalness`, `roughness`, `clearcoat`, "
       "`clearcoatRoughness`, `opacity`"},
      {R"({"finish": "Satin"})",
       "unknown variant `Satin`, expected one of `polished`, `brushed`, `satin`, `matte`, `glossy`, `textured`"},
      {R"({"finish": {}})", "invalid value: map, expected map with a single key"},
      {R"({"finish": {"satin": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"opacity": "0.5"})", "invalid type: string \"0.5\", expected f64"},
      {R"({"name": 3})", "invalid type: integer `3`, expected a string"},
      {"[null, null, null, null, null, null, null, null, null]", "invalid length 9, expected fewer elements in array"},
      {"\"red\"", "invalid type: string \"red\", expected struct Appearance"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = read_appearance(parse(c.text));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
  }
  // The star unwraps only the read result; the optional inside shows that null means no finish
  // rather than an error.
  EXPECT_EQ(*read_finish(parse("null")), std::optional<Finish>{});
  EXPECT_EQ(*read_finish(parse("\"glossy\"")), std::optional<Finish>(Finish::Glossy));
}

TEST(Appearance, FieldAndWordLookups) {
  // The lookup gives a zero-based place in the field list: name is 0, clearcoat 5,
  // clearcoatRoughness 6.
  EXPECT_EQ(visit_appearance_field("clearcoatRoughness"), 6u);
  EXPECT_EQ(visit_appearance_field("colour").error(),
            "unknown field `colour`, expected one of `name`, `color`, `finish`, `metalness`, `roughness`, "
            "`clearcoat`, `clearcoatRoughness`, `opacity`");
  EXPECT_EQ(visit_finish("textured"), Finish::Textured);
  EXPECT_EQ(visit_finish("Matte").error(),
            "unknown variant `Matte`, expected one of `polished`, `brushed`, `satin`, `matte`, `glossy`, `textured`");
}

}  // namespace
}  // namespace lv::part
