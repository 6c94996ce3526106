#include "kernel/fillet/section_surfaces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "kernel/fillet/ball_contact.hpp"
#include "kernel/fillet/tests/fillet_fixtures.hpp"
#include "kernel/geometry/bspline_surface.hpp"

namespace lv::fillet {
namespace {

using core::Point3;
using geometry::KnotVec;
using test::expect_near;
using test::plane_patch;

// Sections of a ball of radius 2 rolling along the edge x in [0, 10] between
// the top face z = 10 and the front face y = 0, at x = 10 k / (n - 1).
std::vector<FilletSection> block_sections(std::size_t n, double x0 = 0.0, double x1 = 10.0) {
  const double h = std::sqrt(2.0);
  std::vector<FilletSection> out;
  for (std::size_t k = 0; k < n; ++k) {
    const double x = x0 + (x1 - x0) * static_cast<double>(k) / static_cast<double>(n - 1);
    out.push_back({{x, 2, 8}, {x, 2, 10}, {x / 10.0, 0.2}, {x, 0, 8}, {x / 10.0, 0.8}, {x, 2 - h, 8 + h}});
  }
  return out;
}

const NurbsSurface kTop = plane_patch({0, 0, 10}, {10, 0, 10}, {0, 10, 10});
const NurbsSurface kFront = plane_patch({0, 0, 0}, {10, 0, 0}, {0, 0, 10});

TEST(SectionSurfaces, ArcThroughThreePoints) {
  // A quarter circle of radius 2 about (0, 2, 8) from (0, 2, 10) to (0, 0, 8),
  // with unequal end weights: the curve stays on the circle.
  const core::Vector4 a = core::to_homogeneous(Point3{0, 2, 10}, 2.0);
  const core::Vector4 b = core::to_homogeneous(Point3{0, 0, 8}, 0.5);
  const double h = std::sqrt(2.0);
  for (const Point3 x : {Point3{0, 2 - h, 8 + h}, Point3{0, 2 - 2 * std::sin(0.3), 8 + 2 * std::cos(0.3)}}) {
    const NurbsCurve arc = arc_through_three_points(a, b, x);
    ASSERT_EQ(arc.control_points.size(), 6u);
    EXPECT_EQ(arc.knot_vec.knots, (std::vector<double>{0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1}));
    EXPECT_EQ(arc.control_points.front(), a);
    EXPECT_EQ(arc.control_points.back(), b);
    for (int i = 0; i <= 20; ++i) {
      const Point3 p = geometry::nurbs_curve_subs(arc, i / 20.0);
      EXPECT_NEAR(core::distance(p, {0, 2, 8}), 2.0, 1e-12) << i;
      EXPECT_NEAR(p.x, 0.0, 1e-12);
    }
  }
  // A half circle: the middle weight is zero and the curve still round.
  const NurbsCurve half = arc_through_three_points(core::to_homogeneous(Point3{-1, 0, 0}),
                                                   core::to_homogeneous(Point3{1, 0, 0}), {0, 1, 0});
  for (int i = 0; i <= 20; ++i) {
    EXPECT_NEAR(core::distance(geometry::nurbs_curve_subs(half, i / 20.0), {0, 0, 0}), 1.0, 1e-12) << i;
  }
  expect_near(geometry::nurbs_curve_subs(half, 0.5), {0, 1, 0}, 1e-12);
}

TEST(SectionSurfaces, InterpolatedSurfaceKnotsAndArcs) {
  struct Case {
    std::size_t n;
    bool extend_start;
    bool extend_end;
    std::vector<double> v_knots;  // empty: no surface
  };
  const Case cases[] = {
      {3, false, false, {}},
      {5, true, true, {}},  // three interior sections
      {4, false, false, {0, 0, 0, 0, 1, 1, 1, 1}},
      {5, false, false, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}},
      // Both extensions round seven interior sections (n = 9): [0 x4, 1/8 x3,
      // interior knots (3 .. 5) / 8, 7/8 x3, 1 x4].
      {9, true, true, {0, 0, 0, 0, 1 / 8.0, 1 / 8.0, 1 / 8.0, 3 / 8.0, 4 / 8.0, 5 / 8.0, 7 / 8.0, 7 / 8.0, 7 / 8.0, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " " << c.extend_start << c.extend_end);
    const auto sections = block_sections(c.n);
    const auto s = blend_surface_from_sections(sections, c.extend_start, c.extend_end);
    if (c.v_knots.empty()) {
      EXPECT_FALSE(s.has_value());
      continue;
    }
    ASSERT_TRUE(s.has_value());
    ASSERT_EQ(s->knot_vecs.second.size(), c.v_knots.size());
    for (std::size_t i = 0; i < c.v_knots.size(); ++i) EXPECT_NEAR(s->knot_vecs.second[i], c.v_knots[i], 1e-15);
    EXPECT_EQ(s->knot_vecs.first.knots, (std::vector<double>{0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1}));
    // Every section's arc is the iso-curve at v = k / (n - 1).
    for (std::size_t k = 0; k < c.n; ++k) {
      const double v = static_cast<double>(k) / static_cast<double>(c.n - 1);
      expect_near(geometry::nurbs_surface_subs(*s, 0.0, v), sections[k].contact0, 1e-9);
      expect_near(geometry::nurbs_surface_subs(*s, 1.0, v), sections[k].contact1, 1e-9);
      expect_near(geometry::nurbs_surface_subs(*s, 0.5, v), sections[k].arc_point, 1e-9);
    }
  }
}

TEST(SectionSurfaces, SpanwiseSurfaces) {
  const auto sections = block_sections(4);
  // Bilinear faces: quadratic boundaries, three points per span, one removed
  // at each join.
  const auto arc = spanwise_arc_surface(sections, kTop, kFront);
  ASSERT_TRUE(arc.has_value());
  EXPECT_EQ(arc->control_points.size(), 6u);
  EXPECT_EQ(arc->control_points[0].size(), 2u * 3u + 1u);
  for (std::size_t k = 0; k < sections.size(); ++k) {
    const double v = static_cast<double>(k) / 3.0;
    expect_near(geometry::nurbs_surface_subs(*arc, 0.0, v), sections[k].contact0, 1e-12);
    expect_near(geometry::nurbs_surface_subs(*arc, 0.5, v), sections[k].arc_point, 1e-12);
    expect_near(geometry::nurbs_surface_subs(*arc, 1.0, v), sections[k].contact1, 1e-12);
  }
  // The chamfer is ruled: every iso-line of v is the chord.
  const auto chamfer = spanwise_chamfer_surface(sections, kTop, kFront);
  ASSERT_TRUE(chamfer.has_value());
  EXPECT_EQ(chamfer->control_points.size(), 2u);
  for (const double v : {0.1, 0.5, 0.77}) {
    const Point3 a = geometry::nurbs_surface_subs(*chamfer, 0.0, v);
    const Point3 b = geometry::nurbs_surface_subs(*chamfer, 1.0, v);
    expect_near(geometry::nurbs_surface_subs(*chamfer, 0.5, v), core::midpoint(a, b), 1e-12);
  }
  // The vee runs through the arc points at u = 0.5.
  const auto vee = spanwise_vee_surface(sections, kTop, kFront);
  ASSERT_TRUE(vee.has_value());
  EXPECT_EQ(vee->knot_vecs.first.knots, (std::vector<double>{0, 0, 0.5, 1, 1}));
  expect_near(geometry::nurbs_surface_subs(*vee, 0.5, 0.5), {5, 2 - std::sqrt(2.0), 8 + std::sqrt(2.0)}, 1e-12);
  // A quadratic profile through (0.5, 1) meets, at u = 0.5, the point halfway
  // between the chord's midpoint and the arc point.
  const profile::Curve bump{{0, 0, 0, 1, 1, 1}, {{0, 0}, {0.5, 1}, {1, 0}}};
  const auto shaped = spanwise_profile_surface(sections, kTop, kFront, bump);
  ASSERT_TRUE(shaped.has_value());
  const Point3 mid_chord = core::midpoint(sections[1].contact0, sections[1].contact1);
  expect_near(geometry::nurbs_surface_subs(*shaped, 0.5, 1.0 / 3.0), core::midpoint(mid_chord, sections[1].arc_point),
              1e-12);
}

// Sections whose contacts turn a quarter round the axis x = y = 5: on the
// plane z = 10 at radius 3, on the plane z = 8 at radius 2, the arc points
// at radius 2.5 between. Between two sections the boundaries and the vee's
// middle follow those circles (to 1e-5 of the 2.2 wide section) where the
// straight segments between the sections' points sag 1.6e-3 inside them;
// at the sections and wherever the paths are straight (the block's sections)
// nothing changes.
TEST(SectionSurfaces, SpanwiseSurfacesFollowCurvedContactsBetweenSections) {
  const NurbsSurface top = plane_patch({0, 0, 10}, {10, 0, 10}, {0, 10, 10});
  const NurbsSurface low = plane_patch({0, 0, 8}, {10, 0, 8}, {0, 10, 8});
  constexpr std::size_t n = 25;
  const auto at = [](double radius, double angle, double z) {
    return Point3{5 + radius * std::cos(angle), 5 + radius * std::sin(angle), z};
  };
  std::vector<FilletSection> sections;
  for (std::size_t k = 0; k < n; ++k) {
    const double angle = std::numbers::pi / 2 * static_cast<double>(k) / static_cast<double>(n - 1);
    const Point3 c0 = at(3, angle, 10);
    const Point3 c1 = at(2, angle, 8);
    sections.push_back({at(2.5, angle, 9), c0, {c0.x / 10, c0.y / 10}, c1, {c1.x / 10, c1.y / 10}, at(2.5, angle, 9.3)});
  }
  const auto radius = [](Point3 p) { return std::hypot(p.x - 5, p.y - 5); };
  const auto chamfer = spanwise_chamfer_surface(sections, top, low);
  const auto vee = spanwise_vee_surface(sections, top, low);
  ASSERT_TRUE(chamfer && vee);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    for (const double f : {0.0, 0.25, 0.5, 0.75}) {
      SCOPED_TRACE(fmt::format("span {} at {}", k, f));
      const double v = (static_cast<double>(k) + f) / static_cast<double>(n - 1);
      const double tol = f == 0.0 ? 1e-12 : 1e-5;
      for (const NurbsSurface* s : {&*chamfer, &*vee}) {
        const Point3 p0 = geometry::nurbs_surface_subs(*s, 0.0, v);
        const Point3 p1 = geometry::nurbs_surface_subs(*s, 1.0, v);
        EXPECT_NEAR(p0.z, 10.0, 1e-12);
        EXPECT_NEAR(p1.z, 8.0, 1e-12);
        EXPECT_NEAR(radius(p0), 3.0, tol);
        EXPECT_NEAR(radius(p1), 2.0, tol);
      }
      const Point3 x = geometry::nurbs_surface_subs(*vee, 0.5, v);
      EXPECT_NEAR(x.z, 9.3, 1e-12);
      EXPECT_NEAR(radius(x), 2.5, tol);
    }
  }
  // Straight paths keep the segments: the block's chamfer and vee as before.
  const auto block = block_sections(4);
  const auto straight = spanwise_vee_surface(block, kTop, kFront);
  ASSERT_TRUE(straight.has_value());
  EXPECT_EQ(straight->control_points[0].size(), 2u * 3u + 1u);
}

// n sections one apart from x = x0 between the planes z = 10 and z = 8 (each
// plane's parameters a tenth of x and y), whose contacts run along y = path(x)
// on the top and a unit to its side on the bottom.
std::vector<FilletSection> sections_along(const std::function<double(double)>& path, double x0, std::size_t n) {
  std::vector<FilletSection> sections;
  for (std::size_t k = 0; k < n; ++k) {
    const double x = x0 + static_cast<double>(k);
    const Point3 c0{x, path(x), 10};
    const Point3 c1{x, path(x) - 1, 8};
    sections.push_back({core::midpoint(c0, c1), c0, {c0.x / 10, c0.y / 10}, c1, {c1.x / 10, c1.y / 10},
                        {x, path(x) - 0.5, 9.3}});
  }
  return sections;
}

// How far, across the path, the chamfer's two rails and the vee's middle
// stand at v off the lines sections_along laid them on.
std::array<double, 3> offsets_from_path(const NurbsSurface& chamfer, const NurbsSurface& vee,
                                        const std::function<double(double)>& path, double v) {
  const Point3 p0 = geometry::nurbs_surface_subs(chamfer, 0.0, v);
  const Point3 p1 = geometry::nurbs_surface_subs(chamfer, 1.0, v);
  const Point3 x = geometry::nurbs_surface_subs(vee, 0.5, v);
  return {p0.y - path(p0.x), p1.y + 1 - path(p1.x), x.y + 0.5 - path(x.x)};
}

// Sections whose contacts run along cubics in the planes' parameters: on the
// plane z = 10 along y = f(x), on z = 8 along y = f(x) - 1, the arc points
// along y = f(x) - 0.5 at z = 9.3, one section at each x = 2 .. 8. A span's
// boundary is the cubic Hermite segment between its sections, its tangents
// the central differences inside, which stray from a cubic path by a third
// order term that vanishes at the span's middle only (about 1.9e-3 at its
// quarters here). The first and last spans are the cubics through the
// path's first and last four sections, which are the path itself: they had
// taken the one-sided difference at the path's end, against the central one
// at their other end, and strayed 7.5e-3 at their middle (an oval's rim,
// chamfered, strayed 1.07e-5 off its offset there, its other spans 4e-6).
TEST(SectionSurfaces, SpanwiseEndSpansHoldTheirPathToTheFourthOrder) {
  const NurbsSurface top = plane_patch({0, 0, 10}, {10, 0, 10}, {0, 10, 10});
  const NurbsSurface low = plane_patch({0, 0, 8}, {10, 0, 8}, {0, 10, 8});
  const auto f = [](double x) { return 5 + 0.1 * (x - 5) * (x - 5) + 0.02 * (x - 5) * (x - 5) * (x - 5); };
  constexpr std::size_t n = 7;
  const std::vector<FilletSection> sections = sections_along(f, 2.0, n);
  const auto chamfer = spanwise_chamfer_surface(sections, top, low);
  const auto vee = spanwise_vee_surface(sections, top, low);
  ASSERT_TRUE(chamfer && vee);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const bool end_span = k == 0 || k + 2 == n;
    for (const double t : {0.25, 0.5, 0.75}) {
      SCOPED_TRACE(fmt::format("span {} at {}", k, t));
      const double v = (static_cast<double>(k) + t) / static_cast<double>(n - 1);
      for (const double off : offsets_from_path(*chamfer, *vee, f, v)) {
        EXPECT_LT(std::abs(off), end_span ? 1e-12 : 2.5e-3);
      }
    }
  }
}

