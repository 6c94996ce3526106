#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "kernel/fillet/blend_operation.hpp"
#include "kernel/fillet/generic_fillet.hpp"
#include "kernel/fillet/tests/engine_bodies.hpp"
#include "kernel/fillet/tests/straight_blend_fixtures.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::fillet::test {
namespace {

namespace profile = modeling::profile;

// A prism 10 high over a D: the straight side from (0, 0) to (3, 0) and a
// half circle over it.
std::vector<topology::Face> d_prism_faces() {
  return shell_faces(prism(profile::Segments{{0, 0}, {profile::Line{{3, 0}}, profile::Arc{{1.5, 1.5}, {0, 0}}}}, 10).value());
}

// A prism 10 high whose outline closes with a cubic.
std::vector<topology::Face> cubic_prism_faces() {
  return shell_faces(
      prism(profile::Segments{{0, 0}, {profile::Line{{10, 0}}, profile::Cubic{{12, 5}, {5, 12}, {0, 10}}, profile::Line{{0, 0}}}},
            10)
          .value());
}

TEST(GenericFillet, SectionCountsFollowTheEdgeShapes) {
  const auto box = box_faces({0, 0, 0}, {100, 60, 40});
  const auto cylinder = shell_faces(modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 10, 20).value());
  const auto quarter = edges_where(cylinder, [](Point3 p, Point3 q) { return p.z > 19 && q.z > 19; }).front();
  std::vector<topology::Edge> half;
  for (const auto& e : edges_where(d_prism_faces(), [](Point3 p, Point3 q) { return p.z > 9 && q.z > 9; })) {
    if (!std::holds_alternative<geometry::Line>(e.curve())) half.push_back(e);
  }
  const auto cubic = edges_where(cubic_prism_faces(), [](Point3 p, Point3 q) {
    return p.z > 9 && q.z > 9 && core::distance(p, {10, 0, 10}) + core::distance(q, {10, 0, 10}) > 1e-9 &&
           std::abs(p.x) + std::abs(q.x) > 1e-9 && std::abs(p.y) + std::abs(q.y) > 1e-9;
  });
  ASSERT_FALSE(half.empty());
  ASSERT_EQ(cubic.size(), 1u);
  struct Case {
    const char* name;
    std::vector<topology::Edge> edges;
    double size;
    std::uint64_t count;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, 2, 5},
      {"a line", {edge_between(box, {0, 0, 40}, {100, 0, 40})}, 5, 5},
      // (pi / 2) / (sqrt(10 / 12) 0.04) = 43.02
      {"a quarter circle of radius 10", {quarter}, 2, 44},
      // pi / (sqrt(1.5 / 3.5) 0.04) = 119.96, cut to 96
      {"a half circle of radius 1.5", half, 2, 96},
      {"a cubic", cubic, 2, 24},
      {"a line and a quarter circle", {edge_between(box, {0, 0, 40}, {100, 0, 40}), quarter}, 2, 44},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(section_count(c.edges, c.size), c.count);
  }
}

TEST(GenericFillet, EngineErrorsBecomeTheUsersTexts) {
  const std::vector<std::uint32_t> ids{7, 3};
  const std::string corner_hint = "try fewer edges, a smaller size, or select edges that do not meet at a corner";
  const std::string short_hint =
      "each end of an edge at a corner or at the end of the selection needs about one size of length; ends joined "
      "tangentially to another selected edge do not (select the whole tangent chain), as long as the size stays "
      "below the edge's own radius of curvature";
  struct Case {
    FilletError error;
    double size;
    std::string message;
    std::string hint;
  };
  const std::vector<Case> cases = {
      {EdgeTooShort{1, 0.5, 2.0}, 2, "fillet failed: edge 3 is 0.500 mm long, too short for size 2; the largest size "
                                     "it allows is 2.000 mm",
       short_hint},
      {EdgeTooShort{5, 3.0, 1.5}, 0.25, "fillet failed: edge 5 is 3.000 mm long, too short for size 0.25; the largest "
                                        "size it allows is 1.500 mm",
       short_hint},
      {VertexBlendUnsupported{},
       2,
       "fillet: three or more selected edges meet at one vertex; the kernel cannot blend such corners yet",
       corner_hint},
      {EdgeNotFound{}, 2, "fillet failed: Edge not found in shell.", corner_hint},
      {UnsupportedGeometry{kFromEngineFailure}, 2,
       "fillet failed: Unsupported geometry: failed to convert internal shell back to external types.", corner_hint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto e = engine_error_message(c.error, ids, c.size, "fillet");
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.hint, c.hint);
    EXPECT_EQ(e.kind, api::KernelErrorKind::InvalidArgument);
  }
}

