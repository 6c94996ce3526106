/*
 * Checks how the parameters of an analyze_surfaces request are read into a model id and analysis
 * options. One test feeds accepted texts and compares the options they give, the other feeds
 * faulty ones and compares error kind, message and hint. Both work row by row through parse and
 * the same reader, and no model is opened and no analysis runs.
 */
#include "bindings/desktop-plugin/control/analyze_request.hpp"

#include <gtest/gtest.h>

#include "kernel/json/text_reader.hpp"

namespace lv::desktop_plugin::control {
namespace {

namespace sa = surface_analysis;

// Takes the value without looking for an error, so the texts in the tables must be valid JSON; the
// faults under test lie in their content.
json::JsonValue parse(std::string_view text) { return json::read_raw_json_value(text).value(); }

TEST(AnalyzeSurfacesRequest, ReadsTheOptions) {
  const auto plain = read_analyze_surfaces_request(parse(R"({"modelId":"m1","reportPath":"/r"})"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->model_id, "m1");
  // Absent id lists stay unset instead of turning into empty lists.
  EXPECT_FALSE(plain->options.face_ids || plain->options.edge_ids || plain->options.body_ids);
  EXPECT_EQ(plain->options.samples_per_edge, sa::kDefaultSamplesPerEdge);
  EXPECT_EQ(sa::spec_numbers(plain->options.spec), sa::spec_numbers(sa::AcceptanceSpec{}));
  EXPECT_FALSE(plain->options.spec.required);
  EXPECT_FALSE(plain->options.include_control_net || plain->options.include_samples);

  // Rows are filled by position. The defaults are what a request without the option gives, so a
  // row that changes a late member must spell out the ones before it.
  struct Case {
    std::string params;
    std::optional<std::vector<std::string>> bodies{};
    std::uint64_t samples = sa::kDefaultSamplesPerEdge;
    double g1 = sa::AcceptanceSpec{}.g1_angle_deg;
    std::optional<sa::ContinuityLevel> required{};
  };
  // A single bodyId becomes a list of one, and a null bodyIds beside it counts as absent, so the
  // two do not clash. A spec given as an array is read by position: in [0.001,0.25] the second
  // number is the G1 angle.
  const Case cases[] = {
      {R"({"modelId":"m1","bodyId":"b2"})", std::vector<std::string>{"b2"}},
      {R"({"modelId":"m1","bodyId":"b2","bodyIds":null})", std::vector<std::string>{"b2"}},
      {R"({"modelId":"m1","bodyIds":["b1","b3"],"samplesPerEdge":100000})", std::vector<std::string>{"b1", "b3"},
       100000},
      {R"({"modelId":"m1","spec":{"g1AngleDeg":0.5,"required":null}})", std::nullopt, sa::kDefaultSamplesPerEdge, 0.5},
      {R"({"modelId":"m1","spec":{"required":"G2"},"faceIds":null})", std::nullopt, sa::kDefaultSamplesPerEdge,
       sa::AcceptanceSpec{}.g1_angle_deg, sa::ContinuityLevel::G2},
      {R"({"modelId":"m1","spec":[0.001,0.25]})", std::nullopt, sa::kDefaultSamplesPerEdge, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const auto read = read_analyze_surfaces_request(parse(c.params));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->options.body_ids, c.bodies);
    EXPECT_EQ(read->options.samples_per_edge, c.samples);
    // Exact comparison holds because 0.5 and 0.25 have exact binary forms.
    EXPECT_EQ(read->options.spec.g1_angle_deg, c.g1);
    EXPECT_EQ(read->options.spec.required, c.required);
  }
}

TEST(AnalyzeSurfacesRequest, RefusesInOrder) {
  const std::string spec_hint =
      "spec fields: g0GapMm, g1AngleDeg, g2CurvatureRel, g2CurvatureAbs, sliverMinWidthMm, rippleCurvatureTol, "
      "nearMissAngleDeg, required; required is none | G0 | G1 | G2";
  const std::string options_hint(kAnalyzeOptionsHint);
  struct Case {
    std::string params;
    std::string message;
    std::optional<std::string> hint{};
  };
  // Rows with several faults fix which one is reported: a missing modelId comes before the bodyId
  // clash, the clash before the spec, and an unknown spec field before a wrongly typed one. Of
  // zeta and tol, tol is named although zeta is written first.
  const Case cases[] = {
      {"[]", "analyze_surfaces params must be an object"},
      {R"({"bodyId":"b1","bodyIds":["b2"]})", "missing string parameter 'modelId'"},
      {R"({"modelId":null})", "missing string parameter 'modelId'"},
      {R"({"modelId":3})", "missing string parameter 'modelId'"},
      {R"({"modelId":"m1","bodyId":"b1","bodyIds":["b2"],"spec":{"tol":1}})", "give bodyId or bodyIds, not both"},
      {R"({"modelId":"m1","spec":{"zeta":1,"tol":1,"g1AngleDeg":"x"}})", "unknown spec field 'tol'", spec_hint},
      {R"({"modelId":"m1","spec":{"required":"g1"}})",
       "invalid analyze_surfaces request: unknown variant `g1`, expected one of `none`, `G0`, `G1`, `G2`", options_hint},
      {R"({"modelId":"m1","spec":{"g0GapMm":null}})", "invalid analyze_surfaces request: invalid type: null, expected f64",
       options_hint},
      {R"({"modelId":"m1","samplesPerEdge":2.5})",
       "invalid analyze_surfaces request: invalid type: floating point `2.5`, expected u64", options_hint},
      {R"({"modelId":"m1","samplesPerEdge":-1})",
       "invalid analyze_surfaces request: invalid value: integer `-1`, expected u64", options_hint},
      {R"({"modelId":"m1","bodyId":7})", "invalid analyze_surfaces request: invalid type: integer `7`, expected a string",
       options_hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const auto read = read_analyze_surfaces_request(parse(c.params));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, document::ErrorKind::BadRequest);
    EXPECT_EQ(read.error().message, c.message);
    // Rows without a hint expect none, so an added hint fails as well.
    EXPECT_EQ(read.error().hint, c.hint);
  }
}

}  // namespace
}  // namespace lv::desktop_plugin::control
