/*
 * Checks how an assembly is written to STEP and to mesh formats by building small assemblies,
 * exporting them and inspecting the result. The expected geometry comes from boxes with
 * hand-computed corners, so a wrong placement shows up as a wrong number once the STEP text is
 * imported again. Three tests fill component models and an assembly state by hand, calling both
 * the per-component collection step and the whole export; the last one opens an assembly from JSON
 * and goes through the file-writing driver. One shared kernel object makes the hand-built bodies
 * and reads back the exported bytes, and each test writes its files into the folder owned by its
 * fixture.
 */
#include "core/document/assembly_export.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/document/assembly_documents.hpp"
#include "core/document/model_export.hpp"
#include "kernel/json/text_reader.hpp"
#include "lv_test_temp_folder.hpp"

namespace lv::document {
namespace {

namespace fs = std::filesystem;
using assembly::ComponentModel;
using assembly::ModelKind;
using assembly::solver::RigidTransform;
using test_support::TempFolder;

// Built on first use and then shared, so handles made in one helper are looked up in the same
// object by the others.
const interface::KernelObject& kernel() {
  static const interface::KernelObject k;
  return k;
}

// Elements 9 to 11 hold the translation. The other elements keep their defaults, which must form
// an identity rotation for the expected boxes to come out unturned.
RigidTransform moved_by(double x, double y, double z) {
  RigidTransform t;
  t.m[9] = x;
  t.m[10] = y;
  t.m[11] = z;
  return t;
}

// The exact flag only marks the body: even with false, the handle still refers to a real kernel
// box. Tests use this to present a body as mesh-only without building a broken one. A kernel
// failure surfaces through value() and ends the test.
assembly::ModelBody box_body(std::string id, core::Point3 lo, core::Point3 hi, bool exact = true) {
  assembly::ModelBody b;
  b.id = std::move(id);
  b.name = "box";
  b.handle = kernel().make_box(lo, hi).value();
  b.mesh = kernel().tessellate_body(b.handle, 0.1).value();
  b.exact = exact;
  return b;
}

// The solids of a STEP text read back, each with its volume and box.
struct Solid {
  double volume;
  api::BoundingBox box;
};
std::vector<Solid> read_back(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto imported = kernel().import_step(text);
  // An ASSERT macro cannot be used here because the function returns a value. A failed import is
  // recorded and gives an empty list, so callers assert on the count before they index into it.
  EXPECT_TRUE(imported.has_value());
  std::vector<Solid> out;
  if (!imported) return out;
  for (const auto& b : imported->bodies) {
    out.push_back({kernel().body_mass_properties(b.body)->volume, *kernel().bounding_box(b.body)});
  }
  return out;
}

// Meant for axis-aligned boxes only, as the expected volume is the product of the three edge
// lengths. Comparing the volume as well as the bounds tells a full box from another shape that
// merely reaches the same limits.
void expect_box(const Solid& s, core::Point3 lo, core::Point3 hi) {
  EXPECT_NEAR(s.volume, (hi.x - lo.x) * (hi.y - lo.y) * (hi.z - lo.z), 1e-6);
  EXPECT_NEAR(s.box.min.x, lo.x, 1e-6);
  EXPECT_NEAR(s.box.min.y, lo.y, 1e-6);
  EXPECT_NEAR(s.box.min.z, lo.z, 1e-6);
  EXPECT_NEAR(s.box.max.x, hi.x, 1e-6);
  EXPECT_NEAR(s.box.max.z, hi.z, 1e-6);
}

// GoogleTest builds a new fixture for every test, so each one starts with its own folder object
// and file names may repeat between tests.
struct AssemblyExport : ::testing::Test {
  TempFolder folder{"asmexport"};

