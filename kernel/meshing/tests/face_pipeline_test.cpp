#include "kernel/meshing/face_pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/exact_parameter_curve.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/geometry/surface_nets.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"

namespace lv::meshing {
namespace {

TEST(FaceDrop, ReasonsAndReportLine) {
  FaceMesh with_triangle;
  with_triangle.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const auto corner = [](std::uint32_t i) { return mesh::StandardVertex{i, std::nullopt, std::nullopt}; };
  with_triangle.triangles = {{corner(0), corner(1), corner(2)}};
  EXPECT_EQ(face_drop_reason(with_triangle, true), std::nullopt);
  EXPECT_EQ(face_drop_reason(FaceMesh{}, true), FaceMeshFailure::EmptyTessellation);
  EXPECT_EQ(face_drop_reason(std::nullopt, false), FaceMeshFailure::UnboundedDomain);
  EXPECT_EQ(face_drop_reason(std::nullopt, true), FaceMeshFailure::BoundaryProjectionFailed);

  const geometry::Surface torus = geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, 3, 1}};
  EXPECT_EQ(face_drop_line(torus, 4, FaceMeshFailure::BoundaryProjectionFailed, 2, 7),
            "FACE_DROP face=4 reason=boundary-projection-failed "
            "surface=lumovessa_kernel_modeling::geometry::surface::Surface loops=2 edges=7 periodic_u=true "
            "periodic_v=true\n");
}

TEST(TessellateFaces, SharedEdgesGetOnePolylineEndingOnTheirVertices) {
  const auto shell = testing::cylinder_shell(5, 8);
  TessellationParams params;
  params.chord_tolerance = 0.01;
  const MeshedShell meshed = tessellate_faces(shell.faces, params);
  ASSERT_EQ(meshed.faces.size(), 3u);
  // The side's bottom wire and the bottom cap use the same two arcs, each
  // through one shared polyline whose ends are the arc's vertices.
  const auto& side_bottom = meshed.faces[0].wires[0];
  const auto& cap = meshed.faces[1].wires[0];
  ASSERT_EQ(side_bottom.size(), 2u);
  ASSERT_EQ(cap.size(), 2u);
  EXPECT_EQ(side_bottom[0].polyline, cap[1].polyline);
  EXPECT_EQ(side_bottom[1].polyline, cap[0].polyline);
  EXPECT_TRUE(side_bottom[0].orientation);
  EXPECT_FALSE(cap[1].orientation);
  const auto points = side_bottom[0].polyline->copy_points();
  EXPECT_EQ(points.front(), side_bottom[0].vertices[0].point());
  EXPECT_EQ(points.back(), side_bottom[0].vertices[1].point());
  for (const auto& face : meshed.faces) {
    const auto mesh = face.mesh->copy();
    ASSERT_TRUE(mesh.has_value());
    EXPECT_FALSE(mesh->triangles.empty());
  }
}

TEST(TessellateFaces, FallbackPassMeshesTheSameFaces) {
  // The fallback's robust point search places every boundary point of the
  // curved faces as the first pass does.
  TessellationParams params;
  params.chord_tolerance = 0.01;
  for (const auto& shell : {testing::cylinder_shell(5, 8), testing::sphere_shell(4), testing::half_cylinder_shell(3, 2)}) {
    const MeshedShell first = tessellate_faces(shell.faces, params);
    const MeshedShell second = tessellate_faces_fallback(shell.faces, params);
    ASSERT_EQ(second.faces.size(), shell.faces.size());
    for (std::size_t f = 0; f < shell.faces.size(); ++f) {
      const auto a = first.faces[f].mesh->copy();
      const auto b = second.faces[f].mesh->copy();
      ASSERT_TRUE(a && b) << "face " << f;
      EXPECT_EQ(a->triangles.size(), b->triangles.size()) << "face " << f;
    }
  }
}

TEST(TessellateFaces, FallbackPassIgnoresTheModelTolerance) {
  // The second pass carries the wires with its robust point search, which
  // never reads the model tolerance: the meshes are the same bytes.
  for (const auto& shell : {testing::sphere_cap_shell(4, 1), testing::half_cylinder_shell(3, 2)}) {
    TessellationParams params;
    params.chord_tolerance = 0.01;
    params.model_tolerance = 0.0;
    const MeshedShell a = tessellate_faces_fallback(shell.faces, params);
    params.model_tolerance = 0.5;
    const MeshedShell b = tessellate_faces_fallback(shell.faces, params);
    ASSERT_EQ(a.faces.size(), b.faces.size());
    for (std::size_t f = 0; f < a.faces.size(); ++f) {
      const auto ma = a.faces[f].mesh->copy();
      ASSERT_TRUE(ma.has_value()) << "face " << f;
      EXPECT_FALSE(ma->triangles.empty()) << "face " << f;
      EXPECT_EQ(ma, b.faces[f].mesh->copy()) << "face " << f;
    }
  }
}

TEST(TessellateFaces, ConeClosedThroughItsApex) {
  // A cone face bounded by its base circle alone: the loop builder finds
  // the apex line by the secant and closes the domain there, in both passes.
  const double r = 2.0;
  const double h = 3.0;
  const double pi = std::numbers::pi;
  const geometry::Surface cone = geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Line{{0, 0, h}, {r, 0, 0}}, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}};
  topology::Vertex a({r, 0, 0}), b({-r, 0, 0});
  topology::Wire base;
  base.edges = {topology::Edge::make(a, b, testing::arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, r, 0, pi)),
                topology::Edge::make(b, a, testing::arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, r, pi, 2 * pi))};
  const std::vector<topology::Face> faces{topology::Face::try_new({base}, cone).value()};
  TessellationParams params;
  params.chord_tolerance = 0.005;
  for (const bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "fallback pass" : "first pass");
    const MeshedShell meshed = fallback ? tessellate_faces_fallback(faces, params) : tessellate_faces(faces, params);
    const auto mesh = meshed.faces.at(0).mesh->copy();
    ASSERT_TRUE(mesh.has_value());
    double area = 0.0;
    for (const auto& t : mesh->triangles) {
      const core::Point3& p0 = mesh->positions.at(t[0].pos);
      area += core::magnitude(core::cross(mesh->positions.at(t[1].pos) - p0, mesh->positions.at(t[2].pos) - p0)) / 2;
    }
    const double lateral = pi * r * std::hypot(r, h);
    EXPECT_NEAR(area, lateral, 0.005 * lateral);
    double lowest_u = 1.0;
    for (std::size_t i = 0; i < mesh->uvs.size(); ++i) {
      const core::Point2 uv = mesh->uvs[i];
      lowest_u = std::min(lowest_u, uv.x);
      EXPECT_LT(core::magnitude(mesh->positions[i] - geometry::surface_subs(cone, uv.x, uv.y)), 1e-6) << "vertex " << i;
    }
    EXPECT_EQ(lowest_u, 0.0);
  }
}

