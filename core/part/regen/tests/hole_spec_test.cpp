/*
 * Turns short JSON member lists into hole records and checks what validation makes of them: the
 * filled-in defaults, the refusals and the rounding helpers behind some of the numbers. A case
 * passes its members to check, which has spec_hole build and read the record and then validates it
 * against a scope holding one parameter. The tests then look at the resolved fields or at the
 * error string. No kernel or body takes part, so a hole is judged by its numbers alone. Refusal
 * texts are compared whole, apart from the size error, so rewording a message means changing its
 * case here.
 */
#include "core/part/regen/hole_spec.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "kernel/json/text_reader.hpp"

namespace lv::part {
namespace {

// A hole record from its members beyond plane and points.
Hole spec_hole(std::string_view members) {
  // The fixed plane and point let a case name just the members it is about. The fragment is
  // spliced in as bare members, without outer braces or a leading comma.
  std::string text = R"({"plane":{"base":"XY"},"points":[[0,0]])";
  if (!members.empty()) text += "," + std::string(members);
  text += "}";
  auto v = json::read_raw_json_value(text);
  EXPECT_TRUE(v.has_value()) << text;
  auto h = read_hole(*v);
  // ASSERT macros need a void function, so a failed read is recorded with EXPECT and an empty Hole
  // is handed back.
  EXPECT_TRUE(h.has_value()) << text;
  return h ? *h : Hole{};
}

// Values may be expressions over the scope: "d" resolves to 5, while names such as "nope" or "x"
// are not in it and give the unknown-name errors.
std::expected<ResolvedHole, std::string> check(std::string_view members) {
  ParameterScope scope;
  scope.values["d"] = 5.0;
  return validate_hole_spec(spec_hole(members), scope);
}

TEST(HoleSpec, ResolvedDefaults) {
  {
    SCOPED_TRACE("plain hole");
    const auto r = check(R"("diameter":"d","depth":10)");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->kind, HoleKind::Simple);
    EXPECT_EQ(r->diameter, 5.0);
    EXPECT_EQ(r->depth, 10.0);
    EXPECT_FALSE(r->drill_point || r->fit || r->thread || r->full_model);
  }
  {
    SCOPED_TRACE("plain through hole ignores its depth");
    // The depth is dropped silently because the record names no kind. With kind "simple" written
    // out, the same pair of through and depth is refused, as the refusal table shows.
    const auto r = check(R"("diameter":5,"through":true,"depth":10)");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->end_condition, HoleEndCondition::ThroughAll);
    EXPECT_FALSE(r->depth.has_value());
  }
  {
    SCOPED_TRACE("size alone: clearance, normal fit");
    const auto r = check(R"("size":"M6","through":true)");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->kind, HoleKind::Clearance);
    EXPECT_EQ(r->fit, HoleFit::Normal);
    EXPECT_EQ(r->diameter, 6.6);
    EXPECT_TRUE(r->full_model);
    EXPECT_FALSE(r->drill_point.has_value());  // through holes have none
  }
  {
    SCOPED_TRACE("size with a countersink option");
    // With no kind given, the entry member picks it: the empty countersink object turns what would
    // be a clearance hole into a countersink one, its angle taken from the defaults.
    const auto r = check(R"("size":"M6","through":true,"countersink":{})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->kind, HoleKind::Countersink);
    ASSERT_TRUE(r->countersink);
    EXPECT_EQ(r->countersink->angle, 90.0);
  }
  {
    SCOPED_TRACE("plain diameter with a drill point");
    // A drill point alone switches full_model on, with neither size nor kind. The plain hole at
    // the top, equal but for the drill point, leaves it off.
    const auto r = check(R"("diameter":5,"depth":10,"drillPoint":118)");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->full_model);
    EXPECT_EQ(r->drill_point, 118.0);
  }
  {
    SCOPED_TRACE("tapped M5 without depth");
    const auto r = check(R"("size":"M5","kind":"tapped")");
    ASSERT_TRUE(r) << r.error();
    // The numbers fit M5 with its 0.8 mm pitch: 12.5 is 2.5 times the size, the thread's 10.1 is
    // that depth less three pitches (12.5 - 2.4), and the drill's 4.2 is the size less one pitch.
    EXPECT_EQ(r->depth, 12.5);
    EXPECT_EQ(r->diameter, 4.2);
    EXPECT_EQ(r->drill_point, 118.0);
    ASSERT_TRUE(r->thread);
    EXPECT_NEAR(*r->thread->depth, 10.1, 1e-12);
    EXPECT_FALSE(r->thread->modeled);
    EXPECT_EQ(r->thread->thread_class, "6H");
    EXPECT_FALSE(r->fit.has_value());
  }
  {
    SCOPED_TRACE("tapped M5 with a thread depth");
    const auto r = check(R"("size":"M5","kind":"tapped","threadDepth":10,"thread":"modeled","leftHand":true)");
    ASSERT_TRUE(r) << r.error();
    // Here the thread depth is given and the hole depth follows: 10 plus three pitches of 0.8 is
    // 12.4, which rounds up to the next half, 12.5.
    EXPECT_EQ(r->depth, 12.5);
    EXPECT_EQ(r->thread->depth, 10.0);
    EXPECT_TRUE(r->thread->modeled && r->thread->left_hand);
  }
  {
    SCOPED_TRACE("tapped with thread none has no thread");
    const auto r = check(R"("size":"M5","kind":"tapped","thread":"none")");
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->thread.has_value());
  }
  {
    SCOPED_TRACE("countersink on a tapped M6 without overrides");
    const auto r = check(R"("size":"M6","kind":"tapped","countersink":{})");
    ASSERT_TRUE(r) << r.error();
    // A tapped hole gets a small lead-in, not the wide seat of a screw head: 6.6 is 1.1 times the
    // 6 mm size.
    EXPECT_EQ(r->countersink, (HoleCountersinkSpec{6.6, 90.0}));
  }
  {
    SCOPED_TRACE("counterbore from the table");
    const auto r = check(R"("size":"M6","through":true,"counterbore":{})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->counterbore, (HoleCounterboreSpec{11.0, 6.5}));
  }
  {
    SCOPED_TRACE("counterdrill defaults");
    const auto r = check(R"("size":"M8","kind":"counterdrill","depth":20)");
    ASSERT_TRUE(r) << r.error();
    // For M8 these are 1.5 times the size across and half the size deep.
    EXPECT_EQ(r->counterdrill, (HoleCounterdrillSpec{12.0, 4.0, 118.0}));
  }
  {
    SCOPED_TRACE("angles at their limits and a flat drill point");
    // The upper limits are inclusive and differ by entry: 150 for a countersink, 179 for a
    // counterdrill. The refusal table holds the values just past them, 150.01 and 179.5.
    EXPECT_TRUE(check(R"("size":"M6","kind":"countersink","through":true,"countersink":{"angle":150})"));
    EXPECT_TRUE(check(R"("size":"M6","kind":"counterdrill","through":true,"counterdrill":{"angle":179})"));
    const auto flat = check(R"("size":"M6","depth":10,"drillPoint":0)");
    ASSERT_TRUE(flat);
    // An angle of 0 is a valid way to ask for a flat bottom and resolves to no drill point, so
    // later code has one state to test for.
    EXPECT_FALSE(flat->drill_point.has_value());
    EXPECT_TRUE(check(R"("size":"M6","through":true,"drillPoint":-5)")) << "ignored on through holes";
    // An explicit through: false does not clash with "through_all"; the contradiction that is
    // refused is through: true with "blind".
    EXPECT_TRUE(check(R"("diameter":5,"through":false,"endCondition":"through_all")"));
  }
}

