// Drawings written and read again: saving with the source rewritten for the
// file's folder, opening drawing files (schema, validation, source kind),
// and exporting sheets as PDF, DXF and SVG, read back by poppler, ezdxf,
// xmllint and rsvg-convert.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmake/lv_test_temp_folder.hpp"
#include "core/document/document_save.hpp"
#include "core/document/drawing_save.hpp"
#include "core/document/drawings/drawing_export.hpp"
#include "core/document/drawings/drawing_open.hpp"
#include "core/document/drawings/drawing_regen.hpp"
#include "core/document/drawings/tests/drawing_fixture.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "lv_test_files.hpp"

namespace lv::document {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using drawing::DrawingExportFormat;

// Gives each test its own state with one open part that has no file and a four-view drawing of
// that part, plus a temp folder for what gets written. A drawing can only be saved once its part
// has a path, so the tests that write or read drawing files save the part first, while the refusal
// test relies on it being unsaved. Export has no such need and runs on drawings that were never
// saved. The model ids link the steps: the part's id is the drawing's source, and the drawing's id
// is what saving and exporting take.
class DrawingFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    state = real_state();
    part_id = open_part(*state, part_with(kPlate));
    {
      // An unsaved part: no file yet.
      auto part = part_document_by_id(state->registry, part_id);
      // The path is cleared under the part's own mutex, and the enclosing block releases that lock
      // before the drawing is added.
      const std::unique_lock lock((*part)->state_mutex);
      (*part)->state.source_path.reset();
    }
    drawing = add_drawing(*state, part_id, four_view_drawing(part_id));
  }
  // Does nothing unless the variable is set. Files land under their bare names, so a later run
  // replaces the earlier copies. This copy_file overload throws on failure, so a folder that does
  // not exist fails the test.
  void keep(const fs::path& file) const {
    // Within this if, dir is the folder from the environment and hides the fixture's temp folder
    // of the same name.
    if (const char* dir = std::getenv("LV_DRAWING_KEEP_FILES")) {
      fs::copy_file(file, fs::path(dir) / file.filename(), fs::copy_options::overwrite_existing);
    }
  }
  std::shared_ptr<LumovessaState> state;
  std::string part_id;
  std::shared_ptr<OpenDrawing> drawing;
  test_support::TempFolder dir{"drawing-files"};
};

// The part is unsaved in all three cases, yet the first two report the path: a missing or empty
// path is refused before the source is looked at.
TEST_F(DrawingFiles, SaveRefusals) {
  struct Case {
    std::optional<std::string_view> path;
    std::string message;
    std::string hint;
  };
  const std::string target = (dir.path / "plan").string();
  const Case cases[] = {
      {std::nullopt, "saving needs a path", "the UI shows a Save dialog when no path is given"},
      {"", "saving needs a path", "the UI shows a Save dialog when no path is given"},
      {target, "the drawing's source part (.lvcad) has not been saved yet",
       "save the part (.lvcad) first, then save the drawing"},
  };
  for (const auto& c : cases) {
    const auto saved = save_document(*state, drawing->model_id, c.path);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind, ErrorKind::BadRequest);
    EXPECT_EQ(saved.error().message, c.message);
    EXPECT_EQ(saved.error().hint, c.hint);
  }
  // A refused save leaves nothing behind: no file under the completed name, and the drawing still
  // counts as modified.
  EXPECT_FALSE(fs::exists(dir.path / "plan.lvdrw"));
  EXPECT_TRUE(drawing::is_dirty(drawing->history.revision(), drawing->history.snapshot().saved_revision));
}

