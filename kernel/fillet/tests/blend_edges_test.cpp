#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/adapter/analytic_recognition.hpp"
#include "kernel/adapter/edge_neighbourhood.hpp"
#include "kernel/adapter/shell.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/geometry/surface_nets.hpp"
#include "kernel/fillet/blend_operation.hpp"
#include "kernel/io/step_writer_geometry.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/fillet/tests/engine_bodies.hpp"
#include "kernel/fillet/tests/straight_blend_fixtures.hpp"

namespace lv::fillet::test {
namespace {

using lv::core::kPi;

api::BodyHandle box_body(Point3 a, Point3 b) { return modeling::make_box(a, b).value(); }

// The id of the body's edge from a to b, either way round.
std::uint32_t edge_id(const api::BodyHandle& body, Point3 a, Point3 b) {
  const auto faces = shell_faces(body);
  const auto edges = shell_edge_list(faces);
  const auto wanted = edge_between(faces, a, b);
  for (std::size_t i = 0; i < edges.size(); ++i)
    if (edges[i].same(wanted)) return static_cast<std::uint32_t>(i);
  throw std::runtime_error("edge not numbered");
}

// The ids of the edges whose ends both pass the test.
std::vector<std::uint32_t> ids_where(const api::BodyHandle& body, const std::function<bool(Point3, Point3)>& test) {
  const auto edges = shell_edge_list(shell_faces(body));
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (test(edges[i].vertices[0].point(), edges[i].vertices[1].point())) ids.push_back(static_cast<std::uint32_t>(i));
  }
  return ids;
}

// A valid solid that tessellates closed, with the volume within the given
// relative distance of the closed form: 1e-9 where the blends are exact
// cylinders; a blend along a circle is a fitted rolling-ball spline, whose
// own distance from the torus bounds its volume.
void expect_blended(const std::expected<api::BodyHandle, api::KernelError>& result, double volume,
                    double relative = 1e-9) {
  ASSERT_TRUE(result.has_value()) << result.error().message;
  modeling::testing::expect_valid(*result, true);
  modeling::testing::expect_watertight(*result);
  EXPECT_NEAR(body_volume(*result), volume, volume * relative);
}

std::size_t count_kind(const std::vector<topology::Face>& faces, std::size_t surface_kind) {
  std::size_t n = 0;
  for (const auto& f : faces) n += f.surface().index() == surface_kind ? 1 : 0;
  return n;
}

TEST(BlendEdges, TwelveBoxEdgesAreACornerShellForTheBuilder) {
  const auto box = box_body({0, 0, 0}, {100, 60, 40});
  std::vector<std::uint32_t> ids(12);
  for (std::uint32_t i = 0; i < 12; ++i) ids[i] = i;
  const auto result = blend_edges(box, ids, false, 5);
  // Core box, slabs on its faces, quarter cylinders on its edges, sphere
  // octants at its corners.
  const double a = 90, b = 50, c = 30, r = 5;
  const double closed = a * b * c + 2 * r * (a * b + b * c + a * c) + kPi * r * r * (a + b + c) + 4 * kPi * r * r * r / 3;
  EXPECT_NEAR(closed, 235875.3676, 1e-4);
  expect_blended(result, closed);
  EXPECT_EQ(shell_faces(*result).size(), 26u);
}

TEST(BlendEdges, OneBoxEdgeGoesThroughTheEngineAndKeepsItsPlanesAndLines) {
  const auto box = box_body({0, 0, 0}, {100, 60, 40});
  const std::uint32_t id = edge_id(box, {0, 0, 40}, {100, 0, 40});
  const auto result = blend_edges(box, std::vector<std::uint32_t>{id}, false, 5);
  expect_blended(result, 240000 - (1 - kPi / 4) * 25 * 100);
  const auto faces = shell_faces(*result);
  EXPECT_EQ(faces.size(), 7u);
  EXPECT_EQ(count_kind(faces, 0), 6u);  // the box's planes come back as planes
  std::size_t lines = 0;
  for (const auto& e : all_edges(faces)) lines += std::holds_alternative<geometry::Line>(e.curve()) ? 1 : 0;
  EXPECT_EQ(lines, 7u);  // the edges the blend does not reach
  EXPECT_NEAR(body_volume(box), 240000.0, 1e-6);  // the input is untouched
}

TEST(BlendEdges, ChamferOfOneBoxEdge) {
  const auto box = box_body({0, 0, 0}, {100, 60, 40});
  const std::uint32_t id = edge_id(box, {0, 0, 40}, {100, 0, 40});
  expect_blended(blend_edges(box, std::vector<std::uint32_t>{id}, true, 5), 240000 - 12.5 * 100);
}

// A round or a chamfer along straight edges between planes is the profile
// extruded along the edge: each blend face is a net of two columns whose
// round profile is a circle (a cylinder side the shell offsets exactly),
// and the volumes are the closed forms to rounding. Before, the engine laid
// cubics of twelve columns through its sections, which the shell could only
// approximate (the rounded block's shell read 5e-8 off) and which every
// Boolean meshed in hundreds of rows along the straight direction.
TEST(BlendEdges, VerticalBoxEdgesBlendAsExtrudedProfiles) {
  struct Case {
    bool chamfer;
    double size;
  };
  for (const Case c : {Case{false, 8}, Case{false, 3.5}, Case{true, 5}}) {
    SCOPED_TRACE(fmt::format("{} {}", c.chamfer ? "chamfer" : "fillet", c.size));
    const auto box = box_body({0, 0, 0}, {100, 60, 40});
    const auto vertical = ids_where(box, [](Point3 p, Point3 q) { return p.x == q.x && p.y == q.y; });
    ASSERT_EQ(vertical.size(), 4u);
    const double s = c.size;
    const double corner = c.chamfer ? s * s / 2 : (1 - kPi / 4) * s * s;
    const auto result = blend_edges(box, vertical, c.chamfer, s);
    expect_blended(result, 40 * (6000 - 4 * corner), 1e-12);
    if (!result) continue;
    std::size_t blends = 0;
    for (const auto& face : shell_faces(*result)) {
      const geometry::Surface surface = face.surface();
      const auto* net = std::get_if<geometry::NurbsSurface>(&static_cast<const geometry::Surface::variant&>(surface));
      if (net == nullptr) continue;
      ++blends;
      EXPECT_EQ(net->knot_vecs.second.size(), 4u);
      ASSERT_FALSE(net->control_points.empty());
      EXPECT_EQ(net->control_points[0].size(), 2u);
      if (c.chamfer) continue;
      const auto cylinder = geometry::circular_extrusion(*net, 1e-12 * 100);
      ASSERT_TRUE(cylinder.has_value());
      EXPECT_NEAR(cylinder->radius, s, 1e-12 * s);
      EXPECT_NEAR(std::fabs(cylinder->axis.z), 1.0, 1e-15);
    }
    EXPECT_EQ(blends, 4u);
    if (c.chamfer) continue;
    // Shelled 2 thick, open at the top: the inner corners are the same
    // cylinders at s - 2, offset exactly (the volume within 1e-9; the
    // offset of the cubics read 5e-8 off).
    std::vector<std::uint32_t> top;
    const auto faces = shell_faces(*result);
    for (std::size_t i = 0; i < faces.size(); ++i) {
      bool level = true;
      for (const auto& e : faces[i].boundaries[0].edges) {
        for (const auto& v : e.vertices) level = level && std::fabs(v.point().z - 40) < 1e-9;
      }
      if (level) top.push_back(static_cast<std::uint32_t>(i));
    }
    ASSERT_EQ(top.size(), 1u);
    const auto hollow = adapter::shell(*result, top, 2);
    ASSERT_TRUE(hollow.has_value()) << hollow.error().message;
    const double inner = 38 * (96 * 56 - 4 * (1 - kPi / 4) * (s - 2) * (s - 2));
    expect_blended(hollow, 40 * (6000 - 4 * corner) - inner, 1e-9);
  }
}

// One top edge of a box chamfered (the engine leaves the flat strip as a
// patch), then every edge rounded: the builder takes the strip on its plane,
// and the convex result is the body shrunk by r and grown again by a ball of
// radius r. Shrunk, the box is a' x b' x c' (each less 2r) with a chamfer of
// leg t = s + (sqrt 2 - 2) r along a'; Steiner's formula over it, with the
// mean-curvature integral summed over the edges (length x exterior angle / 2).
TEST(BlendEdges, EveryEdgeOfAChamferedBoxRounded) {
  const double a = 30, b = 20, c = 10, s = 2, r = 0.5;
  const auto box = box_body({0, 0, 0}, {a, b, c});
  const auto chamfered = blend_edges(box, std::vector<std::uint32_t>{edge_id(box, {0, 0, c}, {a, 0, c})}, true, s);
  ASSERT_TRUE(chamfered.has_value()) << chamfered.error().message;
  const auto smooth = adapter::smooth_edge_map(shell_faces(*chamfered));
  const auto edges = shell_edge_list(shell_faces(*chamfered));
  std::vector<std::uint32_t> all;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (!smooth.smooth(edges[i])) all.push_back(static_cast<std::uint32_t>(i));
  }
  ASSERT_EQ(all.size(), 15u);
  const double x = a - 2 * r, y = b - 2 * r, z = c - 2 * r;
  const double t = s + (std::sqrt(2.0) - 2) * r;
  const double volume = x * y * z - x * t * t / 2;
  const double area = 2 * (y * z - t * t / 2) + x * (2 * (y + z) - 2 * t + std::sqrt(2.0) * t);
  const double mean = kPi / 4 * (4 * (x + y + z) - 4 * t + 2 * std::sqrt(2.0) * t);
  expect_blended(blend_edges(*chamfered, all, false, r), volume + area * r + mean * r * r + 4 * kPi * r * r * r / 3);
}