  // A STEP file of three boxes side by side (solids b0, b1, b2).
  fs::path three_box_step() {
    std::vector<api::BodyHandle> boxes;
    // The widths differ so that picking the wrong solid is noticed: box k runs in x from 10k to
    // 10k + 1 + k, which gives 0 to 1, 10 to 12 and 20 to 23, with volumes 6, 12 and 18.
    for (int k = 0; k < 3; ++k) boxes.push_back(kernel().make_box({10.0 * k, 0, 0}, {10.0 * k + 1 + k, 2, 3}).value());
    return folder.write("three.step", kernel().export_step(boxes, "three").value());
  }
};

TEST_F(AssemblyExport, PartsStepAndSubAssemblyAsPlacedSolids) {
  auto part = std::make_shared<ComponentModel>();
  part->kind = ModelKind::Part;
  part->bodies.push_back(box_body("b0", {0, 0, 0}, {4, 5, 6}));
  auto step = std::make_shared<ComponentModel>();
  step->kind = ModelKind::Step;
  step->source_path = three_box_step();
  // This box has the same corners as the third solid in the file, x from 20 to 23, so the display
  // mesh and the geometry found through the source path agree.
  step->bodies.push_back(box_body("b+2", {20, 0, 0}, {23, 2, 3}));
  auto frame = std::make_shared<ComponentModel>();
  frame->kind = ModelKind::Assembly;
  // The first nine numbers are the identity rotation and the last three the offset, so the bolt is
  // lifted by 100 inside the frame before the frame's own placement applies.
  frame->components.push_back({.id = "c4", .name = "Bolt", .model = part, .transform = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 100}});

  assembly::AssemblyRegenState state;
  // Appends in call order, which matters below: the solids read back are expected in the same
  // order as the components.
  const auto add = [&](std::string id, std::string name, std::shared_ptr<ComponentModel> m, RigidTransform at) {
    assembly::ComponentResult c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.model = std::move(m);
    c.placement = at;
    state.components.push_back(std::move(c));
  };
  add("c1", "Plate", part, moved_by(50, 0, 0));
  add("c2", "Three", step, moved_by(0, 7, 0));
  // A quarter turn about Z, then up by 10: the sub-assembly's bolt sits at z 110.
  RigidTransform turned{{0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 10}};
  add("c3", "Frame", frame, turned);
  add("c5", "Off", part, moved_by(0, 0, 0));
  // This must come directly after c5 is added, because back() would refer to another component
  // once c6 is in the list.
  state.components.back().status = assembly::ComponentStatus::Suppressed;
  add("c6", "Three again", step, moved_by(0, 0, -20));

  auto made = assembly_export_bytes(kernel(), "Rig", state, mesh_export::ExportFormat::Step);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  EXPECT_TRUE(made->notes.empty());
  // The part shown twice and the STEP model's solid shown twice are each
  // written once, with two placed copies.
  const std::string_view text(reinterpret_cast<const char*>(made->bytes.data()), made->bytes.size());
  // Counts entity names in the raw STEP text, since reading the solids back would not reveal
  // whether the geometry was shared or written twice.
  const auto count = [&](std::string_view word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++n;
    return n;
  };
  // Four instances come from two shapes: c1 and the bolt in c3 share the part, while c2 and c6
  // share the STEP solid.
  EXPECT_EQ(count("MANIFOLD_SOLID_BREP("), 2u);
  EXPECT_EQ(count("MAPPED_ITEM("), 4u);
  const std::vector<Solid> solids = read_back(made->bytes);
  ASSERT_EQ(solids.size(), 4u);
  expect_box(solids[0], {50, 0, 0}, {54, 5, 6});
  // The bolt box of 4 by 5 by 6 passes through both transforms: y from 0 to 5 becomes x from -5 to
  // 0, x from 0 to 4 becomes y, and z from 0 to 6 becomes 110 to 116.
  expect_box(solids[1], {-5, 0, 110}, {0, 4, 116});
  expect_box(solids[2], {20, 7, 0}, {23, 9, 3});  // "b+2": the third solid
  expect_box(solids[3], {20, 0, -20}, {23, 2, -17});

