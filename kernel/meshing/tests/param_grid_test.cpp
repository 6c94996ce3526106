#include "kernel/meshing/param_grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string_view>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/surface_division.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/face_triangulation.hpp"

namespace lv::meshing {
namespace {

constexpr double kTwelveDegrees = 12.0 * std::numbers::pi / 180.0;
const geometry::Surface kTorus = geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, 10, 3}};

geometry::KnotVec knots(std::vector<double> values) {
  return geometry::knot_vector_try_from_sorted(std::move(values)).value();
}

// The square [0, 2]^2 as a piecewise bilinear patch with an inner knot at
// 0.5 in each direction and its middle raised a little: at a coarse chord
// tolerance (0.05) its division is the three knots.
geometry::Surface patch_with_inner_knots() {
  std::vector<std::vector<core::Point3>> cps;
  for (const double x : {0.0, 1.0, 2.0}) cps.push_back({{x, 0, 0}, {x, 1, x == 1.0 ? 0.1 : 0.0}, {x, 2, 0}});
  return geometry::BsplineSurface<core::Point3>{{knots({0, 0, 0.5, 1, 1}), knots({0, 0, 0.5, 1, 1})}, cps};
}

std::vector<double> even(double a, double b, std::size_t count) {
  std::vector<double> out;
  for (std::size_t k = 0; k < count; ++k) out.push_back(a + (b - a) * static_cast<double>(k) / (count - 1));
  return out;
}

TEST(RefineDivisionByAngle, SplitsOnlyWhereTheNormalTurns) {
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
  const ParameterGrid coarse{{0, 1}, {0, 1}};
  EXPECT_EQ(refine_division_by_angle(plane, coarse, 0.01, kTwelveDegrees).us, coarse.us);

  // A torus grid of 2 x 2 values a quarter turn apart: each direction is
  // halved until neighbouring normals lie within 12 degrees (a quarter turn
  // needs 8 gaps, three halvings).
  const double quarter = std::numbers::pi / 2;
  const ParameterGrid grid{{0, quarter}, {0, quarter}};
  EXPECT_EQ(refine_division_by_angle(kTorus, grid, 0.01, std::nullopt).us, grid.us);
  const auto refined = refine_division_by_angle(kTorus, grid, 0.01, kTwelveDegrees);
  EXPECT_EQ(refined.us.size(), 9u);
  EXPECT_EQ(refined.vs.size(), 9u);
  EXPECT_DOUBLE_EQ(refined.us[1], quarter / 8);

  // Points within a quarter of the tolerance are never split, however the
  // normal turns.
  const ParameterGrid tiny{{0, 1e-4}, {0, 1e-4}};
  EXPECT_EQ(refine_division_by_angle(kTorus, tiny, 0.01, 1e-9).us.size(), 2u);
}

TEST(RefineDivisionByAngle, RespectsTheValueAndGridCaps) {
  // Every gap of u turns the normal (an angle limit of 1e-3 over a full turn
  // in 128 or 129 values), and v holds two values half a turn apart.
  struct Case {
    std::size_t us;
    std::size_t vs;
    std::size_t refined_us;  // after the first iteration's doubling
    bool vs_refined;
  };
  const Case cases[] = {
      {128, 2, 255, true},  // 255 values: taken
      {129, 2, 129, true},  // 257 values: u stays, v is still refined
      {30000, 2, 30000, true},  // 60000 grid points: the first iteration runs (v only)
      {300, 201, 300, false},   // 60300 grid points: not refined at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.us << " x " << c.vs);
    ParameterGrid grid{even(0, 2 * std::numbers::pi, c.us), even(0, std::numbers::pi, c.vs)};
    const auto refined = refine_division_by_angle(kTorus, grid, 0.01, 1e-3);
    if (c.refined_us == c.us) {
      EXPECT_EQ(refined.us, grid.us);
    } else {
      EXPECT_GE(refined.us.size(), c.refined_us);
      EXPECT_LE(refined.us.size(), kAngleRefineMaxValues);
    }
    if (c.vs_refined) {
      EXPECT_GT(refined.vs.size(), grid.vs.size());
    } else {
      EXPECT_EQ(refined.vs, grid.vs);
    }
  }
}

TEST(RefineDivisionByAngle, StretchedViewRefinesInItsOwnCoordinates) {
  // v stretched by 4: the view's grid values are 4 times the surface's, the
  // midpoints fall halfway in view coordinates.
  const double quarter = std::numbers::pi / 2;
  const StretchedSurface view{kTorus, 4.0};
  const auto refined = refine_division_by_angle(view, {{0, quarter}, {0, 4 * quarter}}, 0.01, kTwelveDegrees);
  const auto plain = refine_division_by_angle(kTorus, {{0, quarter}, {0, quarter}}, 0.01, kTwelveDegrees);
  ASSERT_EQ(refined.vs.size(), plain.vs.size());
  for (std::size_t k = 0; k < plain.vs.size(); ++k) EXPECT_DOUBLE_EQ(refined.vs[k], 4 * plain.vs[k]);
}

TEST(RefineDivisionByAngle, HandsOutTheSamplesOfTheGridItReturns) {
  // Refined once, then stable: the samples are those of the final grid,
  // equal to fresh evaluations; points only beside turning gaps.
  const double quarter = std::numbers::pi / 2;
  GridSamples samples;
  const auto refined = refine_division_by_angle(kTorus, {{0, quarter}, {0, quarter}}, 0.01, kTwelveDegrees, &samples);
  const std::size_t nv = refined.vs.size();
  ASSERT_EQ(samples.normals.size(), refined.us.size() * nv);
  ASSERT_EQ(samples.points.size(), samples.normals.size());
  std::size_t points = 0;
  for (std::size_t i = 0; i < refined.us.size(); ++i) {
    for (std::size_t j = 0; j < nv; ++j) {
      EXPECT_EQ(samples.normals[i * nv + j], geometry::surface_normal(kTorus, refined.us[i], refined.vs[j]));
      if (const auto& p = samples.points[i * nv + j]) {
        EXPECT_EQ(*p, geometry::surface_subs(kTorus, refined.us[i], refined.vs[j]));
        ++points;
      }
    }
  }
  EXPECT_GT(points, 0u);

  // Without an angle limit, or when the caps stop the refinement before it
  // evaluates the grid it returns, there are none.
  (void)refine_division_by_angle(kTorus, {{0, quarter}, {0, quarter}}, 0.01, std::nullopt, &samples);
  EXPECT_TRUE(samples.normals.empty());
  (void)refine_division_by_angle(kTorus, {even(0, 1, 300), even(0, 1, 201)}, 0.01, kTwelveDegrees, &samples);
  EXPECT_TRUE(samples.normals.empty());
}

// Signed volume enclosed by a closed triangle mesh.
double volume(const FaceMesh& mesh) {
  double total = 0.0;
  for (const auto& t : mesh.triangles) {
    const auto a = core::to_vector(mesh.positions[t[0].pos]);
    const auto b = core::to_vector(mesh.positions[t[1].pos]);
    const auto c = core::to_vector(mesh.positions[t[2].pos]);
    total += core::dot(a, core::cross(b, c)) / 6.0;
  }
  return total;
}

