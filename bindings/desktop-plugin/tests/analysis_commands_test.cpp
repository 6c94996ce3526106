/*
 * Calls the measuring, mass and surface commands through a loopback and compares the replies with
 * values worked out by hand for simple bodies, above all a 10 mm cube. One fixture opens the cube
 * as a part and imports a STEP copy of it; the other builds on the first and places both in an
 * assembly. The loopback works on the same state as the test, so a model added to the registry is
 * seen by the commands at once. Two tests go below the commands and call the placing of a target
 * and the mesh estimate directly.
 */
#include "bindings/desktop-plugin/analysis_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "bindings/desktop-plugin/loopback.hpp"
#include "bindings/desktop-plugin/tests/command_fixture.hpp"
#include "core/document/assembly_documents.hpp"
#include "core/document/model_open.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/pick_resolution.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "core/drawing/document.hpp"
#include "kernel/api/kdm.hpp"
#include "lv_test_json.hpp"

namespace lv::desktop_plugin {
namespace {

using document::testing::parse_json;
using testing::fresh_state;
using testing::reply_value;

// With its corner at the origin the cube spans 0 to 10 on each axis: volume 1000, area 600, centre
// (5, 5, 5). The expected numbers below follow from this. Its one body is `b0`.
constexpr std::string_view kCube = R"([{"id": "f1", "type": "box", "size": [10, 10, 10], "corner": [0, 0, 0]}])";

// `extra` goes between the feature list and the closing brace, so it has to begin with a comma. A
// document that cannot be read fails the test, but the helper still returns an empty one, because
// the ASSERT macros cannot be used in a function that returns a value.
part::PartDocument part_of(std::string_view features, std::string_view extra = "") {
  const std::string text = R"({"schema": "lumovessa.part/1", "name": "P", "units": "mm", "parameters": [], "features": )" +
                           std::string(features) + std::string(extra) + "}";
  auto doc = part::read_part_document(parse_json(text));
  EXPECT_TRUE(doc.has_value()) << text;
  return doc ? std::move(*doc) : part::PartDocument{};
}

// A JSON number is held in one of several numeric types; the visit turns each into a double. The
// value passed in must be a number.
double number(const json::JsonValue& v) {
  return std::visit([](auto x) { return static_cast<double>(x); }, *v.as_number());
}

// An open part with the 10 mm cube and an imported copy of it read from a
// STEP file of the same body.
struct CubeAndCopy {
  CubeAndCopy() : state(fresh_state()) {
    part_id = document::testing::open_part(*state, part_of(kCube));
    const interface::Modeler& m = state->kernel->modeler();
    // The STEP text comes from a box made by the modeler with the same corners as kCube, so the
    // part and its copy fill the same space.
    const std::string step = m.export_step(std::vector{m.make_box({0, 0, 0}, {10, 10, 10}).value()}, "cube").value();
    // The process id keeps test programs that run at the same time from sharing a file. Fixtures
    // within one process use the same name in turn.
    path = std::filesystem::temp_directory_path() / ("lv_cmd3_cube_" + std::to_string(::getpid()) + ".step");
    // The import gets the bytes, but the file is needed too: CubeAssembly names it as the source
    // of c3.
    std::ofstream(path, std::ios::binary) << step;
    const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(step.begin(), step.end());
    auto opened = document::import_step_model(*state, path, bytes, 0.05);
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().message);
    // After a failed import the id stays empty, and the test has already been marked as failed
    // above.
    if (opened) imported_id = opened->model_id;
  }
  ~CubeAndCopy() { std::filesystem::remove(path); }
  std::shared_ptr<document::LumovessaState> state;
  std::string part_id;
  std::string imported_id;
  std::filesystem::path path;
};

// The model named in a pick takes precedence over the command's `modelId`. Some tests use this and
// send `m99`, which is not open, as the command's model.
std::string face_pick(std::string_view model, std::uint32_t id) {
  return fmt::format(R"({{"kind": "face", "modelId": "{}", "bodyId": "b0", "id": {}}})", model, id);
}

TEST(MeasureCommand, AFaceOfAPartAndOfItsImportedCopy) {
  CubeAndCopy models;
  Loopback loop(models.state);
  // The part's model is the command's; the copy's pick names its own.
  const Reply r = loop.call("measure", fmt::format(R"({{"modelId": "{}", "a": {}, "b": {}}})", models.part_id,
                                                   R"({"kind": "face", "bodyId": "b0", "id": 0})",
                                                   face_pick(models.imported_id, 0)));
  const json::JsonValue v = reply_value(r);
  // The copy is measured on the exact solid its import holds, as the part is.
  EXPECT_EQ(lv_json_member_names(r.json),
            (std::vector<std::string>{"exact", "method", "a", "b", "distance", "angle", "warnings"}));
  EXPECT_EQ(*v.find("exact")->as_bool(), true);
  EXPECT_EQ(*v.find("method")->as_string(), "kernel");
  // The two cubes lie in the same place, so the distance expected between face 0 of each is 0.
  EXPECT_NEAR(number(*v.find("distance")->find("value")), 0.0, 1e-9);
  EXPECT_TRUE(v.find("warnings")->as_array()->empty());
  EXPECT_EQ(*v.find("a")->find("modelId")->as_string(), models.part_id);
  // The reply names the model of each pick: `a` gave none and got the command's, `b` kept its own.
  EXPECT_EQ(*v.find("b")->find("modelId")->as_string(), models.imported_id);

  // One pick each: both faces are exact.
  for (const std::string& model : {models.part_id, models.imported_id}) {
    const json::JsonValue one =
        reply_value(loop.call("measure", fmt::format(R"({{"modelId": "m99", "a": {}}})", face_pick(model, 0))));
    EXPECT_EQ(*one.find("exact")->as_bool(), true) << model;
  }
}

TEST(MeasureCommand, OnePickWithBAbsentOrNull) {
  CubeAndCopy models;
  Loopback loop(models.state);
  const std::string a = face_pick(models.part_id, 0);
  const Reply absent = loop.call("measure", fmt::format(R"({{"modelId": "{}", "a": {}}})", models.part_id, a));
  const Reply null_b = loop.call("measure", fmt::format(R"({{"modelId": "{}", "a": {}, "b": null}})", models.part_id, a));
  EXPECT_TRUE(absent.ok) << absent.json;
  // Comparing the whole text shows that null and a missing `b` are treated alike. Neither
  // `distance` nor `angle` is in the reply, as both need two picks.
  EXPECT_EQ(absent.json, null_b.json);
  EXPECT_EQ(lv_json_member_names(absent.json), (std::vector<std::string>{"exact", "method", "a", "warnings"}));
  // The text `"a":` is 4 characters long, so the part cut out begins at the opening brace of that
  // object.
  const std::size_t a_at = absent.json.find(R"("a":)") + 4;
  EXPECT_EQ(lv_json_member_names(std::string_view(absent.json).substr(a_at)),
            (std::vector<std::string>{"kind", "modelId", "bodyId", "id", "geometry", "area", "center", "normal", "centroid"}));
}

TEST(MeasureCommand, PicksAndTheirRefusals) {
  CubeAndCopy models;
  // The drawing and the assembly are added by hand, so that `d1` and `a1` are open models of the
  // wrong kind or content and not merely unknown ids.
  models.state->registry.add(std::make_shared<document::OpenDrawing>("d1", drawing::DrawingDocument{}, 1));
  // The assembly is empty, yet its case expects an error about the form of the name: the form is
  // checked before a component is looked for.
  models.state->registry.add(std::make_shared<document::OpenAssembly>("a1", document::AssemblyState{}));
  Loopback loop(models.state);
  const std::string& part = models.part_id;
  struct Case {
    std::string model;
    std::string a;
    std::string error;  // empty: answered
  };
  // There are two sorts of refusal here. An unknown `kind` fails while the arguments are read and
  // gives plain text; the others come from the measuring itself and carry a `code`.
  const Case cases[] = {
      // A point needs no model, not even an open one.
      {"m99", R"({"kind": "point", "point": [1, 2, 3], "modelId": "m98"})", ""},
      {"m99", R"({"kind": "point"})", R"({"code":"bad_request","message":"a point needs 'point': [x, y, z]"})"},
      {part, R"({"kind": "face", "id": 0})", R"({"code":"bad_request","message":"a face needs 'bodyId'"})"},
      {part, R"({"kind": "edge", "bodyId": "b0"})",
       R"j({"code":"bad_request","message":"faces and edges need a numeric 'id' (from get_selection or the viewport)"})j"},
      {part, R"({"kind": "face", "bodyId": "b0", "id": 7})",
       R"({"code":"not_found","message":"no face 7 on body 'b0'"})"},
      {models.imported_id, R"({"kind": "face", "bodyId": "b0", "id": 7})",
       R"({"code":"not_found","message":"no face 7 on body 'b0'"})"},
      {part, R"({"kind": "body", "bodyId": "b4"})",
       R"({"code":"not_found","message":"no body 'b4' in model ')" + part + "'\"}"},
      {"m99", R"({"kind": "body", "bodyId": "b0"})", R"({"code":"not_found","message":"no open model with id 'm99'"})"},
      {"d1", R"({"kind": "body", "bodyId": "b0"})",
       R"({"code":"bad_request","message":"model 'd1' is a drawing; measure its source part instead"})"},
      {"a1", R"({"kind": "face", "bodyId": "b1", "id": 0})",
       R"j({"code":"bad_request","message":"assembly bodies are named \"<componentId>/<bodyId>\" (got \"b1\")"})j"},
      {part, R"({"kind": "vertex", "bodyId": "b0", "id": 0})",
       R"("invalid args `a` for command `measure`: unknown variant `vertex`, expected one of `face`, `edge`, `body`, `point`")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    const Reply r = loop.call("measure", fmt::format(R"({{"modelId": "{}", "a": {}}})", c.model, c.a));
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok) << r.json;
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.json, c.error);
    }
  }
}

