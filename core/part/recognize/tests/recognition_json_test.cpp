/*
 * Pins the exact JSON of a recognition result, for one result with nearly every member filled and
 * one with almost none. The same result can be written in two ways: recognition_text gives a text
 * with a fixed member order, while recognition_value gives a JSON value whose compact text lists
 * members by name. A change to a record or to the writer that alters a name, the order or a
 * number's form makes these comparisons fail.
 */
#include "core/part/recognize/recognition_json.hpp"

#include <gtest/gtest.h>

#include "kernel/json/writer.hpp"

namespace lv::part::recognize {
namespace {

RecognitionResult sample() {
  RecognitionResult r;
  r.model_id = "m1";
  r.revision = 4;
  r.exact = true;
  BodyFeatures b;
  b.body_id = "b0";
  b.faces = 12;
  // Two face ids go with two near points, one for each. The wizard reference has neither size nor
  // fit, and the expected text leaves both members out instead of writing null.
  b.holes.push_back({.id = "h1", .face_ids = {3, 4}, .wall_face_ids = {3}, .diameter = 6.6, .axis = {0, 0, 1},
                     .center = {20, 15, 5}, .depth = 10, .through = true, .near = {{23.3, 15, 5}, {20, 15, 0}},
                     .wizard = HoleWizardRef{"h1", "counterbore", "iso", std::nullopt, std::nullopt, "drill",
                                             {"6.6 THRU"}},
                     .thread = "M6x1.0 - 6H"});
  b.bosses.push_back({.id = "b1", .face_ids = {5}, .wall_face_ids = {5}, .diameter = 10, .axis = {0, 0, 1},
                      .center = {80, 30, 17.5}, .height = 15, .near = {{85, 30, 17.5}}});
  b.fillets.push_back({.id = "r1", .face_ids = {6}, .radius = 3, .convex = true, .near = {{1, 2, 3}}});
  // This fillet has no radius, so its object in the text goes straight from faceIds to convex.
  b.fillets.push_back({.id = "r2", .face_ids = {7}, .convex = false, .near = {{1, 2, 3}}});
  b.chamfers.push_back({.id = "c1", .face_ids = {8}, .width = 2.828427, .distance = 2, .convex = true,
                        .near = {{0, 1, 39}}});
  b.planes.push_back({.face_id = 0, .normal = {0, 0, -1}, .area = 6000, .point = {50, 30, 0}});
  b.planes_omitted = 2;
  // The wall value set here does not appear in the expected text, while modeled and leftHand are
  // written as false although they are not set. The member thread_class is written as "class".
  b.threads.push_back({.feature = "h1", .body = "b0", .internal = true, .standard = "iso", .designation = "M6x1.0",
                       .thread_class = "6H", .major = 6, .minor = 4.917, .pitch = 1, .origin = {20, 15, 10},
                       .axis = {0, 0, -1}, .length = 10, .wall = 2.5});
  r.bodies.push_back(b);
  r.notes = {"a note"};
  return r;
}

TEST(RecognitionJson, TextInTheResultsOrder) {
  // Measures held as doubles keep a decimal point even when whole, as in "depth":10.0, while ids,
  // counts and the revision are plain integers, as in "revision":4.
  EXPECT_EQ(
      recognition_text(sample()),
      R"({"modelId":"m1","revision":4,"exact":true,"bodies":[{"bodyId":"b0","faces":12,)"
      R"("holes":[{"id":"h1","faceIds":[3,4],"wallFaceIds":[3],"diameter":6.6,"axis":[0.0,0.0,1.0],"center":[20.0,15.0,5.0],)"
      R"("depth":10.0,"through":true,"near":[[23.3,15.0,5.0],[20.0,15.0,0.0]],"wizard":{"feature":"h1","kind":"counterbore",)"
      R"("standard":"iso","role":"drill","callout":["6.6 THRU"]},"thread":"M6x1.0 - 6H"}],)"
      R"("bosses":[{"id":"b1","faceIds":[5],"wallFaceIds":[5],"diameter":10.0,"axis":[0.0,0.0,1.0],"center":[80.0,30.0,17.5],)"
      R"("height":15.0,"near":[[85.0,30.0,17.5]]}],)"
      R"("fillets":[{"id":"r1","faceIds":[6],"radius":3.0,"convex":true,"near":[[1.0,2.0,3.0]]},)"
      R"({"id":"r2","faceIds":[7],"convex":false,"near":[[1.0,2.0,3.0]]}],)"
      R"("chamfers":[{"id":"c1","faceIds":[8],"width":2.828427,"distance":2.0,"convex":true,"near":[[0.0,1.0,39.0]]}],)"
      R"("planes":[{"faceId":0,"normal":[0.0,0.0,-1.0],"area":6000.0,"point":[50.0,30.0,0.0]}],"planesOmitted":2,)"
      R"("threads":[{"feature":"h1","body":"b0","internal":true,"standard":"iso","designation":"M6x1.0",)"
      R"("class":"6H","major":6.0,"minor":4.917,"pitch":1.0,"origin":[20.0,15.0,10.0],"axis":[0.0,0.0,-1.0],"length":10.0,)"
      R"("modeled":false,"leftHand":false}]}],"notes":["a note"]})");
}

TEST(RecognitionJson, LeftOutMembersAndTheValueByName) {
  RecognitionResult r;
  r.model_id = "m2";
  BodyFeatures b;
  b.body_id = "b0";
  r.bodies.push_back(b);
  // An unset revision, a zero count of omitted planes and an empty thread list disappear. The five
  // feature lists and the notes stay as empty arrays, so a reader can rely on finding them.
  const char* text =
      R"({"modelId":"m2","exact":false,"bodies":[{"bodyId":"b0","faces":0,"holes":[],"bosses":[],"fillets":[],)"
      R"("chamfers":[],"planes":[]}],"notes":[]})";
  EXPECT_EQ(recognition_text(r), text);
  // Sorted by name, bodies comes before exact and modelId, and bosses before faces; the same
  // members are present as in the text above.
  EXPECT_EQ(json::to_compact_text(recognition_value(r)),
            R"({"bodies":[{"bodyId":"b0","bosses":[],"chamfers":[],"faces":0,"fillets":[],"holes":[],"planes":[]}],)"
            R"("exact":false,"modelId":"m2","notes":[]})");
}

}  // namespace
}  // namespace lv::part::recognize
