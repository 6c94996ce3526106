/*
 * Runs part operations, written as JSON text, against documents that are also built from JSON
 * text, and checks the changed document, the returned id and the wording of refusals. A document
 * goes through read_part_document and validate_part_document, an operation through decode_part_op
 * and then apply_part_op, so every case exercises reading and applying together. A successful
 * result holds an optional id, and a failed one holds the message. Each test builds its own
 * documents, but within a test later steps often continue from the state left by earlier ones, so
 * their order matters.
 */
#include "core/part/ops/apply_part_op.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/part/document_json.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::part {
namespace {

// Text that does not read is recorded as a failure and replaced by a default value, because ASSERT
// macros need a function that returns void and this one must return something.
json::JsonValue parse(const std::string& text) {
  auto v = json::read_raw_json_value(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::JsonValue{};
}

// A document from the members of its JSON object (schema and units added).
PartDocument doc(const std::string& members = "") {
  // `members` is spliced in as raw text after a comma, so it carries no outer braces. With no
  // members the comma is left out too, since a trailing comma would not be valid JSON.
  std::string text = R"({"schema":"lumovessa.part/1","name":"P","units":"mm")";
  if (!members.empty()) text += "," + members;
  text += "}";
  auto read = read_part_document(parse(text));
  EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message);
  PartDocument d = read ? std::move(*read) : PartDocument{};
  // The validator returns a problem or nothing, so a fixture that is itself invalid shows up here
  // and not as a puzzling result of the operation under test.
  EXPECT_FALSE(validate_part_document(d).has_value());
  return d;
}

// A record that does not decode fails the test even if its message is the expected one. Cases
// meant to be refused through this helper must therefore decode, and be turned down by
// apply_part_op.
PartOpResult apply_op(PartDocument& d, const std::string& op_text) {
  auto op = decode_part_op(parse(op_text));
  EXPECT_TRUE(op.has_value()) << op_text;
  if (!op) return std::unexpected(op.error().message);
  return apply_part_op(d, std::move(*op));
}

// Applies the operation; false (with the message reported) when it fails.
bool applied(PartDocument& d, const std::string& op_text) {
  // ADD_FAILURE records the message but does not stop the test. The returned bool lets the caller
  // wrap the call in ASSERT_TRUE, which does stop it before later checks read a document that was
  // not changed.
  const auto r = apply_op(d, op_text);
  if (!r) ADD_FAILURE() << op_text << ": " << r.error();
  return r.has_value();
}

std::string box(const std::string& id, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","type":"box","size":[1,1,1])" + extra + "}";
}

// Gives the whole `"features":[...]` member and not just the array, so the result can be passed to
// doc() directly or have further members such as `,"rollback":"b"` appended to it.
std::string features(const std::vector<std::string>& ids) {
  std::string out = R"("features":[)";
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + box(ids[i]);
  return out + "]";
}

std::vector<std::string> ids_of(const PartDocument& d) {
  std::vector<std::string> out;
  for (const auto& f : d.features) out.push_back(f.id);
  return out;
}

// The file holds a single letter and no image data, so only tests that need the file to exist can
// use it. The stream is a temporary, closed at the end of its statement, so the file is complete
// before the path is returned.
std::filesystem::path temp_file(const std::string& name) {
  const auto path = std::filesystem::path(::testing::TempDir()) / name;
  std::ofstream(path) << "x";
  return path;
}

TEST(ApplyPartOp, AddFeatureTakesTheNextAutomaticId) {
  struct Case {
    std::vector<std::string> ids;
    std::string expected;
  };
  // The next id is "f" with one more than the highest number in use, compared as numbers. In the
  // first case 7 is the highest, giving f8; in the last it is 10, giving f11 although f9 comes
  // later and f1 is free. "base", "f" and "f-2" do not count as numbered ids, so the second case
  // starts at f1.
  const Case cases[] = {
      {{"f1", "f7", "base", "f03"}, "f8"},
      {{"f", "f-2"}, "f1"},
      {{}, "f1"},
      {{"f2", "f10", "f9"}, "f11"},
  };
  for (const auto& c : cases) {
    PartDocument d = doc(features(c.ids));
    const auto r = apply_op(d, R"({"op":"add_feature","feature":{"type":"box","size":[2,2,2]}})");
    ASSERT_TRUE(r.has_value()) << r.error();
    // The result is an optional id, and an empty optional compares unequal to a string, so this
    // also fails when no id is returned.
    EXPECT_EQ(*r, c.expected);
    EXPECT_EQ(d.features.back().id, c.expected);
  }
}

TEST(ApplyPartOp, AddFeatureNamesByKindSkippingTakenNames) {
  // A name of blanks counts as no name, so one is made from the kind. "Extrude 1" and "Extrude 3"
  // are taken and the result is "Extrude 4": the free "Extrude 2" is not filled in.
  PartDocument d = doc(R"("features":[{"id":"s1","type":"sketch","plane":{"base":"XY"}},)"
                       R"({"id":"a","name":"Extrude 1","type":"extrude","sketch":"s1","distance":1},)"
                       R"({"id":"b","name":"Extrude 3","type":"extrude","sketch":"s1","distance":1}])");
  ASSERT_TRUE(applied(d, R"({"op":"add_feature","feature":{"type":"extrude","sketch":"s1","distance":2,"name":" "}})"));
  EXPECT_EQ(d.features.back().name, "Extrude 4");
}

TEST(ApplyPartOp, AddFeatureAtTheRollbackPositionMovesTheRollback) {
  // Without `after`, the new feature goes directly behind the rollback feature, and the rollback
  // moves on to it. Were the rollback to stay at b, the feature just added would lie beyond it.
  PartDocument d = doc(features({"a", "b", "c", "d", "e"}) + R"(,"rollback":"b")");
  ASSERT_TRUE(applied(d, R"({"op":"add_feature","feature":)" + box("x") + "}"));
  EXPECT_EQ(ids_of(d), (std::vector<std::string>{"a", "b", "x", "c", "d", "e"}));
  EXPECT_EQ(d.rollback, "x");

  // An explicit `after` that is not the rollback feature places x behind d, and the rollback stays
  // at b.
  PartDocument after = doc(features({"a", "b", "c", "d", "e"}) + R"(,"rollback":"b")");
  ASSERT_TRUE(applied(after, R"({"op":"add_feature","after":"d","feature":)" + box("x") + "}"));
  EXPECT_EQ(ids_of(after), (std::vector<std::string>{"a", "b", "c", "d", "x", "e"}));
  EXPECT_EQ(after.rollback, "b");

  // "@start" stands before the first feature, so the new one goes to the front and the marker is
  // replaced by its id.
  PartDocument at_start = doc(features({"a", "b"}) + R"(,"rollback":"@start")");
  ASSERT_TRUE(applied(at_start, R"({"op":"add_feature","feature":)" + box("x") + "}"));
  EXPECT_EQ(ids_of(at_start), (std::vector<std::string>{"x", "a", "b"}));
  EXPECT_EQ(at_start.rollback, "x");
}

TEST(ApplyPartOp, FeatureOperationsRefuseAndLeaveTheDocumentAlone) {
  struct Case {
    std::string op;
    std::string message;
  };
  // A patch may not carry a null id any more than a different one, since null in a patch removes
  // the member. The same rule explains the `size` case: the null takes the size out, and reading
  // the merged feature then finds it missing. A part name of blanks and tabs counts as empty.
  const Case cases[] = {
      {R"({"op":"add_feature","feature":12})", "a feature must be a JSON object"},
      {R"({"op":"add_feature","feature":)" + box("a") + "}", "a feature with id 'a' already exists"},
      {R"({"op":"add_feature","feature":)" + box("bad id") + "}",
       "invalid feature id 'bad id' (use 1-64 letters, digits, '_' or '-')"},
      {R"({"op":"add_feature","after":"zz","feature":)" + box("x") + "}", "'after': no feature with id 'zz'"},
      {R"({"op":"update_feature","id":"zz","patch":{}})", "no feature with id 'zz'"},
      {R"({"op":"update_feature","id":"a","patch":[]})", "'patch' must be an object"},
      {R"({"op":"update_feature","id":"a","patch":{"id":null}})", "a feature id cannot be changed"},
      {R"({"op":"update_feature","id":"a","patch":{"id":"b2"}})", "a feature id cannot be changed"},
      {R"({"op":"update_feature","id":"a","patch":{"size":null}})", "feature 'a': missing field `size`"},
      {R"({"op":"delete_feature","id":"zz"})", "no feature with id 'zz'"},
      {R"({"op":"move_feature","id":"a","after":"a"})", "a feature cannot be moved after itself"},
      {R"({"op":"move_feature","id":"a","after":"zz"})", "'after': no feature with id 'zz'"},
      {R"({"op":"suppress_feature","id":"zz","suppressed":true})", "no feature with id 'zz'"},
      {R"({"op":"set_rollback","to":"zz"})", "'to': no feature with id 'zz'"},
      {R"({"op":"rename_part","name":" \t"})", "part name cannot be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    PartDocument d = doc(features({"a", "b"}));
    // The whole document is compared with this copy, so an operation that changes something before
    // it finds the problem fails here even when its message is right. Appearance operations follow
    // another rule, tested further down.
    const PartDocument before = d;
    const auto r = apply_op(d, c.op);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.message);
    EXPECT_EQ(d, before);
  }
}

TEST(ApplyPartOp, UpdateFeatureMergesThePatchShallowly) {
  // No feature "a" exists, although the mirror refers to it. doc() expects validation to pass, so
  // a reference to an absent feature is accepted in a stored document.
  PartDocument d = doc(R"("features":[{"id":"m","name":"Mirror it","type":"mirror","features":["a"],)"
                       R"("plane":{"base":"XY","offset":2}}])");
  ASSERT_TRUE(applied(d, R"({"op":"update_feature","id":"m","patch":{"id":"m","name":null,"plane":{"base":"YZ"}}})"));
  // The feature is written back to JSON so that absent members can be told from present ones. The
  // null removed the name, and the patch's own id was accepted because it equals the current one.
  const json::JsonValue written = serialize_feature_value(d.features[0]);
  EXPECT_EQ(written.find("name"), nullptr);
  // The merge replaces a member as a whole: the new plane has only a base, so the old offset of 2
  // is gone. A deep merge would have kept it.
  EXPECT_EQ(*written.find("plane"), parse(R"({"base":"YZ"})"));
  EXPECT_EQ(*written.find("features"), parse(R"(["a"])"));

  // The kind may change.
  ASSERT_TRUE(applied(d, R"({"op":"update_feature","id":"m","patch":{"type":"box","size":[1,2,3],"features":null,)"
                       R"("plane":null}})"));
  // The nulls in the patch take out the mirror's members and the name was removed by the first
  // patch, so the merged object holds just the id and what a box needs.
  EXPECT_EQ(feature_kind_word(d.features[0].kind), "box");
}

TEST(ApplyPartOp, DeletingAndMovingTreatTheRollbackAsSpecified) {
  // Deleting the rollback feature hands the rollback to the one before it: from b to a. When a
  // goes as well, nothing precedes it and the rollback becomes "@start", even though c is still in
  // the document.
  PartDocument d = doc(features({"a", "b", "c"}) + R"(,"rollback":"b")");
  ASSERT_TRUE(applied(d, R"({"op":"delete_feature","id":"b"})"));
  EXPECT_EQ(d.rollback, "a");
  ASSERT_TRUE(applied(d, R"({"op":"delete_feature","id":"a"})"));
  EXPECT_EQ(d.rollback, "@start");

  // Moving without `after` puts the feature first. The rollback goes on naming c, so it follows
  // the feature to its new place and now has a and b behind it instead of before it.
  PartDocument m = doc(features({"a", "b", "c"}) + R"(,"rollback":"c")");
  ASSERT_TRUE(applied(m, R"({"op":"move_feature","id":"c"})"));
  EXPECT_EQ(ids_of(m), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(m.rollback, "c");
  ASSERT_TRUE(applied(m, R"({"op":"move_feature","id":"c","after":"b"})"));
  EXPECT_EQ(ids_of(m), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ApplyPartOp, SetRollbackNormalisesTheEnds) {
  struct Case {
    std::string members;
    std::string op;
    std::optional<std::string> rollback;
    std::optional<std::string> touched;
  };
  // A rollback at the last feature holds nothing back, so it is stored as no rollback; "@start" in
  // a document without features is treated the same way. The returned id is that of the feature
  // named in `to`, even when the stored rollback ends up empty, as in the first case.
  const Case cases[] = {
      {features({"a", "b"}), R"({"op":"set_rollback","to":"b"})", std::nullopt, "b"},
      {features({"a", "b"}), R"({"op":"set_rollback","to":"a"})", "a", "a"},
      {features({"a", "b"}), R"({"op":"set_rollback","to":"@start"})", "@start", std::nullopt},
      {"", R"({"op":"set_rollback","to":"@start"})", std::nullopt, std::nullopt},
      {features({"a"}) + R"(,"rollback":"@start")", R"({"op":"set_rollback"})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    PartDocument d = doc(c.members);
    const auto r = apply_op(d, c.op);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(d.rollback, c.rollback);
    EXPECT_EQ(*r, c.touched);
  }
}

TEST(ApplyPartOp, SetParameterChangesOnlyTheGivenMembers) {
  // Only the description is sent, so the value, unit and limits checked below must come from the
  // stored parameter.
  PartDocument d = doc(R"("parameters":[{"name":"w","value":10,"unit":"mm","min":1,"max":50}])");
  ASSERT_TRUE(applied(d, R"({"op":"set_parameter","name":"w","description":"width"})"));
  ASSERT_EQ(d.parameters.size(), 1u);
  EXPECT_EQ(d.parameters[0].value, Expr(10));
  EXPECT_EQ(d.parameters[0].unit, "mm");
  EXPECT_EQ(d.parameters[0].min, 1.0);
  EXPECT_EQ(d.parameters[0].max, 50.0);
  EXPECT_EQ(d.parameters[0].description, "width");

  // A name not yet in use adds a parameter at the end, provided a value is given. The value is
  // kept as the expression text "w/2" and not worked out to 5.
  ASSERT_TRUE(applied(d, R"({"op":"set_parameter","name":"e","value":"w/2","unit":""})"));
  ASSERT_EQ(d.parameters.size(), 2u);
  EXPECT_EQ(d.parameters[1].value, Expr("w/2"));
  EXPECT_EQ(d.parameters[1].unit, "");

  struct Case {
    std::string op;
    std::string message;
  };
  // These run on the document built above, where w and e exist. The unit case therefore concerns
  // an existing parameter, while "h" is new and is refused for having no value.
  const Case refused[] = {
      {R"({"op":"set_parameter","name":"2w","value":1})",
       "invalid parameter name '2w' (use letters, digits and _; start with a letter or _)"},
      {R"({"op":"set_parameter","name":"pi","value":1})", "'pi' is a reserved name (constant or function)"},
      {R"({"op":"set_parameter","name":"sqrt","value":1})", "'sqrt' is a reserved name (constant or function)"},
      {R"({"op":"set_parameter","name":"w","unit":"cm"})", "unit must be \"mm\", \"deg\" or \"\" (got \"cm\")"},
      {R"({"op":"set_parameter","name":"h"})", "new parameter 'h' needs a value"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.op);
    // The copy is taken anew for each case because all of them share one document.
    const PartDocument before = d;
    const auto r = apply_op(d, c.op);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.message);
    EXPECT_EQ(d, before);
  }
}

TEST(ApplyPartOp, DeleteParameterListsEveryUser) {
  const std::string sketch_with_w =
      R"({"id":"s1","type":"sketch","plane":{"base":"XY"},"entities":[{"type":"line","id":"l","start":[0,0],)"
      R"("end":[5,0]}],"dimensions":[{"type":"length","refs":["l"],"value":"w"}]})";
  // w is used in two places, by the expression of h and by the length dimension inside the sketch,
  // while k is used nowhere. The message names parameters before features, and must list both
  // users rather than stop at the first.
  PartDocument d = doc(R"("parameters":[{"name":"w","value":10},{"name":"h","value":"w * 2"},{"name":"k","value":3}],)"
                       R"("features":[)" +
                       sketch_with_w + "]");
  auto r = apply_op(d, R"({"op":"delete_parameter","name":"w"})");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "parameter 'w' is still used by parameter 'h', feature 's1'; change those first");

  // Any text of a feature counts, a sketch id included; so does a reference plane.
  PartDocument any = doc(R"("parameters":[{"name":"width","value":10}],"features":[)"
                         R"({"id":"e","type":"extrude","sketch":"width","distance":1}],)"
                         R"("references":[{"id":"r","name":"R","image":{"dataUrl":"data:image/png;base64,iVBORw0KGgo="},)"
                         R"("plane":{"base":"XY","offset":"width + 1"},"placement":{"origin":[0,0],"width":5}}])");
  r = apply_op(any, R"({"op":"delete_parameter","name":"width"})");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "parameter 'width' is still used by feature 'e', reference 'r'; change those first");

  // k has no users and can go, leaving w and h. The count also shows that the refused deletion of
  // w removed nothing. Deleting k a second time is an error, not a silent success.
  ASSERT_TRUE(applied(d, R"({"op":"delete_parameter","name":"k"})"));
  EXPECT_EQ(d.parameters.size(), 2u);
  r = apply_op(d, R"({"op":"delete_parameter","name":"k"})");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "no parameter named 'k'");
}

