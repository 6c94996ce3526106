// analyze_surfaces: argument reading and checks, the model it settles on,
// the report file, the compact result and the text in front of it.
#include "ai/mcp-server/src/surface/surface_tool.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ai/mcp-server/src/surface/surface_result.hpp"
#include "ai/mcp-server/tests/json_text.hpp"
#include "ai/mcp-server/tests/server_fixture.hpp"
#include "cmake/lv_test_child.hpp"
#include "kernel/json/writer.hpp"

namespace lv::mcp::surface {
namespace {

using json::JsonValue;
using test::compact;
using test::parse;
using test::result_text;
using test::ServerFixture;

// Both spellings of each spec field, in the order in which the refusal of an unknown field prints
// them. The text is compared exactly, so a new field has to be added here at its place.
constexpr std::string_view kSpecFields =
    "`required`, `g0GapMm`, `g0_gap_mm`, `g1AngleDeg`, `g1_angle_deg`, `g2CurvatureRel`, `g2_curvature_rel`, "
    "`g2CurvatureAbs`, `g2_curvature_abs`, `sliverMinWidthMm`, `sliver_min_width_mm`, `rippleCurvatureTol`, "
    "`ripple_curvature_tol`, `nearMissAngleDeg`, `near_miss_angle_deg`";
// Only the result member of a reply, without the braces around it; the handlers given to serve
// return their text in this form.
constexpr std::string_view kOneModel = R"("result":[{"kind":"part","modelId":"m1","name":"A"}])";
// Made from a literal, so data() ends in a null character and can be used in the const char*
// tables below.
constexpr std::string_view kNoPart = "no part or imported model is open; open or create one first";
// The closing advice when neither the failing count nor an error group reports a defect.
constexpr std::string_view kFirstHint =
    "Next: every checked edge meets the acceptance criteria. Show the user a zebra render (set_display_mode zebra, "
    "then render_views): continuity numbers do not prove a class A highlight flow.\n";
// The closing advice when the summary counts failing edges or a group of error severity exists.
constexpr std::string_view kDefectHint =
    "Next: look at the defects (set_display_mode zebra or curvature, render_views, set_selection with the bodyId + "
    "edge/face ids), explain them to the user, propose fixes as apply_operations batches and ask before changing "
    "the design, then run analyze_surfaces again.\n";

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so a comparison with expected text fails without an exception.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder of its own for one test, deleted with all its contents when the object goes out of
// scope. The process id separates test processes running at the same time, and the counter
// separates folders within one process.
struct TempFolder {
  TempFolder() : path(std::filesystem::temp_directory_path() / fmt::format("lv-surface-{}-{}", ::getpid(), next())) {
    std::filesystem::create_directories(path);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  static int next() {
    static int n = 0;
    return ++n;
  }
  std::filesystem::path path;
};

// A fixture whose desktop lists one part and answers the analysis with `reply`.
void serve_analysis(ServerFixture& f, std::string reply, std::string models = std::string(kOneModel)) {
  // Reply and models are captured by value because the handler is called after this function has
  // returned. Any method other than list_models gets the analysis reply.
  f.serve([reply, models](const std::string& method, const JsonValue&) {
    return method == "list_models" ? models : reply;
  });
}

TEST(AnalyzeSurfaces, ArgumentReading) {
  ServerFixture f;
  serve_analysis(f, R"("result":{})");
  // These arguments fail while they are being read, before any value is checked. A field given in
  // both spellings is a duplicate and is reported under its snake_case name. The names for
  // required are a fixed set, so nOne is refused although NONE, None and none are accepted.
  // 4294967296 is 2^32, one more than a u32 can hold.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"spec":{"g0_gap":1}})", fmt::format("unknown field `g0_gap`, expected one of {}", kSpecFields)},
      {R"({"spec":{"verbose":true}})", fmt::format("unknown field `verbose`, expected one of {}", kSpecFields)},
      {R"({"spec":{"required":"G3"}})",
       "unknown variant `G3`, expected one of `NONE`, `None`, `none`, `G0`, `g0`, `G1`, `g1`, `G2`, `g2`"},
      {R"({"spec":{"required":"nOne"}})",
       "unknown variant `nOne`, expected one of `NONE`, `None`, `none`, `G0`, `g0`, `G1`, `g1`, `G2`, `g2`"},
      {R"({"spec":{"required":1}})", "invalid type: integer `1`, expected string or map"},
      {R"({"spec":{"g0GapMm":1,"g0_gap_mm":1}})", "duplicate field `g0_gap_mm`"},
      {R"({"faceIds":[1],"face_ids":[1]})", "duplicate field `face_ids`"},
      {R"({"spec":"G1"})", "invalid type: string \"G1\", expected struct SurfaceSpecArgs"},
      {R"({"spec":{"g1AngleDeg":"0.5"}})", "invalid type: string \"0.5\", expected f64"},
      {R"({"samples_per_edge":"16"})", "invalid type: string \"16\", expected usize"},
      {R"({"model_id":5})", "invalid type: integer `5`, expected a string"},
      {R"({"face_ids":[-1]})", "invalid value: integer `-1`, expected u32"},
      {R"({"edge_ids":[4294967296]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"face_ids":3})", "invalid type: integer `3`, expected a sequence"},
      {R"({"include_samples":"yes"})", "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& [arguments, message] : cases) f.expect_unreadable("analyze_surfaces", arguments, message);
  // A float is refused for an integer argument even when its value is whole. Only the start of the
  // message is compared, which leaves out how the number is printed.
  for (const char* fractional : {R"({"samples_per_edge":16.0})", R"({"max_listed":1e3})"}) {
    EXPECT_TRUE(f.error_result("analyze_surfaces", fractional)
                    .starts_with("failed to deserialize parameters: invalid type: floating point"))
        << fractional;
  }
  // Unreadable arguments must be turned down before the desktop is asked anything, even for its
  // list of models.
  EXPECT_TRUE(f.requests().empty());
}

TEST(AnalyzeSurfaces, ParamsAndRefusals) {
  struct Case {
    const char* arguments;
    const char* outcome;  // the params sent, or the refusal
  };
  // Accepted arguments are sent in camelCase with ids trimmed and required in one spelling: g1
  // becomes G1, NONE becomes none. Blank texts, nulls and an empty spec are left out, repeated
  // face ids are kept, and max_listed is not sent. The unknown top-level verbose is ignored,
  // although the same name inside spec is refused.
  const Case cases[] = {
      {"{}", R"({"modelId":"m1"})"},
      {R"({"model_id":"m2","edgeIds":[3,7],"spec":{"required":"g1","g1_angle_deg":0.5},"includeSamples":false})",
       R"({"edgeIds":[3,7],"includeSamples":false,"modelId":"m2","spec":{"g1AngleDeg":0.5,"required":"G1"}})"},
      {R"({"model_id":" m2 ","verbose":1,"face_ids":[4,4,0],"body_id":" b2 ","samplesPerEdge":512,"include_control_net":true})",
       R"({"bodyId":"b2","faceIds":[4,4,0],"includeControlNet":true,"modelId":"m2","samplesPerEdge":512})"},
      {R"({"spec":{"required":"NONE","g0GapMm":0,"nearMissAngleDeg":-0.0}})",
       R"({"modelId":"m1","spec":{"g0GapMm":0.0,"nearMissAngleDeg":-0.0,"required":"none"}})"},
      {R"({"spec":{"required":{"g2":null}},"samples_per_edge":2,"max_listed":100000})",
       R"({"modelId":"m1","samplesPerEdge":2,"spec":{"required":"G2"}})"},
      {R"({"spec":{},"body_id":"  ","face_ids":null})", R"({"modelId":"m1"})"},
      {R"({"spec":{"g1_angle_deg":null}})", R"({"modelId":"m1"})"},
      {R"({"spec":null,"report_path":"   "})", R"({"modelId":"m1"})"},
      {R"({"face_ids":[]})", "face_ids is empty; omit it to analyse every face"},
      {R"({"face_ids":[],"samples_per_edge":1})", "face_ids is empty; omit it to analyse every face"},
      {R"({"edge_ids":[]})", "edge_ids is empty; omit it to check every edge"},
      {R"({"spec":{"g1_angle_deg":-0.01}})", "spec.g1AngleDeg must be a non-negative number"},
      {R"({"spec":{"nearMissAngleDeg":-1,"g2CurvatureAbs":-1}})", "spec.g2CurvatureAbs must be a non-negative number"},
      {R"({"samples_per_edge":1})", "samples_per_edge must be between 2 and 512"},
      {R"({"samples_per_edge":513})", "samples_per_edge must be between 2 and 512"},
      {R"({"max_listed":0,"samples_per_edge":1})", "samples_per_edge must be between 2 and 512"},
      {R"({"max_listed":0})", "max_listed must be at least 1"},
  };
  // When two arguments are bad, the refusal follows a fixed order and not the order in the JSON:
  // empty id lists come before samples_per_edge, that before max_listed, and g2CurvatureAbs before
  // nearMissAngleDeg. A negative zero passes as non-negative.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // A new fixture for each row, so that requests() holds nothing from an earlier one.
    ServerFixture f;
    serve_analysis(f, R"("result":{})");
    const auto o = f.call("analyze_surfaces", c.arguments);
    ASSERT_TRUE(o);
    const std::vector<std::string> sent = f.requests();
    // Holds for the refused rows too: they give no model_id, so list_models has been sent before
    // their values are checked.
    ASSERT_FALSE(sent.empty());
    const JsonValue last = parse(sent.back());
    // Expected params begin with a brace; any other text is a refusal.
    if (c.outcome[0] == '{') {
      EXPECT_FALSE(o->is_error) << result_text(o);
      EXPECT_EQ(*last.find("method")->as_string(), "analyze_surfaces");
      EXPECT_EQ(compact(*last.find("params")), c.outcome);
    } else {
      EXPECT_TRUE(o->is_error);
      EXPECT_EQ(result_text(o), std::string("Invalid arguments [bad_request]: ") + c.outcome);
      // The last request is still list_models, which shows that the analysis was never asked for.
      EXPECT_NE(*last.find("method")->as_string(), "analyze_surfaces");
    }
  }
}

TEST(AnalyzeSurfaces, SettlesTheModel) {
  struct Case {
    const char* models;  // the list_models reply member
    const char* outcome;  // the model analysed, or the refusal
  };
  // Only objects of kind part or imported, in exactly this case, with a text modelId can be
  // chosen. So the 7, the Part and the bare 5 do not compete with m4. With several candidates the
  // refusal names each one; a name that is absent or not text appears as an empty string, and
  // quotes inside a name are not escaped.
  const Case cases[] = {
      {R"("result":[])", kNoPart.data()},
      {R"("result":{"models":[]})", kNoPart.data()},
      {R"("result":[{"kind":"drawing","modelId":"m1","name":"D"}])", kNoPart.data()},
      {R"("result":[{"kind":"assembly","modelId":"m1"},{"kind":"part","modelId":"m2","name":"P"}])", "m2"},
      {R"("result":[{"kind":"imported","modelId":"m4"},{"kind":"part","modelId":7},{"kind":"Part","modelId":"m5"},5])",
       "m4"},
      {R"("result":[{"kind":"part","modelId":"m1","name":"A \"x\""},{"kind":"imported","modelId":"m2"},{"kind":"part","modelId":"m3","name":7}])",
       R"(several models are open; pass model_id (one of: m1 "A "x"", m2 "", m3 ""))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.models);
    ServerFixture f;
    serve_analysis(f, R"("result":{})", c.models);
    const auto o = f.call("analyze_surfaces", "{}");
    ASSERT_TRUE(o);
    const std::vector<std::string> sent = f.requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(compact(*parse(sent.front()).find("params")), "{}");
    // Model ids in the table begin with m and neither refusal does, so the first letter tells the
    // rows apart.
    if (c.outcome[0] == 'm') {
      // One request lists the models and one analyses the chosen model.
      ASSERT_EQ(sent.size(), 2u);
      EXPECT_EQ(*parse(sent.back()).find("params")->find("modelId")->as_string(), c.outcome);
    } else {
      // A refusal ends the call after list_models.
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(result_text(o), std::string("Invalid arguments [bad_request]: ") + c.outcome);
    }
  }

