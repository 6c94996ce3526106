/*
 * Drives the assembly commands through a Loopback, with JSON text in and a Reply out, and checks
 * what comes back. The two-box tests share a fixture that writes a part and an assembly to a
 * scratch folder and opens the assembly; the loopback, or the payload and mesh functions called
 * directly, then work on that same state by model id. Successful replies go through reply_value,
 * which also fails the test when the reply is an error. Refusals whose wording matters are parsed
 * and compared as whole objects, so member order plays no part there.
 */
#include "bindings/desktop-plugin/assembly_commands.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "bindings/desktop-plugin/loopback.hpp"
#include "bindings/desktop-plugin/model_changed.hpp"
#include "bindings/desktop-plugin/shell/kmesh.hpp"
#include "bindings/desktop-plugin/tests/command_fixture.hpp"
#include "core/document/assembly_documents.hpp"
#include "lv_test_json.hpp"

namespace lv::desktop_plugin {
namespace {

using document::testing::parse_json;
using testing::fresh_state;
using testing::reply_value;
using testing::TempFolder;

// A fixed box from a part file and a free embedded box, opened as m1.
struct TwoBoxes {
  // Members are initialised in declaration order, so folder and state are ready when
  // open_two_boxes uses them to produce id. Declaring id above either of them would use it before
  // it is constructed.
  TwoBoxes() : state(fresh_state()), id(testing::open_two_boxes(*state, folder)) {}
  TempFolder folder{"asmcmd"};
  std::shared_ptr<document::LumovessaState> state;
  std::string id;
};

TEST(AssemblyCommands, NewAssemblyRepliesWithDocumentAndReport) {
  Loopback loop(fresh_state());
  const Reply created = loop.call("new_assembly", R"({"name": "Rig"})");
  // The names are taken from the reply text, since a parsed value sorts its members and would lose
  // the written order.
  EXPECT_EQ(lv_json_member_names(created.json), (std::vector<std::string>{"modelId", "document", "report"}));
  const json::JsonValue v = reply_value(created);
  EXPECT_EQ(*v.find("document")->find("name")->as_string(), "Rig");
  EXPECT_EQ(json::number_to_f64(*v.find("report")->find("revision")->as_number()), 1.0);
  const std::string id = *v.find("modelId")->as_string();
  const Reply got = loop.call("get_assembly", fmt::format(R"({{"modelId": "{}"}})", id));
  EXPECT_EQ(lv_json_member_names(got.json), (std::vector<std::string>{"document", "report"}));
  EXPECT_EQ(reply_value(got).find("document")->find("name")->as_string()->size(), 3u);

  const Reply bad = loop.call("new_assembly", R"({"document": {"name": "X"}})");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(parse_json(bad.json),
            parse_json(R"({"code": "bad_request", "message": "invalid assembly document: missing field `schema`"})"));
  const Reply unknown = loop.call("get_assembly", R"({"modelId": "m77"})");
  EXPECT_EQ(parse_json(unknown.json), parse_json(R"({"code": "not_found", "message": "no open model with id 'm77'"})"));
  // Undo of an assembly with no history.
  const Reply undo = loop.call("undo", fmt::format(R"({{"modelId": "{}"}})", id));
  EXPECT_EQ(parse_json(undo.json), parse_json(R"({"code": "bad_request", "message": "nothing to undo"})"));
}

TEST(AssemblyCommands, SolveAndMateOptions) {
  TwoBoxes models;
  Loopback loop(models.state);
  const Reply fixed = loop.call(
      "solve_assembly",
      fmt::format(R"({{"modelId": "{}", "drag": {{"component": "c1", "grab": [0, 0, 0], "target": [1, 0, 0]}}}})",
                  models.id));
  EXPECT_EQ(parse_json(fixed.json),
            parse_json(R"({"code": "bad_request", "message": "component 'c1' is fixed and cannot be dragged"})"));
  const Reply bad_drag = loop.call("solve_assembly", fmt::format(R"({{"modelId": "{}", "drag": {{"component": "c2", "grab": [0, 0]}}}})", models.id));
  EXPECT_FALSE(bad_drag.ok);
  // c2 is placed at x = 20, so the grabbed point is its own origin and the drag asks for 5 mm
  // along x. c1 is fixed, which leaves one entry in "moved".
  const Reply moved = loop.call(
      "solve_assembly",
      fmt::format(R"({{"modelId": "{}", "drag": {{"component": "c2", "grab": [20, 0, 0], "target": [25, 0, 0]}}}})",
                  models.id));
  EXPECT_EQ(lv_json_member_names(moved.json), (std::vector<std::string>{"transforms", "solve", "moved"}));
  EXPECT_EQ(reply_value(moved).find("moved")->as_array()->size(), 1u);
  // Each face is picked by a point on it: [10, 5, 5] is the centre of c1's x = 10 side, and [0, 5,
  // 5] is the centre of c2's x = 0 side in the box's own coordinates. In the assembly that second
  // point lies at [20, 5, 5].
  const Reply options = loop.call(
      "mate_options",
      fmt::format(R"({{"modelId": "{}", "a": {{"component": "c1", "face": {{"near": [[10, 5, 5]]}}}},
                      "b": {{"component": "c2", "face": {{"near": [[0, 5, 5]]}}}}}})",
                  models.id));
  EXPECT_EQ(reply_value(options).find("types")->as_array()->size(), 5u);
  EXPECT_EQ(*reply_value(options).find("a")->find("kind")->as_string(), "plane");
  const Reply bad_ref = loop.call("mate_options", fmt::format(R"({{"modelId": "{}", "a": 3, "b": {{}}}})", models.id));
  EXPECT_FALSE(bad_ref.ok);
}

TEST(AssemblyCommands, ChangePayloadAndMeshesOfAnAssembly) {
  TwoBoxes models;
  auto payload = model_changed_payload(*models.state, models.id, std::nullopt);
  // The result holds either the JSON text or an error, so the test has to stop here before
  // *payload is read.
  ASSERT_TRUE(payload.has_value()) << payload.error();
  const json::JsonValue v = parse_json(*payload);
  EXPECT_EQ(*v.find("modelId")->as_string(), models.id);
  EXPECT_EQ(*v.find("summary")->find("kind")->as_string(), "assembly");
  const json::JsonArray& bodies = *v.find("report")->find("bodies")->as_array();
  ASSERT_EQ(bodies.size(), 2u);
  // Values sort their members: the first component's transform is {}.
  EXPECT_EQ(json::to_compact_text(*(*v.find("report")->find("components")->as_array())[0].find("transform")), "{}");
  const std::string mesh_path = *bodies[0].find("meshPath")->as_string();
  ASSERT_TRUE(mesh_path.starts_with("mesh/" + models.id + "/")) << mesh_path;
  EXPECT_NE(mesh_path.find(".lvcad"), std::string::npos);  // the key holds the file's path
  // The path goes back exactly as the report wrote it, so this fails if the writer of the key and
  // the mesh server disagree on its form.
  const shell::KmeshResponse served = shell::serve_kmesh_blocking(*models.state, mesh_path);
  EXPECT_EQ(served.status, 200) << mesh_path;
  EXPECT_GT(served.body.size(), 4u);
  // A path built from a revision and a body index, without the key from the report, finds no mesh.
  EXPECT_EQ(shell::serve_kmesh_blocking(*models.state, fmt::format("mesh/{}/r1/b0", models.id)).status, 404);
}

}  // namespace
}  // namespace lv::desktop_plugin
