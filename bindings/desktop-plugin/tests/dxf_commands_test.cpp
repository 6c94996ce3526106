/*
 * Runs inspect_dxf and import_dxf over the loopback against a small DXF file in a temporary
 * folder. The fixture writes that file and sets a loopback over a fresh state; a test has to grant
 * the file's path before a command will read it. Replies are checked partly as raw JSON text,
 * where member order and wording count, and partly as parsed values. The message log then shows
 * what was emitted: inspections and refused imports leave replies only, while a successful import
 * puts a model-changed event ahead of its reply.
 */
#include "bindings/desktop-plugin/dxf_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bindings/desktop-plugin/loopback.hpp"
#include "bindings/desktop-plugin/tests/command_fixture.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "core/dxf/tests/dxf_fixture.hpp"
#include "lv_test_json.hpp"

namespace lv::desktop_plugin {
namespace {

namespace fs = std::filesystem;
using document::testing::parse_json;
using dxf::testing::Groups;
using Kind = LoggedMessage::Kind;

// DXF group codes of one arc on layer 0: 10 and 20 are the centre, 40 the radius, 50 and 51 the
// start and end angles in degrees, counterclockwise.
Groups arc(double cx, double cy, double r, double a0, double a1) {
  return {{0, "ARC"}, {8, "0"}, {10, dxf::testing::num(cx)}, {20, dxf::testing::num(cy)}, {40, dxf::testing::num(r)},
          {50, dxf::testing::num(a0)}, {51, dxf::testing::num(a1)}};
}

// A plate with a hole and a rounded tab, in a file that states no units.
std::string flange_dxf() {
  using dxf::testing::line;
  // Four lines, one circle and one arc: the counts the tests expect. The arc runs from (53, 10) to
  // (50, 13), so the plate's top edge at y = 20 still sets the largest y.
  return dxf::testing::ascii_dxf(dxf::testing::entities_file(
      line(0, 0, 40, 0) + line(40, 0, 40, 20) + line(40, 20, 0, 20) + line(0, 20, 0, 0) +
      dxf::testing::circle(20, 10, 4) + arc(50, 10, 3, 0, 90)));
}

struct DxfCommands : ::testing::Test {
  // The body runs after the members below are initialised, so the folder and the path are ready.
  // The temporary stream closes at the end of the statement, which flushes the text before a
  // command reads it.
  DxfCommands() { std::ofstream(file, std::ios::binary) << flange_dxf(); }
  // rest is spliced in before the closing brace, so it must be empty or begin with a comma. The
  // path is not JSON-escaped and must hold no quote or backslash.
  std::string path_args(std::string_view rest = "") const {
    return "{\"path\": \"" + file.string() + "\"" + std::string(rest) + "}";
  }