TEST(TessellateFaces, AConeSideCutShortJustOffItsApex) {
  // A quarter (or three quarters) of a cone's side whose two rulings stop
  // just below the apex, joined there by a straight line between ends that
  // may lie inside the cone by up to 1e-3, or brought to one point on the
  // axis below the apex or on the cone off both rulings: edges off the
  // surface within the tolerance a Boolean's edges may have. Near the apex
  // the angle about the axis is ill-defined: the foot of such a point may
  // lie on the far side of the axis, or the wire swings through the angles
  // between the rulings' and the point's there, and the face was meshed as
  // the whole side and more, or as another share of it. The cone is a line
  // revolved from its apex, or a double cone (the line runs on through the
  // apex: its pole lies inside the profile's range, and the foot of a point
  // inside the upper nappe may lie on the lower one). The wire starts at the
  // rim, or at its tip. The mesh covers the face's turn less the tip, in
  // both passes: its area, and the volume its triangles span with the
  // base's centre, which on a cone's side is the area times a third of the
  // apex's distance from the side's tangent planes (a fold counts against
  // it, not for it).
  const double r = 2.1679181848240825;
  const double h = 5.0666250585171095;
  const double pi = std::numbers::pi;
  const double slant = std::hypot(r, h);
  const geometry::Surface cones[] = {
      geometry::RevolutionSurface{
          geometry::RevolvedCurve{geometry::Line{{0, 0, h}, {r, 0, 0}}, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}},
      geometry::RevolutionSurface{geometry::RevolvedCurve{geometry::Line{{-r, 0, 2 * h}, {r, 0, 0}},
                                                          geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}}};
  // The point at distance s from the apex along the ruling at angle a.
  const auto on_ruling = [&](double s, double a) {
    const double t = s / slant;
    return core::Point3{t * r * std::cos(a), t * r * std::sin(a), h * (1 - t)};
  };
  // The point at distance s from the apex along the ruling at angle a,
  // moved by `in` into the cone along the surface's normal there.
  const auto below_ruling = [&](double s, double a, double in) {
    const core::Vector3 inward{-h * std::cos(a) / slant, -h * std::sin(a) / slant, -r / slant};
    return on_ruling(s, a) + inward * in;
  };
  // How the rulings end: at two points joined by a line, or both at one
  // point on the axis or on the cone off both rulings (a turn back from the
  // first).
  enum class Tip { Line, Axis, OffTheRulings };
  struct Case {
    double a0;     // the face's first ruling's angle
    double turn;   // the angle from it to the second
    double s;      // where the rulings stop, along them from the apex
    double in;     // how far their ends lie inside the cone
    Tip tip;
  };
  const Case cases[] = {{0.3, pi / 2, 3.2e-4, 0.0, Tip::Line},         {0.3, pi / 2, 3.2e-4, 2.2e-4, Tip::Line},
                        {2.0, pi / 2, 1.5e-3, 1e-3, Tip::Line},        {-1.2, pi / 2, 8e-4, 1e-4, Tip::Line},
                        {0.3, 1.5 * pi, 3.2e-4, 2.2e-4, Tip::Line},    {0.3, pi / 2, 5.6e-4, 0.0, Tip::Axis},
                        {2.0, pi / 2, 2.5e-3, 0.0, Tip::Axis},         {4.0, pi / 2, 3e-4, 0.0, Tip::Axis},
                        {1.0, 1.5 * pi, 5.6e-4, 0.0, Tip::Axis},       {0.3, pi / 2, 3.2e-4, 0.0, Tip::OffTheRulings},
                        {2.0, 1.5 * pi, 3.2e-4, 0.0, Tip::OffTheRulings}};
  for (std::size_t cone = 0; cone < std::size(cones); ++cone) {
    for (const Case c : cases) {
      const double a1 = c.a0 + c.turn;
      topology::Vertex rim0(on_ruling(slant, c.a0)), rim1(on_ruling(slant, a1));
      const auto arc = topology::Edge::make(rim0, rim1, testing::arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, r, c.a0, a1));
      std::deque<topology::Edge> edges;
      if (c.tip == Tip::Line) {
        topology::Vertex tip0(below_ruling(c.s, c.a0, c.in)), tip1(below_ruling(c.s, a1, c.in));
        edges = {arc, topology::Edge::make(rim1, tip1, geometry::Line{rim1.point(), tip1.point()}),
                 topology::Edge::make(tip1, tip0, geometry::Line{tip1.point(), tip0.point()}),
                 topology::Edge::make(tip0, rim0, geometry::Line{tip0.point(), rim0.point()})};
      } else {
        topology::Vertex tip(c.tip == Tip::Axis ? core::Point3{0, 0, h - c.s} : on_ruling(c.s, c.a0 - 1.0));
        edges = {arc, topology::Edge::make(rim1, tip, geometry::Line{rim1.point(), tip.point()}),
                 topology::Edge::make(tip, rim0, geometry::Line{tip.point(), rim0.point()})};
      }
      // The developed cone's sector of the face's turn, less the tip's.
      const double sector = c.turn / 2 * r * slant;
      const double area_expected = sector * (1 - (c.s * c.s) / (slant * slant));
      for (const bool from_tip : {false, true}) {
        topology::Wire wire;
        wire.edges = edges;
        // The last edge starts at the tip (the last tip of a line).
        if (from_tip) std::rotate(wire.edges.begin(), wire.edges.end() - 1, wire.edges.end());
        const std::vector<topology::Face> faces{topology::Face::try_new({wire}, cones[cone]).value()};
        for (const double chord : {0.005, 0.05}) {
          for (const bool fallback : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << (cone == 0 ? "cone" : "double cone") << " a0 " << c.a0 << " turn " << c.turn << " s "
                         << c.s << " in " << c.in << " tip " << static_cast<int>(c.tip)
                         << (from_tip ? " from the tip" : " from the rim") << " chord " << chord
                         << (fallback ? " fallback pass" : " first pass"));
            TessellationParams params;
            params.chord_tolerance = chord;
            params.model_tolerance = 2e-3;
            const MeshedShell meshed =
                fallback ? tessellate_faces_fallback(faces, params) : tessellate_faces(faces, params);
            const auto mesh = meshed.faces.at(0).mesh->copy();
            ASSERT_TRUE(mesh.has_value());
            double area = 0.0;
            double volume = 0.0;
            for (const auto& t : mesh->triangles) {
              const core::Point3& p0 = mesh->positions.at(t[0].pos);
              const core::Vector3 e1 = mesh->positions.at(t[1].pos) - p0;
              const core::Vector3 e2 = mesh->positions.at(t[2].pos) - p0;
              area += core::magnitude(core::cross(e1, e2)) / 2;
              volume += core::dot(p0 - core::Point3{0, 0, 0}, core::cross(e1, e2)) / 6;
            }
            // The chords of the rim's arc and of the grid leave the mesh short
            // of the surface by a share of about chord / r (half of it in area,
            // one and a half in volume, as measured).
            const double volume_expected = area_expected * h * r / slant / 3;
            EXPECT_NEAR(area, area_expected, chord / r * area_expected) << "area " << area;
            EXPECT_LT(area, area_expected);
            EXPECT_NEAR(volume, volume_expected, 2 * chord / r * volume_expected) << "volume " << volume;
          }
        }
      }
    }
  }
}

