#include "kernel/meshing/solid_box.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/intersection_curve.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"
#include "kernel/topology/body.hpp"

namespace lv::meshing {
namespace {

TEST(SolidBoundingBox, BoxOfVerticesAndStraightEdgesIsExact) {
  const auto solid = topology::Solid::make({testing::box_shell(10.0)});
  const auto box = solid_bounding_box(solid);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(*box, (api::BoundingBox{{0, 0, 0}, {10, 10, 10}}));
  // Each shell's edges once: 12 for a box.
  const auto lists = shell_edge_lists(solid.boundaries);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].size(), 12u);
}

// A face without edges, a whole torus R 20 r 5 about z: its surface's
// samples give the box (the grid reaches the outer equator and the top and
// bottom circles exactly), where there were no points at all.
TEST(SolidBoundingBox, FaceWithoutEdgesIsSampledOverItsSurface) {
  topology::Solid solid;
  solid.boundaries.push_back(testing::torus_shell(20, 5));
  const auto box = solid_bounding_box(solid);
  ASSERT_TRUE(box.has_value());
  for (std::size_t k = 0; k < 3; ++k) {
    const double reach = k < 2 ? 25.0 : 5.0;
    EXPECT_NEAR(box->min[k], -reach, 1e-12);
    EXPECT_NEAR(box->max[k], reach, 1e-12);
  }
}