// A component turned 90 degrees about Z and moved: the face's normal turns,
// its centroid turns and moves, its area stays.
TEST(PlaceTarget, QuarterTurnAboutZ) {
  auto state = fresh_state();
  const std::string id = document::testing::open_part(*state, part_of(kCube));
  // All six faces are tried, so that normals in both directions of each axis are turned.
  for (std::uint32_t face = 0; face < 6; ++face) {
    auto target = document::resolve_pick(*state, id, {.kind = measure::EntityKind::Face, .body_id = "b0", .id = face});
    ASSERT_TRUE(target.has_value()) << target.error().message;
    // place_target changes its argument, so the state before it is copied for comparison.
    const measure::MeasureTarget before = *target;
    // The first nine numbers are the rotation row by row, the last three the shift. So x becomes
    // 100 - y and y becomes x: the centroid (10, 5, 5) moves to (95, 10, 5), and the normal (1, 0,
    // 0) turns to (0, 1, 0) without the shift.
    const assembly::solver::RigidTransform turn{{0, -1, 0, 1, 0, 0, 0, 0, 1, 100, 0, 0}};
    document::place_target(*target, turn);
    const core::Vector3 n = *before.entity.normal;
    const core::Point3 c = *before.entity.centroid;
    SCOPED_TRACE(face);
    EXPECT_NEAR(target->entity.normal->x, -n.y, 1e-12);
    EXPECT_NEAR(target->entity.normal->y, n.x, 1e-12);
    EXPECT_NEAR(target->entity.normal->z, n.z, 1e-12);
    EXPECT_NEAR(target->entity.centroid->x, 100 - c.y, 1e-12);
    EXPECT_NEAR(target->entity.centroid->y, c.x, 1e-12);
    // Compared without a tolerance: the area must be carried over as it is.
    EXPECT_EQ(target->entity.area, before.entity.area);
    // The target holds its geometry in three forms: the entity's summary, the shapes and the
    // primitives. All have to be placed, or a distance could be taken from one that still lies at
    // the old position.
    const auto& plane = std::get<measure::PlaneShape>(target->shapes.at(0));
    EXPECT_NEAR(plane.normal.x, -n.y, 1e-12);
    EXPECT_NEAR(target->primitives.at(0).points[0].x, 100 - before.primitives.at(0).points[0].y, 1e-12);
  }
}

