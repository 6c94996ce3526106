#include "core/part/sketch/truetype.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lv::part::fonts {
extern const unsigned char lato_regular[];
extern const std::size_t lato_regular_size;
extern const unsigned char lato_bold[];
extern const std::size_t lato_bold_size;
extern const unsigned char roboto_mono_bold[];
extern const std::size_t roboto_mono_bold_size;
}  // namespace lv::part::fonts

namespace lv::part {
namespace {

struct Recorder final : OutlinePen {
  std::vector<float> ends;  // x and y of every segment end
  int contours = 0;
  void move_to(float x, float y) override { ends.insert(ends.end(), {x, y}); }
  void line_to(float x, float y) override { ends.insert(ends.end(), {x, y}); }
  void quad_to(float, float, float x, float y) override { ends.insert(ends.end(), {x, y}); }
  void close() override { ++contours; }
};

TEST(TrueType, MetricsOfTheEmbeddedFaces) {
  const auto lato = TrueTypeFont::parse({fonts::lato_regular, fonts::lato_regular_size});
  ASSERT_TRUE(lato.has_value());
  EXPECT_EQ(lato->units_per_em(), 2000);
  EXPECT_EQ(lato->cap_height(), 1433);
  const auto bold = TrueTypeFont::parse({fonts::lato_bold, fonts::lato_bold_size});
  ASSERT_TRUE(bold.has_value());
  EXPECT_EQ(bold->cap_height(), 1446);
  const auto mono = TrueTypeFont::parse({fonts::roboto_mono_bold, fonts::roboto_mono_bold_size});
  ASSERT_TRUE(mono.has_value());
  EXPECT_EQ(mono->units_per_em(), 2048);
  EXPECT_EQ(mono->cap_height(), 1456);
  // A monospaced face: every letter advances the same.
  EXPECT_EQ(mono->advance(mono->glyph_index(U'i')), mono->advance(mono->glyph_index(U'W')));
  EXPECT_EQ(lato->glyph_index(U'\u4E2D'), 0);
  EXPECT_EQ(lato->advance(lato->glyph_count()), 0);
}

TEST(TrueType, ImpliedOnCurvePointsAreExactMidpoints) {
  // Between two off-curve points the on-curve point is their midpoint in
  // floating point: half units survive instead of being rounded away.
  const auto lato = TrueTypeFont::parse({fonts::lato_regular, fonts::lato_regular_size});
  ASSERT_TRUE(lato.has_value());
  bool half_seen = false;
  for (char32_t ch : {U'O', U'S', U'a', U'e', U'g', U's', U'o', U'c'}) {
    Recorder pen;
    ASSERT_TRUE(lato->outline(lato->glyph_index(ch), pen));
    EXPECT_GT(pen.contours, 0);
    for (float v : pen.ends) half_seen = half_seen || std::fabs(v - std::floor(v) - 0.5f) < 1e-6f;
  }
  EXPECT_TRUE(half_seen);
}

TEST(TrueType, RefusesMalformedData) {
  const std::vector<unsigned char> junk(64, 0xFF);
  EXPECT_FALSE(TrueTypeFont::parse(junk).has_value());
  EXPECT_FALSE(TrueTypeFont::parse({}).has_value());
  // A truncated font: the directory points past the end.
  const std::vector<unsigned char> head(fonts::lato_regular, fonts::lato_regular + 400);
  EXPECT_FALSE(TrueTypeFont::parse(head).has_value());
}

}  // namespace
}  // namespace lv::part
