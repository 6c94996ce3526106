// prepare_bug_report, measure and analyze_surfaces over the control socket,
// on the real core state with a scripted page answering the bridge.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bindings/desktop-plugin/analysis_requests.hpp"
#include "bindings/desktop-plugin/control/control_results.hpp"
#include "bindings/desktop-plugin/control/tests/control_client.hpp"
#include "bindings/desktop-plugin/control/tests/served_app.hpp"
#include "bindings/desktop-plugin/shell/build_settings.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/pick_resolution.hpp"
#include "core/document/registry.hpp"
#include "core/drawing/document.hpp"
#include "core/measure/measure_report.hpp"
#include "core/surface_analysis/analyze_surfaces.hpp"
#include "core/surface_analysis/report_json.hpp"
#include "lv_test_files.hpp"

namespace lv::desktop_plugin::control {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using served::Served;
using test_client::Client;
using test_client::error_code;
using test_client::error_message;
using test_client::parse;
using test_client::text_of;

// In the row with a silent page nobody answers active_model, yet a reply must come; the short
// limit for it keeps that wait to about a second.
constexpr ControlLimits kLimits{.long_operation = 150'000ms, .open_file = 50'000ms, .adopt_model = 2'000ms,
                                .view_request = 1'000ms, .active_model = 1'000ms};

// A part whose features are a sketch and an extrusion named with empty
// texts (a sketch without a name is given one when the part is read) and a
// named pattern.
constexpr std::string_view kFeaturedPart =
    R"({"document":{"schema":"lumovessa.part/1","name":"Bracket","units":"mm","features":[)"
    R"({"id":"s1","name":"","type":"sketch","plane":{"base":"XY"},"profiles":[{"kind":"rect","center":[0,0],"width":10,"height":10}]},)"
    R"({"id":"f1","name":"","type":"extrude","sketch":"s1","distance":5},)"
    R"({"id":"f2","name":"Pattern 1","type":"linear_pattern","features":["f1"],"direction":[1,0,0],"count":2,"spacing":20}]}})";

// Counts the entries of the bug-reports folder, whatever their type. If the folder does not exist,
// ec is set and the loop never starts, so the result is 0, as for an empty folder.
std::size_t drafts_in(const fs::path& app_data) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(app_data / "bug-reports", ec); !ec && it != fs::directory_iterator(); ++it) ++n;
  return n;
}

// What is open before the request. TwoParts adds "Second" after "Bracket", so the two become m1
// and m2, the ids the page's answers refer to.
enum class Models { None, OnePart, TwoParts, Drawing };
// Silent differs from NotReady in that the page is marked ready but the test leaves its request
// unanswered.
enum class Page { NotReady, Answers, Silent };