TEST(TessellateFaces, ATurnedProfileCrossingItsAxisMidRange) {
  // A quarter of a surface turned from a curved profile that crosses its
  // axis inside its range (x = -1 + 4t - t^2 at t = 2 - sqrt 3), bounded by
  // the rim at the profile's end, the two meridians down to just off the
  // pole, and two lines from there to a point on the axis just below the
  // pole (edges off the surface within a Boolean's tolerance). The pole lies
  // inside the profile's range, where the pole line is found by narrowing
  // down between samples. The mesh covers the face, less the tip, in both
  // passes: its area against the closed form of the turned surface's area,
  // (turn) x integral of x |Q'| dt from the tip to the rim.
  const double pi = std::numbers::pi;
  const core::Point3 p0{-1, 0, 0}, p1{1, 0, 1}, p2{2, 0, 3};
  const auto mix = [](const core::Point3& a, const core::Point3& b, double t) { return a + (b - a) * t; };
  const auto profile = [&](double t) { return mix(mix(p0, p1, t), mix(p1, p2, t), t); };
  const auto speed = [&](double t) { return core::magnitude((p1 - p0) * (2 * (1 - t)) + (p2 - p1) * (2 * t)); };
  const auto turned = [](const core::Point3& p, double a) {
    return core::Point3{p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a), p.z};
  };
  const geometry::Surface surface = geometry::RevolutionSurface{geometry::RevolvedCurve{
      geometry::Curve{geometry::BsplineCurve<core::Point3>{geometry::KnotVec{{0, 0, 0, 1, 1, 1}}, {p0, p1, p2}}},
      geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}};
  const double pole = 2 - std::sqrt(3.0);
  for (const double rho : {3e-4, 1.5e-3}) {
    // The meridians stop where the profile is rho from the axis; the lines
    // meet on the axis rho below the pole.
    const double t_tip = pole + rho / (4 - 2 * pole);
    const core::Point3 axis_tip{0, 0, profile(pole).z - rho};
    // The quadratic restricted to [t_tip, 1].
    const core::Point3 q0 = profile(t_tip);
    const core::Point3 q1 = mix(p1, p2, t_tip);
    const auto meridian = [&](double a) {
      return geometry::Curve{geometry::BsplineCurve<core::Point3>{
          geometry::KnotVec{{0, 0, 0, 1, 1, 1}}, {turned(q0, a), turned(q1, a), turned(p2, a)}}};
    };
    // The turned surface's area from the tip to the rim, a quarter turn of
    // it, by Simpson's rule.
    constexpr int kSteps = 4000;
    double integral = 0.0;
    for (int i = 0; i <= kSteps; ++i) {
      const double t = t_tip + (1 - t_tip) * i / kSteps;
      const double w = (i == 0 || i == kSteps) ? 1 : (i % 2 == 1 ? 4 : 2);
      integral += w * profile(t).x * speed(t);
    }
    integral *= (1 - t_tip) / kSteps / 3;
    const double a0 = 0.3, a1 = a0 + pi / 2;
    const double area_expected = (a1 - a0) * integral;
    topology::Vertex rim0(turned(p2, a0)), rim1(turned(p2, a1)), tip0(turned(q0, a0)), tip1(turned(q0, a1)),
        on_axis(axis_tip);
    topology::Wire wire;
    wire.edges = {topology::Edge::make(rim0, rim1, testing::arc({0, 0, p2.z}, {1, 0, 0}, {0, 1, 0}, p2.x, a0, a1)),
                  topology::Edge::make(tip1, rim1, meridian(a1)).inverse(),
                  topology::Edge::make(tip1, on_axis, geometry::Line{tip1.point(), axis_tip}),
                  topology::Edge::make(on_axis, tip0, geometry::Line{axis_tip, tip0.point()}),
                  topology::Edge::make(tip0, rim0, meridian(a0))};
    const std::vector<topology::Face> faces{topology::Face::try_new({wire}, surface).value()};
    for (const double chord : {0.005, 0.05}) {
      for (const bool fallback : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "rho " << rho << " chord " << chord
                                          << (fallback ? " fallback pass" : " first pass"));
        TessellationParams params;
        params.chord_tolerance = chord;
        params.model_tolerance = 2e-3;
        const MeshedShell meshed =
            fallback ? tessellate_faces_fallback(faces, params) : tessellate_faces(faces, params);
        const auto mesh = meshed.faces.at(0).mesh->copy();
        ASSERT_TRUE(mesh.has_value());
        double area = 0.0;
        for (const auto& t : mesh->triangles) {
          const core::Point3& q = mesh->positions.at(t[0].pos);
          area += core::magnitude(core::cross(mesh->positions.at(t[1].pos) - q, mesh->positions.at(t[2].pos) - q)) / 2;
        }
        EXPECT_NEAR(area, area_expected, chord / 2 * area_expected) << "area " << area;
      }
    }
  }
}

// The area of the triangles of a shell's first face mesh.
double first_face_area(const MeshedShell& meshed) {
  const auto mesh = meshed.faces.at(0).mesh->copy();
  if (!mesh.has_value()) return -1.0;
  double area = 0.0;
  for (const auto& t : mesh->triangles) {
    const core::Point3& q = mesh->positions.at(t[0].pos);
    area += core::magnitude(core::cross(mesh->positions.at(t[1].pos) - q, mesh->positions.at(t[2].pos) - q)) / 2;
  }
  return area;
}

TEST(TessellateFaces, ASpindleTorusUpToThePoleInsideItsTubeAngle) {
  // A spindle torus (tube radius r above the ring's R) meets its axis where
  // R + r cos psi = 0, at tube angles inside the angle's range. Two faces a
  // quarter turn wide, each with a corner at the pole above: the outer part
  // from the outer equator up (psi in [0, p]), the inner part from the pole
  // down to the inner equator (psi in [p, pi]). Area of a face: (turn) x r x
  // integral of |R + r cos psi| over its tube angles.
  const double pi = std::numbers::pi;
  const double big = 0.5, small = 1.0;
  const double pole = std::acos(-big / small);
  const geometry::Surface torus = geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, big, small}};
  const double a0 = 0.3, a1 = a0 + pi / 2;
  const auto out = [](double a) { return core::Vector3{std::cos(a), std::sin(a), 0}; };
  // The tube's circle at azimuth a, over tube angles [p0, p1].
  const auto tube = [&](double a, double p0, double p1) {
    return testing::arc(core::to_point(out(a) * big), out(a), {0, 0, 1}, small, p0, p1);
  };
  const auto at = [&](double a, double p) {
    return core::to_point(out(a) * (big + small * std::cos(p)) + core::Vector3{0, 0, small * std::sin(p)});
  };
  const auto band = [&](double p0, double p1) {
    const auto f = [&](double p) { return big * p + small * std::sin(p); };
    return (a1 - a0) * small * std::fabs(f(p1) - f(p0));
  };
  topology::Vertex top(at(a0, pole));
  std::vector<std::pair<topology::Face, double>> faces;
  {
    topology::Vertex e0(at(a0, 0)), e1(at(a1, 0));
    topology::Wire wire;
    wire.edges = {topology::Edge::make(e0, e1, testing::arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, big + small, a0, a1)),
                  topology::Edge::make(e1, top, tube(a1, 0, pole)), topology::Edge::make(e0, top, tube(a0, 0, pole)).inverse()};
    faces.emplace_back(topology::Face::try_new({wire}, torus).value(), band(0, pole));
  }
  {
    // The inner equator lies across the axis, at radius r - R.
    topology::Vertex i0(at(a0, pi)), i1(at(a1, pi));
    topology::Wire wire;
    wire.edges = {topology::Edge::make(top, i1, tube(a1, pole, pi)),
                  topology::Edge::make(i0, i1,
                                       testing::arc({0, 0, 0}, {-1, 0, 0}, {0, -1, 0}, small - big, a0, a1))
                      .inverse(),
                  topology::Edge::make(top, i0, tube(a0, pole, pi)).inverse()};
    faces.emplace_back(topology::Face::try_new({wire}, torus).value(), band(pole, pi));
  }
  // The mesh of a surface curved this tightly near its pole falls short of
  // the area by up to about twice the chord tolerance's share of it; a
  // region missed or added would not shrink with the tolerance.
  for (std::size_t k = 0; k < faces.size(); ++k) {
    for (const double chord : {0.0005, 0.005}) {
      for (const bool fallback : {false, true}) {
        SCOPED_TRACE(::testing::Message() << (k == 0 ? "outer" : "inner") << " part, chord " << chord
                                          << (fallback ? " fallback pass" : " first pass"));
        TessellationParams params;
        params.chord_tolerance = chord;
        const std::vector<topology::Face> one{faces[k].first};
        const MeshedShell meshed = fallback ? tessellate_faces_fallback(one, params) : tessellate_faces(one, params);
        const double area = first_face_area(meshed);
        EXPECT_NEAR(area, faces[k].second, 2.5 * chord * faces[k].second) << "area " << area;
        // Each vertex on its own part of the tube: the outer part's
        // distance from the axis is R + r cos psi, the inner part's its
        // negative; one vertex at the pole.
        const auto mesh = meshed.faces.at(0).mesh->copy();
        ASSERT_TRUE(mesh.has_value());
        bool at_pole = false;
        for (const core::Point3& q : mesh->positions) {
          const double rho = std::hypot(q.x, q.y);
          const double centre = k == 0 ? rho - big : rho + big;
          EXPECT_NEAR(centre * centre + q.z * q.z, small * small, 1e-6) << q.x << " " << q.y << " " << q.z;
          at_pole = at_pole || core::magnitude(q - top.point()) < 1e-6;
        }
        EXPECT_TRUE(at_pole);
      }
    }
  }
}