TEST(BlendEdges, AShortEdgeTheEngineRefusesFallsBackToTheBuilder) {
  const auto slab = box_body({0, 0, 0}, {3, 10, 10});
  const std::uint32_t id = edge_id(slab, {0, 0, 10}, {3, 0, 10});
  expect_blended(blend_edges(slab, std::vector<std::uint32_t>{id}, false, 2), 300 - (4 - kPi) * 3);

  const auto cube = box_body({0, 0, 0}, {10, 10, 10});
  const auto too_large = blend_edges(cube, std::vector<std::uint32_t>{edge_id(cube, {0, 0, 10}, {10, 0, 10})}, false, 11);
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error().message, "fillet failed: the size is too large for a neighbouring edge");
  EXPECT_EQ(too_large.error().hint, "use a smaller size");
  EXPECT_EQ(too_large.error().kind, api::KernelErrorKind::InvalidArgument);
}

// A plate's top edge rounded or chamfered beside a hole: a 30 x 20 x 10
// plate with a hole of radius 3 at (15, 6), its edge along y = 0 blended,
// alone or with the edge opposite. The blend takes the band of the top face
// within the size of the edge, and the room to the hole is 3: beyond it the
// body came back open, the top face's outer boundary run through the hole's
// rim (by the engine, and by the builder it falls back to). Such a size is
// refused as too large; within the room the blend is built to its closed
// form.
TEST(BlendEdges, APlateEdgeBlendedWiderThanTheRoomToAHoleIsRefused) {
  struct Case {
    bool chamfer;
    bool both;
    double size;
    bool refused;
  };
  const Case cases[] = {{false, false, 4.0, true},  {false, false, 3.2, true}, {true, false, 4.0, true},
                        {false, true, 3.5, true},   {false, false, 2.9, false}, {true, false, 2.9, false},
                        {false, true, 2.5, false}};
  namespace path = modeling::profile;
  const path::Segments outer{{0, 0}, {path::Line{{30, 0}}, path::Line{{30, 20}}, path::Line{{0, 20}}}};
  const auto plate = prism(outer, 10, {path::Circle{{15, 6}, 3}}).value();
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}{}", c.chamfer ? "chamfer" : "round", c.size, c.both ? ", both edges" : ""));
    const auto ids = ids_where(plate, [&](Point3 p, Point3 q) {
      const bool low = p.y < 1e-9 && q.y < 1e-9;
      const bool high = p.y > 20 - 1e-9 && q.y > 20 - 1e-9;
      return p.z > 10 - 1e-9 && q.z > 10 - 1e-9 && (low || (c.both && high));
    });
    ASSERT_EQ(ids.size(), c.both ? 2u : 1u);
    const auto result = blend_edges(plate, ids, c.chamfer, c.size);
    if (c.refused) {
      ASSERT_FALSE(result.has_value()) << "answered, volume " << body_volume(*result);
      EXPECT_EQ(result.error().message, fmt::format("{} failed: the size is too large for a neighbouring edge",
                                                    c.chamfer ? "chamfer" : "fillet"));
      continue;
    }
    const double section = c.chamfer ? c.size * c.size / 2 : (1 - kPi / 4) * c.size * c.size;
    expect_blended(result, 30.0 * 20 * 10 - kPi * 9 * 10 - section * 30 * (c.both ? 2 : 1));
  }
}

