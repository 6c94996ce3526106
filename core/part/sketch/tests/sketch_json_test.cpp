/*
 * Feeds JSON literals to the sketch readers and checks either the text the writers give back or
 * the exact error message. Data runs from literal to parsed value to typed record to written text,
 * and the round-trip helper reads that text once more to prove that the record survives. Inputs
 * vary in member order, tag form and array or object shape, while the expected output has one
 * fixed shape with the tag first and default members left out. Messages are compared as whole
 * strings in the tables, so a change of wording in a reader shows up here. The tests share no
 * state.
 */
#include "core/part/sketch/sketch_json.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "kernel/json/text_reader.hpp"

namespace lv::part {
namespace {

// A literal that doesn't parse marks the test as failed but doesn't stop it: the caller gets a
// default value and carries on, so a second failure about that value may follow the first.
json::JsonValue parse(std::string_view text) {
  auto v = json::read_raw_json_value(text);
  // The fatal ASSERT macros need a function returning void, so a helper that returns a value
  // records the failure this way instead.
  if (!v) ADD_FAILURE() << "bad test JSON: " << text;
  return v ? *v : json::JsonValue();
}

// Reads the text, writes the record, reads the written text again and returns it. The caller
// compares the returned text, while this function compares the two records, so both the wording
// and the content are covered. T must be given by the caller, since it can't be deduced from the
// arguments.
template <class T, class Read, class Write>
std::string round_trip(const std::string& text, Read read, Write write) {
  const auto first = read(parse(text));
  // A failed read becomes the returned string, so the caller's text comparison fails and prints
  // the reader's message. It also keeps the dereference below from running on an error.
  if (!first) return "read failed: " + first.error().message;
  std::string out;
  json::JsonWriter w(out);
  write(w, *first);
  // This read takes the writer's output and not the input, so it shows that leaving out a default
  // loses nothing: a dropped false has to come back as false.
  const auto again = read(parse(out));
  if (!again) return "re-read failed: " + again.error().message;
  // Non-fatal, so the text is still returned and the caller's own comparison runs as well.
  EXPECT_EQ(*again, *first) << out;
  return out;
}

std::string entity_round_trip(const std::string& text) {
  return round_trip<SketchEntity>(text, read_sketch_entity, write_sketch_entity);
}

// A kind can be given by name or by index, and an entity as an object or as an array with the kind
// in front. Whatever the input form, the output is an object with the kind's name first and the
// members in a fixed order.
TEST(SketchJson, EntitiesReadAndWriteBack) {
  struct Case {
    std::string in;
    std::string out;
  };
  // In an array each slot after the kind has a fixed meaning and trailing optional members may be
  // missing. For the line row, "l1" is the id, [0,0] the start, [10,0] the end, true the
  // construction flag and the last object the projected reference. Null, false, the font "sans",
  // the alignment "left" and the angle 0 are read but not written back. Plain names also come as a
  // map with one key, such as {"control":null} or {"mono":{}}, and are written as bare strings.
  const Case cases[] = {
      {R"({"id":"p1","at":[1,2.5],"type":"point"})", R"({"type":"point","id":"p1","at":[1,2.5]})"},
      {R"(["point","p1",[1,2]])", R"({"type":"point","id":"p1","at":[1,2]})"},
      {R"(["line","l1",[0,0],[10,0],true,{"edge":[1,2,3],"body":"b1"}])",
       R"({"type":"line","id":"l1","start":[0,0],"end":[10,0],"construction":true,"projected":{"edge":[1.0,2.0,3.0],"body":"b1"}})"},
      {R"({"type":2,"id":"a","center":[0,0],"start":[1,0],"end":[0,1],"construction":false,"projected":null})",
       R"({"type":"arc","id":"a","center":[0,0],"start":[1,0],"end":[0,1]})"},
      // The name of the projected edge, and none (null or absent) as old
      // files hold it.
      {R"({"type":"line","id":"l1","start":[0,0],"end":[10,0],"projected":{"edge":[1,2,3],"name":{"name":"f1.top|f1.back","kind":"line","axis":"X"}}})",
       R"({"type":"line","id":"l1","start":[0,0],"end":[10,0],"projected":{"edge":[1.0,2.0,3.0],"name":{"name":"f1.top|f1.back","kind":"line","axis":"X"}}})"},
      {R"({"type":"point","id":"p","at":[0,0],"projected":{"edge":[1,2,3],"body":"b1","name":null}})",
       R"({"type":"point","id":"p","at":[0,0],"projected":{"edge":[1.0,2.0,3.0],"body":"b1"}})"},
      {R"({"type":"circle","id":"c","center":[0,0],"radius":5,"projected":[[0,0,1]]})",
       R"({"type":"circle","id":"c","center":[0,0],"radius":5,"projected":{"edge":[0.0,0.0,1.0]}})"},
      {R"({"type":"spline","id":"s","points":[[0,0],[1,1],[2,0]],"kind":{"control":null},"degree":2,"knots":[0,0,0,1,1,1],"weights":[1,2,1],"closed":false})",
       R"({"type":"spline","id":"s","points":[[0,0],[1,1],[2,0]],"kind":"control","degree":2,"knots":[0,0,0,1,1,1],"weights":[1,2,1]})"},
      {R"({"type":"spline","id":"s","points":[[0,0],[1,1]],"startTangent":[1,0],"endTangent":[0,-1],"closed":true})",
       R"({"type":"spline","id":"s","points":[[0,0],[1,1]],"closed":true,"startTangent":[1,0],"endTangent":[0,-1]})"},
      {R"({"type":"ellipse","id":"e","center":[0,0],"major":[5,0],"minorRadius":2.5})",
       R"({"type":"ellipse","id":"e","center":[0,0],"major":[5,0],"minorRadius":2.5})"},
      {R"(["elliptical_arc","e",[0,0],[5,0],2,[5,0],[0,2]])",
       R"({"type":"elliptical_arc","id":"e","center":[0,0],"major":[5,0],"minorRadius":2,"start":[5,0],"end":[0,2]})"},
      {R"(["slot","s",[0,0],[10,0],4])", R"({"type":"slot","id":"s","start":[0,0],"end":[10,0],"width":4})"},
      {R"(["arc_slot","s",[0,0],[10,0],[0,10],2,true])",
       R"({"type":"arc_slot","id":"s","center":[0,0],"start":[10,0],"end":[0,10],"width":2,"construction":true})"},
      {R"({"type":"text","id":"t","at":[0,0],"text":"Hi","height":5,"font":{"mono":{}},"bold":true,"italic":true,"angle":30,"align":"center","spacing":0.5})",
       R"({"type":"text","id":"t","at":[0,0],"text":"Hi","height":5,"font":"mono","bold":true,"italic":true,"angle":30,"align":"center","spacing":0.5})"},
      {R"({"type":"text","id":"t","at":[0,0],"text":"Hi","height":5,"font":"sans","align":"left","angle":0})",
       R"({"type":"text","id":"t","at":[0,0],"text":"Hi","height":5})"},
      {R"(["conic","k",[0,0],[2,0],[1,1],0.5])",
       R"({"type":"conic","id":"k","start":[0,0],"end":[2,0],"control":[1,1],"rho":0.5})"},
  };
  for (const auto& c : cases) EXPECT_EQ(entity_round_trip(c.in), c.out) << c.in;
}

// Each row holds one input and the full message it must give. Some rows contain more than one
// mistake or come close to a valid form, so they also fix which check runs first.
TEST(SketchJson, EntityReadingErrors) {
  struct Case {
    std::string in;
    std::string message;
  };
  // Array lengths are counted without the kind: ["point","p"] is reported as length 1 out of the 4
  // members id, at, construction and projected, and the row with five values after the kind as
  // length 5. Too few and too many elements are worded differently. With eleven kinds the highest
  // index is 10, so 11 is out of range, while -1 isn't taken as an index at all. A degree must be
  // an integer token that fits u32: 3.0 is refused although it is whole, and 4294967296 is one
  // above the maximum.
  const Case cases[] = {
      {R"("line")", "invalid type: string \"line\", expected internally tagged enum SketchEntity"},
      {R"(7)", "invalid type: integer `7`, expected internally tagged enum SketchEntity"},
      {R"({"id":"p","at":[0,0]})", "missing field `type`"},
      {R"([])", "missing field `type`"},
      {R"({"type":"Line","id":"l"})",
       "unknown variant `Line`, expected one of `point`, `line`, `arc`, `circle`, `spline`, `ellipse`, "
       "`elliptical_arc`, `slot`, `arc_slot`, `text`, `conic`"},
      {R"({"type":11,"id":"l"})", "invalid value: integer `11`, expected variant index 0 <= i < 11"},
      {R"({"type":-1,"id":"l"})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"type":null,"id":"l"})", "invalid type: null, expected variant identifier"},
      // The kind is settled before any member.
      {R"({"type":"Line","id":5})",
       "unknown variant `Line`, expected one of `point`, `line`, `arc`, `circle`, `spline`, `ellipse`, "
       "`elliptical_arc`, `slot`, `arc_slot`, `text`, `conic`"},
      {R"({"type":"circle","id":"c","center":[0,0],"radius":"5"})", "invalid type: string \"5\", expected f64"},
      {R"({"type":"point","id":"p","at":{"u":0,"v":0}})", "invalid type: map, expected an array of length 2"},
      {R"({"type":"point","id":"p","at":[1,2,3]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"point","id":"p","at":[1]})", "invalid length 1, expected an array of length 2"},
      {R"({"type":"point","id":"p","at":[0,0],"construction":null})", "invalid type: null, expected a boolean"},
      {R"({"type":"point","id":"p","at":[0,0],"radius":1})",
       "unknown field `radius`, expected one of `id`, `at`, `construction`, `projected`"},
      {R"({"type":"slot","id":"s","start":[0,0],"end":[1,0],"width":1,"projected":null})",
       "unknown field `projected`, expected one of `id`, `start`, `end`, `width`, `construction`"},
      {R"({"type":"spline","id":"s","points":[],"degree":3.0})", "invalid type: floating point `3.0`, expected u32"},
      {R"({"type":"spline","id":"s","points":[],"degree":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"type":"spline","id":"s","points":[],"degree":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"spline","id":"s","points":{}})", "invalid type: map, expected a sequence"},
      {R"({"type":"text","id":"t","at":[0,0],"text":"x","height":1,"font":{"mono":1}})",
       "invalid type: integer `1`, expected unit"},
      {R"({"type":"text","id":"t","at":[0,0],"text":"x","height":1,"font":{}})",
       "invalid value: map, expected map with a single key"},
      {R"({"type":"text","id":"t","at":[0,0],"text":"x","height":1,"font":1})",
       "invalid type: integer `1`, expected string or map"},
      {R"({"type":"text","id":"t","at":[0,0],"text":"x","height":1,"align":"middle"})",
       "unknown variant `middle`, expected one of `left`, `center`, `right`"},
      {R"({"type":"spline","id":"s","points":[],"kind":"bezier"})", "unknown variant `bezier`, expected `fit` or `control`"},
      {R"({"type":"line","id":"l","start":[0,0]})", "missing field `end`"},
      {R"(["point","p"])", "invalid length 1, expected struct PointEntity with 4 elements"},
      {R"(["line","l",[0,0]])", "invalid length 2, expected struct LineEntity with 5 elements"},
      {R"(["point","p",[0,0],false,null,1])", "invalid length 5, expected 4 elements in sequence"},
      {R"({"type":"point","id":"p","at":[0,0],"projected":[]})",
       "invalid length 0, expected struct ProjectedRef with 3 elements"},
      {R"({"type":"point","id":"p","at":[0,0],"projected":"e"})",
       "invalid type: string \"e\", expected struct ProjectedRef"},
      {R"({"type":"point","id":"p","at":[0,0],"projected":{"edge":[0,0,0],"face":1}})",
       "unknown field `face`, expected one of `edge`, `body`, `name`"},
  };
  for (const auto& c : cases) {
    const auto r = read_sketch_entity(parse(c.in));
    // Fatal, because the next line asks for the error, which exists only when the read failed. The
    // first row that reads successfully therefore ends the test, and the streamed input tells
    // which row it was.
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(r.error().message, c.message) << c.in;
  }
  // Readers accept what the curve layer refuses later.
  EXPECT_TRUE(read_sketch_entity(parse(R"({"type":"spline","id":"s","points":[],"degree":3})")).has_value());
  // The same position that the numeric kind uses in JSON, where 10 also selects a conic.
  // Reordering the kinds would change the meaning of such files.
  EXPECT_EQ(sketch_entity_kind_field("conic"), 10u);
  // This error is a plain string and not a record with a message. The 26 characters end one letter
  // into the word after the comma, so the check covers the refused name and the start of the
  // wording but not the list of names.
  EXPECT_EQ(sketch_entity_kind_field("Conic").error().substr(0, 26), "unknown variant `Conic`, e");
}

// The pick point of a projected entity is written as float text even when
// whole, while the entity's own coordinates follow the integral rule.
TEST(SketchJson, ProjectedEdgeIsWrittenAsFloats) {
  struct Case {
    core::Point3 edge;
    std::string expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The rows cover the edges of float text: 10.0 keeps its fraction, negative zero keeps its sign,
  // 1e16 takes exponent form, and NaN and both infinities become null because JSON has no number
  // for them. In each row the point's own position, 2.0 and 3.0, must come out as 2 and 3 beside
  // them.
  const Case cases[] = {
      {{1.0, 2.0, 10.0}, R"({"type":"point","id":"p","at":[2,3],"projected":{"edge":[1.0,2.0,10.0]}})"},
      {{-0.0, 1e16, 0.25}, R"({"type":"point","id":"p","at":[2,3],"projected":{"edge":[-0.0,1e+16,0.25]}})"},
      {{nan, inf, -inf}, R"({"type":"point","id":"p","at":[2,3],"projected":{"edge":[null,null,null]}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Built directly and not parsed, since NaN and infinity can't be put into a JSON literal.
    // Members not named here keep their defaults, and so the expected text has no construction
    // flag.
    const SketchEntity e = PointEntity{.id = "p", .at = {2.0, 3.0}, .projected = ProjectedRef{.edge = c.edge}};
    std::string out;
    json::JsonWriter w(out);
    write_sketch_entity(w, e);
    EXPECT_EQ(out, c.expected);
  }
  // Whole floats read back as the same point.
  const auto back = read_sketch_entity(parse(R"({"type":"point","id":"p","at":[2,3],"projected":{"edge":[1.0,2.0,10.0]}})"));
  // Fatal, so that the lines below don't dereference a failed read.
  ASSERT_TRUE(back.has_value());
  // std::get throws if the entity isn't a point, so the kind is checked too. The comparison of
  // doubles can be exact because 1, 2 and 10 have exact binary forms.
  EXPECT_EQ(std::get<PointEntity>(*back).projected->edge, (core::Point3{1.0, 2.0, 10.0}));
}

// A list is read in full or not at all. The error of the failing element is passed on unchanged,
// without its position in the list.
TEST(SketchJson, EntityListStopsAtFirstBadElement) {
  const auto ok = read_sketch_entities(parse(R"([["point","a",[0,0]],["line","b",[0,0],[1,1]]])"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->size(), 2u);
  // Element 1 lacks its position and element 2 has an unknown kind. Getting the message of element
  // 1 shows that reading goes from front to back and stops at once; a reader that checked all
  // kinds first would report "nope".
  const auto bad = read_sketch_entities(parse(R"([["point","a",[0,0]],["point","b"],["nope"]])"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "invalid length 1, expected struct PointEntity with 4 elements");
  // Null doesn't stand for an empty list, although it does stand for an absent value in some
  // optional members.
  EXPECT_EQ(read_sketch_entities(parse("null")).error().message, "invalid type: null, expected a sequence");
}

// Unlike entities, these records have no kind in front of the array form: the type is an ordinary
// member, and the id comes first and may be null.
TEST(SketchJson, ConstraintsAndDimensions) {
  const auto c_trip = [](const std::string& t) {
    return round_trip<SketchConstraint>(t, read_sketch_constraint, write_sketch_constraint);
  };
  const auto d_trip = [](const std::string& t) {
    return round_trip<SketchDimension>(t, read_sketch_dimension, write_sketch_dimension);
  };
  EXPECT_EQ(c_trip(R"({"type":"coincident","refs":["a.end","b.start"]})"),
            R"({"type":"coincident","refs":["a.end","b.start"]})");
  // A null id counts as absent and isn't written, and the type may be a map with one key whose
  // value is null. An empty refs list is still written, because refs is a required member.
  EXPECT_EQ(c_trip(R"({"id":null,"type":{"parallel":null},"refs":[]})"), R"({"type":"parallel","refs":[]})");
  EXPECT_EQ(c_trip(R"(["c1","fix",["p"]])"), R"({"id":"c1","type":"fix","refs":["p"]})");
  EXPECT_EQ(d_trip(R"({"type":"distance","refs":["a","b"],"value":10,"reference":false})"),
            R"({"type":"distance","refs":["a","b"],"value":10})");
  // The slots are id, type, refs, value, label and reference. The value "ang*2" stays a string
  // through both reads, so an expression is carried along and not evaluated. The reference flag is
  // written here because it is true; the row above drops it when false.
  EXPECT_EQ(d_trip(R"(["d1","angle",["l1","l2"],"ang*2",[10,5.5],true])"),
            R"({"id":"d1","type":"angle","refs":["l1","l2"],"value":"ang*2","label":[10,5.5],"reference":true})");
  // The null holds the place of the missing id; without it "radius" would land in the id slot.
  // Label and reference are at the end and can simply be left off.
  EXPECT_EQ(d_trip(R"([null,"radius",["c"],2.5])"), R"({"type":"radius","refs":["c"],"value":2.5})");

  struct Case {
    // Selects the reader for the row: true for a dimension, false for a constraint.
    bool dimension;
    std::string in;
    std::string message;
  };
  // Here all elements count towards the length, so ["c","fix"] is length 2 of 3. The type takes a
  // name or a map with one key but no index, so 3 is refused although an entity's kind may be a
  // number. The reference flag may be absent but not null. A value must be a number or an
  // expression string, and true matches neither, which gives a message about the pair of forms
  // instead of one type.
  const Case cases[] = {
      {false, R"({"type":"coincident","refs":[],"value":1})", "unknown field `value`, expected one of `id`, `type`, `refs`"},
      {false, R"({"type":"Parallel","refs":[]})",
       "unknown variant `Parallel`, expected one of `coincident`, `horizontal`, `vertical`, `parallel`, "
       "`perpendicular`, `tangent`, `equal`, `midpoint`, `concentric`, `fix`, `symmetric`, `point_on_line`, "
       "`point_on_circle`, `curvature`"},
      {false, R"({"type":{"fix":null,"equal":null},"refs":[]})", "invalid value: map, expected map with a single key"},
      {false, R"({"type":3,"refs":[]})", "invalid type: integer `3`, expected string or map"},
      {false, R"({"type":"fix"})", "missing field `refs`"},
      {false, R"({"type":"fix","refs":[1]})", "invalid type: integer `1`, expected a string"},
      {false, R"(["c","fix"])", "invalid length 2, expected struct SketchConstraint with 3 elements"},
      {false, R"(["c","fix",[],1])", "invalid length 4, expected 3 elements in sequence"},
      {false, R"("fix")", "invalid type: string \"fix\", expected struct SketchConstraint"},
      {true, R"({"type":"length","refs":["l"]})", "missing field `value`"},
      {true, R"({"type":"length","refs":["l"],"value":1,"reference":null})", "invalid type: null, expected a boolean"},
      {true, R"({"type":"length","refs":["l"],"value":1,"label":[1]})", "invalid length 1, expected an array of length 2"},
      {true, R"({"type":"length","refs":["l"],"value":1,"label":[1,2,3]})", "invalid length 3, expected 2 elements in sequence"},
      {true, R"({"type":"length","refs":["l"],"value":true})", "data did not match any variant of untagged enum Expr"},
      {true, R"(["d","length",["l"]])", "invalid length 3, expected struct SketchDimension with 6 elements"},
  };
  for (const auto& c : cases) {
    const auto v = parse(c.in);
    // Each row has to be an input that fails to read, since the error is taken without a check
    // beforehand.
    const std::string message =
        c.dimension ? read_sketch_dimension(v).error().message : read_sketch_constraint(v).error().message;
    EXPECT_EQ(message, c.message) << c.in;
  }
  // An absent flag reads as false, which is why the writer can leave it out.
  EXPECT_FALSE(read_sketch_dimension(parse(R"({"type":"length","refs":["l"],"value":1})"))->reference);
}

// Profiles follow the scheme of the entities, but the tag member is named kind and there is no id.
// Sizes such as width, height and sides may be numbers or expression strings, and each is written
// back in the form it was read.
TEST(SketchJson, Profiles) {
  const auto trip = [](const std::string& t) { return round_trip<Profile>(t, read_profile, write_profile); };
  EXPECT_EQ(trip(R"({"kind":"rect","width":20,"height":"h/2"})"), R"({"kind":"rect","width":20,"height":"h/2"})");
  EXPECT_EQ(trip(R"({"kind":"rect","center":[1,2],"corner":[0,0],"width":20,"height":10,"cornerRadius":2})"),
            R"({"kind":"rect","center":[1,2],"corner":[0,0],"width":20,"height":10,"cornerRadius":2})");
  // The tag may stand anywhere among the members when read, but is written first.
  EXPECT_EQ(trip(R"({"center":[0,0],"kind":"circle","radius":5})"), R"({"kind":"circle","center":[0,0],"radius":5})");
  EXPECT_EQ(trip(R"(["circle",[0,0],5])"), R"({"kind":"circle","center":[0,0],"radius":5})");
  // Index 2 is the polygon, counting from rect at 0. The side count "n" stays an expression.
  EXPECT_EQ(trip(R"({"kind":2,"center":[0,0],"sides":"n","radius":3,"rotation":15})"),
            R"({"kind":"polygon","center":[0,0],"sides":"n","radius":3,"rotation":15})");
  EXPECT_EQ(trip(R"({"kind":"slot","center":[0,0],"length":10,"width":2})"),
            R"({"kind":"slot","center":[0,0],"length":10,"width":2})");
  // A path segment is a map whose only key names its form, and the value under that key holds the
  // data, unlike the profile around it, where the tag sits among the members.
  EXPECT_EQ(trip(R"({"kind":"path","start":[0,0],"segments":[{"line":[10,0]},{"arc":{"through":[12,5],"to":[10,10]}}]})"),
            R"({"kind":"path","start":[0,0],"segments":[{"line":[10,0]},{"arc":{"through":[12,5],"to":[10,10]}}]})");

  struct Case {
    std::string in;
    std::string message;
  };
  // A segment's name is checked before its content: the bare string "arc" is known but lacks data,
  // while "curve" is refused as a name. A map with two keys or none gives the same message. As
  // with entities, the kind isn't counted in an array, so ["rect"] has length 0 of the 5 members
  // center, corner, width, height and cornerRadius. With five kinds, index 5 is the first one out
  // of range.
  const Case cases[] = {
      {R"({"width":1})", "missing field `kind`"},
      {R"({"kind":5})", "invalid value: integer `5`, expected variant index 0 <= i < 5"},
      {R"({"kind":"Rect"})", "unknown variant `Rect`, expected one of `rect`, `circle`, `polygon`, `slot`, `path`"},
      {R"(3)", "invalid type: integer `3`, expected internally tagged enum Profile"},
      {R"({"kind":"circle","center":[0,0],"width":1})", "unknown field `width`, expected one of `center`, `radius`, `diameter`"},
      {R"({"kind":"circle","id":"c","center":[0,0]})", "unknown field `id`, expected one of `center`, `radius`, `diameter`"},
      {R"({"kind":"rect","width":1})", "missing field `height`"},
      {R"({"kind":"circle","center":[0]})", "invalid length 1, expected an array of length 2"},
      {R"({"kind":"circle","center":[0,0,0]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"kind":"path","start":[0,0],"segments":[{"arc":{"through":[1,1]}}]})", "missing field `to`"},
      {R"({"kind":"path","start":[0,0],"segments":[{"curve":[1,1]}]})", "unknown variant `curve`, expected `line` or `arc`"},
      {R"({"kind":"path","start":[0,0],"segments":[{"line":[1,1],"arc":{}}]})",
       "invalid value: map, expected map with a single key"},
      {R"({"kind":"path","start":[0,0],"segments":[{}]})", "invalid value: map, expected map with a single key"},
      {R"({"kind":"path","start":[0,0],"segments":["arc"]})", "invalid type: unit variant, expected newtype variant"},
      {R"({"kind":"path","start":[0,0],"segments":["curve"]})", "unknown variant `curve`, expected `line` or `arc`"},
      {R"({"kind":"path","start":[0,0],"segments":[{"line":[1,1]},[[1,1]]]})",
       "invalid type: sequence, expected string or map"},
      {R"({"kind":"path","start":[0,0],"segments":[null]})", "invalid type: null, expected string or map"},
      {R"(["rect"])", "invalid length 0, expected struct RectProfile with 5 elements"},
  };
  for (const auto& c : cases) {
    const auto r = read_profile(parse(c.in));
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(r.error().message, c.message) << c.in;
  }
}

}  // namespace
}  // namespace lv::part

namespace lv::part {
namespace {

// Only the plane is required. A list that is absent reads as empty, and an empty list isn't
// written, so a sketch with just a plane comes back as the same short text.
TEST(SketchJson, SketchRecord) {
  const auto only_plane = read_sketch(parse(R"({"plane":{"base":"XY"}})"));
  ASSERT_TRUE(only_plane.has_value()) << only_plane.error().message;
  EXPECT_EQ(only_plane->plane.base, BasePlane::XY);
  EXPECT_TRUE(only_plane->profiles.empty() && only_plane->entities.empty() && only_plane->constraints.empty() &&
              only_plane->dimensions.empty());
  std::string out;
  json::JsonWriter w(out);
  write_sketch(w, *only_plane);
  EXPECT_EQ(out, R"({"plane":{"base":"XY"}})");
  // A `type` tag beside the members is the caller's.
  EXPECT_TRUE(read_sketch(parse(R"({"type":"sketch","plane":{"base":"XZ"},"profiles":[]})")).has_value());

  // Adjacent literals join into one string. It has to be in the writer's own form, with members in
  // its order and no defaults spelled out, because the output is compared with it character by
  // character.
  const std::string full =
      R"({"plane":{"base":"YZ"},"profiles":[{"kind":"circle","center":[0,0],"radius":5}],)"
      R"("entities":[{"type":"point","id":"p","at":[1,1]}],"constraints":[{"type":"fix","refs":["p"]}],)"
      R"("dimensions":[{"type":"distance","refs":["p","origin"],"value":3}]})";
  const auto sketch = read_sketch(parse(full));
  ASSERT_TRUE(sketch.has_value()) << sketch.error().message;
  // The string still holds the first sketch's text, and the second writer is set on the same
  // string, so it has to be emptied first.
  out.clear();
  json::JsonWriter w2(out);
  write_sketch(w2, *sketch);
  EXPECT_EQ(out, full);
  // Compares the whole read results; since the sketch above is known to hold a value, a failed
  // second read can't be equal to it.
  EXPECT_EQ(read_sketch(parse(out)), sketch);

  struct Case {
    std::string in;
    std::string message;
  };
  // Member names are case-sensitive, so "Entities" is unknown. Null isn't taken as an empty list.
  // In the rows with an empty plane object the message has to be about the other mistake. The last
  // row mixes array and object entities in one list, and the error of its third element comes
  // through the sketch reader as it is.
  const Case cases[] = {
      {R"({"profiles":[]})", "missing field `plane`"},
      {R"({"plane":null})", "invalid type: null, expected struct Plane"},
      {R"({"plane":{},"profiles":null})", "invalid type: null, expected a sequence"},
      {R"({"plane":{},"entities":{}})", "invalid type: map, expected a sequence"},
      {R"({"plane":{},"profile":[]})",
       "unknown field `profile`, expected one of `plane`, `profiles`, `entities`, `constraints`, `dimensions`"},
      {R"({"plane":{},"Entities":[]})",
       "unknown field `Entities`, expected one of `plane`, `profiles`, `entities`, `constraints`, `dimensions`"},
      {R"({"plane":{},"entities":[["point","a",[0,0]],["point","b",[0,0]],{"type":"point","id":"c"}]})",
       "missing field `at`"},
  };
  for (const auto& c : cases) {
    const auto r = read_sketch(parse(c.in));
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(r.error().message, c.message) << c.in;
  }
}

// The segment list has its own reader and writer, used here without a path profile around it.
TEST(SketchJson, ProfileSegmentsStandAlone) {
  const auto segs = read_profile_segments(parse(R"([{"line":[1,"a"]},{"arc":{"to":[0,0],"through":[1,1]}}])"));
  ASSERT_TRUE(segs.has_value());
  std::string out;
  json::JsonWriter w(out);
  write_profile_segments(w, *segs);
  // The input gives "to" before "through"; the output has the writer's order. The coordinate "a"
  // shows that a single component of a point may be an expression.
  EXPECT_EQ(out, R"([{"line":[1,"a"]},{"arc":{"through":[1,1],"to":[0,0]}}])");
}

}  // namespace
}  // namespace lv::part

namespace lv::part {
namespace {

// Every record read from its object form equals the one read from its
// positional form (members in declaration order, optional trailing ones
// left off).
TEST(SketchJson, ObjectAndPositionalFormsAgree) {
  struct Case {
    std::string object;
    std::string array;
  };
  // Numeric kinds in the arrays follow the order of the names, from point at 0 to conic at 10. To
  // reach a late member, all the slots before it must be filled with null or the default. For the
  // spline they are "fit" for the kind, null for degree, knots and weights, false for closed and
  // null for the start tangent, and only then comes the end tangent. The projected reference
  // inside the arc is an array too, with a null body and the name left off.
  const Case entities[] = {
      {R"({"type":"point","id":"p","at":[1,2]})", R"([0,"p",[1,2]])"},
      {R"({"type":"line","id":"l","start":[0,0],"end":[1,0],"construction":true})", R"(["line","l",[0,0],[1,0],true])"},
      {R"({"type":"arc","id":"a","center":[0,0],"start":[1,0],"end":[0,1],"projected":{"edge":[1,2,3]}})",
       R"(["arc","a",[0,0],[1,0],[0,1],false,[[1,2,3],null]])"},
      {R"({"type":"circle","id":"c","center":[0,0],"radius":2})", R"([3,"c",[0,0],2])"},
      {R"({"type":"spline","id":"s","points":[[0,0],[1,1]],"endTangent":[1,0]})",
       R"(["spline","s",[[0,0],[1,1]],"fit",null,null,null,false,null,[1,0]])"},
      {R"({"type":"ellipse","id":"e","center":[0,0],"major":[3,0],"minorRadius":1})", R"(["ellipse","e",[0,0],[3,0],1])"},
      {R"({"type":"elliptical_arc","id":"e","center":[0,0],"major":[3,0],"minorRadius":1,"start":[3,0],"end":[0,1]})",
       R"([6,"e",[0,0],[3,0],1,[3,0],[0,1]])"},
      {R"({"type":"slot","id":"s","start":[0,0],"end":[3,0],"width":1})", R"([7,"s",[0,0],[3,0],1])"},
      {R"({"type":"arc_slot","id":"s","center":[0,0],"start":[3,0],"end":[0,3],"width":1})",
       R"([8,"s",[0,0],[3,0],[0,3],1])"},
      {R"({"type":"text","id":"t","at":[0,0],"text":"A","height":2,"align":"right"})",
       R"(["text","t",[0,0],"A",2,"sans",false,false,0,"right"])"},
      {R"({"type":"conic","id":"k","start":[0,0],"end":[2,0],"control":[1,1],"rho":0.3})",
       R"([10,"k",[0,0],[2,0],[1,1],0.3])"},
  };
  for (const auto& c : entities) {
    const auto a = read_sketch_entity(parse(c.object));
    const auto b = read_sketch_entity(parse(c.array));
    // The streamed part runs only when the assertion fails, so the error isn't asked for on a
    // successful read.
    ASSERT_TRUE(a.has_value()) << c.object << ": " << a.error().message;
    ASSERT_TRUE(b.has_value()) << c.array << ": " << b.error().message;
    EXPECT_EQ(*a, *b) << c.object;
  }
  // Null skips an optional member in the middle: the rect has no center but a corner, and the
  // circle has no radius, so that 4 lands in the diameter slot.
  const Case profiles[] = {
      {R"({"kind":"rect","corner":[0,0],"width":2,"height":1})", R"(["rect",null,[0,0],2,1])"},
      {R"({"kind":"circle","center":[0,0],"diameter":4})", R"([1,[0,0],null,4])"},
      {R"({"kind":"polygon","center":[0,0],"sides":5,"radius":1})", R"(["polygon",[0,0],5,1])"},
      {R"({"kind":"slot","center":[0,0],"length":5,"width":1,"angle":"a"})", R"(["slot",[0,0],5,1,"a"])"},
      {R"({"kind":"path","start":[0,0],"segments":[{"line":[1,0]}]})", R"([4,[0,0],[{"line":[1,0]}]])"},
  };
  for (const auto& c : profiles) {
    const auto a = read_profile(parse(c.object));
    const auto b = read_profile(parse(c.array));
    ASSERT_TRUE(a.has_value() && b.has_value()) << c.object;
    EXPECT_EQ(*a, *b) << c.object;
  }
  EXPECT_EQ(read_sketch_constraint(parse(R"({"id":"x","type":"tangent","refs":["a","b"]})")),
            read_sketch_constraint(parse(R"(["x","tangent",["a","b"]])")));
  EXPECT_EQ(read_sketch_dimension(parse(R"({"type":"width","refs":["s"],"value":3,"label":[1,1]})")),
            read_sketch_dimension(parse(R"([null,"width",["s"],3,[1,1]])")));
  // The slots are plane, profiles and entities. The empty list in the middle has to equal the
  // absent profiles member of the object form.
  EXPECT_EQ(read_sketch(parse(R"({"plane":{"base":"XY"},"entities":[[0,"p",[0,0]]]})")),
            read_sketch(parse(R"([{"base":"XY"},[],[[0,"p",[0,0]]]])")));
}

}  // namespace
}  // namespace lv::part