TEST(TessellateFaces, ANetWithARowCollapsedInsideItsRange) {
  // A net linear in both directions whose middle row (v = 1/2, inside the
  // range) is one point: two triangles meeting at it, the lower one flat,
  // the upper one tilted. A face on each, bounded by a row a fifth of the
  // way from the apex's far side and the two lines from its ends to the
  // apex: each is a flat triangle, its area in closed form.
  const geometry::Surface net =
      geometry::bspline_surface_new(
          std::pair{geometry::KnotVec{{0, 0, 1, 1}}, geometry::KnotVec{{0, 0, 0.5, 1, 1}}},
          std::vector<std::vector<core::Point3>>{{{-1, -1, 0}, {0, 0, 0}, {-1, 1, 1}}, {{1, -1, 0}, {0, 0, 0}, {1, 1, 1}}})
          .value();
  const core::Point3 apex{0, 0, 0};
  struct Part {
    const char* name;
    core::Point3 left, right;
  };
  // Rows v = 0.1 and v = 0.9: four fifths of the way from the apex.
  const std::vector<Part> parts = {{"lower", {-0.8, -0.8, 0}, {0.8, -0.8, 0}}, {"upper", {0.8, 0.8, 0.8}, {-0.8, 0.8, 0.8}}};
  for (const Part& part : parts) {
    topology::Vertex l(part.left), r(part.right), a(apex);
    topology::Wire wire;
    wire.edges = {topology::Edge::make(l, r, geometry::Line{part.left, part.right}),
                  topology::Edge::make(r, a, geometry::Line{part.right, apex}),
                  topology::Edge::make(a, l, geometry::Line{apex, part.left})};
    const std::vector<topology::Face> faces{topology::Face::try_new({wire}, net).value()};
    const double expected = core::magnitude(core::cross(part.right - part.left, apex - part.left)) / 2;
    for (const double chord : {0.005, 0.05}) {
      for (const bool fallback : {false, true}) {
        SCOPED_TRACE(::testing::Message() << part.name << " part, chord " << chord
                                          << (fallback ? " fallback pass" : " first pass"));
        TessellationParams params;
        params.chord_tolerance = chord;
        const double area =
            first_face_area(fallback ? tessellate_faces_fallback(faces, params) : tessellate_faces(faces, params));
        EXPECT_NEAR(area, expected, 1e-9) << "area " << area;
      }
    }
  }
}

TEST(TessellateFaces, BoundaryThroughAPoleGivesTheWholeFace) {
  // Sphere faces whose wires run along meridians into a pole: an eighth of
  // the sphere (one pole on the boundary, area pi r^2 / 2) and a quarter
  // lune from pole to pole (area pi r^2). Each pole is opened into a pole
  // line in both passes: the domain spans the face's own quarter turn in
  // angle, without excursions along a seam or around the period, and every
  // vertex, the pole lines' too, sits where the surface puts its (u, v).
  const double r = 2.0;
  const double pi = std::numbers::pi;
  const double quarter = pi / 2;
  const geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, r}};
  topology::Vertex a({r, 0, 0}), b({0, r, 0}), north({0, 0, r}), south({0, 0, -r});
  const auto meridian = [&](core::Vector3 toward, const topology::Vertex& from, const topology::Vertex& to,
                            double a0, double a1) {
    return topology::Edge::make(from, to, testing::arc({0, 0, 0}, toward, {0, 0, 1}, r, a0, a1));
  };
  topology::Wire octant;
  octant.edges = {topology::Edge::make(a, b, testing::arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, r, 0, quarter)),
                  meridian({0, 1, 0}, b, north, 0, quarter), meridian({1, 0, 0}, a, north, 0, quarter).inverse()};
  topology::Wire lune;
  lune.edges = {meridian({0, 1, 0}, south, north, -quarter, quarter),
                meridian({1, 0, 0}, south, north, -quarter, quarter).inverse()};
  struct Case {
    const char* name;
    topology::Wire wire;
    double area;
  };
  const Case cases[] = {{"octant", octant, pi * r * r / 2.0}, {"lune", lune, pi * r * r}};
  TessellationParams params;
  params.chord_tolerance = 0.005;
  for (const auto& c : cases) {
    const std::vector<topology::Face> faces{topology::Face::try_new({c.wire}, sphere).value()};
    for (const bool fallback : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (fallback ? " fallback pass" : " first pass"));
      const MeshedShell meshed = fallback ? tessellate_faces_fallback(faces, params) : tessellate_faces(faces, params);
      ASSERT_EQ(meshed.faces.size(), 1u);
      const auto mesh = meshed.faces[0].mesh->copy();
      ASSERT_TRUE(mesh.has_value());
      ASSERT_FALSE(mesh->triangles.empty());
      double area = 0.0;
      for (const auto& t : mesh->triangles) {
        const core::Point3& p0 = mesh->positions.at(t[0].pos);
        const core::Point3& p1 = mesh->positions.at(t[1].pos);
        const core::Point3& p2 = mesh->positions.at(t[2].pos);
        area += core::magnitude(core::cross(p1 - p0, p2 - p0)) / 2.0;
      }
      EXPECT_NEAR(area, c.area, 0.005 * c.area);
      ASSERT_EQ(mesh->uvs.size(), mesh->positions.size());
      core::Point2 lo = mesh->uvs.front();
      core::Point2 hi = lo;
      for (std::size_t i = 0; i < mesh->uvs.size(); ++i) {
        const core::Point2 uv = mesh->uvs[i];
        lo = {std::min(lo.x, uv.x), std::min(lo.y, uv.y)};
        hi = {std::max(hi.x, uv.x), std::max(hi.y, uv.y)};
        const core::Point3 on = geometry::surface_subs(sphere, uv.x, uv.y);
        EXPECT_LT(core::magnitude(mesh->positions[i] - on), 1e-6) << "vertex " << i;
      }
      // The polar parameter spans the face's own extent, the angle a quarter turn.
      EXPECT_LT(hi.x - lo.x, pi + 1e-6);
      EXPECT_LT(hi.y - lo.y, quarter + 1e-6);
    }
  }
}