// The same where the straight edge runs between a plane and a cylinder: a
// prism 10 high over a profile whose line y = 0 meets, at (30, 0), the arc
// through (45, 10) to (30, 20) (a circle about (1025/30, 10)) in a concave
// corner, a blind hole of radius 1.2 drilled 3 deep into the wall y = 0 at
// (28.5, 5), 0.3 from the edge. The round's section is the region between
// the wall, the circle and the ball touching both, read by Green's theorem
// over its three sides. The band it takes from the wall reaches the hole
// from a size of about 1.55: such a size came back only as an edge the
// blend could not be applied to; it is refused as too large.
TEST(BlendEdges, AWallEdgeBesideACylinderBlendedIntoAHoleIsRefused) {
  namespace path = modeling::profile;
  const path::Segments outer{{0, 0}, {path::Line{{30, 0}}, path::Arc{{45, 10}, {30, 20}}, path::Line{{0, 20}}}};
  const auto drill = modeling::make_cylinder({28.5, -1, 5}, {0, 1, 0}, 1.2, 4).value();
  const auto part = boolean::boolean(prism(outer, 10).value(), drill, boolean::BooleanOp::Cut);
  ASSERT_TRUE(part.has_value()) << part.error().message;
  const auto ids = ids_where(*part, [](Point3 p, Point3 q) {
    return std::fabs(p.x - 30) < 1e-9 && std::fabs(q.x - 30) < 1e-9 && std::fabs(p.y) < 1e-9 && std::fabs(q.y) < 1e-9;
  });
  ASSERT_EQ(ids.size(), 1u);
  const double unblended = body_volume(*part);
  const double cx = 1025.0 / 30, cy = 10, big = 45 - cx;
  // Half of x dy - y dx along a line, and along an arc about o from angle
  // a0 to a1.
  const auto along_line = [](double x0, double y0, double x1, double y1) { return (x0 * y1 - y0 * x1) / 2; };
  const auto along_arc = [](double ox, double oy, double rho, double a0, double a1) {
    return (rho * (ox * (std::sin(a1) - std::sin(a0)) - oy * (std::cos(a1) - std::cos(a0))) + rho * rho * (a1 - a0)) / 2;
  };
  for (const double r : {0.3, 1.0}) {
    SCOPED_TRACE(fmt::format("round {}", r));
    // The ball: r below the wall, r outside the circle; its feet on both.
    const double bx = cx - std::sqrt((big + r) * (big + r) - (cy + r) * (cy + r));
    const double by = -r;
    const double fx = cx + (bx - cx) * big / (big + r);
    const double fy = cy + (by - cy) * big / (big + r);
    const double area = std::fabs(along_line(bx, 0, 30, 0) +
                                  along_arc(cx, cy, big, std::atan2(-cy, 30 - cx), std::atan2(fy - cy, fx - cx)) +
                                  along_arc(bx, by, r, std::atan2(fy - by, fx - bx), std::atan2(-by, 0.0)));
    expect_blended(blend_edges(*part, ids, false, r), unblended + 10 * area);
  }
  for (const auto& [chamfer, size] : {std::pair{false, 2.0}, std::pair{false, 4.0}, std::pair{true, 2.0}}) {
    SCOPED_TRACE(fmt::format("{} {}", chamfer ? "chamfer" : "round", size));
    const auto refused = blend_edges(*part, ids, chamfer, size);
    ASSERT_FALSE(refused.has_value()) << "answered, volume " << body_volume(*refused);
    EXPECT_EQ(refused.error().message, fmt::format("{} failed: the size is too large for a neighbouring edge",
                                                   chamfer ? "chamfer" : "fillet"));
  }
}