  // The mesh formats: the placed display meshes of the components' own
  // bodies (this hand-made sub-assembly carries none), suppressed ones left
  // out.
  auto stl = assembly_export_bytes(kernel(), "Rig", state, mesh_export::ExportFormat::Obj);
  ASSERT_TRUE(stl.has_value());
  const std::size_t triangles = part->bodies[0].mesh.triangle_count() + 2 * step->bodies[0].mesh.triangle_count();
  EXPECT_EQ(stl->bytes.size(), 84 + 50 * triangles);
}

TEST_F(AssemblyExport, NotesForWhatCannotBeWritten) {
  const fs::path file = three_box_step();
  auto step = std::make_shared<ComponentModel>();
  step->kind = ModelKind::Step;
  step->source_path = file;
  // Only b1 names a solid in the file. The others have a minus sign, no digits, a letter in place
  // of a number, or an index past the last solid, b2. Their order here is the order of the
  // expected notes.
  for (std::string id : {"b-2", "b+", "b", "bx", "b3", "b1"}) step->bodies.push_back(box_body(id, {0, 0, 0}, {1, 1, 1}));
  auto bolt = std::make_shared<ComponentModel>();
  // Marked as not exact and given no source file, so there is no exact geometry to fall back on.
  bolt->bodies.push_back(box_body("b0", {0, 0, 0}, {1, 1, 1}, false));
  auto frame = std::make_shared<ComponentModel>();
  frame->kind = ModelKind::Assembly;
  frame->components.push_back({.id = "c4", .name = "Bolt", .model = bolt});

  std::vector<api::BodyHandle> bodies;
  std::vector<std::string> notes;
  // Both calls append to the same lists, so the notes of the second follow those of the first.
  // Leaving bodies out still counts as success; the reasons are found only in the notes.
  ASSERT_TRUE(collect_component_step_bodies(kernel(), {"c2", "Three", moved_by(1, 0, 0), step.get()}, bodies, notes));
  ASSERT_TRUE(collect_component_step_bodies(kernel(), {"c1", "Frame", RigidTransform{}, frame.get()}, bodies, notes));
  ASSERT_EQ(bodies.size(), 1u);  // b1 only
  std::vector<std::string> expected;
  for (std::string id : {"b-2", "b+", "b", "bx", "b3"}) {
    expected.push_back(fmt::format(
        "component c2 (Three) body {} could not be matched to its STEP shell and was left out of the STEP file", id));
  }
  // A nested body is reported with the whole chain of ids and names from the top component down,
  // so that the user can find it.
  expected.push_back(
      "component c1/c4 (Frame › Bolt) body b0 has no B-rep geometry and was left out of the STEP file; export STL or "
      "3MF to include it");
  EXPECT_EQ(notes, expected);

  // The file gone: one note for the component, and nothing else to write.
  fs::remove(file);
  // The whole export now has nothing to write: the STEP model's file cannot be read and the frame
  // holds only the mesh-only bolt. That is an error, unlike the partial results above.
  assembly::AssemblyRegenState state;
  assembly::ComponentResult c;
  c.id = "c2";
  c.name = "Three";
  c.model = step;
  state.components.push_back(c);
  c.id = "c1";
  c.name = "Frame";
  c.model = frame;
  state.components.push_back(c);
  auto none = assembly_export_bytes(kernel(), "Rig", state, mesh_export::ExportFormat::Step);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), bad_request("no component has B-rep geometry to export as STEP", "export STL instead"));
  // Cleared so that the comparison sees only the note of the next call. The body list still holds
  // b1 from before and is not checked again.
  notes.clear();
  ASSERT_TRUE(collect_component_step_bodies(kernel(), {"c2", "Three", RigidTransform{}, step.get()}, bodies, notes));
  EXPECT_EQ(notes, std::vector<std::string>{
                       "component c2 (Three) is an imported STEP model whose exact geometry could not be read again, "
                       "so it was left out of the STEP file; export STL or 3MF to include it"});

  assembly::AssemblyRegenState empty;
  // An assembly without components gets its own message, different from the one for components
  // that lack exact geometry.
  EXPECT_EQ(assembly_export_bytes(kernel(), "Rig", empty, mesh_export::ExportFormat::Stl).error(),
            bad_request("the assembly has no components to export"));
}

