/*
 * Checks the interference analysis at three levels: the whole check on boxes whose overlap is
 * known in closed form, the single phases (grouping, mesh probe, exact confirmation), and the ray
 * probe by itself against a plain reference version. Components are assembled by hand as an
 * AssemblyRegenState from real kernel boxes, each carrying a solid and a display mesh, and then
 * passed through check_interference or its phases. Most tolerances follow from the state's scale,
 * with 100 giving 0.01. The random tests use fixed seeds, so a failing round can be repeated.
 */
#include "core/assembly/analysis/interference.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <random>

#include "kernel/core/numeric.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "lv_test_temp_folder.hpp"

namespace lv::assembly {
namespace {

// One kernel is built on first use and shared by all tests, so the body handles stored in the
// models belong to the same kernel that later intersects them.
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
  // value() throws when the kernel fails, so a box that cannot be built ends the test here instead
  // of giving an empty model.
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
  // The translation sits in elements 9 to 11 of the placement; the other elements keep their
  // default.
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
  // The scale is set by hand, not derived from the boxes, so the tolerance of a test is known
  // beforehand: 100 × 1e-4 = 0.01.
  s.scale = scale;
  return s;
}

InterferenceResult check(const AssemblyRegenState& s, std::optional<std::vector<std::string>> components = std::nullopt,
                         const interface::Kernel& k = kernel()) {
  // Each call starts with an empty import cache, so no result depends on files imported by an
  // earlier check.
  part::ImportCache imports;
  auto r = check_interference(s, components, k, imports);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  // A failed check is recorded above but does not stop the test; the caller then gets an empty
  // result, and its own size assertions end it.
  return r ? std::move(*r) : InterferenceResult{};
}

TEST(Interference, OverlappingBoxesAgainstClosedForms) {
  // The diagonal of the cube from 0 to 15 that encloses both boxes.
  const double scale = 15 * std::sqrt(3.0);
  const InterferenceResult r = check(two_boxes({0, 0, 0}, {10, 10, 10}, {5, 5, 5}, {15, 15, 15}, scale));
  ASSERT_EQ(r.pairs.size(), 1u);
  const InterferencePair& p = r.pairs[0];
  EXPECT_EQ(p.a, "c1");
  EXPECT_EQ(p.b, "c2");
  EXPECT_EQ(p.b_name, "Part c2");
  EXPECT_EQ(p.classification, InterferenceClass::Clash);
  // A clear clash is settled by the rays alone. Only marginal pairs go on to the exact
  // intersection, so the method also stays "mesh".
  EXPECT_FALSE(p.exact);
  EXPECT_NEAR(p.volume, 125.0, 1e-6);
  EXPECT_NEAR(p.depth, 5.0, 1e-9);
  EXPECT_NEAR(p.span, 5.0, 1e-9);
  // Across the rays, the region reaches only to the outermost rays that hit, so x is slightly
  // inside the true bounds; for a 5 × 5 box the cells are 5 / 160 = 0.03125 wide. Along the rays
  // the region takes the bounds of the probed box, which is why z can be compared exactly.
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
    // The second box starts at 10 minus each size, which leaves exactly a × b × c in common. For
    // 2, 3, 4 it starts at (8, 7, 6), so the volume is 24 and the depth 2.
    const InterferenceResult o = check(two_boxes({0, 0, 0}, {10, 10, 10}, {10 - c.a, 10 - c.b, 10 - c.c},
                                                 {20 - c.a, 20 - c.b, 20 - c.c}));
    ASSERT_EQ(o.pairs.size(), 1u);
    // The allowed error is relative to the volume, one part in a million.
    EXPECT_NEAR(o.pairs[0].volume, c.a * c.b * c.c, 1e-6 * c.a * c.b * c.c);
    EXPECT_NEAR(o.pairs[0].depth, std::min({c.a, c.b, c.c}), 1e-6);  // float meshes
  }
}