TEST(MassPropertiesCommand, RepliesAndErrors) {
  auto state = fresh_state();
  const std::string id = document::testing::open_part(*state, part_of(kCube, R"(, "material": "aluminium_6061")"));
  Loopback loop(state);
  const Reply r = loop.call("mass_properties", fmt::format(R"({{"modelId": "{}"}})", id));
  const json::JsonValue v = reply_value(r);
  EXPECT_EQ(lv_json_member_names(r.json),
            (std::vector<std::string>{"volume", "area", "centerOfMass", "bbox", "mass", "density", "material"}));
  // 1000 cubic millimetres are 1 cubic centimetre, which at 2.7 g per cubic centimetre gives 2.7
  // g.
  EXPECT_NEAR(number(*v.find("mass")), 2.7, 1e-9);
  // The document stores the key `aluminium_6061`; the reply gives the display name.
  EXPECT_EQ(*v.find("material")->as_string(), "Aluminium 6061-T6");
  // A null `bodyId` must mean the same as none, so the whole reply is compared and not a single
  // member.
  EXPECT_EQ(reply_value(loop.call("mass_properties", fmt::format(R"({{"modelId": "{}", "bodyId": null}})", id))),
            v);
  const Reply unknown = loop.call("mass_properties", fmt::format(R"({{"modelId": "{}", "bodyId": "b9"}})", id));
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.json, fmt::format(R"({{"code":"not_found","message":"no body 'b9' in model '{}'"}})", id));
  // Without a model the call ends while the arguments are read, so the answer is plain text even
  // though a body is named.
  const Reply no_model = loop.call("mass_properties", R"({"bodyId": "b0"})");
  EXPECT_EQ(no_model.json,
            R"("invalid args `modelId` for command `mass_properties`: command mass_properties missing required key modelId")");
}