// The same across a join: the contacts run along y = f(x) up to x = 5 and
// along y = g(x) after it, two cubics of one value and slope there whose
// second derivatives jump (0.2 to -0.1), one section at each x = 1 .. 9. Taken
// whole, the path's central difference at the join strays 9.4e-3 beside it;
// broken at the join's section, each piece is a path of its own, its spans
// beside the join its end spans, which hold their cubic.
TEST(SectionSurfaces, SpanwiseBreaksTakeThePathsPieceByPiece) {
  const NurbsSurface top = plane_patch({0, 0, 10}, {10, 0, 10}, {0, 10, 10});
  const NurbsSurface low = plane_patch({0, 0, 8}, {10, 0, 8}, {0, 10, 8});
  const auto y = [](double x) {
    const double d = x - 5;
    return d <= 0 ? 5 + 0.1 * d * d + 0.02 * d * d * d : 5 - 0.05 * d * d + 0.02 * d * d * d;
  };
  constexpr std::size_t n = 9;
  const std::vector<FilletSection> sections = sections_along(y, 1.0, n);
  const std::size_t breaks[] = {4};
  const auto chamfer = spanwise_chamfer_surface(sections, top, low, breaks);
  const auto vee = spanwise_vee_surface(sections, top, low, breaks);
  const auto whole = spanwise_chamfer_surface(sections, top, low);
  ASSERT_TRUE(chamfer && vee && whole);
  double whole_beside_join = 0;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const bool end_span = k == 0 || k == 3 || k == 4 || k + 2 == n;
    for (const double t : {0.25, 0.5, 0.75}) {
      SCOPED_TRACE(fmt::format("span {} at {}", k, t));
      const double v = (static_cast<double>(k) + t) / static_cast<double>(n - 1);
      for (const double off : offsets_from_path(*chamfer, *vee, y, v)) {
        EXPECT_LT(std::abs(off), end_span ? 1e-12 : 2.5e-3);
      }
      const Point3 w = geometry::nurbs_surface_subs(*whole, 0.0, v);
      if (k == 3 || k == 4) whole_beside_join = std::max(whole_beside_join, std::abs(w.y - y(w.x)));
    }
  }
  EXPECT_GT(whole_beside_join, 5e-3);
}

