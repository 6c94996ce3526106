/*
 * Checks the text that to_string gives for a ModelingError, which holds either a wrapped topology
 * error or one of the layer's own kinds. A table fixes the exact wording of the listed errors; two
 * more loops check punctuation and capitals, and that wrapped errors keep their topology text.
 */
#include "kernel/modeling/modeling_error.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace lv::modeling {
namespace {

TEST(ModelingError, DisplayTexts) {
  struct Case { ModelingError error; std::string text; };
  // The two wrapped topology errors must stay first: the punctuation loop starts at index 2 to
  // skip them, so another such row would move that start.
  const Case cases[] = {
      {topology::TopologyError::NotSimpleWire, "This wire is not simple."},
      {topology::TopologyError::EmptyWire, "This wire is empty."},
      {WireNotPlanar{}, "cannot attach a plane to a wire that is not on one plane."},
      {HomotopyEdgeCountMismatch{}, "The wires must contain the same number of edges to create a homotopy."},
      {WireNotClosed{}, "all wires must be closed for profile construction."},
      {AmbiguousLoopNesting{}, "ambiguous nesting between loops; loops may overlap or touch."},
      {NoOuterLoop{}, "no outer loop found; at least one wire must have positive signed area."},
      {DegenerateArcTangent{}, "circular-arc tangent is degenerate (zero or near-zero)."},
      {ArcTangentParallelToChord{}, "circular-arc tangent is parallel to the chord between the arc endpoints."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_string(c.error), c.text);
  }
  // Every text of the layer's own kinds ends with a full stop; only the
  // homotopy text starts with a capital letter.
  for (std::size_t i = 2; i < std::size(cases); ++i) {
    const std::string& t = cases[i].text;
    EXPECT_EQ(t.back(), '.');
    // The cast keeps a negative char from reaching std::isupper, whose behaviour is undefined for
    // it.
    EXPECT_EQ(std::isupper(static_cast<unsigned char>(t.front())) != 0,
              std::holds_alternative<HomotopyEdgeCountMismatch>(cases[i].error));
  }
  // A wrapped topology error is the topology layer's text, unchanged.
  for (int code = 0; code <= static_cast<int>(topology::TopologyError::InvalidIndex); ++code) {
    const auto e = static_cast<topology::TopologyError>(code);
    EXPECT_EQ(to_string(ModelingError{e}), topology::to_string(e));
  }
}

}  // namespace
}  // namespace lv::modeling