TEST(SolidBoundingBox, SampledEdgesReachBeyondVerticesAndNanIsSkipped) {
  // A planar face bounded by a quarter-circle-like arc (a quadratic B-spline
  // bulging past its end vertices) and two lines.
  topology::Vertex a({0, 0, 0});
  topology::Vertex b({10, 0, 0});
  topology::Vertex c({0, 10, 0});
  const topology::Edge ab = topology::Edge::make(a, b, geometry::Line{{0, 0, 0}, {10, 0, 0}});
  const topology::Edge ca = topology::Edge::make(c, a, geometry::Line{{0, 10, 0}, {0, 0, 0}});
  const geometry::Curve arc =
      geometry::bspline_curve_new_or_panic(geometry::bezier_knot_vector(2), std::vector<core::Point3>{{10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  const topology::Edge bc = topology::Edge::make(b, c, arc);
  topology::Wire wire;
  wire.edges = {ab, bc, ca};
  const auto face = topology::Face::try_new({wire}, geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).value();
  topology::Solid solid;
  solid.boundaries = {topology::Shell{{face}}};
  auto box = solid_bounding_box(solid);
  ASSERT_TRUE(box.has_value());
  // The arc's midpoint (7.5, 7.5) is sampled; its ends give the extremes.
  EXPECT_EQ(box->min, (core::Point3{0, 0, 0}));
  EXPECT_EQ(box->max, (core::Point3{10, 10, 0}));
  EXPECT_EQ(edge_sample_points(bc, 16).size(), 17u);
  EXPECT_NEAR(edge_sample_points(bc, 2)[1].x, 7.5, 1e-12);
  EXPECT_EQ(edge_sample_points(bc.inverse(), 2).front(), (core::Point3{0, 10, 0}));

  topology::Solid empty;
  EXPECT_FALSE(solid_bounding_box(empty).has_value());
}

// The planar face bounded by two lines and a quadratic arc from (10, 0, 0)
// to (0, 10, 0) pulled towards `middle`.
topology::Solid arc_face_solid(core::Point3 middle) {
  topology::Vertex a({0, 0, 0});
  topology::Vertex b({10, 0, 0});
  topology::Vertex c({0, 10, 0});
  const geometry::Curve arc = geometry::bspline_curve_new_or_panic(
      geometry::bezier_knot_vector(2), std::vector<core::Point3>{{10, 0, 0}, middle, {0, 10, 0}});
  topology::Wire wire;
  wire.edges = {topology::Edge::make(a, b, geometry::Line{{0, 0, 0}, {10, 0, 0}}), topology::Edge::make(b, c, arc),
                topology::Edge::make(c, a, geometry::Line{{0, 10, 0}, {0, 0, 0}})};
  topology::Solid solid;
  solid.boundaries = {
      topology::Shell{{topology::Face::try_new({wire}, geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).value()}}};
  return solid;
}

// The curved edges' samples are remembered by content: a body measured
// again (and a copy with new cells) gets the same box, bit for bit, and an
// edge of other content its own samples.
TEST(SolidBoundingBox, RemeasuredEdgesKeepTheirSamples) {
  const auto same_bits = [](const api::BoundingBox& x, const api::BoundingBox& y) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (std::bit_cast<std::uint64_t>(x.min[k]) != std::bit_cast<std::uint64_t>(y.min[k]) ||
          std::bit_cast<std::uint64_t>(x.max[k]) != std::bit_cast<std::uint64_t>(y.max[k])) {
        return false;
      }
    }
    return true;
  };
  const auto first = solid_bounding_box(arc_face_solid({10, 10, 0}));
  const auto again = solid_bounding_box(arc_face_solid({10, 10, 0}));
  ASSERT_TRUE(first && again);
  EXPECT_TRUE(same_bits(*first, *again));
  EXPECT_DOUBLE_EQ(first->max.x, 10.0);
  EXPECT_DOUBLE_EQ(first->max.y, 10.0);
  const auto wider = solid_bounding_box(arc_face_solid({20, 4, 0}));
  ASSERT_TRUE(wider);
  // Its sample at t = 5/16 reaches farthest in x.
  EXPECT_NEAR(wider->max.x, 13.3203125, 1e-12);
  EXPECT_DOUBLE_EQ(wider->max.y, 10.0);
}

// The box of the shells as extending it by each point in turn gives it:
// every face's edge start vertices, then each edge's samples in the edge
// lists' order, a bound moving only to a coordinate strictly beyond it (of
// a zero of either sign and another, the first met stays).
api::BoundingBox box_point_by_point(std::span<const topology::Shell> shells) {
  api::BoundingBox box = api::BoundingBox::empty();
  const auto extend = [&](const core::Point3& p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
    for (std::size_t k = 0; k < 3; ++k) {
      if (p[k] < box.min[k]) box.min[k] = p[k];
      if (p[k] > box.max[k]) box.max[k] = p[k];
    }
  };
  for (const auto& shell : shells) {
    for (const auto& face : shell.faces) {
      for (const auto& wire : face.boundaries) {
        for (const auto& edge : wire.edges) extend(edge.front().point());
      }
    }
  }
  for (const auto& list : shell_edge_lists(shells)) {
    for (const auto& edge : list) {
      for (const auto& p : edge_sample_points(edge, kBoxEdgeSegments)) extend(p);
    }
  }
  return box;
}

// A planar face bounded by the lines and one B-spline arc through the
// points given, each corner a vertex.
topology::Shell spline_face_shell(const std::vector<core::Point3>& arc_points) {
  const core::Point3 a = arc_points.back();
  const core::Point3 b = arc_points.front();
  const core::Point3 c{a.x, b.y, a.z};
  topology::Vertex va(a), vb(b), vc(c);
  topology::Wire wire;
  wire.edges = {topology::Edge::make(vb, va,
                                     geometry::bspline_curve_new_or_panic(
                                         geometry::bezier_knot_vector(arc_points.size() - 1), arc_points)),
                topology::Edge::make(va, vc, geometry::Line{a, c}), topology::Edge::make(vc, vb, geometry::Line{c, b})};
  return topology::Shell{{topology::Face::try_new({wire}, geometry::Plane{a, b, c}).value()}};
}

// A planar triangle of three lines.
topology::Shell triangle_shell(core::Point3 pa, core::Point3 pb, core::Point3 pc) {
  topology::Vertex a(pa), b(pb), c(pc);
  topology::Wire wire;
  wire.edges = {topology::Edge::make(a, b, geometry::Line{pa, pb}), topology::Edge::make(b, c, geometry::Line{pb, pc}),
                topology::Edge::make(c, a, geometry::Line{pc, pa})};
  return topology::Shell{{topology::Face::try_new({wire}, geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).value()}};
}

// The same triangle with each line's curve moved off its vertices by the
// given offsets at its two ends, so that the lines' samples reach beyond
// the vertices' box.
topology::Shell shifted_triangle_shell(core::Point3 pa, core::Point3 pb, core::Point3 pc, core::Vector3 at_start,
                                       core::Vector3 at_end) {
  topology::Vertex a(pa), b(pb), c(pc);
  const auto line = [&](core::Point3 p, core::Point3 q) { return geometry::Line{p + at_start, q + at_end}; };
  topology::Wire wire;
  wire.edges = {topology::Edge::make(a, b, line(pa, pb)), topology::Edge::make(b, c, line(pb, pc)),
                topology::Edge::make(c, a, line(pc, pa))};
  return topology::Shell{{topology::Face::try_new({wire}, geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).value()}};
}

// The box of an edge's samples extends the box as its samples one by one
// would: the box is the one extending it by every point in turn gives, bit
// for bit (the sign of each zero bound included), measured cold and again
// from the remembered boxes.
TEST(SolidBoundingBox, SamplesExtendTheBoxAsPointByPoint) {
  const double nz = -0.0;
  struct Case {
    const char* name;
    std::vector<topology::Shell> shells;
  };
  const Case cases[] = {
      {"cylinder about the axis", {testing::cylinder_shell(5, 8)}},
      {"perforated plate", {testing::perforated_plate_shell(40, 20, 2, 4, 1, 3)}},
      {"two shells", {testing::cylinder_shell(2, 3), testing::box_shell(1.0, -4.0)}},
      // Samples of -0 beside vertices of +0 and the other way round.
      {"negative zeros", {spline_face_shell({{nz, 4, nz}, {nz, 9, nz}, {3, 9, nz}})}},
      {"positive zeros", {spline_face_shell({{0, -4, 0}, {0, -9, 0}, {-3, -9, 0}})}},
      {"zero between", {spline_face_shell({{-2, nz, 1}, {0, 5, 1}, {2, 0, 1}})}},
      // Lines whose steps in x round to zeros of either sign and to the
      // least subnormals.
      {"subnormal steps", {triangle_shell({nz, 0, 0}, {-4.9e-324, 1, 0}, {1e-323, 2, nz})}},
      {"lines across zero", {triangle_shell({-3, nz, 2}, {3, 1, nz}, {nz, -2, 0})}},
      {"lines off their vertices", {shifted_triangle_shell({1, 1, 1}, {2, 1, 1}, {1, 3, 1}, {-1e-9, 0, nz}, {0, 1e-9, 1})}},
      {"lines off their vertices onto zeros",
       {shifted_triangle_shell({1, 1, 1}, {2, 1, 1}, {1, 3, 1}, {-1, nz, -1}, {-2, -1, -1})}},
  };
  const auto same_bits = [](const api::BoundingBox& x, const api::BoundingBox& y) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (std::bit_cast<std::uint64_t>(x.min[k]) != std::bit_cast<std::uint64_t>(y.min[k]) ||
          std::bit_cast<std::uint64_t>(x.max[k]) != std::bit_cast<std::uint64_t>(y.max[k])) {
        return false;
      }
    }
    return true;
  };
  bool signed_zero_bound = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const api::BoundingBox expected = box_point_by_point(c.shells);
    for (std::size_t k = 0; k < 3; ++k) {
      signed_zero_bound = signed_zero_bound || (expected.min[k] == 0.0 && std::signbit(expected.min[k])) ||
                          (expected.max[k] == 0.0 && std::signbit(expected.max[k]));
    }
    geometry::forget_digest_memos();
    const auto cold = shells_bounding_box(c.shells);
    const auto warm = shells_bounding_box(c.shells);
    ASSERT_TRUE(cold && warm);
    EXPECT_TRUE(same_bits(*cold, expected));
    EXPECT_TRUE(same_bits(*warm, expected));
    // From the wires' parts: none given, all given, every other one given.
    std::vector<std::vector<std::optional<WireBoxPart>>> parts;
    const auto measured = shells_bounding_box_from_parts(c.shells, parts);
    ASSERT_TRUE(measured);
    EXPECT_TRUE(same_bits(*measured, expected));
    const auto carried = shells_bounding_box_from_parts(c.shells, parts);
    ASSERT_TRUE(carried);
    EXPECT_TRUE(same_bits(*carried, expected));
    std::size_t k = 0;
    for (auto& face : parts) {
      for (auto& part : face) {
        if (k++ % 2 == 0) part.reset();
      }
    }
    const auto some = shells_bounding_box_from_parts(c.shells, parts);
    ASSERT_TRUE(some);
    EXPECT_TRUE(same_bits(*some, expected));
  }
  // The table reaches a bound that is a negative zero.
  EXPECT_TRUE(signed_zero_bound);
}