TEST(GridFaceMesh, CellsInUMajorOrderCounterClockwise) {
  const geometry::Surface patch = patch_with_inner_knots();
  TessellationParams params;
  params.chord_tolerance = 0.05;
  params.angle_limit = std::nullopt;
  const auto mesh = grid_face_mesh(patch, params);
  ASSERT_TRUE(mesh.has_value());
  // Grid index i * 3 + j at (us[i], vs[j]).
  ASSERT_EQ(mesh->positions.size(), 9u);
  ASSERT_EQ(mesh->uvs.size(), 9u);
  ASSERT_EQ(mesh->normals.size(), 9u);
  EXPECT_EQ(mesh->uvs[5].x, 0.5);
  EXPECT_EQ(mesh->uvs[5].y, 1.0);
  const auto corner = [](std::uint32_t k) { return mesh::StandardVertex{k, k, k}; };
  const std::vector<mesh::MeshTriangle> triangles{
      {corner(0), corner(3), corner(4)}, {corner(0), corner(4), corner(1)},
      {corner(1), corner(4), corner(5)}, {corner(1), corner(5), corner(2)},
      {corner(3), corner(6), corner(7)}, {corner(3), corner(7), corner(4)},
      {corner(4), corner(7), corner(8)}, {corner(4), corner(8), corner(5)},
  };
  EXPECT_EQ(mesh->triangles, triangles);
  EXPECT_TRUE(mesh->quads.empty());
  // The normals agree with the winding (+z for counter-clockwise in (u, v)).
  for (const auto& n : mesh->normals) EXPECT_GT(n.z, 0.9);

  params.post_filter = 1;
  const auto quads = grid_face_mesh(patch, params);
  ASSERT_TRUE(quads.has_value());
  EXPECT_TRUE(quads->triangles.empty());
  const std::vector<mesh::MeshQuad> expected{
      {corner(0), corner(3), corner(4), corner(1)},
      {corner(1), corner(4), corner(5), corner(2)},
      {corner(3), corner(6), corner(7), corner(4)},
      {corner(4), corner(7), corner(8), corner(5)},
  };
  EXPECT_EQ(quads->quads, expected);
  for (const auto& n : quads->normals) EXPECT_GT(n.z, 0.9);
}

TEST(GridFaceMesh, ClosedSurfacesMeshClosedAndOutward) {
  struct Case {
    const char* name;
    geometry::Surface surface;
    double volume;
    core::Vector3 (*outward)(const core::Point3&);
  };
  const double pi = std::numbers::pi;
  const Case cases[] = {
      {"torus", kTorus, 2 * pi * pi * 10 * 9,
       [](const core::Point3& p) {
         const double r = std::hypot(p.x, p.y);
         return core::Vector3{p.x - 10 * p.x / r, p.y - 10 * p.y / r, p.z};
       }},
      {"sphere", geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 5}}, 4.0 / 3.0 * pi * 125,
       [](const core::Point3& p) { return core::to_vector(p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TessellationParams params;
    params.chord_tolerance = 0.01;
    const auto mesh = grid_face_mesh(c.surface, params);
    ASSERT_TRUE(mesh.has_value());
    EXPECT_NEAR(volume(*mesh), c.volume, 0.01 * c.volume);
    // Every vertex's normal points the way the triangles face: outward.
    for (std::size_t k = 0; k < mesh->positions.size(); k += 97) {
      EXPECT_GT(core::dot(mesh->normals[k], c.outward(mesh->positions[k])), 0.0) << k;
    }
  }
}

TEST(GridFaceMesh, GridOverTheCapGivesNoMesh) {
  // A sphere of radius 1e4 at a chord tolerance of 1e-6 would ask for a grid
  // of about 10^10 points: the division stops past the cap and the face has
  // no mesh; at 10 it is meshed.
  const geometry::Surface ball = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 1e4}};
  TessellationParams params;
  params.chord_tolerance = 1e-6;
  EXPECT_FALSE(grid_face_mesh(ball, params).has_value());
  params.chord_tolerance = 10.0;
  EXPECT_TRUE(grid_face_mesh(ball, params).has_value());
}

TEST(IsoPolylineLength, SumsTheChordsAlongOneDirection) {
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const StretchedSurface view{plane};
  EXPECT_DOUBLE_EQ(iso_polyline_length(view, 5.0, true, {0, 1, 3}), 3.0);
  EXPECT_DOUBLE_EQ(iso_polyline_length(view, 5.0, false, {2, 1}), 1.0);
  const double none = iso_polyline_length(view, 5.0, true, {4});
  EXPECT_EQ(none, 0.0);
  EXPECT_TRUE(std::signbit(none));
  // On a view with v stretched by 2, a step of 2 in w is a step of 1 in v.
  EXPECT_DOUBLE_EQ(iso_polyline_length(StretchedSurface{plane, 2.0}, 0.0, false, {0, 2, 4}), 2.0);
}

TEST(MinimumUniformDivision, AsksForIntervalsByIsoLength) {
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const StretchedSurface view{plane};
  // At chord tolerance 0.01 an iso-curve 10 long asks for
  // ceil(10 / 0.08) = 125 -> 32 intervals; one 0.05 long for 1.
  const auto grid = minimum_uniform_division(view, {0, 10}, {0, 0.05}, {{0, 10}, {0, 0.05}}, 0.01);
  ASSERT_EQ(grid.us.size(), 33u);
  for (std::size_t k = 0; k < grid.us.size(); ++k) EXPECT_EQ(grid.us[k], 0.0 + k * (10.0 - 0.0) / 32.0);
  EXPECT_EQ(grid.vs, (std::vector<double>{0, 0.05}));

  // A list already fine enough stays; a list of one value starts as the
  // range's ends; a coarse list is respaced over its own span.
  const auto kept = minimum_uniform_division(view, {0, 1}, {0, 1}, {even(0, 1, 40), {}}, 0.01);
  EXPECT_EQ(kept.us, even(0, 1, 40));
  ASSERT_EQ(kept.vs.size(), 2u);
  const auto respaced = minimum_uniform_division(view, {0, 10}, {0, 1}, {{2, 3, 6}, {0.5}}, 0.01);
  ASSERT_EQ(respaced.us.size(), 33u);
  EXPECT_EQ(respaced.us.front(), 2.0);
  EXPECT_EQ(respaced.us.back(), 6.0);
  EXPECT_EQ(respaced.vs, (std::vector<double>{0, 1}));

  // An infinite tolerance asks for one interval; a span within 1e-6 is
  // never respaced.
  EXPECT_EQ(minimum_uniform_division(view, {0, 10}, {0, 1}, {{0, 10}, {0, 1}}, INFINITY).us.size(), 2u);
  EXPECT_EQ(minimum_uniform_division(view, {0, 10}, {0, 1}, {{3, 3 + 1e-7}, {0, 1}}, 0.01).us.size(), 2u);
}

