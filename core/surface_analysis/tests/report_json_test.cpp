/*
 * Pins the JSON form of a surface analysis report and the reading of acceptance specs from JSON.
 * One hand-built report feeds both writer tests: its text is compared byte for byte, then its JSON
 * value is compared with that text parsed back. The spec tests run tables of short inputs,
 * checking the accepted ones through both the text reader and the value reader, and the refused
 * ones by their error message. The tests share no mutable state, so they can run in any order.
 */
#include "core/surface_analysis/report_json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "kernel/json/text_reader.hpp"
#include "lv_test_json.hpp"
#include "kernel/json/writer.hpp"

namespace lv::surface_analysis {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a report whose values exercise the writer's special cases: a gap of 0.00000012 is
// expected as 0.0 and 1.0000004 as 1.0, while the NaN gap and the unset `k_b` are both expected as
// null. Changing a value here means changing the expected text below too.
SurfaceAnalysisReport small_report() {
  SurfaceAnalysisReport r;
  r.model_id = "m1";
  r.revision = 4;
  r.spec.required = ContinuityLevel::G1;
  r.edges.push_back({.body_id = "b1",
                     .edge_id = 3,
                     .face_a = 0,
                     .face_b = 2,
                     .achieved = ContinuityLevel::G0,
                     .max_gap_mm = 0.00000012,
                     .max_angle_deg = 90,
                     .max_curvature_diff = 0.25,
                     .max_curvature_rel = 1,
                     .worst_point = {1.0000004, -2, 0.5},
                     .max_curve_offset_mm = 0,
                     .passes = false,
                     .seam = false,
                     .samples = std::vector<EdgeSample>{
                         {.t = 0.01, .point = {0, 0, 0}, .gap_mm = std::nan(""), .angle_deg = 90, .k_a = 0.25}}});
  // The infinite width becomes null, as does the minimum radius left at its default. The control
  // net claims 2 by 3 points but holds one, because the text should show the members as given, not
  // derive one from another.
  FaceQuality face{.body_id = "b1", .face_id = 2, .surface_type = "nurbs", .area_mm2 = 12.5, .k_max = 0.1,
                   .width_mm = kInf, .knot_jumps = {{1, 2, 3}}};
  face.control_net = ControlNet{.degree_u = 1, .degree_v = 2, .count_u = 2, .count_v = 3, .knots_u = {0, 1},
                                .knots_v = {0.5}, .points = {{0, 0, 0}}};
  r.faces.push_back(face);
  r.issues.push_back({.kind = SurfaceIssueKind::Continuity,
                      .severity = Severity::Error,
                      .body_id = "b1",
                      .edge_id = 3,
                      .point = core::Point3{1, -2, 0.5},
                      .message = "edge 3 reaches G0 but G1 is required"});
  // Without an edge or a point, this issue is expected to leave out `edgeId` and `point`
  // altogether, unlike a sample's `kB`, which stays as null.
  r.issues.push_back({.kind = SurfaceIssueKind::Evaluation,
                      .severity = Severity::Info,
                      .body_id = "b2",
                      .message = "body 'b2' is mesh-only (no exact surfaces); surface analysis skipped"});
  r.summary.edges_checked = 1;
  r.summary.by_continuity.g0 = 1;
  r.summary.failing = 1;
  r.summary.faces = 1;
  r.summary.issues = 2;
  // A group's `issues` are positions in `r.issues`, so {0} is the continuity issue pushed first
  // and {1} the evaluation issue. Reordering those pushes breaks the link.
  r.summary.groups.push_back({.kind = SurfaceIssueKind::Continuity, .severity = Severity::Error,
                              .rule = "belowRequired", .count = 1, .min_value = 90, .max_value = 90, .unit = "°",
                              .issues = {0}, .message = "1 × edges below the required continuity (90.00 °)"});
  // With no range or unit set, the group's text has no `minValue`, `maxValue` or `unit`.
  r.summary.groups.push_back({.kind = SurfaceIssueKind::Evaluation, .severity = Severity::Info, .rule = "evaluation",
                              .count = 1, .issues = {1},
                              .message = "1 × faces or edges that could not be evaluated"});
  r.elapsed_ms = 2.5;
  return r;
}

TEST(ReportJson, CompactTextInReportOrder) {
  // The `j` delimiter is needed because a message ends in `°)"`, which would close a plain raw
  // string early. Whole-valued doubles carry `.0` while integers do not, and the tolerances under
  // `spec` are the defaults of `AcceptanceSpec`, so changing a default changes this text.
  const std::string expected =
      R"j({"schemaVersion":1,"modelId":"m1","revision":4,)j"
      R"j("spec":{"g0GapMm":0.001,"g1AngleDeg":0.1,"g2CurvatureRel":0.05,"g2CurvatureAbs":0.0001,)j"
      R"j("sliverMinWidthMm":0.05,"rippleCurvatureTol":0.001,"nearMissAngleDeg":2.0,"required":"G1"},)j"
      R"j("summary":{"edgesChecked":1,"byContinuity":{"g0":1,"g1":0,"g2":0,"none":0},"failing":1,"faces":1,)j"
      R"j("issues":2,"groups":[{"kind":"continuity","severity":"error","rule":"belowRequired","count":1,)j"
      R"j("minValue":90.0,"maxValue":90.0,"unit":"°","issues":[0],)j"
      R"j("message":"1 × edges below the required continuity (90.00 °)"},)j"
      R"j({"kind":"evaluation","severity":"info","rule":"evaluation","count":1,"issues":[1],)j"
      R"j("message":"1 × faces or edges that could not be evaluated"}]},)j"
      R"j("edges":[{"bodyId":"b1","edgeId":3,"faceA":0,"faceB":2,"achieved":"G0","maxGapMm":0.0,)j"
      R"j("maxAngleDeg":90.0,"maxCurvatureDiff":0.25,"maxCurvatureRel":1.0,"worstPoint":[1.0,-2.0,0.5],)j"
      R"j("maxCurveOffsetMm":0.0,"passes":false,"seam":false,)j"
      R"j("samples":[{"t":0.01,"point":[0.0,0.0,0.0],"gapMm":null,"angleDeg":90.0,"kA":0.25,"kB":null}]}],)j"
      R"j("faces":[{"bodyId":"b1","faceId":2,"surfaceType":"nurbs","areaMm2":12.5,"kMin":0.0,"kMax":0.1,)j"
      R"j("gaussianMin":0.0,"gaussianMax":0.0,"meanMin":0.0,"meanMax":0.0,"minRadiusMm":null,"widthMm":null,)j"
      R"j("sliver":false,"ripples":[],"singularities":[],"internalContinuity":"G2","internalCurvatureJump":0.0,)j"
      R"j("internalAngleDeg":0.0,"knotJumps":[[1.0,2.0,3.0]],"controlNet":{"degreeU":1,"degreeV":2,"countU":2,)j"
      R"j("countV":3,"knotsU":[0.0,1.0],"knotsV":[0.5],"rational":false,"points":[[0.0,0.0,0.0]]}}],)j"
      R"j("issues":[{"kind":"continuity","severity":"error","bodyId":"b1","edgeId":3,"point":[1.0,-2.0,0.5],)j"
      R"j("message":"edge 3 reaches G0 but G1 is required"},)j"
      R"j({"kind":"evaluation","severity":"info","bodyId":"b2",)j"
      R"j("message":"body 'b2' is mesh-only (no exact surfaces); surface analysis skipped"}],"elapsedMs":2.5})j";
  EXPECT_EQ(report_text(small_report()), expected);
}

TEST(ReportJson, ControlValueHasTheSameMembersInNameOrder) {
  SurfaceAnalysisReport r = small_report();
  // Clearing both optionals checks that they stay as null members instead of disappearing.
  r.revision.reset();
  r.spec.required.reset();
  const json::JsonValue value = report_value(r);
  // The text is in report order and the value in name order, yet they must be equal, so the
  // rounding and nulls of the text have to appear in the value as well.
  EXPECT_EQ(value, json::read_raw_json_value(report_text(r)).value());
  EXPECT_TRUE(value.find("revision")->is_null());
  EXPECT_TRUE(value.find("spec")->find("required")->is_null());

  // Rendered, every object lists its members by name.
  const std::string text = json::to_compact_text(value);
  // The first group is the one with a range and a unit, so it shows the full set of nine names.
  const json::JsonValue& group = value.find("summary")->find("groups")->as_array()->at(0);
  EXPECT_EQ(lv_json_member_names(json::to_compact_text(group)),
            (std::vector<std::string>{"count", "issues", "kind", "maxValue", "message", "minValue", "rule",
                                      "severity", "unit"}));
  EXPECT_EQ(lv_json_member_names(json::to_compact_text(*value.find("summary")->find("byContinuity"))),
            (std::vector<std::string>{"g0", "g1", "g2", "none"}));
  const json::JsonValue& face = value.find("faces")->as_array()->at(0);
  // By name the face starts `areaMm2`, `bodyId`, `controlNet`, which puts the net at index 2; in
  // report order that place holds `surfaceType`.
  EXPECT_EQ(lv_json_member_names(json::to_compact_text(face)).at(2), "controlNet");
  EXPECT_EQ(lv_json_member_names(text),
            (std::vector<std::string>{"edges", "elapsedMs", "faces", "issues", "modelId", "revision",
                                      "schemaVersion", "spec", "summary"}));
}

TEST(AcceptanceSpecReader, ObjectsArraysAndDefaults) {
  struct Case {
    const char* text;
    AcceptanceSpec spec;
  };
  AcceptanceSpec tuned;
  tuned.g1_angle_deg = 0.5;
  tuned.g0_gap_mm = 0.01;
  tuned.required = ContinuityLevel::G2;
  // An array fills the fields by position, and a short one leaves the rest at their defaults.
  AcceptanceSpec first_two;
  first_two.g0_gap_mm = 1;
  first_two.g1_angle_deg = 2;
  // Positional initialisation follows the declaration order of the fields, which must match the
  // order of the array form.
  AcceptanceSpec all_eight{1, 2, 3, 4, 5, 6, 7, ContinuityLevel::None};
  AcceptanceSpec g1;
  g1.required = ContinuityLevel::G1;
  // A null `required` equals leaving it out, and a variant may also be written as an object with
  // its name as the one key and null as its value.
  const Case cases[] = {
      {"{}", {}},
      {R"( {"required": "G2", "g1AngleDeg": 0.5, "g0GapMm": 1e-2} )", tuned},
      {R"({"required": null})", {}},
      {R"({"required": {"G1": null}})", g1},
      {"[1, 2]", first_two},
      {R"([1, 2.0, 3, 4, 5, 6, 7, "none"])", all_eight},
      {"[]", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto spec = read_acceptance_spec_text(c.text);
    // Stops before `*spec` is read from a failed result; the trace above names the input.
    ASSERT_TRUE(spec.has_value()) << spec.error().message;
    EXPECT_EQ(*spec, c.spec);
    const auto from_value = read_acceptance_spec(json::read_raw_json_value(c.text).value());
    ASSERT_TRUE(from_value.has_value());
    EXPECT_EQ(*from_value, c.spec);
  }
}

TEST(AcceptanceSpecReader, Refusals) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Variant names are case-sensitive, and null, accepted for `required`, is refused for a number.
  // In the nine-item array the eighth item is a null `required`, so the complaint concerns the
  // surplus ninth, worded like text after a finished object.
  const Case cases[] = {
      {R"({"g0GapMm": 1, "g0GapMm": 2})", "duplicate field `g0GapMm`"},
      {R"({"required": "g1"})", "unknown variant `g1`, expected one of `none`, `G0`, `G1`, `G2`"},
      {R"({"required": "G3"})", "unknown variant `G3`, expected one of `none`, `G0`, `G1`, `G2`"},
      {R"({"g1AngleDeg": "0.1"})", "invalid type: string \"0.1\", expected f64"},
      {R"({"g1AngleDeg": null})", "invalid type: null, expected f64"},
      {"[1, 2, 3, 4, 5, 6, 7, null, 9]", "trailing characters"},
      {"{} x", "trailing characters"},
  };
  for (const Case& c : cases) {
    const auto spec = read_acceptance_spec_text(c.text);
    ASSERT_FALSE(spec.has_value()) << c.text;
    EXPECT_EQ(spec.error().message, c.message) << c.text;
  }
  const auto unknown = read_acceptance_spec_text(R"({"tol": 1})");
  ASSERT_FALSE(unknown.has_value());
  // `rfind` with position 0 matches a prefix, so the remaining field names in the message are left
  // unpinned.
  EXPECT_EQ(unknown.error().message.rfind("unknown field `tol`, expected one of `g0GapMm`", 0), 0u)
      << unknown.error().message;
}

}  // namespace
}  // namespace lv::surface_analysis