// The cube part and its STEP copy as components of one assembly: c1 the
// part in aluminium at the origin, c2 the part turned 90 degrees about Z
// and moved to x 100 (it spans x 90..100), c3 the STEP file (display mesh
// only) moved to y 50, c4 suppressed.
struct CubeAssembly : CubeAndCopy {
  // The base is built first, so the state and the STEP file exist by the time the assembly is
  // read.
  CubeAssembly() {
    const std::string part =
        R"({"part": {"schema": "lumovessa.part/1", "name": "Cube", "units": "mm", "parameters": [], "features": )" +
        std::string(kCube) + "}}";
    // Doubled braces stand for single ones in the result. The text in `part` is inserted as an
    // argument, so its own braces stay as they are, and {0} uses it for three components.
    const std::string text = fmt::format(
        R"({{"schema": "lumovessa.assembly/1", "name": "Cubes", "components": [
             {{"id": "c1", "fixed": true, "material": "aluminium_6061", "source": {0}}},
             {{"id": "c2", "source": {0}, "transform": {{"position": [100, 0, 0], "rotation": [0, 0, 90]}}}},
             {{"id": "c3", "source": {{"step": "{1}"}}, "transform": {{"position": [0, 50, 0]}}}},
             {{"id": "c4", "suppressed": true, "source": {0}}}]}})",
        part, path.string());
    const json::JsonValue doc = parse_json(text);
    auto created = document::read_assembly_value(*state, std::nullopt, &doc);
    EXPECT_TRUE(created.has_value()) << (created ? "" : created.error().message);
    // If the assembly could not be read, the id stays empty and the failure is already recorded.
    if (created) assembly_id = created->model_id;
  }
  std::string assembly_id;
};

// No model is named, so the command's `modelId` applies. Without `id` the member is left out,
// which suits whole bodies and also serves the cases that expect a missing id to be refused.
std::string assembly_pick(std::string_view kind, std::string_view body, std::optional<std::uint32_t> id = {}) {
  return id ? fmt::format(R"({{"kind": "{}", "bodyId": "{}", "id": {}}})", kind, body, *id)
            : fmt::format(R"({{"kind": "{}", "bodyId": "{}"}})", kind, body);
}