TEST(TessellateFaces, ChordWideAboutAPoleStaysOnItsSideOfTheFace) {
  // A sphere face with a corner at the north pole: meridians from the pole
  // down to a circle whose plane, tilted 47 degrees off the axis, passes
  // 0.42 below the pole, and an arc of 16 degrees of that circle between
  // them, 0.66 from the pole at its middle but a quarter turn about it. At
  // the coarser tolerances the arc is one chord; carried into the sphere's
  // (u, v) as one straight segment it ran 0.2 past the arc, and the face's
  // interior points there lay below the circle's plane, beyond the face.
  // Every vertex of the mesh lies on the face's side of the plane, to the
  // tolerance, in both passes, and the area keeps to that of the finest.
  const double r = 7.0;
  const double pi = std::numbers::pi;
  const double tilt = 47.0 * pi / 180.0;
  const core::Vector3 m{std::sin(tilt), 0, std::cos(tilt)};
  const double h = r * std::cos(tilt) - 0.42;
  const double rho = std::sqrt(r * r - h * h);
  const core::Point3 centre = core::to_point(m * h);
  // The circle's frame: e1 in the plane of the axis and m, away from the
  // pole, so that angle pi is the circle's point nearest the pole.
  const core::Vector3 e1{std::cos(tilt), 0, -std::sin(tilt)};
  const core::Vector3 e2{0, 1, 0};
  const double half = 8.0 * pi / 180.0;
  const geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, r}};
  const auto on_circle = [&](double a) { return centre + (e1 * std::cos(a) + e2 * std::sin(a)) * rho; };
  const core::Point3 pa = on_circle(pi - half);
  const core::Point3 pb = on_circle(pi + half);
  topology::Vertex a(pa), b(pb), north({0, 0, r});
  // The meridian from p up to the pole.
  const auto meridian = [&](const topology::Vertex& from, core::Point3 p) {
    const core::Vector3 toward = core::normalize(core::Vector3{p.x, p.y, 0});
    return topology::Edge::make(from, north,
                                testing::arc({0, 0, 0}, toward, {0, 0, 1}, r, std::asin(p.z / r), pi / 2));
  };
  topology::Wire wire;
  wire.edges = {topology::Edge::make(a, b, testing::arc(centre, e1, e2, rho, pi - half, pi + half)),
                meridian(b, pb), meridian(a, pa).inverse()};
  // The wire runs counter-clockwise about the outward normal.
  ASSERT_GT(core::dot(core::cross(pb - pa, core::Point3{0, 0, r} - pa), core::to_vector(pa)), 0.0);
  const std::vector<topology::Face> faces{topology::Face::try_new({wire}, sphere).value()};
  const auto area_of = [](const FaceMesh& mesh) {
    double area = 0.0;
    for (const auto& t : mesh.triangles) {
      const core::Point3& p0 = mesh.positions.at(t[0].pos);
      area += core::magnitude(core::cross(mesh.positions.at(t[1].pos) - p0, mesh.positions.at(t[2].pos) - p0)) / 2;
    }
    return area;
  };
  TessellationParams fine_params;
  fine_params.chord_tolerance = 1e-4;
  const auto fine_mesh = tessellate_faces(faces, fine_params).faces.at(0).mesh->copy();
  ASSERT_TRUE(fine_mesh.has_value());
  const double fine = area_of(*fine_mesh);
  EXPECT_GT(fine, 0.3);
  for (const double tolerance : {0.06, 0.1, 0.03, 0.01}) {
    TessellationParams params;
    params.chord_tolerance = tolerance;
    for (const bool fallback : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "tolerance " << tolerance << (fallback ? " fallback pass" : " first pass"));
      const MeshedShell meshed = fallback ? tessellate_faces_fallback(faces, params) : tessellate_faces(faces, params);
      const auto mesh = meshed.faces.at(0).mesh->copy();
      ASSERT_TRUE(mesh.has_value());
      ASSERT_FALSE(mesh->triangles.empty());
      double lowest = std::numeric_limits<double>::infinity();
      for (const core::Point3& p : mesh->positions) lowest = std::min(lowest, core::dot(core::to_vector(p), m) - h);
      EXPECT_GT(lowest, -tolerance);
      EXPECT_NEAR(area_of(*mesh), fine, 0.05 * fine);
    }
  }
}

// The arc from p through m to q of the circle through the three points.
geometry::Curve arc_through(core::Point3 p, core::Point3 m, core::Point3 q) {
  const core::Vector3 a = p - m;
  const core::Vector3 b = q - m;
  const core::Vector3 n = core::cross(a, b);
  const core::Point3 c = m + core::cross(b * core::dot(a, a) - a * core::dot(b, b), n) / (2 * core::dot(n, n));
  const core::Vector3 e1 = core::normalize(p - c);
  core::Vector3 e2 = core::normalize(core::cross(n, e1));
  const auto angle = [&](core::Point3 x) {
    const double t = std::atan2(core::dot(x - c, e2), core::dot(x - c, e1));
    return t < 0 ? t + 2 * std::numbers::pi : t;
  };
  if (angle(m) > angle(q)) e2 = -e2;
  return testing::arc(c, e1, e2, core::distance(p, c), 0.0, angle(q));
}

TEST(TessellateFaces, SliverNarrowerThanTheToleranceIsNeverTheWholeSphere) {
  // A sphere face between two arcs from p to q, one on the circle x = 8 of
  // the sphere r 10 and one 0.01 nearer (1, 0, 0) at its middle (sagittas
  // 0.019 and 0.013, each turning less than the angle limit). At the
  // tolerances where each arc is one chord the loop runs out and back along
  // the chord p q and the face has no triangles: it was meshed as the whole
  // sphere (1,250 of area). Finer, it keeps about the sliver's own area.
  const double r = 10.0;
  const double half = 0.08;
  const double polar = std::atan2(6.0, 8.0);
  const geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, r}};
  const core::Point3 p{8, 6 * std::sin(half), 6 * std::cos(half)};
  const core::Point3 q{8, -6 * std::sin(half), 6 * std::cos(half)};
  const core::Point3 inner{r * std::cos(polar - 0.001), 0, r * std::sin(polar - 0.001)};
  topology::Vertex vp(p), vq(q);
  topology::Wire sliver;
  sliver.edges = {topology::Edge::make(vp, vq, arc_through(p, {8, 0, 6}, q)),
                  topology::Edge::make(vq, vp, arc_through(q, inner, p))};
  const std::vector<topology::Face> faces{topology::Face::try_new({sliver}, sphere).value()};
  const auto area_at = [&](double tolerance) {
    TessellationParams params;
    params.chord_tolerance = tolerance;
    const auto mesh = tessellate_faces(faces, params).faces.at(0).mesh->copy();
    if (!mesh) {
      ADD_FAILURE() << "no mesh at tolerance " << tolerance;
      return std::pair{std::size_t{0}, std::nan("")};
    }
    double area = 0.0;
    for (const auto& t : mesh->triangles) {
      const core::Point3& p0 = mesh->positions.at(t[0].pos);
      area += core::magnitude(core::cross(mesh->positions.at(t[1].pos) - p0, mesh->positions.at(t[2].pos) - p0)) / 2;
    }
    return std::pair{mesh->triangles.size(), area};
  };
  const double fine = area_at(1e-4).second;
  EXPECT_GT(fine, 0.004);
  EXPECT_LT(fine, 0.01);
  for (const double tolerance : {0.3, 0.1, 0.03}) {
    SCOPED_TRACE(::testing::Message() << "tolerance " << tolerance);
    EXPECT_EQ(area_at(tolerance).first, 0u);
  }
  for (const double tolerance : {0.01, 0.003, 0.001}) {
    SCOPED_TRACE(::testing::Message() << "tolerance " << tolerance);
    EXPECT_LT(area_at(tolerance).second, 1.5 * fine);
  }
}

