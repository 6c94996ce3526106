/*
 * Runs fillet and chamfer features on real kernel bodies and checks the note or error text, the
 * resulting volume and the body's identity. Records are parsed from JSON text and applied to a
 * regen state. Two tests put RefusingModeler between the feature code and the kernel; it turns
 * down a set number of blends and records the edges of each attempt, which shows when a refused
 * selection is retried along its tangent chain.
 */
#include "core/part/regen/blend_regen.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include <fmt/format.h>

#include "core/part/regen/tests/forwarding_modeler.hpp"
#include "core/part/regen/tests/solid_fixture.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::part {
namespace {

using lv::core::kPi;

using testing::read_record;
using testing::SolidFixture;

Fillet fillet(std::string_view text) { return read_record<Fillet>(read_fillet, text); }
Chamfer chamfer(std::string_view text) { return read_record<Chamfer>(read_chamfer, text); }

// Searching backwards from position 0 can match only at the start of the string.
bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

TEST(BlendFeature, BoxEdges) {
  struct Case {
    const char* name;
    const char* record;
    bool is_chamfer;
    core::Point3 max;
    double volume;
    // A share of the expected volume, not an absolute amount.
    double tolerance;
    const char* prefix;
    const char* suffix;
  };
  // With r = 5 one rounded edge removes about 536.5 of 240000. For all edges the four quarter
  // cylinders along each axis make one whole cylinder, with lengths 90 + 50 + 30 = 170. The
  // curvature profile removes about 250; its looser tolerance of about 120 still tells it from the
  // round one. The chamfer cuts a triangle of 2 x 2 / 2 = 2 along 10, so 1000 becomes 980.
  const Case cases[] = {
      // A rounded edge takes (1 - pi/4) r^2 of its section; all twelve leave
      // the inner box, its slabs, quarter cylinders along the edges and
      // eighth balls at the corners.
      {"one edge", R"({"edges":{"near":[[50,0,0]]},"radius":5})", false, {100, 60, 40},
       240000 - (1 - kPi / 4) * 25 * 100, 1e-9,
       "filleted 1 edge(s): [", "]"},
      {"all edges", R"({"edges":{"all":true},"radius":5})", false, {100, 60, 40},
       90.0 * 50 * 30 + 10.0 * (90 * 50 + 50 * 30 + 90 * 30) + kPi * 25 * 170 + 4 * kPi * 125 / 3, 1e-9,
       "filleted 12 edge(s): [", "]"},
      {"curvature-continuous", R"({"edges":{"near":[[50,0,0]]},"radius":5,"profile":"curvature"})", false,
       {100, 60, 40}, 239750, 5e-4, "filleted 1 edge(s): [", "]; curvature-continuous (G2) profile"},
      {"chamfer", R"({"edges":{"near":[[5,0,0]]},"distance":2})", true, {10, 10, 10}, 980, 1e-9,
       "chamfered 1 edge(s): [", "]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SolidFixture f;
    f.add_box({0, 0, 0}, c.max);
    const auto note = c.is_chamfer ? regen_chamfer_feature(f.state, chamfer(c.record))
                                   : regen_fillet_feature(f.state, fillet(c.record));
    ASSERT_TRUE(note.has_value()) << note.error();
    // Only the text around the brackets is compared, because the edge ids between them are the
    // kernel's choice.
    EXPECT_TRUE(starts_with(*note, c.prefix)) << *note;
    EXPECT_TRUE(note->ends_with(c.suffix)) << *note;
    EXPECT_NEAR(f.volume(), c.volume, c.volume * c.tolerance);
    f.expect_valid();
    // A blend puts a new solid into the same body entry, so id and name have to survive for later
    // features to find the body.
    EXPECT_EQ(f.state.bodies[0].id, "b0");
    EXPECT_EQ(f.state.bodies[0].name, "Body 1");
  }
}

TEST(BlendFeature, CylinderSeamsAreSkippedOrExplained) {
  SolidFixture f;
  f.add(f.kernel.make_cylinder({0, 0, 0}, {0, 0, 1}, 10, 20));
  const auto edges = f.kernel.list_edges(f.state.bodies[0].handle);
  ASSERT_TRUE(edges.has_value());
  // The seam ids are collected from the kernel and used to build the expected texts, so the test
  // does not depend on how the edges are numbered.
  std::vector<std::uint32_t> seams;
  for (const auto& e : *edges) {
    if (e.smooth != 0) seams.push_back(e.edge_id);
  }
  // The kernel's cylinder wall is made of quarter faces: one seam each.
  ASSERT_FALSE(seams.empty());
  const std::string seam = fmt::format("[{}]", fmt::join(seams, ", "));

  // The straight edges of a cylinder are its wall seams, as the rims are circles, so this selector
  // finds nothing that can be blended.
  auto refused = regen_fillet_feature(f.state, fillet(R"({"edges":{"type":"line"},"radius":2})"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "the edge selector matched only tangent-continuous edges " + seam +
                                 " (e.g. cylinder seams), which cannot be filleted");
  // Ids that were picked by hand get a different text, which names them and asks for sharp edges.
  // The doubled braces are fmt's escape for single ones in the JSON.
  auto by_id = regen_chamfer_feature(
      f.state, chamfer(fmt::format(R"({{"edges":{{"ids":[{}]}},"distance":1}})", seams[0])));
  ASSERT_FALSE(by_id.has_value());
  EXPECT_EQ(by_id.error(), "edge(s) [" + std::to_string(seams[0]) +
                               "] are tangent-continuous (e.g. cylinder seams) and cannot be chamfered; pick the sharp "
                               "edges instead");

  // Selecting everything is not refused for its seams: they are skipped, the rims are blended, and
  // the note counts both.
  const auto note = regen_fillet_feature(f.state, fillet(R"({"edges":{"all":true},"radius":2})"));
  ASSERT_TRUE(note.has_value()) << note.error();
  EXPECT_TRUE(note->ends_with(fmt::format("; skipped {} tangent-continuous edge(s) (smooth seams cannot be blended)",
                                         seams.size())))
      << *note;
  EXPECT_TRUE(starts_with(*note, fmt::format("filleted {} edge(s): [", edges->size() - seams.size()))) << *note;
  // The full cylinder holds 2000 pi, about 6283.19. Rounding a rim with radius 2 removes about
  // 51.53, and there are two rims. The tolerance is about 3.1, so a result with one rim left sharp
  // would fail.
  EXPECT_NEAR(f.volume(), 6180.1336, 6180.1336 * 5e-4);
  f.expect_valid();
}

TEST(BlendFeature, SizeAndTargetRefusals) {
  struct Case {
    const char* record;
    bool is_chamfer;
    bool with_body;
    const char* error;
  };
  // The radius 1e-300 is positive, so it passes the first check and is caught by the modelling
  // range. A null error marks the case without a body, where only part of the text is compared.
  const Case cases[] = {
      {R"({"edges":{"all":true},"radius":0})", false, true, "radius must be > 0 (got 0)"},
      {R"({"edges":{"all":true},"radius":1e-300})", false, true, "radius 1e-300 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)"},
      {R"({"edges":{"all":true},"distance":2e6})", true, true, "distance 2000000.0 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)"},
      {R"({"edges":{"all":true},"distance":"gap"})", true, true, "distance: in expression \"gap\": unknown name 'gap'"},
      {R"({"edges":{"all":true},"radius":1})", false, false, nullptr},
      {R"({"edges":{"ids":[999]},"radius":1})", false, true, "edge id 999 does not exist (body has 12 edges)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    SolidFixture f;
    if (c.with_body) f.add_box({0, 0, 0}, {10, 10, 10});
    const auto note = c.is_chamfer ? regen_chamfer_feature(f.state, chamfer(c.record))
                                   : regen_fillet_feature(f.state, fillet(c.record));
    ASSERT_FALSE(note.has_value());
    if (c.error != nullptr) {
      EXPECT_EQ(note.error(), c.error);
    } else {
      EXPECT_NE(note.error().find("fillet needs an existing body"), std::string::npos) << note.error();
    }
  }
}

// A kernel that refuses the first `refusals` plain blends.
class RefusingModeler : public testing::ForwardingModeler {
 public:
  // With 1 refusal the first blend fails and the second reaches the kernel; with 2 both fail.
  explicit RefusingModeler(const interface::Modeler& inner, int refusals)
      : ForwardingModeler(inner), refusals_(refusals) {}
  std::expected<api::BodyHandle, api::KernelError> blend_edges(const api::BodyHandle& body,
                                                               std::span<const std::uint32_t> edge_ids, bool chamfer,
                                                               double size) const override {
    // Recorded before the decision, so refused attempts are in the list too.
    calls.emplace_back(edge_ids.begin(), edge_ids.end());
    // The count drops on each call, also below zero, so once the refusals are used up every later
    // blend is forwarded.
    if (refusals_-- > 0) {
      api::KernelError e;
      e.message = "blend stops on a tangent continuation";
      return std::unexpected(e);
    }
    return ForwardingModeler::blend_edges(body, edge_ids, chamfer, size);
  }
  // Mutable because blend_edges is const in the interface but has to record its calls.
  mutable std::vector<std::vector<std::uint32_t>> calls;

 private:
  mutable int refusals_;
};

// A plate whose outline runs from a straight side into a half circle and
// out into the other straight side, tangentially at both ends.
api::BodyHandle rounded_plate(const interface::Modeler& m) {
  sections::PlaneFrame plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Starts at (0, 0). The arc from (10, 0) through (20, 10) to (10, 20) is a half circle about
  // (10, 10), so both lines meet it tangentially. The side from (0, 20) back to (0, 0) is not
  // listed and meets the lines at square corners, where a tangent chain ends.
  sections::profile::Segments outline{{0, 0},
                                      {sections::profile::Line{{10, 0}},
                                       sections::profile::Arc{{20, 10}, {10, 20}},
                                       sections::profile::Line{{0, 20}}}};
  auto face = m.face_from_profile(plane, outline, {});
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function has
  // to return a body.
  EXPECT_TRUE(face.has_value());
  auto solid = m.extrude(*face, {0, 0, 10});
  EXPECT_TRUE(solid.has_value());
  return *solid;
}

TEST(BlendFeature, RefusedSelectionIsRetriedAlongItsTangentChain) {
  // One refusal lets the retry succeed; two make the retry fail as well, which must end in an
  // error and not in a third attempt.
  for (const int refusals : {1, 2}) {
    SCOPED_TRACE(refusals);
    const interface::KernelObject kernel;
    const RefusingModeler modeler(kernel, refusals);
    const PartDocument document = empty_part_document("part");
    const RegenEnv env;
    RegenState state(modeler, document, env, {});
    // The plate is built by the kernel directly, so the modeler's record holds nothing but the
    // fillet's own attempts.
    state.bodies.push_back({"b0", "Body 1", rounded_plate(kernel)});
    // The point is the middle of the top edge from (0, 0, 10) to (10, 0, 10). Its chain is that
    // line, the half circle and the opposite line, hence 1 edge in the first call and 3 in the
    // second.
    const auto note = regen_fillet_feature(state, fillet(R"({"edges":{"near":[[5,0,10]]},"radius":1})"));
    ASSERT_EQ(modeler.calls.size(), 2u);
    ASSERT_EQ(modeler.calls[0].size(), 1u);
    ASSERT_EQ(modeler.calls[1].size(), 3u);
    // The expected ids come from the recorded calls, as the kernel's numbering is not known
    // beforehand.
    const std::string picked = fmt::format("[{}]", modeler.calls[0][0]);
    const std::string chain = fmt::format("[{}]", fmt::join(modeler.calls[1], ", "));
    if (refusals == 1) {
      ASSERT_TRUE(note.has_value()) << note.error();
      EXPECT_EQ(*note, "filleted 3 edge(s): " + chain + " (selection " + picked +
                           " extended along its tangent chain: a blend cannot stop where the edge continues "
                           "tangentially)");
    } else {
      ASSERT_FALSE(note.has_value());
      // The error of the picked edge comes first and that of the chain is added in brackets, so
      // neither is lost.
      EXPECT_EQ(note.error(), "blend stops on a tangent continuation (also tried the whole tangent chain " + chain +
                                  ": blend stops on a tangent continuation)");
    }
  }
}

TEST(BlendFeature, RefusalWithoutChainIsTheKernelText) {
  const interface::KernelObject kernel;
  // A second attempt would be let through, so the single recorded call further down shows that the
  // same selection is not simply tried again.
  const RefusingModeler modeler(kernel, 1);
  const PartDocument document = empty_part_document("part");
  const RegenEnv env;
  RegenState state(modeler, document, env, {});
  state.bodies.push_back({"b0", "Body 1", *kernel.make_box({0, 0, 0}, {10, 10, 10})});
  // The raw pointer is kept to show that a refused blend leaves the very same solid in the body,
  // not an equal copy.
  const auto before = state.bodies[0].handle.get();
  // The edges of a box meet at right angles, so the picked edge has no tangent neighbour and the
  // chain is no longer than the selection.
  const auto note = regen_fillet_feature(state, fillet(R"({"edges":{"near":[[5,0,0]]},"radius":1})"));
  ASSERT_FALSE(note.has_value());
  EXPECT_EQ(note.error(), "blend stops on a tangent continuation");
  EXPECT_EQ(modeler.calls.size(), 1u);
  EXPECT_EQ(state.bodies[0].handle.get(), before);
}

}  // namespace
}  // namespace lv::part