TEST(MeasureCommand, AssemblyBodiesAreTheirComponentsPlaced) {
  CubeAssembly models;
  Loopback loop(models.state);
  const std::string& asm_id = models.assembly_id;
  // The raw reply is returned, so the same helper serves answers and refusals. By default `b` is
  // null, which makes it a single pick.
  const auto measure = [&](const std::string& a, const std::string& b = "null") {
    return loop.call("measure", fmt::format(R"({{"modelId": "{}", "a": {}, "b": {}}})", asm_id, a, b));
  };

  // Every face of the turned component against the same face of the part:
  // the normal turns, the centroid turns and moves, the area stays, and
  // the kernel's geometry stays exact.
  for (std::uint32_t face = 0; face < 6; ++face) {
    SCOPED_TRACE(face);
    const json::JsonValue in_part =
        *reply_value(loop.call("measure", fmt::format(R"({{"modelId": "m99", "a": {}}})", face_pick(models.part_id, face))))
             .find("a");
    const Reply turned = measure(assembly_pick("face", "c2/b0", face));
    const json::JsonValue v = reply_value(turned);
    EXPECT_TRUE(*v.find("exact")->as_bool());
    const json::JsonValue& a = *v.find("a");
    EXPECT_EQ(*a.find("modelId")->as_string(), asm_id);
    EXPECT_EQ(*a.find("bodyId")->as_string(), "c2/b0");
    const auto at = [](const json::JsonValue& p, std::size_t k) { return number(p.as_array()->at(k)); };
    const json::JsonValue& n = *in_part.find("normal");
    const json::JsonValue& c = *in_part.find("centroid");
    EXPECT_NEAR(at(*a.find("normal"), 0), -at(n, 1), 1e-9);
    EXPECT_NEAR(at(*a.find("normal"), 1), at(n, 0), 1e-9);
    EXPECT_NEAR(at(*a.find("normal"), 2), at(n, 2), 1e-9);
    // The same turn and shift as in the fixture, read from the reply: the face at y = 10 has its
    // centroid at (5, 10, 5) in the part and at (90, 5, 5) in the assembly.
    EXPECT_NEAR(at(*a.find("centroid"), 0), 100 - at(c, 1), 1e-9);
    EXPECT_NEAR(at(*a.find("centroid"), 1), at(c, 0), 1e-9);
    EXPECT_NEAR(at(*a.find("centroid"), 2), at(c, 2), 1e-9);
    // Turning and moving must not change the size of a face.
    EXPECT_NEAR(number(*a.find("area")), number(*in_part.find("area")), 1e-9);
  }

  // Whole bodies: 80 mm between the part at the origin and the turned one;
  // the STEP component is measured on its display mesh, 40 mm above c1.
  const json::JsonValue apart = reply_value(measure(assembly_pick("body", "c1/b0"), assembly_pick("body", "c2/b0")));
  EXPECT_TRUE(*apart.find("exact")->as_bool());
  // c1 ends at x = 10 and the turned c2 begins at x = 90.
  EXPECT_NEAR(number(*apart.find("distance")->find("value")), 80.0, 1e-6);
  EXPECT_NEAR(number(*apart.find("a")->find("volume")), 1000.0, 1e-6);
  const json::JsonValue mesh = reply_value(measure(assembly_pick("face", "c1/b0", 0), assembly_pick("body", "c3/b0")));
  EXPECT_FALSE(*mesh.find("exact")->as_bool());
  // The tolerance is wider than the 1e-6 used for the kernel's body above, because this volume
  // comes from a mesh.
  EXPECT_NEAR(number(*mesh.find("b")->find("volume")), 1000.0, 1e-3);
  const auto& box = *mesh.find("b")->find("bbox");
  // A lower bound of 50 in y shows that the component's shift is applied to the mesh as well.
  EXPECT_NEAR(number(box.find("min")->as_array()->at(1)), 50.0, 1e-3);

  // The message is inserted without escaping, so it must not contain double quotes. The last case
  // below has some and is therefore written out in full.
  const auto refused = [&](std::string_view code, const std::string& message) {
    return fmt::format(R"({{"code":"{}","message":"{}"}})", code, message);
  };
  // The suppressed c4 is answered like c9, which does not exist. A missing `id` is refused for a
  // kernel body (c1) and for a mesh body (c3) alike, and a name without a slash is refused for its
  // form.
  const std::pair<std::string, std::string> cases[] = {
      {assembly_pick("body", "c4/b0"), refused("not_found", "no body 'c4/b0' in assembly '" + asm_id + "'")},
      {assembly_pick("body", "c9/b0"), refused("not_found", "no body 'c9/b0' in assembly '" + asm_id + "'")},
      {assembly_pick("body", "c1/b7"), refused("not_found", "no body 'c1/b7' in assembly '" + asm_id + "'")},
      {assembly_pick("face", "c1/b0", 99), refused("not_found", "no face 99 on body 'c1/b0'")},
      {assembly_pick("edge", "c1/b0", 99), refused("not_found", "no edge 99 on body 'c1/b0'")},
      {assembly_pick("face", "c3/b0", 999), refused("not_found", "no face 999 on body 'c3/b0'")},
      {assembly_pick("face", "c1/b0"),
       refused("bad_request", "faces and edges need a numeric 'id' (from get_selection or the viewport)")},
      {assembly_pick("edge", "c3/b0"),
       refused("bad_request", "faces and edges need a numeric 'id' (from get_selection or the viewport)")},
      {assembly_pick("body", "b1"),
       R"j({"code":"bad_request","message":"assembly bodies are named \"<componentId>/<bodyId>\" (got \"b1\")"})j"},
  };
  for (const auto& [pick, error] : cases) {
    SCOPED_TRACE(pick);
    const Reply r = measure(pick);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, error);
  }
}