TEST(TessellateFaces, TorusBandBetweenTwoTubeCirclesFollowsItsWires) {
  // A torus face bounded by two circles around the tube (constant azimuth a
  // and b) is one of two bands: its wires decide which. With the face on
  // the left of its wires (seen from outside), the band from a to b (the
  // short way round in azimuth) has the circle at a running down the tube
  // and the one at b up it; reversing both wires gives the other band,
  // which crosses the azimuth seam when a < b. Area of a band of azimuth
  // width w: 2 pi r R w.
  const double big = 3.0;
  const double small = 1.0;
  const double pi = std::numbers::pi;
  const geometry::Surface torus = geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, big, small}};
  // The same face over the torus with its parameters exchanged (orientation
  // flag clear): stored turned over, so that it is used with the same side
  // and the same wires.
  const auto torus_face = [&](const std::vector<topology::Wire>& wires, bool exchanged) {
    if (!exchanged) return topology::Face::try_new(wires, torus).value();
    std::vector<topology::Wire> stored;
    for (const auto& w : wires) stored.push_back(w.inverse());
    return topology::Face::try_new(stored, geometry::surface_inverted(torus), false).value();
  };
  // The circle around the tube at azimuth `at`, running up the tube (tube
  // angle increasing) from the outer equator, as two half arcs.
  const auto tube_circle = [&](double at) {
    const core::Vector3 out{std::cos(at), std::sin(at), 0};
    const core::Point3 centre = core::to_point(out * big);
    topology::Vertex p(centre + out * small), q(centre - out * small);
    topology::Wire w;
    w.edges = {topology::Edge::make(p, q, testing::arc(centre, out, {0, 0, 1}, small, 0, pi)),
               topology::Edge::make(q, p, testing::arc(centre, out, {0, 0, 1}, small, pi, 2 * pi))};
    return w;
  };
  struct Case {
    const char* name;
    double a;
    double b;
    bool short_band;  // the face is the band from a to b rather than its complement
  };
  const Case cases[] = {
      {"quarter", pi / 4, 3 * pi / 4, true},
      {"three quarters over the seam", pi / 4, 3 * pi / 4, false},
      {"band over the seam", -0.3, 0.5, true},
      {"complement of the band over the seam", -0.3, 0.5, false},
      {"wide band", 0.5, 5.5, true},
      {"narrow band over the seam", 0.5, 5.5, false},
  };
  TessellationParams params;
  params.chord_tolerance = 0.002;
  for (const auto& c : cases) {
    const topology::Wire at_a = tube_circle(c.a);
    const topology::Wire at_b = tube_circle(c.b);
    const double width = c.short_band ? c.b - c.a : 2 * pi - (c.b - c.a);
    const double expected = 2 * pi * small * big * width;
    // Either wire first.
    for (const bool b_first : {false, true}) {
      std::vector<topology::Wire> wires = c.short_band ? std::vector{at_a.inverse(), at_b} : std::vector{at_a, at_b.inverse()};
      if (b_first) std::swap(wires[0], wires[1]);
      for (const bool exchanged : {false, true}) {
      const std::vector<topology::Face> faces{torus_face(wires, exchanged)};
      for (const bool fallback : {false, true}) {
        SCOPED_TRACE(::testing::Message() << c.name << (b_first ? ", b first" : ", a first")
                                          << (fallback ? ", fallback pass" : ", first pass")
                                          << (exchanged ? ", parameters exchanged" : ""));
        const MeshedShell meshed = fallback ? tessellate_faces_fallback(faces, params) : tessellate_faces(faces, params);
        const auto mesh = meshed.faces.at(0).mesh->copy();
        ASSERT_TRUE(mesh.has_value());
        double area = 0.0;
        for (const auto& t : mesh->triangles) {
          const core::Point3& p0 = mesh->positions.at(t[0].pos);
          const core::Point3& p1 = mesh->positions.at(t[1].pos);
          const core::Point3& p2 = mesh->positions.at(t[2].pos);
          const core::Vector3 n = core::cross(p1 - p0, p2 - p0);
          area += core::magnitude(n) / 2.0;
          // Every triangle faces out of the tube. The face's own mesh winds
          // with its surface: the exchanged surface's normal points into the
          // tube (the face is used reversed).
          const core::Vector3 mid = (core::to_vector(p0) + core::to_vector(p1) + core::to_vector(p2)) / 3.0;
          const double rho = std::hypot(mid.x, mid.y);
          const core::Vector3 from_tube{mid.x - big * mid.x / rho, mid.y - big * mid.y / rho, mid.z};
          EXPECT_GT(core::dot(n, from_tube) * (exchanged ? -1.0 : 1.0), 0.0);
        }
        EXPECT_NEAR(area, expected, 0.005 * expected);
        // Every vertex lies in the band's azimuth range.
        const double from = c.short_band ? c.a : c.b;
        for (const auto& p : mesh->positions) {
          double phi = std::atan2(p.y, p.x) - from;
          phi -= 2 * pi * std::floor(phi / (2 * pi));
          if (phi > 2 * pi - 1e-6) phi = 0.0;
          EXPECT_LE(phi, width + 1e-6);
        }
      }
      }
    }
  }
}

TEST(TessellateFaces, TorusBandBetweenTwoAxisCirclesFollowsItsWires) {
  // The same across the other direction: a face bounded by two circles
  // around the axis (constant tube angle) is the band on the left of its
  // wires, the outer half over the tube angle's seam or the inner half.
  // Area of the band from a to b: 2 pi r (R (b - a) + r (sin b - sin a)).
  const double big = 3.0;
  const double small = 1.0;
  const double pi = std::numbers::pi;
  const geometry::Surface torus = geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, big, small}};
  // The same face over the torus with its parameters exchanged (orientation
  // flag clear): stored turned over, so that it is used with the same side
  // and the same wires.
  const auto torus_face = [&](const std::vector<topology::Wire>& wires, bool exchanged) {
    if (!exchanged) return topology::Face::try_new(wires, torus).value();
    std::vector<topology::Wire> stored;
    for (const auto& w : wires) stored.push_back(w.inverse());
    return topology::Face::try_new(stored, geometry::surface_inverted(torus), false).value();
  };
  // The circle around the axis at tube angle `at`, counter-clockwise seen
  // from +z, as two half arcs.
  const auto axis_circle = [&](double at) {
    const double rho = big + small * std::cos(at);
    const core::Point3 centre{0, 0, small * std::sin(at)};
    topology::Vertex p(centre + core::Vector3{rho, 0, 0}), q(centre - core::Vector3{rho, 0, 0});
    topology::Wire w;
    w.edges = {topology::Edge::make(p, q, testing::arc(centre, {1, 0, 0}, {0, 1, 0}, rho, 0, pi)),
               topology::Edge::make(q, p, testing::arc(centre, {1, 0, 0}, {0, 1, 0}, rho, pi, 2 * pi))};
    return w;
  };
  const auto band_area = [&](double a, double b) {
    return 2 * pi * small * (big * (b - a) + small * (std::sin(b) - std::sin(a)));
  };
  struct Case {
    const char* name;
    double a;
    double b;
    bool from_a;  // the band from a to b in the tube angle rather than from b on to a + 2 pi
  };
  const Case cases[] = {
      {"outer half over the seam", -pi / 2, pi / 2, true},
      {"inner half", -pi / 2, pi / 2, false},
      {"upper quarter", pi / 4, 3 * pi / 4, true},
  };
  TessellationParams params;
  params.chord_tolerance = 0.002;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Travelling counter-clockwise (+u) leaves larger tube angles on the left.
    const topology::Wire at_a = axis_circle(c.a);
    const topology::Wire at_b = axis_circle(c.b);
    const std::vector<topology::Wire> wires = c.from_a ? std::vector{at_a, at_b.inverse()} : std::vector{at_a.inverse(), at_b};
    const double expected = c.from_a ? band_area(c.a, c.b) : band_area(c.b, c.a + 2 * pi);
    for (const bool exchanged : {false, true}) {
      SCOPED_TRACE(exchanged ? "parameters exchanged" : "entity order");
      const std::vector<topology::Face> faces{torus_face(wires, exchanged)};
      const auto mesh = tessellate_faces(faces, params).faces.at(0).mesh->copy();
      ASSERT_TRUE(mesh.has_value());
      double area = 0.0;
      for (const auto& t : mesh->triangles) {
        const core::Point3& p0 = mesh->positions.at(t[0].pos);
        area += core::magnitude(core::cross(mesh->positions.at(t[1].pos) - p0, mesh->positions.at(t[2].pos) - p0)) / 2.0;
      }
      EXPECT_NEAR(area, expected, 0.005 * expected);
    }
  }
}

}  // namespace
}  // namespace lv::meshing

