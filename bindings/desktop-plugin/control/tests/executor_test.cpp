/*
 * Runs control methods from request to result against a real document state. Each request is read
 * by read_control_command and carried out by execute_control_command; the tests then look at the
 * returned value, at changed_model and at the part's revision in the registry. Several results are
 * compared with the page's reply text parsed back to JSON, so the two ways out of the core have to
 * agree. Within a test the order of calls matters, because revisions and undo history build up in
 * the shared state.
 */
#include "bindings/desktop-plugin/control/executor.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/model_commands.hpp"
#include "bindings/desktop-plugin/tests/command_fixture.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/summaries.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "core/dxf/tests/dxf_fixture.hpp"

namespace lv::desktop_plugin::control {
namespace {

namespace fs = std::filesystem;
using document::testing::box_part;
using document::testing::parse_json;

// Takes report.revision out of a result. Nothing is checked on the way, so the value must have
// that member, and std::get throws if the number is not held as an unsigned 64-bit integer.
std::uint64_t revision_of(const json::JsonValue& v) {
  return std::get<std::uint64_t>(*v.find("report")->find("revision")->as_number());
}

// GoogleTest builds a new fixture object for each test, so the folder, the state and the open box
// part are not shared between tests.
struct Executor : ::testing::Test {
  // Reads the request as the control server does, then runs it.
  std::expected<ExecOutput, ControlError> run(std::string_view method, std::string_view params) {
    auto command = read_control_command(std::string(method), parse_json(params));
    // A request that cannot be read and a command that fails come back as the same error type, so
    // callers of run handle both alike.
    if (!command) return std::unexpected(std::move(command.error()));
    return execute_control_command(*state, std::move(*command));
  }
  // `rest` is pasted straight after the model id, so it must be empty or start with a comma: `,
  // "force": true` gives an object with the members modelId and force.
  std::string with_model(std::string_view rest = "") const {
    return "{\"modelId\": \"" + part + "\"" + std::string(rest) + "}";
  }
  // Asks the registry and not a command's result, which lets a test see whether the stored part
  // really moved on.
  std::uint64_t current_revision() const {
    return document::part_state_by_id(state->registry, part)->report.revision;
  }

  desktop_plugin::testing::TempFolder folder;
  std::shared_ptr<document::LumovessaState> state = desktop_plugin::testing::fresh_state();
  // The initializer uses `state`, and members are initialized in the order of their declaration,
  // so `part` has to stay below it.
  std::string part = document::testing::open_part(*state, box_part());
};

TEST_F(Executor, UnknownMethodNames) {
  // The command is filled by hand, past read_control_command, so that the executor itself meets
  // these names. Most are near misses of real methods: a letter too many, a wrong last letter,
  // another case. A match by prefix or without regard to case would let some of them through.
  for (std::string_view method : {"new_drawing", "undoo", "undp", "Undo", "apply_operation", "apply_operationss", ""}) {
    SCOPED_TRACE(method);
    ControlCommand command;
    command.method = std::string(method);
    command.model_id = part;
    const auto out = execute_control_command(*state, std::move(command));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), document::command_error(document::ErrorKind::Internal,
                                                   "not a part method: " + std::string(method)));
  }
}

TEST_F(Executor, PartStatesMatchThePagesReplies) {
  // The page writes the same records as text in its own member order; read
  // back, they are the control result's value exactly.
  const auto got = run("get_document", with_model());
  ASSERT_TRUE(got.has_value()) << got.error().message;
  // Reading a part changes nothing, and an empty changed_model says so.
  EXPECT_FALSE(got->changed_model.has_value());
  EXPECT_EQ(got->value, parse_json(part_state_text(*document::part_state_by_id(state->registry, part))));

  // Nothing was edited, yet a forced rebuild counts as a change: the revision goes up by exactly
  // one and changed_model names the part.
  const auto rebuilt = run("rebuild_part", with_model(R"(, "force": true)"));
  ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().message;
  EXPECT_EQ(rebuilt->changed_model, part);
  EXPECT_EQ(revision_of(rebuilt->value), revision_of(got->value) + 1);

  const auto created = run("new_part", R"({"name": "Bracket"})");
  ASSERT_TRUE(created.has_value()) << created.error().message;
  const std::string id = *created->value.find("modelId")->as_string();
  // The changed model is the part just created, not the one the fixture opened.
  EXPECT_EQ(created->changed_model, id);
  EXPECT_EQ(*created->value.find("document")->find("name")->as_string(), "Bracket");
  const auto reply = document::part_state_by_id(state->registry, id);
  EXPECT_EQ(created->value, parse_json(new_part_text(id, *reply)));
}

