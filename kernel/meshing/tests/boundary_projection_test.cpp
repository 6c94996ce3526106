#include "kernel/meshing/boundary_projection.hpp"

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_nets.hpp"

namespace lv::meshing {
namespace {

using lv::core::kTwoPi;

const geometry::Surface kSphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 1}};

MeshedEdge edge_without_polyline() {
  const topology::Vertex a({0, 0, 0});
  const topology::Vertex b({1, 0, 0});
  return MeshedEdge{0, {a, b}, true, nullptr};
}

MeshedEdge edge_of(std::vector<core::Point3> points, bool orientation = true) {
  MeshedEdge edge = edge_without_polyline();
  edge.orientation = orientation;
  edge.polyline = std::make_shared<EdgePolyline>(std::move(points));
  return edge;
}

// Points of the sphere along u = polar at longitudes from v0 to v1.
std::vector<core::Point3> latitude(double polar, double v0, double v1, int steps) {
  std::vector<core::Point3> out;
  for (int i = 0; i <= steps; ++i) out.push_back(geometry::surface_subs(kSphere, polar, v0 + (v1 - v0) * i / steps));
  return out;
}

std::vector<core::Point3> meridian(double v, double u0, double u1, int steps) {
  std::vector<core::Point3> out;
  for (int i = 0; i <= steps; ++i) out.push_back(geometry::surface_subs(kSphere, u0 + (u1 - u0) * i / steps, v));
  return out;
}

// Every point, a pole step's too (it carries the pole's position), lies
// where the surface puts its (u, v).
void expect_on_surface(const geometry::Surface& surface, const ParameterPolyline& line) {
  for (const auto& p : line) {
    const core::Point3 s = geometry::surface_subs(surface, p.u, p.v);
    EXPECT_TRUE(same_point_within(s, {p.x, p.y, p.z}, 1e-6)) << "at (" << p.u << ", " << p.v << ")";
  }
}

TEST(WirePolyline, JoinsEdgesInWireOrder) {
  const core::Point3 a{0, 0, 0}, b{1, 0, 0}, c{2, 0, 0}, d{2, 1, 0}, e{0, 1, 0};
  const MeshedEdge missing = edge_without_polyline();
  const std::vector<MeshedEdge> wire = {
      edge_of({a, b, c}),
      edge_of({e}),  // one point: contributes nothing
      edge_of({e, d, c}, false),
      missing,
      edge_of({e, a}),
  };
  const WirePolyline w = wire_polyline(wire);
  EXPECT_EQ(w.points, (std::vector<core::Point3>{a, b, c, d, e}));
  EXPECT_EQ(w.edge_starts, (std::vector<std::size_t>{0, 2, 4}));
  EXPECT_EQ(oriented_edge_points(wire[2]), (std::vector<core::Point3>{c, d, e}));
  EXPECT_TRUE(oriented_edge_points(missing).empty());
}

TEST(WirePolyline, KnownParametersFollowTheirPoints) {
  // Known parameters stay with their points through a reversed edge; the
  // points of edges that know none, before and after, are unknown.
  const core::Point3 a{0, 0, 0}, b{1, 0, 0}, c{2, 0, 0}, d{2, 1, 0}, e{0, 1, 0};
  const auto known_at = [](double x) { return EdgePointParameters{{core::Point2{x, -x}, core::Point2{-x, x}}}; };
  MeshedEdge backwards = edge_of({e, d, c}, false);
  backwards.polyline = std::make_shared<EdgePolyline>(std::vector<core::Point3>{e, d, c},
                                                      std::vector<EdgePointParameters>{known_at(4), known_at(3),
                                                                                       known_at(2)});
  const WirePolyline w = wire_polyline({edge_of({a, b, c}), backwards, edge_of({e, a})});
  ASSERT_EQ(w.points, (std::vector<core::Point3>{a, b, c, d, e}));
  ASSERT_EQ(w.known.size(), w.points.size());
  const std::array<double, 5> expected{std::nan(""), std::nan(""), 2, 3, std::nan("")};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(w.known[i].uv[0].x) && std::isnan(w.known[i].uv[1].y));
    } else {
      EXPECT_EQ(w.known[i].uv[0], (core::Point2{expected[i], -expected[i]}));
      EXPECT_EQ(w.known[i].uv[1], (core::Point2{-expected[i], expected[i]}));
    }
  }
  // A wire whose edges know nothing carries no known parameters.
  EXPECT_TRUE(wire_polyline({edge_of({a, b, c}), edge_of({c, a})}).known.empty());
}