TEST_F(DrawingFiles, SavedAndReopenedEqual) {
  // The part goes first, since otherwise the drawing's save is refused as in SaveRefusals. Both
  // paths come without an extension, and saving adds .lvcad and .lvdrw.
  ASSERT_TRUE(save_document(*state, part_id, (dir.path / "bracket").string()).has_value());
  const auto saved = save_document(*state, drawing->model_id, (dir.path / "plan").string());
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  const fs::path file = dir.path / "plan.lvdrw";
  EXPECT_EQ(saved->path, file.string());
  // Read before the second save below, so this text names the source as bracket.lvcad.
  const std::string text = test_support::read_file(file);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // Taken between the two saves. The next save changes the live drawing's source to a full path,
  // so the reopened document has to be compared with this snapshot and not with the live one.
  const auto after = drawing->history.snapshot();
  EXPECT_FALSE(drawing::is_dirty(after.revision, after.saved_revision));
  // Part and drawing share a folder here, so the bare file name is enough to find the source.
  EXPECT_EQ(after.document.source.model, "bracket.lvcad");
  EXPECT_EQ(after.document.schema, "lumovessa.drawing/1");

  // Saved into another folder: the part's path.
  const test_support::TempFolder other("drawing-files-other");
  ASSERT_TRUE(save_document(*state, drawing->model_id, (other.path / "plan").string()).has_value());
  EXPECT_EQ(drawing->history.snapshot().document.source.model, (dir.path / "bracket.lvcad").string());

  // Reopened: the same document, the open part as its source, clean.
  const auto reopened = read_drawing_file(*state, text, file, std::nullopt, false);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message;
  auto opened = drawing_document_by_id(state->registry, reopened->model_id);
  ASSERT_TRUE(opened.has_value());
  const auto snap = (*opened)->history.snapshot();
  EXPECT_EQ(snap.document, after.document);
  EXPECT_FALSE(drawing::is_dirty(snap.revision, snap.saved_revision));
  EXPECT_EQ((*opened)->source_model_id, part_id);
  const auto a = get_drawing_state(*state, drawing->model_id);
  const auto b = get_drawing_state(*state, reopened->model_id);
  ASSERT_TRUE(a && b);
  // The views are compared alone because the two documents now differ in source.model, a full path
  // in one and a bare name in the other.
  EXPECT_EQ(a->views, b->views);

  // From a recovery snapshot: modified, named as the snapshot.
  const auto recovered = read_drawing_file(*state, text, std::nullopt, part_id, true);
  // With no file there is no folder to resolve bracket.lvcad against, so the part's id is passed
  // as the source.
  ASSERT_TRUE(recovered.has_value()) << recovered.error().message;
  EXPECT_TRUE(recovered->dirty);
  const auto broken = read_drawing_file(*state, "{", std::nullopt, part_id, true);
  ASSERT_FALSE(broken.has_value());
  // Only the prefix is compared; what follows is the reader's own account of the bad JSON.
  EXPECT_TRUE(broken.error().message.starts_with("the recovery snapshot is not a valid Lumovessa drawing: "))
      << broken.error().message;
}

TEST_F(DrawingFiles, OpeningRefusals) {
  // Puts bracket.lvcad on disk beside the drawing's path, so that every case but the last names a
  // source that exists.
  ASSERT_TRUE(save_document(*state, part_id, (dir.path / "bracket").string()).has_value());
  // Never written in this test: the texts are passed in directly, and the path only supplies the
  // folder and the name used in messages.
  const fs::path file = dir.path / "plan.lvdrw";
  struct Case {
    std::string name;
    std::string text;
    ErrorKind kind;
    // Empty means only the opening words are checked, which name the file; otherwise the whole
    // message must match.
    std::string message;
    // Compared as an optional, so nullopt demands that the error carries no hint.
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {"newer schema", R"({"schema": "lumovessa.drawing/3", "source": {"model": "bracket.lvcad"}})",
       ErrorKind::Parse, "unsupported drawing schema 'lumovessa.drawing/3'",
       "this drawing was made by a newer Lumovessa version"},
      {"no source", R"({"schema": "lumovessa.drawing/1"})", ErrorKind::Parse, "", std::nullopt},
      {"kind mismatch", R"({"source": {"model": "bracket.lvcad", "kind": "assembly"}})", ErrorKind::Parse,
       "the drawing's source should be an assembly but 'bracket.lvcad' is a part", std::nullopt},
      {"unknown parent",
       R"({"source": {"model": "bracket.lvcad"}, "views": [{"id": "v1", "type": "detail", "parent": "v9",
           "center": [0, 0], "radius": 5}]})",
       ErrorKind::Parse, "view 'v1': parent 'v9' does not exist", std::nullopt},
      {"missing source file", R"({"source": {"model": "gone.lvcad"}})", ErrorKind::NotFound,
       "cannot open the drawing's source: no open model 'gone.lvcad' and no file at " + (dir.path / "gone.lvcad").string(),
       "the drawing refers to 'gone.lvcad'; keep the source next to the drawing or fix 'source.model'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = read_drawing_file(*state, c.text, file, std::nullopt, false);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, c.kind);
    if (c.message.empty()) {
      EXPECT_TRUE(got.error().message.starts_with(file.string() + " is not a valid Lumovessa drawing: "))
          << got.error().message;
    } else {
      EXPECT_EQ(got.error().message, c.message);
    }
    EXPECT_EQ(got.error().hint, c.hint);
  }
  // A schema-less file reads as /1 and opens.
  const auto plain = read_drawing_file(*state, R"({"source": {"model": "bracket.lvcad"}})", file, std::nullopt, false);
  ASSERT_TRUE(plain.has_value()) << plain.error().message;
}

