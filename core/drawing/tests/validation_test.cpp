// Drawing validation: every rule in its order, each violation's exact text,
// and the companion that names new annotations.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/drawing/validation.hpp"

namespace lv::drawing {
namespace {

using O = ViewOrientation;

// The orientation is filled in because a standard view without one is refused.
View standard_view(std::string id, O o = O::Front) { return {.id = std::move(id), .type = ViewKind::Standard, .orientation = o}; }

// A sound drawing the cases break one way each.
DrawingDocument base_document() {
  DrawingDocument doc;
  // v2 is isometric so that a case can pick a parent that is not orthographic. Most other cases
  // work on v1.
  doc.views = {standard_view("v1"), standard_view("v2", O::Iso)};
  // The dimension hangs on v1 and has one ref, enough for a horizontal one. A case that renames v1
  // must fail before dimensions are reached, or its message would change.
  doc.dimensions = {{.id = "d1", .view = "v1", .kind = DimensionKind::Horizontal, .refs = {"b0:e1"}}};
  // The note has neither view nor sheet, which is allowed for notes and tables but not for
  // callouts.
  doc.annotations = {{.id = "n1", .type = AnnotationKind::Note, .text = "NOTE"}};
  return doc;
}

TEST(DrawingValidation, FirstViolationInOrder) {
  struct Case {
    const char* name;
    // Edits a fresh copy of the sound drawing, so no case sees the changes of another.
    std::function<void(DrawingDocument&)> change;
    std::string message;  // empty: valid
  };
  // Only the first violation is reported, so a case must keep everything checked before its own
  // rule in order. That is why many entries fill in fields that seem to have nothing to do with
  // their name.
  const Case cases[] = {
      {"sound", [](DrawingDocument&) {}, ""},
      {"empty", [](DrawingDocument& d) { d = DrawingDocument{}; }, ""},
      {"sheet id", [](DrawingDocument& d) { d.sheets = {{.id = "s 1"}}; },
       "invalid id 's 1': use 1-64 letters, digits, '_' or '-'"},
      {"duplicate sheet", [](DrawingDocument& d) { d.sheets = {{.id = "s1"}, {.id = "s1"}}; },
       "duplicate sheet id 's1'"},
      {"implicit s1", [](DrawingDocument& d) { d.views[0].sheet = "s1"; }, ""},
      {"unknown sheet before the id", [](DrawingDocument& d) {
         // Two faults at once: the id has a blank and the sheet is unknown. The message shows that
         // the sheet is checked first.
         d.views[0].id = "bad id";
         d.views[0].sheet = "s9";
       }, "view 'bad id': no sheet 's9'"},
      {"explode 10", [](DrawingDocument& d) { d.views[0].explode = 10; }, ""},
      {"explode 10.5", [](DrawingDocument& d) { d.views[0].explode = 10.5; },
       "view 'v1': explode must be between 0 and 10"},
      {"explode negative", [](DrawingDocument& d) { d.views[0].explode = -1; },
       "view 'v1': explode must be between 0 and 10"},
      {"duplicate view", [](DrawingDocument& d) { d.views[1].id = "v1"; }, "duplicate view id 'v1'"},
      {"annotation may share a view id", [](DrawingDocument& d) { d.annotations[0].id = "v1"; }, ""},
      {"no orientation", [](DrawingDocument& d) { d.views[0].orientation.reset(); },
       "view 'v1': a standard view needs 'orientation' (front, back, left, right, top, bottom, iso)"},
      {"detail without parent", [](DrawingDocument& d) { d.views.push_back({.id = "v3", .type = ViewKind::Detail}); },
       "view 'v3': needs 'parent' (a view id)"},
      {"parent later in the list", [](DrawingDocument& d) {
         // Puts the child in front of its parent. Parents are looked up in the whole list, so the
         // order of views does not matter; centre and radius are given to satisfy the detail
         // rules.
         d.views.insert(d.views.begin(), View{.id = "v0", .type = ViewKind::Detail, .parent = "v1",
                                              .center = core::Point2{0, 0}, .radius = 5.0});
       }, ""},
      {"missing parent", [](DrawingDocument& d) { d.views.push_back({.id = "v3", .type = ViewKind::Detail, .parent = "v9"}); },
       "view 'v3': parent 'v9' does not exist"},
      {"own parent", [](DrawingDocument& d) { d.views.push_back({.id = "v3", .type = ViewKind::Detail, .parent = "v3"}); },
       "view 'v3' cannot be its own parent"},
      {"detail radius 0", [](DrawingDocument& d) {
         // The centre is present, so the radius alone fails: it must be greater than 0, not just
         // set.
         d.views.push_back({.id = "v3", .type = ViewKind::Detail, .parent = "v1", .center = core::Point2{0, 0},
                            .radius = 0.0});
       }, "detail view 'v3': needs 'center' [x, y] (parent view coordinates, mm) and 'radius' > 0"},
      {"section without plane", [](DrawingDocument& d) {
         // The parent v1 is a valid one, which leaves the missing plane as the sole fault.
         d.views.push_back({.id = "v3", .type = ViewKind::Section, .parent = "v1"});
       }, "section view 'v3': needs 'plane': {point: [x, y], direction: \"vertical\"|\"horizontal\"}"},
      {"section of iso", [](DrawingDocument& d) {
         // A default plane is enough to meet the plane rule, so the complaint is about the
         // isometric parent v2.
         d.views.push_back({.id = "v3", .type = ViewKind::Section, .parent = "v2", .plane = SectionPlane{}});
       }, "section view 'v3': the parent must be an orthographic standard view"},
      {"scale 0", [](DrawingDocument& d) { d.views[0].scale = 0.0; }, "view 'v1': scale must be positive"},
      {"duplicate dimension", [](DrawingDocument& d) { d.dimensions.push_back(d.dimensions[0]); },
       "duplicate dimension id 'd1'"},
      {"dimension view", [](DrawingDocument& d) { d.dimensions[0].view = "v9"; }, "dimension 'd1': no view 'v9'"},
      {"dimension refs", [](DrawingDocument& d) { d.dimensions[0].refs.clear(); },
       "dimension 'd1': refs must not be empty"},
      {"ordinate axis", [](DrawingDocument& d) { d.dimensions[0].kind = DimensionKind::Ordinate; },
       "ordinate dimension 'd1': needs 'axis': \"x\" or \"y\""},
      {"ordinate refs", [](DrawingDocument& d) {
         d.dimensions[0].kind = DimensionKind::Ordinate;
         // Without an axis the case would stop at the axis rule above and never reach the count of
         // refs, which must be two.
         d.dimensions[0].axis = DimensionAxis::X;
         d.dimensions[0].refs = {"a", "b", "c"};
       }, "ordinate dimension 'd1': refs = [origin, point]"},
      {"tolerance", [](DrawingDocument& d) { d.dimensions[0].tolerance = Tolerance{.type = ToleranceType::Symmetric}; },
       "dimension 'd1': a symmetric tolerance needs 'value' > 0 (e.g. 0.1 for ±0.1)"},
      {"blank note", [](DrawingDocument& d) { d.annotations[0].text = "  "; }, "note 'n1': needs 'text'"},
      {"callout without view", [](DrawingDocument& d) { d.annotations[0].type = AnnotationKind::HoleCallout; },
       "annotation 'n1': needs 'view'"},
      {"table without view", [](DrawingDocument& d) { d.annotations[0].type = AnnotationKind::BomTable; }, ""},
      {"annotation sheet", [](DrawingDocument& d) { d.annotations[0].sheet = "s2"; }, "annotation 'n1': no sheet 's2'"},
      {"datum lower case", [](DrawingDocument& d) {
         // View and refs are valid here, so only the lower case letter is refused.
         d.annotations[0] = {.id = "n1", .type = AnnotationKind::Datum, .view = "v1", .refs = {"b0:e1"}, .text = "a"};
       }, "datum 'n1': 'text' must be the datum letter(s), e.g. \"A\""},
      {"datum padded", [](DrawingDocument& d) {
         // Blanks around the letters are ignored, and more than one letter is allowed: " AB "
         // counts as AB.
         d.annotations[0] = {.id = "n1", .type = AnnotationKind::Datum, .view = "v1", .refs = {"b0:e1"}, .text = " AB "};
       }, ""},
      {"datum padded past a short string's own buffer", [](DrawingDocument& d) {
         // 40 + 1 + 40 = 81 characters do not fit in the small buffer common string classes carry,
         // so this text lives on the heap. The trimmed letter must still be read correctly there.
         d.annotations[0] = {.id = "n1", .type = AnnotationKind::Datum, .view = "v1", .refs = {"b0:e1"},
                             .text = std::string(40, ' ') + "C" + std::string(40, ' ')};
       }, ""},
      {"datum without text", [](DrawingDocument& d) {
         // Missing text gets the same message as wrong text.
         d.annotations[0] = {.id = "n1", .type = AnnotationKind::Datum, .view = "v1", .refs = {"b0:e1"}};
       }, "datum 'n1': 'text' must be the datum letter(s), e.g. \"A\""},
      {"datum without refs", [](DrawingDocument& d) {
         // The letter is valid, so the missing edge is what gets reported.
         d.annotations[0] = {.id = "n1", .type = AnnotationKind::Datum, .view = "v1", .text = "A"};
       }, "datum 'n1': needs refs: [an edge of the view]"},
      {"flatness with a datum", [](DrawingDocument& d) {
         // The datum itself is well formed. It is refused because flatness is a form tolerance,
         // which refers to no other feature.
         d.annotations[0] = {.id = "n1", .type = AnnotationKind::FeatureControlFrame, .view = "v1", .refs = {"b0:e1"},
                             .characteristic = GdtCharacteristic::Flatness, .tolerance = 0.1, .datums = {"A"}};
       }, "feature control frame 'n1': flatness is a form tolerance and takes no datums"},
      {"runout without datums", [](DrawingDocument& d) {
         // The opposite of flatness: here an empty datum list is the fault, and the message uses
         // the full name of the characteristic.
         d.annotations[0] = {.id = "n1", .type = AnnotationKind::FeatureControlFrame, .view = "v1", .refs = {"b0:e1"},
                             .characteristic = GdtCharacteristic::Runout, .tolerance = 0.1};
       }, "feature control frame 'n1': circular runout needs datums, e.g. [\"A\"]"},
      {"four datums", [](DrawingDocument& d) {
         // Position accepts datums, so the only fault is their number, one over the limit of
         // three.
         d.annotations[0] = {.id = "n1", .type = AnnotationKind::FeatureControlFrame, .view = "v1", .refs = {"b0:e1"},
                             .characteristic = GdtCharacteristic::Position, .tolerance = 0.1,
                             .datums = {"A", "B", "C", "D"}};
       }, "feature control frame 'n1': at most 3 datums"},
      {"frame on a dimension", [](DrawingDocument& d) {
         // Being attached to d1 takes the place of view and refs, and a position tolerance passes
         // without datums.
         d.annotations[0] = {.id = "n1", .type = AnnotationKind::FeatureControlFrame, .dimension = "d1",
                             .characteristic = GdtCharacteristic::Position, .tolerance = 0.1};
       }, ""},
      {"bad modifier", [](DrawingDocument& d) {
         // A datum may carry a modifier in brackets after its letter. X is neither M nor L, so the
         // modifier is refused and quoted by itself.
         d.annotations[0] = {.id = "n1", .type = AnnotationKind::FeatureControlFrame, .view = "v1", .refs = {"b0:e1"},
                             .characteristic = GdtCharacteristic::Position, .tolerance = 0.1, .datums = {"A(X)"}};
       }, "feature control frame 'n1': unknown datum modifier 'X' (M or L)"},
      {"table density", [](DrawingDocument& d) {
         // Density may be left out, as the table case above shows, but a given value must be above
         // 0.
         d.annotations[0] = {.id = "n1", .type = AnnotationKind::BomTable, .density = 0.0};
       }, "BOM table 'n1': density must be positive"},
      {"dimension on a note", [](DrawingDocument& d) { d.annotations[0].dimension = "d1"; },
       "annotation 'n1': 'dimension' (d1) is only for feature control frames"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrawingDocument doc = base_document();
    c.change(doc);
    const auto got = validate_drawing(doc);
    if (c.message.empty()) {
      // The streamed part runs only when the check fails, so error() is not read from a result
      // that holds no error.
      EXPECT_TRUE(got.has_value()) << got.error();
    } else {
      // Must stop the test here, because the next line reads the error. This also skips the
      // remaining cases, unlike a mere wrong message.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.message);
    }
  }
}

TEST(DrawingValidation, NextAnnotationId) {
  EXPECT_EQ(next_annotation_id({}), "n1");
  // Picks the lowest free number, filling gaps: with n1 and n3 taken it gives n2, not n4.
  EXPECT_EQ(next_annotation_id({{.id = "n1"}, {.id = "n3"}}), "n2");
  // Counts by name and not by list length: two entries exist, yet n1 is still free.
  EXPECT_EQ(next_annotation_id({{.id = "a"}, {.id = "b"}}), "n1");
}

}  // namespace
}  // namespace lv::drawing