TEST(ProjectFaceWires, KnownParametersStandForTheSearchOnlyWhereTheyLiftOntoThePoint) {
  // A latitude circle of the sphere whose points know parameters a little
  // off their foot points (1e-7 along the longitude, well within the model
  // tolerance): the first pass takes them bit for bit. Parameters that lift
  // farther than the model tolerance, a period away along the angle, or met
  // by the robust search or a first pass without a model tolerance, leave
  // every point to the search. The cases run on the same points one after
  // another, so that a wire remembered with other known parameters shows.
  constexpr int kSteps = 8;
  const std::vector<core::Point3> first = latitude(1.0, 0.0, std::numbers::pi, kSteps);
  const std::vector<core::Point3> second = latitude(1.0, std::numbers::pi, kTwoPi, kSteps);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto known_along = [&](double v0, double shift_u, double shift_v, int slot) {
    std::vector<EdgePointParameters> known;
    for (int i = 0; i <= kSteps; ++i) {
      const core::Point2 uv{1.0 + shift_u, v0 + std::numbers::pi * i / kSteps + shift_v};
      // Slot 2: the face's parameters second, after another surface's,
      // which never lift onto the point.
      const core::Point2 other = slot == 2 ? core::Point2{uv.x + 0.5, uv.y} : core::Point2{nan, nan};
      known.push_back({{slot == 0 ? uv : other, slot != 0 ? uv : core::Point2{nan, nan}}});
    }
    return known;
  };
  const auto wire_with = [&](double shift_u, double shift_v, int slot) {
    std::vector<MeshedEdge> wire{edge_of(first), edge_of(second)};
    wire[0].polyline = std::make_shared<EdgePolyline>(first, known_along(0.0, shift_u, shift_v, slot));
    wire[1].polyline = std::make_shared<EdgePolyline>(second, known_along(std::numbers::pi, shift_u, shift_v, slot));
    return wire;
  };
  const SearchSettings first_pass{100, 1e-3, PointSearch::FirstPass};
  struct Case {
    const char* name;
    double shift_u;
    double shift_v;
    int slot;
    SearchSettings settings;
    bool taken;
  };
  const Case cases[] = {
      {"lifting within the tolerance, first surface", 0.0, 1e-7, 0, first_pass, true},
      {"lifting within the tolerance, second surface", 0.0, 1e-7, 1, first_pass, true},
      {"the second surface's, after the first surface's that miss", 0.0, 1e-7, 2, first_pass, true},
      {"lifting farther than the tolerance", 0.01, 0.0, 0, first_pass, false},
      {"a period away along the longitude", 0.0, kTwoPi + 1e-5, 0, first_pass, false},
      {"without a model tolerance", 0.0, 1e-7, 0, {100, 0.0, PointSearch::FirstPass}, false},
      {"the robust search", 0.0, 1e-7, 0, {100, 0.0, PointSearch::Robust}, false},
  };
  geometry::forget_digest_memos();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = project_face_wires(kSphere, {wire_with(c.shift_u, c.shift_v, c.slot)}, 0.01, c.settings);
    ASSERT_TRUE(lines.has_value());
    const ParameterPolyline& line = lines->front();
    ASSERT_EQ(line.size(), 2u * kSteps + 1);
    for (int k = 0; k < 2 * kSteps; ++k) {
      const double v = std::numbers::pi * k / kSteps;
      // The known longitude as the edge's point holds it.
      const double known_v = (k < kSteps ? 0.0 : std::numbers::pi) + std::numbers::pi * (k % kSteps) / kSteps;
      if (c.taken) {
        EXPECT_EQ(line[k].u, 1.0) << k;
        EXPECT_EQ(line[k].v, known_v + c.shift_v) << k;
      } else {
        EXPECT_NEAR(line[k].u, 1.0, 1e-9) << k;
        EXPECT_NEAR(std::remainder(line[k].v - v, kTwoPi), 0.0, 1e-9) << k;
        // Not the known parameters.
        EXPECT_GT(std::fabs(line[k].u - (1.0 + c.shift_u)) + std::fabs(std::remainder(line[k].v - (known_v + c.shift_v), kTwoPi)),
                  1e-8)
            << k;
      }
    }
    expect_on_surface(kSphere, line);
  }
  geometry::forget_digest_memos();
}

TEST(ProjectFaceWires, LatitudeCircleRunsOnceAroundTheAngle) {
  // Two half circles at polar angle 1, starting at longitude 0.
  const std::vector<MeshedEdge> wire = {edge_of(latitude(1.0, 0.0, std::numbers::pi, 8)),
                                        edge_of(latitude(1.0, std::numbers::pi, kTwoPi, 8))};
  const auto lines = project_face_wires(kSphere, {wire}, 0.01, 100, 0.0);
  ASSERT_TRUE(lines.has_value());
  ASSERT_EQ(lines->size(), 1u);
  const ParameterPolyline& line = lines->front();
  ASSERT_EQ(line.size(), 17u);  // 16 points and the start visited again, no closing copy
  expect_on_surface(kSphere, line);
  EXPECT_NEAR(std::fabs(line.back().v - line.front().v), kTwoPi, 1e-9);
  double mean = 0.0;
  for (const auto& p : line) {
    EXPECT_NEAR(p.u, 1.0, 1e-9);
    mean += p.v;
  }
  mean /= static_cast<double>(line.size());
  EXPECT_GE(mean, 0.0);
  EXPECT_LT(mean, kTwoPi);
  // Consecutive points never jump across the seam.
  for (std::size_t i = 1; i < line.size(); ++i) EXPECT_LT(std::fabs(line[i].v - line[i - 1].v), 1.0);
}

