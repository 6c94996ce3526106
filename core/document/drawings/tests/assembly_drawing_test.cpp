// Drawings of open assemblies: the components' bodies placed and labelled
// by component, the bill of materials (file names only), a new drawing
// with its table and balloons on the iso view, automatic balloons as an
// operation, and the drawing saved, reopened and exported with its table.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <fmt/format.h>

#include "cmake/lv_test_temp_folder.hpp"
#include "core/document/document_save.hpp"
#include "core/document/drawings/drawing_export.hpp"
#include "core/document/drawings/drawing_open.hpp"
#include "core/document/drawings/drawing_regen.hpp"
#include "core/document/drawings/drawing_transaction.hpp"
#include "core/document/drawings/new_drawing.hpp"
#include "core/document/drawings/source_snapshot.hpp"
#include "core/document/drawings/tests/drawing_fixture.hpp"
#include "core/document/model_open.hpp"
#include "core/document/open_drawing.hpp"
#include "core/part/document_json.hpp"
#include "core/part/part_file.hpp"

namespace lv::document {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using drawing::AnnotationKind;
using drawing::DimensionKind;

// The name is set on its own because the tests look for it in the bill of materials, where an
// embedded part has no file name to go by.
part::PartDocument named(std::string_view features, std::string name) {
  auto doc = part_with(features);
  doc.name = std::move(name);
  return doc;
}

// A fresh state and folder for each test, with an assembly of two fixed components open in it: c1,
// a 60 x 40 x 10 plate read from its own file, and c2, a pin of radius 5 and height 30 embedded in
// the assembly file. Having one of each gives bill-of-materials rows with and without a path.
class AssemblyDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    state = real_state();
    // Written before the assembly is opened, because pair.lvasm refers to it by a path relative to
    // the same folder.
    folder.write("plate.lvcad",
                 part::serialize_part_file(named(R"([{"id": "f1", "type": "box", "size": [60, 40, 10]}])", "plate"), {},
                                           std::nullopt)
                     .value());
    std::string pin;
    part::write_part_json(named(R"([{"id": "f1", "type": "cylinder", "radius": 5, "height": 30}])", "pin"), pin);
    // The doubled braces are literal braces to fmt; the single {} takes the pin's JSON. The
    // position lifts the pin by 10, the plate's thickness, so that it stands on the plate's top
    // face.
    const fs::path file = folder.write(
        "pair.lvasm", fmt::format(R"({{"schema": "lumovessa.assembly/1", "name": "Pair", "components": [
          {{"id": "c1", "source": {{"path": "plate.lvcad"}}, "fixed": true}},
          {{"id": "c2", "source": {{"part": {}}}, "fixed": true, "transform": {{"position": [30, 20, 10]}}}}],
          "mates": []}})",
                                  pin));
    auto opened = open_model_file(*state, file);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use assembly_id
    // without checking it.
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    assembly_id = opened->model_id;
  }
  std::shared_ptr<LumovessaState> state;
  test_support::TempFolder folder{"assembly-drawing"};
  std::string assembly_id;
};

