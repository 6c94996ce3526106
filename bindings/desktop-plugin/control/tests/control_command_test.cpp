/*
 * Checks how a method name and its JSON parameters become a ControlCommand, or a refusal, with no
 * server, socket or open model involved. Each request goes through the small read helper into
 * read_control_command. The first test is a table of requests with the exact refusal text, or none
 * for a pass; the second looks into the commands that pass, at the values read and at the defaults
 * for keys that are absent or null. Nothing is shared between requests, so rows can be added or
 * moved freely.
 */
#include "bindings/desktop-plugin/control/control_command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/document/tests/part_fixture.hpp"

namespace lv::desktop_plugin::control {
namespace {

using document::testing::parse_json;

// The parameters are parsed before the call, so the reader gets a JSON value and the cases can
// also pass null, an array or a bare string.
std::expected<ControlCommand, ControlError> read(std::string_view method, std::string_view params) {
  return read_control_command(std::string(method), parse_json(params));
}

// The texts are compared in full because clients see them as they are. Several rows hold two
// faults at once and so fix the order of the checks: export_sketch_dxf with a numeric path and no
// modelId must complain about modelId, and assembly_bom with density 0 and structure 3 must
// complain about density.
TEST(ControlCommand, RefusalsAndPasses) {
  struct Case {
    std::string_view method;
    std::string_view params;
    std::string_view error;  // empty: the request passes
  };
  // Rows that pass mark where this reader stops checking. The format "dwg" goes through, since
  // only a missing format is refused here, and edits may be an object as well as an array while a
  // string is refused. A positional array is a valid form of dragged, which is why ["l1"] is
  // refused for its length, 1 instead of 3, and not for its type.
  const Case cases[] = {
      // modelId, read before anything of the method's own
      {"get_document", R"({"modelId": null})", "missing string parameter 'modelId'"},
      {"get_document", R"({"modelId": 5})", "parameter 'modelId' must be a string"},
      {"get_document", R"([{"modelId": "m1"}])", "missing string parameter 'modelId'"},
      {"get_document", R"("m1")", "missing string parameter 'modelId'"},
      {"get_document", "null", "missing string parameter 'modelId'"},
      {"get_document", R"({"ModelId": "m1"})", "missing string parameter 'modelId'"},
      {"export_sketch_dxf", R"({"path": 3})", "missing string parameter 'modelId'"},
      {"get_document", R"({"modelId": "m1", "extra": [1]})", ""},
      // methods without modelId
      {"new_part", "{}", ""},
      {"new_part", "null", ""},
      {"new_part", R"({"name": 3})", "parameter 'name' must be a string"},
      {"new_assembly", R"({"name": null, "document": {"x": 1}})", ""},
      {"import_dxf", R"({"modelId": 7, "path": "/d/a.dxf"})", ""},
      {"inspect_dxf", R"({"path": "a.dxf"})", "path must be absolute"},
      // the path step
      {"save_part", R"({"modelId": "m1", "path": ""})", "path must be absolute"},
      {"save_part", R"({"modelId": "m1", "path": "a/b"})", "path must be absolute"},
      {"save_part", R"({"modelId": "m1", "path": 4})", "parameter 'path' must be a string"},
      {"save_part", R"({"modelId": "m1"})", "missing string parameter 'path'"},
      {"save_part", R"({"modelId": "m1", "path": "/a/b"})", ""},
      {"export_model", R"({"modelId": "m1", "path": "/a/b", "format": "dwg"})", ""},
      {"export_model", R"({"modelId": "m1", "path": "/a/b"})",
       R"(missing parameter 'format' ("step", "stl", "3mf" or "obj"))"},
      {"export_model", R"({"modelId": "m1", "format": "step"})", "missing string parameter 'path'"},
      {"export_sketch_dxf", R"({"modelId": "m1"})", "missing string parameter 'path'"},
      {"export_sketch_dxf", R"({"modelId": "m1", "path": "/x.dxf"})", "missing string parameter 'sketchId'"},
      // sketches
      {"edit_sketch", R"({"modelId": "m1", "sketch": {}, "edits": {}})", ""},
      {"edit_sketch", R"({"modelId": "m1", "sketch": {}, "edits": []})", ""},
      {"edit_sketch", R"({"modelId": "m1", "sketch": {}, "edits": "trim"})",
       "missing parameter 'edits' (an array of sketch edits)"},
      {"edit_sketch", R"({"modelId": "m1", "sketch": {}})", "missing parameter 'edits' (an array of sketch edits)"},
      {"edit_sketch", R"({"modelId": "m1", "sketch": "s1", "edits": "trim"})", "missing object parameter 'sketch'"},
      {"solve_sketch", R"({"modelId": "m1", "sketch": []})", "missing object parameter 'sketch'"},
      {"solve_sketch", R"({"modelId": "m1", "sketch": {}, "dragged": null})", ""},
      {"solve_sketch", R"({"modelId": "m1", "sketch": {}, "dragged": ["l1"]})",
       "invalid 'dragged': invalid length 1, expected struct DragSpec with 3 elements"},
      // flags
      {"rebuild_part", R"({"modelId": "m1", "force": "yes"})", "parameter 'force' must be a boolean"},
      {"apply_operations", R"({"modelId": "m1", "ops": [], "dryRun": "yes"})", "parameter 'dryRun' must be a boolean"},
      {"apply_operations", R"({"modelId": "m1", "ops": [], "strict": 0})", "parameter 'strict' must be a boolean"},
      {"apply_operations", R"({"modelId": "m1", "ops": {}})", "missing array parameter 'ops'"},
      {"apply_assembly_operations", R"({"modelId": "m1", "ops": null})", "missing array parameter 'ops'"},
      // assembly members
      {"solve_assembly", R"({"modelId": "m1", "drag": {"component": "c1", "grab": [0, 0, 0]}})",
       "invalid 'drag' (expected {component, grab: [x,y,z], target: [x,y,z]}): missing field `target`"},
      {"assembly_bom", R"({"modelId": "m1", "density": 0})", "'density' must be a positive number (g/cm³)"},
      {"assembly_bom", R"({"modelId": "m1", "density": -1})", "'density' must be a positive number (g/cm³)"},
      {"assembly_bom", R"({"modelId": "m1", "density": "7.8"})", "'density' must be a positive number (g/cm³)"},
      {"assembly_bom", R"({"modelId": "m1", "structure": "Indented"})",
       R"('structure' must be "top", "indented" or "flat")"},
      {"assembly_bom", R"({"modelId": "m1", "density": 0, "structure": 3})",
       "'density' must be a positive number (g/cm³)"},
      {"check_interference", R"({"modelId": "m1", "components": "c1"})",
       "'components' must be an array of component ids"},
      {"check_interference", R"({"modelId": "m1", "components": ["c1", 2]})",
       "'components' must be an array of component ids"},
      {"mate_options", R"({"modelId": "m1", "a": "c1", "b": {"component": "c2"}})",
       "missing object parameter 'a' (a mate reference)"},
      {"mate_options", R"({"modelId": "m1", "a": "c1", "b": 5})", "missing object parameter 'a' (a mate reference)"},
      {"mate_options", R"({"modelId": "m1", "a": {"component": "c1"}})", "missing object parameter 'b' (a mate reference)"},
      {"mate_options", R"({"modelId": "m1", "a": {"component": "c1", "colour": 1}, "b": {"component": "c2"}})",
       "invalid mate reference 'a': unknown field `colour`, expected one of `component`, `body`, `face`, `edge`, "
       "`vertex`, `point`, `axis`, `plane`"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since all rows share the same assertions.
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.params));
    const auto cmd = read(c.method, c.params);
    if (c.error.empty()) {
      EXPECT_TRUE(cmd.has_value()) << (cmd ? "" : cmd.error().message);
      // The checks below read the error, which exists only for a refused request.
      continue;
    }
    // Stops the test at a row that passed by mistake, because error() may not be called on a
    // result that holds a value.
    ASSERT_FALSE(cmd.has_value());
    // Comparing with bad_request_error covers the error code together with the message.
    EXPECT_EQ(cmd.error(), bad_request_error(std::string(c.error)));
    // Refusals of malformed parameters carry no hint; the message alone has to tell the client
    // what to change.
    EXPECT_FALSE(cmd.error().hint.has_value());
  }
}

// Reads one or two requests of each kind and looks at the members. The requests must pass before a
// member is read, hence an ASSERT after each one.
TEST(ControlCommand, MembersReadAndDefaults) {
  // Defaults where the keys are absent or null.
  const auto apply = read("apply_operations", R"({"modelId": "m1", "ops": [{"op": "x"}, 2], "dryRun": null})");
  ASSERT_TRUE(apply.has_value());
  EXPECT_EQ(apply->model_id, "m1");
  ASSERT_TRUE(apply->ops.has_value());
  EXPECT_EQ(apply->ops->size(), 2U);
  // The second entry is the bare number 2 and is still kept: the reader requires an array but
  // leaves the form of each operation unchecked.
  EXPECT_EQ(apply->ops->at(1), json::JsonValue(2));
  // The two flags have opposite defaults: dryRun given as null reads as false, while the absent
  // strict reads as true.
  EXPECT_FALSE(apply->dry_run);
  EXPECT_TRUE(apply->strict);
  const auto empty_ops = read("apply_operations", R"({"modelId": "m1", "ops": [], "dryRun": true, "strict": false})");
  ASSERT_TRUE(empty_ops.has_value());
  // An empty list is a present value. It must stay distinct from an absent ops, which is refused
  // for this method.
  EXPECT_TRUE(empty_ops->ops.has_value() && empty_ops->ops->empty());
  EXPECT_TRUE(empty_ops->dry_run);
  EXPECT_FALSE(empty_ops->strict);

  const auto rebuild = read("rebuild_part", R"({"modelId": "m1", "force": null})");
  ASSERT_TRUE(rebuild.has_value());
  // A null flag counts as absent and gives false, whereas a string such as "yes" is refused in the
  // table above.
  EXPECT_FALSE(rebuild->force);

  const auto bom = read("assembly_bom", R"({"modelId": "m1", "density": null, "structure": null})");
  ASSERT_TRUE(bom.has_value());
  // A null density means that none was given, so it passes, although the numbers 0 and -1 are
  // refused.
  EXPECT_FALSE(bom->density.has_value());
  EXPECT_EQ(bom->structure, BomStructure::Top);
  // The structure can also be written as an object with the variant as its key, so {"flat": null}
  // reads the same as "flat". The whole number 7 is accepted as a density and becomes 7.0.
  const auto bom2 = read("assembly_bom", R"({"modelId": "m1", "density": 7, "structure": {"flat": null}})");
  ASSERT_TRUE(bom2.has_value());
  EXPECT_EQ(bom2->density, 7.0);
  EXPECT_EQ(bom2->structure, BomStructure::Flat);

  // new_part without parameters: nothing read, params kept as given.
  const auto fresh = read("new_part", "null");
  ASSERT_TRUE(fresh.has_value());
  EXPECT_FALSE(fresh->name || fresh->document || fresh->model_id);
  // The parameters stay null and are not turned into an empty object.
  EXPECT_TRUE(fresh->params.is_null());

  // import_dxf does not read modelId: it stays in the params copy only.
  const auto dxf = read("import_dxf", R"({"modelId": "m3", "path": "/d/a.dxf", "units": "in"})");
  ASSERT_TRUE(dxf.has_value());
  EXPECT_FALSE(dxf->model_id.has_value());
  EXPECT_EQ(dxf->path, "/d/a.dxf");
  // Members the reader has no field for, here units, reach the method through this copy, so it
  // must equal the request exactly.
  EXPECT_EQ(dxf->params, parse_json(R"({"modelId": "m3", "path": "/d/a.dxf", "units": "in"})"));

  const auto components = read("check_interference", R"({"modelId": "m1", "components": ["c1", "c2", "c1"]})");
  ASSERT_TRUE(components.has_value());
  // Order and repeats are kept: c1 is named twice and stays twice.
  EXPECT_EQ(components->components, (std::vector<std::string>{"c1", "c2", "c1"}));

  const auto sketch = read("solve_sketch", R"({"modelId": "m1", "sketch": {"plane": "XY"},
                                              "dragged": {"entityId": "l1", "point": [1, 2]}})");
  ASSERT_TRUE(sketch.has_value());
  // The sketch is handed on as plain JSON, without being checked as a sketch at this point.
  EXPECT_EQ(sketch->sketch, parse_json(R"({"plane": "XY"})"));
  ASSERT_TRUE(sketch->dragged.has_value());
  EXPECT_EQ(sketch->dragged->entity_id, "l1");

  const auto mate = read("mate_options", R"({"modelId": "m1", "a": {"component": "c1", "axis": "Z"},
                                            "b": {"component": "c2", "face": {"normal": "+Z"}}})");
  ASSERT_TRUE(mate.has_value());
  EXPECT_EQ(mate->a->component, "c1");
  EXPECT_EQ(mate->b->component, "c2");
  // A face given by its normal is enough for the reference to hold a face; whether such a face
  // exists is not asked here.
  EXPECT_TRUE(mate->b->face.has_value());
}

}  // namespace
}  // namespace lv::desktop_plugin::control