TEST(ProjectFaceWires, WireThroughAPoleOpensItAndCloses) {
  // North pole, down the meridian v = 0.5, along the latitude to v = 1.5,
  // back up to the pole.
  const std::vector<MeshedEdge> wire = {edge_of(meridian(0.5, 0.0, 1.0, 4)), edge_of(latitude(1.0, 0.5, 1.5, 4)),
                                        edge_of(meridian(1.5, 1.0, 0.0, 4))};
  const auto lines = project_face_wires(kSphere, {wire}, 0.01, 100, 0.0);
  ASSERT_TRUE(lines.has_value());
  const ParameterPolyline& line = lines->front();
  expect_on_surface(kSphere, line);
  // The loop starts on the pole at the longitude it leaves it by (the pole
  // has no longitude of its own), arrives back at the pole at v = 1.5, and
  // closes along the pole line to its first point: the pole line is walked
  // once, from 1.5 back to 0.5.
  ASSERT_GE(line.size(), 14u);
  EXPECT_EQ(line.back(), line.front());
  EXPECT_NEAR(line.front().u, 0.0, 1e-12);
  EXPECT_NEAR(line.front().v, 0.5, 1e-6);
  EXPECT_EQ((core::Point3{line[0].x, line[0].y, line[0].z}), (core::Point3{0, 0, 1}));
  EXPECT_NEAR(line[line.size() - 2].u, 0.0, 1e-9);
  EXPECT_NEAR(line[line.size() - 2].v, 1.5, 1e-6);
  EXPECT_GT(line[1].u, 0.1);
  EXPECT_NEAR(line[1].v, 0.5, 1e-6);
  for (std::size_t i = 1; i + 1 < line.size(); ++i) {
    // The pole is met only at the start and on the way back.
    if (line[i].u < 1e-9) {
      EXPECT_NEAR(line[i].v, 1.5, 1e-6) << i;
    }
  }
}

TEST(ProjectFaceWires, PolesTakeTheLongitudeTheyAreReachedBy) {
  // Lunes from pole to pole in each quarter turn, starting at the north pole
  // (where the search finds longitude 0 or whatever rounding gives): each
  // pole keeps the longitude it is reached by and the loop spans its own
  // quarter turn only.
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const double v0 = k * 1.5707963267948966;
    const double v1 = v0 + 1.5707963267948966;
    const std::vector<MeshedEdge> wire = {edge_of(meridian(v0, 0.0, 3.141592653589793, 6)),
                                          edge_of(meridian(v1, 3.141592653589793, 0.0, 6))};
    const auto lines = project_face_wires(kSphere, {wire}, 0.01, 100, 0.0);
    ASSERT_TRUE(lines.has_value());
    const ParameterPolyline& line = lines->front();
    expect_on_surface(kSphere, line);
    double lo = line.front().v;
    double hi = lo;
    for (const auto& p : line) {
      lo = std::min(lo, p.v);
      hi = std::max(hi, p.v);
    }
    EXPECT_NEAR(hi - lo, 1.5707963267948966, 1e-6);
  }
}

TEST(ProjectFaceWires, AConeSideWalkedFromItsApex) {
  // The side of a cone in quarter turns, each a triangle from the base rim
  // up a generator to the apex and down the next generator: the search for
  // the first point below the apex, started from the apex, could settle on
  // the apex itself (it has every angle), and the quarter was meshed as the
  // whole side. Each point lies where the surface puts its parameters and
  // the loop spans its own quarter turn, whichever way the profile runs.
  const core::Point3 apex{0, 0, 2};
  const core::Point3 rim{1, 0, 0};
  for (const bool from_apex : {false, true}) {
    for (const bool orientation : {true, false}) {
      const geometry::Surface cone = geometry::RevolutionSurface{
          geometry::RevolvedCurve{geometry::Curve{from_apex ? geometry::Line{apex, rim} : geometry::Line{rim, apex}},
                                  geometry::Revolution{{0, 0, 0}, {0, 0, 1}}},
          core::Matrix4::identity(), orientation};
      // Profile parameter and angle of a point given by its height and angle.
      const auto point = [&](double height, double angle) {
        const double r = 1.0 - height / 2.0;
        return core::Point3{r * std::cos(angle), r * std::sin(angle), height};
      };
      const auto along = [&](double h0, double h1, double a0, double a1) {
        std::vector<core::Point3> out;
        for (int i = 0; i <= 6; ++i) {
          const double t = i / 6.0;
          out.push_back(point(h0 + (h1 - h0) * t, a0 + (a1 - a0) * t));
        }
        return out;
      };
      for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "from apex " << from_apex << " orientation " << orientation << " quarter "
                                        << k);
        const double a0 = k * 1.5707963267948966 + 0.3;
        const double a1 = a0 + 1.5707963267948966;
        const std::vector<MeshedEdge> wire = {edge_of(along(0, 2, a0, a0)), edge_of(along(2, 0, a1, a1)),
                                              edge_of(along(0, 0, a1, a0))};
        const auto lines = project_face_wires(cone, {wire}, 0.01, 100, 0.0);
        ASSERT_TRUE(lines.has_value());
        const ParameterPolyline& line = lines->front();
        expect_on_surface(cone, line);
        const int angle = orientation ? 1 : 0;
        double lo = angle == 1 ? line.front().v : line.front().u;
        double hi = lo;
        for (const auto& p : line) {
          lo = std::min(lo, angle == 1 ? p.v : p.u);
          hi = std::max(hi, angle == 1 ? p.v : p.u);
        }
        EXPECT_NEAR(hi - lo, 1.5707963267948966, 1e-6);
      }
    }
  }
}