TEST(Interference, FacesContactsAndMarginalPairs) {
  const double tol = interference_tolerance(100.0);
  // A shared face: counted, not reported.
  const InterferenceResult face = check(two_boxes({0, 0, 0}, {10, 10, 10}, {10, 0, 0}, {20, 10, 10}));
  // Touching boxes still count as a checked pair, but without any overlap the pair goes into
  // neither list.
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
  // The mesh phase is called directly, because check_interference would already have confirmed the
  // pair and the marginal state could not be seen.
  InterferenceResult r = check_group_pairs(groups.groups, std::nullopt, thin.scale);
  ASSERT_EQ(r.pairs.size(), 1u);
  EXPECT_EQ(r.pairs[0].classification, InterferenceClass::Marginal);
  // The result is changed in place: the classification, the volume and the method all take their
  // exact values.
  confirm_exact(r, groups, kernel(), imports);
  ASSERT_EQ(r.pairs.size(), 1u);
  EXPECT_EQ(r.pairs[0].classification, InterferenceClass::Clash);
  EXPECT_TRUE(r.pairs[0].exact);
  // The overlap is 0.1 × 10 × 10, since the first box lies within the second in y and z.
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
  // A modeller is still returned here, so offers_modeler() alone tells the check not to use it.
  const interface::Modeler& modeler() const override { return kernel(); }
  bool offers_modeler() const override { return false; }
};

TEST(Interference, StepComponentsConfirmedFromTheirFiles) {
  // Components whose bodies are display meshes only, loaded from STEP files:
  // the exact check imports each file once and matches its body.
  test_support::TempFolder folder{"interference-step"};
  // One cache serves both checks of this test, so that its keys show how many files were imported.
  part::ImportCache imports;
  const auto step_model = [&](int n, core::Point3 lo, core::Point3 hi, std::string body_id) {
    const api::BodyHandle solid = kernel().make_box(lo, hi).value();
    auto model = std::make_shared<ComponentModel>();
    model->kind = ModelKind::Step;
    // The solid is written to a file of its own and then dropped from the model. The body keeps
    // only the mesh and the box, so the exact shape can come only from that file.
    model->source_path =
        folder.write(fmt::format("box{}.step", n), kernel().export_step(std::vector{solid}, "box").value());
    ModelBody body;
    body.id = std::move(body_id);
    // The name matches nothing in the file, so the body has to be found by other means, its id or
    // its box.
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
  // Two components from two files leave two entries in the cache.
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
  // Both nested components share this one-body model. It supplies no triangles to the groups,
  // which come from the bodies of the frame added below.
  const auto pin = box_model({0, 0, 0}, {2, 2, 2});
  frame->components.push_back({.id = "pin1", .name = "Pin", .model = pin});
  frame->components.push_back({.id = "pin2", .name = "Pin <2>", .model = pin});
  // Body ids carry the path inside the sub-assembly, with the last part naming the body: "pin1.b0"
  // and "pin1.b1" both belong to group "s1/pin1". No nested component matches "x.y.b0", so its
  // group gets the id "s1/x/y" and takes "x" as its name.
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
  // A suppressed component without a model forms no group, but its id is still known to the state.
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
  // Two boxes of 12 triangles each, which shows that both bodies of pin1 are in the group.
  EXPECT_EQ(groups.groups[0].triangles.size(), 24u);

  // Equal volumes keep pair order, run after run.
  for (int run = 0; run < 3; ++run) {
    // Pairs are probed in parallel, so the check is repeated to show that the order of finishing
    // does not reach the result.
    const InterferenceResult r = check(s);
    std::vector<std::string> order;
    for (const auto& p : r.pairs) order.push_back(p.a + "-" + p.b);
    EXPECT_EQ(order, (std::vector<std::string>{"s1/pin1-c2", "s1/pin1-c3", "s1/pin2-c2", "s1/pin2-c3"}))
        << run;
    // Five groups make 5 × 4 / 2 = 10 pairs. Pairs whose boxes lie apart are counted as well, such
    // as those of the small cube at x = 9.
    EXPECT_EQ(r.checked_pairs, 10u);
  }
  const InterferenceResult only_s1 = check(s, std::vector<std::string>{"s1"});
  // "s1" selects its three groups, and a pair needs just one selected group. Only c2 with c3 drops
  // out, leaving 9.
  EXPECT_EQ(only_s1.checked_pairs, 9u);
  // A known component without groups selects nothing and is no error. An empty list also selects
  // nothing, unlike a missing list, which checks all pairs.
  EXPECT_EQ(check(s, std::vector<std::string>{"c4"}).checked_pairs, 0u);
  EXPECT_EQ(check(s, std::vector<std::string>{}).checked_pairs, 0u);
  part::ImportCache imports;
  // "s1/pin" is a prefix of "s1/pin1" but not a whole path step, so it must be refused rather than
  // select both pins.
  const auto unknown = check_interference(s, std::vector<std::string>{"s1/pin"}, kernel(), imports);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "no component 's1/pin'");
}

