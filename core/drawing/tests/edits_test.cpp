/*
 * Exercises the building blocks of drawing edits: id checks, patching a record through its JSON
 * form, picking free ids, removing views with their dependents, and choosing the geometry for an
 * exploded view. A patch is a three-step path: the record is encoded to JSON, the patch is merged
 * into that value in place, and the result is decoded again. Errors can therefore come from the
 * merge or from the final decode. The removal test follows references from view to view, then to
 * dimensions and annotations.
 */
#include "core/drawing/edits.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/drawing/checks.hpp"
#include "kernel/json/tests/record_support.hpp"

namespace lv::drawing {
namespace {

using namespace json::testing_support;

// Dereferences without a check, so it may be given well-formed JSON only.
json::JsonValue parse_json(std::string_view text) { return *json::read_raw_json_value(text); }

TEST(DrawingChecks, Ids) {
  // 64 characters is the longest id allowed; the next loop starts with 65.
  for (const std::string& id : {std::string("front"), std::string("A-1_b"), std::string(64, 'a')}) {
    EXPECT_TRUE(validate_id(id)) << id;
  }
  // The last id is UTF-8 text with accented letters: "letters" means ASCII letters, so it is
  // refused, as are the space and the dot.
  for (const std::string& id : {std::string(65, 'a'), std::string(), std::string("a b"), std::string("a.b"),
                               std::string("\xC3\xA9t\xC3\xA9")}) {
    const auto r = validate_id(id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error(), "invalid id '" + id + "': use 1-64 letters, digits, '_' or '-'");
  }
  IdSet views;
  // Returns whether the id was there already and adds it if not. Case matters, so "Front" does not
  // make "front" a duplicate.
  EXPECT_FALSE(views.insert_seen("Front"));
  EXPECT_FALSE(views.insert_seen("front"));
  EXPECT_TRUE(views.insert_seen("front"));
  const std::vector<Dimension> dims{Dimension{.id = "d1"}, Dimension{.id = "d3"}};
  EXPECT_TRUE(has_dimension(dims, "d3"));
  EXPECT_FALSE(has_dimension(dims, "D3"));
  EXPECT_TRUE(has_annotation({Annotation{.id = "n1"}}, "n1"));
  // Kinds are separate name spaces, checked sheets first.
  DrawingDocument doc{.views = {View{.id = "d1"}}, .dimensions = {Dimension{.id = "d1"}}};
  // A view and a dimension may both be called d1, since each kind is checked by itself.
  EXPECT_TRUE(check_record_ids(doc));
  doc.dimensions.push_back(Dimension{.id = "d1"});
  EXPECT_EQ(check_record_ids(doc).error(), "duplicate dimension id 'd1'");
  doc.views.push_back(View{.id = "d1"});
  doc.sheets = {Sheet{.id = "s1"}, Sheet{.id = "s1"}};
  // The document now holds duplicate views, dimensions and sheets at once, and only the sheet is
  // reported.
  EXPECT_EQ(check_record_ids(doc).error(), "duplicate sheet id 's1'");
  EXPECT_EQ(check_record_ids(DrawingDocument{.views = {View{}}}).error(),
            "invalid id '': use 1-64 letters, digits, '_' or '-'");
  EXPECT_EQ(dimension_failure(dims[1], "tolerance values must be finite numbers"),
            "dimension 'd3': tolerance values must be finite numbers");
}

TEST(RecordPatches, Merge) {
  // Has an id, a position and a plane with non-default direction and flip, so that anything a
  // patch drops or resets shows in the written result.
  const View plane_view{.id = "v3", .type = ViewKind::Section, .position = core::Point2{1, 2}, .parent = "v1",
                        .plane = SectionPlane{.point = {5, 5}, .direction = SectionDirection::Horizontal, .flip = true}};
  struct Case {
    const char* patch;
    // The id the record must keep; empty for records that have none.
    std::optional<std::string_view> id;
    std::string result;  // the patched view written compactly, or the message
  };
  // The merge works on top-level members. Null deletes a member, as with `position`. An object
  // replaces the old one whole: a plane given with only `point` loses its horizontal direction and
  // its flip and falls back to vertical. The scale "1:4" becomes 0.25 when decoded. An unknown
  // member such as `caption` passes the merge and is caught by the decode, hence the "invalid
  // view:" prefix. An `id` equal to the record's own is allowed; any other value, even of another
  // type, is refused.
  const Case cases[] = {
      {R"({})", "v3", compact(plane_view, write_view)},
      {R"([])", "v3", "'patch' must be an object"},
      {R"("scale")", "v3", "'patch' must be an object"},
      {R"({"id":"v3","label":"A-A"})", "v3",
       R"({"id":"v3","type":"section","position":[1.0,2.0],"label":"A-A","parent":"v1","plane":{"point":[5.0,5.0],"direction":"horizontal","flip":true}})"},
      {R"({"id":"v4","label":"A-A"})", "v3", "an id cannot be changed"},
      {R"({"id":3})", "v3", "an id cannot be changed"},
      {R"({"position":null})", "v3",
       R"({"id":"v3","type":"section","parent":"v1","plane":{"point":[5.0,5.0],"direction":"horizontal","flip":true}})"},
      {R"({"plane":{"point":[7,8]}})", "v3",
       R"({"id":"v3","type":"section","position":[1.0,2.0],"parent":"v1","plane":{"point":[7.0,8.0],"direction":"vertical"}})"},
      {R"({"scale":"1:4"})", "v3",
       R"({"id":"v3","type":"section","position":[1.0,2.0],"scale":0.25,"parent":"v1","plane":{"point":[5.0,5.0],"direction":"horizontal","flip":true}})"},
      {R"({"caption":"x"})", "v3",
       "invalid view: unknown field `caption`, expected one of `id`, `type`, `orientation`, `position`, `scale`, "
       "`showHidden`, `showTangent`, `showCenterlines`, `label`, `parent`, `center`, `radius`, `plane`, `name`, "
       "`sheet`, `explode`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch);
    // Encoded anew for each row, because the merge changes this value in place.
    json::JsonValue form = encode_view_value(plane_view);
    auto merged = merge_record_patch(form, parse_json(c.patch), c.id);
    std::string result;
    if (!merged) {
      result = merged.error();
    } else {
      // Reached only after a successful merge; the decode is what validates the patched record.
      auto view = decode_drawing_value(form, "view");
      result = view ? compact(*view, write_view) : view.error();
    }
    EXPECT_EQ(result, c.result);
  }
  // A title block has no id: an `id` in its patch is passed over.
  json::JsonValue block = encode_title_block_value(TitleBlock{.title = "Old"});
  ASSERT_TRUE(merge_record_patch(block, parse_json(R"({"id":"x","title":"New","company":"C"})"), std::nullopt));
  EXPECT_EQ(*decode_title_block_value(block), (TitleBlock{.title = "New", .company = "C"}));
  json::JsonValue not_object("x");
  // The target has to be an object too. Its message is marked internal since an encoded record
  // always gives one.
  EXPECT_EQ(merge_record_patch(not_object, parse_json("{}"), std::nullopt).error(), "internal: not an object");
}

// New ids take the lowest free number and not the highest plus one: with d1 and d3 present the
// next is d2, and after that d4.
TEST(RecordEdits, NewIds) {
  std::vector<Dimension> dims{Dimension{.id = "d1"}, Dimension{.id = "d3"}};
  dims.push_back(Dimension{.id = next_free_dimension_id(dims)});
  EXPECT_EQ(dims.back().id, "d2");
  dims.push_back(Dimension{.id = next_free_dimension_id(dims)});
  EXPECT_EQ(dims.back().id, "d4");
  EXPECT_EQ(next_free_view_id({}), "v1");
  // Ids are compared as whole text, so "v01" does not occupy v1 and "V2" does not occupy v2.
  EXPECT_EQ(next_free_view_id({View{.id = "v01"}, View{.id = "v1"}, View{.id = "V2"}}), "v2");
  // The third id carries the largest 64-bit unsigned number. Adding one to the highest would wrap
  // around, while searching from 1 finds n3. "nX" has no number and blocks nothing.
  const std::vector<std::string_view> notes{"n1", "n2", "n18446744073709551615", "nX"};
  EXPECT_EQ(next_free_id("n", notes), "n3");
}

TEST(RecordEdits, RemovalCascade) {
  DrawingDocument doc;
  // detail2 hangs off detail1, which hangs off front, so removal has to follow parents over more
  // than one level.
  doc.views = {View{.id = "front"},
               View{.id = "detail1", .type = ViewKind::Detail, .parent = "front"},
               View{.id = "side"},
               View{.id = "detail2", .type = ViewKind::Detail, .parent = "detail1"}};
  doc.dimensions = {Dimension{.id = "d1", .view = "detail2"}, Dimension{.id = "d2", .view = "side"},
                    Dimension{.id = "d3", .view = "front"}};
  doc.annotations = {Annotation{.id = "note", .type = AnnotationKind::Note},
                     Annotation{.id = "frame", .type = AnnotationKind::FeatureControlFrame, .dimension = "d1"},
                     Annotation{.id = "mark", .type = AnnotationKind::CenterMark, .view = "detail1"},
                     Annotation{.id = "side-mark", .type = AnnotationKind::CenterMark, .view = "side"},
                     Annotation{.id = "side-frame", .type = AnnotationKind::FeatureControlFrame, .dimension = "d2"}};
  // An id that matches no view is passed over without an error.
  const std::string ids[] = {"front", "nothing"};
  remove_views_and_dependents(doc, ids);
  ASSERT_EQ(doc.views.size(), 1U);
  EXPECT_EQ(doc.views[0].id, "side");
  ASSERT_EQ(doc.dimensions.size(), 1U);
  EXPECT_EQ(doc.dimensions[0].id, "d2");
  std::vector<std::string> left;
  for (const Annotation& a : doc.annotations) left.push_back(a.id);
  // Removing front takes detail1 and detail2, and with them d1 and d3. "frame" goes because its
  // dimension d1 went, and "mark" because detail1 did. The plain note refers to nothing, and the
  // other two belong to side. Dimensions must be settled before the frames that point to them.
  EXPECT_EQ(left, (std::vector<std::string>{"note", "side-mark", "side-frame"}));
}

TEST(RecordEdits, ExplodedGeometry) {
  // Exploded geometry is looked up by the factor written as text with four decimals, so near-equal
  // factors share an entry.
  SourceGeometry<std::string> source{.unexploded = "model", .exploded = {{"2.5000", "x2.5"}, {"0.1000", "x0.1"}}};
  struct Case {
    std::optional<double> explode;
    const char* geometry;
  };
  // 2.50004 rounds to "2.5000" and finds the entry. No factor, zero, a factor that rounds to zero,
  // infinity, and a factor with no entry such as 3.0 all give the unexploded model.
  const Case cases[] = {{2.50004, "x2.5"}, {2.5, "x2.5"}, {0.1, "x0.1"}, {std::nullopt, "model"},
                        {0.0, "model"},   {1e-9, "model"}, {3.0, "model"},
                        {std::numeric_limits<double>::infinity(), "model"}};
  for (const Case& c : cases) {
    EXPECT_EQ(view_source_geometry(source, View{.explode = c.explode}), c.geometry);
  }
  EXPECT_EQ(explode_geometry_key(View{.explode = 2.5}), "2.5000");
  // A detail view uses its own factor, not its parent's.
  EXPECT_EQ(explode_geometry_key(View{.type = ViewKind::Detail, .parent = "v1"}), std::nullopt);
}

}  // namespace
}  // namespace lv::drawing