TEST(ProjectFaceWires, DegenerateWires) {
  // A wire without points fails the face; a wire of one point is visited
  // twice.
  EXPECT_FALSE(project_face_wires(kSphere, {{edge_of({{1, 0, 0}})}}, 0.01, 100, 0.0).has_value());
  EXPECT_FALSE(project_face_wires(kSphere, {{edge_of(latitude(1.0, 0, 1, 4))}, {}}, 0.01, 100, 0.0).has_value());
  const auto single = project_loop_from(kSphere, {geometry::surface_subs(kSphere, 1.0, 2.0)}, {}, 0, std::nullopt,
                                        "head", 0.01);
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(single->size(), 2u);
  EXPECT_EQ(single->front(), single->back());
}

TEST(ProjectFaceWires, ManyWiresGiveTheSameLinesOnAnyThreadCountAndFailAtAnyWire) {
  // A plane with twelve round holes: enough wires to be carried as pool
  // jobs. The lines must not depend on the thread count, and a wire that
  // cannot be carried fails the face wherever it stands.
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  std::vector<std::vector<MeshedEdge>> wires;
  for (int h = 0; h < 12; ++h) {
    std::vector<core::Point3> circle;
    for (int i = 0; i <= 40; ++i) {
      const double a = -kTwoPi * i / 40;
      circle.push_back({3.0 * h + std::cos(a), 2.0 + std::sin(a), 0.0});
    }
    wires.push_back({edge_of(circle)});
  }
  std::optional<std::vector<ParameterPolyline>> one;
  {
    const tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
    one = project_face_wires(plane, wires, 0.01, 100, 0.0);
  }
  // The pooled run carries its wires itself instead of taking the lines
  // the first run left behind.
  geometry::forget_digest_memos();
  const auto pooled = project_face_wires(plane, wires, 0.01, 100, 0.0);
  ASSERT_TRUE(one.has_value());
  ASSERT_TRUE(pooled.has_value());
  ASSERT_EQ(pooled->size(), wires.size());
  EXPECT_EQ(*one, *pooled);
  for (std::size_t w = 0; w < wires.size(); ++w) {
    ASSERT_EQ((*pooled)[w].size(), 41u);
    EXPECT_NEAR((*pooled)[w][0].u, 3.0 * static_cast<double>(w) + 1.0, 1e-9);
    expect_on_surface(plane, (*pooled)[w]);
  }
  for (const std::size_t bad : {std::size_t{0}, std::size_t{5}, wires.size() - 1}) {
    SCOPED_TRACE(testing::Message() << "failing wire " << bad);
    auto broken = wires;
    broken[bad] = {};
    EXPECT_FALSE(project_face_wires(plane, broken, 0.01, 100, 0.0).has_value());
  }
}