// Chamfer sections round the top rim of a cylinder of radius 3 (closed
// round its axis, its seam at angle 0), from the seam a quarter turn on.
// The first contact on the wall lies on the seam, where the sampler may
// answer either end of the turn; answered at the far end, the first span
// ran once round the wall (a groove's rim, its arcs ending at the faces'
// seams, rounded thousands of mm^3 off). The contact takes the end on its
// neighbour's side, and a span that still runs round the face is refused.
TEST(SectionSurfaces, SpanwiseSurfacesTakeASeamContactOnItsNeighboursSide) {
  const NurbsSurface wall = test::cylinder_patch(3.0, 0.0, 10.0);
  const NurbsSurface top = plane_patch({-5, -5, 10}, {5, -5, 10}, {-5, 5, 10});
  constexpr std::size_t n = 9;
  std::vector<FilletSection> sections;
  for (std::size_t k = 0; k < n; ++k) {
    const double angle = std::numbers::pi / 2 * static_cast<double>(k) / static_cast<double>(n - 1);
    const Point3 c0{3 * std::cos(angle), 3 * std::sin(angle), 9.5};
    const Point3 c1{2.5 * std::cos(angle), 2.5 * std::sin(angle), 10};
    const auto uv0 = nurbs_surface_search_parameter_in_fillet(wall, c0, std::nullopt);
    ASSERT_TRUE(uv0.has_value());
    sections.push_back({core::midpoint(c0, c1), c0, {uv0->first, uv0->second}, c1, {(c1.x + 5) / 10, (c1.y + 5) / 10},
                        core::midpoint(c0, c1)});
  }
  const auto [ur, vr] = geometry::bspline_surface_parameter_range(wall);
  const auto angle_on = [](const NurbsSurface& s, double v) {
    const Point3 p = geometry::nurbs_surface_subs(s, 0.0, v);
    return std::atan2(p.y, p.x);
  };
  for (const double seam_end : {vr.first, vr.second}) {
    SCOPED_TRACE(fmt::format("the seam contact at v = {}", seam_end));
    sections.front().uv0.y = seam_end;
    const auto chamfer = spanwise_chamfer_surface(sections, wall, top);
    ASSERT_TRUE(chamfer.has_value());
    // The first span's edge on the wall stays within its quarter's eighth.
    for (const double f : {0.1, 0.5, 0.9}) {
      const double a = angle_on(*chamfer, f / static_cast<double>(n - 1));
      EXPECT_GT(a, 0.0);
      EXPECT_LT(a, std::numbers::pi / 2 / static_cast<double>(n - 1));
    }
  }
  // A path that crosses the seam between two sections has no span of the
  // wall's own curves: refused.
  sections.front().uv0.y = vr.first + 0.98 * (vr.second - vr.first);
  sections.front().contact0 = geometry::nurbs_surface_subs(wall, sections.front().uv0.x, sections.front().uv0.y);
  EXPECT_FALSE(spanwise_chamfer_surface(sections, wall, top).has_value());
}