// One scenario on a single drawing, where each step builds on the last: created, given more
// balloons, saved, reopened and exported. The final argument of apply_drawing_transaction decides
// what is kept: batches passed with false are applied, and the one passed with true is only tried,
// so the later comparison with the saved file depends on these values.
TEST_F(AssemblyDrawing, NewDrawingWithTableAndBalloons) {
  const auto made = new_drawing_document(*state, {.source = assembly_id});
  ASSERT_TRUE(made.has_value()) << made.error().message;
  const auto& doc = made->document;
  EXPECT_EQ(doc.name, "Pair drawing");
  EXPECT_EQ(doc.source.model, (folder.path / "pair.lvasm").string());
  EXPECT_EQ(doc.source.kind, drawing::SourceKind::Assembly);
  EXPECT_EQ(doc.sheet.size, drawing::PaperSize::A3);  // always, for an assembly
  EXPECT_EQ(made->source_kind, drawing::SourceKind::Assembly);
  EXPECT_EQ(made->source_revision, 1u);
  EXPECT_TRUE(made->warnings.empty()) << made->warnings.front();

  ASSERT_EQ(made->bom.size(), 2u);
  EXPECT_EQ(made->bom[0].item, "1");
  EXPECT_EQ(made->bom[0].name, "plate");
  EXPECT_EQ(made->bom[1].name, "pin");
  EXPECT_EQ(made->bom[1].components, std::vector<std::string>{"c2"});

  // One table and one balloon for each of the two components. The table comes first, so the loop
  // over the balloons starts at 1.
  ASSERT_EQ(doc.annotations.size(), 3u);
  EXPECT_EQ(doc.annotations[0].id, "n1");
  EXPECT_EQ(doc.annotations[0].type, AnnotationKind::BomTable);
  std::set<std::string> components;
  for (std::size_t i = 1; i < 3; ++i) {
    const auto& balloon = doc.annotations[i];
    EXPECT_EQ(balloon.type, AnnotationKind::Balloon);
    EXPECT_EQ(balloon.view, "v4");  // the iso view
    ASSERT_EQ(balloon.refs.size(), 1u);
    // A reference begins with the component id and a slash, as in "c1/b0:", so the part before the
    // slash names the component. Collecting into a set leaves the order of the balloons open, yet
    // two balloons on the same component would fail the comparison below.
    components.insert(balloon.refs[0].substr(0, balloon.refs[0].find('/')));
    EXPECT_TRUE(balloon.position.has_value()) << balloon.id;
  }
  EXPECT_EQ(components, (std::set<std::string>{"c1", "c2"}));

  // Overall sizes only: no diameters, radii or hole centres.
  ASSERT_FALSE(doc.dimensions.empty());
  for (const auto& d : doc.dimensions) {
    EXPECT_TRUE(d.kind == DimensionKind::Horizontal || d.kind == DimensionKind::Vertical) << d.id;
    for (const auto& r : d.refs) EXPECT_FALSE(r.ends_with(".center")) << r;
    EXPECT_TRUE(d.value.has_value()) << d.id;
  }

  // Neither table nor balloons when asked so.
  const auto bare = new_drawing_document(*state, {.source = assembly_id, .bom_table = false, .balloons = false});
  ASSERT_TRUE(bare.has_value()) << bare.error().message;
  // This is a second drawing of the same assembly; the steps after it go on with the first.
  EXPECT_TRUE(bare->document.annotations.empty());

  // Balloons again: none without replace, the same ones rebuilt with it.
  std::vector<json::JsonValue> batch{parse_json(R"({"op": "auto_balloon", "spacing": 0})")};
  const auto again = apply_drawing_transaction(*state, made->model_id, batch, false);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  // Not a trial run, as the last argument is false: the components have their balloons already, so
  // the batch changes nothing and there is nothing to commit.
  EXPECT_FALSE(again->committed);
  batch = {parse_json(R"({"op": "auto_balloon", "view": "v1", "replace": true, "spacing": 100, "side": "left"})")};
  const auto front = apply_drawing_transaction(*state, made->model_id, batch, false);
  ASSERT_TRUE(front.has_value()) << front.error().message;
  // The table and the two iso balloons stay, and v1 gets two of its own: 1 + 2 + 2 = 5. Replacing
  // concerns the named view only.
  EXPECT_EQ(front->state.document.annotations.size(), 5u);
  // On a detail view: the parent's edges, placed around the detail.
  batch = {parse_json(R"({"op": "add_view", "view": {"id": "v5", "type": "detail", "parent": "v1", "center": [0, 0],
                        "radius": 40, "position": [330, 60]}})"),
           parse_json(R"({"op": "auto_balloon", "view": "v5"})")};
  // Tried but not kept. Were v5 and its balloons committed, the reopened drawing would no longer
  // have the same annotations as the front batch.
  const auto detail = apply_drawing_transaction(*state, made->model_id, batch, true);
  ASSERT_TRUE(detail.has_value()) << detail.error().message;
  std::size_t on_detail = 0;
  for (const auto& a : detail->state.document.annotations) {
    if (a.type != AnnotationKind::Balloon || a.view != "v5") continue;
    ++on_detail;
    ASSERT_TRUE(a.position.has_value());
    // A balloon on the detail must point at an edge listed under the parent view. The dot added to
    // the edge id ends the match there, so an id cannot pass for a longer one that starts with the
    // same characters.
    const bool edge_of_front = std::any_of(detail->state.views.begin(), detail->state.views.end(), [&](const auto& g) {
      return g.id == "v1" && std::any_of(g.edges.begin(), g.edges.end(), [&](const auto& e) {
               return a.refs[0].starts_with(e.id + ".");
             });
    });
    EXPECT_TRUE(edge_of_front) << a.refs[0];
  }
  EXPECT_GE(on_detail, 1u);
  // 100.5 lies just past the upper limit, which the front batch used exactly, and v9 is no view of
  // the drawing. The "op 0" in the messages is the operation's index in its batch.
  for (const char* bad : {R"({"op": "auto_balloon", "spacing": 100.5})", R"({"op": "auto_balloon", "view": "v9"})"}) {
    batch = {parse_json(bad)};
    const auto refused = apply_drawing_transaction(*state, made->model_id, batch, false);
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_TRUE(refused.error().message == "op 0: spacing must be between 0 and 100 mm" ||
                refused.error().message == "op 0: no view 'v9'")
        << refused.error().message;
  }

  // Saved beside the assembly and reopened: the same drawing.
  const auto saved = save_document(*state, made->model_id, (folder.path / "pair-drawing").string());
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  // The name was given to save_document without an extension, so finding the file here also shows
  // that saving adds one.
  const fs::path file = folder.path / "pair-drawing.lvdrw";
  std::ifstream in(file);
  const std::string saved_text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Reads the saved text together with its file location, from which the relative source path can
  // be traced to the assembly that is still open.
  auto opened = read_drawing_file(*state, saved_text, file, std::nullopt, false);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  const auto reopened = get_drawing_state(*state, opened->model_id);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message;
  // The new drawing held the full path; saved in the assembly's folder it holds the bare file
  // name, so the two files can be moved together.
  EXPECT_EQ(reopened->document.source.model, "pair.lvasm");
  EXPECT_EQ(reopened->source_model_id, assembly_id);
  EXPECT_EQ(reopened->document.annotations, front->state.document.annotations);

  // Exported: the table's rows read back from the PDF.
  const std::string pdf = (folder.path / "pair.pdf").string();
  ASSERT_TRUE(export_drawing_sheets(*state, made->model_id, pdf, drawing::DrawingExportFormat::Pdf, std::nullopt));
  // The checks on the exported files run pdftotext and xmllint, so both must be installed where
  // the test runs.
  const auto text = run("pdftotext -enc UTF-8 " + pdf + " -");
  ASSERT_EQ(text.status, 0) << text.out;
  for (const char* t : {"plate", "pin", "Pair"}) EXPECT_NE(text.out.find(t), std::string::npos) << t;
  const std::string svg = (folder.path / "pair.svg").string();
  ASSERT_TRUE(export_drawing_sheets(*state, made->model_id, svg, drawing::DrawingExportFormat::Svg, std::nullopt));
  EXPECT_EQ(run("xmllint --noout " + svg).status, 0);
  // Optional: with the variable set to a folder, the PDF's pages are also written there as PNG
  // images for a look by eye. Unset, the step is skipped.
  if (const char* keep = std::getenv("LV_DRAWING_KEEP_FILES")) {
    EXPECT_EQ(run("pdftoppm -r 60 -png " + pdf + " " + (fs::path(keep) / "assembly-drawing").string()).status, 0);
  }
}