// The parts given are read, not measured again; a list that does not fit
// the shells is sized to them, its parts measured.
TEST(SolidBoundingBox, WirePartsGivenAreRead) {
  const std::vector<topology::Shell> shells{testing::box_shell(10.0)};
  std::vector<std::vector<std::optional<WireBoxPart>>> parts;
  ASSERT_EQ(shells_bounding_box_from_parts(shells, parts), (api::BoundingBox{{0, 0, 0}, {10, 10, 10}}));
  ASSERT_EQ(parts.size(), 6u);
  for (const auto& face : parts) {
    ASSERT_EQ(face.size(), 1u);
    ASSERT_TRUE(face.front().has_value());
  }
  parts[2][0]->box.max.x = 1000.0;
  EXPECT_EQ(shells_bounding_box_from_parts(shells, parts), (api::BoundingBox{{0, 0, 0}, {1000, 10, 10}}));
  std::vector<std::vector<std::optional<WireBoxPart>>> short_list(2);
  EXPECT_EQ(shells_bounding_box_from_parts(shells, short_list), (api::BoundingBox{{0, 0, 0}, {10, 10, 10}}));
  EXPECT_EQ(short_list.size(), 6u);
}

TEST(SolidBoundingBox, NonFinitePointsAreSkipped) {
  // A triangle with one NaN corner: the box is that of the finite points,
  // and a solid with only non-finite points has none.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto triangle = [](core::Point3 pa, core::Point3 pb, core::Point3 pc) {
    topology::Vertex a(pa), b(pb), c(pc);
    topology::Wire wire;
    wire.edges = {topology::Edge::make(a, b, geometry::Line{pa, pb}), topology::Edge::make(b, c, geometry::Line{pb, pc}),
                  topology::Edge::make(c, a, geometry::Line{pc, pa})};
    topology::Solid solid;
    solid.boundaries = {topology::Shell{{topology::Face::try_new({wire}, geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).value()}}};
    return solid;
  };
  const auto box = solid_bounding_box(triangle({0, 0, 0}, {4, 0, 0}, {nan, 1, 0}));
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->min, (core::Point3{0, 0, 0}));
  EXPECT_EQ(box->max, (core::Point3{4, 0, 0}));
  EXPECT_FALSE(solid_bounding_box(triangle({nan, 0, 0}, {0, nan, 0}, {0, 0, nan})).has_value());
}

