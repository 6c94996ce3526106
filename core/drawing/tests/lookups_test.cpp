/*
 * Checks how a drawing finds the sheet of a view or an annotation, how export format words are
 * read, and how the sheet list is kept up. A drawing with an empty list behaves as if it had one
 * sheet, s1, built from the document's own sheet settings. Views and annotations that name no
 * sheet belong to the first one, and the lookup and list functions have to agree on that.
 */
#include "core/drawing/lookups.hpp"

#include <gtest/gtest.h>

#include "core/drawing/sheet_list.hpp"

namespace lv::drawing {
namespace {

View on(std::string id, std::optional<std::string> sheet = std::nullopt) {
  return View{.id = std::move(id), .sheet = std::move(sheet)};
}

TEST(SheetLookups, ImplicitAndListedSheets) {
  DrawingDocument plain{.sheet = SheetDef{.size = PaperSize::A2, .scale = 0.5}};
  EXPECT_EQ(sheet_ids(plain.sheets), std::vector<std::string>{"s1"});
  // The result is a position that may be absent, so 0 means found at the front. Test for presence,
  // not for a nonzero value.
  EXPECT_EQ(has_sheet_id(plain.sheets, "s1"), 0U);
  EXPECT_FALSE(has_sheet_id(plain.sheets, "s2"));
  EXPECT_EQ(view_sheet_id(plain.sheets, on("v")), "s1");
  EXPECT_EQ(view_sheet(plain, on("v")), plain.sheet);

  DrawingDocument listed{.sheet = SheetDef{.size = PaperSize::A3, .projection = ProjectionMethod::ThirdAngle},
                         .sheets = {Sheet{.id = "a", .scale = 2.0},
                                    Sheet{.id = "b", .size = PaperSize::A4, .orientation = SheetOrientation::Portrait}}};
  EXPECT_EQ(sheet_ids(listed.sheets), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(has_sheet_id(listed.sheets, "b"), 1U);
  EXPECT_FALSE(has_sheet_id(listed.sheets, "B"));
  EXPECT_EQ(view_sheet_id(listed.sheets, on("v")), "a");
  // Sheet b sets size and orientation itself. Its missing scale stays empty, and the projection
  // comes from the document's sheet.
  EXPECT_EQ(view_sheet(listed, on("v", "b")),
            (SheetDef{PaperSize::A4, SheetOrientation::Portrait, std::nullopt, ProjectionMethod::ThirdAngle}));
  EXPECT_EQ(view_sheet(listed, on("v")).scale, 2.0);
  // A view naming no listed sheet gets the first entry's settings.
  EXPECT_EQ(view_sheet(listed, on("v", "zz")).scale, 2.0);

  listed.views = {on("v1", "b")};
  // The view's sheet wins over the annotation's own. When the view is not found, the own sheet
  // counts, and without either the first sheet does.
  EXPECT_EQ(annotation_sheet_id(listed, Annotation{.view = "v1", .sheet = "a"}), "b");
  EXPECT_EQ(annotation_sheet_id(listed, Annotation{.view = "gone", .sheet = "b"}), "b");
  EXPECT_EQ(annotation_sheet_id(listed, Annotation{}), "a");
  EXPECT_EQ(find_view(listed.views, "v1"), &listed.views[0]);
  EXPECT_EQ(find_view(listed.views, "v2"), nullptr);
}

TEST(SheetLookups, ExportFormats) {
  EXPECT_EQ(drawing_export_format(" PDF "), DrawingExportFormat::Pdf);
  EXPECT_EQ(drawing_export_format("SvG"), DrawingExportFormat::Svg);
  // Trimming also takes off a no-break space, not just ASCII blanks.
  EXPECT_EQ(drawing_export_format("\u00a0dxf\n"), DrawingExportFormat::Dxf);
  for (const char* bad : {"pdf.", ".dxf", "", "pdfx", "svg2"}) EXPECT_FALSE(drawing_export_format(bad)) << bad;
}

TEST(SheetList, Maintenance) {
  DrawingDocument doc;
  ensure_sheet_list(doc);
  EXPECT_EQ(doc.sheets, std::vector<Sheet>{Sheet{.id = "s1"}});
  DrawingDocument two{.sheets = {Sheet{.id = "s1"}, Sheet{.id = "s2"}}};
  const DrawingDocument before = two;
  ensure_sheet_list(two);
  EXPECT_EQ(two, before);

  EXPECT_EQ(unknown_sheet_error(two.sheets, "s3"), "no sheet 's3' (sheets: s1, s2)");
  EXPECT_EQ(unknown_sheet_error({}, "s3"), "no sheet 's3' (sheets: s1)");

  DrawingDocument views{.views = {on("v1"), on("v2", "s1"), on("v3", "s2")}};
  EXPECT_EQ(views_on_sheet(views.views, views, "s1"), (std::vector<std::string>{"v1", "v2"}));
  views.sheets = {Sheet{.id = "a"}, Sheet{.id = "s2"}};
  // Now a is the first sheet, so v1 moves there. v2 still names s1, which is not listed, and is
  // not counted on a.
  EXPECT_EQ(views_on_sheet(views.views, views, "a"), (std::vector<std::string>{"v1"}));
  EXPECT_EQ(views_on_sheet(views.views, views, "s2"), (std::vector<std::string>{"v3"}));

  const auto annotations = [] {
    return std::vector<Annotation>{Annotation{.id = "free"}, Annotation{.id = "first", .sheet = "s1"},
                                   Annotation{.id = "second", .sheet = "s2"},
                                   Annotation{.id = "viewed", .view = "v1", .sheet = "s1"}};
  };
  const auto ids = [](const std::vector<Annotation>& list) {
    std::vector<std::string> out;
    for (const Annotation& a : list) out.push_back(a.id);
    return out;
  };
  auto first = annotations();
  // The first id is the first sheet, the second the one being removed. "free" names no sheet and
  // so goes with the first, while "viewed" stays because it hangs on a view.
  remove_sheet_annotations(first, "s1", "s1");
  EXPECT_EQ(ids(first), (std::vector<std::string>{"second", "viewed"}));
  auto second = annotations();
  remove_sheet_annotations(second, "s1", "s2");
  EXPECT_EQ(ids(second), (std::vector<std::string>{"free", "first", "viewed"}));
}

}  // namespace
}  // namespace lv::drawing