  testing::TempFolder folder;
  // Built from folder, so it must be declared after it. The inner dot checks that only the last
  // extension is dropped when the import derives the name flange.old.
  fs::path file = folder.path / "flange.old.dxf";
  std::shared_ptr<document::LumovessaState> state = testing::fresh_state();
  // Takes state, so it must stay declared after it.
  Loopback loop{state};
};

constexpr std::string_view kNotGranted =
    R"({"code":"bad_request","message":"this path was not chosen in a file dialog, dropped on the window or opened from the OS in this session: choose the file again"})";

TEST_F(DxfCommands, InspectWithoutStatedUnits) {
  EXPECT_EQ(loop.call("inspect_dxf", path_args()).json, kNotGranted);
  loop.app()->paths->grant_path(file.string(), false);

  const Reply r = loop.call("inspect_dxf", path_args());
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(lv_json_member_names(r.json), (std::vector<std::string>{"binary", "layers", "counts", "extents", "warnings", "preview"}));
  const json::JsonValue v = parse_json(r.json);
  // Unstated units leave the member out altogether; the assumed millimetres appear only as a
  // warning.
  EXPECT_EQ(v.find("units"), nullptr);
  EXPECT_NE(r.json.find(R"("counts":{"arc":1,"circle":1,"line":4})"), std::string::npos) << r.json;
  EXPECT_NE(r.json.find(R"("warnings":["the file does not state its units ($INSUNITS); millimetres are assumed"])"),
            std::string::npos)
      << r.json;

  // Units and scale given as arguments: inches, scaled by 2 (integers accepted).
  const json::JsonValue scaled = parse_json(loop.call("inspect_dxf", path_args(R"(, "units": "in", "scale": 2)")).json);
  // The second corner of the extents is the upper one, and its element 1 is y: the plate's 20
  // inches become 20 * 25.4 * 2 = 1016 mm.
  const auto& max = *scaled.find("extents")->as_array()->at(1).as_array();
  EXPECT_DOUBLE_EQ(json::number_to_f64(*max.at(1).as_number()), 20 * 25.4 * 2);
  // A wrongly typed argument fails while the arguments are decoded, so the reply is a bare JSON
  // string and not an object with a code.
  EXPECT_EQ(loop.call("inspect_dxf", path_args(R"(, "scale": "2")")).json,
            R"("invalid args `scale` for command `inspect_dxf`: invalid type: string \"2\", expected f64")");
  for (const LoggedMessage& m : loop.messages()) EXPECT_EQ(m.kind, Kind::Reply);
}

TEST_F(DxfCommands, ImportIntoANewPart) {
  EXPECT_EQ(loop.call("import_dxf", path_args(R"(, "options": {})")).json, kNotGranted);
  loop.app()->paths->grant_path(file.string(), false);

  // Absent options are empty options.
  const Reply r = loop.call("import_dxf", path_args());
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(lv_json_member_names(r.json),
            (std::vector<std::string>{"modelId", "sketchId", "newPart", "document", "report", "import"}));
  const json::JsonValue v = parse_json(r.json);
  EXPECT_EQ(*v.find("modelId")->as_string(), "m1");
  EXPECT_EQ(*v.find("sketchId")->as_string(), "dxf1");
  EXPECT_EQ(*v.find("newPart")->as_bool(), true);
  const json::JsonValue& sketch = v.find("document")->find("features")->as_array()->at(0);
  EXPECT_EQ(*sketch.find("name")->as_string(), "DXF flange.old");
  EXPECT_EQ(sketch.find("plane")->as_object()->size(), 1u);
  EXPECT_EQ(*sketch.find("plane")->find("base")->as_string(), "XY");
  // The key with its quotes and colon is 9 characters, so the text starts at the value's opening
  // brace. As import is the last member, the text still ends with the outer object's brace, which
  // is cut off before parsing below.
  const std::string import_text = r.json.substr(r.json.find("\"import\":") + 9);
  EXPECT_EQ(lv_json_member_names(import_text),
            (std::vector<std::string>{"entities", "units", "scaleToMm", "counts", "mergedPoints", "duplicates", "warnings"}));
  EXPECT_EQ(*parse_json(import_text.substr(0, import_text.size() - 1)).find("entities")->as_number(),
            json::JsonNumber(std::uint64_t{6}));

  const auto messages = loop.messages();
  ASSERT_EQ(messages.size(), 3u);  // the refusal, then the event before the reply
  EXPECT_EQ(messages[1].kind, Kind::Event);
  EXPECT_EQ(messages[1].name, "lumovessa://model-changed");
  EXPECT_EQ(*parse_json(messages[1].json).find("modelId")->as_string(), "m1");
  EXPECT_EQ(messages[2].kind, Kind::Reply);

  // Into the part just made: the next free id.
  const Reply again = loop.call("import_dxf", path_args(R"(, "options": {"modelId": "m1", "name": "ignored"})"));
  // With a modelId the sketch joins the existing part: the name option leaves the part's name
  // alone, and dxf1 being taken gives dxf2.
  const json::JsonValue a = parse_json(again.json);
  EXPECT_EQ(*a.find("sketchId")->as_string(), "dxf2");
  EXPECT_EQ(*a.find("newPart")->as_bool(), false);
  EXPECT_EQ(*a.find("document")->find("name")->as_string(), "flange.old");
}

TEST_F(DxfCommands, ImportRefusals) {
  loop.app()->paths->grant_path(file.string(), false);
  // Here the errors do carry a code, unlike a wrongly typed top-level argument. A null options
  // value is refused although leaving options out is accepted.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"(, "options": {"scales": 2})",
       R"({"code":"bad_request","hint":"known fields: path, modelId, featureId, name, plane, layers, units, scale, origin, tolerance, text, points, constructionLayers","message":"import_dxf: unknown field 'scales'"})"},
      {R"(, "options": {"scale": "2"})",
       R"({"code":"bad_request","message":"import_dxf: invalid type: string \"2\", expected f64"})"},
      {R"(, "options": null)", R"({"code":"bad_request","message":"import_dxf params must be an object"})"},
      {R"(, "options": {"layers": ["NOPE"]})", R"({"code":"bad_request","message":"the file has no layer 'NOPE'"})"},
  };
  for (const auto& [rest, reply] : cases) {
    SCOPED_TRACE(rest);
    const Reply r = loop.call("import_dxf", path_args(rest));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, reply);
  }
  // A refused import must not leave an empty new part open.
  EXPECT_EQ(loop.call("list_models").json, "[]");
  for (const LoggedMessage& m : loop.messages()) EXPECT_EQ(m.kind, Kind::Reply);
}

}  // namespace
}  // namespace lv::desktop_plugin
