#include "core/assembly/analysis/interference.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <random>

#include "kernel/interface/kernel_interface.hpp"
#include "lv_test_temp_folder.hpp"

namespace lv::assembly {
namespace {

const interface::KernelObject& kernel() {
  static const interface::KernelObject k;
  return k;
}

// A model of one box body from corner `lo` to `hi`, exact and meshed.
SharedComponentModel box_model(core::Point3 lo, core::Point3 hi, std::string body_id = "b0") {
  auto model = std::make_shared<ComponentModel>();
  model->key = "box";
  model->name = "Box";
  ModelBody body;
  body.id = std::move(body_id);
  body.handle = kernel().make_box(lo, hi).value();
  body.mesh = kernel().tessellate_body(body.handle, 0.1).value();
  body.bbox = {lo, hi};
  body.exact = true;
  model->bodies.push_back(std::move(body));
  return model;
}

ComponentResult placed(std::string id, SharedComponentModel model, core::Vector3 at = {}) {
  ComponentResult c;
  c.id = id;
  c.name = "Part " + id;
  c.model = std::move(model);
  c.placement.m[9] = at.x;
  c.placement.m[10] = at.y;
  c.placement.m[11] = at.z;
  return c;
}

AssemblyRegenState two_boxes(core::Point3 a_lo, core::Point3 a_hi, core::Point3 b_lo, core::Point3 b_hi,
                             double scale = 100.0) {
  AssemblyRegenState s;
  s.components.push_back(placed("c1", box_model(a_lo, a_hi)));
  s.components.push_back(placed("c2", box_model(b_lo, b_hi)));
  s.scale = scale;
  return s;
}

InterferenceResult check(const AssemblyRegenState& s, std::optional<std::vector<std::string>> components = std::nullopt,
                         const interface::Kernel& k = kernel()) {
  part::ImportCache imports;
  auto r = check_interference(s, components, k, imports);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? std::move(*r) : InterferenceResult{};
}

TEST(Interference, OverlappingBoxesAgainstClosedForms) {
  const double scale = 15 * std::sqrt(3.0);
  const InterferenceResult r = check(two_boxes({0, 0, 0}, {10, 10, 10}, {5, 5, 5}, {15, 15, 15}, scale));
  ASSERT_EQ(r.pairs.size(), 1u);
  const InterferencePair& p = r.pairs[0];
  EXPECT_EQ(p.a, "c1");
  EXPECT_EQ(p.b, "c2");
  EXPECT_EQ(p.b_name, "Part c2");
  EXPECT_EQ(p.classification, InterferenceClass::Clash);
  EXPECT_FALSE(p.exact);
  EXPECT_NEAR(p.volume, 125.0, 1e-6);
  EXPECT_NEAR(p.depth, 5.0, 1e-9);
  EXPECT_NEAR(p.span, 5.0, 1e-9);
  EXPECT_NEAR(p.bbox.min.x, 5.0, 0.05);
  EXPECT_NEAR(p.bbox.max.x, 10.0, 0.05);
  EXPECT_EQ(p.bbox.min.z, 5.0);
  EXPECT_EQ(p.bbox.max.z, 10.0);
  EXPECT_EQ(r.method, "mesh");
  EXPECT_EQ(r.tolerance, scale * 1e-4);
  EXPECT_EQ(r.checked_pairs, 1u);
  EXPECT_TRUE(r.contacts.empty());

  // Any overlap a × b × c: volume abc, depth min(a, b, c).
  struct Case { double a, b, c; };
  const Case cases[] = {{2, 3, 4}, {7, 1.5, 6}, {4, 4, 0.9}, {9.5, 8, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " x " << c.b << " x " << c.c);
    const InterferenceResult o = check(two_boxes({0, 0, 0}, {10, 10, 10}, {10 - c.a, 10 - c.b, 10 - c.c},
                                                 {20 - c.a, 20 - c.b, 20 - c.c}));
    ASSERT_EQ(o.pairs.size(), 1u);
    EXPECT_NEAR(o.pairs[0].volume, c.a * c.b * c.c, 1e-6 * c.a * c.b * c.c);
    EXPECT_NEAR(o.pairs[0].depth, std::min({c.a, c.b, c.c}), 1e-6);  // float meshes
  }
}

TEST(Interference, FacesContactsAndMarginalPairs) {
  const double tol = interference_tolerance(100.0);
  // A shared face: counted, not reported.
  const InterferenceResult face = check(two_boxes({0, 0, 0}, {10, 10, 10}, {10, 0, 0}, {20, 10, 10}));
  EXPECT_EQ(face.checked_pairs, 1u);
  EXPECT_TRUE(face.pairs.empty());
  EXPECT_TRUE(face.contacts.empty());

  // Pressed in by 1.5 × tolerance: a contact.
  const InterferenceResult pressed =
      check(two_boxes({0, 0, 0}, {10, 10, 10}, {0, 0, 10 - 1.5 * tol}, {10, 10, 20}));
  ASSERT_EQ(pressed.contacts.size(), 1u);
  EXPECT_TRUE(pressed.pairs.empty());
  EXPECT_EQ(pressed.contacts[0].classification, InterferenceClass::Contact);

  // Overlapping by 0.1: marginal by the rays, a clash of 10 mm³ exactly
  // (the second box wider, so that no faces are coplanar).
  const AssemblyRegenState thin = two_boxes({0, 0, 0}, {10, 10, 10}, {9.9, -1, -1}, {19.9, 11, 11});
  part::ImportCache imports;
  const InterferenceGroups groups = collect_interference_groups(thin);
  InterferenceResult r = check_group_pairs(groups.groups, std::nullopt, thin.scale);
  ASSERT_EQ(r.pairs.size(), 1u);
  EXPECT_EQ(r.pairs[0].classification, InterferenceClass::Marginal);
  confirm_exact(r, groups, kernel(), imports);
  ASSERT_EQ(r.pairs.size(), 1u);
  EXPECT_EQ(r.pairs[0].classification, InterferenceClass::Clash);
  EXPECT_TRUE(r.pairs[0].exact);
  EXPECT_NEAR(r.pairs[0].volume, 10.0, 1e-6);
  EXPECT_EQ(r.method, "mesh+exact");
}

// A kernel without parametric modelling: marginal pairs stay marginal.
class NoModeler : public interface::Kernel {
 public:
  std::string kernel_name() const override { return kernel().kernel_name(); }
  std::expected<adapter::ImportedModel, api::KernelError> import_model(std::string_view c, double t) const override {
    return kernel().import_model(c, t);
  }
  const interface::Modeler& modeler() const override { return kernel(); }
  bool offers_modeler() const override { return false; }
};

TEST(Interference, StepComponentsConfirmedFromTheirFiles) {
  // Components whose bodies are display meshes only, loaded from STEP files:
  // the exact check imports each file once and matches its body.
  test_support::TempFolder folder{"interference-step"};
  part::ImportCache imports;
  const auto step_model = [&](int n, core::Point3 lo, core::Point3 hi, std::string body_id) {
    const api::BodyHandle solid = kernel().make_box(lo, hi).value();
    auto model = std::make_shared<ComponentModel>();
    model->kind = ModelKind::Step;
    model->source_path =
        folder.write(fmt::format("box{}.step", n), kernel().export_step(std::vector{solid}, "box").value());
    ModelBody body;
    body.id = std::move(body_id);
    body.name = "no such name";
    body.mesh = kernel().tessellate_body(solid, 0.1).value();
    body.bbox = {lo, hi};
    body.exact = false;  // no kernel body kept
    model->bodies.push_back(std::move(body));
    return model;
  };
  AssemblyRegenState s;
  s.scale = 100.0;
  s.components.push_back(placed("c1", step_model(1, {0, 0, 0}, {10, 10, 10}, "b0")));
  s.components.push_back(placed("c2", step_model(2, {9.9, -1, -1}, {19.9, 11, 11}, "b0")));
  auto r = check_interference(s, std::nullopt, kernel(), imports);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->pairs.size(), 1u);
  EXPECT_TRUE(r->pairs[0].exact);
  EXPECT_NEAR(r->pairs[0].volume, 10.0, 1e-6);
  EXPECT_EQ(r->method, "mesh+exact");
  EXPECT_EQ(imports.keys().size(), 2u);

