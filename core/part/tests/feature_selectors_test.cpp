#include "core/part/feature_selectors.hpp"

#include <gtest/gtest.h>

namespace lv::part {
namespace {

Feature fillet(std::vector<ExprPoint3> near, std::optional<PickNames> names = std::nullopt) {
  Fillet f;
  f.edges.near = std::move(near);
  f.edges.names = std::move(names);
  f.radius = Expr(1.0);
  return Feature{.id = "r1", .kind = std::move(f)};
}

const EdgeSelector& edges_of(const PartDocument& d) { return std::get<Fillet>(d.features.at(0).kind).edges; }

TEST(FeatureSelectors, RecordsNameThePicksWithoutANameOnly) {
  PartDocument doc;
  doc.features = {fillet({{1.0, 0.0, 0.0}, {2.0, 0.0, 0.0}}, PickNames{PickName{"kept"}})};
  const EdgeSelector resolved = edges_of(doc);
  const std::vector<PickRecord> records{
      {"other", resolved, {PickName{"x"}, PickName{"x"}}},
      {"r1", resolved, {PickName{"first"}, PickName{"second", PickKind::Line, AxisName::Z}}}};
  EXPECT_EQ(fill_pick_names(doc, records, {}), 1u);
  EXPECT_EQ(edges_of(doc).names,
            (PickNames{PickName{"kept"}, PickName{"second", PickKind::Line, AxisName::Z}}));
  // A record of another selector (the points differ) names nothing; a
  // feature left out by the caller neither.
  PartDocument other;
  other.features = {fillet({{9.0, 0.0, 0.0}})};
  EXPECT_EQ(fill_pick_names(other, records, {}), 0u);
  PartDocument skipped;
  skipped.features = {fillet({{1.0, 0.0, 0.0}, {2.0, 0.0, 0.0}}, PickNames{PickName{"kept"}})};
  EXPECT_EQ(fill_pick_names(skipped, records, [](const Feature&) { return false; }), 0u);
}

TEST(FeatureSelectors, AMovedPointLosesTheNameItHad) {
  PartDocument before;
  before.features = {fillet({{1.0, 0.0, 0.0}, {2.0, 0.0, 0.0}}, PickNames{PickName{"a"}, PickName{"b"}})};
  // The second point moved with its name left as it was; the first kept.
  PartDocument now;
  now.features = {fillet({{1.0, 0.0, 0.0}, {5.0, 0.0, 0.0}}, PickNames{PickName{"a"}, PickName{"b"}})};
  drop_moved_pick_names(now, before);
  EXPECT_EQ(edges_of(now).names, (PickNames{PickName{"a"}}));
  // A point moved together with a new name keeps it.
  PartDocument renamed;
  renamed.features = {fillet({{1.0, 0.0, 0.0}, {5.0, 0.0, 0.0}}, PickNames{PickName{"a"}, PickName{"c"}})};
  drop_moved_pick_names(renamed, before);
  EXPECT_EQ(edges_of(renamed).names, (PickNames{PickName{"a"}, PickName{"c"}}));
}

}  // namespace
}  // namespace lv::part