  // The resolution comes before the value checks; the report path before both.
  ServerFixture f;
  serve_analysis(f, R"("result":{})", R"("result":[])");
  EXPECT_EQ(result_text(f.call("analyze_surfaces", R"({"face_ids":[]})")),
            "Invalid arguments [bad_request]: " + std::string(kNoPart));
  EXPECT_EQ(result_text(f.call("analyze_surfaces", R"({"face_ids":[],"report_path":"/tmp/r.txt"})")),
            "Invalid arguments [bad_request]: report_path must end in .json");
  // The single request belongs to the first call. The second was refused for its report path
  // before the models were listed.
  EXPECT_EQ(f.requests().size(), 1u);

  ServerFixture failing;
  failing.serve([](const std::string&, const JsonValue&) {
    return std::string(R"("error":{"code":"not_found","message":"no model 'm9'","hint":"Call list_models."})");
  });
  EXPECT_EQ(result_text(failing.call("analyze_surfaces", R"({"model_id":"m9"})")),
            "Lumovessa error [not_found]: no model 'm9'\nHint: Call list_models.");
  // Without a model_id the error already comes from list_models, and it is passed on in the same
  // form as one from the analysis.
  EXPECT_TRUE(result_text(failing.call("analyze_surfaces", "{}")).starts_with("Lumovessa error [not_found]"));
}

TEST(AnalyzeSurfaces, ReportPaths) {
  TempFolder t;
  // A real folder with a fitting name, to show that the extension alone is not enough.
  std::filesystem::create_directories(t.path / "folder.json");
  const std::string base = t.path.string();
  struct Case {
    std::string argument;
    std::string outcome;  // the path, "" for none, or "!" and the refusal
  };
  // The extension is compared without regard to case, and the path keeps the spelling it was
  // given. A file named just .json has no extension, and a trailing slash leaves no file name. The
  // folders a and b do not exist, which is no reason for refusal at this stage. Text that is blank
  // means no report.
  const Case cases[] = {
      {"  ", ""},
      {base + "/r.json", base + "/r.json"},
      {" \"" + base + "/R.JSON\" ", base + "/R.JSON"},
      {base + "/a/b/r.Json", base + "/a/b/r.Json"},
      {base + "/.json", "!report_path must end in .json"},
      {base + "/r.txt", "!report_path must end in .json"},
      {base + "/json", "!report_path must end in .json"},
      {base + "/r.json/", "!report_path must end in .json"},
      {base + "/folder.json", "!report_path is a directory; give a file path ending in .json"},
      {"r.json", "!path must be absolute (got \"r.json\"). Ask the user for the full path of the file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const auto settled = settle_report_path(c.argument);
    if (c.outcome.starts_with('!')) {
      ASSERT_FALSE(settled);
      // The detail is the bare sentence, without the prefix that a tool result puts in front.
      EXPECT_EQ(settled.error().detail, c.outcome.substr(1));
    } else {
      ASSERT_TRUE(settled);
      // No report path is mapped to the empty text that the table uses for it.
      EXPECT_EQ(settled->value_or(""), c.outcome);
    }
  }
  EXPECT_EQ(settle_report_path(std::nullopt).value(), std::nullopt);
}

TEST(AnalyzeSurfaces, ReportFile) {
  TempFolder t;
  // The empty samples array and the passing edge are there to show that the report holds the full
  // reply, not the shortened result.
  const std::string reply =
      R"({"edges":[{"edgeId":1,"passes":true,"samples":[]}],"modelId":"m1","spec":{"g0GapMm":0.001},"summary":{}})";
  ServerFixture f;
  serve_analysis(f, std::string(R"("result":)") + reply);

  // Missing folders are created; the file holds the whole reply, pretty.
  const std::filesystem::path nested = t.path / "a" / "b" / "report.json";
  const std::string text = f.text("analyze_surfaces", fmt::format(R"({{"report_path":"{}"}})", nested.string()));
  EXPECT_EQ(read_file(nested), json::to_pretty_text(parse(reply)));
  EXPECT_TRUE(text.find(fmt::format("Full report written to {}.\n", nested.string())) != std::string::npos) << text;
  EXPECT_TRUE(text.find(fmt::format("\"reportPath\": \"{}\"", nested.string())) != std::string::npos) << text;
  // Pins the indentation of two spaces per level in the bytes on disk, independently of the pretty
  // printer used for the comparison above.
  EXPECT_EQ(read_file(nested).substr(0, 30), "{\n  \"edges\": [\n    {\n      \"ed");

  // An existing, longer report is replaced whole, and only when the call
  // says overwrite; a JSON file that is no report never is.
  const std::filesystem::path existing = t.path / "old.json";
  // The text is 49 + 10000 + 2 = 10051 bytes, and 10051 / 1024 gives the 9.8 KB expected in the
  // refusal. It is far longer than the new report, so leftover bytes would show if the file were
  // overwritten without being cut.
  const std::string old_report = R"({"schemaVersion":1,"spec":{},"summary":{},"pad":")" + std::string(10000, 'x') + "\"}";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // tool looks at the file.
  std::ofstream(existing) << old_report;
  EXPECT_TRUE(f.error_result("analyze_surfaces", fmt::format(R"({{"reportPath":"{}"}})", existing.string()))
                  .starts_with(fmt::format("Invalid arguments [bad_request]: {} already exists (a surface analysis "
                                           "report file, 9.8 KB). Ask the user",
                                           existing.string())));
  // The refusal must leave the file exactly as it was.
  EXPECT_EQ(read_file(existing), old_report);
  f.text("analyze_surfaces", fmt::format(R"({{"reportPath":"{}","overwrite":true}})", existing.string()));
  EXPECT_EQ(read_file(existing), json::to_pretty_text(parse(reply)));
  const std::filesystem::path settings = t.path / "client.json";
  // Valid JSON, but with none of the members that mark the old report above.
  std::ofstream(settings) << R"({"mcpServers":{}})";
  // The overwrite flag is set here, so the refusal rests on the content of the file alone.
  EXPECT_TRUE(f.error_result("analyze_surfaces",
                             fmt::format(R"({{"report_path":"{}","overwrite":true}})", settings.string()))
                  .ends_with("is not a surface analysis report file; it is never replaced. Choose another file name."));
  EXPECT_EQ(read_file(settings), R"({"mcpServers":{}})");

  // A folder that cannot be made: the call fails and no analysis text is given.
  std::ofstream(t.path / "plain") << "x";
  // The name plain belongs to a regular file, so no folder can be created there.
  const auto blocked = f.call("analyze_surfaces", fmt::format(R"({{"report_path":"{}/plain/r.json"}})", t.path.string()));
  ASSERT_TRUE(blocked && blocked->is_error);
  EXPECT_TRUE(result_text(blocked).starts_with(
      fmt::format("Invalid arguments [bad_request]: cannot create {}/plain: ", t.path.string())))
      << result_text(blocked);

  // The desktop refuses: no report file.
  ServerFixture refusing;
  refusing.serve([](const std::string&, const JsonValue&) {
    return std::string(R"("error":{"code":"not_found","message":"no model 'm7'"})");
  });
  const std::filesystem::path none = t.path / "none.json";
  // The model_id skips the listing, so it is the analysis request itself that is refused.
  EXPECT_TRUE(refusing.call("analyze_surfaces", fmt::format(R"({{"model_id":"m7","report_path":"{}"}})", none.string()))
                  ->is_error);
  EXPECT_FALSE(std::filesystem::exists(none));
}

TEST(AnalyzeSurfaces, FailedWriteLeavesTheOldReport) {
  TempFolder t;
  const std::filesystem::path existing = t.path / "kept.json";
  const std::string old_text = "{\"old\": true}";
  std::ofstream(existing) << old_text;
  // The limit of 64 bytes leaves room for the 13 bytes of the old text but not for the 4096 to be
  // written, so the write must fail partway. Truncating the old file first would lose its content.
  const std::string outcome = test_support::run_with_file_size_limit(64, [&] {
    auto written = write_report_text(existing.string(), std::string(4096, ' '));
    return written ? std::string("written") : written.error();
  });
  EXPECT_TRUE(outcome.starts_with(fmt::format("cannot write {}: ", existing.string()))) << outcome;
  EXPECT_EQ(read_file(existing), old_text);
}

TEST(AnalyzeSurfaces, CompactEdgesAndFaces) {
  std::string edges;
  for (int i = 0; i < 25; ++i) {
    // Each entry ends in a comma because more entries are appended after the loop. Edge 24 gets
    // the largest difference, 0.24.
    edges += fmt::format(R"({{"edgeId":{},"achieved":"G1","maxCurvatureRel":{},"passes":false}},)", i, i * 0.01);
  }
  // Only the boolean true counts as passing, so edge 90 is the one that does. The text "true", the
  // absent member and the bare 7 join the 25 generated edges as failing, 28 in all. With 20
  // listed, 8 remain.
  const JsonValue reply = parse(R"({"edges":[)" + edges +
                                R"({"edgeId":90,"passes":true},{"edgeId":91,"passes":"true"},{"edgeId":92},7]})");
  const JsonValue c = compact_surface_result(reply, 20, std::nullopt);
  // Refers into c, which must stay alive while the list is used.
  const json::JsonArray& failing = *c.find("failingEdges")->as_array();
  ASSERT_EQ(failing.size(), 20u);
  // Without `achieved` (or not an object) first, then G1 by the larger difference.
  EXPECT_EQ(compact(*failing[0].find("edgeId")), "91");
  EXPECT_EQ(compact(*failing[1].find("edgeId")), "92");
  EXPECT_EQ(compact(failing[2]), "7");
  EXPECT_EQ(compact(*failing[3].find("edgeId")), "24");
  EXPECT_EQ(*c.find("failingEdgesNotListed")->as_string(),
            "8 more failing edges not listed; raise max_listed or use report_path");
  EXPECT_EQ(compact(*c.find("passingEdges")), "1");
  EXPECT_EQ(compact(*compact_surface_result(reply, 28, std::nullopt).find("passingEdges")), "1");
  // With a limit equal to the 28 failing edges nothing is left out, so the note is absent.
  EXPECT_EQ(compact_surface_result(reply, 28, std::nullopt).find("failingEdgesNotListed"), nullptr);

  // Faces 0 and 4 and the empty object have no finding and are left out; knot jumps alone do not
  // make a face notable. Each point list is cut to five entries with a count of the rest: six
  // singularities leave 1 and seven knot jumps leave 2, while exactly five ripples leave no count.
  const JsonValue faces = parse(R"({"faces":[
      {"faceId":0,"knotJumps":[[0,0,0],[1,0,0],[2,0,0],[3,0,0],[4,0,0],[5,0,0],[6,0,0]]},
      {"faceId":1,"sliver":true,"knotJumps":[[0,0,0],[1,0,0],[2,0,0],[3,0,0],[4,0,0],[5,0,0],[6,0,0]]},
      {"faceId":2,"internalContinuity":"G2","ripples":[[0,0,0],[1,0,0],[2,0,0],[3,0,0],[4,0,0]]},
      {"faceId":3,"internalContinuity":"G1","singularities":[[0,0,0],[1,0,0],[2,0,0],[3,0,0],[4,0,0],[5,0,0]]},
      {"faceId":4,"internalContinuity":"G2"},
      {}]})");
  const JsonValue cf = compact_surface_result(faces, 20, std::nullopt);
  EXPECT_EQ(compact(*cf.find("notableFaces")),
            R"([{"faceId":3,"internalContinuity":"G1","singularities":[[0,0,0],[1,0,0],[2,0,0],[3,0,0],[4,0,0]],)"
            R"("singularitiesNotListed":1},)"
            R"({"faceId":2,"internalContinuity":"G2","ripples":[[0,0,0],[1,0,0],[2,0,0],[3,0,0],[4,0,0]]},)"
            R"({"faceId":1,"knotJumps":[[0,0,0],[1,0,0],[2,0,0],[3,0,0],[4,0,0]],"knotJumpsNotListed":2,"sliver":true}])");
  const JsonValue one = compact_surface_result(faces, 1, std::nullopt);
  // Faces 3, 2 and 1 are notable and one is listed, which leaves two.
  EXPECT_EQ(compact(*one.find("notableFacesNotListed")), "2");

  // Control nets asked for: every face that carries one is listed.
  const JsonValue nets = parse(R"({"faces":[{"faceId":0},{"faceId":1,"controlNet":null},{"faceId":2,"sliver":true}]})");
  // The presence of the member is enough, even with null as its value. Face 2 has a finding and
  // goes first; face 0 has neither and stays out.
  EXPECT_EQ(compact(*compact_surface_result(nets, 20, std::nullopt).find("notableFaces")),
            R"([{"faceId":2,"sliver":true},{"controlNet":null,"faceId":1}])");
}