TEST(BoundingBoxOperation, BodyKinds) {
  EXPECT_EQ(bounding_box(testing::box_body(2.0, 1.0)).value(), (api::BoundingBox{{1, 0, 0}, {3, 2, 2}}));

  const api::BoundingBox stored{{-1, -2, -3}, {1, 2, 3}};
  const auto mesh = api::BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{}, stored, "r");
  EXPECT_EQ(bounding_box(mesh).value(), stored);
  const auto empty_mesh = api::BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{}, api::BoundingBox::empty(), "r");
  EXPECT_EQ(bounding_box(empty_mesh).error(), api::KernelError::invalid("empty mesh-only body"));

  const auto empty_solid = testing::solid_body({});
  EXPECT_EQ(bounding_box(empty_solid).error(), api::KernelError::invalid("empty solid"));
  EXPECT_EQ(bounding_box(api::BodyHandle{}).error().kind, api::KernelErrorKind::WrongBodyKind);

  cancel::CancelToken token;
  token.cancel();
  const cancel::ScopedCancelToken scoped(token);
  EXPECT_EQ(bounding_box(testing::box_body(1.0)).error(), api::KernelError::cancelled());
}

// A quarter of the circle r 5 where the plane z = 0 meets a cylinder about
// z (a NURBS net, so that every point is located by the general walk), its
// leader a cubic off the circle by `off`, from (r, 0, 0) to (0, r, 0).
topology::Edge quarter_circle_meeting(double r, double off) {
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const geometry::RevolutionSurface revolved{geometry::RevolvedCurve{
      geometry::Curve{geometry::Line{{r, 0, -2}, {r, 0, 2}}}, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}};
  const geometry::Surface cylinder{*geometry::revolution_surface_to_nurbs(revolved)};
  const double k = 4.0 / 3.0 * (std::sqrt(2.0) - 1.0) * r;
  const double far = r + off;
  const geometry::Curve leader = geometry::BsplineCurve<core::Point3>{
      geometry::KnotVec{{0, 0, 0, 0, 1, 1, 1, 1}}, {{far, 0, 0}, {far, k, 0}, {k, far, 0}, {0, far, 0}}};
  const geometry::Curve meeting = geometry::IntersectionCurve{
      geometry::Box<geometry::Surface>(plane), geometry::Box<geometry::Surface>(cylinder),
      geometry::Box<geometry::Curve>(leader), std::nullopt, std::nullopt};
  return topology::Edge::make(topology::Vertex({far, 0, 0}), topology::Vertex({0, far, 0}), meeting);
}