// The same where the straight edge is a cone's ruling against a wall
// through its axis: a tube turned from the profile (2, 0) (10, 0) (6, 10)
// (2, 10), its outside the cone of radius 10 - 0.4 z, with a slot cut out of
// the quarter x, y > 0 between z = 4 and 7, and a blind hole of radius 0.5
// drilled 2 deep into the slot's wall y = 0 at (6, 5.5), 1.2 from the
// ruling where the wall meets the cone. The blend's springs on the wall are
// curves. Beyond the room to the hole the builder ran the wall's outer
// boundary through the hole's rim and the body came back open; such a size
// is refused as too large. Within it the hole is left as it was: the blend
// removes the same as without the hole.
TEST(BlendEdges, AConeRulingBlendedIntoAHoleInItsWallIsRefused) {
  namespace path = modeling::profile;
  const modeling::PlaneFrame xz{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  const path::Segments profile{{2, 0}, {path::Line{{10, 0}}, path::Line{{6, 10}}, path::Line{{2, 10}}, path::Line{{2, 0}}}};
  const auto face = modeling::face_from_profile(xz, profile, {});
  ASSERT_TRUE(face.has_value()) << face.error().message;
  const auto turned = modeling::revolve(*face, {0, 0, 0}, {0, 0, 1}, 360);
  ASSERT_TRUE(turned.has_value()) << turned.error().message;
  const auto slotted = boolean::boolean(*turned, box_body({0, 0, 4}, {20, 20, 7}), boolean::BooleanOp::Cut);
  ASSERT_TRUE(slotted.has_value()) << slotted.error().message;
  const double rho = 0.5, depth = 2;
  const auto drill = modeling::make_cylinder({6, 1, 5.5}, {0, -1, 0}, rho, depth + 1).value();
  const auto holed = boolean::boolean(*slotted, drill, boolean::BooleanOp::Cut);
  ASSERT_TRUE(holed.has_value()) << holed.error().message;
  const auto ruling = [](const api::BodyHandle& body) {
    return ids_where(body, [](Point3 p, Point3 q) {
      return std::fabs(p.y) < 1e-9 && std::fabs(q.y) < 1e-9 && p.x > 7 && q.x > 7 && std::fabs(p.z + q.z - 11) < 1e-6;
    });
  };
  ASSERT_EQ(ruling(*slotted).size(), 1u);
  ASSERT_EQ(ruling(*holed).size(), 1u);
  for (const bool chamfer : {false, true}) {
    const std::string_view label = chamfer ? "chamfer" : "fillet";
    SCOPED_TRACE(label);
    const auto plain = blend_edges(*slotted, ruling(*slotted), chamfer, 1.0);
    ASSERT_TRUE(plain.has_value()) << plain.error().message;
    expect_blended(blend_edges(*holed, ruling(*holed), chamfer, 1.0), body_volume(*plain) - kPi * rho * rho * depth);
    const auto refused = blend_edges(*holed, ruling(*holed), chamfer, 1.5);
    ASSERT_FALSE(refused.has_value()) << "answered, volume " << body_volume(*refused);
    EXPECT_EQ(refused.error().message, fmt::format("{} failed: the size is too large for a neighbouring edge", label));
    const auto faces = shell_faces(*holed);
    const auto edges = edges_where(faces, [](Point3 p, Point3 q) {
      return std::fabs(p.y) < 1e-9 && std::fabs(q.y) < 1e-9 && p.x > 7 && q.x > 7 && std::fabs(p.z + q.z - 11) < 1e-6;
    });
    EXPECT_EQ(refusal(straight_edge_blend(faces, edges, 1.5, chamfer, false)),
              (Refusal{false, "the size is too large for a neighbouring edge"}));
  }
}

// The faces of the body held on a torus (a round blend about an axis) or a
// cone (a chamfer about one): the exact blends leave the engine on those
// surfaces, not on the rational patches it builds them as.
std::pair<std::size_t, std::size_t> tori_and_cones(const api::BodyHandle& body) {
  std::pair<std::size_t, std::size_t> n{0, 0};
  for (const auto& face : shell_faces(body)) {
    const geometry::Surface surface = face.surface();
    if (std::holds_alternative<geometry::ToroidalSurface>(surface)) ++n.first;
    if (const auto* rev = std::get_if<geometry::RevolutionSurface>(&surface); rev && io::revolution_as_cone(*rev)) {
      ++n.second;
    }
  }
  return n;
}

// A round or a chamfer along a circle between a plane and a cylinder about
// its axis is the profile turned about the axis: a torus or a cone, exact
// (the volume to rounding; a spline through the sections read 1e-7 off, a
// chamfer's chords on the plane 1e-6 to 2e-5).
TEST(BlendEdges, CylinderTopCircle) {
  struct Case {
    double radius;
    double height;
    bool chamfer;
    double size;
  };
  for (const Case c : {Case{10, 20, false, 2}, Case{10, 20, true, 2}, Case{8.949, 7.896, true, 1.650264},
                       Case{8.949, 7.896, false, 1.650264}}) {
    SCOPED_TRACE(fmt::format("r {} h {} {} {}", c.radius, c.height, c.chamfer ? "chamfer" : "fillet", c.size));
    const auto cylinder = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, c.radius, c.height).value();
    const auto rim = ids_where(cylinder, [&](Point3 p, Point3 q) { return p.z > c.height - 1 && q.z > c.height - 1; });
    ASSERT_EQ(rim.size(), 4u);  // the circle in four quarters
    const double R = c.radius;
    const double s = c.size;
    // Pappus: the corner the blend takes away, turned about the axis.
    const double removed = c.chamfer ? kPi * s * s * (R - s / 3)
                                     : 2 * kPi * ((1 - kPi / 4) * s * s * R - (5.0 / 6 - kPi / 4) * s * s * s);
    const auto result = blend_edges(cylinder, rim, c.chamfer, s);
    expect_blended(result, kPi * R * R * c.height - removed, 1e-12);
    if (!result) continue;
    const auto [tori, cones] = tori_and_cones(*result);
    EXPECT_EQ(tori, c.chamfer ? 0u : 4u);
    EXPECT_EQ(cones, c.chamfer ? 4u : 0u);
  }
  const auto cylinder = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 10, 20).value();
  const auto rim = ids_where(cylinder, [](Point3 p, Point3 q) { return p.z > 19 && q.z > 19; });
  const double r = 2;

  // The circle, then a seam down the side: two circle ends and the seam meet
  // at its top, the seam between two faces of the cylinder.
  const auto seams = ids_where(cylinder, [](Point3 p, Point3 q) { return std::abs(p.z - q.z) > 1; });
  ASSERT_EQ(seams.size(), 4u);
  std::vector<std::uint32_t> circle_and_seam = rim;
  circle_and_seam.push_back(seams[0]);
  const auto corner = blend_edges(cylinder, circle_and_seam, false, r);
  ASSERT_FALSE(corner.has_value());
  EXPECT_EQ(corner.error().message,
            "fillet: three selected edges meet at a corner the kernel cannot blend (a face next to a selected edge is "
            "not planar)");
  EXPECT_EQ(corner.error().hint,
            "corners where three or more selected edges meet are supported between flat faces with straight edges "
            "(any mix of convex and concave); corners with curved edges are not");
}

