// Volume, area and centre of modelled bodies through the Modeler, against
// closed forms, and a loft against an independent integration of its
// patches.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/boolean/tests/boolean_fixtures.hpp"
#include "kernel/boolean/tests/torus_ball_common.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/quadrature.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/interface/tests/random_step_cases.hpp"
#include "kernel/mesh/mesh_volume.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/topology/body.hpp"

namespace lv::interface {
namespace {

using api::BodyHandle;
using core::Point3;
using core::Vector3;
namespace profile = sections::profile;

using lv::core::kPi;

const KernelObject kMassKernel;
const Modeler& kMassModeler = kMassKernel.modeler();

sections::PlaneFrame xy_frame(double z = 0.0) { return {{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; }
// The plane y = 0 with its x along X and its y along Z.
sections::PlaneFrame xz_plane() { return {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}}; }

sections::ProfilePath polygon(std::vector<core::Point2> corners) {
  profile::Segments s{corners.front(), {}};
  for (std::size_t i = 1; i < corners.size(); ++i) s.segments.push_back(profile::Line{corners[i]});
  return s;
}

struct Expected {
  double volume;
  double area;
  Point3 centroid;
};

struct Case {
  std::string name;
  std::function<BodyHandle()> body;
  Expected expected;
};

// The edges of a box that run along z at the given x and y.
std::vector<std::uint32_t> vertical_edge_at(const BodyHandle& body, double x, double y) {
  std::vector<std::uint32_t> ids;
  const std::vector<adapter::EdgeDescription> edges = kMassModeler.list_edges(body).value();
  for (const adapter::EdgeDescription& e : edges) {
    if (std::fabs(e.start.x - x) < 1e-9 && std::fabs(e.end.x - x) < 1e-9 && std::fabs(e.start.y - y) < 1e-9 &&
        std::fabs(e.end.y - y) < 1e-9) {
      ids.push_back(e.edge_id);
    }
  }
  return ids;
}

// The closed loop of four cubic quarters through (r, 0), (0, r), (-r, 0) and
// (0, -r) with tangent handles k r long: a circle for no k, so that its
// extrusion must not be taken for a cylinder. Its area and perimeter by
// Gauss-Legendre quadrature of the quarter (the area integrand is a
// polynomial, integrated exactly; the perimeter's is smooth).
struct RoundedLoop {
  double r, k;
  sections::ProfilePath path() const {
    profile::Segments s{{r, 0}, {}};
    const core::Point2 ends[] = {{0, r}, {-r, 0}, {0, -r}, {r, 0}};
    core::Point2 from{r, 0};
    for (const core::Point2& to : ends) {
      // The handles run along the circle's tangents at both ends.
      const core::Point2 t0{-from.y, from.x};
      const core::Point2 t1{to.y, -to.x};
      s.segments.push_back(profile::Cubic{{from.x + k * t0.x, from.y + k * t0.y}, {to.x + k * t1.x, to.y + k * t1.y}, to});
      from = to;
    }
    return s;
  }
  std::pair<double, double> area_and_perimeter() const {
    const core::Point2 p[4] = {{r, 0}, {r, k * r}, {k * r, r}, {0, r}};
    const core::QuadratureRule rule = core::gauss_legendre_rule(32);
    double area = 0.0, perimeter = 0.0;
    for (std::size_t i = 0; i < rule.nodes.size(); ++i) {
      const double t = rule.nodes[i], u = 1.0 - t;
      const double x = u * u * u * p[0].x + 3 * u * u * t * p[1].x + 3 * u * t * t * p[2].x + t * t * t * p[3].x;
      const double y = u * u * u * p[0].y + 3 * u * u * t * p[1].y + 3 * u * t * t * p[2].y + t * t * t * p[3].y;
      const double dx = 3 * (u * u * (p[1].x - p[0].x) + 2 * u * t * (p[2].x - p[1].x) + t * t * (p[3].x - p[2].x));
      const double dy = 3 * (u * u * (p[1].y - p[0].y) + 2 * u * t * (p[2].y - p[1].y) + t * t * (p[3].y - p[2].y));
      area += rule.weights[i] * 0.5 * (x * dy - y * dx);
      perimeter += rule.weights[i] * std::hypot(dx, dy);
    }
    return {4.0 * area, 4.0 * perimeter};
  }
};

TEST(ModelerMassProperties, ModelledBodiesMatchTheirClosedForms) {
  const double r = 10.0, h = 20.0;
  const RoundedLoop loop{r, 0.6};
  const auto [loop_area, loop_perimeter] = loop.area_and_perimeter();
  // An annular sector of 90 degrees between radii 2 and 5, 3 high.
  const double r1 = 2.0, r2 = 5.0, t = 3.0;
  const double sector_x = 4.0 * (r2 * r2 * r2 - r1 * r1 * r1) / (3.0 * kPi * (r2 * r2 - r1 * r1));
  // A 40 x 20 x 10 plate with holes of radius 4 (in the profile) and 3 (cut).
  const double plate_volume = (800.0 - 25.0 * kPi) * 10.0;
  const double plate_x = (8000.0 * 20.0 - 160.0 * kPi * 10.0 - 90.0 * kPi * 30.0) / plate_volume;
  // A 10 x 6 x 4 box whose edge along z at (10, 6) is rounded by 2.
  const double cut = (1.0 - kPi / 4.0) * 4.0;
  const Case cases[] = {
      {"box", [] { return kMassModeler.make_box({1, 2, 3}, {4, 6, 11}).value(); }, {96.0, 136.0, {2.5, 4.0, 7.0}}},
      {"cylinder r 10 h 20", [&] { return kMassModeler.make_cylinder({1, 2, 3}, {0, 0, 1}, r, h).value(); },
       {2000.0 * kPi, 600.0 * kPi, {1, 2, 13}}},
      {"tilted cylinder", [&] { return kMassModeler.make_cylinder({1, 2, 3}, {1, 1, 1}, r, h).value(); },
       {2000.0 * kPi, 600.0 * kPi, Point3{1, 2, 3} + Vector3{1, 1, 1} * (10.0 / std::sqrt(3.0))}},
      {"extruded rounded loop", [&] {
         const auto face = kMassModeler.face_from_profile(xy_frame(), loop.path(), {});
         return kMassModeler.extrude(face.value(), {0, 0, h}).value();
       },
       {loop_area * h, 2.0 * loop_area + loop_perimeter * h, {0, 0, h / 2.0}}},
      {"sphere r 10", [&] { return kMassModeler.make_sphere({-1, 2, 0.5}, r).value(); },
       {4000.0 * kPi / 3.0, 400.0 * kPi, {-1, 2, 0.5}}},
      {"cone", [&] {
         const auto face = kMassModeler.face_from_profile(xz_plane(), polygon({{0, 0}, {r, 0}, {0, h}}), {});
         return kMassModeler.revolve(face.value(), {0, 0, 0}, {0, 0, 1}, 360).value();
       },
       {kPi * r * r * h / 3.0, kPi * r * r + kPi * r * std::hypot(r, h), {0, 0, h / 4.0}}},
      {"torus", [] {
         const auto disc = kMassModeler.face_from_profile(xy_frame(), profile::Circle{{10, 0}, 2}, {});
         return kMassModeler.revolve(disc.value(), {0, 0, 0}, {0, 1, 0}, 360).value();
       },
       {80.0 * kPi * kPi, 80.0 * kPi * kPi, {0, 0, 0}}},
      {"quarter ring", [&] {
         const auto face = kMassModeler.face_from_profile(xz_plane(), polygon({{r1, 0}, {r2, 0}, {r2, t}, {r1, t}}), {});
         return kMassModeler.revolve(face.value(), {0, 0, 0}, {0, 0, 1}, 90).value();
       },
       {kPi / 4.0 * (r2 * r2 - r1 * r1) * t,
        kPi / 2.0 * (r2 * r2 - r1 * r1) + kPi / 2.0 * (r1 + r2) * t + 2.0 * (r2 - r1) * t,
        {sector_x, sector_x, t / 2.0}}},
      {"cut plate", [] {
         const auto face = kMassModeler.face_from_profile(
             xy_frame(), polygon({{0, 0}, {40, 0}, {40, 20}, {0, 20}}), {profile::Circle{{10, 10}, 4}});
         const auto blank = kMassModeler.extrude(face.value(), {0, 0, 10});
         const auto tool = kMassModeler.make_cylinder({30, 10, -5}, {0, 0, 1}, 3, 20);
         return kMassModeler.boolean(blank.value(), tool.value(), boolean::BooleanOp::Cut).value();
       },
       {plate_volume, 2.0 * (800.0 - 25.0 * kPi) + 1200.0 + 140.0 * kPi, {plate_x, 10.0, 5.0}}},
      {"rounded box", [&] {
         const BodyHandle box = kMassModeler.make_box({0, 0, 0}, {10, 6, 4}).value();
         return kMassModeler.blend_edges(box, vertical_edge_at(box, 10, 6), false, 2.0).value();
       },
       {240.0 - cut * 4.0, 248.0 - 2.0 * 2.0 * 4.0 + kPi * 4.0 - 2.0 * cut,
        // The rounded corner's region moves the centre by its missing moment.
        {(240.0 * 5.0 - cut * 4.0 * (10.0 - 2.0 * (10.0 - 3.0 * kPi) / (12.0 - 3.0 * kPi))) / (240.0 - cut * 4.0),
         (240.0 * 3.0 - cut * 4.0 * (6.0 - 2.0 * (10.0 - 3.0 * kPi) / (12.0 - 3.0 * kPi))) / (240.0 - cut * 4.0),
         2.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BodyHandle body = c.body();
    const auto props = kMassModeler.body_mass_properties(body);
    ASSERT_TRUE(props.has_value()) << props.error().message;
    const Expected& e = c.expected;
    EXPECT_NEAR(props->volume, e.volume, 1e-12 * e.volume);
    EXPECT_NEAR(props->area, e.area, 1e-12 * e.area);
    const double size = std::cbrt(e.volume);
    EXPECT_NEAR(props->centroid.x, e.centroid.x, 1e-12 * size);
    EXPECT_NEAR(props->centroid.y, e.centroid.y, 1e-12 * size);
    EXPECT_NEAR(props->centroid.z, e.centroid.z, 1e-12 * size);
    // Every face served over its exact geometry, none left to a mesh.
    const auto& solid = **topology::solid_of(body);
    EXPECT_TRUE(meshing::exact_solid_integrals(solid.boundaries, {}).unserved.empty());
  }
}

// The integrals of a whole untrimmed patch by a tensor Gauss rule of 32 x 32
// points on every pair of knot spans, about the origin.
meshing::SurfaceIntegrals whole_patch(const geometry::NurbsSurface& s, bool orientation) {
  const auto [ur, vr] = geometry::bspline_surface_parameter_range(s);
  const auto spans = [](const geometry::KnotVec& k, std::pair<double, double> range) {
    std::vector<double> out{range.first};
    for (const double x : k) {
      if (x > out.back() && x <= range.second) out.push_back(x);
    }
    return out;
  };
  const std::vector<double> us = spans(s.knot_vecs.first, ur);
  const std::vector<double> vs = spans(s.knot_vecs.second, vr);
  const core::QuadratureRule rule = core::gauss_legendre_rule(32);
  meshing::SurfaceIntegrals sum;
  for (std::size_t i = 0; i + 1 < us.size(); ++i) {
    for (std::size_t j = 0; j + 1 < vs.size(); ++j) {
      const double du = us[i + 1] - us[i];
      const double dv = vs[j + 1] - vs[j];
      for (std::size_t a = 0; a < rule.nodes.size(); ++a) {
        for (std::size_t b = 0; b < rule.nodes.size(); ++b) {
          const auto d = geometry::nurbs_surface_first_ders(s, us[i] + du * rule.nodes[a], vs[j] + dv * rule.nodes[b]);
          const double w = du * dv * rule.weights[a] * rule.weights[b];
          sum = sum + meshing::integrands({d.point, d.uder, d.vder}, Point3::origin()) * w;
        }
      }
    }
  }
  if (!orientation) {
    sum.volume = -sum.volume;
    sum.moment = -sum.moment;
  }
  return sum;
}

TEST(ModelerMassProperties, LoftMatchesAnIndependentIntegrationOfItsPatches) {
  const std::vector<sections::PlanarProfile> sections = {
      {{}, profile::Circle{{0, 0}, 10}, xy_frame(0)},
      {{}, profile::Circle{{1, 0}, 6}, xy_frame(20)},
      {{}, profile::Circle{{0, 2}, 8}, xy_frame(35)},
  };
  const BodyHandle loft = kMassModeler.loft(sections, false).value();
  const auto props = kMassModeler.body_mass_properties(loft);
  ASSERT_TRUE(props.has_value()) << props.error().message;

  // The side patches are untrimmed: integrate them whole. The flat ends are
  // discs of radius 10 at z = 0 (facing down) and 8 about (0, 2) at z = 35.
  meshing::SurfaceIntegrals reference;
  std::size_t patches = 0;
  for (const topology::Face& face : (*topology::solid_of(loft))->boundaries.at(0).faces) {
    const geometry::Surface surface = face.surface();
    if (const auto* nurbs = std::get_if<geometry::NurbsSurface>(&static_cast<const geometry::Surface::variant&>(surface))) {
      reference = reference + whole_patch(*nurbs, face.orientation);
      ++patches;
    }
  }
  ASSERT_GT(patches, 0u);
  const double top_area = 64.0 * kPi;
  reference.volume += 35.0 * top_area / 3.0;
  reference.area += 100.0 * kPi + top_area;
  reference.moment += Vector3{0.0, 2.0, 35.0} * (35.0 * top_area / 4.0);

  EXPECT_NEAR(props->volume, reference.volume, 1e-9 * reference.volume);
  EXPECT_NEAR(props->area, reference.area, 1e-9 * reference.area);
  const Vector3 centroid = reference.moment / reference.volume;
  EXPECT_NEAR(props->centroid.x, centroid.x, 1e-9 * 35.0);
  EXPECT_NEAR(props->centroid.y, centroid.y, 1e-9 * 35.0);
  EXPECT_NEAR(props->centroid.z, centroid.z, 1e-9 * 35.0);
}


// A box cut by a torus whose tube passes a box edge 1.5e-4 inside it (seed 43
// of the random STEP cases with every kind of operand): one face of the tube
// is bounded by the box's edge and measured over its mesh, and the vertex
// where that edge meets the tube's crossing with a box face stands 2.9e-4
// off the crossing. The crossing's curve, located on both surfaces, ends
// that far from its vertex, and the box face's exact integrals left the
// boundary open there: 6.2e-3 (3.8e-6 of the volume) too large, where OCCT
// reads the exported file within 1e-8 of the meshes. The body's volume
// against every face measured over its meshes at two chord tolerances,
// extrapolated as the mass properties extrapolate them. (The cut now leaves
// out the curves along that edge, and its crossings meet where the edge
// pierces the tube: the result holds that vertex no longer, and the test
// holds its volume against its meshes.)
TEST(ModelerMassProperties, EdgeEndingOffItsCurveKeepsTheBoundaryClosed) {
  const random_cases::Case c = random_cases::case_of(kMassModeler, 43, true);
  const auto cut = kMassModeler.boolean(c.a.body, c.b.body, c.op);
  ASSERT_TRUE(cut.has_value()) << cut.error().message;
  const auto props = kMassModeler.body_mass_properties(*cut);
  ASSERT_TRUE(props.has_value()) << props.error().message;
  std::vector<topology::Face> faces;
  for (const auto& shell : (**topology::solid_of(*cut)).boundaries) faces.insert(faces.end(), shell.faces.begin(), shell.faces.end());
  const auto meshed_volume = [&](double tolerance) {
    double volume = 0.0;
    for (const meshing::MeshedFace& face : meshing::sample_faces(faces, tolerance).faces) {
      const auto mesh = face.mesh ? face.mesh->copy() : std::nullopt;
      EXPECT_TRUE(mesh.has_value());
      if (mesh) volume += mesh::face_mesh_integrals(*mesh, face.orientation).volume;
    }
    return volume;
  };
  const double fine = meshed_volume(1e-4);
  const double meshed = fine + (fine - meshed_volume(4e-4)) / 3.0;
  EXPECT_NEAR(props->volume, meshed, 2e-7 * meshed);
}

// The volume of a Boolean of a and b whose vertices and edges lie on the
// surfaces of their faces and whose every face is integrated exactly (each
// checked); NaN where the operation fails.
double checked_boolean_volume(const BodyHandle& a, const BodyHandle& b, boolean::BooleanOp op) {
  const auto result = kMassModeler.boolean(a, b, op);
  EXPECT_TRUE(result.has_value()) << result.error().message;
  if (!result) return std::nan("");
  const auto off = boolean::test::edges_off_faces(*result);
  EXPECT_LE(off.ends, core::kTolerance) << boolean::boolean_op_word(op);
  EXPECT_LE(off.inside, core::kTolerance) << boolean::boolean_op_word(op);
  const auto& shells = (**topology::solid_of(*result)).boundaries;
  EXPECT_TRUE(meshing::exact_solid_integrals(shells, meshing::integration_reference(shells)).unserved.empty())
      << boolean::boolean_op_word(op);
  const auto props = kMassModeler.body_mass_properties(*result);
  EXPECT_TRUE(props.has_value());
  return props ? props->volume : std::nan("");
}


// A torus and a ball (seed 63084 of the random STEP cases with every kind
// of operand) where the ball passes 1.7e-4 beside a corner of the torus's
// faces, on the far side of the two circles meeting there: it crosses one
// circle 2.2e-4 from the corner and the other at a cosine of 0.012, 1.4e-2
// from it. A coarse run took both crossings, found past the ends of the
// corner's edges, for the corner itself: the intersection's vertex stood
// 1.7e-4 off the ball, and the ball's face beside it could not be
// integrated exactly (measured over its mesh, the intersection 6.1e-4,
// 3.9e-5 of its volume, too small).
// Every operation's vertices and edges lie on the surfaces of their faces,
// every face is integrated exactly, and the volumes keep
// inclusion-exclusion with the operands' closed forms.
TEST(ModelerMassProperties, BallPassingATorusCornerKeepsItsVerticesOnTheirFaces) {
  const random_cases::Case c = random_cases::case_of(kMassModeler, 63084, true);
  double big = 0.0, small = 0.0, radius = 0.0;
  ASSERT_EQ(std::sscanf(c.a.text.c_str(), "torus R %lf r %lf", &big, &small), 2) << c.a.text;
  ASSERT_EQ(std::sscanf(c.b.text.c_str(), "sphere r %lf", &radius), 1) << c.b.text;
  const double torus = 2.0 * kPi * kPi * big * small * small;
  const double ball = 4.0 / 3.0 * kPi * radius * radius * radius;
  const auto volume_of = [&](boolean::BooleanOp op) { return checked_boolean_volume(c.a.body, c.b.body, op); };
  const double both = volume_of(boolean::BooleanOp::Intersect);
  const double either = volume_of(boolean::BooleanOp::Union);
  const double torus_less_ball = volume_of(boolean::BooleanOp::Cut);
  EXPECT_GT(both, 1.0);
  EXPECT_NEAR(either + both, torus + ball, 1e-9 * (torus + ball));
  EXPECT_NEAR(torus_less_ball, torus - both, 1e-9 * torus);
}

}  // namespace
}  // namespace lv::interface

namespace lv::interface {
namespace {

// Tori and balls whose meeting curves are traced, against the quadrature of
// their common part: the union is the two volumes less it, the intersection
// is it. A turned torus and a ball (seed 72250 of the random STEP cases with
// every kind of operand) whose crossing passes 1.9e-4 from a corner of the
// torus's faces, taken as the crossings' shared vertex: it stands that far
// off the ball, whose face went to its mesh and left the union 1.36e-3
// (2e-6) small. A ball whose curve with a torus bends back in a hairpin
// (seed 236321). A small ball in the rim of a much larger torus, the union
// computed at the size of both.
TEST(ModelerMassProperties, TorusAndBallWithTracedCrossingsMeetTheirQuadrature) {
  struct Pair {
    std::string name;
    BodyHandle torus;
    BodyHandle ball;
    boolean::test::TorusBallCommon common;
    double torus_volume;
    double ball_volume;
  };
  std::vector<Pair> pairs;
  {
    const random_cases::Case c = random_cases::case_of(kMassModeler, 72250, true);
    const Point3 centre{4.311229954712588, 1.9425264294884403, -2.769058773563863};
    const Vector3 axis{0.971253002741706, 0.21025213641489215, -0.11163173293554629};
    const double big = 4.569986540307959;
    const double small = 1.7048876571839784;
    const Point3 at{2.138917810540764, -0.1636218640650069, -0.5196742913474539};
    const double radius = 4.950280730980629;
    ASSERT_EQ(c.op, boolean::BooleanOp::Union);
    ASSERT_EQ(c.a.text, fmt::format("torus R {} r {}", big, small));
    ASSERT_EQ(c.b.text, fmt::format("sphere r {}", radius));
    pairs.push_back({"seed 72250", c.a.body, c.b.body, boolean::test::TorusBallCommon(centre, axis, big, small, at, radius),
                     2.0 * kPi * kPi * big * small * small, 4.0 / 3.0 * kPi * radius * radius * radius});
  }
  {
    // The ball's surface nearly touches the tube's inner equator: the
    // meeting curve bends back in a hairpin 0.2 wide beside a corner of the
    // torus's faces. Its retrace took the corner for reached half a step
    // early, on the hairpin's other arm, and its last chord cut across the
    // bend; the curve's points, found in planes normal to that chord, jumped
    // from arm to arm, a ball face was integrated over them and the union
    // came out 1.54 (2.1e-3) small.
    const random_cases::Case c = random_cases::case_of(kMassModeler, 236321, true);
    const Point3 centre{7.6654140428529107, 1.6305411860329038, 3.6606350363352007};
    const Vector3 axis{-0.036046069139682918, 0.3132520368346447, 0.94898569131390154};
    const double big = 5.5620900001581308;
    const double small = 1.5833442978403662;
    const Point3 at{8.1226273264758628, 2.6455755396390837, 3.9299056188537818};
    const double radius = 4.9967579961796371;
    ASSERT_EQ(c.op, boolean::BooleanOp::Union);
    ASSERT_EQ(c.a.text, fmt::format("sphere r {}", radius));
    ASSERT_EQ(c.b.text, fmt::format("torus R {} r {}", big, small));
    pairs.push_back({"seed 236321", c.b.body, c.a.body, boolean::test::TorusBallCommon(centre, axis, big, small, at, radius),
                     2.0 * kPi * kPi * big * small * small, 4.0 / 3.0 * kPi * radius * radius * radius});
  }
  {
    const Point3 at{14.8, 0.3, 0.1};
    const double radius = 0.5;
    const BodyHandle torus = random_cases::turned_profile(kMassModeler, {0, 0, 0}, profile::Circle{{12.0, 0}, 3.0});
    pairs.push_back({"small ball in a torus's rim", torus, random_cases::value(kMassModeler.make_sphere(at, radius)),
                     boolean::test::TorusBallCommon({0, 0, 0}, {0, 0, 1}, 12.0, 3.0, at, radius), 2.0 * kPi * kPi * 12.0 * 9.0,
                     4.0 / 3.0 * kPi * radius * radius * radius});
  }
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    const double common = p.common.volume();
    const double joined = p.torus_volume + p.ball_volume - common;
    const auto measured = [&](boolean::BooleanOp op) {
      const auto body = kMassModeler.boolean(p.torus, p.ball, op);
      EXPECT_TRUE(body.has_value()) << body.error().message;
      if (!body) return std::nan("");
      const auto props = kMassModeler.body_mass_properties(*body);
      EXPECT_TRUE(props.has_value()) << props.error().message;
      return props ? props->volume : std::nan("");
    };
    EXPECT_NEAR(measured(boolean::BooleanOp::Union), joined, 1e-7 * joined);
    EXPECT_NEAR(measured(boolean::BooleanOp::Intersect), common, 1e-7 * common);
  }
}

}  // namespace
}  // namespace lv::interface

namespace lv::interface {
namespace {

// A turned box and a cylinder (seed 305007 of the random STEP cases, the box
// cut by the cylinder) where an edge of the box crosses the plane of the
// cylinder's cap 1.4e-4 off the side and pierces the side just beyond:
// the curve where a side of the box meets the cylinder's side was joined to
// the edge's vertex on the cap, the rim was split there, 1.4e-4 off the
// cylinder, and the side's face was measured over its mesh (the cut
// 1.3e-4, 2.6e-6 of its volume, too small). Every operation's edges lie on their
// faces, every face is integrated exactly, and the volumes keep
// inclusion-exclusion with the operands' closed forms.
TEST(ModelerMassProperties, BoxEdgeCrossingACylinderCapBesideItsRimKeepsTheRimOnTheSide) {
  const random_cases::Case c = random_cases::case_of(kMassModeler, 305007, true);
  double dx = 0.0, dy = 0.0, dz = 0.0, r = 0.0, h = 0.0;
  ASSERT_EQ(std::sscanf(c.a.text.c_str(), "box %lf x %lf x %lf", &dx, &dy, &dz), 3) << c.a.text;
  ASSERT_EQ(std::sscanf(c.b.text.c_str(), "cylinder r %lf h %lf", &r, &h), 2) << c.b.text;
  ASSERT_EQ(c.op, boolean::BooleanOp::Cut);
  const double box = dx * dy * dz;
  const double cylinder = kPi * r * r * h;
  const auto volume_of = [&](boolean::BooleanOp op) { return checked_boolean_volume(c.a.body, c.b.body, op); };
  const double both = volume_of(boolean::BooleanOp::Intersect);
  const double either = volume_of(boolean::BooleanOp::Union);
  const double box_less_cylinder = volume_of(boolean::BooleanOp::Cut);
  EXPECT_GT(both, 0.1 * cylinder);
  EXPECT_NEAR(either + both, box + cylinder, 1e-9 * (box + cylinder));
  EXPECT_NEAR(box_less_cylinder, box - both, 1e-9 * box);
}

}  // namespace
}  // namespace lv::interface
