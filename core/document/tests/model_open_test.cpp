#include "core/document/model_open.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <numbers>
#include <filesystem>
#include <fstream>
#include <limits>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/document/model_export.hpp"
#include "core/document/open_part.hpp"
#include "core/document/part_transaction.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "core/part/import_source.hpp"
#include "core/part/part_file.hpp"
#include "lv_test_temp_folder.hpp"

namespace lv::document {
namespace {

namespace fs = std::filesystem;

using test_support::TempFolder;

std::size_t count_of(std::string_view text, std::string_view word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// The model `model_id` exported to STEP at `path` and read back as text;
// empty, with the export's error recorded as a failure, when it fails.
std::string exported_step(LumovessaState& state, const std::string& model_id, const fs::path& path) {
  auto written = export_model_file(state, model_id, path.string(), mesh_export::ExportFormat::Step);
  if (!written) {
    ADD_FAILURE() << written.error().message;
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string box_step() {
  const interface::KernelObject kernel;
  return kernel.export_step(std::vector{kernel.make_box({0, 0, 0}, {10, 20, 30}).value()}, "box").value();
}

std::shared_ptr<LumovessaState> real_state() {
  return make_lumovessa_state(std::make_shared<interface::KernelObject>());
}

// A kernel whose model import answers with display bodies the test made.
class ImportingKernel : public part::testing::ForwardingKernel {
 public:
  std::vector<adapter::ModelDisplayBody> bodies;
  std::expected<adapter::ImportedModel, api::KernelError> import_model(std::string_view, double) const override {
    adapter::ImportedModel model;
    model.bodies = bodies;
    return model;
  }
};

api::MeshBuffers box_mesh(double size) {
  const interface::KernelObject kernel;
  return kernel.tessellate_body(kernel.make_box({0, 0, 0}, {size, size, size}).value(), 0.1).value();
}

TEST(OpenModelFile, ExtensionsChooseTheKind) {
  auto state = real_state();
  const TempFolder folder("kinds");
  const std::string hint =
      "Lumovessa opens STEP files (.step, .stp), Lumovessa parts (.lvcad), assemblies (.lvasm) and drawings (.lvdrw)";
  struct Case {
    fs::path path;
    std::string extension;
  };
  // None of these files exists: a refused kind is never read.
  const Case refused[] = {{"/nowhere/.step", ""}, {"/nowhere/..", ""}, {"/nowhere/x.DWG", "dwg"},
                          {"/nowhere/noext", ""}, {"/nowhere/a.b.", ""}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(model_file_extension(c.path), c.extension);
    EXPECT_EQ(open_model_file(*state, c.path).error(),
              command_error(ErrorKind::Unsupported, fmt::format("unsupported file type '.{}'", c.extension), hint));
  }
  EXPECT_EQ(open_model_file(*state, "/nowhere/x.step").error().kind, ErrorKind::NotFound);

  // A part file opens whatever the case of its extension.
  const auto text = part::serialize_part_file(testing::box_part(), {}, std::nullopt);
  ASSERT_TRUE(text.has_value());
  const fs::path file = folder.write("part.LVCAD", *text);
  auto opened = open_model_file(*state, file);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  EXPECT_EQ(opened->kind, part::ModelKind::Part);
  EXPECT_EQ(opened->bodies.size(), 1u);
  EXPECT_EQ(opened->dirty, false);

  const fs::path broken = folder.write("broken.lvcad", "{");
  auto unread = open_model_file(*state, broken);
  ASSERT_FALSE(unread.has_value());
  EXPECT_EQ(unread.error().kind, ErrorKind::Parse);
  EXPECT_EQ(unread.error().message.rfind(fmt::format("{} is not a valid Lumovessa part: ", broken.string()), 0), 0u);

  const fs::path assembly = folder.write("a.lvasm", "[]");
  auto refused_assembly = open_model_file(*state, assembly);
  ASSERT_FALSE(refused_assembly.has_value());
  EXPECT_EQ(refused_assembly.error().message.rfind(fmt::format("{} is not a valid Lumovessa assembly: ", assembly.string()), 0),
            0u);
}

TEST(ImportStepModel, BadAndRepairedMeshesAndIds) {
  auto kernel = std::make_shared<ImportingKernel>();
  adapter::ModelDisplayBody good{.has_volume = true, .volume = 1000.0, .name = "first", .mesh = box_mesh(10)};
  adapter::ModelDisplayBody bad{.has_volume = false, .volume = 0.0, .name = "second", .mesh = box_mesh(10)};
  bad.mesh.indices.at(0) = 100000;
  adapter::ModelDisplayBody holed{.has_volume = false, .volume = 0.0, .name = "third", .mesh = box_mesh(5)};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (std::size_t i = 0; i < holed.mesh.positions.size(); i += 3) {
    if (holed.mesh.positions[i] == 0.0f) holed.mesh.positions[i + 1] = nan;  // some vertices of the x = 0 side
  }
  holed.mesh.positions.at(0) = -7.0f;  // a bad vertex far out, which the box must not see
  holed.mesh.positions.at(1) = nan;
  kernel->bodies = {good, bad, holed};
  auto state = make_lumovessa_state(kernel);
  const TempFolder folder("import");
  const fs::path file = folder.write("my part v1.2.step", "ISO");

  auto model = open_model_file(*state, file);
  ASSERT_TRUE(model.has_value()) << model.error().message;
  EXPECT_EQ(model->model_id, "m1");
  EXPECT_EQ(model->name, "my part v1.2");
  EXPECT_EQ(model->kind, part::ModelKind::Imported);
  ASSERT_EQ(model->bodies.size(), 2u);
  EXPECT_EQ(model->bodies[0].body_id, "b0");
  EXPECT_EQ(model->bodies[0].mesh_path, "mesh/m1/b0");
  EXPECT_EQ(model->bodies[0].volume, 1000.0);
  // No exact solid came with the bodies: their volumes are the meshes', and
  // said to be.
  EXPECT_FALSE(model->bodies[0].exact);
  EXPECT_EQ(model->bodies[0].warning, "mesh-only body: its volume is approximate (display mesh)");
  EXPECT_EQ(model->bodies[1].body_id, "b2");
  EXPECT_FALSE(model->bodies[1].volume.has_value());
  // The repaired body's box leaves the non-finite points out.
  EXPECT_GE(model->bodies[1].bbox.min.x, 0.0);
  EXPECT_LE(model->bodies[1].bbox.max.x, 5.0 + 1e-6);
  std::vector<std::string> codes;
  for (const auto& n : model->notices) codes.push_back(n.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"mesh_invalid", "mesh_repaired"}));
  EXPECT_EQ(model->notices[0].summary.rfind("body 1 skipped: invalid mesh (", 0), 0u) << model->notices[0].summary;
  EXPECT_EQ(model->notices[1].summary.rfind("body b2 (third): ", 0), 0u) << model->notices[1].summary;
  EXPECT_EQ(model->warnings.size(), 2u);
  // The entry serves one mesh per kept body.
  auto meshes = state->registry.with_entry("m1", [](const OpenDocument& e) {
    return std::get<ImportedModel>(e).meshes.size();
  });
  EXPECT_EQ(meshes, 2u);

  // Nothing to show: refused, yet the id is used up.
  kernel->bodies = {bad};
  auto nothing = open_model_file(*state, file);
  ASSERT_FALSE(nothing.has_value());
  EXPECT_EQ(nothing.error().kind, ErrorKind::Geometry);
  EXPECT_EQ(nothing.error().message, "the file contains no displayable bodies");
  EXPECT_EQ(nothing.error().hint->rfind("body 0 skipped: invalid mesh (", 0), 0u);
  EXPECT_FALSE(state->registry.with_entry("m2", [](const OpenDocument&) { return 0; }).has_value());
  kernel->bodies = {good};
  EXPECT_EQ(open_model_file(*state, file)->model_id, "m3");
}

TEST(ConvertStepToPart, EmbedsTheFileAndRegeneratesFromTheCachedParse) {
  auto state = real_state();
  const TempFolder folder("convert");
  const std::string step = box_step();
  const fs::path file = folder.write("bracket.step", step);
  auto imported = open_model_file(*state, file);
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  const std::string key =
      part::step_content_id(std::span(reinterpret_cast<const std::uint8_t*>(step.data()), step.size()));
  ASSERT_NE(state->import_cache->find(key), nullptr);
  const auto cached = state->import_cache->find(key);

  auto converted = convert_step_to_part(*state, imported->model_id);
  ASSERT_TRUE(converted.has_value()) << converted.error().message;
  EXPECT_EQ(converted->model_id, "m2");
  const part::PartDocument& doc = converted->state.document;
  EXPECT_EQ(doc.name, "bracket");
  ASSERT_EQ(doc.features.size(), 1u);
  EXPECT_EQ(doc.features[0].id, "f1");
  const auto& import = std::get<part::ImportFeature>(doc.features[0].kind);
  EXPECT_EQ(import.source,
            (part::ImportSource{.embedded = key, .path = std::nullopt, .name = "bracket.step", .link = std::nullopt}));
  EXPECT_FALSE(import.skip_hidden.has_value());
  EXPECT_EQ(converted->state.report.errors, 0u);
  EXPECT_EQ(converted->state.report.bodies.size(), 1u);
  // The conversion reused the import's parse rather than importing again.
  EXPECT_EQ(state->import_cache->find(key), cached);

  const auto part = *part_document_by_id(state->registry, "m2");
  {
    const std::shared_lock lock(part->state_mutex);
    EXPECT_TRUE(part_is_dirty(part->state));
    EXPECT_EQ(part->state.origin_folder, folder.path);
    ASSERT_EQ(part->state.embedded.count(key), 1u);
    EXPECT_EQ(part->state.embedded.at(key).bytes->size(), step.size());
  }
  // Both models stay open.
  EXPECT_TRUE(state->registry.with_entry(imported->model_id, [](const OpenDocument&) { return 0; }).has_value());

  EXPECT_EQ(convert_step_to_part(*state, "m2").error(), bad_request("model 'm2' is already a part"));
  EXPECT_EQ(convert_step_to_part(*state, "m7").error(), not_found("no open model with id 'm7'"));
  fs::remove(file);
  auto gone = convert_step_to_part(*state, imported->model_id);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().kind, ErrorKind::Io);
  EXPECT_EQ(gone.error().hint, "the STEP file was moved or deleted since it was opened; open it again");
}

// A block 8 x 6 x 4 placed three times (where it stands, shifted, turned a
// quarter and shifted) and a ball of radius 2 above them, written as one
// STEP file: the block once, with its placed copies.
struct PlacedCopiesFile {
  std::vector<core::Matrix4> block_places;
  core::Matrix4 ball_place;
  std::string step;
};

PlacedCopiesFile placed_copies_file(const interface::KernelObject& kernel) {
  const api::BodyHandle block = kernel.make_box({0, 0, 0}, {8, 6, 4}).value();
  const api::BodyHandle ball = kernel.make_sphere({0, 0, 0}, 2.0).value();
  core::Matrix4 turned = core::Matrix4::identity();
  turned.x = {0, 1, 0, 0};
  turned.y = {-1, 0, 0, 0};
  turned.w = {30, 0, 0, 1};
  PlacedCopiesFile file{{core::Matrix4::identity(), core::Matrix4::from_translation({0, 20, 0}), turned},
                        core::Matrix4::from_translation({0, 0, 40}),
                        {}};
  std::vector<interface::PlacedBody> placed;
  for (const core::Matrix4& m : file.block_places) placed.push_back({block, m});
  placed.push_back({ball, file.ball_place});
  file.step = kernel.export_step_placed(placed, "assembly").value();
  return file;
}

// A file holding a block placed three times and a ball, opened and
// converted into a part: the part's bodies are the file's, and the part
// written to STEP holds the block once with its three placed copies; read
// again it gives the same bodies with the same volumes.
TEST(ConvertStepToPart, PlacedCopiesOfTheFileAreWrittenOnceWithTheirPlacements) {
  auto state = real_state();
  const interface::KernelObject kernel;
  const std::string step = placed_copies_file(kernel).step;
  ASSERT_EQ(count_of(step, "MAPPED_ITEM("), 3u);
  const TempFolder folder("convert_copies");
  const fs::path file = folder.write("assembly.step", step);
  auto imported = open_model_file(*state, file);
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  auto converted = convert_step_to_part(*state, imported->model_id);
  ASSERT_TRUE(converted.has_value()) << converted.error().message;
  ASSERT_EQ(converted->state.report.bodies.size(), 4u);

  const std::string again = exported_step(*state, converted->model_id, folder.path / "again.step");
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(count_of(again, "MAPPED_ITEM("), 3u);
  EXPECT_EQ(count_of(again, "MANIFOLD_SOLID_BREP("), 2u);
  const auto back = kernel.import_step(again);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  std::vector<double> volumes;
  for (const auto& body : back->bodies) {
    EXPECT_TRUE(body.exact);
    volumes.push_back(kernel.body_mass_properties(body.body).value().volume);
  }
  std::sort(volumes.begin(), volumes.end());
  const double ball_volume = 4.0 / 3.0 * std::numbers::pi * 8.0;
  ASSERT_EQ(volumes.size(), 4u);
  EXPECT_NEAR(volumes[0], ball_volume, 1e-9 * ball_volume);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_NEAR(volumes[i], 192.0, 1e-9 * 192.0);
}

// A solid read from a STEP file: its volume and centroid.
struct ReadSolid {
  double volume = 0.0;
  core::Point3 centroid;
};

// Each expected solid matched by one read solid at its centroid (within
// 1e-6) with its volume (within 1e-9 of it).
void expect_solids(std::vector<ReadSolid> read, const std::vector<ReadSolid>& expected, std::string_view reader) {
  SCOPED_TRACE(std::string(reader));
  ASSERT_EQ(read.size(), expected.size());
  for (const ReadSolid& e : expected) {
    const auto at = std::find_if(read.begin(), read.end(), [&](const ReadSolid& r) {
      return std::abs(r.centroid.x - e.centroid.x) < 1e-6 && std::abs(r.centroid.y - e.centroid.y) < 1e-6 &&
             std::abs(r.centroid.z - e.centroid.z) < 1e-6;
    });
    ASSERT_NE(at, read.end()) << "no solid at " << e.centroid.x << " " << e.centroid.y << " " << e.centroid.z;
    EXPECT_NEAR(at->volume, e.volume, 1e-9 * e.volume);
    read.erase(at);
  }
}

// The file of the previous test converted into a part whose import feature
// turns the file's bodies about a slanted axis and then shifts them: a
// rigid move, so the part written to STEP still holds the block once with
// its three copies, each placed by the feature's motion after the file's.
// OCCT and this system's importer read four valid solids, each with its
// volume at its place (the centroids say whether the two placements were
// composed in the right order: the turn and the shift do not commute).
TEST(ConvertStepToPart, ImportFeatureMovedRigidlyKeepsTheCopiesOfTheFile) {
  auto state = real_state();
  const interface::KernelObject kernel;
  const auto [places, ball_place, step] = placed_copies_file(kernel);
  const TempFolder folder("convert_moved_copies");
  auto imported = open_model_file(*state, folder.write("assembly.step", step));
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  auto converted = convert_step_to_part(*state, imported->model_id);
  ASSERT_TRUE(converted.has_value()) << converted.error().message;

  // 30 degrees about the line through (1, 2, 3) along (0, 1, 1), then a
  // shift by (10, -5, 2): p goes to R (p - o) + o + t.
  std::vector<json::JsonValue> ops;
  ops.push_back(testing::parse_json(
      R"({"op": "update_feature", "id": "f1", "patch": {"transform": {"rotate": {"axis": {"origin": [1, 2, 3],
          "direction": [0, 1, 1]}, "angle": 30}, "translate": [10, -5, 2]}}})"));
  auto moved = apply_part_transaction(*state, converted->model_id, std::move(ops), false, true);
  ASSERT_TRUE(moved.has_value()) << moved.error().message;
  ASSERT_EQ(moved->report.bodies.size(), 4u);
  const core::Matrix3 r = core::rotation(core::normalize(core::Vector3{0, 1, 1}), std::numbers::pi / 6.0);
  const core::Point3 o{1, 2, 3};
  const core::Vector3 t{10, -5, 2};
  const auto motion = [&](core::Point3 p) {
    const core::Vector3 turned_p = r * (p - o);
    return core::Point3{o.x + turned_p.x + t.x, o.y + turned_p.y + t.y, o.z + turned_p.z + t.z};
  };
  std::vector<ReadSolid> expected;
  for (const core::Matrix4& m : places) {
    expected.push_back({192.0, motion(core::transform_point(m, {4, 3, 2}))});
  }
  expected.push_back({4.0 / 3.0 * std::numbers::pi * 8.0, motion(core::transform_point(ball_place, {0, 0, 0}))});

  const fs::path out = folder.path / "moved.step";
  const std::string again = exported_step(*state, converted->model_id, out);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(count_of(again, "MAPPED_ITEM("), 3u);
  EXPECT_EQ(count_of(again, "MANIFOLD_SOLID_BREP("), 2u);

  const auto back = kernel.import_step(again);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  std::vector<ReadSolid> ours;
  for (const auto& body : back->bodies) {
    EXPECT_TRUE(body.exact);
    const auto mass = kernel.body_mass_properties(body.body).value();
    ours.push_back({mass.volume, mass.centroid});
  }
  expect_solids(ours, expected, "this system's importer");