// An intersection edge's samples at every count and in either direction are
// the points its own walk at those parameters locates (every k-th of the
// points kept for its content where the walk locates that count's): where the
// surfaces meet, in order from the edge's front to its back, or along the
// curve when asked so.
TEST(EdgeSamplePoints, IntersectionEdgesAtEveryCountAndDirection) {
  const double r = 5.0;
  for (const double off : {0.0, 1e-7}) {
    const topology::Edge forward = quarter_circle_meeting(r, off);
    for (const bool reversed : {false, true}) {
      const topology::Edge edge = reversed ? forward.inverse() : forward;
      for (const std::size_t n : {1u, 5u, 8u, 16u, 24u, 48u}) {
        SCOPED_TRACE(::testing::Message() << "off " << off << (reversed ? ", reversed" : "") << ", n " << n);
        geometry::Curve curve = edge.curve();
        if (reversed) geometry::curve_invert(curve);
        const auto [t0, t1] = geometry::curve_range_tuple(curve);
        std::vector<double> ts;
        for (std::size_t i = 0; i <= n; ++i) ts.push_back(t0 + static_cast<double>(i) * (t1 - t0) / static_cast<double>(n));
        const std::vector<core::Point3> walked = geometry::curve_points_along(curve, ts);
        const std::vector<core::Point3> samples = edge_sample_points(edge, n);
        const std::vector<core::Point3> along_curve = curve_sample_points(edge, n, false);
        ASSERT_EQ(samples.size(), n + 1);
        ASSERT_EQ(along_curve.size(), n + 1);
        for (std::size_t i = 0; i <= n; ++i) {
          EXPECT_LT(core::distance(samples[i], walked[i]), 1e-10) << i;
          // The ends are the leader's own (the vertices); between them the
          // points lie where the surfaces meet.
          if (i > 0 && i < n) {
            EXPECT_NEAR(std::hypot(samples[i].x, samples[i].y), r, 1e-9) << i;
            EXPECT_NEAR(samples[i].z, 0.0, 1e-12) << i;
          }
          EXPECT_LT(core::distance(along_curve[i], reversed ? samples[n - i] : samples[i]), 1e-12) << i;
        }
        // From the edge's front vertex to its back vertex.
        EXPECT_LT(core::distance(samples.front(), edge.front().point()), 1e-6);
        EXPECT_LT(core::distance(samples.back(), edge.back().point()), 1e-6);
      }
    }
  }
}

