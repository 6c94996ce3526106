#include "core/part/values/named_picks.hpp"

#include <gtest/gtest.h>

namespace lv::part {
namespace {

// Five edges: two pieces of "a|b", a vertical line "c|d", a line along X
// "c|e" and a circle "f|g"; each 10 mm farther from the pick than the one
// before.
TEST(NamedPicks, TheNameFirstThenPiecesThenTheNearestOfTheKind) {
  const std::vector<std::string> names{"a|b#0", "a|b#1", "c|d", "c|e", "f|g"};
  const std::vector<PickName> kinds{{"a|b#0", PickKind::Line, AxisName::Z},
                                    {"a|b#1", PickKind::Line, AxisName::Z},
                                    {"c|d", PickKind::Line, AxisName::Z},
                                    {"c|e", PickKind::Line, AxisName::X},
                                    {"f|g", PickKind::Circle, AxisName::Z}};
  const PickNaming naming{names, [&](std::uint32_t id) { return kinds.at(id); }};
  const auto distance = [](std::uint32_t id) { return 10.0 * (4 - id); };  // the circle nearest
  const std::vector<std::uint32_t> all{0, 1, 2, 3, 4};
  struct Case {
    PickName pick;
    std::vector<std::uint32_t> candidates;
    PickResolution expected;
  };
  const Case cases[] = {
      // Found by name, however far its point.
      {{"c|d", PickKind::Line, AxisName::Z}, all, {2, PickHow::Name, 0}},
      // The pieces of a split edge: the nearer one.
      {{"a|b", PickKind::Line, AxisName::Z}, all, {1, PickHow::Pieces, 2}},
      // "a|b#1" is no piece of "a|b#" nor is "a|bc" one of "a|b".
      {{"a|b#1"}, all, {1, PickHow::Name, 0}},
      // Lost: the nearest element of the pick's kind and axis, not the
      // nearest element.
      {{"x|y", PickKind::Line, AxisName::Z}, all, {2, PickHow::Lost, 0}},
      {{"x|y", PickKind::Line, AxisName::X}, all, {3, PickHow::Lost, 0}},
      // Without a kind, or with none of its kind left, the nearest of all.
      {{"x|y"}, all, {4, PickHow::Lost, 0}},
      {{"x|y", PickKind::Curve}, all, {4, PickHow::Lost, 0}},
      // Only the candidates count: a name filtered out is lost.
      {{"c|d", PickKind::Line, AxisName::Z}, {0, 3, 4}, {0, PickHow::Lost, 0}},
      {{"c|d"}, {}, {std::nullopt, PickHow::Lost, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pick.name);
    EXPECT_EQ(resolve_named_pick(c.pick, c.candidates, naming, distance), c.expected);
  }
}

TEST(NamedPicks, WhatALostPickFallsBackTo) {
  struct Case {
    PickName pick;
    bool edge;
    const char* text;
  };
  const Case cases[] = {
      {{"n", PickKind::Line, AxisName::Z}, true, "vertical edge"},
      {{"n", PickKind::Line, AxisName::X}, true, "straight edge along X"},
      {{"n", PickKind::Line}, true, "straight edge"},
      {{"n", PickKind::Circle, AxisName::Y}, true, "circular edge along Y"},
      {{"n", PickKind::Curve}, true, "curved edge"},
      {{"n"}, true, "edge"},
      {{"n", PickKind::Plane, std::nullopt, SignedAxis::MinusY}, false, "planar face facing -Y"},
      {{"n", PickKind::Cylinder, AxisName::Z}, false, "cylindrical face along Z"},
      {{"n"}, false, "face"},
  };
  for (const Case& c : cases) EXPECT_EQ(pick_kind_text(c.pick, c.edge), c.text);
}

}  // namespace
}  // namespace lv::part