bool within(double x, const std::vector<std::pair<double, double>>& parts) {
  return std::any_of(parts.begin(), parts.end(), [&](const auto& p) { return x >= p.first && x <= p.second; });
}

double width(const std::vector<std::pair<double, double>>& parts) {
  double sum = 0.0;
  for (const auto& p : parts) sum += p.second - p.first;
  return sum;
}

// Samples the surface over its range at (nu + 1) x (nv + 1) points and
// expects every sample inside the box [lo, hi] in the near part's u and v
// parts; answers how many samples lay inside.
std::size_t expect_samples_in_box_near(const geometry::Surface& surface,
                                       const std::pair<std::pair<double, double>, std::pair<double, double>>& range,
                                       const core::Point3& lo, const core::Point3& hi,
                                       const std::vector<std::pair<double, double>>& near_u,
                                       const std::vector<std::pair<double, double>>& near_v, int nu, int nv) {
  std::size_t inside = 0;
  for (int i = 0; i <= nu; ++i) {
    for (int j = 0; j <= nv; ++j) {
      const double u = range.first.first + (range.first.second - range.first.first) * i / nu;
      const double v = range.second.first + (range.second.second - range.second.first) * j / nv;
      const core::Point3 p = geometry::surface_subs(surface, u, v);
      if (p.x < lo.x || p.y < lo.y || p.z < lo.z || p.x > hi.x || p.y > hi.y || p.z > hi.z) continue;
      ++inside;
      EXPECT_TRUE(within(u, near_u) && within(v, near_v)) << "(" << u << ", " << v << ") outside the near part";
    }
  }
  return inside;
}

// What near_parameters answers for a box: a near part holding points of
// the surface, one holding none (the bound cannot tell), or the box clear of
// the surface.
enum class Near { Holding, Empty, Clear };

struct NearBox {
  const char* name;
  core::Point3 lo;
  core::Point3 hi;
  Near expect;
};

// A surface about (1, 2, 3) with its parameter range, and the boxes asked
// about it: one about a point of the surface, one about the point at the
// range's first corner (a pole or the seams), one far off and one about the
// centre.
struct NearSurfaceCase {
  const char* name;
  geometry::Surface surface;
  std::pair<std::pair<double, double>, std::pair<double, double>> range;
  Near far;
  Near centre;
};

std::vector<NearSurfaceCase> near_surface_cases() {
  constexpr double pi = std::numbers::pi;
  const double c = std::cos(0.7);
  const double s = std::sin(0.7);
  // Turned 0.7 rad about x, then scaled by 1.5 and moved to (1, 2, 3).
  const core::Matrix4 turned = core::Matrix4::from_translation({1, 2, 3}) * core::Matrix4::from_scale(1.5) *
                               core::Matrix4{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}};
  const core::Matrix4 identity = core::Matrix4::identity();
  const geometry::Sphere local{{0, 0, 0}, 5};
  const geometry::Sphere placed{{1, 2, 3}, 5};
  const geometry::Torus ring{{0, 0, 0}, 10, 3};
  const geometry::Torus placed_ring{{1, 2, 3}, 10, 3};
  // The tube circle of the ring as a profile turned about the z axis, and a
  // straight profile (a cone's side), both about (1, 2, 3).
  const geometry::RevolvedCurve tube{
      geometry::conic_arc_nurbs({11, 2, 3}, {3, 0, 0}, {0, 0, 3}, 0.0, 2 * pi), {{1, 2, 3}, {0, 0, 1}}};
  const geometry::RevolvedCurve cone{geometry::Line{{6, 2, 1}, {9, 2, 7}}, {{1, 2, 3}, {0, 0, 1}}};
  const std::pair<double, double> polar{0, pi};
  const std::pair<double, double> turn{-1, -1 + 2 * pi};
  const std::pair<double, double> tube_turn{0.5, 0.5 + 2 * pi};
  // The ring as a rational net, and a cubic sheet waving about z = 10 over
  // [0, 20] x [0, 20] (17 x 13 spans).
  const geometry::Surface net = geometry::torus_to_nurbs(placed_ring).value();
  std::vector<std::vector<core::Point3>> sheet_points;
  for (int i = 0; i < 20; ++i) {
    sheet_points.emplace_back();
    for (int j = 0; j < 16; ++j) {
      sheet_points.back().push_back({20.0 * i / 19.0, 20.0 * j / 15.0, 10.0 + ((i + j) % 3 - 1) * 0.8});
    }
  }
  const geometry::Surface sheet = geometry::BsplineSurface<core::Point3>{
      {geometry::uniform_knot_vector(3, 17), geometry::uniform_knot_vector(3, 13)}, std::move(sheet_points)};
  return {
      {"torus net", net, {{0, 1}, {0, 1}}, Near::Clear, Near::Empty},
      {"spline sheet", sheet, {{0, 1}, {0, 1}}, Near::Clear, Near::Clear},
      {"sphere", geometry::SphericalSurface{placed}, {polar, turn}, Near::Clear, Near::Clear},
      {"sphere turned", geometry::SphericalSurface{local, turned, true}, {polar, turn}, Near::Clear, Near::Clear},
      {"sphere exchanged", geometry::SphericalSurface{placed, identity, false}, {turn, polar}, Near::Clear,
       Near::Clear},
      {"torus", geometry::ToroidalSurface{placed_ring}, {turn, tube_turn}, Near::Clear, Near::Clear},
      {"torus turned", geometry::ToroidalSurface{ring, turned, true}, {turn, tube_turn}, Near::Clear, Near::Clear},
      {"torus exchanged", geometry::ToroidalSurface{placed_ring, identity, false}, {tube_turn, turn}, Near::Clear,
       Near::Clear},
      {"revolved tube", geometry::RevolutionSurface{tube}, {{0, 4}, turn}, Near::Clear, Near::Clear},
      {"revolved tube exchanged", geometry::RevolutionSurface{tube, identity, false}, {turn, {0, 4}}, Near::Clear,
       Near::Clear},
      {"revolved line", geometry::RevolutionSurface{cone}, {{0, 1}, turn}, Near::Clear, Near::Clear},
  };
}

