/*
 * Checks text layout through text_to_curves, mostly by comparing one layout with another or with
 * metrics read straight from the font bytes. A small builder supplies a text of height 10 unless
 * told otherwise, and each test changes only the fields it is about. Covered are scale, advance
 * widths, spacing, alignment, contours, missing characters, rotation, slant and the refusals.
 * Curve positions are read through curve_bounds and curve_point_at, so the tests don't depend on
 * how a contour is split into segments.
 */
#include "core/part/sketch/text.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/part/sketch/curve_query.hpp"
#include "core/part/sketch/truetype.hpp"

namespace lv::part::fonts {
// Declared again here so a test can parse a face itself and compare its metrics with the laid-out
// text.
extern const unsigned char lato_regular[];
extern const std::size_t lato_regular_size;
extern const unsigned char lato_bold[];
extern const std::size_t lato_bold_size;
}  // namespace lv::part::fonts

namespace lv::part {
namespace {

TextEntity text(std::string s, double height = 10.0) {
  TextEntity t;
  t.id = "t";
  t.text = std::move(s);
  t.height = height;
  return t;
}

double max_y(const TextOutline& o) {
  // Text without curves yields minus infinity, so a comparison with a real height fails instead of
  // passing by chance.
  double y = -INFINITY;
  for (const auto& c : o.curves) y = std::max(y, curve_bounds(c).max_y);
  return y;
}

TEST(Text, CapitalHeightScalesToTheGivenHeight) {
  // A flat-topped capital reaches exactly the capital height of its face.
  for (bool bold : {false, true}) {
    for (TextFont font : {TextFont::Sans, TextFont::Mono}) {
      SCOPED_TRACE(testing::Message() << "bold=" << bold << " mono=" << (font == TextFont::Mono));
      auto t = text("H");
      t.bold = bold;
      t.font = font;
      const auto o = text_to_curves(t);
      ASSERT_TRUE(o.has_value()) << o.error();
      EXPECT_NEAR(max_y(*o), 10.0, 1e-9);
    }
  }
}

TEST(Text, WidthIsTheFontAdvancesTimesTheCapitalHeightScale) {
  struct Case {
    bool bold;
    const unsigned char* bytes;
    std::size_t size;
    double cap_height;
  };
  // The capital heights are in font units and differ between the two faces, so a scale taken from
  // the wrong face would show up in the width.
  const Case cases[] = {{false, fonts::lato_regular, fonts::lato_regular_size, 1433.0},
                        {true, fonts::lato_bold, fonts::lato_bold_size, 1446.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bold ? "bold" : "regular");
    const auto face = TrueTypeFont::parse({c.bytes, c.size});
    ASSERT_TRUE(face.has_value());
    auto t = text("Hi");
    t.bold = c.bold;
    const auto o = text_to_curves(t);
    ASSERT_TRUE(o.has_value());
    // Only the two advances are added, so any adjustment between the letter pair would break the
    // equality.
    const double units = face->advance(face->glyph_index(U'H')) + face->advance(face->glyph_index(U'i'));
    EXPECT_DOUBLE_EQ(o->width, units * (10.0 / c.cap_height));
  }
}

TEST(Text, LayoutWidthsAndAlignment) {
  const auto one = text_to_curves(text("H"));
  const auto two = text_to_curves(text("HH"));
  ASSERT_TRUE(one && two);
  EXPECT_NEAR(two->width, 2 * one->width, 1e-12);
  // Lato Regular: 2000 units per em, capital height 1433.
  const double scale = 10.0 / 1433.0;
  EXPECT_NEAR(std::fmod(one->width / scale, 1.0), 0.0, 1e-9);  // a whole advance in font units

  auto centred = text("HH");
  centred.spacing = 1.0;
  centred.align = TextAlign::Center;
  const auto c = text_to_curves(centred);
  // Spacing follows every character, the last one included: two characters at 1.0 add 2.0, not
  // 1.0.
  EXPECT_NEAR(c->width, two->width + 2.0, 1e-12);
  const double left_shift = curve_bounds(c->curves[0]).min_x - curve_bounds(two->curves[0]).min_x;
  // The first glyph starts at the origin in both layouts, so its whole displacement is the
  // alignment shift: half the width, trailing spacing included.
  EXPECT_NEAR(left_shift, -(two->width + 2.0) / 2, 1e-9);

  auto right = text("HH");
  right.align = TextAlign::Right;
  right.at = {50, 0};
  const auto r = text_to_curves(right);
  // Right alignment puts the end of the advance at x = 50, not the edge of the ink. The blank
  // margin right of the last H is therefore subtracted.
  EXPECT_NEAR(curve_bounds(r->curves.back()).max_x, 50 - (two->width - curve_bounds(two->curves.back()).max_x), 1e-9);
}

TEST(Text, ContoursMissingCharactersAndBlanks) {
  const auto o = text_to_curves(text("O"));
  ASSERT_TRUE(o.has_value());
  // An O has an outer and an inner contour, each returned as a curve of its own.
  EXPECT_EQ(o->curves.size(), 2u);
  EXPECT_EQ(text_to_curves(text("I"))->curves.size(), 1u);
  // Each contour closes on itself.
  for (const auto& c : o->curves) {
    const Vec2 a = curve_point_at(c, 0), b = curve_point_at(c, 1);
    // Exact equality holds because a contour that stops short gets a closing segment to its very
    // start point.
    EXPECT_EQ(a, b);
  }
  const auto empty = text_to_curves(text(""));
  EXPECT_TRUE(empty->curves.empty());
  EXPECT_EQ(empty->width, 0.0);

  auto spaced = text(" ");
  spaced.spacing = 2.0;
  const auto blank = text_to_curves(spaced);
  EXPECT_TRUE(blank->curves.empty());
  // A space has a glyph but no contours, so it adds its advance plus the spacing of 2.0.
  EXPECT_GT(blank->width, 2.0);

  // A character outside the font: reported once, half an em each, no spacing.
  auto cjk = text("\xE4\xB8\xAD" "H" "\xE4\xB8\xAD");
  cjk.spacing = 3.0;
  const auto m = text_to_curves(cjk);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->missing, (std::vector<char32_t>{U'\u4E2D'}));
  auto h = text("H");
  h.spacing = 3.0;
  // Half of 2000 units is 1000, counted twice and scaled by 10 / 1433. Only the H contributes a
  // spacing of 3.0, as the text with H alone does.
  EXPECT_NEAR(m->width, text_to_curves(h)->width + 2 * 1000 * 10.0 / 1433.0, 1e-9);
}

TEST(Text, RotationAndSlant) {
  const auto flat = text_to_curves(text("L"));
  auto turned = text("L");
  turned.angle = 90;
  turned.at = {5, 5};
  const auto t = text_to_curves(turned);
  ASSERT_EQ(flat->curves.size(), t->curves.size());
  const Vec2 p = curve_point_at(flat->curves[0], 0.3), q = curve_point_at(t->curves[0], 0.3);
  // A quarter turn sends (x, y) to (-y, x), then the position (5, 5) is added. Equal parameters
  // pick the same spot on both curves.
  EXPECT_NEAR(q.x, 5 - p.y, 1e-9);
  EXPECT_NEAR(q.y, 5 + p.x, 1e-9);

  // Mono italic is the upright face sheared by tan(12 degrees).
  auto upright = text("l");
  upright.font = TextFont::Mono;
  auto slanted = upright;
  slanted.italic = true;
  const auto u = text_to_curves(upright), s = text_to_curves(slanted);
  const Vec2 a = curve_point_at(u->curves[0], 0.4), b = curve_point_at(s->curves[0], 0.4);
  EXPECT_NEAR(b.y, a.y, 1e-12);
  // The sideways shift grows with the height above the baseline, so points on the baseline stay
  // put.
  EXPECT_NEAR(b.x - a.x, 0.21255656 * a.y, 1e-9);
  // Sans italic takes its own face, not a shear of the upright one.
  auto sans_italic = text("l");
  sans_italic.italic = true;
  // A shear leaves advances alone, so a different width shows that another face was used.
  EXPECT_NE(text_to_curves(sans_italic)->width, text_to_curves(text("l"))->width);
}

TEST(Text, Errors) {
  auto nan_spacing = text("A");
  // Infinity here and NaN in the angle cover both kinds of non-finite value.
  nan_spacing.spacing = INFINITY;
  auto angle = text("A");
  angle.angle = NAN;
  struct Case {
    TextEntity t;
    std::string message;
  };
  const Case cases[] = {
      {text("A", 0), "text height must be > 0 (got 0)"},
      {text("A", -2), "text height must be > 0 (got -2)"},
      {text("A", NAN), "text height must be > 0 (got NaN)"},
      {nan_spacing, "text position, angle and spacing must be finite"},
      {angle, "text position, angle and spacing must be finite"},
      {text(std::string(2001, 'a')), "text is limited to 2000 characters"},
      {text("a\nb"), "text is a single line (no line breaks)"},
  };
  for (const auto& c : cases) {
    const auto r = text_to_curves(c.t);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
  // The limit is inclusive: 2000 characters pass and 2001 are refused above.
  EXPECT_TRUE(text_to_curves(text(std::string(2000, 'a'))).has_value());
  // A carriage return maps to an empty glyph and only advances.
  const auto cr = text_to_curves(text("\r"));
  ASSERT_TRUE(cr.has_value());
  EXPECT_TRUE(cr->missing.empty());
}

}  // namespace
}  // namespace lv::part