TEST(MassPropertiesCommand, AssemblyBodiesWithTheirComponentMaterials) {
  CubeAssembly models;
  Loopback loop(models.state);
  const std::string& asm_id = models.assembly_id;
  // An empty `body` leaves `bodyId` out, which asks for the whole assembly.
  const auto mass = [&](std::string_view body) {
    return loop.call("mass_properties", body.empty() ? fmt::format(R"({{"modelId": "{}"}})", asm_id)
                                                     : fmt::format(R"({{"modelId": "{}", "bodyId": "{}"}})", asm_id, body));
  };
  // Three bodies (c4 is suppressed): the aluminium component, the turned
  // one and the STEP mesh, the last two without material.
  const Reply all = mass("");
  const json::JsonValue v = reply_value(all);
  // The STEP mesh is measured on its display mesh, and named so.
  EXPECT_EQ(lv_json_member_names(all.json), (std::vector<std::string>{"volume", "area", "centerOfMass", "bbox", "material",
                                                                      "bodies", "unassigned", "approximate"}));
  // The one entry is the mesh body. `mass` and `density` are not among the members above, since
  // two of the three bodies have no material.
  EXPECT_EQ(v.find("approximate")->as_array()->size(), 1u);
  // Three cubes of 1000 each, and below it three areas of 600.
  EXPECT_NEAR(number(*v.find("volume")), 3000.0, 1e-3);
  EXPECT_NEAR(number(*v.find("area")), 1800.0, 1e-3);
  // The answer is "mixed" although just one material is assigned: bodies without one count as a
  // difference.
  EXPECT_EQ(*v.find("material")->as_string(), "mixed");
  const auto& centre = *v.find("centerOfMass")->as_array();
  // The cubes have equal volumes, so the centre is the plain mean of the three centres: x is (5 +
  // 95 + 5) / 3 = 35 and y is (5 + 5 + 55) / 3, about 21.67. The missing materials play no part in
  // it.
  EXPECT_NEAR(number(centre[0]), (5 + 95 + 5) / 3.0, 1e-6);
  EXPECT_NEAR(number(centre[1]), (5 + 5 + 55) / 3.0, 1e-6);
  EXPECT_NEAR(number(centre[2]), 5.0, 1e-6);
  EXPECT_EQ(v.find("bbox")->find("min")->as_array()->size(), 3u);
  // The upper bound in x comes from c2, which ends at 100, and the one in y from c3, which ends at
  // 50 + 10 = 60.
  EXPECT_NEAR(number(v.find("bbox")->find("max")->as_array()->at(0)), 100.0, 1e-4);
  EXPECT_NEAR(number(v.find("bbox")->find("max")->as_array()->at(1)), 60.0, 1e-4);
  const auto& rows = *v.find("bodies")->as_array();
  // The rows are indexed below, so a wrong count must end the test here. They follow the order of
  // the components, which puts c3 last.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(*rows[0].find("bodyId")->as_string(), "c1/b0");
  EXPECT_NEAR(number(*rows[0].find("mass")), 2.7, 1e-9);
  EXPECT_EQ(*rows[2].find("bodyId")->as_string(), "c3/b0");
  EXPECT_EQ(v.find("unassigned")->as_array()->size(), 2u);
  // The list keeps the same order, c2 and then c3, so index 1 is the STEP body.
  EXPECT_EQ(*v.find("unassigned")->as_array()->at(1).as_string(), "c3/b0");

  // A component id selects its bodies; one aluminium body has mass and
  // density of its own.
  const json::JsonValue c1 = reply_value(mass("c1"));
  EXPECT_NEAR(number(*c1.find("mass")), 2.7, 1e-9);
  EXPECT_NEAR(number(*c1.find("density")), 2.7, 1e-12);
  EXPECT_EQ(*c1.find("material")->as_string(), "Aluminium 6061-T6");
  // For a single body there is no list of bodies; its values stand in the reply itself.
  EXPECT_EQ(c1.find("bodies"), nullptr);
  const json::JsonValue c2 = reply_value(mass("c2/b0"));
  // After the turn c2 spans 90 to 100 in x, which puts its centre at 95.
  EXPECT_NEAR(number(c2.find("centerOfMass")->as_array()->at(0)), 95.0, 1e-9);
  EXPECT_EQ(*c2.find("unassigned")->as_array()->at(0).as_string(), "c2/b0");

  // The suppressed component is not found by its own id or through its body, c1 has no second
  // body, and a bare `b0` is not looked for inside the components.
  for (const std::string body : {"c4", "c4/b0", "c1/b1", "b0"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(mass(body).json,
              fmt::format(R"({{"code":"not_found","message":"no body '{}' in assembly '{}'"}})", body, asm_id));
  }
}

TEST(CurvatureFieldCommand, KindsExactAndEstimated) {
  auto state = fresh_state();
  const std::string sphere =
      document::testing::open_part(*state, part_of(R"([{"id": "f1", "type": "sphere", "radius": 10}])"));
  // An imported model without a source file: its bodies are meshes only.
  const interface::Modeler& m = state->kernel->modeler();
  // Built by hand, with a mesh but no source file, so the curvature has to be estimated. The entry
  // in `meshes` belongs to the body at the same position in the summary, here `b0`.
  document::ImportedModel mesh_only;
  mesh_only.summary.model_id = "m50";
  mesh_only.summary.kind = part::ModelKind::Imported;
  mesh_only.summary.bodies = {{.body_id = "b0"}};
  mesh_only.meshes = {std::make_shared<const std::vector<std::uint8_t>>(
      api::encode_kdm_mesh(m.tessellate_body(m.make_sphere({0, 0, 0}, 10).value(), 0.05).value()))};
  state->registry.add(std::move(mesh_only));
  Loopback loop(state);

  const auto field = [&](std::string_view model, std::string_view kind) {
    return loop.call("curvature_field",
                     fmt::format(R"({{"modelId": "{}", "bodyId": "b0", "kind": "{}"}})", model, kind));
  };
  const Reply mean = field(sphere, "mean");
  EXPECT_EQ(lv_json_member_names(mean.json),
            (std::vector<std::string>{"bodyId", "kind", "values", "min", "max", "p5", "p95", "exact"}));
  const json::JsonValue v = reply_value(mean);
  EXPECT_EQ(*v.find("exact")->as_bool(), true);
  const auto& values = *v.find("values")->as_array();
  ASSERT_FALSE(values.empty());
  // On a sphere of radius 10 both principal curvatures are 1/10, so the mean is 0.1 at each point.
  for (const json::JsonValue& x : values) EXPECT_NEAR(number(x), 0.1, 1e-5);

  const json::JsonValue abs = reply_value(field(sphere, "max_abs"));
  // The spelling `max_abs` is accepted, but the reply uses `maxAbs`. The next call shows that case
  // matters: `Mean` is refused although `mean` is known.
  EXPECT_EQ(*abs.find("kind")->as_string(), "maxAbs");
  const Reply bad = field(sphere, "Mean");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.json,
            R"j({"code":"bad_request","message":"unknown curvature kind 'Mean' (use gaussian, mean, max, min or maxAbs)"})j");

  const json::JsonValue estimated = reply_value(field("m50", "mean"));
  EXPECT_EQ(*estimated.find("exact")->as_bool(), false);
  // The estimate may be off by 0.02, so 0.08 to 0.12 passes. Taking the 95th percentile and not
  // the maximum keeps a few outlying vertices from deciding the test.
  EXPECT_NEAR(number(*estimated.find("p95")), 0.1, 0.02);
  const Reply missing = loop.call("curvature_field", R"({"modelId": "m50", "bodyId": "b3", "kind": "mean"})");
  EXPECT_EQ(missing.json, R"({"code":"not_found","message":"no body 'b3' in model 'm50'"})");
}