// Tests the source reading beneath a drawing directly: the assembly copy, the rows, and the placed
// bodies in the snapshot.
TEST_F(AssemblyDrawing, SourceBodiesAndBillOfMaterials) {
  auto copy = assembly_snapshot_by_id(state->registry, assembly_id);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->revision, 1u);
  const auto rows = drawing_bom_rows(copy->document, *copy->regen, assembly::BomStructure::Flat);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].path, "plate.lvcad");
  EXPECT_FALSE(rows[1].path.has_value());  // embedded
  EXPECT_EQ(assembly_snapshot_by_id(state->registry, "m99").error().message, "no open model with id 'm99'");

  drawing::DrawingDocument doc = four_view_drawing("pair.lvasm");
  doc.source.kind = drawing::SourceKind::Assembly;
  // Registers a hand-made drawing linked to the assembly, with an empty snapshot slot, so the read
  // below has to build one.
  const auto drawing = add_drawing(*state, assembly_id, doc, drawing::SourceKind::Assembly);
  auto read = read_drawing_source(*state, *drawing);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  std::vector<std::string> labels;
  for (const auto& b : read->snapshot->bodies) labels.push_back(b.name);
  EXPECT_EQ(labels, (std::vector<std::string>{"c1/b0", "c2/b0"}));
  // Placed: the pin stands on the plate, 10 to 40 high; offsets from the
  // assembly's centre.
  EXPECT_NEAR(read->snapshot->bounds[5], 40.0, 1e-6);
  // The pin's middle is at (10 + 40) / 2 = 25 and the whole assembly's at (0 + 40) / 2 = 20, so
  // the pin moves up by 5 when exploded.
  EXPECT_NEAR(read->snapshot->bodies[1].explode_offset.z, 25.0 - 20.0, 1e-6);
  ASSERT_TRUE(read->snapshot->bom.has_value());
  EXPECT_EQ(read->snapshot->bom->top.size(), 2u);

  // The front view's edges belong to the components.
  const auto got = get_drawing_state(*state, drawing->model_id);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_FALSE(got->views.empty());
  // The colon closes the body's name, so each edge must belong to one of exactly these two bodies.
  for (const auto& e : got->views[0].edges) {
    EXPECT_TRUE(e.id.starts_with("c1/b0:") || e.id.starts_with("c2/b0:")) << e.id;
  }
  // A drawing of an assembly made from a part drawing's file is refused by kind.
  const auto part_id = open_part(*state, part_with(kPlate));
  drawing::DrawingDocument wrong = four_view_drawing("bracket.lvcad");
  wrong.source.kind = drawing::SourceKind::Assembly;
  std::string text = drawing::serialize_drawing_file(wrong).value();
  // The text says its source is an assembly, while the id passed along is that of an open part;
  // the kind must be checked against the model itself for this to be refused.
  const auto refused = read_drawing_file(*state, text, std::nullopt, part_id, true);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "the drawing's source should be an assembly but 'bracket.lvcad' is a part");
}

}  // namespace
}  // namespace lv::document