// Every point of the sampled surface that lies in the box has its
// parameters in the near part, which is a small part of the range for a
// small box; a box clear of the surface is told so.
TEST(NearParameters, HoldEverySurfacePointInTheBox) {
  for (const NearSurfaceCase& surface : near_surface_cases()) {
    SCOPED_TRACE(surface.name);
    const auto range = surface.range;
    const auto at = [&](double su, double sv) {
      return geometry::surface_subs(surface.surface,
                                    range.first.first + (range.first.second - range.first.first) * su,
                                    range.second.first + (range.second.second - range.second.first) * sv);
    };
    const core::Point3 on = at(0.35, 0.4);
    const core::Point3 corner = at(0.0, 0.0);
    const core::Vector3 one{1, 1, 1};
    const NearBox boxes[] = {{"on", on - one, on + one, Near::Holding},
                             {"corner", corner - one * 2.0, corner + one * 2.0, Near::Holding},
                             {"far", {40, 40, 40}, {41, 41, 41}, surface.far},
                             {"centre", {0.5, 1.5, 2.5}, {1.5, 2.5, 3.5}, surface.centre}};
    for (const NearBox& box : boxes) {
      SCOPED_TRACE(box.name);
      const auto near = near_parameters(surface.surface, range, NearRegion{box.lo, box.hi, 1.0});
      ASSERT_TRUE(near);
      ASSERT_EQ(near->clear, box.expect == Near::Clear);
      if (near->clear) continue;
      for (const auto& part : near->u) EXPECT_TRUE(part.first >= range.first.first && part.second <= range.first.second);
      for (const auto& part : near->v) EXPECT_TRUE(part.first >= range.second.first && part.second <= range.second.second);
      const std::size_t inside = expect_samples_in_box_near(surface.surface, range, box.lo, box.hi, near->u, near->v, 300, 300);
      EXPECT_EQ(inside > 0, box.expect == Near::Holding) << inside << " points inside";
      // The near part is a part: the box about a point leaves most of the
      // surface out.
      if (box.name == std::string_view{"on"}) {
        EXPECT_LT(width(near->u) * width(near->v),
                  0.25 * (range.first.second - range.first.first) * (range.second.second - range.second.first));
      }
    }
    // A box about the whole surface: no bound, or (for a ring torus) the
    // tube's outer side only.
    const auto around = near_parameters(surface.surface, range, NearRegion{{-15, -14, -13}, {17, 18, 19}, 1.0});
    EXPECT_FALSE(around && around->clear);
  }
  // A torus whose tube reaches its axis has no bound.
  const geometry::Surface spindle = geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, 2, 3}};
  EXPECT_FALSE(near_parameters(spindle, {{0, 1}, {0, 1}}, NearRegion{{0, 0, 0}, {1, 1, 1}, 1.0}));
  // Nor has a profile going round its axis.
  const geometry::Surface round = geometry::RevolutionSurface{geometry::RevolvedCurve{
      geometry::conic_arc_nurbs({0, 0, 0}, {3, 0, 0}, {0, 3, 0}, 0.0, 2 * std::numbers::pi), {{0, 0, 0}, {0, 0, 1}}}};
  EXPECT_FALSE(near_parameters(round, {{0, 4}, {0, 1}}, NearRegion{{5, 5, 5}, {6, 6, 6}, 1.0}));
}

// A flat box across a ring's tube (a plane cutting it, widened): its
// bounding ball holds the whole ring, but the tube's points in it lie in a
// band of the profile about the box's heights, all round the axis. Every
// sampled point in the box lies in the near part, which holds a small share
// of the profile's range; a box above the tube is clear of it.
TEST(NearParameters, FlatBoxAcrossARevolvedTubeLeavesABandOfTheProfile) {
  constexpr double pi = std::numbers::pi;
  // The tube circle (radius 3 about (11, 2, 3)) turned about the z axis
  // through (1, 2, 3): a ring of radii 10 and 3 about its middle plane z = 3.
  const geometry::RevolvedCurve tube{
      geometry::conic_arc_nurbs({11, 2, 3}, {3, 0, 0}, {0, 0, 3}, 0.0, 2 * pi), {{1, 2, 3}, {0, 0, 1}}};
  const geometry::Surface surface = geometry::RevolutionSurface{tube};
  const std::pair<std::pair<double, double>, std::pair<double, double>> range{{0, 4}, {-1, -1 + 2 * pi}};
  struct Case {
    double low;
    double high;
    bool clear;
  };
  const Case cases[] = {{4.2, 4.8, false}, {2.7, 3.3, false}, {6.5, 7.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "heights " << c.low << " to " << c.high);
    const NearRegion slab{{-20, -20, c.low}, {20, 20, c.high}, 1.0};
    const auto near = near_parameters(surface, range, slab);
    ASSERT_TRUE(near);
    ASSERT_EQ(near->clear, c.clear);
    if (near->clear) continue;
    EXPECT_LT(width(near->u), 0.6 * (range.first.second - range.first.first));
    EXPECT_GT(expect_samples_in_box_near(surface, range, slab.lo, slab.hi, near->u, near->v, 400, 40), 0u);
  }
}

// A thin wall beside a ring, parallel to its axis and off it (a tool's side
// cutting the tube): its bounding ball spans most of the ring's angles, but
// the tube's points in it lie at the tube's distances from the axis, where
// the wall's shadow along the axis covers a few degrees. Every sampled
// point in the wall lies in the near part, whose angles are a small share
// of the turn; a wall beyond the tube's reach is clear of it.
TEST(NearParameters, WallBesideARevolvedTubeLeavesTheAnglesNearIt) {
  constexpr double pi = std::numbers::pi;
  const geometry::RevolvedCurve tube{
      geometry::conic_arc_nurbs({11, 2, 3}, {3, 0, 0}, {0, 0, 3}, 0.0, 2 * pi), {{1, 2, 3}, {0, 0, 1}}};
  const geometry::Surface surface = geometry::RevolutionSurface{tube};
  const std::pair<std::pair<double, double>, std::pair<double, double>> range{{0, 4}, {-1, -1 + 2 * pi}};
  struct Case {
    core::Point3 lo;
    core::Point3 hi;
    bool clear;
  };
  // Walls x = 3.2 to 3.4 over y from 2.5 to 16, and one 14.5 to 15 from the
  // axis (the tube reaches 13).
  const Case cases[] = {{{4.2, 4.5, -1}, {4.4, 18, 8}, false}, {{15.5, 2, -1}, {16, 10, 8}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "wall from x " << c.lo.x);
    const auto near = near_parameters(surface, range, NearRegion{c.lo, c.hi, 1.0});
    ASSERT_TRUE(near);
    ASSERT_EQ(near->clear, c.clear);
    if (near->clear) continue;
    EXPECT_LT(width(near->v), 0.15 * (range.second.second - range.second.first));
    EXPECT_GT(expect_samples_in_box_near(surface, range, c.lo, c.hi, near->u, near->v, 100, 2000), 0u);
  }
  // Two walls at right angles (x and y 3.2 to 3.4 from the axis) as the
  // parts of one region: the angles near each, not those of the box about
  // both; every sampled point in either wall lies in the near part.
  const lv::meshing::NearBox walls[] = {{{4.2, 4.5, -1}, {4.4, 18, 8}}, {{3.5, 5.2, -1}, {17, 5.4, 8}}};
  const NearRegion both{{3.5, 4.5, -1}, {17, 18, 8}, 1.0, {walls[0], walls[1]}};
  const auto near = near_parameters(surface, range, both);
  ASSERT_TRUE(near && !near->clear);
  EXPECT_LT(width(near->v), 0.25 * (range.second.second - range.second.first));
  for (const lv::meshing::NearBox& wall : walls) {
    EXPECT_GT(expect_samples_in_box_near(surface, range, wall.lo, wall.hi, near->u, near->v, 100, 2000), 0u);
  }
}

