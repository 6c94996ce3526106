/*
 * Checks the JSON form of a design check report, both as text from write_check_report and as a
 * value tree from check_report_value. A small report without findings is compared as one complete
 * string; a fuller one, built by changing that fixture, is searched for fragments and parsed back
 * to compare with the tree. The text keeps a fixed member order, whereas the tree lists its
 * members by name, so the two orders are tested separately.
 */
#include "core/check/check_report.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::check {
namespace {

// Fixture shared by the tests below: it has a revision and no findings, and leaves the optional
// parts such as heatmap, omitted counts and thinnest wall unset.
DesignCheckReport clean_report() {
  DesignCheckReport r;
  r.model_id = "m1";
  r.revision = 4;
  r.process = Process::Cnc;
  r.limits = default_limits(Process::Cnc);
  r.performed = {{"invalid_solid", "kernel validity of the solid", 0}};
  r.not_performed = {{"strength", "no structural, fatigue or warpage analysis"}};
  r.stats.bodies = 1;
  r.stats.size = {10, 20, 30};
  r.stats.build_extent = {10, 20, 30};
  r.exact = true;
  r.notes = {"a note"};
  r.ms = 12.5;
  return r;
}

// The full string fixes member order and number style: doubles keep a decimal point, as in 10.0,
// and counts do not. A limit that is not set is written as null, but an unset heatmap, omitted
// list or minWall in stats leaves no member at all.
TEST(CheckReport, CleanReportText) {
  EXPECT_EQ(write_check_report(clean_report()),
            R"({"modelId":"m1","revision":4,"process":"cnc","processLabel":"CNC machining",)"
            R"("buildDirection":[0.0,0.0,1.0],"limits":{"minWall":0.8,"maxWall":null,"minHoleDiameter":1.0,)"
            R"("maxHoleDepthRatio":4.0,"minEdgeDistanceRatio":1.5,"minHoleSpacingRatio":2.0,"toolRadius":1.0,)"
            R"("maxPocketDepthRatio":4.0,"overhangAngle":null,"maxBridge":null,"minDraft":null,)"
            R"("sheetTolerance":null,"minBendRadiusRatio":null,"buildVolume":[500.0,400.0,300.0],)"
            R"("minFeature":0.1,"undercuts":true,"standardHoles":true},)"
            R"("summary":{"errors":0,"warnings":0,"infos":0},"issues":[],"groups":[],)"
            R"("checks":{"performed":[{"rule":"invalid_solid","what":"kernel validity of the solid","findings":0}],)"
            R"("notPerformed":[{"rule":"strength","reason":"no structural, fatigue or warpage analysis"}]},)"
            R"("holes":[],"stats":{"bodies":1,"size":[10.0,20.0,30.0],"buildExtent":[10.0,20.0,30.0]},)"
            R"("exact":true,"notes":["a note"],"ms":12.5})");
}

// Fills the optional members that the fixture leaves out, and holds one issue with them next to
// one without.
TEST(CheckReport, IssuesGroupsHolesAndHeatmap) {
  DesignCheckReport r = clean_report();
  r.revision.reset();  // an imported model
  r.process = Process::SheetMetal;
  r.limits = default_limits(Process::SheetMetal);
  CheckIssue bare;
  bare.id = "i1";
  bare.severity = Severity::Error;
  bare.rule = "invalid_solid";
  bare.message = "The solid is invalid";
  bare.location.body_id = "b1";
  bare.location.point = {1, 2, 3};
  // Copied from bare, so the two issues differ just in the members set below, and the expected
  // fragments share their beginning.
  CheckIssue full = bare;
  full.id = "i2";
  full.severity = Severity::Info;
  full.suggestion = "Do it";
  full.location.face_id = 7;
  full.location.edge_id = 8;
  full.location.face_ids = {1, 2};
  full.location.size = 0.25;
  full.feature = "f3";
  full.value = 0.5;
  // JSON has no not-a-number, so a limit that is set but not finite has to come out as null, not
  // be dropped like an unset one.
  full.limit = std::numeric_limits<double>::quiet_NaN();
  r.issues = {bare, full};
  r.summary = {1, 0, 1};
  // Given with min_wall first, but expected in the text with hole_spacing first: the omitted
  // counts are written in name order.
  r.omitted = {{"min_wall", 5}, {"hole_spacing", 1}};
  r.groups = {{"invalid_solid", Severity::Error, 1, "The solid is invalid", {}, {}, {}, {}, {"b1"}, {}, {"i1"}}};
  r.holes = {{"b1", {3, 4}, 6, 10, true, {0, 0, 1}, {5, 5, 5}, {}, {}, {}, "drilled"}};
  // The values probe the narrowing to float: 0.1 must print as 0.1 without stray digits, NaN
  // becomes null, and 1e300 exceeds the float range and becomes null as well.
  r.heatmap = Heatmap{HeatmapKind::Thickness, "mm", 0.5, 4, 0.8,
                      {{"b1", "mesh/m/r1/b1", {0.1, std::nan(""), 1e-7, 2, 1e300}}}};
  r.stats.min_wall = 0.5;
  r.stats.min_wall_at = core::Point3{1, 1, 1};

  const std::string text = write_check_report(r);
  const auto value = check_report_value(r);
  // Ties the two outputs together: parsing the text must give the same tree, so a member added to
  // one and forgotten in the other fails here.
  EXPECT_EQ(json::read_raw_json_value(text).value(), value);
  ASSERT_TRUE(value.is_object());
  // A missing revision drops the member, whereas the unset minWall below stays in the limits as
  // null.
  EXPECT_EQ(value.find("revision"), nullptr);
  const auto& limits = *value.find("limits");
  EXPECT_TRUE(limits.find("minWall")->is_null());
  const auto* volume = limits.find("buildVolume")->as_array();
  ASSERT_EQ(volume->size(), 3u);
  EXPECT_EQ((*volume)[0].as_f64(), 3000.0);
  EXPECT_EQ((*volume)[1].as_f64(), 1500.0);
  EXPECT_EQ((*volume)[2].as_f64(), 500.0);

  // An issue without the optional members has exactly the five.
  EXPECT_NE(text.find(R"({"id":"i1","severity":"error","rule":"invalid_solid","message":"The solid is invalid",)"
                      R"("location":{"bodyId":"b1","point":[1.0,2.0,3.0]}})"),
            std::string::npos);
  EXPECT_NE(text.find(R"({"id":"i2","severity":"info","rule":"invalid_solid","message":"The solid is invalid",)"
                      R"("suggestion":"Do it","location":{"bodyId":"b1","point":[1.0,2.0,3.0],"faceId":7,)"
                      R"("edgeId":8,"faceIds":[1,2],"size":0.25},"feature":"f3","value":0.5,"limit":null})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("omitted":{"hole_spacing":1,"min_wall":5},"groups":[{"rule":"invalid_solid",)"
                      R"("severity":"error","count":1,"message":"The solid is invalid","bodyIds":["b1"],)"
                      R"("issueIds":["i1"]}])"),
            std::string::npos);
  EXPECT_NE(text.find(R"("holes":[{"bodyId":"b1","faceIds":[3,4],"diameter":6.0,"depth":10.0,"through":true,)"
                      R"("axis":[0.0,0.0,1.0],"center":[5.0,5.0,5.0],"identity":"drilled"}])"),
            std::string::npos);
  EXPECT_NE(text.find(R"("stats":{"bodies":1,"minWall":0.5,"minWallAt":[1.0,1.0,1.0],"size")"), std::string::npos);
  // Heatmap values at single precision, one per vertex, null where missing.
  EXPECT_NE(text.find(R"("heatmap":{"kind":"thickness","unit":"mm","min":0.5,"max":4.0,"limit":0.8,)"
                      R"("bodies":[{"bodyId":"b1","meshPath":"mesh/m/r1/b1","values":[0.1,null,1e-7,2.0,null]}]})"),
            std::string::npos);
  const auto& values = *value.find("heatmap")->find("bodies")->as_array()->at(0).find("values")->as_array();
  ASSERT_EQ(values.size(), 5u);
  // Equality with the double 0.1 holds because the value follows the short float text; widening
  // the float directly would give about 0.10000000149.
  EXPECT_EQ(values[0].as_f64(), 0.1);
  EXPECT_TRUE(values[1].is_null());
}

TEST(CheckReport, ValueMembersInNameOrderAndTextsMadeValid) {
  DesignCheckReport r = clean_report();
  // The byte 0xFF cannot occur in UTF-8, so it stands for text that would make the JSON invalid if
  // it were copied as it is.
  r.notes = {std::string("bad \xff byte")};
  const auto value = check_report_value(r);
  const auto* object = value.as_object();
  ASSERT_NE(object, nullptr);
  std::vector<std::string> keys;
  // Collected in stored order without sorting, because that order is what is being tested.
  for (const auto& m : *object) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"buildDirection", "checks", "exact", "groups", "holes", "issues",
                                            "limits", "modelId", "ms", "notes", "process", "processLabel",
                                            "revision", "stats", "summary"}));
  // The bad byte is replaced by U+FFFD, which is EF BF BD in UTF-8, and the text around it is
  // kept.
  EXPECT_EQ(*value.find("notes")->as_array()->at(0).as_string(), "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace lv::check
