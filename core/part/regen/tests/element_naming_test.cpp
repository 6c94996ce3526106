#include "core/part/regen/element_naming.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/part/regen/tests/forwarding_modeler.hpp"

namespace lv::part {
namespace {

using adapter::ElementNames;
using adapter::NamedEdge;
using adapter::NamedFace;

TEST(ElementNaming, PiecesAreNumberedByWhereTheyLieXThenYThenZ) {
  const std::vector<core::Point3> keys{{5, 0, 0}, {1, 9, 0}, {1, 2, 3}, {1, 2, 1}, {1 + 1e-9, 2, 0}};
  // Middles a grid step apart or less are equal in x: y then z decide.
  EXPECT_EQ(piece_order(keys), (std::vector<std::size_t>{4, 3, 2, 1, 0}));
}

// A box's six faces and its twelve edges, the faces named, and what a
// feature that splits one face and makes two new faces leaves.
ElementNames box_names() {
  ElementNames n;
  const char* faces[] = {"f1:-z", "f1:-y", "f1:+x", "f1:+y", "f1:-x", "f1:+z"};
  for (const char* f : faces) n.faces.push_back(NamedFace{std::string(f), {0, 0, 0}, std::nullopt});
  return n;
}

TEST(ElementNaming, EdgesAreNamedByTheirFacesTheSmallerFirstWithPiecesWhereTheyMeetTwice) {
  ElementNames n = box_names();
  n.edges = {NamedEdge{{2, 3}, {10, 60, 5}}, NamedEdge{{3, 2}, {10, 0, 5}}, NamedEdge{{1, 1}, {0, 0, 0}},
             NamedEdge{{0, 4}, {0, 0, 0}}};
  n.faces[4].name.reset();
  EXPECT_EQ(edge_names(n), (std::vector<std::string>{"f1:+x|f1:+y#1", "f1:+x|f1:+y#0", "f1:-y|f1:-y", ""}));
}

TEST(ElementNaming, NewFacesAreNamedForTheFeatureAndSplitFacesGetPieceNumbers) {
  ElementNames n = box_names();
  // The top split in two (pieces at y 10 and y 50), a blend face between
  // -x and -y, a face beside the top and +x only, and one beside new faces
  // only.
  n.faces[5].key = {50, 50, 10};
  n.faces.push_back(NamedFace{std::string("f1:+z"), {50, 10, 10}, std::nullopt});  // 6
  n.faces.push_back(NamedFace{std::nullopt, {}, std::nullopt});                     // 7 blend
  n.faces.push_back(NamedFace{std::nullopt, {}, std::nullopt});                     // 8 beside +x, +z
  n.faces.push_back(NamedFace{std::nullopt, {}, std::nullopt});                     // 9 beside 7 only
  n.edges = {NamedEdge{{7, 4}, {}}, NamedEdge{{1, 7}, {}}, NamedEdge{{0, 7}, {}}, NamedEdge{{8, 2}, {}},
             NamedEdge{{5, 8}, {}}, NamedEdge{{9, 7}, {}}};
  const BlendedEdge blended[] = {{"f1:-y", "f1:-x"}};
  const auto settled = settled_face_names(n, "f9", blended);
  ASSERT_TRUE(settled.has_value());
  const std::vector<std::optional<std::string>> expected{
      "f1:-z", "f1:-y", "f1:+x", "f1:+y", "f1:-x", "f1:+z#1", "f1:+z#0", "f9(f1:-x|f1:-y)", "f9(f1:+x&f1:+z)", "f9:0"};
  EXPECT_EQ(*settled, expected);
  // Named as they are: nothing changes.
  for (std::size_t f = 0; f < n.faces.size(); ++f) n.faces[f].name = *expected[f];
  EXPECT_FALSE(settled_face_names(n, "f10").has_value());
}

// Counts the whole element records asked for.
class RecordCounter : public testing::ForwardingModeler {
 public:
  using ForwardingModeler::ForwardingModeler;
  std::expected<adapter::ElementNames, api::KernelError> element_names(const api::BodyHandle& body) const override {
    ++records;
    return ForwardingModeler::element_names(body);
  }
  mutable int records = 0;
};

// Settling a real body reads only the names, and the points of the faces
// sharing a name, unless a face is new: each case must give the names the
// whole records give. A box with a slot across its top (the top in two
// pieces), the slot's faces named (no whole records read) or not, then
// settled again (nothing changes: the same body).
TEST(ElementNaming, SettlingABodyGivesTheNamesOfItsWholeRecords) {
  const interface::KernelObject kernel;
  const RecordCounter modeler(kernel.modeler());
  const auto named_box = [&](core::Point3 min, core::Point3 max, std::string_view scope) {
    return name_tool_body(modeler, modeler.make_box(min, max).value(), scope, box_face_namer()).value();
  };
  const api::BodyHandle block = named_box({0, 0, 0}, {10, 6, 4}, "f1");
  for (const bool slot_named : {true, false}) {
    SCOPED_TRACE(slot_named);
    const api::BodyHandle slot = slot_named ? named_box({4, -1, 2}, {6, 7, 5}, "f2")
                                            : modeler.make_box({4, -1, 2}, {6, 7, 5}).value();
    const api::BodyHandle cut = modeler.boolean(block, slot, boolean::BooleanOp::Cut).value();
    const auto records = modeler.element_names(cut).value();
    const auto expected = settled_face_names(records, "f2");
    ASSERT_TRUE(expected.has_value());
    modeler.records = 0;
    const api::BodyHandle settled = settle_body_names(modeler, cut, "f2").value();
    EXPECT_EQ(modeler.records, slot_named ? 0 : 1);
    const auto settled_records = modeler.element_names(settled).value();
    std::vector<std::optional<std::string>> got;
    for (const auto& f : settled_records.faces) got.push_back(f.name);
    EXPECT_EQ(got, *expected);
    const auto top_pieces = std::count_if(got.begin(), got.end(), [](const auto& name) {
      return name && name->starts_with(std::string("f1:+z") + kPieceMark);
    });
    EXPECT_EQ(top_pieces, 2);
    modeler.records = 0;
    EXPECT_TRUE(settle_body_names(modeler, settled, "f3").value().same_body(settled));
    EXPECT_EQ(modeler.records, 0);
  }
}

}  // namespace
}  // namespace lv::part
