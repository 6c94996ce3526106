/*
 * Pins how a JSON value becomes a `DrawingOp`: which spellings are accepted, and the exact message
 * for those that are not. Text goes through `parse` and then `decode`, so the decoder sees a
 * finished JSON value and never the text. An op can be an object with an `op` member or an array
 * whose first element is the tag and whose other elements are the members in a fixed order. One
 * table covers the refusals; the second test then reads the accepted forms back out of the
 * variant.
 */
#include "core/drawing/drawing_op.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kernel/json/json.hpp"

namespace lv::drawing {
namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot be used in a
// function that returns one. On bad text the failure is recorded and a default value returned, and
// the caller carries on.
json::JsonValue parse(std::string_view text) {
  auto v = json::read_raw_json_value(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::JsonValue();
}

std::expected<DrawingOp, json::JsonError> decode(std::string_view text) { return decode_drawing_op(parse(text)); }

// The order is part of the expected message, so a new op has to be inserted at the same place here
// as in the decoder's list.
constexpr std::string_view kAllTags =
    "`add_view`, `update_view`, `move_view`, `remove_view`, `add_dimension`, `update_dimension`, "
    "`remove_dimension`, `add_annotation`, `update_annotation`, `remove_annotation`, `update_title_block`, "
    "`update_sheet`, `add_sheet`, `remove_sheet`, `move_sheet`, `add_dimension_set`, `auto_balloon`, "
    "`auto_dimension`, `rename_drawing`";

// Messages are compared whole, down to quoting and the wording of lists: two choices read "`x` or
// `y`", three or more read "expected one of ...".
TEST(DrawingOp, Refusals) {
  // `message` is a `std::string` because the unknown-tag row is joined together at run time.
  struct Case { const char* json; std::string message; };
  // Neighbouring rows differ on purpose. An empty object and an empty array both lack the tag,
  // while `[true]` has one of the wrong type. A position of one element is reported against the
  // array length, but one of three as elements too many. `-1` and `256` are integers out of range,
  // so "invalid value"; `1.0` is a floating point number and not an index, so "invalid type".
  // Array lengths leave out the tag: `["remove_view"]` has length 0.
  const Case cases[] = {
      {R"("add_view")", R"(invalid type: string "add_view", expected internally tagged enum DrawingOp)"},
      {"null", "invalid type: null, expected internally tagged enum DrawingOp"},
      {"{}", "missing field `op`"},
      {"[]", "missing field `op`"},
      {R"({"id":"view1"})", "missing field `op`"},
      {R"({"op":3})", "invalid type: integer `3`, expected variant identifier"},
      {R"([true])", "invalid type: boolean `true`, expected variant identifier"},
      {R"({"op":"Add_View","view":{}})", "unknown variant `Add_View`, expected one of " + std::string(kAllTags)},
      {R"({"op":"remove_sheet","id":null})", "invalid type: null, expected a string"},
      {R"({"op":"move_sheet","id":"s2","index":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"op":"move_sheet","id":"s2","index":"1"})", R"(invalid type: string "1", expected usize)"},
      {R"({"op":"add_dimension_set","view":"view1","type":"chain","axis":"z","origin":"b0:e1.start","refs":[]})",
       "unknown variant `z`, expected `x` or `y`"},
      {R"({"op":"auto_balloon","replace":null})", "invalid type: null, expected a boolean"},
      {R"({"op":"auto_balloon","side":{"left":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"op":"auto_balloon","side":{}})", "invalid value: map, expected map with a single key"},
      {R"({"op":"auto_balloon","side":{"left":null,"top":null}})", "invalid value: map, expected map with a single key"},
      {R"({"op":"auto_balloon","side":"Left"})",
       "unknown variant `Left`, expected one of `around`, `left`, `right`, `top`, `bottom`"},
      {R"({"op":"auto_balloon","side":3})", "invalid type: integer `3`, expected string or map"},
      {R"({"op":"auto_balloon","spacing":"5"})", R"(invalid type: string "5", expected f64)"},
      {R"({"op":"add_dimension_set","view":"v","type":"Chain","axis":"x","origin":"o","refs":[]})",
       "unknown variant `Chain`, expected one of `ordinate`, `baseline`, `chain`"},
      {R"({"op":"remove_view","id":"view1","patch":{}})", "unknown field `patch`, expected `id`"},
      {R"({"op":"update_view","id":"view1"})", "missing field `patch`"},
      {R"({"op":"update_view","patch":{}})", "missing field `id`"},
      {R"({"op":"update_sheet","patch":{},"index":1})", "unknown field `index`, expected `patch` or `sheet`"},
      {R"({"op":"move_view","id":"view1","index":2})", "unknown field `index`, expected one of `id`, `position`, `sheet`"},
      {R"({"op":"add_sheet","index":1.0})", "invalid type: floating point `1.0`, expected usize"},
      {R"({"op":"move_view","id":"v","position":{}})", "invalid type: map, expected an array of length 2"},
      {R"({"op":"move_view","id":"v","position":[10]})", "invalid length 1, expected an array of length 2"},
      {R"({"op":"move_view","id":"v","position":[1,2,3]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"op":"move_view","id":"v","position":[1,"x"]})", R"(invalid type: string "x", expected f64)"},
      {R"({"op":"add_dimension_set","view":"view1","type":"chain","axis":"x","origin":"b0:e1.start","refs":["b0:e2.end"],"decimals":256})",
       "invalid value: integer `256`, expected u8"},
      {R"({"op":"add_dimension_set","view":"v","type":"chain","axis":"x","origin":"o","refs":[],"decimals":2.5})",
       "invalid type: floating point `2.5`, expected u8"},
      {R"({"op":"add_dimension_set","view":"v","type":"chain","axis":"x","origin":"o","refs":"a"})",
       R"(invalid type: string "a", expected a sequence)"},
      {R"({"op":"add_dimension_set","view":"v","type":"chain","axis":"x","origin":"o","refs":["a",1]})",
       "invalid type: integer `1`, expected a string"},
      // Several problems: the first in key order is reported; missing
      // members only when everything present read cleanly.
      {R"({"op":"add_annotation","zeta":1,"alpha":2})", "unknown field `alpha`, expected `annotation`"},
      {R"({"op":"remove_dimension","id":5,"x":1})", "invalid type: integer `5`, expected a string"},
      {R"({"op":"add_dimension_set","view":"view1"})", "missing field `type`"},
      {R"({"op":"add_dimension_set"})", "missing field `view`"},
      {R"({"op":"rename_drawing","Name":"A"})", "unknown field `Name`, expected `name`"},
      // Array form.
      {R"(["remove_view"])", "invalid length 0, expected struct variant DrawingOp::RemoveView with 1 element"},
      {R"(["update_view","view1"])", "invalid length 1, expected struct variant DrawingOp::UpdateView with 2 elements"},
      {R"(["move_view"])", "invalid length 0, expected struct variant DrawingOp::MoveView with 3 elements"},
      {R"(["add_dimension_set","view1","chain","x","b0:e1.start"])",
       "invalid length 4, expected struct variant DrawingOp::AddDimensionSet with 7 elements"},
      {R"(["rename_drawing","A","B"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["auto_dimension",null,true,1])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["auto_balloon","v",null])", "invalid type: null, expected a boolean"},
      {R"(["move_sheet","s1",-2])", "invalid value: integer `-2`, expected usize"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto op = decode(c.json);
    // Stops at the first row that decodes, since `error()` has no meaning for a decoded op.
    ASSERT_FALSE(op.has_value());
    EXPECT_EQ(op.error().message, c.message);
    // The decoder works on a value that is already parsed, so it has no place in the text to
    // report.
    EXPECT_FALSE(op.error().has_position());
  }
}

// Checks the defaults, the equivalent spellings and the member order of the array form. Each
// `ASSERT_TRUE` guards the dereference after it, and `std::get` throws if the op decoded to
// another alternative.
TEST(DrawingOp, RecordsRead) {
  const auto balloon = decode(R"({"op":"auto_balloon"})");
  ASSERT_TRUE(balloon);
  const auto& b = std::get<AutoBalloon>(*balloon);
  // Left-out members stay unset, which differs from being set to zero; only `replace` is a plain
  // flag, and it starts as false.
  EXPECT_FALSE(b.view || b.spacing || b.side);
  EXPECT_FALSE(b.replace);
  // A bare tag in an array and explicit nulls mean the same as leaving the members out. That holds
  // for optional members only: `replace` must be a boolean, and null is refused for it in the
  // table above.
  for (const char* same : {R"(["auto_balloon"])", R"({"op":"auto_balloon","view":null,"side":null})"}) {
    const auto other = decode(same);
    ASSERT_TRUE(other) << same;
    const auto& o = std::get<AutoBalloon>(*other);
    EXPECT_FALSE(o.view || o.spacing || o.side || o.replace) << same;
  }
  // A choice without data can be written as its name or as a map with that one key holding null or
  // an empty object. In the array form nulls keep the places of `view` and `spacing`, so that
  // "left" falls in the fourth place after the tag.
  for (const char* left : {R"({"op":"auto_balloon","side":"left"})", R"({"op":"auto_balloon","side":{"left":null}})",
                           R"({"op":"auto_balloon","side":{"left":{}}})", R"(["auto_balloon",null,false,null,"left"])"}) {
    const auto op = decode(left);
    ASSERT_TRUE(op) << left;
    EXPECT_EQ(std::get<AutoBalloon>(*op).side, BalloonSide::Left) << left;
  }
  // Fixes the order of the array form as view, replace, spacing, side. Reordering the members in
  // the decoder would break callers that use it.
  const auto full = decode(R"(["auto_balloon","v2",true,7.5,"bottom"])");
  ASSERT_TRUE(full);
  const auto& f = std::get<AutoBalloon>(*full);
  EXPECT_EQ(f.view, "v2");
  EXPECT_TRUE(f.replace);
  EXPECT_EQ(f.spacing, 7.5);
  EXPECT_EQ(f.side, BalloonSide::Bottom);

  const auto none = decode(R"({"op":"auto_dimension"})");
  const auto empty = decode(R"({"op":"auto_dimension","views":[]})");
  const auto null_views = decode(R"({"op":"auto_dimension","views":null,"replace":true})");
  ASSERT_TRUE(none && empty && null_views);
  // No `views` member and a null one both leave the list unset, whereas `[]` gives a list that is
  // present and empty. The op keeps the two apart, so code that applies it can tell them apart
  // too.
  EXPECT_FALSE(std::get<AutoDimension>(*none).views.has_value());
  EXPECT_EQ(std::get<AutoDimension>(*empty).views, std::vector<std::string>{});
  EXPECT_FALSE(std::get<AutoDimension>(*null_views).views.has_value());
  EXPECT_TRUE(std::get<AutoDimension>(*null_views).replace);

  for (const char* text : {R"({"op":"add_sheet"})", R"({"op":"add_sheet","sheet":null,"index":null})", R"(["add_sheet"])"}) {
    const auto op = decode(text);
    ASSERT_TRUE(op) << text;
    EXPECT_FALSE(std::get<AddSheet>(*op).sheet || std::get<AddSheet>(*op).index) << text;
  }
  const auto sheet = decode(R"({"op":"add_sheet","sheet":{"id":"s2"},"index":1})");
  ASSERT_TRUE(sheet);
  // The sheet is carried as raw JSON and compared as such; decoding the op does not check the
  // record inside it.
  EXPECT_EQ(std::get<AddSheet>(*sheet).sheet, parse(R"({"id":"s2"})"));
  EXPECT_EQ(std::get<AddSheet>(*sheet).index, 1u);

  // `view` is required, yet null counts as present and is passed on unchanged. Only a missing
  // member is refused at this stage.
  const auto view = decode(R"({"op":"add_view","view":null})");
  ASSERT_TRUE(view);
  EXPECT_TRUE(std::get<AddView>(*view).view.is_null());

  const auto move = decode(R"({"op":"move_view","id":"view1","position":[10,20.5]})");
  ASSERT_TRUE(move);
  // Integers are accepted where a floating point number is expected, so 10 reads as 10.0.
  EXPECT_EQ(std::get<MoveView>(*move).position, (core::Point2{10.0, 20.5}));
  EXPECT_FALSE(std::get<MoveView>(*move).sheet);
  // Trailing optional members may be dropped from the array form: position and sheet are missing
  // here and the op still decodes, while `["move_view"]` without its id is refused.
  const auto short_move = decode(R"(["move_view","view1"])");
  ASSERT_TRUE(short_move);
  EXPECT_EQ(std::get<MoveView>(*short_move).id, "view1");

  // The elements after the tag are view, type, axis, origin, refs, position and decimals. The null
  // holds the place of the position so that 2 is read as decimals; the axis uses the single-key
  // map form.
  const auto set = decode(R"(["add_dimension_set","view1","chain",{"y":null},"b0:e1.start",["b0:e2.end","b0:e3.end"],null,2])");
  ASSERT_TRUE(set) << set.error().message;
  const auto& s = std::get<AddDimensionSet>(*set);
  EXPECT_EQ(s.type, DimensionSetType::Chain);
  EXPECT_EQ(s.axis, DimensionSetAxis::Y);
  EXPECT_EQ(s.origin, "b0:e1.start");
  EXPECT_EQ(s.refs, (std::vector<std::string>{"b0:e2.end", "b0:e3.end"}));
  EXPECT_FALSE(s.position);
  EXPECT_EQ(s.decimals, 2);

  // The tag stands last here, so the decoder has to find `op` wherever it is in the object before
  // it can judge the other members.
  const auto sheet_update = decode(R"({"sheet":"s3","patch":{"size":"A2"},"op":"update_sheet"})");
  ASSERT_TRUE(sheet_update);
  EXPECT_EQ(std::get<UpdateSheet>(*sheet_update).sheet, "s3");
  const auto rename = decode(R"(["rename_drawing",""])");
  ASSERT_TRUE(rename);
  // An empty name is a valid string to the decoder. Refusing blank names is left to the step that
  // applies the edit.
  EXPECT_EQ(std::get<RenameDrawing>(*rename).name, "");
  const auto moved = decode(R"({"op":"move_sheet","id":"s1","index":0})");
  ASSERT_TRUE(moved);
  // Zero is a real index and must not be confused with an index that was not given.
  EXPECT_EQ(std::get<MoveSheet>(*moved).index, 0u);
}

}  // namespace
}  // namespace lv::drawing