TEST(GenericFillet, TheDPrismsShortStraightEdgeKeepsTheEnginesError) {
  const auto faces = d_prism_faces();
  const auto body = checked_body(faces);
  const auto edges = shell_edge_list(shell_faces(body));
  std::uint32_t id = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const auto p = edges[i].vertices[0].point();
    const auto q = edges[i].vertices[1].point();
    // The half circle ends where the line does: the curve tells them apart.
    if (p.z > 9 && q.z > 9 && std::abs(p.y) < 1e-9 && std::abs(q.y) < 1e-9 &&
        std::holds_alternative<geometry::Line>(edges[i].curve())) {
      id = static_cast<std::uint32_t>(i);
    }
  }
  const auto result = blend_edges(body, std::vector<std::uint32_t>{id}, false, 2);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message,
            fmt::format("fillet failed: edge {} is 3.000 mm long, too short for size 2; the largest size it allows is "
                        "1.500 mm",
                        id));
  EXPECT_TRUE(result.error().hint.has_value() && result.error().hint->starts_with("each end of an edge"));
}

TEST(GenericFillet, ClosedEngineShells) {
  FilletShell box = engine_shell(modeling::make_box({0, 0, 0}, {1, 1, 1}));
  EXPECT_TRUE(engine_shell_closed(box));
  // A face taken away leaves its edges used once.
  FilletShell open = box;
  open.faces.pop_back();
  EXPECT_FALSE(engine_shell_closed(open));
  // A face used twice uses its edges three times.
  FilletShell doubled = box;
  doubled.faces.push_back(box.faces.front());
  EXPECT_FALSE(engine_shell_closed(doubled));
}

}  // namespace
}  // namespace lv::fillet::test