#ifdef LV_OCCT_STEP_READER
  std::FILE* pipe = ::popen(fmt::format("{} --solids '{}'", LV_OCCT_STEP_READER, out.string()).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<ReadSolid> occt;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    EXPECT_NE(line.find("\"valid\":true"), std::string::npos) << line;
    const std::size_t volume_at = line.find("\"volume\":");
    const std::size_t centroid_at = line.find("\"centroid\":[");
    ASSERT_TRUE(volume_at != std::string::npos && centroid_at != std::string::npos) << line;
    ReadSolid s{std::strtod(line.c_str() + volume_at + 9, nullptr), {}};
    char* end = nullptr;
    s.centroid.x = std::strtod(line.c_str() + centroid_at + 12, &end);
    s.centroid.y = std::strtod(end + 1, &end);
    s.centroid.z = std::strtod(end + 1, &end);
    occt.push_back(s);
    line.clear();
  }
  ::pclose(pipe);
  expect_solids(occt, expected, "OCCT");
#endif
}

TEST(ConvertStepToPart, AFailedConversionClosesItsPart) {
  // The kernel shows a body but keeps no exact model, so the import feature
  // of the converted part has nothing to bring in.
  auto kernel = std::make_shared<ImportingKernel>();
  kernel->bodies = {{.has_volume = true, .volume = 1000.0, .name = "only", .mesh = box_mesh(10)}};
  auto state = make_lumovessa_state(kernel);
  const TempFolder folder("convert_fail");
  const fs::path file = folder.write("broken.step", "not a step file");
  auto imported = open_model_file(*state, file);
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  auto converted = convert_step_to_part(*state, imported->model_id);
  ASSERT_FALSE(converted.has_value());
  EXPECT_EQ(converted.error().kind, ErrorKind::Geometry);
  EXPECT_EQ(converted.error().message.rfind("this STEP file cannot be converted into an editable part: ", 0), 0u)
      << converted.error().message;
  EXPECT_EQ(converted.error().hint, "the model stays available for viewing, measuring and sectioning");
  EXPECT_FALSE(part_document_by_id(state->registry, "m2").has_value());
}

}  // namespace
}  // namespace lv::document