// The probe exactly as the check is defined: triangles listed in every cell
// their projected rectangle touches, each ray testing the list of its own
// cell. The weights go through the reciprocal of the determinant as the
// check computes them (a division moves heights by an ulp), so that the
// sums must agree to the last bit.
RayEstimate literal_probe(const std::vector<ProbeTriangle>& a, const std::vector<ProbeTriangle>& b, const ProbeBox& box,
                          double tol, int axis) {
  // For each axis, the first two entries are the coordinates of the ray grid and the third is the
  // one along the rays.
  const std::array<std::array<int, 3>, 3> frames{{{1, 2, 0}, {2, 0, 1}, {0, 1, 2}}};
  const auto& f = frames[static_cast<std::size_t>(axis)];
  const double min_x = box.min[f[0]], min_y = box.min[f[1]];
  const double dx = box.max[f[0]] - min_x, dy = box.max[f[1]] - min_y;
  // The cell size aims at 25600 square cells over the box: a 6 × 4 box gives about 0.0306, hence
  // 196 × 131 cells. The lower limit keeps the divisions below from dividing by zero when the box
  // is flat.
  const double s = std::max(std::sqrt(dx * dy / 25600.0), 1e-9);
  const auto count = [](double c) {
    // The negated comparison also catches NaN, so there is at least one cell. The cap of 400 makes
    // cells oblong in long boxes: 100 × 1 gives a size of 0.0625 and 1600 cells, cut to 400, by
    // 16.
    return !(c >= 1.0) ? std::size_t{1} : std::min<std::size_t>(400, static_cast<std::size_t>(c));
  };
  const std::size_t nx = count(std::ceil(dx / s)), ny = count(std::ceil(dy / s));
  const double cx = dx / static_cast<double>(nx), cy = dy / static_cast<double>(ny);
  const auto cell = [](double v, double lo, double c, std::size_t n) {
    const double q = std::floor((v - lo) / c);
    // Values before the box go to the first cell and values beyond it to the last. The upper bound
    // itself would give index n and is pulled back to n - 1.
    return !(q >= 0.0) ? std::size_t{0} : std::min(n - 1, static_cast<std::size_t>(q));
  };
  const auto bin = [&](const std::vector<ProbeTriangle>& soup) {
    std::vector<std::vector<const ProbeTriangle*>> cells(nx * ny);
    for (const ProbeTriangle& t : soup) {
      // fmin and fmax pass over a NaN when the other value is a number. A triangle with one NaN
      // corner is therefore still listed, and is dropped here only when a coordinate is NaN in all
      // three corners.
      const double lx = std::fmin(t[f[0]], std::fmin(t[3 + f[0]], t[6 + f[0]]));
      const double hx = std::fmax(t[f[0]], std::fmax(t[3 + f[0]], t[6 + f[0]]));
      const double ly = std::fmin(t[f[1]], std::fmin(t[3 + f[1]], t[6 + f[1]]));
      const double hy = std::fmax(t[f[1]], std::fmax(t[3 + f[1]], t[6 + f[1]]));
      if (std::isnan(lx) || std::isnan(ly) || hx < min_x || lx > box.max[f[0]] || hy < min_y || ly > box.max[f[1]]) {
        continue;
      }
      for (std::size_t i = cell(ly, min_y, cy, ny); i <= cell(hy, min_y, cy, ny); ++i) {
        // A triangle is listed in each cell its rectangle touches, even where the triangle itself
        // misses the cell; the hit test sorts that out. The lists point into the caller's soup.
        for (std::size_t j = cell(lx, min_x, cx, nx); j <= cell(hx, min_x, cx, nx); ++j) cells[i * nx + j].push_back(&t);
      }
    }
    return cells;
  };
  const auto cells_a = bin(a), cells_b = bin(b);
  const auto hits = [&](const std::vector<const ProbeTriangle*>& list, double x, double y) {
    std::vector<double> out;
    for (const ProbeTriangle* p : list) {
      const ProbeTriangle& t = *p;
      const double x0 = t[f[0]], y0 = t[f[1]], x1 = t[3 + f[0]], y1 = t[3 + f[1]], x2 = t[6 + f[0]], y2 = t[6 + f[1]];
      const double det = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
      if (!(std::fabs(det) >= 1e-18)) continue;  // edge-on, or a NaN corner
      const double inverse = 1.0 / det;
      // u and v are the weights of the second and third corners and w that of the first; the ray
      // hits when none is negative.
      const double u = ((y2 - y0) * (x - x0) - (y - y0) * (x2 - x0)) * inverse;
      const double v = ((x1 - x0) * (y - y0) - (x - x0) * (y1 - y0)) * inverse;
      const double w = 1.0 - u - v;
      // A hit on an edge counts, so a ray exactly through an edge shared by two triangles is
      // recorded twice.
      if (u < 0 || v < 0 || w < 0) continue;
      out.push_back(w * t[f[2]] + u * t[3 + f[2]] + v * t[6 + f[2]]);
    }
    // A NaN along the ray axis does not affect the determinant and can end up as a height. A plain
    // < gives no valid order for such values, so the sort needs a total order.
    std::sort(out.begin(), out.end(), core::total_order_less);
    return out;
  };
  RayEstimate e;
  for (std::size_t i = 0; i < ny; ++i) {
    for (std::size_t j = 0; j < nx; ++j) {
      // The ray stands at a fixed off-centre point of its cell. The comparison to the last bit
      // holds only if the tested probe uses the same two fractions.
      const double x = min_x + (static_cast<double>(j) + 0.381966011250105) * cx;
      const double y = min_y + (static_cast<double>(i) + 0.618033988749895) * cy;
      const std::size_t c = cell(y, min_y, cy, ny) * nx + cell(x, min_x, cx, nx);
      const auto ha = hits(cells_a[c], x, y);
      // Heights are read in pairs, entry and exit. An odd number means that the ray crossed an
      // open or broken surface, so the whole ray is left out.
      if (ha.size() % 2 != 0) continue;
      const auto hb = hits(cells_b[c], x, y);
      if (hb.size() % 2 != 0 || ha.size() < 2) continue;
      double sum = 0, largest = 0, touching = 0;
      // The first pass adds up the overlaps above the tolerance. Only when it finds none does the
      // second pass add up every positive overlap as contact. With a tolerance of 0.01, solids
      // sharing 0.005 on a ray give a sum of 0 and a touching length of 0.005.
      for (int pass = 0; pass < 2; ++pass) {
        std::size_t p = 0, q = 0;
        while (p + 1 < ha.size() && q + 1 < hb.size()) {
          const double o = std::min(ha[p + 1], hb[q + 1]) - std::max(ha[p], hb[q]);
          if (pass == 0 && o > tol) {
            sum += o;
            largest = std::max(largest, o);
          }
          if (pass == 1 && o > 0) touching += o;
          // The interval that ends first is left behind, as it cannot meet anything further. With
          // a = {0, 4, 6, 10} and b = {3, 8}, the first overlap is 1, then a moves on and the next
          // is 2: the sum is 3 and the largest is 2.
          if (hb[q + 1] > ha[p + 1]) {
            p += 2;
          } else {
            q += 2;
          }
        }
        if (pass == 0 && sum > 0) break;
      }
      if (sum > 0) {
        // The cell area is multiplied first; another grouping could round differently and break
        // the exact comparison.
        e.volume += sum * (cx * cy);
        e.area += cx * cy;
        e.max_overlap = std::max(e.max_overlap, largest);
        // The region gets the full height of the box, not the heights of the hits. Its coordinates
        // are in the order of the probing frame, not x, y, z.
        for (const double h : {box.min[f[2]], box.max[f[2]]}) {
          const std::array<double, 3> q{x, y, h};
          for (int k = 0; k < 3; ++k) {
            e.region_min[k] = std::min(e.region_min[k], q[k]);
            e.region_max[k] = std::max(e.region_max[k], q[k]);
          }
        }
      } else if (touching > 0) {
        e.contact_volume += touching * (cx * cy);
        e.contact_area += cx * cy;
      }
    }
  }
  return e;
}

