/*
 * Imports a small DXF file into new and already open parts and checks the resulting sketch, the
 * reading of options and the failures. The fixture writes the drawing to a folder of its own, and
 * run parses a JSON options text and hands it with a path to import_dxf_into_part. Results are
 * read both from the returned outcome and from the registry. The number of open models shows
 * whether a failed import left a part behind.
 */
#include "core/document/dxf_import.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/document/open_part.hpp"
#include "core/document/registry.hpp"
#include "core/document/summaries.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "core/dxf/tests/dxf_fixture.hpp"

namespace lv::document {
namespace {

namespace fs = std::filesystem;
using dxf::testing::ascii_dxf;
using dxf::testing::circle;
using dxf::testing::entities_file;
using dxf::testing::line;
using testing::parse_json;

// A plate outline with a hole, in a file without stated units.
std::string flange_dxf() {
  // The four lines close a 40 by 20 rectangle, and with the circle they make the five sketch
  // entities the first test counts.
  return ascii_dxf(entities_file(line(0, 0, 40, 0) + line(40, 0, 40, 20) + line(40, 20, 0, 20) +
                                 line(0, 20, 0, 0) + circle(20, 10, 4)));
}

struct ImportFixture : ::testing::Test {
  ImportFixture() {
    folder = fs::temp_directory_path() /
             ("lv-dxf-import-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The name has two dots, so the tests can tell that only the last extension is dropped and
    // "flange.old" remains.
    file = folder / "flange.old.dxf";
    // The stream is a temporary that closes at the end of this statement, so the content is on
    // disk before an import reads it.
    std::ofstream(file, std::ios::binary) << flange_dxf();
  }
  ~ImportFixture() override { fs::remove_all(folder); }

  std::expected<DxfImportOutcome, CommandError> run(std::string_view options, const fs::path& path) {
    return import_dxf_into_part(*state, path.string(), parse_json(options));
  }
  // The path is passed as its own argument, so the options text does not need a "path" field.
  std::expected<DxfImportOutcome, CommandError> run(std::string_view options) { return run(options, file); }
  std::size_t open_models() const { return list_model_summaries(state->registry).size(); }

  std::shared_ptr<LumovessaState> state = make_lumovessa_state(std::make_shared<interface::KernelObject>());
  fs::path folder;
  fs::path file;
};

TEST_F(ImportFixture, NewPartNamedAfterTheFile) {
  const auto r = run("{}");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_TRUE(r->new_part);
  EXPECT_EQ(r->sketch_id, "dxf1");
  EXPECT_TRUE(r->transaction.committed);
  const part::PartDocument& doc = r->transaction.document;
  EXPECT_EQ(doc.name, "flange.old");
  ASSERT_EQ(doc.features.size(), 1u);
  EXPECT_EQ(doc.features[0].id, "dxf1");
  EXPECT_EQ(doc.features[0].name, "DXF flange.old");
  const auto& sketch = std::get<part::Sketch>(doc.features[0].kind);
  EXPECT_EQ(sketch.plane, part::Plane{.base = part::BasePlane::XY});
  EXPECT_EQ(sketch.entities.size(), 5u);
  EXPECT_EQ(r->summary.entities.size(), sketch.entities.size());
  // The outline arrives as plain geometry. Lines that meet at a corner get no constraint to hold
  // them together.
  EXPECT_TRUE(sketch.constraints.empty());
  EXPECT_EQ(r->transaction.report.errors, 0u);
  // Neither the file nor the options state a unit, and the import then falls back to millimetres.
  EXPECT_EQ(r->summary.units, "mm");

  // The part took an undo step like any edit.
  auto part = part_document_by_id(state->registry, r->model_id);
  ASSERT_TRUE(part.has_value());
  EXPECT_EQ((*part)->state.undo_history.size(), 1u);
}

TEST_F(ImportFixture, IntoAnOpenPart) {
  // With dxf1 and dxf3 taken, the import picks dxf2. It takes the first free number and does not
  // count on from the highest, and ids of features that are not sketches count as taken too.
  const std::string id = testing::open_part(
      *state, testing::part_with(R"([{"id": "dxf1", "type": "box", "size": [5, 5, 5]},
                                     {"id": "dxf3", "type": "sphere", "radius": 1}])"));
  // The object is left open on purpose: each options text below goes on with a comma and adds the
  // closing brace.
  const std::string target = "{\"modelId\": \"" + id + "\"";

  const auto added = run(target + R"(, "name": "ignored", "plane": {"base": "XZ", "offset": 2}})");
  ASSERT_TRUE(added.has_value()) << added.error().message;
  EXPECT_FALSE(added->new_part);
  EXPECT_EQ(added->model_id, id);
  EXPECT_EQ(added->sketch_id, "dxf2");
  // A name in the options applies only to a new part. The open part keeps its own, while the new
  // feature is still named after the file.
  EXPECT_EQ(added->transaction.document.name, "P");
  EXPECT_EQ(added->transaction.document.features.back().name, "DXF flange.old");
  EXPECT_EQ(std::get<part::Sketch>(added->transaction.document.features.back().kind).plane.base, part::BasePlane::XZ);
  EXPECT_EQ(open_models(), 1u);

  // A given feature id is the transaction's to refuse; nothing changes.
  const auto duplicate = run(target + R"(, "featureId": "dxf1"})");
  ASSERT_FALSE(duplicate.has_value());
  // Two features from the start and one from the first import make three, so the refused import
  // added nothing.
  EXPECT_EQ(part_state_by_id(state->registry, id)->document.features.size(), 3u);

  const auto unknown = run(R"({"modelId": "m77"})");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), not_found("no open model with id 'm77'"));
  // An id that is not open is an error and does not lead to a new part.
  EXPECT_EQ(open_models(), 1u);
}

TEST_F(ImportFixture, NewPartsAndWhatCloses) {
  // A model id that is not a string makes a new part; a blank name keeps
  // the default one.
  const auto numbered = run(R"({"modelId": 1, "name": " "})");
  ASSERT_TRUE(numbered.has_value()) << numbered.error().message;
  EXPECT_TRUE(numbered->new_part);
  // A name that is given but blank does not fall back to the file name: the result is "Part",
  // whereas leaving the field out gave "flange.old".
  EXPECT_EQ(numbered->transaction.document.name, "Part");
  const auto named = run(R"({"name": "Plate"})");
  EXPECT_EQ(named->transaction.document.name, "Plate");
  EXPECT_EQ(open_models(), 2u);

  // A plane that cannot be placed fails the regeneration: the new part goes.
  const auto unplaced = run(R"({"plane": {"ref": "missing"}})");
  ASSERT_FALSE(unplaced.has_value());
  // The two parts from the successful imports remain, so the part made for the failed one was
  // taken out of the registry again.
  EXPECT_EQ(open_models(), 2u);
}

TEST_F(ImportFixture, OptionFailuresComeBeforeTheFile) {
  const fs::path missing = folder / "missing.dxf";
  const std::string known =
      "known fields: path, modelId, featureId, name, plane, layers, units, scale, origin, tolerance, text, points, "
      "constructionLayers";
  struct Case {
    std::string_view options;
    fs::path path;
    CommandError error;
  };
  // Most cases pair bad options with a path that does not exist. Getting the option error and not
  // the file error proves that the options are read first. Of two unknown fields only one is
  // named. The scale of 0 runs with the real file, so that case says nothing about the order.
  const Case cases[] = {
      {"[]", missing, bad_request("import_dxf params must be an object")},
      {R"({"scales": 2})", missing, bad_request("import_dxf: unknown field 'scales'", known)},
      {R"({"layer": ["0"], "zz": 1})", missing, bad_request("import_dxf: unknown field 'layer'", known)},
      {R"({"scale": "2"})", missing, bad_request("import_dxf: invalid type: string \"2\", expected f64")},
      {R"({"text": 1})", missing, bad_request("import_dxf: invalid type: integer `1`, expected a boolean")},
      {"{}", missing, not_found("cannot read " + missing.string() + ": No such file or directory")},
      {R"({"scale": 0})", file, bad_request("scale must be > 0 (got 0)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const auto r = run(c.options, c.path);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.error.message);
    EXPECT_EQ(r.error(), c.error);
  }
  // No case may leave a part open, although each import without a modelId would have made a new
  // one.
  EXPECT_EQ(open_models(), 0u);
}

TEST_F(ImportFixture, ImporterOptionsAreRead) {
  // The plane, modelId, featureId and name fields have the wrong types here, yet reading succeeds.
  // This reader accepts them as known fields and does not check their values.
  const auto read = read_dxf_import_options(parse_json(R"({"path": "x", "layers": ["A", "B"], "units": "in",
      "scale": 2, "origin": "center", "tolerance": 0.5, "text": false, "points": null,
      "constructionLayers": ["C"], "plane": 3, "modelId": [], "featureId": {}, "name": false})"));
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->layers, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(read->units, "in");
  EXPECT_EQ(read->scale, 2.0);
  EXPECT_EQ(read->origin, "center");
  EXPECT_EQ(read->tolerance, 0.5);
  EXPECT_EQ(read->text, false);
  // A null counts as not given, which is different from the false kept for text above.
  EXPECT_EQ(read->points, std::nullopt);
  EXPECT_EQ(read->construction_layers, (std::vector<std::string>{"C"}));
}

TEST(DxfFileStem, FromThePath) {
  // A leading dot belongs to the name, so ".dxf" stays whole. A path that ends in a slash or in
  // ".." has no usable file name and gives "DXF".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/tmp/flange.old.dxf", "flange.old"}, {"/tmp/.dxf", ".dxf"}, {"/tmp/plate", "plate"},
      {"/tmp/", "DXF"},                       {"/", "DXF"},         {"/tmp/..", "DXF"},
  };
  for (const auto& [path, stem] : cases) EXPECT_EQ(dxf_file_stem(path), stem) << path;
}

}  // namespace
}  // namespace lv::document