// The distance from each kind of sheet: exact for planes, spheres, tori
// and cylinders, worked by hand; for a cone, a bound no larger than the
// least distance from a dense sampling of its surface.
TEST(NearSheetDistance, ClosedFormsAndTheConesBound) {
  using Kind = lv::meshing::NearSheet::Kind;
  const auto sheet = [](Kind kind, core::Point3 o, core::Vector3 axis, double radius, double slope, double minor) {
    return lv::meshing::NearSheet{kind, o, axis, radius, slope, minor, 1.0};
  };
  struct Case {
    const char* name;
    lv::meshing::NearSheet sheet;
    core::Point3 p;
    double expected;
  };
  const Case cases[] = {
      {"plane", sheet(Kind::Plane, {1, 2, 3}, {0, 0, 1}, 0, 0, 0), {5, -2, 7.5}, 4.5},
      {"plane below", sheet(Kind::Plane, {1, 2, 3}, {0, 0, 1}, 0, 0, 0), {5, -2, 1}, 2.0},
      {"sphere outside", sheet(Kind::Sphere, {1, 2, 3}, {0, 0, 0}, 5, 0, 0), {1, 2, 10}, 2.0},
      {"sphere inside", sheet(Kind::Sphere, {1, 2, 3}, {0, 0, 0}, 5, 0, 0), {1, 2, 4}, 4.0},
      {"torus tube", sheet(Kind::Torus, {1, 2, 3}, {0, 0, 1}, 10, 0, 3), {13, 2, 3}, 1.0},
      {"torus centre", sheet(Kind::Torus, {1, 2, 3}, {0, 0, 1}, 10, 0, 3), {1, 2, 3}, 7.0},
      {"torus above", sheet(Kind::Torus, {1, 2, 3}, {0, 0, 1}, 10, 0, 3), {1, 12, 7}, 1.0},
      {"cylinder", sheet(Kind::Cone, {1, 2, 3}, {0, 0, 1}, 4, 0, 0), {1, 9, 100}, 3.0},
      {"cone", sheet(Kind::Cone, {0, 0, 0}, {0, 0, 1}, 0, 1, 0), {2, 0, 0}, std::sqrt(2.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(near_sheet_distance(c.sheet, c.p), c.expected, 1e-12);
  }
  // A cone of radius 1 + 0.5 h about the z axis through (1, 2, 3), both
  // nappes sampled over heights -12 to 10.
  const lv::meshing::NearSheet cone = sheet(Kind::Cone, {1, 2, 3}, {0, 0, 1}, 1, 0.5, 0);
  const core::Point3 points[] = {{1, 2, 3}, {4, 2, 3}, {1, 2, -2}, {1, 7, -6}, {-3, 0, 9}, {2, 2, 1}};
  for (const core::Point3& p : points) {
    SCOPED_TRACE(::testing::Message() << "point " << p.x << " " << p.y << " " << p.z);
    double least = std::numeric_limits<double>::infinity();
    for (int i = 0; i <= 880; ++i) {
      const double h = -12.0 + 22.0 * i / 880.0;
      const double r = std::abs(1.0 + 0.5 * h);
      for (int j = 0; j < 360; ++j) {
        const double a = 2.0 * std::numbers::pi * j / 360.0;
        least = std::min(least, core::magnitude(p - core::Point3{1 + r * std::cos(a), 2 + r * std::sin(a), 3 + h}));
      }
    }
    EXPECT_LE(near_sheet_distance(cone, p), least + 1e-12);
  }
}

// A region whose part names a sheet: every sampled point of the surface
// within the sheet's reach of it (a ball crossing the surface) lies in the
// near part, which leaves most of the range out although the part's box
// holds the whole surface; a sheet far from the surface leaves it clear.
TEST(NearParameters, SheetsLeaveTheBandAboutTheOtherSurface) {
  using Kind = lv::meshing::NearSheet::Kind;
  for (const NearSurfaceCase& surface : near_surface_cases()) {
    // The spline kinds are bounded by their boxes alone.
    if (surface.name == std::string_view{"torus net"} || surface.name == std::string_view{"spline sheet"}) continue;
    SCOPED_TRACE(surface.name);
    const auto range = surface.range;
    const auto at = [&](double su, double sv) {
      return std::pair{range.first.first + (range.first.second - range.first.first) * su,
                       range.second.first + (range.second.second - range.second.first) * sv};
    };
    const auto [u0, v0] = at(0.35, 0.4);
    const core::Point3 on = geometry::surface_subs(surface.surface, u0, v0);
    const lv::meshing::NearSheet ball{Kind::Sphere, on + core::Vector3{0.5, 0, 0}, {0, 0, 0}, 2.0, 0, 0, 0.3};
    const lv::meshing::NearSheet far_ball{Kind::Sphere, {60, 60, 60}, {0, 0, 0}, 2.0, 0, 0, 0.3};
    const lv::meshing::NearBox all{{-50, -50, -50}, {50, 50, 50}, ball};
    const auto near = near_parameters(surface.surface, range, NearRegion{all.lo, all.hi, 1.0, {all}});
    ASSERT_TRUE(near);
    ASSERT_FALSE(near->clear);
    EXPECT_LT(width(near->u) * width(near->v),
              0.5 * (range.first.second - range.first.first) * (range.second.second - range.second.first));
    std::size_t within_reach = 0;
    constexpr int kSamples = 300;
    for (int i = 0; i <= kSamples; ++i) {
      for (int j = 0; j <= kSamples; ++j) {
        const auto [u, v] = at(static_cast<double>(i) / kSamples, static_cast<double>(j) / kSamples);
        const core::Point3 p = geometry::surface_subs(surface.surface, u, v);
        if (near_sheet_distance(ball, p) > ball.reach) continue;
        ++within_reach;
        EXPECT_TRUE(within(u, near->u) && within(v, near->v)) << "(" << u << ", " << v << ") outside the near part";
      }
    }
    EXPECT_GT(within_reach, 0u);
    const lv::meshing::NearBox far{{-50, -50, -50}, {50, 50, 50}, far_ball};
    const auto clear = near_parameters(surface.surface, range, NearRegion{far.lo, far.hi, 1.0, {far}});
    ASSERT_TRUE(clear);
    EXPECT_TRUE(clear->clear);
  }
}

// A sphere graded by a sheet (a plane just under its south pole, as a box's
// top under a ball dipping into it): over the near part the rows are those
// of the whole range's fine division, so that the pole's rows, which alone
// reach below the plane, are the ones the ungraded mesh has; beyond it the
// rows are the coarse division's.
TEST(GradedParameterDivision, SheetsKeepTheWholeRangesRowsNear) {
  using Kind = lv::meshing::NearSheet::Kind;
  const geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 10}};
  const std::pair<std::pair<double, double>, std::pair<double, double>> range{{0, std::numbers::pi},
                                                                              {0, 0.5 * std::numbers::pi}};
  const lv::meshing::NearSheet plane{Kind::Plane, {0, 0, -9.9999}, {0, 0, 1}, 0, 0, 0, 0.3};
  const lv::meshing::NearBox part{{-20, -20, -20}, {20, 20, 20}, plane};
  const NearRegion region{part.lo, part.hi, 0.05, {part}};
  constexpr double kTol = 0.001;
  const auto graded = graded_parameter_division(sphere, range, kTol, region, kMaxInteriorGridPoints);
  ASSERT_TRUE(graded);
  const geometry::GridLists fine = geometry::surface_kind_parameter_division(sphere, range, kTol, kMaxInteriorGridPoints);
  const geometry::GridLists coarse = geometry::surface_kind_parameter_division(sphere, range, 0.05, kMaxInteriorGridPoints);
  const auto has = [](const std::vector<double>& list, double x) {
    return std::find(list.begin(), list.end(), x) != list.end();
  };
  // The polar rows: fine ones down to the pole within the plane's reach
  // (polar angles above about pi - 0.25), coarse ones elsewhere.
  std::size_t fine_rows = 0;
  for (const double u : graded->lists.first) {
    if (u > std::numbers::pi - 0.2) {
      EXPECT_TRUE(has(fine.first, u)) << u;
      ++fine_rows;
    } else if (u < 2.5) {
      EXPECT_TRUE(has(coarse.first, u)) << u;
    }
  }
  EXPECT_TRUE(has(graded->lists.first, std::numbers::pi));
  EXPECT_GE(fine_rows, 5u);
  EXPECT_LT(graded->lists.first.size(), fine.first.size() / 2);
}