// A closed, randomly turned and placed tetrahedron or octahedron.
void add_random_solid(std::mt19937& rng, std::vector<ProbeTriangle>& soup) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> size(0.5, 4.0);
  const double r = size(rng);
  const core::Vector3 at{2.5 * unit(rng), 2.5 * unit(rng), 2.5 * unit(rng)};
  // A rotation from a random unit quaternion.
  double q[4] = {unit(rng), unit(rng), unit(rng), unit(rng)};
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // Scaling to unit length is what makes the matrix below a pure rotation, so that r alone sets
  // the size.
  for (double& c : q) c /= n;
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                       2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                       2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
  // Turns a corner of the unit shape, scales it by r and moves it to the chosen centre.
  const auto p = [&](double a, double b, double c) {
    return core::Point3{at.x + r * (m[0] * a + m[1] * b + m[2] * c), at.y + r * (m[3] * a + m[4] * b + m[5] * c),
                        at.z + r * (m[6] * a + m[7] * b + m[8] * c)};
  };
  std::vector<core::Point3> v;
  std::vector<std::array<int, 3>> faces;
  if (rng() % 2 == 0) {
    v = {p(1, 1, 1), p(1, -1, -1), p(-1, 1, -1), p(-1, -1, 1)};
    // Each edge belongs to exactly two faces, here and in the octahedron, so the surface is closed
    // and a ray that misses the edges crosses it an even number of times.
    faces = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
  } else {
    v = {p(1, 0, 0), p(-1, 0, 0), p(0, 1, 0), p(0, -1, 0), p(0, 0, 1), p(0, 0, -1)};
    faces = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  }
  for (const auto& face : faces) {
    ProbeTriangle t;
    for (std::size_t k = 0; k < 3; ++k) {
      const core::Point3& c = v[static_cast<std::size_t>(face[k])];
      // Corner k fills the places 3k to 3k + 2, the layout that the probe reads.
      t[3 * k] = c.x;
      t[3 * k + 1] = c.y;
      t[3 * k + 2] = c.z;
    }
    soup.push_back(t);
  }
}