namespace lv::fillet::test {
namespace {

// The top rim of a cylinder r 10 h 20 moved by `move`, as the intersection
// of its top plane and its wall, led by the rim's own curve; the cylinder's
// faces with it.
struct RimIntersection {
  std::vector<topology::Face> faces;
  geometry::IntersectionCurve curve;
};
RimIntersection rim_intersection(core::Vector3 move) {
  core::Matrix4 m = core::Matrix4::identity();
  m.w = {move.x, move.y, move.z, 1};
  const auto body = modeling::transform_body(modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 10, 20).value(), m).value();
  auto faces = shell_faces(body);
  const auto rim =
      edges_where(faces, [&](Point3 p, Point3 q) { return p.z > move.z + 19 && q.z > move.z + 19; }).front();
  std::optional<geometry::Surface> top;
  std::optional<geometry::Surface> wall;
  for (const auto& f : faces) {
    const bool holds = std::any_of(f.boundaries[0].edges.begin(), f.boundaries[0].edges.end(),
                                   [&](const topology::Edge& e) { return e.same(rim); });
    if (!holds) continue;
    (std::holds_alternative<geometry::Plane>(f.surface()) ? top : wall) = f.surface();
  }
  if (!top || !wall) throw std::runtime_error("the rim's faces are not a plane and a wall");
  return {std::move(faces),
          geometry::IntersectionCurve{geometry::Box<geometry::Surface>(*top), geometry::Box<geometry::Surface>(*wall),
                                      geometry::Box<geometry::Curve>(rim.curve()), std::nullopt, std::nullopt}};
}

TEST(GenericFillet, IntersectionEdgesBecomeCubicSplinesOnBothSurfaces) {
  const geometry::IntersectionCurve curve = rim_intersection({0, 0, 0}).curve;
  const double tol = 1e-6 * 22.4;
  const auto spline = approximate_intersection_edge(curve, tol);
  ASSERT_TRUE(spline.has_value());
  const auto* bspline = std::get_if<geometry::BsplineCurve<Point3>>(&*spline);
  ASSERT_NE(bspline, nullptr);
  // Cubic, clamped, spans doubled from 8: 3n + 1 control points.
  EXPECT_EQ(bspline->knot_vec.size(), bspline->control_points.size() + 4);
  EXPECT_EQ((bspline->control_points.size() - 1) % 3, 0u);
  EXPECT_GE(bspline->control_points.size(), 25u);
  const geometry::Curve whole{curve};
  const auto [t0, t1] = geometry::curve_range_tuple(whole);
  EXPECT_EQ(geometry::curve_subs(*spline, 0.0), geometry::curve_subs(whole, t0));
  for (int k = 0; k <= 40; ++k) {
    const Point3 p = geometry::curve_subs(*spline, k / 40.0);
    EXPECT_NEAR(p.z, 20.0, tol);
    EXPECT_NEAR(std::hypot(p.x, p.y), 10.0, tol);
  }
}

// The fit's tolerance follows the part's size: the cylinder's rim moved out
// is fitted to the tolerance it has at the origin, with as many spans. It
// followed the farthest vertex's distance from the origin, and 1,000 out the
// rim was fitted to 1.3e-3 with 8 spans, 1.4e-4 off the circle, where at the
// origin 16 spans held it to 9e-6. A small part keeps the floor of 1e-6 at
// the edge of the modelling range, four decades above the rounding there.
TEST(GenericFillet, IntersectionEdgesAreFittedAlikeWhereverThePartLies) {
  const auto here = rim_intersection({0, 0, 0});
  const double tol = intersection_fit_tolerance(here.faces);
  // 1e-6 of the diagonal of the box round the cylinder's vertices.
  EXPECT_GE(tol, 1e-6 * 20 * std::sqrt(2.0));
  EXPECT_LE(tol, 1e-6 * std::sqrt(20.0 * 20 + 20 * 20 + 20 * 20));
  const auto near = approximate_intersection_edge(here.curve, tol);
  ASSERT_TRUE(near.has_value());
  const auto spans = [](const geometry::Curve& c) {
    return std::get<geometry::BsplineCurve<Point3>>(c).control_points.size();
  };
  for (const core::Vector3 move : {core::Vector3{1000, -700, 500}, core::Vector3{-3e4, 2e4, 6e4}}) {
    SCOPED_TRACE(fmt::format("moved by ({}, {}, {})", move.x, move.y, move.z));
    const auto there = rim_intersection(move);
    const double moved_tol = intersection_fit_tolerance(there.faces);
    EXPECT_NEAR(moved_tol, tol, 1e-9 * tol);
    const auto far = approximate_intersection_edge(there.curve, moved_tol);
    ASSERT_TRUE(far.has_value());
    EXPECT_EQ(spans(*far), spans(*near));
  }
  const auto speck = shell_faces(modeling::make_box({1e6 - 1e-3, 0, 0}, {1e6, 1e-3, 1e-3}).value());
  EXPECT_EQ(intersection_fit_tolerance(speck), 1e-6);
  // Nor does it follow the part's turn: a box 30 x 20 x 10 keeps its
  // diagonal's tolerance turned. The box round the vertices in the model's
  // axes grew by up to a third when the part was turned, and a leaning pin's
  // foot was fitted with 8 spans where it had 16, its round 1.3e-9 apart.
  const auto box = modeling::make_box({0, 0, 0}, {30, 20, 10}).value();
  const double diagonal = std::sqrt(30.0 * 30 + 20 * 20 + 10 * 10);
  EXPECT_NEAR(intersection_fit_tolerance(shell_faces(box)), 1e-6 * diagonal, 1e-18);
  for (const double angle : {0.7, 2.1, 4.0}) {
    SCOPED_TRACE(fmt::format("turned {} rad", angle));
    core::Matrix4 m = core::Matrix4::from_matrix3(core::rotation(core::normalize(core::Vector3{1, 2, 3}), angle));
    m.w = {1000, -700, 300, 1};
    const auto turned = shell_faces(modeling::transform_body(box, m).value());
    EXPECT_NEAR(intersection_fit_tolerance(turned), 1e-6 * diagonal, 1e-9 * 1e-6 * diagonal);
  }
}

}  // namespace
}  // namespace lv::fillet::test

