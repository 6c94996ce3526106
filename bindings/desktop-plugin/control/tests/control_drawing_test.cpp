// The drawing methods and check_design of the control protocol, end to end:
// requests on a real control connection, the server's registration and
// announcements, the cores with the real kernel; and the same answers as
// the page's commands give.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bindings/desktop-plugin/control/drawing_methods.hpp"
#include "bindings/desktop-plugin/control/tests/control_client.hpp"
#include "bindings/desktop-plugin/control/tests/served_app.hpp"
#include "bindings/desktop-plugin/loopback.hpp"
#include "bindings/desktop-plugin/model_changed.hpp"
#include "core/document/tests/part_fixture.hpp"

namespace lv::desktop_plugin::control {
namespace {

namespace fs = std::filesystem;
using test_client::Client;
using test_client::error_code;
using test_client::error_message;
using test_client::parse;
using test_client::text_of;

// A box of 100 by 50 by 20 mm. The part's name matters too: a drawing made from it is called
// "Plate drawing", which the undo check below relies on.
constexpr std::string_view kPlate = R"({"schema": "lumovessa.part/1", "name": "Plate", "units": "mm",
  "parameters": [], "features": [{"id": "f1", "type": "box", "size": [100, 50, 20], "corner": [0, 0, 0]}]})";

// A served application with the real core state and kernel, one part open.
struct ServedDrawing : served::Served {
  // Opens the part directly in the application's state instead of through the connection. That
  // registers no operation, so the first request of a test gets the id op1. The base is built
  // before the members, so app exists when part_id is set.
  ServedDrawing()
      : part_id(document::testing::open_part(*app->state,
                                             *part::read_part_document(document::testing::parse_json(kPlate)))) {}
  // Hides the base's connect so that each client here is called Helper, the name expected as the
  // source of announcements.
  Client connect() { return Served::connect(R"({"name":"Helper"})"); }

  std::string part_id;
};

// Returns the result by value, so it can be taken from a temporary reply. An error reply is
// recorded as a failure with its full text, and a default value is returned in place of the
// result.
json::JsonValue drawing_result_of(const json::JsonValue& reply) {
  EXPECT_NE(reply.find("result"), nullptr) << text_of(reply);
  return reply.find("result") != nullptr ? *reply.find("result") : json::JsonValue();
}