TEST(Interference, RayProbeEqualsTheCellByCellDefinition) {
  // Closed solids (some overlapping, some nested), an open triangle and a
  // NaN corner, probed along all three axes inside boxes that cut through
  // them: the sweep must find what the literal per-cell probe finds.
  std::mt19937 rng(18122026);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(testing::Message() << "seed 18122026 round " << round);
    std::vector<ProbeTriangle> a;
    std::vector<ProbeTriangle> b;
    for (int k = 0; k < 1 + round % 3; ++k) add_random_solid(rng, a);
    for (int k = 0; k < 1 + round % 2; ++k) add_random_solid(rng, b);
    // This triangle lies in the plane z = 0. Rays along z cross it once, which can make their
    // count odd and drop them; along x and y it is edge-on and skipped.
    if (round % 5 == 0) a.push_back({0, 0, 0, 1, 0, 0, 0, 1, 0});
    // Element 4 is the y of the second corner. Along x and z it makes the determinant NaN, so the
    // triangle is skipped; along y it makes the height NaN instead.
    if (round % 7 == 0) b[0][4] = std::nan("");
    // The centres of the solids reach 2.5 from the origin and their corners go further, so the box
    // often cuts through them and clamping at the border cells is exercised.
    const ProbeBox box{{-3 + unit(rng), -3 + unit(rng), -3 + unit(rng)}, {3 + unit(rng), 2 + unit(rng), 3.5}};
    for (int axis = 0; axis < 3; ++axis) {
      SCOPED_TRACE(axis);
      const RayEstimate got = probe_pair_axis(a, b, box, 1e-3, axis);
      const RayEstimate want = literal_probe(a, b, box, 1e-3, axis);
      // Compared without any allowance: the tested probe must also add up its rays in the same
      // order, row by row.
      EXPECT_EQ(got.volume, want.volume);
      EXPECT_EQ(got.area, want.area);
      EXPECT_EQ(got.max_overlap, want.max_overlap);
      EXPECT_EQ(got.contact_volume, want.contact_volume);
      EXPECT_EQ(got.contact_area, want.contact_area);
      EXPECT_EQ(got.region_min, want.region_min);
      EXPECT_EQ(got.region_max, want.region_max);
    }
  }
}

TEST(Interference, RayProbeOfRandomMeshesStaysBounded) {
  // Open, broken and degenerate soups: no crash, finite non-negative sums.
  std::mt19937 rng(20261218);
  std::uniform_real_distribution<double> coord(-5.0, 5.0);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    // Between 1 and 40 unrelated triangles, so hits rarely form proper entries and exits.
    std::vector<ProbeTriangle> a(1 + rng() % 40);
    std::vector<ProbeTriangle> b(1 + rng() % 40);
    for (auto* soup : {&a, &b}) {
      for (auto& t : *soup) {
        for (double& x : t) x = coord(rng);
      }
    }
    // Element 3 is the x of the second corner: a height for the rays along x, part of the
    // projection for the other two axes.
    a[0][3] = std::nan("");
    const ProbeBox box{{-5, -5, -5}, {5, 5, 5}};
    for (int axis = 0; axis < 3; ++axis) {
      const RayEstimate e = probe_pair_axis(a, b, box, 1e-3, axis);
      EXPECT_GE(e.volume, 0.0);
      EXPECT_GE(e.contact_volume, 0.0);
      EXPECT_TRUE(std::isfinite(e.volume));
      // Each ray adds its cell area at most once, so the sum is bounded by the 10 × 10 face of the
      // box; the small margin covers rounding.
      EXPECT_LE(e.area + e.contact_area, 100.0 + 1e-9);
    }
  }
}

}  // namespace
}  // namespace lv::assembly