// A sphere's quarter crossed from corner to corner by a plane through its
// centre: the near cells leave both directions near almost all along, so
// that the rows and columns of the near intervals would be the whole fine
// grid. Graded in both directions at once, every fine point within the
// sheet's reach is taken, fine points only about the band, coarse points
// everywhere beyond it, and a fraction of the fine grid's points in all.
TEST(GradedParameterDivision, SheetCellsGradeBothDirectionsAtOnce) {
  using Kind = lv::meshing::NearSheet::Kind;
  const geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 10}};
  const std::pair<std::pair<double, double>, std::pair<double, double>> range{{0, std::numbers::pi},
                                                                              {0, 0.5 * std::numbers::pi}};
  const core::Vector3 normal = core::normalize(core::Vector3{1, -1, 0.6});
  constexpr double kReach = 0.3;
  const lv::meshing::NearSheet plane{Kind::Plane, {0, 0, 0}, normal, 0, 0, 0, kReach};
  const lv::meshing::NearBox part{{-20, -20, -20}, {20, 20, 20}, plane};
  const NearRegion region{part.lo, part.hi, 0.05, {part}};
  constexpr double kTol = 0.001;
  const auto near = near_parameters(sphere, range, region);
  ASSERT_TRUE(near && !near->clear);
  EXPECT_GT(width(near->u) * width(near->v), 0.5 * std::numbers::pi * 0.5 * std::numbers::pi * 0.5);
  const auto graded = graded_parameter_division(sphere, range, kTol, region, kMaxInteriorGridPoints);
  ASSERT_TRUE(graded);
  const auto& [us, vs] = graded->lists;
  ASSERT_EQ(graded->keep.size(), us.size() * vs.size());
  const geometry::GridLists fine = geometry::surface_kind_parameter_division(sphere, range, kTol, kMaxInteriorGridPoints);
  const geometry::GridLists coarse = geometry::surface_kind_parameter_division(sphere, range, 0.05, kMaxInteriorGridPoints);
  const auto has = [](const std::vector<double>& list, double x) {
    return std::find(list.begin(), list.end(), x) != list.end();
  };
  const auto taken = [&](double u, double v) {
    const auto i = std::find(us.begin(), us.end(), u);
    const auto j = std::find(vs.begin(), vs.end(), v);
    if (i == us.end() || j == vs.end()) return false;
    return graded->keep[static_cast<std::size_t>(i - us.begin()) * vs.size() + static_cast<std::size_t>(j - vs.begin())] != 0;
  };
  const auto off_plane = [&](double u, double v) {
    return std::abs(core::dot(core::to_vector(geometry::surface_subs(sphere, u, v)), normal));
  };
  // Beyond this distance from the plane no fine cell is marked: the near
  // cells lie within twice the leaf's reach of the band, the fine cells
  // about them are under 0.3 across, the coarse ones about 2.
  constexpr double kBeyond = kReach + 1.0;
  std::size_t band = 0;
  for (const double u : fine.first) {
    for (const double v : fine.second) {
      const double d = off_plane(u, v);
      if (d <= kReach) {
        ++band;
        EXPECT_TRUE(taken(u, v)) << "(" << u << ", " << v << ") in the band not taken";
      } else if (d > kBeyond && !(has(coarse.first, u) && has(coarse.second, v))) {
        EXPECT_FALSE(taken(u, v)) << "(" << u << ", " << v << ") fine beyond the band";
      }
    }
  }
  EXPECT_GT(band, 0u);
  for (const double u : coarse.first) {
    for (const double v : coarse.second) {
      if (off_plane(u, v) > kBeyond) {
        EXPECT_TRUE(taken(u, v)) << "(" << u << ", " << v << ") coarse not taken";
      }
    }
  }
  std::size_t count = 0;
  for (std::size_t i = 0; i < us.size(); ++i) {
    for (std::size_t j = 0; j < vs.size(); ++j) {
      if (!graded->keep[i * vs.size() + j]) continue;
      ++count;
      EXPECT_TRUE((has(fine.first, us[i]) && has(fine.second, vs[j])) ||
                  (has(coarse.first, us[i]) && has(coarse.second, vs[j])))
          << "(" << us[i] << ", " << vs[j] << ") of neither grid";
    }
  }
  EXPECT_LT(count * 4, fine.first.size() * fine.second.size());
}

// Every point of the fine grid within `reach` of the plane through the
// origin with `normal` is kept by the graded division, and there are some.
void expect_fine_points_beside_the_plane_kept(const geometry::Surface& surface, const geometry::GridLists& fine,
                                              const auto& graded, core::Vector3 normal, double reach) {
  const auto& [us, vs] = graded.lists;
  const auto index_of = [](const std::vector<double>& list, double x) {
    return static_cast<std::size_t>(std::find(list.begin(), list.end(), x) - list.begin());
  };
  std::size_t band = 0;
  for (const double u : fine.first) {
    for (const double v : fine.second) {
      if (std::abs(core::dot(core::to_vector(geometry::surface_subs(surface, u, v)), normal)) > reach) continue;
      ++band;
      const std::size_t i = index_of(us, u);
      const std::size_t j = index_of(vs, v);
      ASSERT_TRUE(i < us.size() && j < vs.size() && graded.keep[i * vs.size() + j]) << "(" << u << ", " << v << ")";
    }
  }
  EXPECT_GT(band, 0u);
}