TEST(AnalyzeSurfaces, CompactIssuesAndHeadline) {
  // Groups counted per kind when the summary has none; errors listed first.
  const JsonValue computed = parse(R"({"modelId":"m1","revision":3,"elapsedMs":12.345678,
      "spec":{"g1AngleDeg":0.123456},"summary":{"groups":[],"failing":0},"other":1,
      "issues":[{"kind":"ripple","severity":"info","message":"a"},{"severity":"error","message":"b"},
                {"kind":"ripple","severity":"warning"},{"kind":"","severity":"error","message":"c"},5]})");
  const JsonValue c = compact_surface_result(computed, 2, "/tmp/r.json");
  // Floats come out with five significant digits (12.345678 gives 12.346), and the unknown member
  // other is dropped. The empty groups list stays in the summary.
  EXPECT_EQ(compact(c),
            R"({"elapsedMs":12.346,"failingEdges":[],)"
            R"("issueGroups":[{"count":2,"errors":0,"infos":1,"kind":"ripple","warnings":1},)"
            R"({"count":2,"errors":1,"infos":1,"kind":"issue","warnings":0},)"
            R"({"count":1,"errors":1,"infos":0,"kind":"","warnings":0}],)"
            R"("issues":[{"message":"b","severity":"error"},{"kind":"","message":"c","severity":"error"}],)"
            R"("issuesNotListed":"3 more issues not listed (issues shows one example per group); raise max_listed or use report_path",)"
            R"("modelId":"m1","notableFaces":[],"passingEdges":0,"reportPath":"/tmp/r.json","revision":3,)"
            R"("spec":{"g1AngleDeg":0.12346},"summary":{"failing":0,"groups":[]}})");

  // The desktop's own groups: copied without their index lists, one example each.
  const JsonValue grouped = parse(R"({"summary":{"failing":1,"groups":[
      {"kind":"continuity","rule":"g1","severity":"error","count":2,"message":"G1 broken","issues":[7]},
      {"kind":"sliver","rule":"sliver","severity":"warning","count":1,"message":"thin","issues":[2.0]},
      {"kind":"ripple","rule":"ripple","severity":"info","count":2,"message":"wavy","issues":[1,2]},
      {"kind":"continuity","rule":"g0","severity":"error","count":1,"message":"gap","issues":[0]}]},
      "issues":[{"message":"i0"},{"message":"i1"},{"message":"i2"}]})");
  // The limit of 1 applies to the examples and not to the groups, so all four groups remain. Index
  // 7 is out of range and 2.0 is not an integer, so the first usable example is i1 from the ripple
  // group.
  const JsonValue g = compact_surface_result(grouped, 1, std::nullopt);
  // The groups move out of the summary into issueGroups and do not appear twice.
  EXPECT_EQ(compact(*g.find("summary")), R"({"failing":1})");
  EXPECT_EQ(g.find("issueGroups")->as_array()->size(), 4u);
  EXPECT_EQ(g.find("issueGroups")->as_array()->at(0).find("issues"), nullptr);
  EXPECT_EQ(compact(*g.find("issues")), R"([{"message":"i1"}])");
  EXPECT_EQ(*g.find("issuesNotListed")->as_string(),
            "2 more issues not listed (issues shows one example per group); the groups above count them; "
            "report_path has every one");

  // A reply that is not an object gives the same empty lists as an empty object, so later steps
  // can rely on these members being there.
  for (const char* not_object : {"[1,2]", "\"text\"", "{}", "null"}) {
    EXPECT_EQ(compact(compact_surface_result(parse(not_object), 20, std::nullopt)),
              R"({"failingEdges":[],"issueGroups":[],"issues":[],"notableFaces":[],"passingEdges":0})")
        << not_object;
  }
}

