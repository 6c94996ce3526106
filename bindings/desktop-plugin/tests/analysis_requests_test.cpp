/*
 * Parses JSON literals with parse_json, passes them to decode_check_args or read_analyze_request,
 * and checks what comes back. Each of the two readers gets a table of accepted inputs, compared
 * with expected values, and a table of refused inputs, where error kind, message and hint are
 * compared. A refusal before the typed read has a plain message, while one from the typed read
 * carries an "invalid ... request: " prefix and the general hint. The tests share no state, so
 * they can run in any order.
 */
#include "bindings/desktop-plugin/analysis_requests.hpp"

#include <gtest/gtest.h>

#include "core/document/tests/part_fixture.hpp"

namespace lv::desktop_plugin {
namespace {

using check::CheckParams;
using check::CheckRequest;
using check::DirectionArg;
using check::LimitOverride;
using document::testing::parse_json;

// Written out in full, unlike kCheckRequestHint and kAnalyzeOptionsHint, which are used by name.
// Rewording the hint for unknown spec fields therefore fails the refusal test below until this
// text is changed too.
constexpr std::string_view kCriteriaHint =
    "spec fields: g0GapMm, g1AngleDeg, g2CurvatureRel, g2CurvatureAbs, sliverMinWidthMm, rippleCurvatureTol, "
    "nearMissAngleDeg, required; required is none | G0 | G1 | G2";

// Sets only the id, so the other fields keep their defaults. That makes it the expected result for
// JSON whose optional members are missing or null.
CheckRequest request_of(std::string model_id) {
  CheckRequest request;
  request.model_id = std::move(model_id);
  return request;
}

TEST(DecodeCheckArgs, ReadsTheAcceptedForms) {
  CheckParams wall_off;
  // An explicit null is an override in its own right, not the same as leaving minWall out. Both
  // {"minWall":null} and the positional [null] must produce it.
  wall_off.min_wall = LimitOverride::null();
  CheckParams wall_08;
  wall_08.min_wall = LimitOverride::of(0.8);
  CheckParams volume;
  volume.build_volume = check::ParamOverride<std::array<double, 3>>::of({250, 210, 210});
  CheckParams setups;
  // One list mixes both forms of DirectionArg, a name such as "+Z" and a three-number vector, so
  // each element has to be decoded on its own.
  setups.setups = std::vector<DirectionArg>{std::string("+Z"), std::array<double, 3>{1, 0, 0}};
  setups.undercuts = true;
  setups.min_feature = 0.2;

  struct Case {
    const char* json;
    CheckRequest expected;
  };
  // Applies one change to a fresh request_of("m1") and returns it by value, so no row can inherit
  // a change from another.
  const auto with = [](auto&& set) {
    CheckRequest r = request_of("m1");
    set(r);
    return r;
  };
  // A null top-level member counts as absent, even under an unknown name such as "extra". Params
  // may be an object or an array read by position: in [0.8] the first slot is minWall, giving
  // min_wall 0.8. An enum value may be a plain string or a single-key map holding null, so "cnc"
  // and {"cnc":null} decode alike.
  const Case cases[] = {
      {R"({"modelId":"m1"})", request_of("m1")},
      {R"({"modelId":"m1","process":null,"params":null,"buildDirection":null,"heatmap":null,"bodyId":null})",
       request_of("m1")},
      {R"({"modelId":"m1","params":{}})", with([](CheckRequest& r) { r.params = CheckParams{}; })},
      {R"({"modelId":"m1","params":{"minWall":null}})", with([&](CheckRequest& r) { r.params = wall_off; })},
      {R"({"modelId":"m1","params":[0.8]})", with([&](CheckRequest& r) { r.params = wall_08; })},
      {R"({"modelId":"m1","params":[null]})", with([&](CheckRequest& r) { r.params = wall_off; })},
      {R"({"modelId":"m1","params":{"buildVolume":[250,210,210]}})",
       with([&](CheckRequest& r) { r.params = volume; })},
      {R"({"modelId":"m1","params":{"setups":["+Z",[1,0,0]],"undercuts":true,"minFeature":0.2,"standardHoles":null}})",
       with([&](CheckRequest& r) { r.params = setups; })},
      {R"({"modelId":"m1","process":"cnc"})", with([](CheckRequest& r) { r.process = check::Process::Cnc; })},
      {R"({"modelId":"m1","process":{"cnc":null}})", with([](CheckRequest& r) { r.process = check::Process::Cnc; })},
      {R"({"modelId":"m1","heatmap":"none","process":"sheet_metal"})", with([](CheckRequest& r) {
         r.heatmap = check::HeatmapKind::None;
         r.process = check::Process::SheetMetal;
       })},
      {R"({"modelId":"m1","buildDirection":[0,0,1]})",
       with([](CheckRequest& r) { r.build_direction = std::array<double, 3>{0, 0, 1}; })},
      {R"({"modelId":"m1","buildDirection":"+Z","bodyId":"b2"})", with([](CheckRequest& r) {
         r.build_direction = std::string("+Z");
         r.body_id = "b2";
       })},
      {R"({"modelId":"m1","extra":null})", request_of("m1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = decode_check_args(parse_json(c.json));
    // Stops the test on a refusal, since dereferencing the result below needs a value. The trace
    // shows which JSON failed.
    ASSERT_TRUE(read) << read.error().message;
    // Compares the whole request, so a row also fails if a field it did not mention was changed.
    EXPECT_EQ(*read, c.expected);
  }
}

TEST(DecodeCheckArgs, RefusesWithTheReadersTexts) {
  // Starts the messages of failures found after modelId has been accepted. A bad top-level shape
  // or a bad modelId is reported without it and without a hint.
  const std::string wrapped = "invalid check_design request: ";
  struct Case {
    const char* json;
    std::string message;  // exact, or a prefix when `prefix`
    bool prefix;
    // True demands exactly kCheckRequestHint; false demands that no hint is set at all.
    bool hint;
  };
  // modelId is checked first, so {"modelId":5,"process":"x"} complains about the id and not the
  // process. The long params array has 19 entries, and must be refused for its length and not for
  // the type of an entry.
  const Case cases[] = {
      {R"([])", "check_design params must be an object", false, false},
      {R"("m1")", "check_design params must be an object", false, false},
      {R"({})", "missing string parameter 'modelId'", false, false},
      {R"({"modelId":null})", "missing string parameter 'modelId'", false, false},
      {R"({"modelId":5,"process":"x"})", "missing string parameter 'modelId'", false, false},
      {R"({"modelId":"m1","params":{"minWal":1}})", wrapped + "unknown field `minWal`", true, true},
      {R"({"modelId":"m1","process":"CNC"})", wrapped + "unknown variant `CNC`", true, true},
      {R"({"modelId":"m1","process":{"cnc":1}})", wrapped + "invalid type: integer `1`, expected unit", false, true},
      {R"({"modelId":"m1","process":{"cnc":null,"general":null}})",
       wrapped + "invalid value: map, expected map with a single key", false, true},
      {R"({"modelId":"m1","heatmap":3})", wrapped + "invalid type: integer `3`, expected string or map", false, true},
      {R"({"modelId":"m1","buildDirection":[0,1]})",
       wrapped + "data did not match any variant of untagged enum DirectionArg", false, true},
      {R"({"modelId":"m1","buildDirection":[0,1,2,3]})",
       wrapped + "data did not match any variant of untagged enum DirectionArg", false, true},
      {R"({"modelId":"m1","params":{"setups":["+Z",[0,"1",0]]}})",
       wrapped + "data did not match any variant of untagged enum DirectionArg", false, true},
      {R"({"modelId":"m1","params":{"buildVolume":[250,210]}})", wrapped + "invalid length 2", true, true},
      {R"({"modelId":"m1","params":{"minWall":"1"}})", wrapped + "invalid type: string \"1\", expected f64", false,
       true},
      {R"({"modelId":"m1","params":{"undercuts":1}})", wrapped + "invalid type: integer `1`, expected a boolean",
       false, true},
      {R"({"modelId":"m1","params":[1,2,3,4,5,6,7,8,9,10,11,12,13,null,1,true,true,null,0]})",
       wrapped + "invalid length 19, expected fewer elements in array", false, true},
      {R"({"modelId":"m1","params":5})", wrapped + "invalid type: integer `5`, expected struct CheckParams", false,
       true},
      {R"({"modelId":"m1","bodyId":2})", wrapped + "invalid type: integer `2`, expected a string", false, true},
      {R"({"modelId":"m1","extra":1})", wrapped + "unknown field `extra`, expected one of `process`, `params`, "
                                                  "`buildDirection`, `heatmap`, `bodyId`",
       false, true},
      // Keys are read in byte order: "buildDirection" before "process".
      {R"({"modelId":"m1","process":"x","buildDirection":5})",
       wrapped + "data did not match any variant of untagged enum DirectionArg", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = decode_check_args(parse_json(c.json));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, document::ErrorKind::BadRequest);
    if (c.prefix) {
      // substr clips when the message is shorter than the prefix, so a short message gives a plain
      // mismatch and no exception.
      EXPECT_EQ(read.error().message.substr(0, c.message.size()), c.message) << read.error().message;
    } else {
      EXPECT_EQ(read.error().message, c.message);
    }
    if (c.hint) {
      EXPECT_EQ(read.error().hint, std::string(kCheckRequestHint));
    } else {
      EXPECT_FALSE(read.error().hint);
    }
  }
  // The checks above compare against the constant itself and would follow any rewording. This pins
  // its length, so an edit that changes the length has to be repeated here.
  EXPECT_EQ(kCheckRequestHint.size(), 341u);
}

// The input includes a null member, which decoding treats as absent; it must still be there
// afterwards.
TEST(DecodeCheckArgs, LeavesItsArgumentAsItWas) {
  const json::JsonValue given = parse_json(R"({"modelId":"m1","bodyId":null,"process":"cnc"})");
  const json::JsonValue copy = given;
  ASSERT_TRUE(decode_check_args(given));
  EXPECT_EQ(given, copy);
}

TEST(ReadAnalyzeRequest, ReadsTheRecordWithItsDefaults) {
  // The unknown reportPath is ignored here, whereas decode_check_args refuses an unknown member
  // with a non-null value.
  auto only_id = read_analyze_request(parse_json(R"({"modelId":"m1","reportPath":"/tmp/x"})"));
  ASSERT_TRUE(only_id);
  EXPECT_EQ(only_id->first, "m1");
  const surface_analysis::AnalyzeOptions& o = only_id->second;
  EXPECT_FALSE(o.face_ids || o.edge_ids || o.body_ids);
  EXPECT_EQ(o.samples_per_edge, 16u);
  EXPECT_FALSE(o.include_control_net || o.include_samples);
  // The order is that of spec_numbers. The second entry, 0.1, is the g1_angle_deg default that the
  // rows below expect when the spec leaves it out.
  const std::array<double, 7> defaults{0.001, 0.1, 0.05, 0.0001, 0.05, 0.001, 2.0};
  EXPECT_EQ(surface_analysis::spec_numbers(o.spec), defaults);
  EXPECT_FALSE(o.spec.required);

  using surface_analysis::ContinuityLevel;
  struct Case {
    const char* json;
    std::optional<std::vector<std::string>> body_ids;
    std::optional<ContinuityLevel> required;
    std::uint64_t samples;
    double g1;
  };
  // A single bodyId becomes a one-element body_ids, and a null bodyIds beside it is no conflict. A
  // spec array is read by position, so [0.001,3] sets g1_angle_deg to 3.0. A samplesPerEdge of
  // 100000 comes through unclamped, and null falls back to 16.
  const Case cases[] = {
      {R"({"modelId":"m","bodyId":"b2"})", std::vector<std::string>{"b2"}, std::nullopt, 16, 0.1},
      {R"({"modelId":"m","bodyId":"b2","bodyIds":null})", std::vector<std::string>{"b2"}, std::nullopt, 16, 0.1},
      {R"({"modelId":"m","bodyIds":["b0","b1"]})", std::vector<std::string>{"b0", "b1"}, std::nullopt, 16, 0.1},
      {R"({"modelId":"m","spec":{"required":"G1","g1AngleDeg":0.5}})", std::nullopt, ContinuityLevel::G1, 16, 0.5},
      {R"({"modelId":"m","spec":{"required":{"G2":null}}})", std::nullopt, ContinuityLevel::G2, 16, 0.1},
      {R"({"modelId":"m","spec":{"required":null}})", std::nullopt, std::nullopt, 16, 0.1},
      {R"({"modelId":"m","spec":[0.001,3]})", std::nullopt, std::nullopt, 16, 3.0},
      {R"({"modelId":"m","samplesPerEdge":100000})", std::nullopt, std::nullopt, 100000, 0.1},
      {R"({"modelId":"m","samplesPerEdge":null,"spec":null})", std::nullopt, std::nullopt, 16, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = read_analyze_request(parse_json(c.json));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->second.body_ids, c.body_ids);
    EXPECT_EQ(read->second.spec.required, c.required);
    EXPECT_EQ(read->second.samples_per_edge, c.samples);
    EXPECT_EQ(read->second.spec.g1_angle_deg, c.g1);
  }
}

TEST(ReadAnalyzeRequest, RefusesWithTheStepsTexts) {
  const std::string wrapped = "invalid analyze_surfaces request: ";
  struct Case {
    const char* json;
    std::string message;
    std::optional<std::string> hint;
    // Defaults to false so that rows with an exact message can leave it out. When true, message is
    // only the required start.
    bool prefix = false;
  };
  const std::string options_hint(kAnalyzeOptionsHint);
  // The id conflict and unknown spec names have their own unprefixed messages. Case matters in
  // required: "g1" is refused although "G1" is accepted. Null is refused for g0GapMm but allowed
  // for required. The face id 4294967296 is 2^32, one more than 32 unsigned bits can hold.
  const Case cases[] = {
      {"[1]", "analyze_surfaces params must be an object", std::nullopt},
      {R"({"modelId":null})", "missing string parameter 'modelId'", std::nullopt},
      {R"({"modelId":7})", "missing string parameter 'modelId'", std::nullopt},
      {R"({"modelId":"m","bodyId":"b2","bodyIds":["b3"]})", "give bodyId or bodyIds, not both", std::nullopt},
      {R"({"modelId":"m","spec":{"tol":1,"zz":2}})", "unknown spec field 'tol'", std::string(kCriteriaHint)},
      // The name check comes before any value is read.
      {R"({"modelId":"m","samplesPerEdge":-1,"spec":{"tol":1}})", "unknown spec field 'tol'", std::string(kCriteriaHint)},
      {R"({"modelId":"m","spec":{"required":"g1"}})", wrapped, options_hint, true},
      {R"({"modelId":"m","spec":{"g0GapMm":null}})", wrapped, options_hint, true},
      {R"({"modelId":"m","samplesPerEdge":2.5})", wrapped, options_hint, true},
      {R"({"modelId":"m","samplesPerEdge":-1})", wrapped, options_hint, true},
      {R"({"modelId":"m","faceIds":[4294967296]})", wrapped, options_hint, true},
      {R"({"modelId":"m","bodyId":3})", wrapped, options_hint, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = read_analyze_request(parse_json(c.json));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, document::ErrorKind::BadRequest);
    if (c.prefix) {
      EXPECT_EQ(read.error().message.substr(0, c.message.size()), c.message);
      // The prefix alone is not enough; some reason must follow it.
      EXPECT_GT(read.error().message.size(), c.message.size());
      // The reader gets an already parsed value, so a text position in the message would mean
      // nothing to the caller.
      EXPECT_EQ(read.error().message.find(" at line "), std::string::npos) << read.error().message;
    } else {
      EXPECT_EQ(read.error().message, c.message);
    }
    EXPECT_EQ(read.error().hint, c.hint);
    // A refused request is not tied to a feature or an operation, so both fields must stay unset
    // in every row.
    EXPECT_FALSE(read.error().feature_id);
    EXPECT_FALSE(read.error().op_index);
  }
}

}  // namespace
}  // namespace lv::desktop_plugin
