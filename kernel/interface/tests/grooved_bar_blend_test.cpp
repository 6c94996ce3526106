#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

#include "kernel/interface/kernel_interface.hpp"

namespace lv::interface {
namespace {

using api::BodyHandle;
namespace profile = sections::profile;

const KernelObject kBarKernel;
const Modeler& kBar = kBarKernel.modeler();

// The profile plane of the bars: x along the bar's axis, y out from it.
const sections::PlaneFrame kAxial{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

sections::ProfilePath bar_rectangle(double x0, double y0, double x1, double y1) {
  return profile::Segments{{x0, y0}, {profile::Line{{x1, y0}}, profile::Line{{x1, y1}}, profile::Line{{x0, y1}}}};
}

BodyHandle turned_bar(const sections::ProfilePath& path) {
  return kBar.revolve(kBar.face_from_profile(kAxial, path, {}).value(), {0, 0, 0}, {1, 0, 0}, 360).value();
}

// The volume the display mesh encloses (the divergence theorem over its
// triangles).
double enclosed_mesh_volume(const api::MeshBuffers& m) {
  double v = 0.0;
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    core::Point3 p[3];
    for (std::size_t k = 0; k < 3; ++k) {
      const float* a = &m.positions[3 * m.indices[t + k]];
      p[k] = {a[0], a[1], a[2]};
    }
    v += core::dot(core::Vector3{p[0].x, p[0].y, p[0].z}, core::cross(p[1] - p[0], p[2] - p[0])) / 6.0;
  }
  return v;
}

struct Groove {
  const char* name;
  double length;   // of the bar, radius kBarRadius along x
  double bottom;   // the groove's radius
  double x0, x1;   // its walls
  bool primitive;  // the bar a cylinder primitive, else a turned rectangle
  bool bottoms_only;
};

constexpr double kBarRadius = 12.0;

// Grooves cut into round bars by a turned rectangle, their circular edges
// chamfered or rounded (the bar's ends, the groove's rims and bottoms; the
// lines are the faces' seams). Each edge's blend is its section turned about
// the axis (Pappus): a chamfer's triangle d^2 / 2 with its centroid d / 3 in
// from the edge, a round's corner (1 - pi / 4) d^2 with its centroid
// d (10 - 3 pi) / (12 - 3 pi) in from it, taken away at a rim and added at a
// bottom. Once a groove bottom's blend started its contacts on the cylinder's
// seam at the far end of its turn: the chamfer ran once around the bar and
// the body lost thousands of mm^3 (the mesh enclosing another volume still),
// reported as valid.
TEST(GroovedBarBlends, EveryCircularEdgeMatchesPappus) {
  const std::vector<Groove> grooves{
      {"narrow groove, primitive bar", 150, 11, 112, 113.2, true, false},
      {"narrow groove, turned bar", 150, 11, 112, 113.2, false, false},
      {"wide groove's bottoms", 150, 10, 112, 116, true, true},
      {"groove near the middle", 40, 10, 18, 22, false, false},
  };
  const double k_round = (10.0 - 3.0 * std::numbers::pi) / (12.0 - 3.0 * std::numbers::pi);
  for (const Groove& g : grooves) {
    SCOPED_TRACE(g.name);
    const BodyHandle bar = g.primitive ? kBar.make_cylinder({0, 0, 0}, {1, 0, 0}, kBarRadius, g.length).value()
                                       : turned_bar(bar_rectangle(0, 0, g.length, kBarRadius));
    const BodyHandle tool = turned_bar(bar_rectangle(g.x0, g.bottom, g.x1, kBarRadius + 1));
    const auto cut = kBar.boolean(bar, tool, lv::boolean::BooleanOp::Cut);
    ASSERT_TRUE(cut) << cut.error().message;
    const double sharp = std::numbers::pi * (kBarRadius * kBarRadius * g.length -
                                             (kBarRadius * kBarRadius - g.bottom * g.bottom) * (g.x1 - g.x0));
    ASSERT_NEAR(kBar.body_mass_properties(*cut).value().volume, sharp, 1e-9 * sharp);

    // The selection, and the share of a turn of each of its rims (outside)
    // and bottoms (inside).
    std::vector<std::uint32_t> ids;
    std::vector<double> rims;
    std::vector<double> bottoms;
    for (const auto& e : kBar.list_edges(*cut).value()) {
      if (e.shape != adapter::EdgeShape::Circle || !e.radius) continue;
      const bool bottom = std::fabs(*e.radius - g.bottom) < 1e-9;
      if (g.bottoms_only && !bottom) continue;
      ids.push_back(e.edge_id);
      (bottom ? bottoms : rims).push_back(e.length / (2 * std::numbers::pi * *e.radius));
    }
    // Each arc counts its share of the turn: the faces are cut at their seams.
    double rim_turns = 0.0;
    double bottom_turns = 0.0;
    for (const double t : rims) rim_turns += t;
    for (const double t : bottoms) bottom_turns += t;
    EXPECT_NEAR(bottom_turns, 2.0, 1e-9);
    EXPECT_NEAR(rim_turns, g.bottoms_only ? 0.0 : 4.0, 1e-9);

    for (const auto& [chamfer, d] : {std::tuple{true, 0.3}, std::tuple{true, 0.5}, std::tuple{false, 0.3},
                                     std::tuple{false, 0.5}}) {
      SCOPED_TRACE(testing::Message() << (chamfer ? "chamfer " : "round ") << d);
      const double area = chamfer ? d * d / 2 : (1 - std::numbers::pi / 4) * d * d;
      const double inset = chamfer ? d / 3 : k_round * d;
      const double expected = sharp - rim_turns * 2 * std::numbers::pi * area * (kBarRadius - inset) +
                              bottom_turns * 2 * std::numbers::pi * area * (g.bottom + inset);
      const auto blended = kBar.blend_edges(*cut, ids, chamfer, d);
      ASSERT_TRUE(blended) << blended.error().message;
      const auto report = kBar.check_validity(*blended);
      ASSERT_TRUE(report);
      EXPECT_FALSE(report->problem) << report->problem.value_or("");
      const auto measured = kBar.body_mass_properties(*blended).value();
      EXPECT_NEAR(measured.volume, expected, 1e-9 * expected);
      // The display mesh encloses the same solid, within its sag over the
      // surface.
      const double chord = 0.01;
      EXPECT_NEAR(enclosed_mesh_volume(kBar.tessellate_body(*blended, chord).value()), measured.volume, chord * measured.area);
    }
  }
}

}  // namespace
}  // namespace lv::interface
