#include "kernel/topology/face_lineage.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kernel/topology/tests/fixtures.hpp"

namespace lv::topology {
namespace {

// A unit cube at x0 whose faces carry `ids` (in face order), a "name"
// attribute on each listed id and the allocator at `next`.
Solid cube(double x0, std::vector<StableId> ids, std::vector<StableId> named, StableId next) {
  Shell shell{testing::box_faces(x0)};
  for (std::size_t i = 0; i < shell.faces.size(); ++i) shell.faces[i].id = ids.at(i);
  Solid s;
  s.boundaries.push_back(std::move(shell));
  for (const StableId id : named) s.attributes.faces.attrs["name"].values.emplace(id, std::string("f") + std::to_string(id));
  s.id_allocator.next = next;
  return s;
}

std::vector<StableId> face_ids(const Solid& s) {
  std::vector<StableId> out;
  for (const Shell& shell : s.boundaries) {
    for (const Face& f : shell.faces) out.push_back(f.id);
  }
  return out;
}

// The second operand is numbered on from the first's faces: a solid
// numbered so already is used as it is, any other is a renumbered copy, its
// names following its faces. Either way the numbering is the same.
TEST(FaceLineage, NumberedInputsShareWhatIsNumberedAlready) {
  using Names = std::map<std::uint64_t, AttributeValue>;
  struct Case {
    const char* what;
    Solid first;
    bool first_shared;
    Names first_names;  // after numbering
  };
  const Case cases[] = {
      {"numbered 1..6, names on them", cube(0, {1, 2, 3, 4, 5, 6}, {2, 5}, 7), true, {{2, std::string("f2")}, {5, std::string("f5")}}},
      {"numbered, no names", cube(0, {1, 2, 3, 4, 5, 6}, {}, 7), true, {}},
      {"allocator past a deleted face", cube(0, {1, 2, 3, 4, 5, 6}, {2}, 9), false, {{2, std::string("f2")}}},
      {"ids out of order", cube(0, {2, 1, 3, 4, 5, 6}, {1}, 7), false, {{2, std::string("f1")}}},
      {"a face without an id", cube(0, {1, 2, 0, 4, 5, 6}, {}, 7), false, {}},
      {"a name on no face", cube(0, {1, 2, 3, 4, 5, 6}, {8}, 7), false, {}},
  };
  const auto names = [](const Solid& s) {
    const auto it = s.attributes.faces.attrs.find("name");
    return it == s.attributes.faces.attrs.end() ? Names{} : it->second.values;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Numbered 1..6 as it comes, 7..12 as the second: always copied.
    const Solid tool = cube(5, {1, 2, 3, 4, 5, 6}, {4}, 7);
    const Solid* const given[] = {&c.first, &tool};
    NumberedInputs numbered = numbered_inputs(given);
    ASSERT_EQ(numbered.solids.size(), 2u);
    EXPECT_EQ(numbered.solids[0] == &c.first, c.first_shared);
    EXPECT_NE(numbered.solids[1], &tool);
    EXPECT_EQ(face_ids(*numbered.solids[0]), (std::vector<StableId>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(face_ids(*numbered.solids[1]), (std::vector<StableId>{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(numbered.solids[0]->id_allocator.next, 7u);
    EXPECT_EQ(numbered.solids[1]->id_allocator.next, 13u);
    EXPECT_EQ(names(*numbered.solids[0]), c.first_names);
    EXPECT_EQ(names(*numbered.solids[1]), (Names{{10, std::string("f4")}}));
    // A move keeps the copies where the pointers see them.
    const NumberedInputs moved = std::move(numbered);
    EXPECT_EQ(face_ids(*moved.solids[1]), (std::vector<StableId>{7, 8, 9, 10, 11, 12}));
  }
}

}  // namespace
}  // namespace lv::topology