TEST_F(DrawingFiles, ExportedSheetsReadBack) {
  // Two sheets: the iso view on the second.
  drawing::DrawingDocument doc = four_view_drawing(part_id);
  doc.sheets = {{.id = "s1"}, {.id = "s2"}};
  doc.views[3].sheet = "s2";
  doc.views[3].position = core::Point2{200, 150};
  // A second drawing, so the fixture's own keeps its single sheet s1 and can refuse s2 below.
  const auto two = add_drawing(*state, part_id, doc);

  struct Refusal {
    std::optional<std::string_view> path;
    std::optional<std::string_view> sheet;
    std::string message;
  };
  const std::string plan = (dir.path / "plan").string();
  for (const Refusal& r : {Refusal{std::nullopt, std::nullopt, "export_drawing needs a path"},
                           Refusal{"", std::nullopt, "export_drawing needs a path"},
                           Refusal{plan, "s2", "no sheet 's2' (sheets: s1)"}}) {
    const auto got = export_drawing_sheets(*state, drawing->model_id, r.path, DrawingExportFormat::Pdf, r.sheet);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, ErrorKind::BadRequest);
    EXPECT_EQ(got.error().message, r.message);
  }

  const auto pdf = export_drawing_sheets(*state, two->model_id, plan, DrawingExportFormat::Pdf, std::nullopt);
  ASSERT_TRUE(pdf.has_value()) << pdf.error().message;
  EXPECT_EQ(pdf->path, plan + ".pdf");
  // One PDF holds both sheets, so path alone names it and files stays empty. DXF differs: it
  // writes one file per sheet, lists them in files and puts the first in path.
  EXPECT_TRUE(pdf->files.empty());
  keep(pdf->path);
  const auto info = run("pdfinfo " + pdf->path);
  EXPECT_NE(info.out.find("Pages:           2"), std::string::npos) << info.out;
  const auto text = run("pdftotext -enc UTF-8 " + pdf->path + " -");
  ASSERT_EQ(text.status, 0) << text.out;
  for (const char* t : {"PLATE", "SHEET", "1/2", "2/2", "A3"}) EXPECT_NE(text.out.find(t), std::string::npos) << t;
  // Renders page 1 only; pdftoppm appends the page number, giving the page-1.png kept at the end.
  const auto png = run("pdftoppm -r 40 -png -f 1 -l 1 " + pdf->path + " " + (dir.path / "page").string());
  EXPECT_EQ(png.status, 0) << png.out;

  const auto dxf = export_drawing_sheets(*state, two->model_id, (dir.path / "plan.dxf").string(),
                                         DrawingExportFormat::Dxf, std::nullopt);
  ASSERT_TRUE(dxf.has_value()) << dxf.error().message;
  // The sheet number goes before the extension: plan.dxf becomes plan-1.dxf and plan-2.dxf.
  const std::vector<std::string> files = {(dir.path / "plan-1.dxf").string(), (dir.path / "plan-2.dxf").string()};
  EXPECT_EQ(dxf->files, files);
  EXPECT_EQ(dxf->path, files[0]);
  EXPECT_EQ(dxf->bytes, fs::file_size(files[0]) + fs::file_size(files[1]));
  for (const auto& f : files) {
    // Prints two numbers, the entities in model space and then the audit's errors, read back in
    // that order.
    const auto audit = run("/usr/bin/python3 -c \"import ezdxf,sys; d=ezdxf.readfile(sys.argv[1]); a=d.audit(); "
                           "print(len(d.modelspace()), len(a.errors))\" " + f);
    ASSERT_EQ(audit.status, 0) << audit.out;
    std::istringstream in(audit.out);
    int entities = 0;
    // Starts at -1 so that output ending before the second number cannot pass as zero errors.
    int errors = -1;
    in >> entities >> errors;
    EXPECT_GT(entities, 10) << f;
    EXPECT_EQ(errors, 0) << f;
  }

  // Naming one sheet gives a single file, so plan.svg carries no sheet number.
  const auto svg = export_drawing_sheets(*state, two->model_id, plan, DrawingExportFormat::Svg, "s2");
  ASSERT_TRUE(svg.has_value()) << svg.error().message;
  EXPECT_EQ(svg->path, plan + ".svg");
  keep(svg->path);
  const auto lint = run("xmllint --noout " + svg->path);
  EXPECT_EQ(lint.status, 0) << lint.out;
  const auto raster = run("rsvg-convert -o " + (dir.path / "s2.png").string() + " " + svg->path);
  EXPECT_EQ(raster.status, 0) << raster.out;
  keep(dir.path / "s2.png");
  keep(dir.path / "page-1.png");
}

}  // namespace
}  // namespace lv::document