TEST_F(Executor, OtherKindsAndUnknownIds) {
  // The requests below call this assembly m2, which relies on the fixture having opened exactly
  // one model before it.
  state->registry.add(std::make_shared<document::OpenAssembly>(state->registry.next_model_id(), document::AssemblyState{}));
  const auto assembly = run("get_document", R"({"modelId": "m2"})");
  ASSERT_FALSE(assembly.has_value());
  // A model that exists but is of the wrong kind is a bad request, while an id that no open model
  // has gives a not-found error.
  EXPECT_EQ(assembly.error().kind, document::ErrorKind::BadRequest);
  EXPECT_EQ(assembly.error().message, "model 'm2' is an assembly, not a part");
  const auto unknown = run("get_document", R"({"modelId": "m9"})");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), document::not_found("no open model with id 'm9'"));
  // An assembly without a regeneration has nothing to list.
  const auto bom = run("assembly_bom", R"({"modelId": "m2", "structure": "flat"})");
  ASSERT_TRUE(bom.has_value()) << bom.error().message;
  EXPECT_EQ(bom->value, parse_json(R"({"structure": "flat", "items": [], "totalComponents": 0})"));
  EXPECT_FALSE(bom->changed_model);
}

TEST_F(Executor, TransactionsPreviewCommitAndRefusal) {
  // The revision that the later steps are measured against: the preview must leave it alone and
  // the commit must raise it by one.
  const std::uint64_t start = current_revision();
  // Shared by the preview and the commit, so both run the same operation and differ only in
  // dryRun. It starts with a comma because with_model appends it.
  const std::string_view set_w = R"(, "ops": [{"op": "set_parameter", "name": "w", "value": 14}])";

  const auto preview = run("apply_operations", with_model(std::string(set_w) + R"(, "dryRun": true)"));
  ASSERT_TRUE(preview.has_value()) << preview.error().message;
  EXPECT_FALSE(preview->changed_model.has_value());
  EXPECT_EQ(*preview->value.find("committed")->as_bool(), false);
  EXPECT_EQ(*preview->value.find("dryRun")->as_bool(), true);
  // The preview did its work on something other than the stored part, whose revision has not
  // moved.
  EXPECT_EQ(current_revision(), start);

  const auto committed = run("apply_operations", with_model(set_w));
  ASSERT_TRUE(committed.has_value()) << committed.error().message;
  EXPECT_EQ(committed->changed_model, part);
  EXPECT_EQ(*committed->value.find("committed")->as_bool(), true);
  EXPECT_EQ(revision_of(committed->value), start + 1);
  EXPECT_EQ(current_revision(), start + 1);

  // The whole result as the page's reply writes it.
  document::PartTransactionResult echo;
  {
    // The expected result is put together from the registry's present state. Only these four
    // fields are set and the others keep their defaults, so the commit must not report anything
    // beyond them.
    const auto now = document::part_state_by_id(state->registry, part);
    echo.document = now->document;
    echo.report = now->report;
    echo.applied = 1;
    echo.committed = true;
  }
  EXPECT_EQ(committed->value, parse_json(transaction_text(echo)));

  // An empty batch is accepted, with zero applied operations and an opErrors array that is present
  // but empty.
  const auto empty = run("apply_operations", with_model(R"(, "ops": [])"));
  ASSERT_TRUE(empty.has_value()) << empty.error().message;
  EXPECT_EQ(*empty->value.find("applied"), json::JsonValue(0));
  EXPECT_EQ(*empty->value.find("opErrors"), json::JsonValue(json::JsonArray{}));

  // A strict batch whose feature breaks: the core's error as it is.
  const auto refused = run("apply_operations",
                           with_model(R"(, "ops": [{"op": "rename_part", "name": "B"}, {"op": "set_parameter", "name": "w", "value": -5}])"));
  ASSERT_FALSE(refused.has_value());
  // Operations are counted from zero: the rename is 0 and the set_parameter that breaks the box is
  // 1. The value -5 appears in the message as the first of the box's three sizes.
  EXPECT_EQ(refused.error().op_index, 1u);
  EXPECT_EQ(refused.error().feature_id, "f1");
  EXPECT_EQ(refused.error().message, "feature 'f1' (Box 1) failed: size must be positive (got [-5.0, 20.0, 30.0])");
  // Still start + 1: the empty batch made no new revision, and the refused batch did not keep its
  // rename, although that operation came before the failing one.
  EXPECT_EQ(current_revision(), start + 1);

  // Lenient: the failing op is listed, the rest commits.
  const auto lenient = run("apply_operations", with_model(R"(, "strict": false, "ops": [{"op": "rename_part"}, {"op": "rename_part", "name": "C"}])"));
  ASSERT_TRUE(lenient.has_value()) << lenient.error().message;
  // The one error belongs to the first rename, which has no name. The second rename still commits,
  // so the part is named as changed.
  EXPECT_EQ(lenient->value.find("opErrors")->as_array()->size(), 1u);
  EXPECT_EQ(lenient->changed_model, part);
}