// Two a x b x h boxes stacked: the sides are split at z = h, so every
// vertical edge is two edges meeting tangentially.
api::BodyHandle stacked_boxes(double a, double b, double h) {
  std::vector<Point3> points;
  for (const double z : {0.0, h, 2 * h}) {
    points.insert(points.end(), {{0, 0, z}, {a, 0, z}, {a, b, z}, {0, b, z}});
  }
  std::vector<std::vector<int>> faces = {{0, 3, 2, 1}, {8, 9, 10, 11}};
  for (int level = 0; level < 2; ++level) {
    for (int k = 0; k < 4; ++k) {
      const int i = 4 * level + k;
      const int j = 4 * level + (k + 1) % 4;
      faces.push_back({i, j, j + 4, i + 4});
    }
  }
  return checked_body(polyhedron(points, faces));
}

TEST(BlendEdges, StackedBoxesNeedTheWholeTangentChain) {
  const double a = 20;
  const double b = 10;
  const double h = 5;
  const double r = 2;
  const auto body = stacked_boxes(a, b, h);
  const std::uint32_t lower = edge_id(body, {0, 0, 0}, {0, 0, h});
  const std::uint32_t upper = edge_id(body, {0, 0, h}, {0, 0, 2 * h});
  const auto half = blend_edges(body, std::vector<std::uint32_t>{lower}, false, r);
  ASSERT_FALSE(half.has_value());
  EXPECT_EQ(half.error().message,
            fmt::format("fillet: edge {} runs on tangentially into an edge that is not selected; a blend cannot stop "
                        "there",
                        lower));
  EXPECT_EQ(half.error().hint, "select the whole tangent chain");

  const auto both = blend_edges(body, std::vector<std::uint32_t>{lower, upper}, false, r);
  expect_blended(both, 2 * a * b * h - 2 * h * (1 - kPi / 4) * r * r);
  // The split sides merge back: each side is one face again.
  const auto faces = shell_faces(*both);
  EXPECT_EQ(count_kind(faces, 0), 6u);
  EXPECT_EQ(faces.size(), 8u);  // and one blend face along each half
}

TEST(BlendEdges, TubeRimsBlendIntoAFullRound) {
  const double R = 10;
  const double rho = 8;
  const double r = 1;
  const auto tube = prism(modeling::profile::Circle{{0, 0}, R}, 20, {modeling::profile::Circle{{0, 0}, rho}});
  ASSERT_TRUE(tube.has_value()) << tube.error().message;
  const auto rims = ids_where(*tube, [](Point3 p, Point3 q) { return p.z > 19 && q.z > 19; });
  ASSERT_EQ(rims.size(), 8u);  // both circles in quarters
  const auto result = blend_edges(*tube, rims, false, r);
  expect_blended(result, kPi * (R * R - rho * rho) * 20 - 2 * kPi * (1 - kPi / 4) * r * r * (R + rho), 1e-12);
  EXPECT_NEAR(2237.6758, kPi * (R * R - rho * rho) * 20 - 2 * kPi * (1 - kPi / 4) * r * r * (R + rho), 1e-3);
}

TEST(BlendEdges, ArgumentChecksAndRefusals) {
  const auto box = box_body({0, 0, 0}, {10, 10, 10});
  struct Case {
    const char* name;
    std::vector<std::uint32_t> ids;
    bool chamfer;
    double size;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"size 1e-6", {0}, false, 1e-6, "fillet size must be positive (got 0.000001)"},
      {"NaN size", {0}, false, std::numeric_limits<double>::quiet_NaN(), "fillet size must be positive (got NaN)"},
      {"size before selection", {}, true, 0, "chamfer size must be positive (got 0)"},
      {"no edges", {}, false, 1, "fillet: no edges selected"},
      {"id out of range", {3, 12}, false, 1, "fillet: edge id 12 out of range (body has 12 edges)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = blend_edges(box, c.ids, c.chamfer, c.size);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().hint, std::nullopt);
    EXPECT_EQ(result.error().kind, api::KernelErrorKind::InvalidArgument);
  }
  const auto face = blend_edges(api::BodyHandle{}, std::vector<std::uint32_t>{0}, false, 1);
  ASSERT_FALSE(face.has_value());
  EXPECT_EQ(face.error(), topology::solid_of(api::BodyHandle{}).error());
}