// Every point of the fine grid within `reach` of the plane through the
// origin with `normal` lies in one of the walk's near cells.
void expect_points_beside_the_plane_in_cells(const geometry::Surface& surface, const geometry::GridLists& fine,
                                             const NearParameters& near, core::Vector3 normal, double reach) {
  ASSERT_FALSE(near.clear);
  ASSERT_FALSE(near.cells.empty());
  const auto in = [](double x, std::pair<double, double> r) { return x >= r.first && x <= r.second; };
  for (const double u : fine.first) {
    for (const double v : fine.second) {
      if (std::abs(core::dot(core::to_vector(geometry::surface_subs(surface, u, v)), normal)) > reach) continue;
      const bool held = std::any_of(near.cells.begin(), near.cells.end(),
                                    [&](const auto& c) { return in(u, c.first) && in(v, c.second); });
      ASSERT_TRUE(held) << "(" << u << ", " << v << ") in no near cell";
    }
  }
}

// The same band at the reach and tolerance a Boolean run grades with (the
// reach 128 run tolerances, the far tolerance 16) at a tolerance fine
// enough that the walk of the sheet's cells tests more than
// kMostSheetCells cells: the walk may test as many as the fine grid has
// points, and the face is graded still, not divided whole at the fine
// tolerance (a quarter of a ball that a cylinder runs through was, at
// 151,956 triangles where the graded mesh has 12,704). The default walk
// stops at its budget; the cells it has not tested count as near, and
// every near point lies in its cells still.
TEST(GradedParameterDivision, LongBandsAtFineTolerancesAreGradedStill) {
  using Kind = lv::meshing::NearSheet::Kind;
  const geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 10}};
  const std::pair<std::pair<double, double>, std::pair<double, double>> range{{0, std::numbers::pi},
                                                                              {0, 0.5 * std::numbers::pi}};
  const core::Vector3 normal = core::normalize(core::Vector3{1, -1, 0.6});
  constexpr double kTol = 1e-5;
  constexpr double kReach = 128 * kTol;
  const lv::meshing::NearSheet plane{Kind::Plane, {0, 0, 0}, normal, 0, 0, 0, kReach};
  const lv::meshing::NearBox part{{-20, -20, -20}, {20, 20, 20}, plane};
  const NearRegion region{part.lo, part.hi, 16 * kTol, {part}};
  const auto by_default = near_parameters(sphere, range, region);
  ASSERT_TRUE(by_default);
  const auto graded = graded_parameter_division(sphere, range, kTol, region, kMaxInteriorGridPoints);
  ASSERT_TRUE(graded);
  const auto& [us, vs] = graded->lists;
  ASSERT_EQ(graded->keep.size(), us.size() * vs.size());
  const geometry::GridLists fine = geometry::surface_kind_parameter_division(sphere, range, kTol, kMaxInteriorGridPoints);
  expect_points_beside_the_plane_in_cells(sphere, fine, *by_default, normal, kReach);
  const std::size_t fine_points = fine.first.size() * fine.second.size();
  const std::size_t taken_points = static_cast<std::size_t>(std::count(graded->keep.begin(), graded->keep.end(), 1));
  EXPECT_GT(fine_points, kMostSheetCells);
  EXPECT_LT(taken_points * 10, fine_points);
  expect_fine_points_beside_the_plane_kept(sphere, fine, *graded, normal, kReach);
}

// A band across a patch of a sphere at a tolerance so fine that the
// sheet's reach (128 tolerances) is a small share of a cell of the fine
// grid: a walk splitting its cells to half the reach tests more cells than
// the grid has points and stops (the cells it has not tested near whole),
// and the patch is graded all the same, the walk's cells no smaller than
// half a grid step. The pieces of a ball beside two planes 1.27e-4 apart,
// at 6.3e-6, were meshed whole so.
TEST(GradedParameterDivision, BandsNarrowerThanTheFineCellsAreGradedStill) {
  using Kind = lv::meshing::NearSheet::Kind;
  const geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 3}};
  const std::pair<std::pair<double, double>, std::pair<double, double>> range{{1.2, 1.7}, {0, 0.5}};
  const core::Vector3 mid = core::to_vector(geometry::surface_subs(sphere, 1.45, 0.25));
  const core::Vector3 normal = core::normalize(core::cross(mid, core::Vector3{0, 1, 1}));
  constexpr double kTol = 2e-6;
  constexpr double kReach = 128 * kTol;
  const lv::meshing::NearSheet plane{Kind::Plane, {0, 0, 0}, normal, 0, 0, 0, kReach};
  const lv::meshing::NearBox part{{-20, -20, -20}, {20, 20, 20}, plane};
  const NearRegion region{part.lo, part.hi, 16 * kTol, {part}};
  const geometry::GridLists fine =
      geometry::surface_kind_parameter_division(sphere, range, kTol, kMaxInteriorGridPoints);
  const std::size_t fine_points = fine.first.size() * fine.second.size();
  // The walk at half the reach stops at its budget; its cells hold the band.
  const auto by_default = near_parameters(sphere, range, region, std::max(kMostSheetCells, fine_points));
  ASSERT_TRUE(by_default);
  expect_points_beside_the_plane_in_cells(sphere, fine, *by_default, normal, kReach);
  const auto graded = graded_parameter_division(sphere, range, kTol, region, kMaxInteriorGridPoints);
  ASSERT_TRUE(graded);
  const auto& [us, vs] = graded->lists;
  ASSERT_EQ(graded->keep.size(), us.size() * vs.size());
  const std::size_t taken_points = static_cast<std::size_t>(std::count(graded->keep.begin(), graded->keep.end(), 1));
  EXPECT_LT(taken_points * 10, fine_points);
  expect_fine_points_beside_the_plane_kept(sphere, fine, *graded, normal, kReach);
}

// A walk that runs out early (a budget of a few dozen cells) keeps the
// cells it has not tested as near: every point within the reach lies in
// one, and the near part is still less than the whole range.
TEST(GradedParameterDivision, AWalkOutOfCellsKeepsTheUntestedCellsNear) {
  using Kind = lv::meshing::NearSheet::Kind;
  const geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 10}};
  const std::pair<std::pair<double, double>, std::pair<double, double>> range{{0, std::numbers::pi},
                                                                              {0, 0.5 * std::numbers::pi}};
  const core::Vector3 normal = core::normalize(core::Vector3{1, -1, 0.6});
  constexpr double kReach = 0.05;
  const lv::meshing::NearSheet plane{Kind::Plane, {0, 0, 0}, normal, 0, 0, 0, kReach};
  const lv::meshing::NearBox part{{-20, -20, -20}, {20, 20, 20}, plane};
  const NearRegion region{part.lo, part.hi, 0.05, {part}};
  const geometry::GridLists fine = geometry::surface_kind_parameter_division(sphere, range, 1e-3, kMaxInteriorGridPoints);
  const double whole = (range.first.second - range.first.first) * (range.second.second - range.second.first);
  for (const std::size_t budget : {std::size_t{40}, std::size_t{400}}) {
    SCOPED_TRACE(budget);
    const auto near = near_parameters(sphere, range, region, budget);
    ASSERT_TRUE(near);
    expect_points_beside_the_plane_in_cells(sphere, fine, *near, normal, kReach);
    double area = 0.0;
    for (const auto& [u, v] : near->cells) area += (u.second - u.first) * (v.second - v.first);
    EXPECT_LT(area, whole);
  }
}