TEST(AnalyzeSurfaces, Text) {
  // An unknown model is shown as a question mark and absent numbers as 0. The Spec line is left
  // out when there is no spec.
  EXPECT_EQ(surface_result_text(parse("{}")),
            "Surface analysis of ?: 0 edges checked, 0 faces, 0 issues, 0 ms.\n"
            "Continuity achieved: G2 0, G1 0, G0 0, none 0. Failing the acceptance criteria: 0.\n" +
                std::string(kFirstHint));
  EXPECT_EQ(surface_result_text(parse("[1]")), surface_result_text(parse("{}")));

  // Each row gives a compact result and pieces of the text made from it. Numbers use the short
  // four-digit form, so 1234.5678 ms becomes 1235, and relative curvature is shown in percent, so
  // 0.05 becomes 5%. A revision that is negative or fractional is not mentioned.
  struct Case {
    const char* result;
    std::vector<std::string> lines;  // lines the text holds, in order
    // Searched for in the whole text, not only after the expected lines.
    std::vector<std::string> absent;
  };
  // An absent faceB prints as -1, a worst point needs three entries, and an entry that is not a
  // number prints as 0. The curve offset is mentioned only above the gap of the spec: 0.0021
  // exceeds 0.002 but 0.002 does not, while without a spec the gap is 0 and 0.002 is reported. A
  // not-listed note is printed only if it is text and its list is not empty.
  const Case cases[] = {
      {R"({"modelId":"m3","revision":7,"elapsedMs":1234.5678,"spec":{"g2CurvatureRel":0.05},
          "summary":{"edgesChecked":12,"faces":6,"issues":1,"failing":2,"byContinuity":{"g2":1,"g1":2,"g0":3,"none":4}}})",
       {"Surface analysis of m3 (revision 7): 12 edges checked, 6 faces, 1 issues, 1235 ms.",
        "Spec: required none (gaps and near-miss tangent joins only); gap 0 mm, tangent 0°, curvature 5% (floor 0 "
        "1/mm), sliver width 0 mm, ripple tol 0 1/mm, near-miss 0°.",
        "Continuity achieved: G2 1, G1 2, G0 3, none 4. Failing the acceptance criteria: 2.", std::string(kDefectHint)},
       {}},
      {R"({"modelId":"m3","revision":-1,"spec":5})",
       {"Surface analysis of m3: 0 edges checked, 0 faces, 0 issues, 0 ms.",
        "Spec: required none (gaps and near-miss tangent joins only); gap 0 mm"},
       {}},
      {R"({"revision":7.5,"spec":{"required":"G1","g0GapMm":0.002,"g1AngleDeg":0.1},
          "failingEdges":[{"bodyId":"b1","edgeId":4,"faceA":12,"achieved":"G0","maxGapMm":0.0001234,"maxAngleDeg":3.14159,
                           "maxCurvatureDiff":2500000,"maxCurvatureRel":0.5,"worstPoint":[1,"x",2.5],"maxCurveOffsetMm":0.002},
                          {"edgeId":5,"faceA":12,"faceB":12,"seam":true,"worstPoint":[1,2],"maxCurveOffsetMm":0.0021}],
          "failingEdgesNotListed":"5 more"})",
       {"Surface analysis of ?: ",
        "Spec: required G1; gap 0.002 mm, tangent 0.1°, curvature 0% (floor 0 1/mm)",
        "Failing edges, worst first:",
        "- b1 edge 4 (faces 12|-1): achieved G0, gap 0.0001234 mm, normal angle 3.142°, curvature difference 2.500e6 "
        "1/mm (50%), worst at [1, 0, 2.5]\n",
        "- ? edge 5 (faces 12|12, seam): achieved none, gap 0 mm, normal angle 0°, curvature difference 0 1/mm (0%), "
        "worst at ?, the edge curve lies 0.0021 mm off its face (tolerant edge in the source geometry)",
        "(5 more)", std::string(kFirstHint)},
       {"revision"}},
      {R"({"failingEdges":[{"maxCurveOffsetMm":0.002}],"failingEdgesNotListed":3})",
       {"worst at ?, the edge curve lies 0.002 mm off its face"},
       {"(3"}},
      {R"({"failingEdges":[],"failingEdgesNotListed":"x","notableFaces":[{"internalContinuity":"G2"},{"sliver":true}]})",
       {"Failing the acceptance criteria: 0."},
       {"Failing edges", "(x)", "not smooth inside"}},
      {R"({"notableFaces":[{"bodyId":"b0","faceId":3,"internalContinuity":"none","internalAngleDeg":0.5,
           "internalCurvatureJump":0.25,"knotJumps":[[1,2,3]]},{"faceId":4,"internalContinuity":"G0"},5]})",
       {"Faces that are not smooth inside (internal knot lines):",
        "- b0 face 3: only G1 inside, normals differ up to 0.5° and curvature jumps 25% across its own knot lines, "
        "first at [1, 2, 3]",
        "- ? face 4: creased inside, normals differ up to 0° and curvature jumps 0% across its own knot lines\n"},
       {}},
      {R"({"issues":[{"severity":"error","message":"x"}],"summary":{"failing":0}})", {std::string(kFirstHint)},
       {"- error"}},
      {R"({"issueGroups":[{"kind":"ripple","count":3,"errors":0,"warnings":3},7],
           "issues":[{"severity":"warning","bodyId":"b1","edgeId":4,"faceId":9,"message":"m"},
                     {"severity":"info","faceId":9},{"bodyId":"b2"},3],"issuesNotListed":"2 more"})",
       {"Issues by kind: ripple 3 (0 error, 3 warning, 0 info); ? 0 (0 error, 0 warning, 0 info).",
        "- warning [b1 edge 4]: m\n- info [? face 9]: \n- ? [b2]: \n- ?: \n(2 more)", std::string(kFirstHint)},
       {}},
      {R"({"issueGroups":[{"rule":"g1","severity":"error","count":2,"errors":0,"message":"G1 broken"},{"rule":null}],
           "reportPath":"/tmp/r.json"})",
       {"Issue groups:\n- error: G1 broken\n- ?: ?\nOne example per group:\nFull report written to /tmp/r.json.\n" +
        std::string(kDefectHint)},
       {}},
  };
  // The closing hint depends on the failing count of the summary and on groups of error severity.
  // Listed edges and single issues do not change it, which is why rows with failingEdges but no
  // summary expect the first hint. Groups that carry a rule print as severity and message; groups
  // counted per kind print their numbers on one line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    const std::string text = surface_result_text(parse(c.result));
    ASSERT_TRUE(text.ends_with('\n'));
    // Each search starts where the last match ended, so the pieces must appear in table order and
    // cannot overlap. After a miss the position stays, and the remaining pieces are still checked.
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      const std::size_t found = text.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << "\n---\n" << text;
      if (found != std::string::npos) at = found + line.size();
    }
    for (const std::string& missing : c.absent) EXPECT_EQ(text.find(missing), std::string::npos) << missing;
  }
}

