/*
 * Runs whole assemblies through the regeneration to check which mates are refused and with what
 * message, then tests the merging of solver outcomes into mate results directly. The first two
 * tests write JSON documents with a fixed plate and movable pins and read the mates of the
 * resulting state. The last test builds a solver result by hand, so each combination of flags can
 * be tried without finding geometry that causes it.
 */
#include "core/assembly/regen/mate_preparation.hpp"

#include <gtest/gtest.h>

#include "core/assembly/regen/tests/regen_fixture.hpp"

namespace lv::assembly {
namespace {

using testing::assembly_of;
using testing::box_feature;
using testing::disc_feature;
using testing::embedded;
using testing::Loader;

// Each selector names a face by a point on it. The plate is 100 x 100 x 10, so (50, 50, 10) is the
// middle of its top; the pin has radius 5 and height 20, so (5, 0, 10) is on its side and (0, 0,
// 20) on its top.
constexpr std::string_view kTop = R"({"component": "c1", "face": {"near": [[50, 50, 10]]}})";
constexpr std::string_view kPinSide = R"({"component": "c2", "face": {"near": [[5, 0, 10]]}})";
constexpr std::string_view kPinTop = R"({"component": "c2", "face": {"near": [[0, 0, 20]]}})";
// c5 sits 30 along x in the test assembly, yet its selector uses the same point as the pin c2.
constexpr std::string_view kOtherSide = R"({"component": "c5", "face": {"near": [[5, 0, 10]]}})";

std::string mate(std::string_view id, std::string_view type, std::string_view a, std::string_view b,
                 std::string_view more = "") {
  // Doubled braces are literal ones for fmt. Extra members go directly after b, so a non-empty
  // `more` has to start with its own comma.
  return fmt::format(R"({{"id": "{}", "type": "{}", "a": {}, "b": {}{}}})", id, type, a, b, more);
}

TEST(PrepareMate, StatusesAndMessagesOfEveryRefusal) {
  struct Case {
    std::string mate;
    MateStatus status;
    std::optional<std::string> message;
  };
  const std::string vertex = R"({"component": "c1", "vertex": [0, 0, 0]})";
  // Each row breaks one rule, and the expected text shows which check answers. A suppressed
  // component gives a message, but a mate that is itself suppressed gives none. The value 1e-12
  // shows that a travel close to zero is refused like zero itself. The two fixed mates at the end
  // are accepted; they have no b, so they are written out in full instead of through mate().
  const std::vector<Case> cases = {
      {mate("m1", "coincident", kPinTop, R"({"component": "c4", "face": {"near": [[0, 0, 0]]}})"), MateStatus::Error,
       "component 'c4' failed to load"},
      {mate("m2", "gear", kTop, kPinSide, R"(, "ratio": 2)"), MateStatus::Error,
       "a: the gear needs an axis (cylinder face, circular edge or datum axis), got a plane"},
      {mate("m3", "gear", kPinSide, kOtherSide, R"(, "ratio": -2)"), MateStatus::Error,
       "ratio must be positive (got -2)"},
      {mate("m4", "angle", kTop, kPinTop, R"(, "value": 181)"), MateStatus::Error,
       "angle must be between 0 and 180 degrees (got 181)"},
      {mate("m5", "distance", kTop, kPinTop, R"(, "min": 5, "max": 2)"), MateStatus::Error,
       "min (5) is larger than max (2)"},
      {mate("m6", "coincident", kPinTop, R"({"component": "c3", "face": {"near": [[0, 0, 0]]}})"),
       MateStatus::Suppressed, "component 'c3' is suppressed"},
      {mate("m7", "coincident", kTop, kPinTop, R"(, "suppressed": true)"), MateStatus::Suppressed, std::nullopt},
      {mate("m8", "rack_pinion", kPinSide, kOtherSide, R"(, "value": 1e-12)"), MateStatus::Error,
       "value (rack travel per pinion revolution, mm) must not be 0 (got 0.000000000001)"},
      {mate("m9", "rack_pinion", kPinSide, vertex, R"(, "value": 10)"), MateStatus::Error,
       "b: needs the rack's direction (a straight edge or datum axis) (got a point)"},
      {mate("m10", "cam", kTop, kPinTop), MateStatus::Error,
       "the cam follower 'b' must be a point, vertex, sphere or circular edge (got a plane)"},
      {mate("m11", "angle", kTop, kPinTop, R"(, "min": 0, "max": 200)"), MateStatus::Error,
       "angle limits must be between 0 and 180 degrees"},
      {R"({"id": "m12", "type": "fixed", "a": {"component": "c5"}})", MateStatus::Ok, std::nullopt},
      {R"({"id": "m13", "type": "fixed", "a": {"component": "c5"}})", MateStatus::Ok, std::nullopt},
  };
  std::string mates;
  for (const Case& c : cases) mates += (mates.empty() ? "" : ", ") + c.mate;
  const std::string pin = embedded("pin", disc_feature(5, 20));
  // Only four components take a source argument, the plate and three pins, because c4 has its path
  // written in the text. That path does not exist, which makes c4 fail to load.
  const std::string text = fmt::format(
      R"({{"schema": "lumovessa.assembly/1", "name": "A", "components": [
            {{"id": "c1", "source": {}, "fixed": true}}, {{"id": "c2", "source": {}}},
            {{"id": "c3", "source": {}, "suppressed": true}}, {{"id": "c4", "source": {{"path": "/nonexistent/x.lvcad"}}}},
            {{"id": "c5", "source": {}, "transform": {{"position": [30, 0, 0]}}}}], "mates": [{}]}})",
      embedded("plate", box_feature(100, 100, 10)), pin, pin, pin, mates);
  Loader loader;
  auto state = loader.run(assembly_of(text));
  // The run as a whole must succeed although most mates are refused, since such problems are
  // recorded per mate.
  ASSERT_TRUE(state.has_value()) << state.error().message;
  // Stops the test before the loop would index past a shorter list.
  ASSERT_EQ(state->mates.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].mate);
    const MateResult& m = state->mates[i];
    EXPECT_EQ(m.status, cases[i].status);
    EXPECT_EQ(m.message, cases[i].message);
    // This holds for the accepted fixed mates too: they mark their component as fixed instead of
    // adding a constraint.
    EXPECT_FALSE(m.residual.has_value());  // nothing reached the solver
    EXPECT_TRUE(m.geometry.empty());
  }
  // Two fixed mates fix the component once.
  EXPECT_TRUE(state->components[4].fixed);
  EXPECT_EQ(state->components[4].dof, 0u);
}