// Chamfer sections whose first contacts cross a knot line of their face
// between two sections: the face bends up at u = 0.5, where its quadratic
// pieces meet, and the contacts run from u = 0.15 to 0.95 (the line crossed
// at three quarters of the second span), straight or along a parabola in
// the face's parameters. Each rail is the image of its path, the second
// span's too: as one Bezier curve across the line it strayed up to 1.1e-2
// from it there (3.8e-4 along the parabola).
TEST(SectionSurfaces, SpanwiseRailsAreCutWhereTheyCrossTheirFacesKnotLines) {
  const KnotVec u_knots{{0, 0, 0, 0.5, 1, 1, 1}};
  const KnotVec v_knots{{0, 0, 1, 1}};
  std::vector<std::vector<core::Vector4>> net;
  for (const auto& [x, z] : std::array<std::pair<double, double>, 4>{{{0, 0}, {4, 0}, {6, 1}, {10, 5}}}) {
    net.push_back({{x, 0, z, 1}, {x, 10, z, 1}});
  }
  const NurbsSurface bent = geometry::bspline_surface_new_or_panic(std::pair{u_knots, v_knots}, std::move(net));
  const NurbsSurface low = plane_patch({0, 0, -2}, {10, 0, -2}, {0, 10, -2});
  constexpr std::size_t n = 5;
  const std::function<double(double)> paths[] = {
      [](double u) { return 0.1 + u / 2; },
      [](double u) { return 0.2 + 0.5 * (u - 0.55) * (u - 0.55); },
  };
  for (const auto& path : paths) {
    const auto u_at = [](double k) { return 0.15 + 0.2 * k; };
    std::vector<FilletSection> sections;
    for (std::size_t k = 0; k < n; ++k) {
      const core::Point2 uv0{u_at(static_cast<double>(k)), path(u_at(static_cast<double>(k)))};
      const core::Point2 uv1{uv0.x, 0.5};
      const Point3 c0 = geometry::nurbs_surface_subs(bent, uv0.x, uv0.y);
      const Point3 c1 = geometry::nurbs_surface_subs(low, uv1.x, uv1.y);
      sections.push_back({core::midpoint(c0, c1), c0, uv0, c1, uv1, core::midpoint(c0, c1)});
    }
    const auto chamfer = spanwise_chamfer_surface(sections, bent, low);
    ASSERT_TRUE(chamfer.has_value());
    for (std::size_t k = 0; k + 1 < n; ++k) {
      for (const double t : {0.25, 0.5, 0.7, 0.75, 0.8, 0.9}) {
        SCOPED_TRACE(fmt::format("{} path, span {} at {}", &path == &paths[0] ? "straight" : "curved", k, t));
        const double u = u_at(static_cast<double>(k) + t);
        const Point3 on_face = geometry::nurbs_surface_subs(bent, u, path(u));
        const double v = (static_cast<double>(k) + t) / static_cast<double>(n - 1);
        expect_near(geometry::nurbs_surface_subs(*chamfer, 0.0, v), on_face, 1e-12);
      }
    }
  }
}

TEST(SectionSurfaces, SpanwiseRefusals) {
  const auto one = block_sections(2);
  EXPECT_FALSE(spanwise_arc_surface(std::span(one).first(1), kTop, kFront).has_value());
  const profile::Curve bad_profiles[] = {
      {{0, 0, 1, 1}, {}},                                   // no points
      {{0, 1}, {{0, 0}, {1, 0}}},                           // too few knots
      {{0, 0, 1e-7, 1e-7}, {{0, 0}, {1, 0}}},               // no range
      {{0, 1, 0, 1}, {{0, 0}, {1, 0}}},                     // not ascending
      {{0, 0, 1, 1}, {{0, 0}, {1, std::nan("")}}},          // not a number
  };
  for (const auto& p : bad_profiles) EXPECT_FALSE(spanwise_profile_surface(one, kTop, kFront, p).has_value());
}

}  // namespace
}  // namespace lv::fillet