namespace lv::meshing {
namespace {

// One face meshed at a chord tolerance of 0.002 (model tolerance 1e-6): its
// shell, and its mesh, which has triangles, carried with one wire.
void mesh_one_face(const std::vector<topology::Face>& faces, MeshedShell& meshed,
                   std::optional<mesh::IndexedMesh>& mesh) {
  TessellationParams params;
  params.chord_tolerance = 0.002;
  params.model_tolerance = 1e-6;
  meshed = tessellate_faces(faces, params);
  ASSERT_EQ(meshed.faces.size(), 1u);
  mesh = meshed.faces[0].mesh->copy();
  ASSERT_TRUE(mesh.has_value());
  ASSERT_FALSE(mesh->triangles.empty());
  ASSERT_EQ(meshed.faces[0].wires.size(), 1u);
}

// A face on a tube closed along u without u being an angle (a spline net
// whose first and last columns meet), bounded by a wire that crosses the
// seam: the patch from u = a to u = b (past the range end, round to the
// start) and v from 0.25 to 0.75, its corners joined by straight edges or
// circle arcs as the tube's sides are flat or round. Every mesh vertex lies
// on the tube and the mesh covers the patch's area, across the seam as
// away from it. The wire's points past the seam once kept the range end's
// parameter: the mesh lost the patch's part beyond the seam (a quarter to
// a half of its area).
TEST(TessellateFaces, AFaceAcrossTheSeamOfAClosedSplineTube) {
  const auto knots = [](std::vector<double> k) { return geometry::knot_vector_try_from_sorted(std::move(k)).value(); };
  // The square tube |x| + |y| = 1, u once round over [0, 4] from (1, 0).
  std::vector<std::vector<core::Point3>> square_net;
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}}) {
    square_net.push_back({{x, y, 0}, {x, y, 1}});
  }
  const geometry::Surface square =
      geometry::BsplineSurface<core::Point3>{{knots({0, 0, 1, 2, 3, 4, 4}), knots({0, 0, 1, 1})}, square_net};
  // The cylinder of radius 1 about z, as the unit circle's net extruded.
  const geometry::Surface round = geometry::extrusion_to_nurbs(geometry::nurbs_unit_circle(), {0, 0, 1});
  struct Case {
    const char* name;
    const geometry::Surface* surface;
    bool circular;
    double period;  // of u
    double from;
    double to;
    double area;
  };
  const double side = std::sqrt(2.0);
  // One unit of the round tube's u is a quarter turn only at its knots: the
  // patch's angles are those of its corners.
  const auto angle = [&](double u) {
    const core::Point3 p = geometry::surface_subs(round, std::fmod(u + 2.0, 1.0), 0.0);
    return std::atan2(p.y, p.x);
  };
  const auto round_area = [&](double from) {
    const double turn = std::remainder(angle(from + 0.25) - angle(from), 2 * std::numbers::pi);
    return 0.5 * (turn < 0 ? turn + 2 * std::numbers::pi : turn);
  };
  // The square tube's patches stay on the sides next to the seam: across
  // its other edges a search from the last point stops at the edge too.
  const Case cases[] = {
      {"square tube, across the seam", &square, false, 4.0, 3.7, 4.3, 0.3 * side},
      {"square tube, mostly before the seam", &square, false, 4.0, 3.4, 4.1, 0.35 * side},
      {"square tube, mostly past the seam", &square, false, 4.0, 3.9, 4.6, 0.35 * side},
      {"square tube, away from the seam", &square, false, 4.0, 1.2, 1.8, 0.3 * side},
      {"round tube, across the seam", &round, true, 1.0, 0.9, 1.15, round_area(0.9)},
      {"round tube, away from the seam", &round, true, 1.0, 0.4, 0.65, round_area(0.4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double to = c.to;
    const auto at = [&](double u, double v) {
      return geometry::surface_subs(*c.surface, std::fmod(u + 2.0 * c.period, c.period), v);
    };
    // The patch's corners, with those on the knot lines between (the square
    // tube's edges, the seam among them), in order.
    const double knot = c.period / 4.0;
    std::vector<double> us{c.from};
    for (double k = knot * std::floor(c.from / knot + 1.0); k < to - 1e-9; k += knot) us.push_back(k);
    us.push_back(to);
    std::vector<topology::Vertex> bottom;
    std::vector<topology::Vertex> top;
    for (const double u : us) {
      bottom.emplace_back(at(u, 0.25));
      top.emplace_back(at(u, 0.75));
    }
    // Along u: a straight edge on a flat side, else the circle arc at the
    // height, counter-clockwise; along v: a straight edge.
    const auto along_u = [&](const topology::Vertex& a, const topology::Vertex& b, double z) {
      if (!c.circular) return topology::Edge::make(a, b, geometry::Line{a.point(), b.point()});
      const double a0 = std::atan2(a.point().y, a.point().x);
      double a1 = std::atan2(b.point().y, b.point().x);
      if (a1 < a0) a1 += 2 * std::numbers::pi;
      return topology::Edge::make(a, b, testing::arc({0, 0, z}, {1, 0, 0}, {0, 1, 0}, 1.0, a0, a1));
    };
    const auto along_v = [](const topology::Vertex& a, const topology::Vertex& b) {
      return topology::Edge::make(a, b, geometry::Line{a.point(), b.point()});
    };
    topology::Wire wire;
    for (std::size_t i = 0; i + 1 < us.size(); ++i) wire.edges.push_back(along_u(bottom[i], bottom[i + 1], 0.25));
    wire.edges.push_back(along_v(bottom.back(), top.back()));
    for (std::size_t i = us.size() - 1; i > 0; --i) wire.edges.push_back(along_u(top[i - 1], top[i], 0.75).inverse());
    wire.edges.push_back(along_v(top.front(), bottom.front()));
    const std::vector<topology::Face> faces{topology::Face::try_new({wire}, *c.surface).value()};
    TessellationParams params;
    params.chord_tolerance = 1e-4;
    const MeshedShell meshed = tessellate_faces(faces, params);
    ASSERT_EQ(meshed.faces.size(), 1u);
    ASSERT_TRUE(meshed.faces[0].mesh);
    const auto mesh = meshed.faces[0].mesh->copy();
    ASSERT_TRUE(mesh.has_value());
    ASSERT_FALSE(mesh->triangles.empty());
    for (const core::Point3& p : mesh->positions) {
      const double off = c.circular ? std::hypot(p.x, p.y) - 1.0 : std::abs(p.x) + std::abs(p.y) - 1.0;
      EXPECT_LT(std::abs(off), 1e-9) << "(" << p.x << ", " << p.y << ", " << p.z << ")";
      EXPECT_GE(p.z, 0.25 - 1e-12);
      EXPECT_LE(p.z, 0.75 + 1e-12);
    }
    double area = 0.0;
    for (const auto& t : mesh->triangles) {
      const core::Point3& a = mesh->positions.at(t[0].pos);
      area += 0.5 * core::magnitude(core::cross(mesh->positions.at(t[1].pos) - a, mesh->positions.at(t[2].pos) - a));
    }
    // Chords within 1e-4 of arcs of radius 1 miss at most some 1e-4 of the
    // area.
    EXPECT_NEAR(area, c.area, 1e-4 * c.area);
  }
}

// A face of a rational net (as the import makes every net) bounded by its
// net's boundaries: every point of its edges' shared polylines knows its
// parameters on the net (the boundary's fixed value, the curve's parameter
// along it),
// they lift onto the points, and the face's mesh takes them as they are
// instead of searching the net for them.
TEST(TessellateFaces, EdgesAlongTheBoundariesOfARationalNetKnowTheirParameters) {
  const std::vector<topology::Face> faces{testing::patch_bounded_by_its_net(true)};
  const geometry::Surface net = faces[0].surface();
  MeshedShell meshed;
  std::optional<mesh::IndexedMesh> mesh;
  ASSERT_NO_FATAL_FAILURE(mesh_one_face(faces, meshed, mesh));
  const auto taken = [&](core::Point2 uv) {
    return std::any_of(mesh->uvs.begin(), mesh->uvs.end(), [&](core::Point2 m) { return m.x == uv.x && m.y == uv.y; });
  };
  for (const MeshedEdge& edge : meshed.faces[0].wires[0]) {
    const auto [points, known] = edge.polyline->copy_points_and_parameters();
    ASSERT_GE(points.size(), 3u);
    ASSERT_EQ(known.size(), points.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
      const core::Point2 uv = known[k].uv[0];
      EXPECT_TRUE(uv.x == 0.0 || uv.x == 1.0 || uv.y == 0.0 || uv.y == 1.0) << uv.x << " " << uv.y;
      EXPECT_LE(core::distance(geometry::surface_subs(net, uv.x, uv.y), points[k]), 1e-9);
      EXPECT_TRUE(std::isnan(known[k].uv[1].x));
      // A corner's parameters are the next edge's in the loop.
      if (k != 0 && k + 1 != points.size()) {
        EXPECT_TRUE(taken(uv)) << uv.x << " " << uv.y;
      }
    }
  }
}

// A quarter of a surface of revolution with a cubic profile, bounded by the
// profile itself (angle 0), the profile turned a quarter turn about the axis
// and the two arcs about the axis between their ends: every point of the
// profile edges' polylines knows its parameters on the face (the curve's
// parameter along the profile, the edge's angle about the axis), and they
// lift onto the points. The arcs' shared polylines know none; the wires the
// face is carried with have the arcs' polylines copied with each point's
// parameters (the profile's end parameter, the point's angle, from 0 to a
// quarter turn), the same points, lifting onto them; and the face meshes.
TEST(TessellateFaces, SeamsThatAreTheProfileTurnedKnowTheirParameters) {
  const double quarter = std::numbers::pi / 2;
  const std::vector<core::Point3> profile_points{{2, 0, 0}, {3, 0, 0.5}, {2.5, 0, 1.5}, {3, 0, 2}};
  std::vector<core::Point3> turned_points;
  for (const core::Point3& p : profile_points) turned_points.push_back({0, p.x, p.z});
  const geometry::KnotVec knots = geometry::knot_vector_try_from_sorted({0, 0, 0, 0, 1, 1, 1, 1}).value();
  const geometry::BsplineCurve<core::Point3> profile{knots, profile_points};
  const geometry::BsplineCurve<core::Point3> turned{knots, turned_points};
  const geometry::Surface surface =
      geometry::RevolutionSurface{geometry::RevolvedCurve{profile, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}};
  const core::Vector3 ex{1, 0, 0}, ey{0, 1, 0};
  const topology::Vertex a(profile_points.front()), b(turned_points.front()), c(turned_points.back()),
      d(profile_points.back());
  const auto left = topology::Edge::make(a, d, profile);
  const auto right = topology::Edge::make(b, c, turned);
  const auto bottom = topology::Edge::make(a, b, testing::arc({0, 0, 0}, ex, ey, 2.0, 0.0, quarter));
  const auto top = topology::Edge::make(d, c, testing::arc({0, 0, 2}, ex, ey, 3.0, 0.0, quarter));
  topology::Wire wire;
  wire.edges = {bottom, right, top.inverse(), left.inverse()};
  const std::vector<topology::Face> faces{topology::Face::try_new({wire}, surface).value()};
  MeshedShell meshed;
  std::optional<mesh::IndexedMesh> mesh;
  ASSERT_NO_FATAL_FAILURE(mesh_one_face(faces, meshed, mesh));
  const std::vector<MeshedEdge>& uses = meshed.faces[0].wires[0];
  ASSERT_EQ(uses.size(), 4u);
  for (const std::size_t k : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(k == 1 ? "turned a quarter" : "the profile");
    const auto [points, known] = uses[k].polyline->copy_points_and_parameters();
    ASSERT_GE(points.size(), 3u);
    ASSERT_EQ(known.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      const core::Point2 uv = known[i].uv[0];
      EXPECT_NEAR(uv.y, k == 1 ? quarter : 0.0, 1e-12);
      EXPECT_LE(core::distance(geometry::surface_subs(surface, uv.x, uv.y), points[i]), 1e-9);
      EXPECT_TRUE(std::isnan(known[i].uv[1].x));
    }
  }
  const auto carried = wires_with_arc_parameters(faces[0], surface, meshed.faces[0].wires);
  ASSERT_TRUE(carried.has_value());
  ASSERT_EQ(carried->size(), 1u);
  ASSERT_EQ((*carried)[0].size(), 4u);
  for (const std::size_t k : {std::size_t{1}, std::size_t{3}}) EXPECT_EQ((*carried)[0][k].polyline, uses[k].polyline);
  for (const std::size_t k : {std::size_t{0}, std::size_t{2}}) {
    SCOPED_TRACE(k == 0 ? "the bottom arc" : "the top arc");
    const auto [shared_points, shared_known] = uses[k].polyline->copy_points_and_parameters();
    EXPECT_TRUE(shared_known.empty());
    const auto [points, known] = (*carried)[0][k].polyline->copy_points_and_parameters();
    EXPECT_EQ(points, shared_points);
    ASSERT_GE(points.size(), 3u);
    ASSERT_EQ(known.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      const core::Point2 uv = known[i].uv[0];
      EXPECT_NEAR(uv.x, k == 0 ? 0.0 : 1.0, 1e-9);
      EXPECT_GE(uv.y, -1e-12);
      EXPECT_LE(uv.y, quarter + 1e-12);
      EXPECT_LE(core::distance(geometry::surface_subs(surface, uv.x, uv.y), points[i]), 1e-9);
    }
  }
}

// The remembered segments are the rule's own, by edge and face content: on
// the net each edge's segment, the same for a copy of the face in cells of
// its own; none on a plane, nor for a line.
TEST(RememberedBoundarySegments, TheRulesSegmentsByContent) {
  geometry::forget_digest_memos();
  const topology::Face face = testing::patch_bounded_by_its_net(true);
  const topology::Face copy = topology::Face::try_new(face.boundaries, face.surface()).value();
  const geometry::Surface net = face.surface();
  for (const topology::Edge& edge : face.boundaries[0].edges) {
    const auto pc = geometry::net_boundary_segment(edge.curve(), net);
    ASSERT_TRUE(pc.has_value());
    const auto& line = std::get<geometry::Line2D>(static_cast<const geometry::Curve2D::variant&>(pc->curve));
    for (const topology::Face* f : {&face, &copy}) {
      const auto remembered = remembered_net_boundary_segment(edge, *f);
      ASSERT_TRUE(remembered.has_value());
      EXPECT_EQ(remembered->p0, line.p0);
      EXPECT_EQ(remembered->p1, line.p1);
    }
  }
  const topology::Edge& first = face.boundaries[0].edges[0];
  const topology::Face flat =
      topology::Face::try_new(face.boundaries, geometry::Surface{geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}})
          .value();
  EXPECT_FALSE(remembered_net_boundary_segment(first, flat).has_value());
  const topology::Edge line = topology::Edge::make(first.vertices[0], first.vertices[1],
                                                   geometry::Line{first.vertices[0].point(), first.vertices[1].point()});
  EXPECT_FALSE(remembered_net_boundary_segment(line, face).has_value());
  geometry::forget_digest_memos();
}

}  // namespace
}  // namespace lv::meshing