TEST(AnalyzeSurfaces, ReplyTextAndCatalogue) {
  ServerFixture f;
  // Counts in the first text line come from the summary; the edges array itself is not counted for
  // it.
  serve_analysis(f, R"("result":{"modelId":"m1","summary":{"edgesChecked":2,"faces":1,"issues":0,"failing":0},)"
                    R"("edges":[{"passes":true},{"passes":true}]})");
  const std::string text = f.text("analyze_surfaces", "{}");
  EXPECT_TRUE(text.starts_with("Surface analysis of m1: 2 edges checked, 1 faces, 0 issues, 0 ms.\n")) << text;
  // The structured result starts with modelId, so its members are not in name order here, although
  // the compact texts compared in these tests are.
  EXPECT_TRUE(text.find(std::string(kFirstHint) + "\nStructured result (JSON):\n{\n  \"modelId\": \"m1\",") !=
              std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("\n}")) << text;

  const ToolRegistry full = build_tool_registry(ToolProfile::Full);
  // The entry lies inside the registry, which must outlive this pointer and the references taken
  // from it below.
  const ToolEntry* tool = full.find("analyze_surfaces");
  ASSERT_NE(tool, nullptr);
  const auto& a = *tool->definition.annotations;
  EXPECT_EQ(a.title, "Analyze surfaces");
  // A call with report_path writes a file, so the tool is not marked read-only.
  EXPECT_EQ(a.read_only_hint, false);
  EXPECT_EQ(a.destructive_hint, false);
  EXPECT_EQ(a.idempotent_hint, true);
  EXPECT_TRUE(tool->definition.description.starts_with("Class-A surface check of a part or imported model: "));
  const JsonValue& schema = *tool->definition.input_schema;
  // No argument is mandatory, in line with the call with empty arguments above.
  EXPECT_EQ(schema.find("required"), nullptr);
  EXPECT_EQ(schema.find("title"), nullptr);
  EXPECT_EQ(schema.find("description"), nullptr);
  const json::JsonObject& defs = *schema.find("$defs")->as_object();
  ASSERT_EQ(defs.size(), 1u);
  const JsonValue& spec = *defs.find("SurfaceSpecArgs");
  ASSERT_NE(spec.find("additionalProperties"), nullptr);
  // Matches the reader, which refuses unknown fields inside spec.
  EXPECT_EQ(compact(*spec.find("additionalProperties")), "false");
  EXPECT_EQ(spec.find("required"), nullptr);
  EXPECT_EQ(compact(*spec.find("properties")->find("g0_gap_mm")),
            R"({"description":"Largest gap for G0, mm (default 0.001).","type":"number"})");
  // The schema offers four names, one for each level, while the reader accepts nine spellings.
  EXPECT_EQ(compact(*spec.find("properties")->find("required")),
            R"({"description":"Continuity every edge must reach. Default none: only gaps and near-miss tangent )"
            R"(joins.","enum":["none","G0","G1","G2"],"type":"string"})");
  const JsonValue& properties = *schema.find("properties");
  // Counts one property per argument: aliases such as faceIds are read but not advertised.
  EXPECT_EQ(properties.as_object()->size(), 11u);
  // Only the lower bound is in the schema; the upper bound of a u32 is enforced when the arguments
  // are read.
  EXPECT_EQ(compact(*properties.find("face_ids")->find("items")), R"({"minimum":0,"type":"integer"})");
  EXPECT_EQ(compact(*properties.find("spec")->find("$ref")), R"("#/$defs/SurfaceSpecArgs")");
}

}  // namespace
}  // namespace lv::mcp::surface