TEST(ApplyPartOp, ReferencesTakeIdsNamesAndCalibration) {
  // The image and plane members without braces, so that each record can add its own id, placement
  // or other members around them.
  const std::string data = R"("image":{"dataUrl":"data:image/png;base64,iVBORw0KGgo="},"plane":{"base":"XY"})";
  // Only ids of the form "ref" and a number count towards the next automatic id: "photo" is passed
  // over and ref2 leads to ref3.
  PartDocument d = doc(R"("references":[{"id":"ref2","name":"A",)" + data +
                       R"(,"placement":{"origin":[0,0],"width":5}},{"id":"photo","name":"B",)" + data +
                       R"(,"placement":{"origin":[0,0],"width":5}}])");
  auto r = apply_op(d, R"({"op":"add_reference","reference":{)" + data +
                        R"(,"placement":{"origin":[4,2],"width":10},)"
                        R"("calibration":{"p1":[0,0],"p2":[10,0],"distance":20}}})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, "ref3");
  // The calibration points lie 10 apart and are declared to be 20 apart, so everything is scaled
  // by 2: the width from 10 to 20, the origin from [4,2] to [8,4] and p2 from [10,0] to [20,0]. As
  // p1 is at [0,0], scaling about p1 and scaling about the zero point give the same numbers here.
  const Reference& added = d.references.back();
  EXPECT_EQ(added.name, "Reference 3");
  EXPECT_DOUBLE_EQ(added.placement.width, 20.0);
  EXPECT_DOUBLE_EQ(added.placement.origin[0], 8.0);
  EXPECT_DOUBLE_EQ(added.placement.origin[1], 4.0);
  ASSERT_TRUE(added.calibration);
  EXPECT_DOUBLE_EQ(added.calibration->p2[0], 20.0);
  EXPECT_DOUBLE_EQ(added.calibration->p2[1], 0.0);

  // A blank name in the patch does not blank the stored one, which still reads "Reference 3"
  // afterwards, while the opacity in the same patch takes effect.
  ASSERT_TRUE(applied(d, R"({"op":"update_reference","id":"ref3","patch":{"name":"  ","opacity":0.5}})"));
  EXPECT_EQ(d.references.back().name, "Reference 3");
  EXPECT_DOUBLE_EQ(d.references.back().opacity, 0.5);

  struct Case {
    std::string op;
    std::string message;
  };
  // The record with zero width gives no id, yet its message names ref3, so the automatic id is
  // assigned before the placement is checked. A missing placement is found earlier, while the
  // record is being read, and that message carries no id.
  const Case refused[] = {
      {R"({"op":"add_reference","reference":[]})", "a reference must be a JSON object"},
      {R"({"op":"add_reference","reference":{"id":"ref2",)" + data + R"(,"placement":{"origin":[0,0],"width":5}}})",
       "a reference with id 'ref2' already exists"},
      {R"({"op":"add_reference","reference":{)" + data + "}}", "reference: missing field `placement`"},
      {R"({"op":"add_reference","reference":{)" + data + R"(,"placement":{"origin":[0,0],"width":0}}})",
       "reference 'ref3': placement.width must be a positive number (mm)"},
      {R"({"op":"update_reference","id":"ref2","patch":{"id":"x"}})", "a reference id cannot be changed"},
      {R"({"op":"update_reference","id":"zz","patch":{}})", "no reference with id 'zz'"},
      {R"({"op":"remove_reference","id":"zz"})", "no reference with id 'zz'"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.op);
    // Each case gets a fresh document with ref2 alone, which keeps the automatic id in the
    // expected messages at ref3 whatever the order of the cases.
    PartDocument copy = doc(R"("references":[{"id":"ref2","name":"A",)" + data +
                            R"(,"placement":{"origin":[0,0],"width":5}}])");
    const auto failed = apply_op(copy, c.op);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), c.message);
  }
}