  // A body id that is not "b" and a number cannot be matched: the pair stays
  // as estimated.
  s.components[1] = placed("c2", step_model(3, {9.9, -1, -1}, {19.9, 11, 11}, "x0"));
  r = check_interference(s, std::nullopt, kernel(), imports);
  ASSERT_EQ(r->pairs.size(), 1u);
  EXPECT_FALSE(r->pairs[0].exact);
  EXPECT_EQ(r->pairs[0].classification, InterferenceClass::Marginal);
}

TEST(Interference, WithoutAModellerPairsStayEstimated) {
  const NoModeler k;
  const InterferenceResult r =
      check(two_boxes({0, 0, 0}, {10, 10, 10}, {9.9, 0, 0}, {19.9, 10, 10}), std::nullopt, k);
  ASSERT_EQ(r.pairs.size(), 1u);
  EXPECT_EQ(r.pairs[0].classification, InterferenceClass::Marginal);
  EXPECT_FALSE(r.pairs[0].exact);
  EXPECT_EQ(r.method, "mesh");
}

TEST(Interference, SubAssemblyGroupsFiltersAndOrder) {
  // A sub-assembly "Frame" holding pin1 (bodies pin1.b0, pin1.b1) and pin2.
  auto frame = std::make_shared<ComponentModel>();
  frame->kind = ModelKind::Assembly;
  frame->name = "Frame";
  const auto pin = box_model({0, 0, 0}, {2, 2, 2});
  frame->components.push_back({.id = "pin1", .name = "Pin", .model = pin});
  frame->components.push_back({.id = "pin2", .name = "Pin <2>", .model = pin});
  for (auto [id, lo, hi] : {std::tuple{"pin1.b0", core::Point3{0, 0, 0}, core::Point3{2, 2, 2}},
                            std::tuple{"pin1.b1", core::Point3{0, 0, 4}, core::Point3{2, 2, 6}},
                            std::tuple{"pin2.b0", core::Point3{5, 0, 0}, core::Point3{7, 2, 2}},
                            std::tuple{"x.y.b0", core::Point3{9, 0, 0}, core::Point3{10, 1, 1}}}) {
    frame->bodies.push_back(box_model(lo, hi, id)->bodies[0]);
  }
  AssemblyRegenState s;
  s.components.push_back(placed("s1", frame));
  // Two equal blocks each cutting pin1 and pin2 by the same amount.
  s.components.push_back(placed("c2", box_model({1, 1, 1}, {6, 3, 3})));
  s.components.push_back(placed("c3", box_model({1, 1, -1}, {6, 3, 1})));
  ComponentResult suppressed = placed("c4", nullptr);
  suppressed.status = ComponentStatus::Suppressed;
  s.components.push_back(suppressed);

  const InterferenceGroups groups = collect_interference_groups(s);
  std::vector<std::pair<std::string, std::string>> names;
  for (const auto& g : groups.groups) names.emplace_back(g.id, g.name);
  EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"s1/pin1", "Part s1 › Pin"},
                                                                    {"s1/pin2", "Part s1 › Pin <2>"},
                                                                    {"s1/x/y", "Part s1 › x"},
                                                                    {"c2", "Part c2"},
                                                                    {"c3", "Part c3"}}));
  EXPECT_EQ(groups.groups[0].triangles.size(), 24u);

  // Equal volumes keep pair order, run after run.
  for (int run = 0; run < 3; ++run) {
    const InterferenceResult r = check(s);
    std::vector<std::string> order;
    for (const auto& p : r.pairs) order.push_back(p.a + "-" + p.b);
    EXPECT_EQ(order, (std::vector<std::string>{"s1/pin1-c2", "s1/pin1-c3", "s1/pin2-c2", "s1/pin2-c3"}))
        << run;
    EXPECT_EQ(r.checked_pairs, 10u);
  }
  const InterferenceResult only_s1 = check(s, std::vector<std::string>{"s1"});
  EXPECT_EQ(only_s1.checked_pairs, 9u);
  EXPECT_EQ(check(s, std::vector<std::string>{"c4"}).checked_pairs, 0u);
  EXPECT_EQ(check(s, std::vector<std::string>{}).checked_pairs, 0u);
  part::ImportCache imports;
  const auto unknown = check_interference(s, std::vector<std::string>{"s1/pin"}, kernel(), imports);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "no component 's1/pin'");
}

TEST(Interference, RayProbeOfRandomMeshesStaysBounded) {
  // Open, broken and degenerate soups: no crash, finite non-negative sums.
  std::mt19937 rng(20261218);
  std::uniform_real_distribution<double> coord(-5.0, 5.0);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    std::vector<ProbeTriangle> a(1 + rng() % 40);
    std::vector<ProbeTriangle> b(1 + rng() % 40);
    for (auto* soup : {&a, &b}) {
      for (auto& t : *soup) {
        for (double& x : t) x = coord(rng);
      }
    }
    a[0][3] = std::nan("");
    const ProbeBox box{{-5, -5, -5}, {5, 5, 5}};
    for (int axis = 0; axis < 3; ++axis) {
      const RayEstimate e = probe_pair_axis(a, b, box, 1e-3, axis);
      EXPECT_GE(e.volume, 0.0);
      EXPECT_GE(e.contact_volume, 0.0);
      EXPECT_TRUE(std::isfinite(e.volume));
      EXPECT_LE(e.area + e.contact_area, 100.0 + 1e-9);
    }
  }
}

}  // namespace
}  // namespace lv::assembly