TEST(BlendEdges, CancellationWinsOverEveryOutcome) {
  const auto box = box_body({0, 0, 0}, {10, 10, 10});
  cancel::CancelToken token;
  token.cancel();
  const cancel::ScopedCancelToken scope(token);
  for (const std::uint32_t id : {0u, 99u}) {
    const auto result = blend_edges(box, std::vector<std::uint32_t>{id}, false, 1);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), api::KernelError::cancelled());
  }
}

// The rim of a hole of radius 2 through a plate 20 x 40 x 10 is four quarter
// circles, each 3.14 long: a size of 2.2 was refused as too large for one
// quarter ("edge 17 is 3.140 mm long") though the whole rim takes it. The
// results against their closed forms: the ring the chamfer removes,
// 2 pi (c^2 + c^3 / 6), and the one the fillet removes, the corner's
// (1 - pi / 4) r^2 turned about the axis at its centroid's radius.
TEST(BlendEdges, HoleRimBlendsMeasureTheWholeRim) {
  const modeling::profile::Segments outer{{0, 0},
                                          {modeling::profile::Line{{20, 0}}, modeling::profile::Line{{20, 40}},
                                           modeling::profile::Line{{0, 40}}}};
  const auto plate = prism(outer, 10.0, {modeling::profile::Circle{{10, 20}, 2}}).value();
  const auto rim = ids_where(plate, [](Point3 p, Point3 q) {
    return p.z == 10 && q.z == 10 && std::hypot(p.x - 10, p.y - 20) < 2.5 && std::hypot(q.x - 10, q.y - 20) < 2.5;
  });
  ASSERT_EQ(rim.size(), 4u);
  const double s = 2.2;
  const double holed = 8000 - 40 * kPi;
  const double centroid = 2 + s * (10 - 3 * kPi) / (3 * (4 - kPi));
  expect_blended(blend_edges(plate, rim, true, s), holed - 2 * kPi * (s * s + s * s * s / 6), 1e-12);
  expect_blended(blend_edges(plate, rim, false, s), holed - 2 * kPi * centroid * (1 - kPi / 4) * s * s, 1e-12);
}

// A corner selection whose groups without a corner are curved: the builder
// rounds the box's twelve edges and their corners, the rims of the hole
// (which meet none of them) are rounded as a selection of their own.
TEST(BlendEdges, RimsApartFromTheCornersBlendOnTheirOwn) {
  const double a = 40, b = 30, c = 10, rho = 4, r = 1;
  const modeling::profile::Segments outer{{0, 0},
                                          {modeling::profile::Line{{a, 0}}, modeling::profile::Line{{a, b}},
                                           modeling::profile::Line{{0, b}}}};
  const auto plate = prism(outer, c, {modeling::profile::Circle{{a / 2, b / 2}, rho}}).value();
  const auto box_edges = ids_where(plate, [&](Point3 p, Point3 q) {
    return std::hypot(p.x - a / 2, p.y - b / 2) > 2 * rho && std::hypot(q.x - a / 2, q.y - b / 2) > 2 * rho;
  });
  const auto rims = ids_where(plate, [&](Point3 p, Point3 q) {
    return std::hypot(p.x - a / 2, p.y - b / 2) < 2 * rho && p.z == q.z;
  });
  ASSERT_EQ(box_edges.size(), 12u);
  ASSERT_EQ(rims.size(), 8u);  // two circles in four quarters
  const double a1 = a - 2 * r, b1 = b - 2 * r, c1 = c - 2 * r;
  const double rounded_box = a1 * b1 * c1 + 2 * r * (a1 * b1 + b1 * c1 + c1 * a1) + kPi * r * r * (a1 + b1 + c1) +
                             4 * kPi * r * r * r / 3;
  // Pappus: each rim takes away (1 - pi/4) r^2 whose centroid lies
  // r (10 - 3 pi) / (12 - 3 pi) outside the hole's wall.
  const double rim_cut = 2 * kPi * (rho + r * (10 - 3 * kPi) / (12 - 3 * kPi)) * (1 - kPi / 4) * r * r;
  const double closed = rounded_box - kPi * rho * rho * c - 2 * rim_cut;
  for (const bool rims_first : {false, true}) {
    SCOPED_TRACE(rims_first ? "rims listed first" : "box edges listed first");
    std::vector<std::uint32_t> ids = rims_first ? rims : box_edges;
    const auto& more = rims_first ? box_edges : rims;
    ids.insert(ids.end(), more.begin(), more.end());
    expect_blended(blend_edges(plate, ids, false, r), closed, 1e-12);
  }
  // A chamfer the same way: the box's corners are the builder's chamfer
  // corners; the rims' cones are exact.
  std::vector<std::uint32_t> ids = box_edges;
  ids.insert(ids.end(), rims.begin(), rims.end());
  const auto chamfered = blend_edges(plate, ids, true, r);
  ASSERT_TRUE(chamfered.has_value()) << chamfered.error().message;
  modeling::testing::expect_valid(*chamfered, true);

  // A group whose corner the builder refuses fails as it does alone when a
  // group without a corner comes with it.
  const auto cylinder = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 10, 20).value();
  auto circle_and_seam = ids_where(cylinder, [](Point3 p, Point3 q) { return p.z > 19 && q.z > 19; });
  const auto seams = ids_where(cylinder, [](Point3 p, Point3 q) { return std::abs(p.z - q.z) > 1; });
  const auto bottom = ids_where(cylinder, [](Point3 p, Point3 q) { return p.z < 1 && q.z < 1; });
  ASSERT_EQ(seams.size(), 4u);
  ASSERT_EQ(bottom.size(), 4u);
  circle_and_seam.push_back(seams[0]);
  const auto alone = blend_edges(cylinder, circle_and_seam, false, 2);
  ASSERT_FALSE(alone.has_value());
  std::vector<std::uint32_t> with_bottom = circle_and_seam;
  with_bottom.insert(with_bottom.end(), bottom.begin(), bottom.end());
  const auto refused = blend_edges(cylinder, with_bottom, false, 2);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, alone.error().message);
  EXPECT_EQ(refused.error().hint, alone.error().hint);
}