TEST(HoleSpec, Refusals) {
  struct Case {
    const char* members;
    const char* expected;
  };
  // Entries must be strictly wider than the hole, so 5 on 5 and 6.6 on 6.6 are refused. The 3.42
  // in the last case is worked out, not given: at 90° a countersink is as deep as half the
  // difference in diameters, which here means 13.44 on the 6.6 hole.
  const Case cases[] = {
      {R"("diameter":5,"through":true,"endCondition":"blind","depth":3)", "endCondition \"blind\" contradicts through: true"},
      {R"("diameter":5,"endCondition":"up_to_face")", "endCondition \"up_to_face\" needs upTo (a face selector)"},
      {R"("diameter":5,"through":true,"upTo":{"ids":[1]})", "upTo is only used with endCondition \"up_to_face\""},
      {R"("diameter":5,"depth":3,"countersink":{})",
       "countersink / counterdrill need a hole kind (e.g. kind: \"countersink\") or a size"},
      {R"("size":"M77","depth":3)", nullptr},  // size error: checked by prefix below
      {R"("size":"M6","kind":"tapped","fit":"close")",
       "fit applies to clearance, counterbore, countersink and counterdrill holes, not tapped"},
      {R"("diameter":-1,"depth":3)", "diameter must be > 0 (got -1)"},
      {R"("diameter":"nope","depth":3)", "diameter: in expression \"nope\": unknown name 'nope'"},
      {R"("depth":3)", "hole needs a diameter (or a size)"},
      {R"("kind":"tapped","depth":3)",
       "tapped holes need a size (e.g. size: \"M6\" or \"1/4-20 UNC\") or explicit diameters"},
      {R"("kind":"counterbore","depth":3)", "counterbore holes need a size (e.g. size: \"M6\") or a diameter"},
      {R"("kind":"counterbore","diameter":5,"depth":3)", "give counterbore.diameter or a size"},
      {R"("kind":"counterbore","diameter":5,"depth":3,"counterbore":{"diameter":5,"depth":1})",
       "counterbore diameter (5) must exceed the hole diameter (5)"},
      {R"("kind":"simple","diameter":5,"depth":9,"counterbore":{"diameter":8,"depth":1})",
       "counterbore does not apply to simple holes (use kind: \"counterbore\")"},
      {R"("size":"M6","through":true,"counterbore":{},"countersink":{})",
       "countersink does not apply to counterbore holes (use kind: \"countersink\")"},
      {R"("size":"M6","kind":"countersink","through":true,"countersink":{"angle":150.01})",
       "countersink angle must be 30–150° (got 150.01)"},
      {R"("size":"M6","kind":"countersink","through":true,"countersink":{"diameter":6.6})",
       "countersink diameter (6.6) must exceed the hole diameter (6.6)"},
      {R"("kind":"tapped","diameter":5,"depth":9,"countersink":{})",
       "tapped holes need a size (e.g. size: \"M6\" or \"1/4-20 UNC\") or explicit diameters"},
      {R"("size":"M6","kind":"clearance","through":true,"countersink":{})",
       "countersink does not apply to clearance holes (use kind: \"countersink\")"},
      {R"("size":"M6","kind":"counterdrill","through":true,"counterdrill":{"angle":179.5})",
       "counterdrill angle must be 30–179° (got 179.5)"},
      {R"("kind":"counterdrill","diameter":5,"through":true,"counterdrill":{"diameter":8})",
       "give counterdrill.depth or a size"},
      {R"("size":"M6","kind":"clearance","through":true,"counterdrill":{})",
       "counterdrill does not apply to clearance holes (use kind: \"counterdrill\")"},
      {R"("size":"M6","through":true,"threadDepth":5)", "threadDepth applies to tapped holes"},
      {R"("kind":"simple","diameter":5,"through":true,"depth":10)", "depth is not used with endCondition \"through_all\""},
      {R"("size":"M6","kind":"simple")", "hole needs a depth or through: true"},
      {R"("size":"M6","depth":10,"threadClass":"6H")", "thread, threadClass and leftHand apply to tapped holes"},
      {R"("size":"M5","kind":"tapped","threadDepth":10,"depth":8)", "threadDepth (10) exceeds the hole depth (8)"},
      {R"("size":"M5","kind":"tapped","diameter":5,"depth":8)",
       "the tap drill Ø5 is not smaller than the thread's major diameter Ø5"},
      {R"("diameter":5,"depth":8,"drillPoint":29.9)", "drillPoint must be 0 (flat) or 30–179° (got 29.9)"},
      {R"("diameter":5,"depth":8,"drillPoint":180)", "drillPoint must be 0 (flat) or 30–179° (got 180)"},
      {R"("diameter":5,"depth":8,"drillPoint":"x")", "drillPoint: in expression \"x\": unknown name 'x'"},
      {R"("size":"M6","depth":6,"counterbore":{})", "the counterbore depth (6.5) must be less than the hole depth (6)"},
      {R"("size":"M6","depth":1,"kind":"countersink")",
       "the countersink depth (3.42) must be less than the hole depth (1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    const auto r = check(c.members);
    // Has to stop the test on failure, since reading error() from a result that holds a value is
    // undefined.
    ASSERT_FALSE(r.has_value());
    if (c.expected == nullptr) {
      // Searching backwards from position 0 can match at the start alone, so this is a starts-with
      // test; the rest of the size message is left open.
      EXPECT_EQ(r.error().rfind("size: ", 0), 0u) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.expected);
    }
  }
}

TEST(HoleSpec, Roundings) {
  EXPECT_EQ(round_up_to_half(12.4), 12.5);
  EXPECT_EQ(round_up_to_half(12.5), 12.5);
  // Noise just above a half step must not push the result up to 13. Computed depths carry such
  // noise.
  EXPECT_EQ(round_up_to_half(12.5000000001), 12.5);
  EXPECT_EQ(round_to_tenth(6.6000000001), 6.6);
  EXPECT_NEAR(round_to_tenth(1.1 * 8), 8.8, 1e-12);
  // Leading blanks are skipped and the metric letter is matched in either case.
  EXPECT_TRUE(size_is_inch(" 1/4-20 UNC"));
  EXPECT_TRUE(size_is_inch(""));
  EXPECT_FALSE(size_is_inch("  m8"));
}

}  // namespace
}  // namespace lv::part
