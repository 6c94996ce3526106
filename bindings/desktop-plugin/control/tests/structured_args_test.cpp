/*
 * Checks the readers for structured arguments: sketch and assembly drags, BOM structure words,
 * component lists, mate references and the section setting. Most tests are tables in which an
 * empty error text means that the value must read, and any other text must match the reader's
 * message exactly. The tables also fix where the readers differ, such as which of them refuse
 * unknown members and which let them pass.
 */
#include "bindings/desktop-plugin/control/structured_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "bindings/desktop-plugin/control/tests/check_fixture.hpp"
#include "core/document/sketch_session.hpp"
#include "core/document/tests/part_fixture.hpp"

namespace lv::desktop_plugin::control {
namespace {

using document::testing::parse_json;

TEST(StructuredArgs, SketchDragForms) {
  struct Case {
    std::string_view value;
    std::string_view error;  // empty: reads
  };
  // An object is read by member names and an array by position. Only the last field, `grab`, may
  // be missing from the array: two elements read, one does not. Unlike a section setting, a drag
  // refuses members it does not know. Too few elements and too many give differently worded
  // errors.
  const Case cases[] = {
      {R"({"entityId": "l1", "point": [1, 2]})", ""},
      {R"(["l1", [1, 2], null])", ""},
      {R"(["l1", [1, 2]])", ""},
      {R"(["l1"])", "invalid length 1, expected struct DragSpec with 3 elements"},
      {R"(["l1", [1, 2], null, 1])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"entityId": "l1", "extra": 1, "point": [1, 2]})",
       "unknown field `extra`, expected one of `entityId`, `point`, `grab`"},
      {R"({"entityId": "l1", "point": [1, 2, 3]})", "invalid length 3, expected 2 elements in sequence"},
      {R"(7)", "invalid type: integer `7`, expected struct DragSpec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto drag = document::read_drag_spec(parse_json(c.value));
    if (c.error.empty()) {
      ASSERT_TRUE(drag.has_value()) << drag.error();
      // The result is an optional inside an expected, so a read without an error does not yet mean
      // that there is a drag; both layers are checked before the fields are used.
      ASSERT_TRUE(drag->has_value());
      EXPECT_EQ((*drag)->entity_id, "l1");
      EXPECT_EQ((*drag)->point, (part::Vec2{1, 2}));
      EXPECT_FALSE((*drag)->grab.has_value());
    } else {
      ASSERT_FALSE(drag.has_value());
      EXPECT_EQ(drag.error(), c.error);
    }
  }
}

TEST(StructuredArgs, AssemblyDragForms) {
  // What both accepted forms below must give, the object and the array alike. The three parts
  // differ, so a mix-up of grab and target would show.
  const AssemblyDrag expected{"c1", {1, 2, 3}, {4, 5.5, -6}};
  struct Case {
    std::string_view value;
    std::string_view error;
  };
  // All three fields are required, so an array of two is refused here although a sketch drag may
  // leave out its last one. An unknown member is refused even when the rest is complete, and a
  // number written as a string is not converted.
  const Case cases[] = {
      {R"({"component": "c1", "grab": [1, 2, 3], "target": [4, 5.5, -6]})", ""},
      {R"(["c1", [1, 2, 3], [4, 5.5, -6]])", ""},
      {R"({"component": "c1", "grab": [1, 2, 3]})", "missing field `target`"},
      {R"({"grab": [1, 2, 3]})", "missing field `component`"},
      {R"(["c1", [1, 2, 3]])", "invalid length 2, expected struct AssemblyDrag with 3 elements"},
      {R"([])", "invalid length 0, expected struct AssemblyDrag with 3 elements"},
      {R"(["c1", [1, 2, 3], [4, 5, 6], 7])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"component": "c1", "grab": [1, 2], "target": [4, 5, 6]})",
       "invalid length 2, expected an array of length 3"},
      {R"({"component": "c1", "grab": [1, 2, "3"], "target": [4, 5, 6]})",
       "invalid type: string \"3\", expected f64"},
      {R"({"a": 1, "component": "c1", "grab": [1, 2, 3], "target": [4, 5, 6]})",
       "unknown field `a`, expected one of `component`, `grab`, `target`"},
      {R"("c1")", "invalid type: string \"c1\", expected struct AssemblyDrag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto drag = read_assembly_drag(parse_json(c.value));
    if (c.error.empty()) {
      ASSERT_TRUE(drag.has_value()) << drag.error();
      EXPECT_EQ(*drag, expected);
    } else {
      ASSERT_FALSE(drag.has_value());
      EXPECT_EQ(drag.error(), c.error);
    }
  }
}

TEST(StructuredArgs, BomStructureAndComponentLists) {
  struct Word {
    std::string_view value;
    std::optional<BomStructure> read;
  };
  // A structure is either a plain word or an object with exactly one member whose value is null.
  // Hence `{"indented": null}` reads, while the value 1, an empty object and two members do not.
  // Words are matched with their case.
  const Word words[] = {
      {R"("indented")", BomStructure::Indented}, {R"({"indented": null})", BomStructure::Indented},
      {R"("top")", BomStructure::Top},           {R"({"indented": 1})", std::nullopt},
      {R"({"indented": {}})", std::nullopt},     {R"({"top": null, "flat": null})", std::nullopt},
      {R"({})", std::nullopt},                   {R"("Indented")", std::nullopt},
      {"3", std::nullopt},                       {R"(["flat"])", std::nullopt},
  };
  for (const Word& w : words) {
    SCOPED_TRACE(w.value);
    const auto read = read_bom_structure(parse_json(w.value));
    // Stops the test on a mismatch, so past this line either both sides hold a value or neither
    // does, and the comparison below may dereference both.
    ASSERT_EQ(read.has_value(), w.read.has_value());
    if (read) { EXPECT_EQ(*read, *w.read); }
  }
  // Order and repeats are kept: c1 stays in the list twice.
  const auto ids = read_component_list(parse_json(R"(["c1", "c2", "c1"])"));
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(*ids, (std::vector<std::string>{"c1", "c2", "c1"}));
  // One element that is not a string refuses the whole list, and a lone string is not taken as a
  // list of one.
  EXPECT_FALSE(read_component_list(parse_json(R"(["c1", 2])")).has_value());
  EXPECT_FALSE(read_component_list(parse_json(R"("c1")")).has_value());
}

TEST(StructuredArgs, MateReferencesWithSelectors) {
  // Wraps the row's text as parameter `a`, the same name that is passed to mate_ref_param and
  // comes back in its messages.
  const auto params = [](std::string_view a) { return parse_json(R"({"a": )" + std::string(a) + "}"); };
  struct Case {
    std::string_view a;
    std::string_view error;
  };
  // A value that is not an object, null and an array included, is reported as missing; only an
  // object gets as far as the "invalid mate reference" errors. Numbers in a selector may also be
  // expression texts, as "w" beside 0 and 1.5 in `near`, but a boolean is neither. Directions are
  // matched with their case, so `+z` is refused.
  const Case cases[] = {
      {R"({"component": "c1", "face": {"normal": "+Z"}})", ""},
      {R"({"component": "c1", "face": {"radius": "d / 2", "surface": "cylinder"}})", ""},
      {R"({"component": "c1", "edge": {"near": [["w", 0, 1.5]], "type": "circle"}})", ""},
      {R"({"component": "c1", "face": {"normal": "+z"}})",
       "invalid mate reference 'a': unknown variant `+z`, expected one of `+X`, `-X`, `+Y`, `-Y`, `+Z`, `-Z`"},
      {R"({"component": "c1", "face": {"radius": true}})",
       "invalid mate reference 'a': data did not match any variant of untagged enum Expr"},
      {R"({"component": "c1", "edge": {"near": [[1, 2]]}})",
       "invalid mate reference 'a': invalid length 2, expected an array of length 3"},
      {R"({"face": {"normal": "+Z"}})", "invalid mate reference 'a': missing field `component`"},
      {"null", "missing object parameter 'a' (a mate reference)"},
      {R"(["c1"])", "missing object parameter 'a' (a mate reference)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    const auto ref = mate_ref_param(params(c.a), "a");
    if (c.error.empty()) {
      ASSERT_TRUE(ref.has_value()) << ref.error().message;
      EXPECT_EQ(ref->component, "c1");
    } else {
      ASSERT_FALSE(ref.has_value());
      EXPECT_EQ(ref.error(), bad_request_error(std::string(c.error)));
    }
  }
  // An expression radius stays the text, unevaluated.
  const auto ref = mate_ref_param(params(R"({"component": "c1", "face": {"radius": "d / 2"}})"), "a");
  ASSERT_TRUE(ref.has_value() && ref->face.has_value());
  ASSERT_TRUE(ref->face->radius.has_value());
  EXPECT_EQ(*ref->face->radius, part::Expr(std::string("d / 2")));
}

TEST(StructuredArgs, SectionSetting) {
  struct Case {
    std::string_view value;
    std::string_view inner;  // empty: valid
  };
  // Axis, offset and flip are checked in that order and the first failure is reported: with offset
  // "1" and flip 1 the error is about the offset. Null for offset or flip counts as not given, and
  // unknown members are ignored. The only word accepted is "off" in lower case.
  const Case cases[] = {
      {R"("off")", ""},
      {R"({"axis": "x", "offset": -2, "flip": true, "other": 1})", ""},
      {R"({"axis": "z", "offset": null, "flip": null})", ""},
      {R"({"axis": "y", "offset": 2.5})", ""},
      {R"("OFF")", R"(use "off" or {axis, offset?, flip?})"},
      {"null", R"(use "off" or {axis, offset?, flip?})"},
      {"3", R"(use "off" or {axis, offset?, flip?})"},
      {R"(["x"])", R"(use "off" or {axis, offset?, flip?})"},
      {"{}", R"(axis must be "x", "y" or "z")"},
      {R"({"axis": "X"})", R"(axis must be "x", "y" or "z")"},
      {R"({"axis": "xy", "offset": "1"})", R"(axis must be "x", "y" or "z")"},
      {R"({"axis": "x", "offset": "1", "flip": 1})", "offset must be a number (mm)"},
      {R"({"axis": "x", "flip": 1})", "flip must be a boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The table holds only the inner part of each message; the common prefix is added here, and a
    // valid row passes an empty text on to expect_check.
    testing::expect_check(validate_section(parse_json(c.value)),
                          c.inner.empty() ? "" : "invalid section: " + std::string(c.inner));
  }
}

}  // namespace
}  // namespace lv::desktop_plugin::control