// What a round of radius r (or the chamfer between the round's contact
// lines, the engine's chamfer of size r) takes from the section of a solid of revolution at a convex corner K, the
// faces leaving K along the unit directions d1 and d2 of the section plane
// (x the distance from the axis): the area and its first moment about the
// axis, so that Pappus gives 2 pi times the moment.
struct SectionCut {
  double area = 0;
  double moment = 0;
};
SectionCut corner_cut(core::Point2 k, core::Vector2 d1, core::Vector2 d2, double r, bool chamfer) {
  const double alpha = std::acos(d1.x * d2.x + d1.y * d2.y);
  const auto triangle = [](core::Point2 a, core::Point2 b, core::Point2 c) {
    const double area = std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
    return SectionCut{area, area * (a.x + b.x + c.x) / 3};
  };
  const double along = r / std::tan(alpha / 2);
  if (chamfer) return triangle(k, k + d1 * along, k + d2 * along);
  const core::Vector2 bisector = core::normalize(d1 + d2);
  const core::Point2 centre = k + bisector * (r / std::sin(alpha / 2));
  const SectionCut a = triangle(k, k + d1 * along, centre);
  const SectionCut b = triangle(k, k + d2 * along, centre);
  // The sector of the round, from the centre towards K.
  const double half = (kPi - alpha) / 2;
  const double sector = r * r * half;
  const double reach = 2 * r * std::sin(half) / (3 * half);
  const double sector_x = centre.x - bisector.x * reach;
  return {a.area + b.area - sector, a.moment + b.moment - sector * sector_x};
}

// A cylinder's chamfered rim: the chamfer's lower circle lies between
// quarters of cone and quarters of cylinder whose seams end together at
// every quarter's end, so no face borders the whole circle. It is rounded
// or chamfered as one chain across the seams.
TEST(BlendEdges, ACircleBetweenSplitConeAndCylinderBlendsAcrossTheSeams) {
  struct Case {
    double radius, height, first;
    std::vector<double> sizes;
  };
  const Case cases[] = {{10, 8, 1, {0.5, 0.2}}, {3, 5, 0.8, {0.3}}, {25, 12, 2, {1.5, 0.05}}};
  for (const auto& c : cases) {
    const double radius = c.radius, height = c.height, first = c.first;
    const auto cylinder = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, radius, height).value();
    const auto rim = ids_where(cylinder, [&](Point3 p, Point3 q) { return p.z > height - 0.1 && q.z > height - 0.1; });
    const auto chamfered = blend_edges(cylinder, rim, true, first);
    ASSERT_TRUE(chamfered.has_value()) << chamfered.error().message;
    const double before = kPi * radius * radius * height - kPi * first * first * (radius - first / 3);
    EXPECT_NEAR(body_volume(*chamfered), before, before * 1e-12);
    const double z = height - first;
    const auto low = ids_where(*chamfered, [&](Point3 p, Point3 q) {
      return std::abs(p.z - z) < 1e-9 && std::abs(q.z - z) < 1e-9 && std::hypot(p.x, p.y) > radius - 1e-6;
    });
    ASSERT_EQ(low.size(), 4u);
    for (const bool chamfer : {false, true}) {
      for (const double s : c.sizes) {
        SCOPED_TRACE(fmt::format("cylinder r {} h {} chamfer {}: {} {}", radius, height, first,
                                 chamfer ? "chamfer" : "round", s));
        const SectionCut cut = corner_cut({radius, z}, {0, -1}, core::normalize(core::Vector2{-1, 1}), s, chamfer);
        expect_blended(blend_edges(*chamfered, low, chamfer, s), before - 2 * kPi * cut.moment, 1e-9);
      }
    }
  }
  // The corner cut reproduces the plain rim's closed forms.
  const double radius = 10, s = 2;
  const SectionCut round = corner_cut({radius, 0}, {0, 1}, {-1, 0}, s, false);
  EXPECT_NEAR(round.moment, (1 - kPi / 4) * s * s * radius - (5.0 / 6 - kPi / 4) * s * s * s, 1e-12);
  EXPECT_NEAR(corner_cut({radius, 0}, {0, 1}, {-1, 0}, s, true).moment, s * s * (radius - s / 3) / 2, 1e-12);
}

