/*
 * Pins down the wording, variant order and equality of FilletError. The texts matter beyond
 * display: the driver's debug lines embed them, and its tests search for them word for word, so a
 * changed phrase breaks both places.
 */
#include "kernel/fillet/fillet_error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lv::fillet {
namespace {

TEST(FilletError, DisplayTextsOfEveryKindInDeclarationOrder) {
  struct Case {
    FilletError error;
    std::size_t kind;
    std::string text;
  };
  // Each kind number is the alternative's index in the variant, so inserting or reordering
  // alternatives fails here even when the texts are unchanged. Payload texts carry no full stop;
  // to_string adds it.
  const Case cases[] = {
      {VariableRadiusNotPeriodic{}, 0, "Variable radius on closed wire requires f(0.0) ~= f(1.0)."},
      {DiscontinuousWire{}, 1, "Wire must be continuous."},
      {SharedFaceNotFound{}, 2, "Shared face not found."},
      {AdjacentFacesNotFound{}, 3, "Adjacent faces not found."},
      {FilletSurfaceFailed{}, 4, "Fillet surface computation failed."},
      {GeometryFailed{stage::kCutFace0}, 5, "Geometry failed: cut face0 by bezier."},
      {NonManifoldEdge{3}, 6, "Non-manifold edge: shared by 3 faces."},
      {EdgeNotFound{}, 7, "Edge not found in shell."},
      {UnsupportedGeometry{"failed to convert shell curves or surfaces to NURBS"}, 8,
       "Unsupported geometry: failed to convert shell curves or surfaces to NURBS."},
      {VertexBlendUnsupported{}, 9,
       "Three or more filleted edges meet at a vertex; vertex blends are not supported."},
      {EdgeTooShort{3, 0.5, 0.25}, 10,
       "Edge too short for fillet radius: selected edge #3 is 0.5000 long; the largest radius it allows is 0.2500."},
      {RadiusCountMismatch{2, 3}, 11, "Per-edge radius count (2) does not match edge count (3)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.index(), c.kind);
    EXPECT_EQ(to_string(c.error), c.text);
  }
}

TEST(FilletError, LengthsRoundToFourDecimals) {
  // Both lengths have a fifth decimal that rounds up, so cutting off digits would give 1.2345 and
  // 0.6666 instead.
  EXPECT_EQ(to_string(EdgeTooShort{0, 1.23456789, 2.0 / 3.0}),
            "Edge too short for fillet radius: selected edge #0 is 1.2346 long; the largest radius it allows is "
            "0.6667.");
  EXPECT_EQ(to_string(GeometryFailed{stage::kCutSeamAtContact}), "Geometry failed: cut seam edge at contact point.");
  // Equality compares the stage's text, so a literal with the same words equals the named
  // constant.
  EXPECT_EQ(FilletError{GeometryFailed{"insert end curve"}}, FilletError{GeometryFailed{stage::kInsertEndCurve}});
}

}  // namespace
}  // namespace lv::fillet