namespace lv::fillet::test {
namespace {

// The top rim of a cylinder r 10 h 20, moved by `move`, given as the
// Boolean leaves its seams before it reads them exactly: each rim edge the
// intersection curve of the top plane and the wall, led by its own arc.
// Blended through the body's operation, against the cylinder less the
// corner's ring (Pappus: the corner's area turned about the axis at its
// centroid's radius). The chamfer's rim was fitted as a spline within
// 2.2e-5 of the circle, its patch was no cone and lay on the plane as
// chords between its sections: 7.55e-6 of the volume low, at the origin
// and 1,000 out alike.
TEST(GenericFillet, IntersectionRimsBlendAsTheirCircles) {
  constexpr double r = 10;
  constexpr double h = 20;
  constexpr double size = 2;
  constexpr double pi = std::numbers::pi;
  // The corner's area and its centroid's distance from the rim, each way.
  constexpr double chamfer_area = size * size / 2;
  constexpr double chamfer_centroid = size / 3;
  constexpr double round_area = size * size * (1 - pi / 4);
  constexpr double round_centroid = size * (5.0 / 6 - pi / 4) / (1 - pi / 4);
  struct Case {
    const char* name;
    bool chamfer;
    core::Vector3 move;
  };
  const Case cases[] = {
      {"chamfer", true, {0, 0, 0}},
      {"chamfer moved", true, {1000, -700, 500}},
      {"round", false, {0, 0, 0}},
      {"round moved", false, {1000, -700, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::Matrix4 m = core::Matrix4::identity();
    m.w = {c.move.x, c.move.y, c.move.z, 1};
    const auto body = modeling::transform_body(modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, r, h).value(), m).value();
    const auto faces = shell_faces(body);
    const auto edges = shell_edge_list(faces);
    std::vector<std::uint32_t> rim;
    for (std::uint32_t i = 0; i < edges.size(); ++i) {
      const topology::Edge& e = edges[i];
      if (!(e.vertices[0].point().z > c.move.z + h - 1 && e.vertices[1].point().z > c.move.z + h - 1)) continue;
      std::optional<geometry::Surface> top;
      std::optional<geometry::Surface> wall;
      for (const auto& f : faces) {
        for (const auto& w : f.boundaries) {
          if (std::none_of(w.edges.begin(), w.edges.end(), [&](const topology::Edge& x) { return x.same(e); })) continue;
          (std::holds_alternative<geometry::Plane>(f.surface()) ? top : wall) = f.surface();
        }
      }
      ASSERT_TRUE(top && wall);
      e.curve_cell.set(geometry::Curve{geometry::IntersectionCurve{geometry::Box<geometry::Surface>(*top),
                                                                   geometry::Box<geometry::Surface>(*wall),
                                                                   geometry::Box<geometry::Curve>(e.curve()),
                                                                   std::nullopt, std::nullopt}});
      rim.push_back(i);
    }
    ASSERT_FALSE(rim.empty());
    const auto blended = blend_edges(body, rim, c.chamfer, size);
    ASSERT_TRUE(blended.has_value()) << blended.error().message;
    const double area = c.chamfer ? chamfer_area : round_area;
    const double centroid = c.chamfer ? chamfer_centroid : round_centroid;
    const double exact = pi * r * r * h - 2 * pi * (r - centroid) * area;
    EXPECT_NEAR(body_volume(checked_body(shell_faces(*blended))), exact, 1e-9 * exact);
  }
}

}  // namespace
}  // namespace lv::fillet::test