TEST(PrepareMate, ValueNamingAnUnknownParameter) {
  const std::string text = fmt::format(
      R"({{"schema": "lumovessa.assembly/1", "name": "A", "components": [
            {{"id": "c1", "source": {}, "fixed": true}}, {{"id": "c2", "source": {}}}],
          "mates": [{}]}})",
      embedded("plate", box_feature(100, 100, 10)), embedded("pin", disc_feature(5, 20)),
      mate("m1", "distance", kTop, kPinTop, R"(, "value": "gap * 2")"));
  // The document defines no parameters, so "gap * 2" cannot be evaluated. Only the prefix and the
  // parameter's name are checked, which leaves the wording of the evaluation error free to change.
  Loader loader;
  auto state = loader.run(assembly_of(text));
  ASSERT_TRUE(state.has_value());
  ASSERT_TRUE(state->mates[0].message.has_value());
  EXPECT_TRUE(state->mates[0].message->starts_with("value: ")) << *state->mates[0].message;
  EXPECT_NE(state->mates[0].message->find("gap"), std::string::npos);
}

TEST(ApplySolveStatuses, ConflictingBeatsRedundantAndFailedSolvesMarkTheRest) {
  struct Case {
    bool redundant;
    bool conflicting;
    bool solved;
    MateStatus status;
    std::optional<std::string> message;
  };
  // The rows give the precedence: conflicting wins over redundant, and a failed solve marks a mate
  // that has neither flag. Only a mate without flags in a solved run stays Ok.
  const Case cases[] = {
      {true, true, true, MateStatus::Conflicting, "cannot be satisfied together with the other mates"},
      {false, true, true, MateStatus::Conflicting, "cannot be satisfied together with the other mates"},
      {true, false, true, MateStatus::Redundant, "already implied by other mates (over-defines the assembly)"},
      {false, false, false, MateStatus::Error, "the mates could not be solved"},
      {false, false, true, MateStatus::Ok, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.redundant << c.conflicting << c.solved);
    std::vector<MateResult> mates{{.id = "m1"}, {.id = "m2", .message = "mine", .status = MateStatus::Error}};
    solver::SolveResult solved;
    solved.report.solved = c.solved;
    solved.mates = {{.max_residual = 0.25, .redundant = c.redundant, .conflicting = c.conflicting}};
    // The first mate maps to solver result 0 and the second has none, so the single solver entry
    // must not reach the second.
    const std::vector<std::optional<std::size_t>> constraint_of{0, std::nullopt};
    apply_solve_statuses(mates, constraint_of, solved);
    EXPECT_EQ(mates[0].status, c.status);
    EXPECT_EQ(mates[0].message, c.message);
    // The residual is copied whatever the status, so a failed or conflicting mate still shows how
    // far off it is.
    EXPECT_EQ(mates[0].residual, 0.25);
    // A mate without a constraint keeps its own status and message.
    EXPECT_EQ(mates[1].status, MateStatus::Error);
    EXPECT_EQ(mates[1].message, "mine");
  }
}

}  // namespace
}  // namespace lv::assembly