TEST(ApplyPartOp, ImageFilesAreTestedWhenTheImageIsGiven) {
  const auto png = temp_file("apply_part_op_image.png");
  const std::string ref = R"({"id":"r","image":{"path":")" + png.string() +
                          R"("},"plane":{"base":"XY"},"placement":{"origin":[0,0],"width":5}})";
  PartDocument d = doc();
  auto r = apply_op(d, R"({"op":"add_reference","reference":)" + ref + "}");
  ASSERT_TRUE(r.has_value()) << r.error();
  // With no name in the record, the name comes from the image file, without its folder and
  // extension.
  EXPECT_EQ(d.references[0].name, "apply_part_op_image");

  // From here on the stored path leads to no file. The next two updates show that it is the
  // presence of `image` in the patch that triggers the test, since the second one sends the very
  // path already stored.
  std::filesystem::remove(png);
  // Without "image" in the patch the gone file is not tested again.
  ASSERT_TRUE(applied(d, R"({"op":"update_reference","id":"r","patch":{"opacity":0.3}})"));
  r = apply_op(d, R"({"op":"update_reference","id":"r","patch":{"image":{"path":")" + png.string() + R"("}}})");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "reference 'r': no image file at " + png.string());
}

TEST(ApplyPartOp, AppearancesMergeNormaliseAndClear) {
  // The four steps build on each other. "red" is stored as its hex value; opacity alone then
  // merges over it and keeps the colour; with `replace` the merge starts from an empty look, so
  // the colour is lost; with no appearance at all the look is cleared, and drop_if_empty erases
  // the emptied entry of b0.
  PartDocument d = doc();
  ASSERT_TRUE(applied(d, R"({"op":"set_appearance","body":"b0","appearance":{"color":"red"}})"));
  EXPECT_EQ(d.body_styles.at("b0").appearance->color, "#c62828");
  ASSERT_TRUE(applied(d, R"({"op":"set_appearance","body":"b0","appearance":{"opacity":0.5}})"));
  EXPECT_EQ(d.body_styles.at("b0").appearance->color, "#c62828");
  EXPECT_EQ(d.body_styles.at("b0").appearance->opacity, 0.5);
  ASSERT_TRUE(applied(d, R"({"op":"set_appearance","body":"b0","replace":true,"appearance":{"opacity":0.5}})"));
  EXPECT_FALSE(d.body_styles.at("b0").appearance->color);
  ASSERT_TRUE(applied(d, R"({"op":"set_appearance","body":"b0"})"));
  EXPECT_TRUE(d.body_styles.empty());

  // Without a body the look belongs to the part. The short upper-case colour is stored as six
  // lower-case digits, and comparing the whole struct also proves that the blank name was dropped.
  ASSERT_TRUE(applied(d, R"({"op":"set_appearance","appearance":{"color":"#ABC","name":"  "}})"));
  EXPECT_EQ(d.appearance, (Appearance{.color = "#aabbcc"}));
  // The null removes the colour, the only member left, and merge_appearance turns a look with no
  // members into no look at all.
  ASSERT_TRUE(applied(d, R"({"op":"set_appearance","appearance":{"color":null}})"));
  EXPECT_FALSE(d.appearance);

  struct Case {
    std::string op;
    std::string message;
  };
  // The refusals come from different stages: faces without a body before any look is read, a look
  // that is not an object before the merge, an unknown member when the merged object is read, and
  // a zero opacity in the check of the finished look. A space is not among the characters allowed
  // in a body id.
  const Case refused[] = {
      {R"({"op":"set_appearance","faces":{"ids":[1]},"appearance":{}})",
       "face appearance needs `body` (the body id the faces belong to)"},
      {R"({"op":"set_appearance","appearance":"red"})",
       "'appearance' must be an object, e.g. {\"color\": \"#1e5bd8\", \"finish\": \"satin\"}"},
      {R"({"op":"set_appearance","appearance":{"shine":1}})",
       "invalid appearance: unknown field `shine`, expected one of `name`, `color`, `finish`, `metalness`, "
       "`roughness`, `clearcoat`, `clearcoatRoughness`, `opacity`"},
      {R"({"op":"set_appearance","appearance":{"opacity":0}})",
       "appearance opacity 0 makes the body invisible; use 0.05 or more (or hide the body)"},
      {R"({"op":"set_appearance","body":"b 0"})",
       "invalid body id 'b 0' (use the ids from the regeneration report, e.g. \"b0\")"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.op);
    PartDocument fresh = doc();
    const auto r = apply_op(fresh, c.op);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(ApplyPartOp, FaceAppearancesMoveToTheEndAndIdsAreTakenOut) {
  // The selectors {3,4} and {3} overlap on purpose: a style is looked up by its exact selector and
  // not by the faces it covers. The normal selector stands for styles that id removal must leave
  // alone.
  PartDocument d = doc(R"("bodyStyles":{"b0":{"faces":[{"faces":{"ids":[3,4]},"appearance":{"color":"#111111"}},)"
                       R"({"faces":{"ids":[3]},"appearance":{"color":"#222222"}},)"
                       R"({"faces":{"normal":"+Z"},"appearance":{"color":"#333333"}}]}})");
  // Changing an existing face style moves it to the end.
  ASSERT_TRUE(applied(d, R"({"op":"set_appearance","body":"b0","faces":{"ids":[3,4]},"appearance":{"finish":"matte"}})"));
  // This refers to the list inside the entry of b0, so it shows the later changes too, as long as
  // the entry is not erased. It would be erased once nothing was left in it.
  auto& faces = d.body_styles.at("b0").faces;
  ASSERT_EQ(faces.size(), 3u);
  EXPECT_EQ(faces[2].faces.ids, (std::vector<std::uint32_t>{3, 4}));
  EXPECT_EQ(faces[2].appearance.color, "#111111");
  EXPECT_EQ(faces[2].appearance.finish, Finish::Matte);

  // No look and no exact match: the ids leave every ids-only style.
  ASSERT_TRUE(applied(d, R"({"op":"set_appearance","body":"b0","faces":{"ids":[3]},"replace":true})"));
  // {3} equals the selector of the #222222 style, so that style is erased and {3,4} keeps its 3.
  // Ids are taken out of other styles only when no selector matches.
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_TRUE(faces[0].faces.normal);
  EXPECT_EQ(faces[1].faces.ids, (std::vector<std::uint32_t>{3, 4}));
  ASSERT_TRUE(applied(d, R"({"op":"set_appearance","body":"b0","faces":{"ids":[3,9]}})"));
  // {3,9} matches no selector, so remove_face_ids strips both ids from styles made of ids alone:
  // {3,4} becomes {4}, and 9 is simply not found. The style with the normal is skipped.
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces[1].faces.ids, (std::vector<std::uint32_t>{4}));

  // A refused look keeps the body entry and the cleared face styles.
  auto r = apply_op(d, R"({"op":"set_appearance","body":"b0","clearFaces":true,"appearance":{"metalness":2}})");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "appearance metalness must be between 0 and 1 (got 2)");
  // The faces are cleared before the look is read, and the early return on failure skips
  // drop_if_empty. So the entry stays with nothing in it, where a successful operation would have
  // erased it.
  ASSERT_TRUE(d.body_styles.contains("b0"));
  EXPECT_TRUE(d.body_styles.at("b0").faces.empty());
}

TEST(ApplyPartOp, MaterialsAreStoredByLibraryId) {
  PartDocument d = doc();
  ASSERT_TRUE(applied(d, R"({"op":"set_material","material":"Aluminum 6061"})"));
  ASSERT_TRUE(d.material);
  // The expected id comes from the same lookup that set_material uses, so the test holds whatever
  // id the library gives this material.
  const Material* found = find_library_material("Aluminum 6061");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::get<std::string>(d.material->value), found->id);

  // A custom material is stored whole, as there is no library id to replace it with. Sending no
  // material clears it, and the entry of b1 goes with it because nothing else was set there.
  ASSERT_TRUE(applied(d, R"({"op":"set_material","body":"b1","material":{"name":"Mine","density":2}})"));
  EXPECT_EQ(std::get<Material>(d.body_styles.at("b1").material->value).name, "Mine");
  ASSERT_TRUE(applied(d, R"({"op":"set_material","body":"b1"})"));
  EXPECT_TRUE(d.body_styles.empty());
  ASSERT_TRUE(applied(d, R"({"op":"set_material"})"));
  EXPECT_FALSE(d.material);

  // set_material resolves the material before it checks the body id. Getting the message about the
  // body therefore also shows that "steel" resolved.
  auto r = apply_op(d, R"({"op":"set_material","body":"my body","material":"steel"})");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "invalid body id 'my body' (use the ids from the regeneration report, e.g. \"b0\")");
  r = apply_op(d, R"({"op":"set_material","material":{"name":" ","density":2}})");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "a custom material needs a non-empty `name`");
}

