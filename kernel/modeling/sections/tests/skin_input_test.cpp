/*
 * Checks the validation of skin input, which compares loop structures, break flags and section
 * parameters, and the two ways of building sections from loops. The validation cases use
 * placeholder lines of no length, since only the number of segments in each loop matters to them.
 */
#include "kernel/modeling/sections/skin_input.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lv::sections {
namespace {

// Makes one loop for each count, with that many default lines in it.
SkinSection section_of(std::vector<std::size_t> counts) {
  SkinSection s;
  for (std::size_t c : counts) s.loops.emplace_back(c, Segment3{segment::Line{}});
  return s;
}

TEST(CheckSkinInput, FirstFailureWins) {
  const auto make = [](std::vector<std::vector<std::size_t>> structures, std::vector<bool> breaks,
                       std::vector<double> params) {
    SkinInput in;
    for (auto& s : structures) in.sections.push_back(section_of(s));
    in.breaks = std::move(breaks);
    in.params = std::move(params);
    return in;
  };
  struct Case {
    SkinInput input;
    std::optional<std::string> text;
  };
  const double nan = std::nan("");
  // Flag or parameter lists of the wrong length get the same message as too few sections. The
  // fourth case also breaks the rules for end breaks and parameters, yet its loop structure is
  // reported. Parameters must strictly increase, and NaN fails that too. Inner sections need not
  // break, as the last, accepted case shows.
  const Case cases[] = {
      {make({{4}}, {true}, {0}), "a skin needs at least two sections"},
      {make({{4}, {4}}, {true}, {0, 1}), "a skin needs at least two sections"},
      {make({{4}, {4}}, {true, true}, {0}), "a skin needs at least two sections"},
      {make({{4, 3}, {4, 4}}, {false, true}, {0, 0}), "section 1 has a different loop structure ([4, 4] vs [4, 3])"},
      {make({{4}, {4, 1}}, {true, true}, {0, 1}), "section 1 has a different loop structure ([4, 1] vs [4])"},
      {make({{4}, {4}, {4}}, {true, true, false}, {0, 1, 2}), "skin sections must break at both ends"},
      {make({{4}, {4}, {4}}, {true, false, true}, {0, 2, 2}), "consecutive sections coincide"},
      {make({{4}, {4}}, {true, true}, {0, nan}), "consecutive sections coincide"},
      {make({{4}, {4}, {4}}, {true, false, true}, {0, 1, 2.5}), std::nullopt},
  };
  // An accepted input returns an empty optional, which equals std::nullopt in the table.
  for (const auto& c : cases) EXPECT_EQ(check_skin_input(c.input), c.text);
}

TEST(SkinSections, FromLoopsAndTransforms) {
  const std::vector<SectionLoop> loops{SectionLoop(3, segment::Line{{0, 0, 0}, {1, 0, 0}})};
  const auto placed = skin_sections_from_transforms(loops, {core::Matrix4::identity(),
                                                            core::Matrix4::from_translation({0, 0, 5})});
  ASSERT_EQ(placed.size(), 2u);
  // The transform is stored beside the loops and not applied to them; row 2, column 3 holds the
  // move in z.
  EXPECT_EQ(placed[1].loops, loops);
  EXPECT_EQ(placed[1].transform(2, 3), 5.0);
  const auto plain = skin_sections_from_loops({loops, loops});
  ASSERT_EQ(plain.size(), 2u);
  // Loops given directly are already in place, so their transform is the identity.
  EXPECT_EQ(plain[0].transform, core::Matrix4::identity());
}

}  // namespace
}  // namespace lv::sections