// A block a x b x c with its vertical edges rounded R, then every sharp edge
// (the top and bottom outlines, lines and arcs in one tangent chain each)
// rounded r < R: the inner block (a - 2r) x (b - 2r) x (c - 2r) with
// corners of R - r, grown by a ball of r. Steiner's formula: its volume,
// its surface times r, its edges' turning (a quarter turn along each
// outline's length, a full turn about each vertical corner) times r^2, and
// the ball.
TEST(BlendEdges, RoundedBlockWithEveryEdgeRounded) {
  const double a = 60, b = 40, c = 12, R = 5;
  const auto box = box_body({0, 0, 0}, {a, b, c});
  const auto vertical = ids_where(box, [](Point3 p, Point3 q) { return p.x == q.x && p.y == q.y; });
  ASSERT_EQ(vertical.size(), 4u);
  const auto block = blend_edges(box, vertical, false, R);
  ASSERT_TRUE(block.has_value()) << block.error().message;
  const auto outlines = ids_where(*block, [](Point3 p, Point3 q) { return std::abs(p.z - q.z) < 1e-9; });
  ASSERT_EQ(outlines.size(), 16u);
  for (const double r : {1.0, 0.5}) {
    SCOPED_TRACE(r);
    const double a1 = a - 2 * r, b1 = b - 2 * r, h = c - 2 * r, rho = R - r;
    const double area = a1 * b1 - (4 - kPi) * rho * rho;
    const double perimeter = 2 * (a1 + b1) - 8 * rho + 2 * kPi * rho;
    const double closed = area * h + (2 * area + perimeter * h) * r + kPi * r * r * (h + perimeter / 2) +
                          4 * kPi * r * r * r / 3;
    expect_blended(blend_edges(*block, outlines, false, r), closed, 1e-9);
  }
}

// An ordinary plate: two R5 corners, four holes and a chamfered top edge,
// then every sharp edge rounded R0.5 (tangent joins of the corner arcs,
// ball corners, the chamfer's corners, the rims on their own). The figure
// is an independent kernel's (Debian's OCCT 7.6: the box, its two fillets,
// four cylinders cut, the chamfer, then a fillet of every edge that is not
// smooth: 37334.144225 mm^3). With a pocket in the middle as well (the
// part regeneration's plate), the pocket's four top corners, where two
// convex rims meet a concave wall edge, are tori wrapped round the wall's
// round in both kernels (35534.712734 mm^3 there).
TEST(BlendEdges, PlateRoundedEverywhereAgreesWithAnIndependentKernel) {
  using modeling::profile::Arc;
  using modeling::profile::Circle;
  using modeling::profile::Line;
  const double h = std::sqrt(0.5);
  const modeling::profile::Segments outline{
      {0, 0},
      {Line{{80, 0}}, Line{{80, 55}}, Arc{{75 + 5 * h, 55 + 5 * h}, {75, 60}}, Line{{5, 60}},
       Arc{{5 - 5 * h, 55 + 5 * h}, {0, 55}}}};
  const auto plate =
      prism(outline, 8, {Circle{{12, 12}, 3}, Circle{{68, 12}, 3}, Circle{{12, 48}, 3}, Circle{{68, 48}, 3}}).value();
  const auto chamfered = blend_edges(plate, std::vector<std::uint32_t>{edge_id(plate, {0, 0, 8}, {80, 0, 8})}, true, 1);
  ASSERT_TRUE(chamfered.has_value()) << chamfered.error().message;
  const auto faces = shell_faces(*chamfered);
  const auto smooth = adapter::smooth_edge_map(faces);
  const auto edges = shell_edge_list(faces);
  std::vector<std::uint32_t> sharp;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (!smooth.smooth(edges[i])) sharp.push_back(static_cast<std::uint32_t>(i));
  }
  const auto rounded = blend_edges(*chamfered, sharp, false, 0.5);
  ASSERT_TRUE(rounded.has_value()) << rounded.error().message;
  modeling::testing::expect_valid(*rounded, true);
  modeling::testing::expect_watertight(*rounded);
  EXPECT_NEAR(body_volume(*rounded), 37334.144225, 1e-5);
}

TEST(BlendEdges, CornerSelectionCountsEdgeEnds) {
  const auto faces = box_faces({0, 0, 0}, {1, 1, 1});
  const auto x = edge_between(faces, {0, 0, 0}, {1, 0, 0});
  const auto y = edge_between(faces, {0, 0, 0}, {0, 1, 0});
  const auto z = edge_between(faces, {0, 0, 0}, {0, 0, 1});
  const std::vector<topology::Edge> two{x, y};
  const std::vector<topology::Edge> three{x, y, z};
  const std::vector<topology::Edge> repeated{x, y, x};
  EXPECT_FALSE(is_corner_selection(two));
  EXPECT_TRUE(is_corner_selection(three));
  EXPECT_TRUE(is_corner_selection(repeated));
}

}  // namespace
}  // namespace lv::fillet::test

namespace lv::fillet::test {
namespace {

TEST(BlendEdges, ARepeatedIdBlendsTheEdgeOnce) {
  const auto box = box_body({0, 0, 0}, {100, 60, 40});
  const std::uint32_t id = edge_id(box, {0, 0, 40}, {100, 0, 40});
  // Two ends at each vertex: not a corner; the engine gets the edge twice.
  expect_blended(blend_edges(box, std::vector<std::uint32_t>{id, id}, false, 5), 240000 - (1 - kPi / 4) * 25 * 100);
  // A repeated id in a corner selection counts again at its vertices and
  // goes to the straight-edge builder, which blends the edge once.
  std::vector<std::uint32_t> all_and_first(12);
  for (std::uint32_t i = 0; i < 12; ++i) all_and_first[i] = i;
  std::vector<std::uint32_t> all_twice = all_and_first;
  all_twice.insert(all_twice.end(), all_and_first.begin(), all_and_first.end());
  all_and_first.push_back(0);
  expect_blended(blend_edges(box, all_and_first, false, 5), 235875.3676, 1e-9);
  expect_blended(blend_edges(box, all_twice, true, 5), 230750.0);
  const std::vector<std::uint32_t> corner{0, 3, 6};
  const std::vector<std::uint32_t> corner_again{0, 3, 6, 0};
  const auto once = blend_edges(box, corner, false, 1);
  ASSERT_TRUE(once.has_value()) << once.error().message;
  expect_blended(blend_edges(box, corner_again, false, 1), body_volume(*once));
}

}  // namespace
}  // namespace lv::fillet::test
