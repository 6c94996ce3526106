/*
 * Checks the text and JSON value forms of feature records against fixed strings. read_text parses
 * a text and reads the value into a FeatureKind, which the tests then write back out. Two table
 * tests cover the compact text: one feeds in text already in written form, the other feeds in
 * looser input and expects the written form. The remaining tests check the object form with sorted
 * members, and the match between tag words, record types and variant indices. The tests share no
 * state.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/part/features/feature_kind.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::part {
namespace {

// Parsing the JSON and reading the feature report separately, so a typo in a test text is not
// mistaken for a refusal by the feature reader. ADD_FAILURE is used because a fatal assertion can
// only return from a void function.
FeatureKind read_text(std::string_view text) {
  auto v = json::read_raw_json_value(text);
  if (!v) {
    ADD_FAILURE() << "bad test JSON: " << to_string(v.error());
    // The failure is already recorded, so a default record is enough to let the caller go on with
    // the rest of its table.
    return FeatureKind{};
  }
  auto kind = read_feature_kind(*v);
  if (!kind) {
    ADD_FAILURE() << "does not read: " << kind.error().message;
    return FeatureKind{};
  }
  return *kind;
}

// Each text is already in written form (`type` first, members in declaration
// order, absent members left out), so reading and writing it gives it back;
// reading the written text gives an equal record.
TEST(FeatureWrittenForm, EveryKindRoundTrips) {
  // Adjacent literals join into one text: a comma inside the raw literal belongs to the JSON, one
  // outside it ends the entry. Several entries differ only in an absent, empty or false member,
  // and these must stay apart: a sweep path `{}` and a path `{"segments":[]}` each come back as
  // given, and `"through":false` is not dropped as if it were absent.
  const std::string_view texts[] = {
      R"({"type":"sketch","plane":{"base":"XY"}})",
      R"({"type":"sketch","plane":{"base":"XZ","offset":2},"profiles":[{"kind":"circle","center":[0,0],"radius":5}],)"
      R"("entities":[{"type":"line","id":"l1","start":[0,0],"end":[10,0]}],)"
      R"("constraints":[{"type":"horizontal","refs":["l1"]}],"dimensions":[{"type":"length","refs":["l1"],"value":10}]})",
      R"({"type":"extrude","sketch":"s1"})",
      R"({"type":"extrude","sketch":"s1","distance":10,"direction":"symmetric","through":false,"draftAngle":2.5,)"
      R"("operation":"cut","target":"b0"})",
      R"({"type":"revolve","sketch":"s1","axis":{"origin":[0,0],"direction":[0,1]},"angle":"a/2","operation":"add",)"
      R"("target":"b1"})",
      R"({"type":"box","size":[10,"w",0.5],"center":[0,0,0],"corner":[-5,-5,0],"operation":"new","target":"b0"})",
      R"({"type":"cylinder","radius":5,"height":20,"base":[1,2,3],"axis":"X","operation":"intersect","target":"b0"})",
      R"({"type":"sphere","radius":"r","center":[0,0,0.25]})",
      R"({"type":"hole","plane":{},"points":[]})",
      R"({"type":"hole","plane":{"base":"XY","offset":5},"points":[[0,0],[10,"p"]],"diameter":6.6,"depth":12,)"
      R"("through":false,"counterbore":{"diameter":11,"depth":6.5},"target":"b0","standard":"iso",)"
      R"("kind":"counterbore","size":"M6","fit":"loose","endCondition":"blind","upTo":{"normal":"-Z"},)"
      R"("threadDepth":9,"drillPoint":118,"thread":"modeled","threadClass":"6H","leftHand":true,)"
      R"("countersink":{"diameter":12,"angle":90},"counterdrill":{"diameter":9,"depth":3,"angle":118}})",
      R"({"type":"hole","plane":{"base":"XY"},"points":[],"counterbore":{}})",
      R"({"type":"fillet","edges":{"all":true,"parallel":"Z","type":"line","plane":"max_z","radius":2,)"
      R"("near":[[0,0,0]],"ids":[1,2]},"radius":1.5,"target":"b0","profile":"curvature"})",
      R"({"type":"fillet","edges":{},"radius":1})",
      R"({"type":"chamfer","edges":{"ids":[]},"distance":"d","target":"b0"})",
      R"({"type":"linear_pattern","features":["e1","h1"],"direction":[1,0,0],"count":3,"spacing":12.5})",
      R"({"type":"linear_pattern","features":[],"direction":[0,0,0],"count":"n","spacing":1})",
      R"({"type":"circular_pattern","features":["e1"],"axis":{"origin":[0,0,0],"direction":[0,0,1]},"count":6,)"
      R"("angle":-360})",
      R"({"type":"circular_pattern","features":["e1"],"axis":{"origin":[0,0,0],"direction":[0,0,1]},"count":6})",
      R"({"type":"mirror","features":[],"plane":{"origin":[0,0,0],"normal":[1,0,0],"xDir":[0,1,0]}})",
      R"({"type":"loft","sections":[]})",
      R"({"type":"loft","sections":["s1","s2"],"ruled":false,"operation":"add","target":"b0",)"
      R"("startCondition":{"type":"none"},"endCondition":{"type":"curvature","weight":0.5}})",
      R"({"type":"sweep","sketch":"s","path":{}})",
      R"({"type":"sweep","sketch":"s","path":{"segments":[]}})",
      R"({"type":"sweep","sketch":"s1","path":{"plane":{"base":"XZ"},"start":[0,0],)"
      R"("segments":[{"line":[0,10]},{"arc":{"through":[3,13],"to":[6,10]}}],)"
      R"("helix":{"radius":5,"pitch":2,"turns":3,"axis":"Y","origin":[0,0,0],"leftHanded":false}},)"
      R"("orientation":"fixed","operation":"cut","target":"b0"})",
      R"({"type":"shell","thickness":2})",
      R"({"type":"shell","thickness":2,"openFaces":{"plane":"max_z"},"target":"b0"})",
      R"({"type":"draft","faces":{"normal":"+X","surface":"plane"},"angle":3,"pull":"-Z","neutral":0,"target":"b0"})",
      R"({"type":"plane"})",
      R"({"type":"plane","base":"XY","face":{"near":[[0,0,10]]},"body":"b0","origin":[0,0,0],"normal":[0,0,1],)"
      R"("xDir":[1,0,0],"ref":"p1","offset":-5})",
      R"({"type":"import","source":{}})",
      R"({"type":"import","source":{},"transform":{}})",
      R"({"type":"import","source":{"embedded":"step-abc","path":"/a.step","name":"a.step","link":false},)"
      R"("bodies":[0,2],"transform":{"rotate":{"axis":{"origin":[0,0,0],"direction":[0,0,1]},"angle":90},)"
      R"("translate":[10,0,0]},"operation":"new","target":"b0","skipHidden":true,"placed":false})",
      R"({"type":"delete_face","faces":{"ids":[3,7]},"target":"b0"})",
      R"({"type":"offset_face","faces":{"diameter":6,"concave":true},"distance":-1.5,"tangent":false,"target":"b0"})",
      R"({"type":"move_face","faces":{"radius":3,"axis":"Z"},"direction":[1,0,0],"distance":8,"tangent":true,)"
      R"("target":"b0"})",
      R"({"type":"resize_hole","faces":{"surface":"cylinder"},"diameter":"d + 1","target":"b0"})",
      R"({"type":"thread","faces":{"near":[[0,0,5]]},"standard":"ansi","size":"1/4-20 UNC","length":10,"offset":1,)"
      R"("reverse":true,"threadClass":"2A","modeled":false,"leftHand":true,"target":"b0"})",
      R"({"type":"boundary","sections":[]})",
      R"({"type":"boundary","sections":["s1","s2"],"guides":["g1"],"startCondition":{"type":"tangent"},)"
      R"("endCondition":{"type":"normal","weight":"k"},"operation":"add","target":"b0"})",
  };
  for (std::string_view text : texts) {
    // Failures inside the loop body, those raised in read_text included, print the text being
    // tried.
    SCOPED_TRACE(text);
    const FeatureKind kind = read_text(text);
    const std::string written = feature_kind_to_json(kind);
    // Compares byte for byte, so member order, number spelling and left-out members all count.
    EXPECT_EQ(written, text);
    // Still runs when the line above fails, and then tells whether just the spelling changed or
    // the record itself did.
    EXPECT_EQ(read_text(written), kind);
  }
}

// Input in any member order, with nulls, array forms and word objects, is
// written in the one written form.
TEST(FeatureWrittenForm, NormalisesOrderNullsAndAlternativeForms) {
  struct Case {
    std::string_view input;
    std::string_view written;
  };
  // A null member counts as absent. An array fills the members by position: the import source
  // `["id",null,"a.step"]` gives embedded "id", no path and name "a.step". A word may come as the
  // single key of an object, whose value is dropped: `{"Y":null}` gives "Y". Numbers lose their
  // input spelling, so 5.0 is written 5 and 1e3 is written 1000. Zero is a value and stays, as in
  // `"offset":0`. Empty lists differ by member: a boundary's `guides` is left out when empty,
  // while a loft's `sections` is kept.
  const Case cases[] = {
      {R"({"target":null,"through":false,"sketch":"s1","distance":5.0,"direction":null,"type":"extrude"})",
       R"({"type":"extrude","sketch":"s1","distance":5,"through":false})"},
      {R"({"type":"box","size":[5.0,0.1,1e3]})", R"({"type":"box","size":[5,0.1,1000]})"},
      {R"({"type":"thread","length":"L","faces":{},"modeled":true})",
       R"({"type":"thread","faces":{},"length":"L","modeled":true})"},
      {R"({"type":"hole","plane":{"base":"XY"},"points":[[0,0]],"kind":"tapped","size":"M6","depth":10})",
       R"({"type":"hole","plane":{"base":"XY"},"points":[[0,0]],"depth":10,"kind":"tapped","size":"M6"})"},
      {R"({"type":"hole","plane":{"base":"XY"},"points":[],"thread":{"modeled":null},"through":null})",
       R"({"type":"hole","plane":{"base":"XY"},"points":[],"thread":"modeled"})"},
      {R"({"type":"hole","plane":["XY"],"points":[],"counterbore":[11]})",
       R"({"type":"hole","plane":{"base":"XY"},"points":[],"counterbore":{"diameter":11}})"},
      {R"({"type":"boundary","sections":["a"],"guides":[]})", R"({"type":"boundary","sections":["a"]})"},
      {R"({"type":"plane","offset":0,"base":"YZ"})", R"({"type":"plane","base":"YZ","offset":0})"},
      {R"({"type":"plane","base":{"XZ":{}}})", R"({"type":"plane","base":"XZ"})"},
      {R"({"type":"revolve","sketch":"s","axis":[[0,0],[0,1]]})",
       R"({"type":"revolve","sketch":"s","axis":{"origin":[0,0],"direction":[0,1]}})"},
      {R"({"type":"cylinder","radius":1,"height":2,"axis":{"Y":null},"base":null})",
       R"({"type":"cylinder","radius":1,"height":2,"axis":"Y"})"},
      {R"({"type":"loft","sections":[],"ruled":null,"endCondition":["curvature",0.5],"startCondition":["tangent"]})",
       R"({"type":"loft","sections":[],"startCondition":{"type":"tangent"},"endCondition":{"type":"curvature","weight":0.5}})"},
      {R"({"type":"circular_pattern","features":[],"axis":[[0,0,0],[0,0,1]],"count":3,"angle":null})",
       R"({"type":"circular_pattern","features":[],"axis":{"origin":[0,0,0],"direction":[0,0,1]},"count":3})"},
      {R"({"type":"import","source":["id",null,"a.step"],"transform":[null,[1,2,3]],"operation":null})",
       R"({"type":"import","source":{"embedded":"id","name":"a.step"},"transform":{"translate":[1,2,3]}})"},
      {R"({"type":"import","source":{},"transform":{"rotate":[[[0,0,0],[0,0,1]],45]}})",
       R"({"type":"import","source":{},"transform":{"rotate":{"axis":{"origin":[0,0,0],"direction":[0,0,1]},"angle":45}}})"},
      {R"({"type":"fillet","edges":[true,null,"line"],"radius":2,"profile":null,"target":null})",
       R"({"type":"fillet","edges":{"all":true,"type":"line"},"radius":2})"},
      {R"({"type":"shell","thickness":1,"openFaces":null})", R"({"type":"shell","thickness":1})"},
      {R"({"type":"draft","faces":[null,"max_z"],"angle":2,"pull":null,"neutral":null})",
       R"({"type":"draft","faces":{"plane":"max_z"},"angle":2})"},
      {R"({"type":"sweep","sketch":"s","path":[null,[1,1],null,[1,2,3]],"orientation":{"frenet":{}}})",
       R"({"type":"sweep","sketch":"s","path":{"start":[1,1],"helix":{"radius":1,"pitch":2,"turns":3}},"orientation":"frenet"})"},
      {R"({"type":"sweep","sketch":"s","path":{"segments":[{"arc":[[1,1],[2,0]]}]}})",
       R"({"type":"sweep","sketch":"s","path":{"segments":[{"arc":{"through":[1,1],"to":[2,0]}}]}})"},
      {R"({"type":"move_face","faces":{},"distance":8,"direction":[1,0,0],"tangent":null,"target":null})",
       R"({"type":"move_face","faces":{},"direction":[1,0,0],"distance":8})"},
      {R"({"type":"sketch","plane":{"base":"XY"},"profiles":[],"entities":[],"constraints":[],"dimensions":[]})",
       R"({"type":"sketch","plane":{"base":"XY"}})"},
      // Profiles: the tag at any position, the kind by its index, the array form.
      {R"({"type":"sketch","plane":["XY"],"profiles":[{"center":[0,0],"kind":"circle","radius":5},)"
       R"({"kind":2,"center":[0,0],"sides":6,"radius":"r"},["circle",[1,1],2]]})",
       R"({"type":"sketch","plane":{"base":"XY"},"profiles":[{"kind":"circle","center":[0,0],"radius":5},)"
       R"({"kind":"polygon","center":[0,0],"sides":6,"radius":"r"},{"kind":"circle","center":[1,1],"radius":2}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Just the output text is compared. The expected texts are in the form that the round trip
    // test above covers, so they are not read back here.
    EXPECT_EQ(feature_kind_to_json(read_text(c.input)), c.written);
  }
}

// In a JSON value (the saved part file) every object holds its members
// sorted by name; the set of members is that of the compact text.
TEST(FeatureWrittenForm, ValueFormSortsMembersByName) {
  // The path nests a helix and a list of segments, so the sorting is checked below the top level
  // too.
  const FeatureKind sweep = read_text(
      R"({"type":"sweep","sketch":"s1","path":{"start":[0,0],"segments":[{"line":[0,10]}],)"
      R"("helix":{"radius":5,"pitch":2,"turns":3,"axis":"Y","leftHanded":false}},"orientation":"fixed",)"
      R"("operation":"cut","target":"b0"})");
  // Sorting puts `type` near the end instead of first, so a reader of the saved form must find the
  // tag at any position. Inside `path` the order becomes helix, segments, start. Array elements
  // keep their order: the point `[0,10]` is unchanged.
  EXPECT_EQ(json::to_compact_text(json::JsonValue(feature_kind_to_object(sweep))),
            R"({"operation":"cut","orientation":"fixed","path":{"helix":{"axis":"Y","leftHanded":false,"pitch":2,)"
            R"("radius":5,"turns":3},"segments":[{"line":[0,10]}],"start":[0,0]},"sketch":"s1","target":"b0",)"
            R"("type":"sweep"})");
  // The input has draftAngle before distance and direction, in neither the declaration order nor
  // the sorted one, so the expected order cannot come from copying the input.
  const FeatureKind extrude = read_text(R"({"type":"extrude","sketch":"s","draftAngle":1,"distance":0.1,"direction":"normal"})");
  // Names sort by character: "direction" comes before "distance" since r precedes s, and both come
  // before "draftAngle".
  EXPECT_EQ(json::to_compact_text(json::JsonValue(feature_kind_to_object(extrude))),
            R"({"direction":"normal","distance":0.1,"draftAngle":1,"sketch":"s","type":"extrude"})");
}

TEST(FeatureWrittenForm, KindWordsFollowTheVariantOrder) {
  // These four checks go from a record type to its word. The loop below compares indices only, so
  // a word table out of step with the record types could go unnoticed there.
  EXPECT_EQ(feature_kind_word(FeatureKind(std::in_place_type<Sketch>)), "sketch");
  EXPECT_EQ(feature_kind_word(FeatureKind(std::in_place_type<PlaneFeature>)), "plane");
  EXPECT_EQ(feature_kind_word(FeatureKind(std::in_place_type<ImportFeature>)), "import");
  EXPECT_EQ(feature_kind_word(FeatureKind(std::in_place_type<Boundary>)), "boundary");
  // Reading each word gives the alternative at that index.
  for (std::size_t i = 0; i < kFeatureKindCount; ++i) {
    SCOPED_TRACE(kFeatureKindWords[i]);
    // Builds an object with the tag alone, such as `{"type":"plane"}`.
    auto v = json::read_raw_json_value(std::string(R"({"type":")") + std::string(kFeatureKindWords[i]) + "\"}");
    // Fatal on purpose, since the value is dereferenced below.
    ASSERT_TRUE(v);
    // Most kinds have required members: whatever the outcome, a reading
    // error is about the record, never about the tag.
    auto kind = read_feature_kind(*v);
    // Both outcomes are valid. A plane reads from its tag alone, as the round trip texts show, and
    // then its index is checked; a kind with required members gives an error instead.
    if (kind) {
      EXPECT_EQ(kind->index(), i);
    } else {
      // rfind with position 0 can match at the start only, so a result of 0 means the message
      // begins with these words. An unknown tag reported in other words would fail here.
      EXPECT_EQ(kind.error().message.rfind("missing field", 0), 0u) << kind.error().message;
    }
  }
}

}  // namespace
}  // namespace lv::part