TEST(MeshCurvatureEstimate, FlatFanAndLoneVertex) {
  api::MeshBuffers fan;
  // Vertices 1, 2 and 3 lie around vertex 0 in the plane z = 0, and the two triangles share the
  // edge from 0 to 2.
  fan.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 0, 0, 5, 5, 5};  // the last vertex is in no triangle
  fan.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  fan.indices = {0, 1, 2, 0, 2, 3};
  const auto pairs = mesh_curvature_estimate(fan);
  ASSERT_EQ(pairs.size(), 5u);
  // The normals are all equal, so nothing bends and both curvatures must be exactly 0, also at the
  // rim of the fan.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(pairs[i], (surface_analysis::PrincipalCurvatures{0.0, 0.0})) << i;
  // A vertex without triangles has no estimate. NaN keeps it apart from a flat one, which has 0,
  // and as NaN is not equal to itself it must be tested with isnan.
  EXPECT_TRUE(std::isnan(pairs[4].first) && std::isnan(pairs[4].second));
}

TEST(CurvatureCombsCommand, SamplesPerEdge) {
  auto state = fresh_state();
  const std::string id = document::testing::open_part(
      *state, part_of(R"([{"id": "f1", "type": "cylinder", "radius": 5, "height": 10}])"));
  Loopback loop(state);
  // `samples` is put into the object right after another member, so a text that is not empty
  // begins with a comma.
  struct Case {
    std::string samples;
    std::size_t points;
  };
  // A missing and a null count both give the default of 64. A count of 1 is raised to 2, and 5000
  // is cut down to 2000.
  for (const Case& c : {Case{"", 64}, {R"(, "samples": null)", 64}, {R"(, "samples": 1)", 2},
                        {R"(, "samples": 5000)", 2000}}) {
    SCOPED_TRACE(c.samples);
    const Reply r = loop.call("curvature_combs",
                              fmt::format(R"({{"modelId": "{}", "edgeIds": [0]{}}})", id, c.samples));
    const json::JsonValue v = reply_value(r);
    ASSERT_EQ(v.as_array()->size(), 1u);
    const json::JsonValue& comb = v.as_array()->front();
    EXPECT_EQ(lv_json_member_names(json::to_compact_text(comb)).size(), 5u);
    // rfind with position 0 looks at the start of the text and nowhere else. The body is named in
    // the reply although the call gave just an edge id.
    EXPECT_EQ(r.json.rfind(R"([{"bodyId":"b0","edgeId":0,"points":[[)", 0), 0u) << r.json.substr(0, 80);
    // The three lists run in parallel: the same index in each belongs to the same sample, so their
    // lengths must agree.
    EXPECT_EQ(comb.find("points")->as_array()->size(), c.points);
    EXPECT_EQ(comb.find("dirs")->as_array()->size(), c.points);
    EXPECT_EQ(comb.find("curvature")->as_array()->size(), c.points);
  }
  const Reply missing = loop.call("curvature_combs", fmt::format(R"({{"modelId": "{}", "edgeIds": [99]}})", id));
  EXPECT_FALSE(missing.ok);
  // One unknown edge refuses the call; just the start of the error is compared.
  EXPECT_EQ(missing.json.rfind(R"({"code":"not_found")", 0), 0u) << missing.json;
  // Edge ids are unsigned, so -1 is turned away while the arguments are read and no edge is looked
  // for.
  const Reply negative = loop.call("curvature_combs", fmt::format(R"({{"modelId": "{}", "edgeIds": [-1]}})", id));
  EXPECT_EQ(negative.json,
            R"("invalid args `edgeIds` for command `curvature_combs`: invalid value: integer `-1`, expected u32")");
}