TEST_F(AssemblyExport, MeshOnlyStepBodiesAsRawShellsOrLeftOut) {
  // A STEP box whose closed shell lost its first face: the importer keeps
  // it as a mesh-only body with an open shell.
  std::string text = kernel().export_step(std::vector{kernel().make_box({0, 0, 0}, {4, 5, 6}).value()}, "lid").value();
  const std::size_t shell = text.find("CLOSED_SHELL('', (");
  ASSERT_NE(shell, std::string::npos);
  const std::size_t first = shell + std::string_view("CLOSED_SHELL('', (").size();
  // Removes the first face reference together with the comma and space after it, so the list stays
  // well formed: "#1, #2, #3" becomes "#2, #3".
  text.erase(first, text.find(", ", first) + 2 - first);
  const fs::path file = folder.write("lid.step", text);
  const auto imported = kernel().import_step(text);
  ASSERT_TRUE(imported.has_value());
  ASSERT_EQ(imported->bodies.size(), 1u);
  // Kept for later, because the notes quote this reason and the collected shell must report the
  // same one.
  const std::optional<std::string> reason = kernel().mesh_only_reason(imported->bodies[0].body);
  ASSERT_TRUE(reason.has_value());

  auto lid = std::make_shared<ComponentModel>();
  lid->kind = ModelKind::Step;
  lid->source_path = file;
  lid->bodies.push_back(box_body("b0", {0, 0, 0}, {4, 5, 6}, false));
  lid->bodies.back().name = "Lid";

  // Unmoved: written as the raw shell; moved: left out.
  std::vector<api::BodyHandle> bodies;
  std::vector<std::string> notes;
  ASSERT_TRUE(collect_component_step_bodies(kernel(), {"c5", "Cover", RigidTransform{}, lid.get()}, bodies, notes));
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(kernel().mesh_only_reason(bodies[0]), reason);
  ASSERT_TRUE(collect_component_step_bodies(kernel(), {"c6", "Cover", moved_by(0, 0, 10), lid.get()}, bodies, notes));
  // The count stays at one, which shows that the moved copy added nothing.
  EXPECT_EQ(bodies.size(), 1u);
  EXPECT_EQ(notes, (std::vector<std::string>{
                       fmt::format("component c5 (Cover) body Lid is mesh-only ({}); it was written as its raw shell, "
                                   "not as an exact solid",
                                   *reason),
                       fmt::format("component c6 (Cover) body Lid is mesh-only ({}) and cannot be moved into the STEP "
                                   "file; it was left out (export STL or 3MF to include it)",
                                   *reason)}));

  // Through the whole export: the file holds the open shell, which reads
  // back as the same mesh-only body, and the notes come back as warnings.
  assembly::AssemblyRegenState state;
  // Same ids, name, model, placements and order as the two direct calls above, so the notes of the
  // whole export can be compared with the list collected there.
  for (const char* id : {"c5", "c6"}) {
    assembly::ComponentResult c;
    c.id = id;
    c.name = "Cover";
    c.model = lid;
    c.placement = std::string_view(id) == "c5" ? RigidTransform{} : moved_by(0, 0, 10);
    state.components.push_back(c);
  }
  auto written = assembly_export_bytes(kernel(), "Box", state, mesh_export::ExportFormat::Step);
  ASSERT_TRUE(written.has_value()) << written.error().message;
  EXPECT_EQ(written->notes, notes);
  const std::string_view out(reinterpret_cast<const char*>(written->bytes.data()), written->bytes.size());
  EXPECT_NE(out.find("OPEN_SHELL"), std::string_view::npos);
  const auto again = kernel().import_step(out);
  ASSERT_TRUE(again.has_value());
  ASSERT_EQ(again->bodies.size(), 1u);
  EXPECT_TRUE(kernel().mesh_only_reason(again->bodies[0].body).has_value());
  const api::BoundingBox box = *kernel().bounding_box(again->bodies[0].body);
  EXPECT_NEAR(box.max.x, 4.0, 1e-9);
  EXPECT_NEAR(box.max.z, 6.0, 1e-9);
}

