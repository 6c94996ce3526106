/*
 * Pins the exact texts that come back when a feature object cannot be read. Each case is a JSON
 * text and a message: error_of parses the text, passes the value to read_feature_kind and returns
 * the message of the error, which the test compares as a whole string. The first test covers the
 * `type` tag, which is settled before the members are looked at; the second covers the members of
 * the records. Cases share no state and can stand in any order, but which problem a message names
 * depends on the reading order within one object.
 */
#include "core/part/features/feature_kind.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kernel/json/text_reader.hpp"

namespace lv::part {
namespace {

// Turns the text of a case into a value in a step of its own, so that malformed JSON in a table is
// told apart from the reading errors under test. A text that does not parse marks the test as
// failed here, and the function still returns a value so that the remaining cases run.
json::JsonValue parse(std::string_view text) {
  auto v = json::read_raw_json_value(text);
  // ADD_FAILURE records the failure and carries on. The fatal assertions of GoogleTest return from
  // the function without a value, so they cannot be used in a function that returns a JsonValue.
  // The source text is printed with the parser's error because the helper itself does not know
  // which case called it.
  if (!v) ADD_FAILURE() << "bad test JSON: " << to_string(v.error()) << "\n" << text;
  // After a failed parse the default value goes on to the feature reader, so the same case can
  // also report a message that does not match. The parse failure comes first in the output and is
  // the one to look at.
  return v ? *v : json::JsonValue();
}

// The error text of reading a feature object, or "" when it reads.
std::string error_of(std::string_view text) {
  // The parsed value is a temporary that is destroyed at the end of this statement. The result is
  // used on the lines below, so neither the record nor the error in it may refer back into that
  // value.
  auto kind = read_feature_kind(parse(text));
  // An input that reads without error gives a text that no case in either table expects. A reader
  // that becomes too lenient therefore shows up as a failed comparison and does not pass
  // unnoticed.
  if (kind) return std::string();
  // Errors from a value carry no line or column.
  EXPECT_FALSE(kind.error().has_position());
  // Takes the bare message and not to_string of the error, which is what parse prints. The tables
  // thus hold just the wording, and the lack of a position is checked apart from it.
  return kind.error().message;
}

// The tail of the message for an unknown tag, shared by the cases that expect it. The 24 names
// stand in the order in which the reader lists them, which is not alphabetical: `thread` and
// `boundary` come last. A new kind has to be added here at the position it has in the reader, or
// the cases with an unknown tag fail. The adjacent literals are joined into one text, so a piece
// that is followed by another must end with its own comma and space.
constexpr std::string_view kAllKinds =
    "one of `sketch`, `extrude`, `revolve`, `box`, `cylinder`, `sphere`, `hole`, `fillet`, `chamfer`, "
    "`linear_pattern`, `circular_pattern`, `mirror`, `loft`, `sweep`, `shell`, `draft`, `plane`, `import`, "
    "`delete_face`, `offset_face`, `move_face`, `resize_hole`, `thread`, `boundary`";

// The tag chooses the record, and so decides which member names are allowed. Until it is known
// there is nothing to check the members against, which is why a bad tag is reported alone. Once it
// is known, member errors speak of the chosen record, as the box case shows.
TEST(FeatureKind, TagErrorsComeFirst) {
  struct Case {
    std::string_view json;
    // An owning string, because the expected texts with kAllKinds are built at run time by
    // concatenation. A string_view would point into a temporary that is gone once the table has
    // been initialized. The input beside it can be a view, since it refers to a literal.
    std::string expected;
  };
  // Tags are compared exactly: `Extrude` with a capital and `extrude ` with a trailing space are
  // both unknown, with the space kept in the message. A number is no tag either: 1 is an invalid
  // type here, whereas the `kind` of a sketch profile measures a number against a range, so 5 is
  // reported there as outside 0 <= i < 5. An array has no place for a tag and is refused as a
  // whole, while an object without the tag gets the missing field message.
  const Case cases[] = {
      {R"({"type":"cube"})", "unknown variant `cube`, expected " + std::string(kAllKinds)},
      {R"({"type":"Extrude","sketch":"s"})", "unknown variant `Extrude`, expected " + std::string(kAllKinds)},
      {R"({"type":"extrude ","sketch":"s"})", "unknown variant `extrude `, expected " + std::string(kAllKinds)},
      {R"({"type":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"type":null})", "invalid type: null, expected variant identifier"},
      // An unknown tag hides every problem of the members, whatever their names.
      {R"({"type":"cube","a":1,"sketch":5,"zzz":[]})", "unknown variant `cube`, expected " + std::string(kAllKinds)},
      // Not the tag: a member named Type is the record's unknown member.
      {R"({"type":"box","size":[1,1,1],"Type":"box"})",
       "unknown field `Type`, expected one of `size`, `center`, `corner`, `operation`, `target`"},
      {R"([1,2])", "invalid type: sequence, expected internally tagged enum FeatureKind"},
      {R"({"sketch":"s"})", "missing field `type`"},
  };
  for (const Case& c : cases) {
    // Adds the input to failures reported within this pass of the loop, including those raised
    // inside parse and error_of. Several cases here expect the same list of kinds, so the expected
    // text alone would not tell which one broke.
    SCOPED_TRACE(c.json);
    // The comparison is not fatal, so one run shows the whole set of cases that a changed message
    // affects.
    EXPECT_EQ(error_of(c.json), c.expected);
  }
}

// Reading errors of every record, with the texts users see (before the
// part reader's "feature '{id}': " prefix).
TEST(FeatureKind, RecordErrors) {
  // One error is reported per object, and three steps decide which. Present members are visited in
  // byte order, not in the order of the text or of the record. The first bad or unknown one ends
  // the reading. Missing members are reported after that, in the order of the record. So an
  // extrude with `distance` true and no `sketch` complains about the distance, and a helix with
  // just `pitch` names `radius` as missing and not `turns`. In the box with `Size` and `center`, S
  // is byte 83 and c is byte 99, so `Size` is met first.
  struct Case {
    // Records also have an array form, and its two length errors are worded differently. Too few
    // elements name the record: a helix of [1,2] gives length 2 against a struct Helix with 6
    // elements. Too many give the plain count: seven elements give length 7 against 6 elements in
    // sequence. Points follow the same split, with [1,1] against an array of length 3 and
    // [1,2,3,4] against 3 elements in sequence. The arrays of nulls rely on null standing for an
    // absent optional member: nine nulls for a plane pass the eight members and fail on the
    // length.
    std::string_view json;
    // A view is enough here because the expected texts are literals, some of them joined from
    // adjacent pieces. Lists of allowed names have two shapes: two names are joined by `or`, as in
    // `iso` or `ansi`, and three or more follow `one of`. The names stand in the order of the
    // record's member table, and the tag is left out of them. Adding, renaming or moving a member
    // therefore changes the unknown field text of that record, as in the hole case with its 20
    // names.
    std::string_view expected;
  };
  // The wording depends on the kind of value expected. An expression gives one text for a boolean,
  // null or an array alike. A word may be a string or an object with a single key holding null:
  // {"reverse":1} fails on the 1, while {} and an object with two keys fail on the number of keys.
  // Path segments carry data, so there the bare string `line` is refused. Ids must fit 32 unsigned
  // bits: 4294967296 is one above the largest, 4294967295, and fails as a value, as -1 does,
  // whereas 2.5 fails as a type.
  const Case cases[] = {
      // Sketch: the record here, its plane and elements by their own readers.
      {R"({"type":"sketch"})", "missing field `plane`"},
      {R"({"type":"sketch","plane":null})", "invalid type: null, expected struct Plane"},
      {R"({"type":"sketch","plane":{"base":"XY"},"profiles":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"sketch","plane":{"base":"XY"},"entities":{}})", "invalid type: map, expected a sequence"},
      {R"({"type":"sketch","plane":{"base":"XY"},"profile":[]})",
       "unknown field `profile`, expected one of `plane`, `profiles`, `entities`, `constraints`, `dimensions`"},
      {R"({"type":"sketch","plane":{"base":"XY"},"Entities":[]})",
       "unknown field `Entities`, expected one of `plane`, `profiles`, `entities`, `constraints`, `dimensions`"},
      {R"({"type":"sketch","plane":{"base":"XY"},"profiles":[{"kind":5}]})",
       "invalid value: integer `5`, expected variant index 0 <= i < 5"},
      {R"({"type":"sketch","plane":{"base":"XY"},"profiles":[{"kind":"Rect"}]})",
       "unknown variant `Rect`, expected one of `rect`, `circle`, `polygon`, `slot`, `path`"},
      {R"({"type":"sketch","plane":{"base":"XY"},"profiles":[{"center":[0,0],"radius":5}]})",
       "missing field `kind`"},
      {R"({"type":"sketch","plane":{"base":"XY"},"profiles":[7]})",
       "invalid type: integer `7`, expected internally tagged enum Profile"},
      {R"({"type":"sketch","plane":{"base":"XY"},"profiles":[{"kind":"circle","center":[0,0],"radius":5,"id":"c"}]})",
       "unknown field `id`, expected one of `center`, `radius`, `diameter`"},
      {R"({"type":"sketch","plane":{"base":"XY"},"entities":[{"id":"p","at":[0,0]}]})", "missing field `type`"},
      {R"({"type":"sketch","plane":{"base":"XY"},"entities":[7]})",
       "invalid type: integer `7`, expected internally tagged enum SketchEntity"},
      {R"({"type":"sketch","plane":{"base":"XY"},"entities":[{"type":11}]})",
       "invalid value: integer `11`, expected variant index 0 <= i < 11"},
      {R"({"type":"sketch","plane":{"base":"XY"},"entities":[{"type":true}]})",
       "invalid type: boolean `true`, expected variant identifier"},
      // The first bad element ends the reading; earlier good ones are not reported.
      {R"({"type":"sketch","plane":{"base":"XY"},"entities":[{"type":"point","id":"a","at":[0,0]},)"
       R"({"type":"point","id":"b","at":[1,0]},{"type":"point","id":"c"}]})",
       "missing field `at`"},
      {R"({"type":"sketch","plane":{"base":"XY"},"constraints":[{"type":"coincident"}]})", "missing field `refs`"},
      // Problems in the plane sort before those in the lists.
      {R"({"type":"sketch","profiles":[7],"plane":{"base":"xy"}})",
       "unknown variant `xy`, expected one of `XY`, `XZ`, `YZ`"},
      // Extrude and revolve.
      {R"({"type":"extrude"})", "missing field `sketch`"},
      {R"({"type":"extrude","sketch":"s","description":"x"})",
       "unknown field `description`, expected one of `sketch`, `distance`, `direction`, `through`, `draftAngle`, "
       "`operation`, `target`"},
      {R"({"type":"extrude","sketch":5,"direction":"Normal"})",
       "unknown variant `Normal`, expected one of `normal`, `reverse`, `symmetric`"},
      {R"({"type":"extrude","distance":true})", "data did not match any variant of untagged enum Expr"},
      {R"({"type":"extrude","sketch":"s","direction":{}})", "invalid value: map, expected map with a single key"},
      {R"({"type":"extrude","sketch":"s","direction":{"reverse":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"type":"extrude","sketch":"s","direction":5})", "invalid type: integer `5`, expected string or map"},
      {R"({"type":"extrude","sketch":"s","through":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"type":"extrude","sketch":null})", "invalid type: null, expected a string"},
      {R"({"type":"extrude","sketch":"s","operation":"Cut"})",
       "unknown variant `Cut`, expected one of `new`, `add`, `cut`, `intersect`"},
      {R"({"type":"revolve"})", "missing field `sketch`"},
      {R"({"type":"revolve","sketch":"s"})", "missing field `axis`"},
      {R"({"type":"revolve","sketch":"s","axis":null})", "invalid type: null, expected struct Axis2"},
      {R"({"type":"revolve","sketch":"s","axis":[[0,0]]})", "invalid length 1, expected struct Axis2 with 2 elements"},
      {R"({"type":"revolve","sketch":"s","axis":[[0,0],[0,1],[1,1]]})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"revolve","sketch":"s","axis":"Z"})", R"(invalid type: string "Z", expected struct Axis2)"},
      {R"({"type":"revolve","sketch":"s","axis":{"origin":[0,0],"direction":[0,1],"angle":3}})",
       "unknown field `angle`, expected `origin` or `direction`"},
      {R"({"type":"revolve","sketch":"s","axis":{"origin":[0,0]}})", "missing field `direction`"},
      {R"({"type":"revolve","sketch":"s","axis":{"origin":[0],"direction":[0,1]}})",
       "invalid length 1, expected an array of length 2"},
      // Box, cylinder, sphere.
      // Members are visited in byte order: upper case before lower case, and
      // a bad member hides an unknown one that sorts after it.
      {R"({"type":"box","center":5,"Size":[1,1,1]})",
       "unknown field `Size`, expected one of `size`, `center`, `corner`, `operation`, `target`"},
      {R"({"type":"box","zeta":1,"size":[1]})", "invalid length 1, expected an array of length 3"},
      {R"({"type":"box","target":1,"corner":[1,1],"size":[1,1,1]})",
       "invalid length 2, expected an array of length 3"},
      {R"({"type":"box"})", "missing field `size`"},
      {R"({"type":"box","size":[0,0]})", "invalid length 2, expected an array of length 3"},
      {R"({"type":"box","size":[1,2,3,4]})", "invalid length 4, expected 3 elements in sequence"},
      {R"({"type":"box","size":"1,2,3"})", R"(invalid type: string "1,2,3", expected an array of length 3)"},
      {R"({"type":"box","size":[1,true,3]})", "data did not match any variant of untagged enum Expr"},
      {R"({"type":"cylinder"})", "missing field `radius`"},
      {R"({"type":"cylinder","radius":1})", "missing field `height`"},
      {R"({"type":"cylinder","radius":null,"height":1})", "data did not match any variant of untagged enum Expr"},
      {R"({"type":"cylinder","radius":1,"height":2,"axis":"z"})",
       "unknown variant `z`, expected one of `X`, `Y`, `Z`"},
      {R"({"type":"cylinder","axis":"W","radius":[]})", "unknown variant `W`, expected one of `X`, `Y`, `Z`"},
      {R"({"type":"cylinder","radius":1,"height":2,"center":[0,0,0]})",
       "unknown field `center`, expected one of `radius`, `height`, `base`, `axis`, `operation`, `target`"},
      {R"({"type":"sphere","radius":1,"height":2})",
       "unknown field `height`, expected one of `radius`, `center`, `operation`, `target`"},
      // Hole.
      {R"({"type":"hole"})", "missing field `plane`"},
      {R"({"type":"hole","plane":{"base":"XY"}})", "missing field `points`"},
      {R"({"type":"hole","plane":{"base":"XY"},"points":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"hole","plane":{"base":"XY"},"points":[[0,0]],"thread":true})",
       "invalid type: boolean `true`, expected string or map"},
      {R"({"type":"hole","plane":{"base":"XY"},"points":[],"thread":{"modeled":1}})",
       "invalid type: integer `1`, expected unit"},
      {R"({"type":"hole","plane":{"base":"XY"},"points":[],"kind":"Tapped"})",
       "unknown variant `Tapped`, expected one of `simple`, `clearance`, `tapped`, `counterbore`, `countersink`, "
       "`counterdrill`"},
      {R"({"type":"hole","plane":{"base":"XY"},"points":[],"standard":"ISO"})",
       "unknown variant `ISO`, expected `iso` or `ansi`"},
      {R"({"type":"hole","plane":{"base":"XY"},"points":[],"fit":{"close":null,"loose":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"type":"hole","plane":{"base":"XY"},"points":[],"endCondition":"through"})",
       "unknown variant `through`, expected one of `blind`, `through_all`, `up_to_face`"},
      {R"({"type":"hole","plane":{"base":"XY"},"points":[],"counterbore":[11,6.5,1]})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"hole","plane":{"base":"XY"},"points":[],"counterbore":{"dia":1}})",
       "unknown field `dia`, expected `diameter` or `depth`"},
      {R"({"type":"hole","plane":{"base":"XY"},"points":[],"countersink":5})",
       "invalid type: integer `5`, expected struct Countersink"},
      {R"({"type":"hole","plane":{"base":"XY"},"points":[],"counterdrill":{"angle":1,"width":2}})",
       "unknown field `width`, expected one of `diameter`, `depth`, `angle`"},
      {R"({"type":"hole","plane":{"base":"XY"},"points":[],"operation":"cut"})",
       "unknown field `operation`, expected one of `plane`, `points`, `diameter`, `depth`, `through`, "
       "`counterbore`, `target`, `standard`, `kind`, `size`, `fit`, `endCondition`, `upTo`, `threadDepth`, "
       "`drillPoint`, `thread`, `threadClass`, `leftHand`, `countersink`, `counterdrill`"},
      {R"({"type":"hole","plane":[null,null,null,null,null,null,null,null,null],"points":[]})",
       "invalid length 9, expected 8 elements in sequence"},
      {R"({"type":"hole","plane":{"base":"XY"},"points":[[0,0,0]]})",
       "invalid length 3, expected 2 elements in sequence"},
      // Thread.
      {R"({"type":"thread"})", "missing field `faces`"},
      {R"({"type":"thread","faces":null})", "invalid type: null, expected struct FaceSelector"},
      {R"({"type":"thread","faces":{},"modeled":"true"})", R"(invalid type: string "true", expected a boolean)"},
      {R"({"type":"thread","faces":{},"size":5})", "invalid type: integer `5`, expected a string"},
      {R"({"type":"thread","faces":{},"standard":"ISO"})", "unknown variant `ISO`, expected `iso` or `ansi`"},
      {R"({"type":"thread","faces":{},"lefthand":true})",
       "unknown field `lefthand`, expected one of `faces`, `standard`, `size`, `length`, `offset`, `reverse`, "
       "`threadClass`, `modeled`, `leftHand`, `target`"},
      // Fillet, chamfer and edge selectors.
      {R"({"type":"fillet"})", "missing field `edges`"},
      {R"({"type":"fillet","edges":{"parallel":"Z"}})", "missing field `radius`"},
      {R"({"type":"chamfer"})", "missing field `edges`"},
      {R"({"type":"fillet","edges":{},"radius":1,"profile":"G2"})",
       "unknown variant `G2`, expected `circular` or `curvature`"},
      {R"({"type":"chamfer","edges":{},"distance":1,"profile":"circular"})",
       "unknown field `profile`, expected one of `edges`, `distance`, `target`"},
      {R"({"type":"fillet","edges":{},"radius":1,"distance":1})",
       "unknown field `distance`, expected one of `edges`, `radius`, `target`, `profile`"},
      {R"({"type":"fillet","edges":"all","radius":1})", R"(invalid type: string "all", expected struct EdgeSelector)"},
      {R"({"type":"fillet","edges":null,"radius":1})", "invalid type: null, expected struct EdgeSelector"},
      {R"({"type":"fillet","edges":[null,null,null,null,null,null,null,null,null],"radius":1})",
       "invalid length 9, expected 8 elements in sequence"},
      {R"({"type":"fillet","edges":{"edge":1},"radius":1})",
       "unknown field `edge`, expected one of `all`, `parallel`, `type`, `plane`, `radius`, `near`, `ids`, `names`"},
      {R"({"type":"fillet","edges":{"plane":"top"},"radius":1})",
       "unknown variant `top`, expected one of `max_x`, `min_x`, `max_y`, `min_y`, `max_z`, `min_z`"},
      {R"({"type":"fillet","edges":{"ids":[4,-1]},"radius":1})", "invalid value: integer `-1`, expected u32"},
      {R"({"type":"fillet","edges":{"ids":[4294967296]},"radius":1})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"fillet","edges":{"ids":[2.5]},"radius":1})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"type":"fillet","edges":{"near":[1,2,3]},"radius":1})",
       "invalid type: integer `1`, expected an array of length 3"},
      // Patterns and mirror.
      {R"({"type":"linear_pattern"})", "missing field `features`"},
      {R"({"type":"linear_pattern","features":[]})", "missing field `direction`"},
      {R"({"type":"linear_pattern","features":[],"direction":[1,0,0]})", "missing field `count`"},
      {R"({"type":"linear_pattern","features":[],"direction":[1,0,0],"count":2})", "missing field `spacing`"},
      {R"({"type":"linear_pattern","features":[],"direction":[1,0,0],"count":2,"spacing":1,"angle":3})",
       "unknown field `angle`, expected one of `features`, `direction`, `count`, `spacing`"},
      {R"({"type":"linear_pattern","features":"e1"})", R"(invalid type: string "e1", expected a sequence)"},
      {R"({"type":"linear_pattern","features":["e1",2]})", "invalid type: integer `2`, expected a string"},
      {R"({"type":"circular_pattern","features":[]})", "missing field `axis`"},
      {R"({"type":"circular_pattern","features":[],"axis":[[0,0,0]],"count":3})",
       "invalid length 1, expected struct Axis3 with 2 elements"},
      {R"({"type":"circular_pattern","features":[],"axis":"Z","count":3})",
       R"(invalid type: string "Z", expected struct Axis3)"},
      {R"({"type":"circular_pattern","features":[],"axis":{"direction":[0,0,1]},"count":3})",
       "missing field `origin`"},
      {R"({"type":"circular_pattern","features":[],"axis":[[0,0,0],[0,0,1]],"count":3,"spacing":1})",
       "unknown field `spacing`, expected one of `features`, `axis`, `count`, `angle`"},
      {R"({"type":"mirror","features":[],"plane":{"base":"YZ"},"count":2})",
       "unknown field `count`, expected `features` or `plane`"},
      {R"({"type":"mirror","features":[],"plane":"XY"})", R"(invalid type: string "XY", expected struct Plane)"},
      {R"({"type":"mirror","features":[]})", "missing field `plane`"},
      // Loft and boundary.
      {R"({"type":"loft"})", "missing field `sections`"},
      {R"({"type":"boundary"})", "missing field `sections`"},
      {R"({"type":"loft","sections":[],"startCondition":"tangent"})",
       R"(invalid type: string "tangent", expected struct LoftCondition)"},
      {R"({"type":"boundary","sections":[],"endCondition":"tangent"})",
       R"(invalid type: string "tangent", expected struct BoundaryCondition)"},
      {R"({"type":"loft","sections":[],"startCondition":{}})", "missing field `type`"},
      {R"({"type":"loft","sections":[],"startCondition":{"type":"G1"}})",
       "unknown variant `G1`, expected one of `none`, `normal`, `tangent`, `curvature`"},
      {R"({"type":"loft","sections":[],"startCondition":{"type":"normal","wieght":1}})",
       "unknown field `wieght`, expected `type` or `weight`"},
      {R"({"type":"loft","sections":[],"endCondition":[]})",
       "invalid length 0, expected struct LoftCondition with 2 elements"},
      {R"({"type":"loft","sections":[],"endCondition":["curvature",0.5,1]})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"loft","sections":[],"endCondition":{"type":{"normal":2}}})",
       "invalid type: integer `2`, expected unit"},
      {R"({"type":"loft","sections":[],"endCondition":{"type":"normal","weight":[]}})",
       "data did not match any variant of untagged enum Expr"},
      {R"({"type":"boundary","sections":[],"guides":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"loft","sections":[],"ruled":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"loft","Sections":[]})",
       "unknown field `Sections`, expected one of `sections`, `ruled`, `operation`, `target`, `startCondition`, "
       "`endCondition`"},
      {R"({"type":"boundary","sections":[],"start_condition":null})",
       "unknown field `start_condition`, expected one of `sections`, `guides`, `startCondition`, `endCondition`, "
       "`operation`, `target`"},
      // Shell and draft.
      {R"({"type":"shell"})", "missing field `thickness`"},
      {R"({"type":"draft"})", "missing field `faces`"},
      {R"({"type":"draft","faces":{}})", "missing field `angle`"},
      {R"({"type":"shell","thickness":true})", "data did not match any variant of untagged enum Expr"},
      {R"({"type":"shell","thickness":1,"operation":"cut"})",
       "unknown field `operation`, expected one of `thickness`, `openFaces`, `target`"},
      {R"({"type":"shell","thickness":1,"openfaces":{}})",
       "unknown field `openfaces`, expected one of `thickness`, `openFaces`, `target`"},
      {R"({"type":"shell","thickness":1,"openFaces":["+Z"]})", R"(invalid type: string "+Z", expected a sequence)"},
      {R"({"type":"draft","faces":{},"angle":3,"pull":"Z"})",
       "unknown variant `Z`, expected one of `+X`, `-X`, `+Y`, `-Y`, `+Z`, `-Z`"},
      {R"({"type":"draft","faces":{},"angle":3,"direction":"+Z"})",
       "unknown field `direction`, expected one of `faces`, `angle`, `pull`, `neutral`, `target`"},
      {R"({"type":"draft","faces":{"normal":"up"},"angle":3})",
       "unknown variant `up`, expected one of `+X`, `-X`, `+Y`, `-Y`, `+Z`, `-Z`"},
      {R"({"type":"draft","faces":{"side":"x"},"angle":3})",
       "unknown field `side`, expected one of `near`, `plane`, `normal`, `ids`, `surface`, `radius`, `diameter`, "
       "`concave`, `axis`, `names`"},
      {R"({"type":"draft","faces":[null,null,null,null,null,null,null,null,null,null,null],"angle":3})",
       "invalid length 11, expected 10 elements in sequence"},
      // Sweep.
      {R"({"type":"sweep"})", "missing field `sketch`"},
      {R"({"type":"sweep","sketch":"s"})", "missing field `path`"},
      {R"({"type":"sweep","sketch":"s","path":null})", "invalid type: null, expected struct SweepPath"},
      {R"({"type":"sweep","sketch":"s","path":{"segments":["line"]}})",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"type":"sweep","sketch":"s","path":{"segments":["curve"]}})",
       "unknown variant `curve`, expected `line` or `arc`"},
      {R"({"type":"sweep","sketch":"s","path":{"segments":[{"line":[0,1],"arc":[[0,0],[1,1]]}]}})",
       "invalid value: map, expected map with a single key"},
      {R"({"type":"sweep","sketch":"s","path":{"segments":[{"arc":[[0,0]]}]}})",
       "invalid length 1, expected struct ArcSegment with 2 elements"},
      {R"({"type":"sweep","sketch":"s","path":{"segments":[{"arc":[[0,0],[1,1],[2,2]]}]}})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"sweep","sketch":"s","path":{"segments":[{"arc":{"through":[0,0]}}]}})", "missing field `to`"},
      {R"({"type":"sweep","sketch":"s","path":{"segments":[{"arc":{"through":[0,0],"to":[1,1],"center":[0,0]}}]}})",
       "unknown field `center`, expected `through` or `to`"},
      {R"({"type":"sweep","sketch":"s","path":{"segments":{}}})", "invalid type: map, expected a sequence"},
      {R"({"type":"sweep","sketch":"s","path":{"segments":[{"line":[0,1]},5]}})",
       "invalid type: integer `5`, expected string or map"},
      {R"({"type":"sweep","sketch":"s","path":{"segments":[{"line":[0,1,2]}]}})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"sweep","sketch":"s","path":{"helix":[1,2]}})",
       "invalid length 2, expected struct Helix with 6 elements"},
      {R"({"type":"sweep","sketch":"s","path":{"helix":[1,2,3,null,null,null,7]}})",
       "invalid length 7, expected 6 elements in sequence"},
      {R"({"type":"sweep","sketch":"s","path":{"helix":{"radius":1,"pitch":2}}})", "missing field `turns`"},
      {R"({"type":"sweep","sketch":"s","path":{"helix":{"pitch":2}}})", "missing field `radius`"},
      {R"({"type":"sweep","sketch":"s","path":{"helix":{"radius":1,"pitch":2,"turns":3,"leftHanded":"no"}}})",
       R"(invalid type: string "no", expected a boolean)"},
      {R"({"type":"sweep","sketch":"s","path":{"twist":1}})",
       "unknown field `twist`, expected one of `plane`, `start`, `segments`, `helix`"},
      {R"({"type":"sweep","sketch":"s","path":{},"orientation":"Fixed"})",
       "unknown variant `Fixed`, expected `frenet` or `fixed`"},
      {R"({"type":"sweep","sketch":"s","path":{},"orientation":{"fixed":3}})",
       "invalid type: integer `3`, expected unit"},
      {R"({"type":"sweep","sketch":"s","path":{},"guides":[]})",
       "unknown field `guides`, expected one of `sketch`, `path`, `orientation`, `operation`, `target`"},
      // A bad path sorts before a bad sketch.
      {R"({"type":"sweep","sketch":1,"path":7})", "invalid type: integer `7`, expected struct SweepPath"},
      // Plane feature.
      {R"({"type":"plane","base":"xy"})", "unknown variant `xy`, expected one of `XY`, `XZ`, `YZ`"},
      {R"({"type":"plane","base":{"XZ":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"type":"plane","base":{}})", "invalid value: map, expected map with a single key"},
      {R"({"type":"plane","base":true})", "invalid type: boolean `true`, expected string or map"},
      {R"({"type":"plane","ref":3})", "invalid type: integer `3`, expected a string"},
      {R"({"type":"plane","Base":"XY"})",
       "unknown field `Base`, expected one of `base`, `face`, `body`, `origin`, `normal`, `xDir`, `ref`, `offset`"},
      {R"({"type":"plane","origin":[0,0],"normal":[0,0,1]})", "invalid length 2, expected an array of length 3"},
      // Import.
      {R"({"type":"import"})", "missing field `source`"},
      {R"({"type":"import","source":"a.step"})", R"(invalid type: string "a.step", expected struct ImportSource)"},
      {R"({"type":"import","source":null})", "invalid type: null, expected struct ImportSource"},
      {R"({"type":"import","source":["id",null,"a.step",null,1]})",
       "invalid length 5, expected 4 elements in sequence"},
      {R"({"type":"import","source":{},"link":true})",
       "unknown field `link`, expected one of `source`, `bodies`, `transform`, `operation`, `target`, `skipHidden`, "
       "`placed`"},
      {R"({"type":"import","source":{"file":"a"}})",
       "unknown field `file`, expected one of `embedded`, `path`, `name`, `link`"},
      {R"({"type":"import","source":{"link":"yes"}})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"type":"import","source":{},"transform":{"scale":2}})",
       "unknown field `scale`, expected `rotate` or `translate`"},
      {R"({"type":"import","source":{},"transform":3})", "invalid type: integer `3`, expected struct ImportTransform"},
      {R"({"type":"import","source":{},"transform":{"rotate":{"axis":[[0,0,0],[0,0,1]]}}})",
       "missing field `angle`"},
      {R"({"type":"import","source":{},"transform":{"rotate":{}}})", "missing field `axis`"},
      {R"({"type":"import","source":{},"transform":{"rotate":[]}})",
       "invalid length 0, expected struct ImportRotate with 2 elements"},
      {R"({"type":"import","source":{},"transform":{"rotate":[[[0,0,0],[0,0,1]]]}})",
       "invalid length 1, expected struct ImportRotate with 2 elements"},
      {R"({"type":"import","source":{},"transform":{"rotate":{"axis":[[0,0,0],[0,0,1]],"angle":9,"about":1}}})",
       "unknown field `about`, expected `axis` or `angle`"},
      {R"({"type":"import","source":{},"transform":[null,null,null]})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"import","source":{},"bodies":[0,-1]})", "invalid value: integer `-1`, expected u32"},
      {R"({"type":"import","source":{},"bodies":[1.5]})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"type":"import","source":{},"skip_hidden":true})",
       "unknown field `skip_hidden`, expected one of `source`, `bodies`, `transform`, `operation`, `target`, "
       "`skipHidden`, `placed`"},
      // Direct face edits.
      {R"({"type":"delete_face"})", "missing field `faces`"},
      {R"({"type":"offset_face"})", "missing field `faces`"},
      {R"({"type":"offset_face","faces":{}})", "missing field `distance`"},
      {R"({"type":"move_face","faces":{}})", "missing field `distance`"},
      {R"({"type":"resize_hole","faces":{}})", "missing field `diameter`"},
      {R"({"type":"delete_face","faces":{},"tangent":false})", "unknown field `tangent`, expected `faces` or `target`"},
      {R"({"type":"offset_face","faces":{},"distance":1,"direction":[1,0,0]})",
       "unknown field `direction`, expected one of `faces`, `distance`, `tangent`, `target`"},
      {R"({"type":"move_face","faces":{},"distance":1,"Faces":{}})",
       "unknown field `Faces`, expected one of `faces`, `direction`, `distance`, `tangent`, `target`"},
      {R"({"type":"resize_hole","faces":{},"diameter":1,"distance":1})",
       "unknown field `distance`, expected one of `faces`, `diameter`, `target`"},
      {R"({"type":"offset_face","faces":{},"distance":1,"tangent":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"delete_face","faces":{},"target":0})", "invalid type: integer `0`, expected a string"},
      {R"({"type":"move_face","faces":{},"distance":1,"direction":[1,0]})",
       "invalid length 2, expected an array of length 3"},
  };
  // Cases run in table order but do not depend on it, so a new one can be placed beside its
  // record. A case should hold just one problem unless it is meant to show which of two is
  // reported. With a second problem by accident, the byte order of the names picks the message,
  // and the case may test something other than it seems to. In the sweep with `sketch` 1 and
  // `path` 7 this is intended: p sorts before s, so the path is reported.
  for (const Case& c : cases) {
    // Many inputs share a message: a bare `thread`, `draft`, `delete_face` and `offset_face` all
    // expect the missing field `faces`. The trace names the input, without which such a failure
    // could not be placed.
    SCOPED_TRACE(c.json);
    // The whole text must match, not a part of it. A looser check would miss the differences the
    // table is there to hold, such as a loft naming LoftCondition where a boundary names
    // BoundaryCondition although both use the same struct, or a name list that has changed its
    // order. The string on the left and the view on the right are compared by content.
    EXPECT_EQ(error_of(c.json), c.expected);
  }
}

}  // namespace
}  // namespace lv::part
