// The assembly methods of the control protocol, end to end: requests on a
// real control connection, the server's gates and operation records, the
// executor and the core, with the real kernel.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "bindings/desktop-plugin/control/tests/control_client.hpp"
#include "bindings/desktop-plugin/control/tests/served_app.hpp"
#include "bindings/desktop-plugin/model_changed.hpp"

namespace lv::desktop_plugin::control {
namespace {

using test_client::Client;
using test_client::error_code;
using test_client::error_message;
using test_client::parse;
using test_client::text_of;

// A served application with the real core state and kernel.
struct ServedAssemblies : served::Served {
  // Hides the base's connect, so that both tests introduce themselves with the same client
  // details.
  Client connect() { return Served::connect(R"({"name":"Helper"})"); }
  // Counts the announcements since the previous call, not since the start: after a commit it gives
  // 1, and after a read that follows it gives 0. Tests also call it just to discard what has
  // gathered.
  std::size_t changes() { return events_named(kModelChangedEvent).size(); }
};

// A component with its part embedded, so no file is needed. The box starts at its own origin, so a
// size of 10 at x 20 fills 20 to 30 along x and 0 to 10 along y and z.
std::string box_component(std::string_view id, std::string_view name, double size, double x, bool fixed) {
  return fmt::format(
      R"({{"id": "{}", "fixed": {}, "transform": {{"position": [{}, 0, 0]}}, "source": {{"part": {{"schema": )"
      R"("lumovessa.part/1", "name": "{}", "units": "mm", "parameters": [], "features": [{{"id": "f1", "type": )"
      R"("box", "size": [{}, {}, {}], "corner": [0, 0, 0]}}]}}}}}})",
      id, fixed ? "true" : "false", x, name, size, size, size);
}

// Returns a reference into the reply, which must outlive it. Callers keep the reply in a variable
// or finish with the result within the same statement. An error reply records a failure with its
// text and gives a null value.
const json::JsonValue& result_of(const json::JsonValue& reply) {
  // Static, because the reference to it is used after the function has returned.
  static const json::JsonValue none;
  const json::JsonValue* r = reply.find("result");
  EXPECT_NE(r, nullptr) << text_of(reply);
  return r != nullptr ? *r : none;
}

// Walks one assembly through creation, reading, analysis, one edit and its undo. The steps build
// on each other: the clash, the distance and the last revision all depend on the move of c3 in the
// middle.
TEST(ControlAssemblies, CreateReadListSolveAndOptions) {
  ServedAssemblies s;
  Client c = s.connect();
  const std::string doc = fmt::format(R"({{"schema": "lumovessa.assembly/1", "name": "Pair", "components": [{}, {}, {}]}})",
                                      box_component("c1", "Block", 10, 0, true),
                                      box_component("c2", "Block", 10, 20, false),
                                      box_component("c3", "Cube", 5, 40, false));
  // The name beside the document wins over the one inside it: "Pair" becomes "Frame".
  const auto created = c.call("new_assembly", fmt::format(R"({{"name": "Frame", "document": {}}})", doc));
  const json::JsonValue& made = result_of(created);
  ASSERT_NE(made.find("modelId"), nullptr) << text_of(created);
  const std::string model = *made.find("modelId")->as_string();
  EXPECT_EQ(*made.find("document")->find("name")->as_string(), "Frame");
  EXPECT_EQ(*made.find("report")->find("revision")->as_number(), json::JsonNumber(std::uint64_t{1}));
  EXPECT_EQ(s.changes(), 1u);

  // get_assembly: the same document and report as new_assembly's.
  const auto got = c.call("get_assembly", fmt::format(R"({{"modelId": "{}"}})", model), "2");
  const json::JsonValue& state = result_of(got);
  ASSERT_NE(state.find("report"), nullptr);
  EXPECT_EQ(*state.find("document"), *made.find("document"));
  EXPECT_EQ(*state.find("report")->find("components"), *made.find("report")->find("components"));
  // The id is given only when the model is created; a reader already has it.
  EXPECT_EQ(state.find("modelId"), nullptr);
  EXPECT_EQ(s.changes(), 0u);

  // The bill of materials: two blocks in one row, the cube in another.
  const auto bom = c.call("assembly_bom", fmt::format(R"({{"modelId": "{}", "density": 2}})", model), "3");
  const json::JsonValue& listed = result_of(bom);
  EXPECT_EQ(*listed.find("structure")->as_string(), "top");
  const auto& items = *listed.find("items")->as_array();
  // Rows group equal parts, so three components give two rows.
  ASSERT_EQ(items.size(), 2u) << text_of(bom);
  EXPECT_EQ(text_of(*items[0].find("components")), R"(["c1","c2"])");
  // The mass is that of one piece: 1000 cubic millimetres at density 2 give 2.0, so the density
  // counts per 1000 cubic millimetres. The total below covers all pieces: 2 × 2.0 for the blocks
  // and 0.25 for the cube of 125 make 4.25.
  EXPECT_NEAR(*items[0].find("mass")->as_f64(), 2.0, 1e-6);
  EXPECT_NEAR(*items[1].find("volume")->as_f64(), 125.0, 1e-6);
  EXPECT_NEAR(*listed.find("totalMass")->as_f64(), 4.25, 1e-6);
  EXPECT_EQ(*listed.find("density")->as_f64(), 2.0);

  // A trial solve with a drag moves the free block only, and commits nothing.
  const auto solved = c.call(
      "solve_assembly",
      fmt::format(R"({{"modelId": "{}", "drag": {{"component": "c2", "grab": [25, 5, 5], "target": [25, 5, 30]}}}})",
                  model),
      "4");
  const json::JsonValue& trial = result_of(solved);
  EXPECT_EQ(text_of(*trial.find("moved")), R"(["c2"])");
  // Transforms are given for all three components, although only c2 moved.
  EXPECT_EQ(trial.find("transforms")->as_array()->size(), 3u);
  // Dragging a fixed component is refused as a bad request, not answered with an empty list of
  // moves.
  const auto fixed = c.call(
      "solve_assembly",
      fmt::format(R"({{"modelId": "{}", "drag": {{"component": "c1", "grab": [0, 0, 0], "target": [1, 0, 0]}}}})",
                  model),
      "5");
  EXPECT_EQ(error_code(fixed), "bad_request");
  EXPECT_EQ(error_message(fixed), "component 'c1' is fixed and cannot be dragged");

  // Mate options of two top faces: planes, coincident among the kinds.
  const auto options = c.call(
      "mate_options",
      fmt::format(R"({{"modelId": "{}", "a": {{"component": "c1", "face": {{"near": [[5, 5, 10]]}}}},)"
                  R"( "b": {{"component": "c2", "face": {{"near": [[5, 5, 10]]}}}}}})",
                  model),
      "6");
  // The same point names the top face of both blocks, since it is taken in each component's own
  // coordinates; c2 itself stands at x 20.
  const json::JsonValue& offered = result_of(options);
  EXPECT_EQ(*offered.find("a")->find("kind")->as_string(), "plane");
  // The quotes in the search text make it match a whole JSON string and not part of a longer word.
  EXPECT_NE(text_of(*offered.find("types")).find("\"coincident\""), std::string::npos) << text_of(options);

  // The blocks stand apart; the cube placed into c2 clashes with it.
  const auto apart = c.call("check_interference", fmt::format(R"({{"modelId": "{}"}})", model), "9");
  EXPECT_EQ(text_of(*result_of(apart).find("pairs")), "[]");
  // Three components make three pairs, and they are counted even when none of them touch.
  EXPECT_EQ(*result_of(apart).find("checkedPairs")->as_number(), json::JsonNumber(std::uint64_t{3}));
  // Moves c3 to x 28, so that it fills 28 to 33 and reaches 2 mm into c2. This is the second
  // revision. Its announcement is discarded right after, so the later count covers only the calls
  // that read.
  ASSERT_NE(result_of(c.call("apply_assembly_operations",
                             fmt::format(R"({{"modelId": "{}", "ops": [{{"op": "update_component", "id": "c3", )"
                                         R"("patch": {{"transform": {{"position": [28, 2, 2]}}}}}}]}})",
                                         model),
                             "10"))
                .find("committed"),
            nullptr);
  (void)s.changes();
  const auto clash = c.call("check_interference", fmt::format(R"({{"modelId": "{}", "components": ["c3"]}})", model),
                            "11");
  const json::JsonValue& found = result_of(clash);
  ASSERT_EQ(found.find("pairs")->as_array()->size(), 1u) << text_of(clash);
  const json::JsonValue& pair = found.find("pairs")->as_array()->at(0);
  // The pair names c2 first although c3 was asked for.
  EXPECT_EQ(*pair.find("a")->as_string(), "c2");
  EXPECT_EQ(*pair.find("b")->as_string(), "c3");
  // The overlap is 28 to 30 along x, times the cube's full 5 by 5.
  EXPECT_NEAR(*pair.find("volume")->as_f64(), 2 * 5 * 5, 1e-6);
  EXPECT_EQ(*pair.find("classification")->as_string(), "clash");
  // Naming c3 limits the check to the pairs it belongs to, c1 with c3 and c2 with c3.
  EXPECT_EQ(*found.find("checkedPairs")->as_number(), json::JsonNumber(std::uint64_t{2}));
  EXPECT_EQ(error_message(c.call("check_interference",
                                 fmt::format(R"({{"modelId": "{}", "components": ["c9"]}})", model), "12")),
            "no component 'c9'");

  // Mass properties and measurements of component bodies: c2 is the block
  // at x 20..30, 10 mm from c1; c3 now sits 28..33 along x.
  const auto weighed = c.call("mass_properties", fmt::format(R"({{"modelId": "{}", "bodyId": "c2"}})", model), "14");
  const json::JsonValue& mass = result_of(weighed);
  EXPECT_NEAR(*mass.find("volume")->as_f64(), 1000.0, 1e-6) << text_of(weighed);
  // The block starts at x 20 and is 10 wide, which puts its centre at 25.
  EXPECT_NEAR(*mass.find("centerOfMass")->as_array()->at(0).as_f64(), 25.0, 1e-9);
  // The request names the component alone, but bodies are listed as component and body, "c2/b0".
  // The measurement below uses this longer form.
  EXPECT_EQ(text_of(*mass.find("unassigned")), R"(["c2/b0"])");
  const auto measured = c.call(
      "measure",
      fmt::format(R"({{"modelId": "{}", "a": {{"kind": "body", "bodyId": "c1/b0"}}, "b": {{"kind": "body", )"
                  R"("bodyId": "c3/b0"}}}})",
                  model),
      "15");
  const json::JsonValue& between = result_of(measured);
  // From the end of c1 at 10 to the start of c3 at 28.
  EXPECT_NEAR(*between.find("distance")->find("value")->as_f64(), 18.0, 1e-6) << text_of(measured);
  EXPECT_EQ(*between.find("b")->find("bodyId")->as_string(), "c3/b0");
  EXPECT_EQ(error_message(c.call("mass_properties", fmt::format(R"({{"modelId": "{}", "bodyId": "c9"}})", model),
                                 "16")),
            fmt::format("no body 'c9' in assembly '{}'", model));

  // Read-only calls announce nothing; one undo takes the move back.
  EXPECT_EQ(s.changes(), 0u);
  const auto undo = c.call("undo", fmt::format(R"({{"modelId": "{}"}})", model), "7");
  // Undo moves the revision forward, not back: creation gives 1, the move 2 and the undo 3.
  EXPECT_EQ(*result_of(undo).find("report")->find("revision")->as_number(), json::JsonNumber(std::uint64_t{3}));
  EXPECT_EQ(s.changes(), 1u);
  // The move was the only step to undo; creating the assembly is not one.
  EXPECT_EQ(error_message(c.call("undo", fmt::format(R"({{"modelId": "{}"}})", model), "13")), "nothing to undo");
  const auto unknown = c.call("get_assembly", R"({"modelId": "m77"})", "8");
  EXPECT_EQ(error_code(unknown), "not_found");
  EXPECT_EQ(error_message(unknown), "no open model with id 'm77'");
}

// Sends the same two operations first as a dry run and then for real, follows with a faulty list,
// and uses undo and redo to show what was kept.
TEST(ControlAssemblies, TransactionsUndoAndRedo) {
  ServedAssemblies s;
  Client c = s.connect();
  const std::string doc = fmt::format(R"({{"schema": "lumovessa.assembly/1", "name": "Pair", "components": [{}, {}]}})",
                                      box_component("c1", "Block", 10, 0, true),
                                      box_component("c2", "Block", 10, 20, false));
  // The id is copied into a string here, because the reply it comes from is gone once the
  // statement ends.
  const std::string model =
      *result_of(c.call("new_assembly", fmt::format(R"({{"document": {}}})", doc))).find("modelId")->as_string();
  (void)s.changes();
  // The flag is put in as a bare JSON word, so the preview and the commit differ in nothing else.
  const auto move = [&](std::string_view dry_run) {
    return fmt::format(
        R"({{"modelId": "{}", "dryRun": {}, "ops": [{{"op": "update_component", "id": "c2", "patch": {{"transform": )"
        R"({{"position": [35, 0, 0]}}}}}}, {{"op": "rename_assembly", "name": "Moved"}}]}})",
        model, dry_run);
  };

  const auto preview = c.call("apply_assembly_operations", move("true"), "2");
  const json::JsonValue& previewed = result_of(preview);
  EXPECT_EQ(*previewed.find("committed")->as_bool(), false);
  EXPECT_EQ(*previewed.find("dryRun")->as_bool(), true);
  // The preview shows the document as it would become, although nothing is committed or announced.
  EXPECT_EQ(*previewed.find("document")->find("name")->as_string(), "Moved");
  EXPECT_EQ(s.changes(), 0u);

  const auto committed = c.call("apply_assembly_operations", move("false"), "3");
  const json::JsonValue& applied = result_of(committed);
  EXPECT_EQ(*applied.find("committed")->as_bool(), true);
  EXPECT_EQ(*applied.find("applied")->as_number(), json::JsonNumber(std::uint64_t{2}));
  EXPECT_EQ(text_of(*applied.find("opErrors")), "[]");
  // Both operations share one revision. The dry run used none, or this would be 3.
  EXPECT_EQ(*applied.find("report")->find("revision")->as_number(), json::JsonNumber(std::uint64_t{2}));
  EXPECT_NE(applied.find("operationId"), nullptr);
  EXPECT_EQ(s.changes(), 1u);

  // The first operation is valid and the second is not, which shows that a faulty entry refuses
  // the whole list.
  const auto refused = c.call(
      "apply_assembly_operations",
      fmt::format(R"({{"modelId": "{}", "ops": [{{"op": "rename_assembly", "name": "X"}}, {{"op": "rebuild", "force": true}}]}})",
                  model),
      "4");
  EXPECT_EQ(error_code(refused), "bad_request");
  EXPECT_EQ(error_message(refused), "op 1: invalid op: unknown field `force`, there are no fields");
  // The index counts from zero, so 1 is the second operation, matching "op 1" in the message.
  EXPECT_EQ(*refused.find("error")->find("opIndex")->as_number(), json::JsonNumber(std::uint64_t{1}));
  EXPECT_EQ(s.changes(), 0u);

  // One undo takes back both operations, since the list was committed as one step. The revision
  // goes from 2 to 3, so the refused list left no revision of its own.
  const auto undone = c.call("undo", fmt::format(R"({{"modelId": "{}"}})", model), "5");
  const json::JsonValue& back = result_of(undone);
  EXPECT_EQ(*back.find("document")->find("name")->as_string(), "Pair");
  EXPECT_EQ(*back.find("report")->find("revision")->as_number(), json::JsonNumber(std::uint64_t{3}));
  EXPECT_EQ(s.changes(), 1u);
  const auto redone = c.call("redo", fmt::format(R"({{"modelId": "{}"}})", model), "6");
  EXPECT_EQ(*result_of(redone).find("document")->find("name")->as_string(), "Moved");
  // One step was undone, so one redo uses up all there is.
  EXPECT_EQ(error_message(c.call("redo", fmt::format(R"({{"modelId": "{}"}})", model), "7")), "nothing to redo");
}

}  // namespace
}  // namespace lv::desktop_plugin::control