TEST(ApplyPartOp, EditSketchAppliesEditsToSketchesOnly) {
  PartDocument d = doc(R"("features":[{"id":"s1","type":"sketch","plane":{"base":"XY"},"entities":[)"
                       R"({"type":"line","id":"l1","start":[0,0],"end":[5,0]},)"
                       R"({"type":"line","id":"l2","start":[5,0],"end":[5,5]}],)"
                       R"("constraints":[{"type":"horizontal","refs":["l1"]}]},)" +
                       box("b") + "]");
  // Deleting l1 must also remove the horizontal constraint that refers to it, or the constraint
  // would point at a line that is gone. Only l2 remains.
  auto r = apply_op(d, R"({"op":"edit_sketch","id":"s1","edits":[{"edit":"delete","entities":["l1"]}]})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, "s1");
  const auto& sketch = std::get<Sketch>(d.features[0].kind);
  ASSERT_EQ(sketch.entities.size(), 1u);
  EXPECT_TRUE(sketch.constraints.empty());

  struct Case {
    std::string op;
    std::string message;
  };
  // The feature is looked up and its kind checked even when the list of edits is empty. An unknown
  // edit word passes decode_part_op and is refused only when the operation is applied. Messages
  // about a single edit give its position counted from 0.
  const Case refused[] = {
      {R"({"op":"edit_sketch","id":"zz","edits":[]})", "no feature with id 'zz'"},
      {R"({"op":"edit_sketch","id":"b","edits":[]})", "feature 'b' is not a sketch"},
      {R"({"op":"edit_sketch","id":"s1","edits":[{"edit":"nope"}]})",
       "invalid sketch edit: unknown variant `nope`, expected one of `trim`, `extend`, `split`, `offset`, `fillet`, "
       "`chamfer`, `mirror`, `move`, `rotate`, `scale`, `linear_pattern`, `circular_pattern`, `explode`, "
       "`construction`, `delete`, `project`"},
      {R"({"op":"edit_sketch","id":"s1","edits":[{"edit":"delete","entities":["zz"]}]})",
       "edits[0]: unknown sketch entity 'zz'"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.op);
    const auto failed = apply_op(d, c.op);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), c.message);
  }
}

}  // namespace
}  // namespace lv::part