TEST(ProjectFaceWires, RememberedLinesAreTheLinesCarriedAnew) {
  // A face met again takes the lines its wires were carried to before. A
  // call that differs from the remembered one in anything its lines depend
  // on must carry its wires anew: each variant, made after the plain call,
  // gives what it gives with nothing remembered. On a bump the search needs
  // several steps, so that their number shows.
  const auto bump = [](double lift) {
    const auto knots = geometry::knot_vector_try_from_sorted({0, 0, 0, 1, 1, 1}).value();
    std::vector<std::vector<core::Point3>> net(3);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) net[i].push_back({0.5 * i, 0.5 * j, (i == 1 && j == 1 ? 1.0 : 0.0) + lift});
    }
    return geometry::Surface{geometry::BsplineSurface<core::Point3>{{knots, knots}, net}};
  };
  const geometry::Surface surface = bump(0.0);
  const geometry::Surface lifted = bump(1e-3);
  std::vector<core::Point3> loop;
  for (int i = 0; i < 8; ++i) {
    const double a = kTwoPi * i / 8;
    loop.push_back(geometry::surface_subs(surface, 0.5 + 0.3 * std::cos(a), 0.5 + 0.3 * std::sin(a)));
  }
  std::vector<core::Point3> nudged = loop;
  nudged[3].x = std::nextafter(nudged[3].x, 2.0);
  struct Call {
    const char* name;
    const geometry::Surface& surface;
    std::vector<MeshedEdge> wire;
    SearchSettings settings;
  };
  const auto run = [](const Call& c) { return project_face_wires(c.surface, {c.wire}, 0.01, c.settings); };
  const Call plain{"plain", surface, {edge_of(loop)}, {}};
  const Call variants[] = {
      {"the same call", surface, {edge_of(loop)}, {}},
      {"another surface", lifted, {edge_of(loop)}, {}},
      {"a point one step off", surface, {edge_of(nudged)}, {}},
      {"the edge used backwards", surface, {edge_of(loop, false)}, {}},
      {"one search step", surface, {edge_of(loop)}, {0, 0.0, PointSearch::FirstPass}},
  };
  geometry::forget_digest_memos();
  const auto plain_fresh = run(plain);
  ASSERT_TRUE(plain_fresh.has_value());
  for (const Call& c : variants) {
    SCOPED_TRACE(c.name);
    geometry::forget_digest_memos();
    static_cast<void>(run(plain));
    const auto after_plain = run(c);
    geometry::forget_digest_memos();
    const auto fresh = run(c);
    EXPECT_EQ(after_plain, fresh);
    if (std::string_view(c.name) != "the same call") {
      EXPECT_NE(fresh, plain_fresh);
    }
  }
  geometry::forget_digest_memos();
}

TEST(ProjectBoundaryPoint, NetPartialsTakenTogetherAreTheSeparateOnes) {
  // The pole tests take both partials of a NURBS net from one evaluation;
  // they must be the bits that surface_uder and surface_vder give, inside,
  // on and beyond the knots, on a rational arc and on a net with a pole row.
  const geometry::NurbsCurve arc = geometry::nurbs_circle_arc(0.0, std::numbers::pi / 2);
  geometry::NurbsSurface wall;
  wall.knot_vecs = {arc.knot_vec, geometry::KnotVec{{0, 0, 1, 1}}};
  geometry::NurbsSurface cap = wall;
  for (const core::Vector4& c : arc.control_points) {
    wall.control_points.push_back({{4 * c.x, 4 * c.y, -2 * c.w, c.w}, {4 * c.x, 4 * c.y, 3 * c.w, c.w}});
    cap.control_points.push_back({{0, 0, c.w, c.w}, {4 * c.x, 4 * c.y, c.w, c.w}});
  }
  const auto bits = [](const core::Vector3& d) {
    return std::array{std::bit_cast<std::uint64_t>(d.x), std::bit_cast<std::uint64_t>(d.y),
                      std::bit_cast<std::uint64_t>(d.z)};
  };
  for (const geometry::NurbsSurface& net : {wall, cap}) {
    const geometry::Surface surface = net;
    for (const double u : {0.0, 0.1, 1.0 / 3.0, 0.5, 1.0, -0.25, 1.5}) {
      for (const double v : {0.0, 0.3, 1.0, 1.25}) {
        SCOPED_TRACE(testing::Message() << "u=" << u << " v=" << v);
        const geometry::RationalFirstDerivatives d = geometry::nurbs_surface_first_ders(net, u, v);
        EXPECT_EQ(bits(d.uder), bits(geometry::surface_uder(surface, u, v)));
        EXPECT_EQ(bits(d.vder), bits(geometry::surface_vder(surface, u, v)));
      }
    }
  }
}