// The parameters of those samples on the curve's NURBS surface, where the
// walk located them, give the samples themselves on that net in either
// direction; a count whose points the walk does not locate (5, and 48,
// whose odd steps no count reads), and a net that is not one of the
// curve's, give none.
TEST(EdgeSamplePoints, SurfaceParametersOfIntersectionSamples) {
  const topology::Edge forward = quarter_circle_meeting(5.0, 1e-7);
  const geometry::Curve curve = forward.curve();
  const auto& meeting = std::get<geometry::IntersectionCurve>(static_cast<const geometry::Curve::variant&>(curve));
  const auto& net = std::get<geometry::NurbsSurface>(static_cast<const geometry::Surface::variant&>(*meeting.surface1));
  for (const bool reversed : {false, true}) {
    const topology::Edge edge = reversed ? forward.inverse() : forward;
    for (const std::size_t n : {8u, 16u, 24u}) {
      SCOPED_TRACE(::testing::Message() << (reversed ? "reversed" : "forward") << ", n " << n);
      const std::vector<core::Point3> samples = edge_sample_points(edge, n);
      const auto uvs = curve_sample_surface_parameters(edge, n, true, net);
      ASSERT_EQ(uvs.size(), n + 1);
      std::size_t located = 0;
      for (std::size_t i = 0; i <= n; ++i) {
        if (!uvs[i]) continue;
        ++located;
        const core::Point3 on_net = geometry::surface_subs(*meeting.surface1, uvs[i]->first, uvs[i]->second);
        EXPECT_LT(core::distance(on_net, samples[i]), 1e-9) << i;
      }
      // Every point between the ends is located on the net.
      EXPECT_GE(located, n - 1);
      // Both surfaces' parameters of the walk: the net's are those above,
      // the plane's lift onto the samples too; and each sample is located
      // at its step's parameter, in the leader's normal plane there.
      const auto pairs = curve_sample_walk_parameters(edge, n, true);
      const auto steps = curve_sample_walk_steps(edge, n, true);
      ASSERT_EQ(pairs.size(), n + 1);
      ASSERT_EQ(steps.size(), n + 1);
      for (std::size_t i = 0; i <= n; ++i) {
        const core::Vector3 tangent = core::normalize(geometry::curve_der(*meeting.leader, steps[i]));
        EXPECT_LT(std::fabs(core::dot(samples[i] - geometry::curve_subs(*meeting.leader, steps[i]), tangent)), 1e-9)
            << i;
        if (!uvs[i]) continue;
        EXPECT_EQ(pairs[i][2], uvs[i]->first);
        EXPECT_EQ(pairs[i][3], uvs[i]->second);
        EXPECT_LT(core::distance(geometry::surface_subs(*meeting.surface0, pairs[i][0], pairs[i][1]), samples[i]), 1e-9)
            << i;
      }
    }
  }
  EXPECT_TRUE(curve_sample_walk_parameters(forward, 5, true).empty());
  EXPECT_TRUE(curve_sample_walk_steps(forward, 5, true).empty());
  EXPECT_TRUE(curve_sample_surface_parameters(forward, 5, true, net).empty());
  EXPECT_TRUE(curve_sample_surface_parameters(forward, 48, true, net).empty());
  geometry::NurbsSurface other = net;
  other.control_points[0][0].x += 1.0;
  EXPECT_TRUE(curve_sample_surface_parameters(forward, 24, true, other).empty());
}

}  // namespace
}  // namespace lv::meshing