// A region whose far part is graded in turn by a region beyond it (the
// same plane, a reach as many times as wide as the far tolerance is
// coarser): the fine points about the plane are all kept, the points
// farther than the outer reach from it are those of the coarsest division,
// and there are far fewer points than with the far tolerance over the
// whole far part.
TEST(GradedParameterDivision, TiersBeyondTheFarBandAreCoarserStill) {
  using Kind = lv::meshing::NearSheet::Kind;
  const geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 10}};
  const std::pair<std::pair<double, double>, std::pair<double, double>> range{{0, std::numbers::pi},
                                                                              {0, 0.5 * std::numbers::pi}};
  const core::Vector3 normal = core::normalize(core::Vector3{1, -1, 0.6});
  constexpr double kTol = 1e-4;
  constexpr double kFar = 16 * kTol;
  constexpr double kOuterFar = 16 * kFar;
  constexpr double kReach = 8 * kFar;
  constexpr double kOuterReach = 8 * kOuterFar;
  const auto region_at = [&](double reach, double far) {
    const lv::meshing::NearSheet plane{Kind::Plane, {0, 0, 0}, normal, 0, 0, 0, reach};
    const lv::meshing::NearBox part{{-20, -20, -20}, {20, 20, 20}, plane};
    return NearRegion{part.lo, part.hi, far, {part}};
  };
  const NearRegion single = region_at(kReach, kFar);
  NearRegion tiered = single;
  tiered.beyond = std::make_shared<const NearRegion>(region_at(kOuterReach, kOuterFar));
  const auto plain = graded_parameter_division(sphere, range, kTol, single, kMaxInteriorGridPoints);
  const auto graded = graded_parameter_division(sphere, range, kTol, tiered, kMaxInteriorGridPoints);
  ASSERT_TRUE(plain && graded);
  const auto& [us, vs] = graded->lists;
  ASSERT_EQ(graded->keep.size(), us.size() * vs.size());
  const geometry::GridLists fine = geometry::surface_kind_parameter_division(sphere, range, kTol, kMaxInteriorGridPoints);
  expect_fine_points_beside_the_plane_kept(sphere, fine, *graded, normal, kReach);
  const geometry::GridLists coarsest =
      geometry::surface_kind_parameter_division(sphere, range, kOuterFar, kMaxInteriorGridPoints);
  const auto has = [](const std::vector<double>& list, double x) {
    return std::find(list.begin(), list.end(), x) != list.end();
  };
  // Beyond the outer band by more than the walk's near cells and the middle
  // grid's cells about them reach (each under 0.4 across here).
  constexpr double kBeyond = kOuterReach + 1.2;
  std::size_t beyond = 0;
  for (std::size_t i = 0; i < us.size(); ++i) {
    for (std::size_t j = 0; j < vs.size(); ++j) {
      if (!graded->keep[i * vs.size() + j]) continue;
      const double d = std::abs(core::dot(core::to_vector(geometry::surface_subs(sphere, us[i], vs[j])), normal));
      if (d <= kBeyond) continue;
      ++beyond;
      EXPECT_TRUE(has(coarsest.first, us[i]) && has(coarsest.second, vs[j]))
          << "(" << us[i] << ", " << vs[j] << ") finer than the outer tier at " << d;
    }
  }
  EXPECT_GT(beyond, 0u);
  const auto taken = [](const GradedDivision& g) {
    return g.keep.empty() ? g.lists.first.size() * g.lists.second.size()
                          : static_cast<std::size_t>(std::count(g.keep.begin(), g.keep.end(), 1));
  };
  EXPECT_LT(taken(*graded) * 3, taken(*plain));
}

// The graded division: the fine division over the near part, the coarse one
// outside it; the coarse one alone where none of the face is near, none
// where all of it is or without a far tolerance above the chord tolerance.
// The near box sits on the sphere's seam: its azimuths are two intervals,
// one at each end of the range.
TEST(GradedParameterDivision, FineNearCoarseBeyond) {
  const geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 100}};
  const std::pair<std::pair<double, double>, std::pair<double, double>> range{{0, std::numbers::pi},
                                                                              {0, 2 * std::numbers::pi}};
  const NearRegion region{{95, -5, -5}, {105, 5, 5}, 2.0};
  const auto near = near_parameters(sphere, range, region);
  ASSERT_TRUE(near && !near->clear);
  ASSERT_EQ(near->u.size(), 1u);
  ASSERT_EQ(near->v.size(), 2u);
  EXPECT_EQ(near->v[0].first, 0.0);
  EXPECT_EQ(near->v[1].second, 2 * std::numbers::pi);
  const auto graded = graded_parameter_division(sphere, range, 0.01, region, kMaxInteriorGridPoints);
  ASSERT_TRUE(graded);
  std::vector<double> fine_u;
  std::vector<double> fine_v;
  for (const auto& v : near->v) {
    const auto fine = geometry::surface_kind_parameter_division(sphere, {near->u[0], v}, 0.01);
    fine_u = fine.first;
    fine_v.insert(fine_v.end(), fine.second.begin(), fine.second.end());
  }
  const auto coarse = geometry::surface_kind_parameter_division(sphere, range, 2.0);
  const auto plain = geometry::surface_kind_parameter_division(sphere, range, 0.01);
  const auto split = [](const std::vector<double>& list, const std::vector<std::pair<double, double>>& parts,
                        bool inside) {
    std::vector<double> out;
    for (const double x : list) {
      if (within(x, parts) == inside) out.push_back(x);
    }
    return out;
  };
  EXPECT_EQ(split(graded->lists.first, near->u, true), fine_u);
  EXPECT_EQ(split(graded->lists.second, near->v, true), fine_v);
  EXPECT_EQ(split(graded->lists.first, near->u, false), split(coarse.first, near->u, false));
  EXPECT_EQ(split(graded->lists.second, near->v, false), split(coarse.second, near->v, false));
  EXPECT_LT(graded->lists.first.size() * graded->lists.second.size() * 20, plain.first.size() * plain.second.size());

  for (const NearRegion& clear : {NearRegion{{500, 0, 0}, {501, 1, 1}, 2.0}, NearRegion{{-1, -1, -1}, {1, 1, 1}, 2.0}}) {
    const auto graded_clear = graded_parameter_division(sphere, range, 0.01, clear, kMaxInteriorGridPoints);
    ASSERT_TRUE(graded_clear);
    EXPECT_EQ(graded_clear->lists, coarse);
    EXPECT_TRUE(graded_clear->keep.empty());
  }
  EXPECT_FALSE(graded_parameter_division(sphere, range, 0.01, NearRegion{{-150, -150, -150}, {150, 150, 150}, 2.0},
                                         kMaxInteriorGridPoints));
  EXPECT_FALSE(graded_parameter_division(sphere, range, 0.01, NearRegion{region.lo, region.hi, 0.01},
                                         kMaxInteriorGridPoints));
}

}  // namespace
}  // namespace lv::meshing