TEST(ProjectBoundaryPoint, SearchesTakingThePoleTestsEvaluationAnswerAsWithout) {
  // Each point's search starts where the pole tests of the point before
  // evaluated the net, and takes that evaluation. The points are carried as
  // they would be with nothing handed on, bit for bit: on a cylinder side and
  // on a quarter disc walked through its pole (where the searches after the
  // pole start unhinted), with points a little off the surface so that the
  // searches take steps.
  const geometry::NurbsCurve arc = geometry::nurbs_circle_arc(0.0, std::numbers::pi / 2);
  geometry::NurbsSurface sector;
  sector.knot_vecs = {arc.knot_vec, geometry::KnotVec{{0, 0, 1, 1}}};
  for (const core::Vector4& c : arc.control_points) sector.control_points.push_back({{0, 0, 0, c.w}, {c.x, c.y, 0, c.w}});
  const geometry::Surface side = geometry::extrusion_to_nurbs(geometry::nurbs_unit_circle(), {0, 0, 2});
  const geometry::Surface disc = sector;
  const auto bits = [](const ParameterPolyline& line) {
    std::vector<std::uint64_t> out;
    for (const auto& p : line) {
      for (const double x : {p.u, p.v, p.x, p.y, p.z}) out.push_back(std::bit_cast<std::uint64_t>(x));
    }
    return out;
  };
  struct Case {
    const char* name;
    const geometry::Surface& surface;
    std::vector<core::Point2> at;
  };
  std::vector<core::Point2> round_the_side, through_the_pole;
  for (int i = 0; i < 24; ++i) round_the_side.push_back({3.9 * i / 24.0, 0.3 + 0.05 * (i % 5)});
  for (int i = 0; i <= 4; ++i) through_the_pole.push_back({0.0, 1.0 - i / 4.0});
  for (int i = 1; i <= 4; ++i) through_the_pole.push_back({i / 4.0, i / 4.0});
  for (int i = 0; i <= 4; ++i) through_the_pole.push_back({1.0 - i / 8.0, 1.0});
  const Case cases[] = {{"cylinder side", side, round_the_side}, {"quarter disc", disc, through_the_pole}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectionAttempt handing_on{c.surface, {}, 0.01, closed_directions(c.surface), "head", 0, c.at.size(),
                                 std::nullopt, std::nullopt};
    ProjectionAttempt plain = handing_on;
    ParameterPolyline got, expected;
    for (std::size_t i = 0; i < c.at.size(); ++i) {
      const double off = 1e-7 * static_cast<double>(i % 3);
      const core::Point3 p = geometry::surface_subs(c.surface, c.at[i].x, c.at[i].y) + core::Vector3{off, -off, off};
      plain.second.reset();
      ASSERT_TRUE(project_boundary_point(plain, p, expected));
      ASSERT_TRUE(project_boundary_point(handing_on, p, got));
    }
    EXPECT_EQ(bits(got), bits(expected));
  }
}

TEST(ProjectFaceWires, ANetSectorWalkedThroughItsPole) {
  // A rational quarter disc whose v = 0 column is its centre: u runs along
  // the arc, v out from the centre, and the pole line is v = 0. The wire
  // leaves the centre along u = 0, runs round the rim and comes back along
  // u = 1. The line steps along the pole line once, at the centre, from
  // u = 1 back to u = 0, and nowhere else; leaving the centre along v is no
  // pole step.
  const geometry::NurbsCurve arc = geometry::nurbs_circle_arc(0.0, std::numbers::pi / 2);
  geometry::NurbsSurface sector;
  sector.knot_vecs = {arc.knot_vec, geometry::KnotVec{{0, 0, 1, 1}}};
  for (const core::Vector4& c : arc.control_points) sector.control_points.push_back({{0, 0, 0, c.w}, {c.x, c.y, 0, c.w}});
  const geometry::Surface surface = sector;
  const auto at = [&](double u, double v) { return geometry::surface_subs(surface, u, v); };
  std::vector<core::Point3> out, rim, back;
  for (int i = 0; i <= 4; ++i) out.push_back(at(0.0, i / 4.0));
  for (int i = 0; i <= 4; ++i) rim.push_back(at(i / 4.0, 1.0));
  for (int i = 0; i <= 4; ++i) back.push_back(at(1.0, 1.0 - i / 4.0));
  const auto lines = project_face_wires(surface, {{edge_of(out), edge_of(rim), edge_of(back)}}, 0.01, 100, 0.0);
  ASSERT_TRUE(lines.has_value());
  const ParameterPolyline& line = lines->front();
  expect_on_surface(surface, line);
  std::size_t pole_steps = 0;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const bool same_place = line[i].x == line[i - 1].x && line[i].y == line[i - 1].y && line[i].z == line[i - 1].z;
    if (same_place && line[i] != line[i - 1]) {
      ++pole_steps;
      EXPECT_NEAR(line[i].v, 0.0, 1e-9) << i;
      EXPECT_NEAR(std::fabs(line[i].u - line[i - 1].u), 1.0, 1e-9) << i;
    }
  }
  EXPECT_EQ(pole_steps, 1u);
  for (const auto& p : line) {
    if (p.v > 1e-9 && p.v < 1.0 - 1e-9) {
      EXPECT_TRUE(std::fabs(p.u) < 1e-9 || std::fabs(p.u - 1.0) < 1e-9) << "(" << p.u << ", " << p.v << ")";
    }
  }
}