// Follows one drawing through creation, rename, undo, redo and export. The steps build on each
// other: the revision, the name and the number of events expected at each point depend on the
// calls before it.
TEST(ControlDrawings, DrawingDriverRegistersAnnouncesAndTakesUndo) {
  ServedDrawing s;
  Client c = s.connect();
  const auto made = c.call("new_drawing", fmt::format(R"({{"source":"{}","views":["front"],"requestId":"d1"}})",
                                                      s.part_id));
  const json::JsonValue drawing = drawing_result_of(made);
  const std::string id = *drawing.find("modelId")->as_string();
  EXPECT_EQ(*drawing.find("operationId")->as_string(), "op1");
  auto announced = s.events_named(kDrawingChangedEvent);
  // The first event is read next, so a wrong count must end the test here.
  ASSERT_EQ(announced.size(), 1u);
  // The source is the name from the client's hello and not something sent with the request.
  EXPECT_EQ(*parse(announced[0]).find("source")->as_string(), "Helper");

  // A committed rename, then undo over the socket: the drawing driver, its
  // announcement and the drawing's own history.
  const auto renamed = c.call("apply_drawing_operations",
                              fmt::format(R"({{"modelId":"{}","ops":[{{"op":"rename_drawing","name":"Plan"}}]}})", id));
  EXPECT_EQ(*drawing_result_of(renamed).find("committed")->as_bool(), true);
  const auto undone = c.call("undo", fmt::format(R"({{"modelId":"{}"}})", id));
  const json::JsonValue u = drawing_result_of(undone);
  EXPECT_EQ(*u.find("document")->find("name")->as_string(), "Plate drawing");
  // Undo is a change of its own: it moves the revision on to 3 instead of returning to an earlier
  // number.
  EXPECT_EQ(*u.find("revision")->as_f64(), 3.0);
  EXPECT_NE(u.find("operationId"), nullptr);
  // One event for the rename and one for the undo; the one for the creation was taken above.
  EXPECT_EQ(s.events_named(kDrawingChangedEvent).size(), 2u);
  EXPECT_TRUE(s.events_named(kModelChangedEvent).empty());
  const auto nothing = c.call("redo", fmt::format(R"({{"modelId":"{}"}})", id));
  // The redo brings back "Plan", which has four characters, while "Plate drawing" would have
  // thirteen.
  EXPECT_EQ(drawing_result_of(nothing).find("document")->find("name")->as_string()->size(), 4u);
  const auto again = c.call("redo", fmt::format(R"({{"modelId":"{}"}})", id));
  // One undo leaves one step to redo, and the call before has used it up.
  EXPECT_EQ(error_message(again), "nothing to redo");

  // get_drawing answers the page's value; a dry run changes nothing.
  const auto got = c.call("get_drawing", fmt::format(R"({{"modelId":"{}"}})", id));
  // A read is not registered as an operation, so its answer has no operation id.
  EXPECT_EQ(drawing_result_of(got).find("operationId"), nullptr);
  const auto dry = c.call("apply_drawing_operations",
                          fmt::format(R"({{"modelId":"{}","dryRun":"yes","ops":[{{"op":"rename_drawing","name":"X"}}]}})", id));
  EXPECT_EQ(*drawing_result_of(dry).find("dryRun")->as_bool(), false);  // only true is a dry run
  (void)s.events_named("");

  // Export: checks in order, the 41.106 format text, a written file.
  struct Refusal {
    std::string params;
    std::string message;
  };
  // The path has no extension on purpose: the export adds the one that fits the format.
  const std::string out = (s.dir / "plan").string();
  // The export rows move through the checks in order: no path, a relative path, an unknown format,
  // and a sheet of the wrong type once the rest is right. The message for " png" quotes the text
  // with its space, just as the client sent it.
  const Refusal refusals[] = {
      {R"({"source":"a/b.lvcad"})", "source paths must be absolute"},
      {R"({})", "missing string parameter 'source' (a part, assembly or STEP modelId, or an absolute .lvcad / .lvasm / "
                ".step path)"},
      {fmt::format(R"({{"modelId":"{}","format":"pdf"}})", id), "missing string parameter 'path'"},
      {fmt::format(R"({{"modelId":"{}","path":"plan","format":"pdf"}})", id), "path must be absolute"},
      {fmt::format(R"({{"modelId":"{}","path":"{}","format":" png"}})", id, out),
       R"(parameter 'format' must be "pdf", "dxf" or "svg" (got " png"))"},
      {fmt::format(R"({{"modelId":"{}","path":"{}","format":"svg","sheet":4}})", id, out),
       "parameter 'sheet' must be a string"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.params);
    // The method is chosen by the parameters: a row that mentions modelId goes to export_drawing,
    // the others to new_drawing. A new row has to fit this rule.
    const bool creates = r.params.find("modelId") == std::string::npos;
    const auto reply = c.call(creates ? "new_drawing" : "export_drawing", r.params);
    EXPECT_EQ(error_code(reply), "bad_request");
    EXPECT_EQ(error_message(reply), r.message);
  }
  // Case and surrounding spaces of the format do not matter: " SVG " is taken as svg and the file
  // becomes plan.svg.
  const auto exported =
      c.call("export_drawing", fmt::format(R"({{"modelId":"{}","path":"{}","format":" SVG "}})", id, out));
  EXPECT_EQ(*drawing_result_of(exported).find("path")->as_string(), out + ".svg");
  EXPECT_TRUE(fs::exists(out + ".svg"));
  EXPECT_TRUE(s.events_named(kDrawingChangedEvent).empty());
  // undo of a part still takes the executor.
  EXPECT_EQ(error_message(c.call("undo", fmt::format(R"({{"modelId":"{}"}})", s.part_id))), "nothing to undo");
}

// Sends the same parameters over the control connection and through the page's own command and
// expects equal reports, so the two ways in cannot drift apart.
TEST(ControlDrawings, CheckDesignGivesThePagesReport) {
  ServedDrawing s;
  Client c = s.connect();
  const std::string params = fmt::format(R"({{"modelId":"{}","process":"cnc","params":{{"minWall":null}}}})", s.part_id);
  json::JsonValue control = drawing_result_of(c.call("check_design", params));
  // The page works on the same state as the server, so both check the same open part.
  Loopback page(s.app->state);
  const Reply answered = page.call("check_design", params);
  ASSERT_TRUE(answered.ok) << answered.json;
  json::JsonValue from_page = document::testing::parse_json(answered.json);
  // The reports are compared without their ms member; everything else must be equal.
  control.as_object()->erase("ms");
  from_page.as_object()->erase("ms");
  EXPECT_EQ(control, from_page);
  // A limit given as null stays null in the report and is not replaced by a number.
  EXPECT_TRUE(control.find("limits")->find("minWall")->is_null());
  // The reader's refusals, as on the page.
  const auto unknown = c.call("check_design", fmt::format(R"({{"modelId":"{}","foo":1}})", s.part_id));
  EXPECT_EQ(error_code(unknown), "bad_request");
  // Only the beginning is compared, so the rest of the message is left open.
  EXPECT_TRUE(error_message(unknown).starts_with("invalid check_design request: unknown field `foo`"));
  // check_design words this differently from the other control methods: a modelId that is a number
  // counts as missing here, where get_document answers that it must be a string.
  EXPECT_EQ(error_message(c.call("check_design", R"({"modelId":5})")), "missing string parameter 'modelId'");
  EXPECT_EQ(error_message(c.call("check_design", R"([1])")), "check_design params must be an object");
  // A design check only reads the part, so no change is announced.
  EXPECT_TRUE(s.events_named(kModelChangedEvent).empty());
}

}  // namespace
}  // namespace lv::desktop_plugin::control
