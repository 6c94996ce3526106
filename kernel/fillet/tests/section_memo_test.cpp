/*
 * Tests the key under which an edge's section surface is remembered, and the store that holds it.
 * The key is a digest of the inputs' values; an input left out of it would let two different
 * sections share an entry and one edge receive the other's surface. Some kinds of radius give no
 * key, and their sections cannot go through the store. The store outlives a single test, so it is
 * emptied around its use.
 */
#include "kernel/fillet/section_memo.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kernel/fillet/tests/fillet_fixtures.hpp"
#include "kernel/geometry/digest_memo.hpp"

namespace lv::fillet::test {
namespace {

// The inputs of one edge's section: the floor z = 0 and the wall x = 0 meeting
// along the y axis.
struct Inputs {
  NurbsSurface shared = plane_patch({0, 0, 0}, {10, 0, 0}, {0, 10, 0});
  NurbsSurface adjacent = plane_patch({0, 0, 0}, {0, 10, 0}, {0, 0, 10});
  FilletCurve curve = line_curve({0, 0, 0}, {0, 10, 0});
  FilletOptions options{fillet::profile::Chamfer{}, radius::Constant{0.5}, 5};
  std::uint64_t sections = 5;
  double start = 0.0;
  double share = 1.0;
  bool extend = false;
  std::uint8_t start_code = 0;
  std::uint8_t end_code = 0;
  EndSections ends;

  // Empty when the inputs cannot be keyed, so callers must check it before they use the store.
  [[nodiscard]] std::optional<geometry::WideDigest> key() const {
    return section_memo_key(SectionInputs{shared, adjacent, curve, options, sections, start, share, extend, start_code,
                                          end_code, ends});
  }
};

TEST(SectionMemo, EveryInputOfTheSectionIsInTheKey) {
  const Inputs base;
  const auto base_key = base.key();
  ASSERT_TRUE(base_key);
  // The two sets are built separately, so equal keys show that the digest reads values and not
  // addresses.
  EXPECT_EQ(Inputs{}.key(), base_key) << "the same inputs give the same key";

  struct Case {
    std::string name;
    std::function<void(Inputs&)> change;
  };
  // Each case changes the base in one respect. Exchanging the faces keeps the same two surfaces,
  // so their order must count; the "curve kind" case runs along the same line from (0, 0, 0) to
  // (0, 10, 0), so the kind of curve must count as well. An input added to the key needs a case
  // here.
  const Case cases[] = {
      {"shared surface", [](Inputs& in) { in.shared = plane_patch({0, 0, 0}, {10, 0, 0.001}, {0, 10, 0}); }},
      {"adjacent surface", [](Inputs& in) { in.adjacent = plane_patch({0, 0, 0}, {0, 10, 0}, {0.001, 0, 10}); }},
      {"faces exchanged", [](Inputs& in) { std::swap(in.shared, in.adjacent); }},
      {"curve", [](Inputs& in) { in.curve = line_curve({0, 0, 0}, {0, 9, 0}); }},
      {"curve reversed", [](Inputs& in) { in.curve = line_curve({0, 10, 0}, {0, 0, 0}); }},
      {"curve kind", [](Inputs& in) { in.curve = ParameterCurve{in.shared, {0, 0}, {0, 1}}; }},
      {"radius", [](Inputs& in) { in.options.radius = radius::Constant{0.5000001}; }},
      {"profile", [](Inputs& in) { in.options.profile = fillet::profile::Round{}; }},
      {"profile curve", [](Inputs& in) { in.options.profile = fillet::profile::Curve{{0, 0, 1, 1}, {{0, 0}, {1, 0}}}; }},
      {"section count", [](Inputs& in) { in.sections = 6; }},
      {"stretch start", [](Inputs& in) { in.start = 0.25; }},
      {"stretch share", [](Inputs& in) { in.share = 0.5; }},
      {"extended", [](Inputs& in) { in.extend = true; }},
      {"start code", [](Inputs& in) { in.start_code = 1; }},
      {"end code", [](Inputs& in) { in.end_code = 1; }},
      {"fixed start section", [](Inputs& in) { in.ends.start = StationSection{FilletSection{}, 0.0}; }},
      {"fixed end section", [](Inputs& in) { in.ends.end = StationSection{FilletSection{}, 1.0}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from fresh inputs keeps one case's change from hiding another's.
    Inputs changed;
    c.change(changed);
    const auto key = changed.key();
    ASSERT_TRUE(key);
    EXPECT_NE(*key, *base_key);
  }
  // A fixed section's content and parameter are read too.
  Inputs a;
  Inputs b;
  Inputs c;
  // The table above compares a fixed section with none. Here all three have one: a and b differ
  // only in the parameter (1.0 and 0.9), a and c only in the centre's height (0.5 and 0.6).
  a.ends.end = StationSection{FilletSection{.center = {0, 10, 0.5}}, 1.0};
  b.ends.end = StationSection{FilletSection{.center = {0, 10, 0.5}}, 0.9};
  c.ends.end = StationSection{FilletSection{.center = {0, 10, 0.6}}, 1.0};
  EXPECT_NE(a.key(), b.key());
  EXPECT_NE(a.key(), c.key());
}

TEST(SectionMemo, VariableAndPerEdgeRadiiAreNotKeyed) {
  Inputs in;
  // A callable has no content that a digest could read, so two different radius laws could not be
  // told apart.
  in.options.radius = radius::Variable{[](double t) { return 0.5 + t; }};
  EXPECT_FALSE(in.key());
  in.options.radius = radius::PerEdge{{0.5, 0.7}};
  EXPECT_FALSE(in.key());
}

TEST(SectionMemo, RemembersUntilForgotten) {
  // An entry left under this key by earlier code in the process would make the first lookup
  // succeed.
  geometry::forget_digest_memos();
  const auto key = Inputs{}.key();
  ASSERT_TRUE(key);
  EXPECT_FALSE(remembered_section(*key));
  // Any surface will do: the store returns what was put under the key and does not check it
  // against the inputs.
  const NurbsSurface section = plane_patch({0, 0, 0.5}, {0.5, 0, 0}, {0, 10, 0.5});
  remember_section(*key, section);
  EXPECT_EQ(remembered_section(*key), section);
  geometry::forget_digest_memos();
  EXPECT_FALSE(remembered_section(*key));
}

}  // namespace
}  // namespace lv::fillet::test