TEST(ProjectBoundaryPoint, PoleStepsAndClosedRangeSnapping) {
  // Raw parameters come in through the seed slot.
  std::vector<core::Point2> tube_points;
  std::vector<std::vector<core::Point3>> cps;
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}}) {
    cps.push_back({{x, y, 0}, {x, y, 1}});
  }
  const geometry::Surface tube = geometry::BsplineSurface<core::Point3>{
      {geometry::knot_vector_try_from_sorted({0, 0, 1, 2, 3, 4, 4}).value(),
       geometry::knot_vector_try_from_sorted({0, 0, 1, 1}).value()},
      cps};
  struct Case {
    const char* name;
    const geometry::Surface* surface;
    std::optional<core::Point2> previous;
    core::Point2 seed;
    core::Point2 at;  // the point is S(at)
    std::vector<core::Point2> expected;
  };
  const Case cases[] = {
      {"off the pole: one point", &kSphere, core::Point2{0.1, 0.3}, {0.2, 1.0}, {0.2, 1.0}, {{0.2, 1.0}}},
      {"from the pole: pole step", &kSphere, core::Point2{0.0, 0.3}, {0.2, 1.0}, {0.2, 1.0}, {{0.0, 1.0}, {0.2, 1.0}}},
      {"no previous point", &kSphere, std::nullopt, {0.2, 1.0}, {0.2, 1.0}, {{0.2, 1.0}}},
      {"snapped to the side of the previous point", &tube, core::Point2{3.8, 0.5}, {-0.1, 0.5}, {3.9, 0.5},
       {{3.9, 0.5}}},
      {"outside by more than the period: left alone", &tube, core::Point2{3.8, 0.5}, {-5.0, 0.5}, {3.9, 0.5},
       {{-5.0, 0.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Point3 p = geometry::surface_subs(*c.surface, c.at.x, c.at.y);
    ProjectionAttempt attempt{*c.surface, {}, 0.01, closed_directions(*c.surface), "head", 0, 1, c.previous, c.seed};
    ParameterPolyline out;
    ASSERT_TRUE(project_boundary_point(attempt, p, out));
    ASSERT_EQ(out.size(), c.expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_NEAR(out[i].u, c.expected[i].x, 1e-6);
      EXPECT_NEAR(out[i].v, c.expected[i].y, 1e-6);
      // The point itself carries its position, a pole step the pole's.
      const core::Point3 at = i + 1 == out.size() ? p : geometry::surface_subs(*c.surface, c.previous->x, c.previous->y);
      EXPECT_EQ((core::Point3{out[i].x, out[i].y, out[i].z}), at);
    }
    ASSERT_TRUE(attempt.previous.has_value());
    EXPECT_EQ(attempt.previous->x, out.back().u);
    EXPECT_FALSE(attempt.seed.has_value());
  }
  // A raw coordinate that is not finite is refused.
  ProjectionAttempt attempt{kSphere, {}, 0.01, closed_directions(kSphere), "head", 0, 1, std::nullopt,
                            core::Point2{std::nan(""), 1.0}};
  ParameterPolyline out;
  EXPECT_FALSE(project_boundary_point(attempt, {0, 0, 1}, out));
  EXPECT_TRUE(attempt.failed);
  EXPECT_TRUE(out.empty());
}

TEST(SeedCandidates, ScoreByDerivativeLengths) {
  const core::Point3 p = geometry::surface_subs(kSphere, 1.0, 2.0);
  const auto c = point_seed_candidate(kSphere, {}, 3, p);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->index, 3u);
  // |Su|^2 + |Sv|^2 = 1 + sin^2(u) on the unit sphere.
  EXPECT_NEAR(c->score, 1.0 + std::sin(1.0) * std::sin(1.0), 1e-9);
  EXPECT_FALSE(vertex_seed_candidate(kSphere, {}, {p}, 1).has_value());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
    out.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  return out;
}

TEST(ProjectFaceWires, LadderTriesEveryRungAndReportsEachFailure) {
  // Points A, B, C and one that is not a number: every attempt fails at it.
  // Edge starts 0 and 2 give the edge-seed start C; on a plane every seed
  // scores the same, so the brute-seed start is the later of B and C.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const core::Point3 a{0.2, 0.2, 0}, b{0.5, 0.2, 0}, c{0.5, 0.5, 0};
  const std::vector<MeshedEdge> wire = {edge_of({a, b, c}), edge_of({c, {nan, nan, nan}, a})};
  // An empty value turns the lines on.
  ::setenv("KN_DEBUG_BOUNDARY_PROJECTION", "", 1);
  std::optional<std::vector<ParameterPolyline>> result;
  ::testing::internal::CaptureStderr();
  // On a thread of its own so that the face label is this test's.
  std::thread job([&] {
    note_current_face(5);
    result = project_face_wires(plane, {wire}, 0.01, 100, 0.0);
  });
  job.join();
  const auto lines = lines_of(::testing::internal::GetCapturedStderr());
  ::unsetenv("KN_DEBUG_BOUNDARY_PROJECTION");
  EXPECT_FALSE(result.has_value());
  ASSERT_EQ(lines.size(), 4u);
  const std::string prefixes[] = {
      "BPROJ_FAIL face=5 attempt=head start=0 vertex=3/4 stage=solver-none point=(NaN,NaN,NaN) prev_uv=(",
      "BPROJ_FAIL face=5 attempt=edge-seed start=2 vertex=3/4 stage=solver-none point=(NaN,NaN,NaN) prev_uv=(",
      "BPROJ_FAIL face=5 attempt=brute-seed start=2 vertex=3/4 stage=solver-none point=(NaN,NaN,NaN) prev_uv=(",
  };
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].rfind(prefixes[i], 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find(" raw_uv=none "), std::string::npos) << lines[i];
  }
  EXPECT_EQ(lines[3], "BPROJ_OUTCOME face=5 attempt=ladder ok=false");
}

