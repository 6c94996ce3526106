// The fill-ins and refusals of document validation, case by case.
#include <gtest/gtest.h>

#include "core/part/document.hpp"

namespace lv::part {
namespace {

// Leaves the name unset, so whatever name a test later sees was filled in by validation.
Feature unnamed(std::string id, FeatureKind kind = Extrude{}) { return Feature{.id = std::move(id), .kind = kind}; }

TEST(PartValidation, FeatureIdsAndNames) {
  PartDocument doc = empty_part_document("p");
  // Ids are compared by number, not as text: 10 beats 2, so the blank id becomes f11. The names
  // number features of one kind in list order.
  doc.features = {unnamed("f2"), unnamed("f10"), unnamed("")};
  ASSERT_EQ(validate_part_document(doc), std::nullopt);
  EXPECT_EQ(doc.features[2].id, "f11");
  EXPECT_EQ(doc.features[0].name, "Extrude 1");
  EXPECT_EQ(doc.features[1].name, "Extrude 2");
  EXPECT_EQ(doc.features[2].name, "Extrude 3");

  PartDocument all_blank = empty_part_document("p");
  // Each blank id is filled with the earlier ones already in place, which gives f1, f2, f3 rather
  // than f1 three times. Names count per kind, so the box in second place is still "Box 1".
  all_blank.features = {unnamed(""), unnamed("", BoxFeature{}), unnamed("", Thread{})};
  ASSERT_EQ(validate_part_document(all_blank), std::nullopt);
  EXPECT_EQ(all_blank.features[0].id, "f1");
  EXPECT_EQ(all_blank.features[1].id, "f2");
  EXPECT_EQ(all_blank.features[2].id, "f3");
  EXPECT_EQ(all_blank.features[1].name, "Box 1");
  EXPECT_EQ(all_blank.features[2].name, "Thread 1");

  // An unnamed extrusion after one named "Extrude 2" skips the taken name.
  PartDocument taken = empty_part_document("p");
  taken.features = {Feature{.id = "a", .name = "Extrude 2", .kind = Extrude{}}, unnamed("b")};
  ASSERT_EQ(validate_part_document(taken), std::nullopt);
  EXPECT_EQ(taken.features[1].name, "Extrude 3");
}

TEST(PartValidation, ParameterNames) {
  struct Case {
    std::string name;
    bool accepted;
  };
  // Reserved names match by exact case, which is why "pi" is refused and "Pi" passes. A leading
  // underscore is fine; a leading digit or a '-' is not.
  const Case cases[] = {{"pi", false}, {"atan2", false}, {"Pi", true}, {"_x1", true}, {"1x", false}, {"", false},
                        {"a-b", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartDocument doc = empty_part_document("p");
    doc.parameters.push_back(Parameter{.name = c.name, .value = 1.0});
    const auto problem = validate_part_document(doc);
    if (c.accepted) {
      EXPECT_EQ(problem, std::nullopt);
    } else {
      EXPECT_EQ(problem, "invalid parameter name '" + c.name + "'");
    }
  }
}

TEST(PartValidation, ReferenceNames) {
  PartDocument doc = empty_part_document("p");
  for (int i = 0; i < 3; ++i) {
    // A width that is not positive would be refused, so one is set here.
    Reference r{.placement = {.width = 10.0}};
    r.plane.base = BasePlane::XY;
    doc.references.push_back(r);
  }
  // A file name loses just its last extension, so "base.top.png" gives "base.top", and an
  // upper-case ".JPG" passes. The third reference has no path and takes its one-based position.
  doc.references[0].image.path = "/pictures/base.top.png";
  doc.references[1].image.path = "/pictures/front.JPG";
  doc.references[2].image.data_url = "data:image/png;base64,iVBORw0KGgo=";
  ASSERT_EQ(validate_part_document(doc), std::nullopt);
  EXPECT_EQ(doc.references[0].name, "base.top");
  EXPECT_EQ(doc.references[1].name, "front");
  EXPECT_EQ(doc.references[2].name, "Reference 3");
  EXPECT_EQ(doc.references[2].id, "ref3");
}

}  // namespace
}  // namespace lv::part