TEST_F(Executor, UndoAndRedo) {
  // Opening a part leaves no undo step, so this must come before the first edit.
  const auto nothing = run("undo", with_model());
  ASSERT_FALSE(nothing.has_value());
  EXPECT_EQ(nothing.error(), document::bad_request("nothing to undo"));
  ASSERT_TRUE(run("apply_operations", with_model(R"(, "ops": [{"op": "rename_part", "name": "B"}])")).has_value());
  const auto undone = run("undo", with_model());
  ASSERT_TRUE(undone.has_value()) << undone.error().message;
  EXPECT_EQ(undone->changed_model, part);
  // "P" is the name the part had before the rename above.
  EXPECT_EQ(*undone->value.find("document")->find("name")->as_string(), "P");
  const auto redone = run("redo", with_model());
  ASSERT_TRUE(redone.has_value()) << redone.error().message;
  EXPECT_EQ(*redone->value.find("document")->find("name")->as_string(), "B");
  EXPECT_EQ(redone->value, parse_json(part_state_text(*document::part_state_by_id(state->registry, part))));
}

TEST_F(Executor, FilesWrittenAndRefused) {
  // The target has no extension, which lets the test see what the commands add to it. The path is
  // pasted into JSON text unescaped, so it must not contain quotes or backslashes.
  const std::string target = (folder.path / "box").string();
  // An unknown format ends the call before anything is written.
  const auto unknown = run("export_model", with_model(R"(, "path": ")" + target + R"(", "format": "dwg")"));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message, R"(unknown export format 'dwg' (use "step", "stl", "3mf" or "obj"))");
  EXPECT_TRUE(fs::is_empty(folder.path));

  // The format is matched without regard to case, and the written file gets the lower-case
  // extension `.stl`.
  const auto exported = run("export_model", with_model(R"(, "path": ")" + target + R"(", "format": "STL")"));
  ASSERT_TRUE(exported.has_value()) << exported.error().message;
  EXPECT_FALSE(exported->changed_model.has_value());
  const json::JsonObject& written = *exported->value.as_object();
  EXPECT_EQ(written.size(), 2u);  // path and bytes only
  EXPECT_EQ(*written.find("path")->as_string(), target + ".stl");
  // The reported size has to be that of the file on disk.
  EXPECT_EQ(*written.find("bytes"), json::JsonValue(fs::file_size(target + ".stl")));

  const auto saved = run("save_part", with_model(R"(, "path": ")" + target + R"(.lvcad")"));
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  // Saving names the part as changed, whereas the export above does not.
  EXPECT_EQ(saved->changed_model, part);
  EXPECT_EQ(*saved->value.find("path")->as_string(), target + ".lvcad");
  EXPECT_EQ(*saved->value.find("revision"), json::JsonValue(current_revision()));
  // A SHA-256 digest has 32 bytes, which is 64 hexadecimal digits.
  EXPECT_EQ(saved->value.find("sha256")->as_string()->size(), 64u);
}