TEST(ProjectionFailureLine, ExactText) {
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::string line = projection_failure_line(plane, "7", "edge-seed", 2, 3, 4, "normalize-rejected",
                                                    {0.25, 0.5, 0.0}, std::nullopt, core::Point2{std::nan(""), 0.5});
  EXPECT_EQ(line,
            "BPROJ_FAIL face=7 attempt=edge-seed start=2 vertex=1/4 stage=normalize-rejected "
            "point=(0.250000000,0.500000000,0.000000000) prev_uv=none raw_uv=(NaN,0.500000000) "
            "urange=[0.000000000,1.000000000] vrange=[0.000000000,1.000000000] period_u=none period_v=none "
            "residual=NaN |du|=NaN |dv|=NaN |point|=0.559017 prev=none "
            "near_uv=(0.250000000,0.500000000) near_dist=0.000000000 near_at_u_edge=false near_at_v_edge=false "
            "wide_uv=(0.250000000,0.500000000) wide_dist=0.000000000 "
            "snp_hint[uv=(0.250000000,0.500000000) dist=0.000000000] "
            "snp_mid[uv=(0.250000000,0.500000000) dist=0.000000000] "
            "surface=lumovessa_kernel_modeling::geometry::surface::Surface\n");
  const std::string with_prev = projection_failure_line(kSphere, "?", "head", 0, 0, 0, "solver-none", {0, 0, 2},
                                                        core::Point2{0.5, 1.0}, std::nullopt);
  EXPECT_NE(with_prev.find("vertex=0/0 "), std::string::npos);
  EXPECT_NE(with_prev.find("prev_uv=(0.500000000,1.000000000) raw_uv=none"), std::string::npos);
  EXPECT_NE(with_prev.find("period_u=none period_v=6.283185307"), std::string::npos);
  EXPECT_NE(with_prev.find("d_u_lo=0.500000000 d_u_hi=2.641592654 d_v_lo=1.000000000 d_v_hi=5.283185307"),
            std::string::npos);
}

}  // namespace
}  // namespace lv::meshing

namespace lv::meshing {
namespace {

// A wire round a patch of the square tube that crosses its seam (u from a
// to a + 0.6 over the range end 4, back to the start): its points' parameters
// run on past the seam without a jump, each giving the point it carries.
// The points past the seam kept the range end's u before (the search from
// the point before stopped at the end of its range), with their own
// positions.
TEST(ProjectFaceWires, AWireAcrossTheSeamOfAClosedSplineTube) {
  std::vector<std::vector<core::Point3>> cps;
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}}) {
    cps.push_back({{x, y, 0}, {x, y, 1}});
  }
  const geometry::Surface tube = geometry::BsplineSurface<core::Point3>{
      {geometry::knot_vector_try_from_sorted({0, 0, 1, 2, 3, 4, 4}).value(),
       geometry::knot_vector_try_from_sorted({0, 0, 1, 1}).value()},
      cps};
  const auto at = [&](double u, double v) { return geometry::surface_subs(tube, std::fmod(u + 8.0, 4.0), v); };
  const auto run = [&](double u0, double u1, double v) {
    std::vector<core::Point3> out;
    for (int i = 0; i <= 10; ++i) out.push_back(at(u0 + (u1 - u0) * i / 10, v));
    return out;
  };
  // Patches across the seam, inside one side, and across the tube's other
  // edges (its crease knots 1, 2 and 3), where a search from the last point
  // stopped at the edge too.
  for (const double from : {3.7, 3.9, 3.5, 1.2, 0.7, 1.9, 2.5}) {
    SCOPED_TRACE(testing::Message() << "from u " << from);
    const double to = from + 0.6;
    const std::vector<MeshedEdge> wire = {edge_of(run(from, to, 0.25)), edge_of({at(to, 0.25), at(to, 0.75)}),
                                          edge_of(run(to, from, 0.75)), edge_of({at(from, 0.75), at(from, 0.25)})};
    const auto lines = project_face_wires(tube, {wire}, 0.01, 100, 0.0);
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), 1u);
    const ParameterPolyline& line = lines->front();
    ASSERT_EQ(line.size(), 23u);  // 22 points and the first again
    double lo = line.front().u;
    double hi = line.front().u;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const ParameterPoint& p = line[i];
      EXPECT_LT(core::distance(at(p.u, p.v), {p.x, p.y, p.z}), 1e-12) << "point " << i << " at u " << p.u;
      if (i > 0) { EXPECT_LT(std::abs(p.u - line[i - 1].u), 0.06 + 1e-9) << "point " << i; }
      lo = std::min(lo, p.u);
      hi = std::max(hi, p.u);
    }
    EXPECT_NEAR(hi - lo, 0.6, 1e-9);
  }
}

}  // namespace
}  // namespace lv::meshing