// Each row runs on an application of its own, so drafts, opened addresses and model ids start
// afresh. The row's models are opened and the page and host set up before the request goes out;
// then the reply is checked against the files it names and the calls the host received.
TEST(ControlBugReport, PreparesDraftsAsTheRequestSays) {
  struct Case {
    std::string name;
    std::string params;
    Models models = Models::None;
    Page page = Page::NotReady;
    // Used only by rows whose page is Answers.
    std::string page_answer = "{}";  // what the page answers active_model with
    bool mail_handler = true;
    // Expected.
    std::optional<std::string> error{};  // the refusal's message
    // The expected mailAppOpened, which also decides whether the host must have received the
    // mailto address.
    bool mail_opened = true;
    // Unset means that the record has no model member and that modelInfoIncluded is false.
    std::optional<std::string> model{};  // the record's model member
  };
  // A feature is listed as its type, followed by its name if that is not empty. So the sketch and
  // the extrusion appear as bare types, and the pattern as "linear_pattern Pattern 1".
  const std::string bracket = R"({"features":["sketch","extrude","linear_pattern Pattern 1"],"kind":"part","name":"Bracket"})";
  // Only a JSON false keeps the mail application closed; "no", 0 and null do not. A model is
  // recorded if the page names an open one, or if the page gives no name and exactly one is open.
  // With two parts and no page there is no telling which is meant, and a closed model named by the
  // page is not replaced by the open one; both drafts are still written, without model info.
  const Case cases[] = {
      {"empty", "{}"},
      {"title null", R"({"title":null})", Models::None, Page::NotReady, "{}", true,
       "invalid bug report: invalid type: null, expected a string"},
      {"steps not texts", R"({"stepsToReproduce":[1]})", Models::None, Page::NotReady, "{}", true,
       "invalid bug report: invalid type: integer `1`, expected a string"},
      {"tool calls null, unknown member", R"({"toolCalls":null,"severity":"high"})"},
      {"openMailApp false", R"({"openMailApp":false})", Models::None, Page::NotReady, "{}", true, std::nullopt, false},
      {"openMailApp no", R"({"openMailApp":"no"})"},
      {"openMailApp 0", R"({"openMailApp":0})"},
      {"openMailApp null", R"({"openMailApp":null})"},
      {"not ready, one part", R"({"includeModelInfo":true})", Models::OnePart, Page::NotReady, "{}", true, std::nullopt,
       true, bracket},
      {"not ready, two parts", R"({"includeModelInfo":true})", Models::TwoParts},
      {"page names none, one part", R"({"includeModelInfo":true})", Models::OnePart, Page::Answers,
       R"({"modelId":null})", true, std::nullopt, true, bracket},
      {"page names the second", R"({"includeModelInfo":true})", Models::TwoParts, Page::Answers,
       R"({"modelId":"m2"})", true, std::nullopt, true, R"({"features":[],"kind":"part","name":"Second"})"},
      {"page names a closed model", R"({"includeModelInfo":true})", Models::OnePart, Page::Answers,
       R"({"modelId":"m7"})"},
      {"page silent, one part", R"({"includeModelInfo":true})", Models::OnePart, Page::Silent, "{}", true,
       std::nullopt, true, bracket},
      {"drawing", R"({"includeModelInfo":true})", Models::Drawing, Page::NotReady, "{}", true, std::nullopt, true,
       R"({"features":[],"kind":"drawing","name":"Drawing"})"},
      {"model info not asked", R"({"includeModelInfo":false})", Models::OnePart},
      {"no mail handler", "{}", Models::None, Page::NotReady, "{}", false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Served s(kLimits);
    Client client = s.connect();
    if (c.models == Models::OnePart || c.models == Models::TwoParts) {
      ASSERT_TRUE(client.call("new_part", kFeaturedPart).find("result"));
    }
    if (c.models == Models::TwoParts) {
      ASSERT_TRUE(client.call("new_part", R"({"name":"Second"})").find("result"));
    }
    // The drawing goes straight into the registry under the next free id, with no control request
    // involved.
    if (c.models == Models::Drawing) {
      auto& registry = s.app->state->registry;
      registry.add(std::make_shared<document::OpenDrawing>(registry.next_model_id(), drawing::DrawingDocument{}, 1));
    }
    // Page and mail handler have to be in place before the request is sent, since its handling
    // depends on both.
    if (c.page != Page::NotReady) s.bridge->set_ready();
    if (!c.mail_handler) s.host->open_url_error = "no handler for mailto";

    // Sent without waiting for the reply: in the Answers rows this same thread must first answer
    // the page's request, and waiting here would hold that up.
    client.send(fmt::format(R"({{"id":1,"method":"prepare_bug_report","params":{}}})", c.params));
    if (c.page == Page::Answers) {
      // The page is asked for the active model with empty parameters, before the reply to the
      // client is read.
      const json::JsonValue asked = s.answer_next(parse(c.page_answer));
      EXPECT_EQ(text_of(*asked.find("method")), R"("active_model")");
      EXPECT_EQ(text_of(*asked.find("params")), "{}");
    }
    const json::JsonValue reply = client.reply();
    // A refused request must leave nothing behind, neither a draft on disk nor an opened address.
    if (c.error) {
      EXPECT_EQ(error_code(reply), "bad_request");
      EXPECT_EQ(error_message(reply), *c.error);
      EXPECT_EQ(drafts_in(s.dir), 0u);
      EXPECT_TRUE(s.host->opened_urls.empty());
      continue;
    }
    const json::JsonValue* result = reply.find("result");
    ASSERT_TRUE(result) << text_of(reply);
    // The whole list of keys is compared, in order, so an added, lost or moved member fails.
    std::vector<std::string> members;
    for (const json::JsonMember& m : *result->as_object()) members.push_back(m.key);
    std::vector<std::string> expected_members{"folder", "folderShown", "jsonPath", "mailAppOpened", "mailto",
                                              "modelInfoIncluded", "reportPath", "reportText", "supportEmail"};
    // Index 4 is the place of "mailto"; inserting there puts "mailError" right after
    // "mailAppOpened", which keeps the keys in byte order ('E' sorts before 't').
    if (!c.mail_handler) expected_members.insert(expected_members.begin() + 4, "mailError");
    EXPECT_EQ(members, expected_members);
    EXPECT_EQ(*result->find("supportEmail")->as_string(), shell::support_address());
    EXPECT_EQ(*result->find("mailAppOpened")->as_bool(), c.mail_opened);
    // Shown whenever the mail application was asked for, opened or not.
    EXPECT_EQ(*result->find("folderShown")->as_bool(), c.mail_opened || !c.mail_handler);
    if (!c.mail_handler) {
      EXPECT_EQ(*result->find("mailError")->as_string(), "cannot open the mail app: no handler for mailto");
    }
    EXPECT_EQ(*result->find("modelInfoIncluded")->as_bool(), c.model.has_value());
    const std::string report_path = *result->find("reportPath")->as_string();
    // The reply repeats the report as it was written to disk.
    EXPECT_EQ(test_support::read_file(report_path), *result->find("reportText")->as_string());
    const json::JsonValue record = parse(test_support::read_file(*result->find("jsonPath")->as_string()));
    const json::JsonValue* model = record.find("model");
    // An absent member becomes an empty optional, so one comparison covers both a wrong model and
    // one that should not be there.
    EXPECT_EQ(model ? std::optional(text_of(*model)) : std::nullopt, c.model);
    if (c.mail_opened) {
      EXPECT_EQ(s.host->opened_urls, std::vector<std::string>{*result->find("mailto")->as_string()});
      // The host gets the resolved path, so the reply's path is resolved too; a temporary folder
      // reached through a symbolic link would otherwise differ.
      EXPECT_EQ(s.host->revealed_files, std::vector<fs::path>{fs::canonical(report_path)});
    } else {
      // Holds for both ways of not opening: the application was not asked for, or the host refused
      // the address.
      EXPECT_TRUE(s.host->opened_urls.empty());
    }
  }
}

TEST(ControlBugReport, NoApplicationDataFolder) {
  Served s(kLimits);
  // Without this folder a draft has no place to go. The whole error object is compared, so an
  // extra member such as a hint would fail too.
  s.host->app_data.reset();
  Client client = s.connect();
  const json::JsonValue reply = client.call("prepare_bug_report");
  EXPECT_EQ(text_of(*reply.find("error")), R"({"code":"io","message":"no app data folder: no home folder"})");
}

// Runs each analysis twice on the same state, once directly through the core and once over the
// control connection, and compares the texts. The test therefore needs no measured figures of its
// own.
TEST(ControlAnalysis, MeasureAndAnalyzeSurfacesRunAsJobs) {
  Served s(kLimits);
  Client client = s.connect();
  // The first part opened becomes m1 and its only body is b0; the requests below rely on both ids.
  ASSERT_TRUE(client.call("new_part", R"({"document":{"schema":"lumovessa.part/1","name":"Cube","units":"mm",)"
                                      R"("features":[{"id":"f1","type":"box","size":[10,20,30]}]}})")
                  .find("result"));
  // What the analysis cores give in process, written by their writers.
  measure::EntityRef body;
  body.kind = measure::EntityKind::Body;
  body.body_id = "b0";
  // The empty second pick matches a request without "b".
  auto measured = document::measure_picks(*s.app->state, "m1", body, std::nullopt);
  ASSERT_TRUE(measured);
  const json::JsonValue reply = client.call("measure", R"({"modelId":"m1","a":{"kind":"body","bodyId":"b0"}})");
  ASSERT_TRUE(reply.find("result")) << text_of(reply);
  // The core's text is parsed and written again, so both sides go through the same writer and
  // spacing cannot differ.
  EXPECT_EQ(text_of(*reply.find("result")), text_of(value_of_text(measure::measure_result_text(*measured))));

  surface_analysis::AnalyzeOptions options;
  // A list of one body is the counterpart of the request's single bodyId, and the sample count
  // must equal the request's 4. The request's reportPath has no counterpart here, as it must not
  // change the result.
  options.body_ids = std::vector<std::string>{"b0"};
  options.samples_per_edge = 4;
  auto analysed = surface_analysis::analyze_surface_continuity(*s.app->state, "m1", options);
  ASSERT_TRUE(analysed);
  const json::JsonValue report =
      client.call("analyze_surfaces", R"({"modelId":"m1","bodyId":"b0","samplesPerEdge":4,"reportPath":"/x"})");
  ASSERT_TRUE(report.find("result")) << text_of(report);
  // The same report but for the time it took.
  json::JsonValue served_report = *report.find("result");
  json::JsonValue own_report = surface_analysis::report_value(*analysed);
  // Asserting the removal also proves that both reports carry the member.
  ASSERT_TRUE(served_report.as_object()->erase("elapsedMs"));
  ASSERT_TRUE(own_report.as_object()->erase("elapsedMs"));
  EXPECT_EQ(text_of(served_report), text_of(own_report));

  struct Case {
    std::string method;
    std::string params;
    std::string error;
  };
  // The first expected text needs its own raw string delimiter, because the message ends in a
  // parenthesis followed by a quote, which would close a plain raw string early. The rows cover a
  // missing parameter, an unknown model, an unknown spec field and an unknown body.
  const Case cases[] = {
      {"measure", R"({"modelId":"m1"})", R"x({"code":"bad_request","message":"missing parameter 'a' (the entity to measure)"})x"},
      {"measure", R"({"modelId":"m9","a":{"kind":"body","bodyId":"b0"}})",
       R"({"code":"not_found","message":"no open model with id 'm9'"})"},
      {"analyze_surfaces", R"({"modelId":"m1","spec":{"tol":1}})",
       R"({"code":"bad_request","hint":")" + criteria_members_hint() + R"(","message":"unknown spec field 'tol'"})"},
      {"analyze_surfaces", R"({"modelId":"m1","bodyIds":["b7"]})",
       R"({"code":"not_found","message":"no body 'b7' in model 'm1'"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(text_of(*client.call(c.method, c.params).find("error")), c.error);
  }
  // Neither registers an operation: only the new part's is listed.
  const json::JsonValue listed = client.call("operation_status");
  ASSERT_TRUE(listed.find("result")) << text_of(listed);
  const json::JsonValue* operations = listed.find("result")->find("operations");
  ASSERT_TRUE(operations && operations->as_array()) << text_of(listed);
  EXPECT_EQ(operations->as_array()->size(), 1u);
}

}  // namespace
}  // namespace lv::desktop_plugin::control