TEST_F(Executor, DxfSketchesAndAnalysis) {
  using dxf::testing::line;
  // Four lines that close a rectangle of 40 by 20; the entity count and the extents checked
  // further down come from these numbers.
  const fs::path drawing = folder.write(
      "plate.dxf", dxf::testing::ascii_dxf(dxf::testing::entities_file(line(0, 0, 40, 0) + line(40, 0, 40, 20) +
                                                                        line(40, 20, 0, 20) + line(0, 20, 0, 0))));
  // The import's options are the params without `path`, which goes on its own.
  EXPECT_EQ(dxf_import_options(parse_json(R"({"path": "/a.dxf", "modelId": "m1", "units": "in"})")),
            parse_json(R"({"modelId": "m1", "units": "in"})"));
  // Parameters that are not an object have no `path` to take out and come back unchanged.
  EXPECT_EQ(dxf_import_options(parse_json("[1]")), parse_json("[1]"));
  const auto imported = run("import_dxf", R"({"path": ")" + drawing.string() + R"(", "units": "mm"})");
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  const std::string id = *imported->value.find("modelId")->as_string();
  // No modelId was given, so the import makes a part of its own and leaves the fixture's part
  // alone.
  EXPECT_NE(id, part);
  EXPECT_EQ(imported->changed_model, id);
  EXPECT_EQ(*imported->value.find("newPart"), json::JsonValue(true));
  EXPECT_EQ(*imported->value.find("import")->find("entities"), json::JsonValue(4));

  // inspect_dxf: a numeric scale multiplies, a text scale is no scale.
  const auto extent = [&](std::string_view scale) {
    const auto inspected = run("inspect_dxf", R"({"path": ")" + drawing.string() + R"(", "units": "mm", "scale": )" +
                                                  std::string(scale) + "}");
    EXPECT_TRUE(inspected.has_value()) << inspected.error().message;
    return *inspected->value.find("extents")->as_array()->at(1).as_array()->at(0).as_f64();
  };
  EXPECT_DOUBLE_EQ(extent("2"), 80.0);
  EXPECT_DOUBLE_EQ(extent("\"2\""), 40.0);

  const std::string sketch_id = *imported->value.find("sketchId")->as_string();
  // Given without an extension; the export adds `.dxf`.
  const fs::path dxf_out = folder.path / "again";
  const auto sketch_export = run("export_sketch_dxf", R"({"modelId": ")" + id + R"(", "sketchId": ")" + sketch_id +
                                                          R"(", "path": ")" + dxf_out.string() + R"("})");
  ASSERT_TRUE(sketch_export.has_value()) << sketch_export.error().message;
  EXPECT_TRUE(fs::exists(dxf_out.string() + ".dxf"));
  EXPECT_FALSE(sketch_export->changed_model.has_value());

  // Holds two lines that meet at (10, 0) and no constraints, so the sketch keeps its freedom to
  // move and the solver has to answer under_constrained.
  const std::string rectangle =
      R"({"plane": {"base": "XY"}, "entities": [
           {"id": "l1", "type": "line", "start": [0, 0], "end": [10, 0]},
           {"id": "l2", "type": "line", "start": [10, 0], "end": [10, 5]}]})";
  const auto solved = run("solve_sketch", with_model(R"(, "sketch": )" + rectangle +
                                                     R"(, "dragged": {"entityId": "l2.end", "point": [12, 6]})"));
  ASSERT_TRUE(solved.has_value()) << solved.error().message;
  EXPECT_FALSE(solved->changed_model.has_value());
  EXPECT_EQ(*solved->value.find("status"), json::JsonValue("under_constrained"));
  // A null pointer from find means that the member is left out altogether, not written as an empty
  // list.
  EXPECT_EQ(solved->value.find("redundant"), nullptr);

  const auto mass = run("mass_properties", with_model());
  ASSERT_TRUE(mass.has_value()) << mass.error().message;
  // The box measures 10 by 20 by 30, a volume of 6000.
  EXPECT_NEAR(*mass->value.find("volume")->as_f64(), 10.0 * 20 * 30, 1e-6);
  const auto features = run("recognize_features", with_model());
  ASSERT_TRUE(features.has_value()) << features.error().message;
  EXPECT_EQ(*features->value.find("modelId"), json::JsonValue(part));
  EXPECT_EQ(current_revision(), 1u);  // none of these changed the part
}

}  // namespace
}  // namespace lv::desktop_plugin::control