TEST(AnalyzeSurfacesCommand, ReportsAndRefusals) {
  CubeAndCopy models;
  models.state->registry.add(std::make_shared<document::OpenDrawing>("d1", drawing::DrawingDocument{}, 1));
  Loopback loop(models.state);
  const Reply drawing = loop.call("analyze_surfaces", R"({"modelId": "d1"})");
  EXPECT_EQ(drawing.json,
            R"({"code":"bad_request","message":"model 'd1' is a drawing; analyse its source part instead"})");

  // Null options must be accepted like missing ones.
  const Reply imported = loop.call("analyze_surfaces", fmt::format(R"({{"modelId": "{}", "options": null}})",
                                                                  models.imported_id));
  EXPECT_TRUE(imported.ok) << imported.json;
  EXPECT_EQ(lv_json_member_names(imported.json),
            (std::vector<std::string>{"schemaVersion", "modelId", "revision", "spec", "summary", "edges", "faces",
                                      "issues", "elapsedMs"}));
  // An imported model has no revision, which is written as null and not left out. The part below
  // reports 1.
  EXPECT_NE(imported.json.find(R"("revision":null,)"), std::string::npos);

  // Options: one edge with its samples under a G2 requirement.
  const Reply part = loop.call(
      "analyze_surfaces",
      fmt::format(R"({{"modelId": "{}", "options": {{"edgeIds": [0], "samplesPerEdge": 3, "includeSamples": true,
                  "spec": {{"required": "G1"}}, "unknownMember": 1}}}})",
                  models.part_id));
  // The call is answered although its options hold a member the command does not know.
  const json::JsonValue v = reply_value(part);
  EXPECT_EQ(number(*v.find("revision")), 1.0);
  EXPECT_EQ(*v.find("spec")->find("required")->as_string(), "G1");
  const auto& edges = *v.find("edges")->as_array();
  // The `edgeIds` option limits the report to the one edge asked for, out of the cube's twelve.
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].find("samples")->as_array()->size(), 3u);

  // A number of the right type but out of range is refused by the command with a `code`. The
  // fraction below has the wrong type and fails earlier, while the arguments are read, with plain
  // text.
  const Reply negative = loop.call(
      "analyze_surfaces", fmt::format(R"({{"modelId": "{}", "options": {{"spec": {{"g0GapMm": -1}}}}}})", models.part_id));
  EXPECT_EQ(negative.json, R"({"code":"bad_request","message":"spec.g0GapMm must be a non-negative number"})");
  const Reply fraction = loop.call(
      "analyze_surfaces", fmt::format(R"({{"modelId": "{}", "options": {{"samplesPerEdge": 2.5}}}})", models.part_id));
  EXPECT_EQ(fraction.json,
            R"("invalid args `options` for command `analyze_surfaces`: invalid type: floating point `2.5`, expected u64")");
}

}  // namespace
}  // namespace lv::desktop_plugin