TEST_F(AssemblyExport, OpenAssemblyThroughTheExportDriver) {
  // The driver works on a state with its own kernel. Results reach the shared kernel only as file
  // bytes, so no handle crosses between the two.
  auto state = make_lumovessa_state(std::make_shared<interface::KernelObject>());
  const std::string text = R"({"schema": "lumovessa.assembly/1", "name": "Pair", "components": [
      {"id": "c1", "fixed": true, "source": {"part": {"schema": "lumovessa.part/1", "name": "Block", "units": "mm",
        "parameters": [], "features": [{"id": "f1", "type": "box", "size": [10, 10, 10], "corner": [0, 0, 0]}]}}},
      {"id": "c2", "transform": {"position": [30, 0, 0]}, "source": {"part": {"schema": "lumovessa.part/1",
        "name": "Block", "units": "mm", "parameters": [], "features": [{"id": "f1", "type": "box", "size": [10, 10, 10],
        "corner": [0, 0, 0]}]}}}]})";
  const json::JsonValue doc = json::read_raw_json_value(text).value();
  const std::string id = read_assembly_value(*state, std::nullopt, &doc)->model_id;

  auto step = export_model_file(*state, id, (folder.path / "pair").string(), mesh_export::ExportFormat::Step);
  ASSERT_TRUE(step.has_value()) << step.error().message;
  // The path was passed without an extension, and the driver is expected to add the one that fits
  // the format.
  EXPECT_EQ(step->path, (folder.path / "pair.step").string());
  EXPECT_TRUE(step->warnings.empty());
  std::ifstream in(step->path, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<Solid> solids = read_back(std::span(reinterpret_cast<const std::uint8_t*>(written.data()),
                                                        written.size()));
  ASSERT_EQ(solids.size(), 2u);
  expect_box(solids[1], {30, 0, 0}, {40, 10, 10});

  auto obj = export_model_file(*state, id, (folder.path / "pair.obj").string(), mesh_export::ExportFormat::Obj);
  ASSERT_TRUE(obj.has_value()) << obj.error().message;
  std::ifstream objin(obj->path);
  const std::string obj_text((std::istreambuf_iterator<char>(objin)), std::istreambuf_iterator<char>());
  EXPECT_NE(obj_text.find("o Lumovessa_assembly\n"), std::string::npos) << obj_text.substr(0, 200);

  // STL keeps the assembly's own name in its header; two placed 10 mm boxes.
  auto stl = export_model_file(*state, id, (folder.path / "pair.stl").string(), mesh_export::ExportFormat::Stl);
  ASSERT_TRUE(stl.has_value()) << stl.error().message;
  std::ifstream stlin(stl->path, std::ios::binary);
  const std::string stl_bytes((std::istreambuf_iterator<char>(stlin)), std::istreambuf_iterator<char>());
  // The explicit length of 27 takes in the zero byte after the 26 visible characters, which proves
  // that the name ends there. A string built from the bare literal would stop before it.
  EXPECT_EQ(stl_bytes.substr(0, 27), std::string("Lumovessa binary STL: Pair\0", 27));
  // A binary STL has an 80-byte header, a 4-byte count and 50 bytes per triangle. Two boxes of 12
  // triangles each give 84 + 50 * 24 = 1284 bytes.
  EXPECT_EQ(stl_bytes.size(), 84u + 50u * 24u);

  // 3MF read back by independent tools: the archive tests clean and its model
  // part is well-formed XML holding one object named "Lumovessa assembly"
  // with both boxes welded apart (16 vertices, 24 triangles).
  auto three_mf = export_model_file(*state, id, (folder.path / "pair").string(), mesh_export::ExportFormat::ThreeMf);
  ASSERT_TRUE(three_mf.has_value()) << three_mf.error().message;
  EXPECT_EQ(three_mf->path, (folder.path / "pair.3mf").string());
  // Returns the exit status from pclose with the captured output, or -1 if the pipe could not be
  // opened. For a pipeline the shell reports the status of the last command, and the appended
  // redirection also applies to that command alone.
  const auto run = [](const std::string& command) {
    std::string text;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return std::pair{-1, text};
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
    return std::pair{pclose(pipe), text};
  };
  const std::string package = "'" + three_mf->path + "'";
  const auto tested = run("unzip -t " + package);
  EXPECT_EQ(tested.first, 0) << tested.second;
  const auto xml = run("unzip -p " + package + " 3D/3dmodel.model | xmllint --noout -");
  EXPECT_EQ(xml.first, 0) << xml.second;
  // With --noout a well-formed document prints nothing, so any text here is a complaint from the
  // parser.
  EXPECT_EQ(xml.second, "");
  const auto model = run("unzip -p " + package + " 3D/3dmodel.model");
  const auto count = [&](std::string_view needle) {
    std::size_t n = 0;
    for (auto at = model.second.find(needle); at != std::string::npos; at = model.second.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("name=\"Lumovessa assembly\""), 1u) << model.second.substr(0, 400);
  EXPECT_EQ(count("<vertex "), 16u);
  // The trailing space in the search word keeps the enclosing triangles element from being
  // counted.
  EXPECT_EQ(count("<triangle "), 24u);
}

}  // namespace
}  // namespace lv::document
