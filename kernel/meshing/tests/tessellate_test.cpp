#include "kernel/meshing/tessellate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/geometry/conic_division.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/face_pipeline.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"
#include "kernel/topology/body.hpp"

namespace lv::meshing {
namespace {

// Signed volume enclosed by the triangles (divergence theorem).
double buffers_volume(const api::MeshBuffers& m) {
  double v = 0.0;
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const auto p = [&](std::size_t k) {
      const std::size_t i = 3 * std::size_t{m.indices[t + k]};
      return core::Vector3{m.positions[i], m.positions[i + 1], m.positions[i + 2]};
    };
    v += core::dot(p(0), core::cross(p(1), p(2))) / 6.0;
  }
  return v;
}

TEST(ChordTolerance, ClampedToTheBodySize) {
  const api::BoundingBox cube{{0, 0, 0}, {100, 100, 100}};
  const double d = std::sqrt(3.0) * 100.0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<api::BoundingBox> box;
    double requested;
    double expected;
  };
  const Case cases[] = {
      {cube, 0.0001, 1e-4 * d},
      {cube, 10.0, 5e-3 * d},
      {cube, 0.1, 0.1},
      {std::nullopt, 0.0005, 0.001},
      {api::BoundingBox::empty(), 0.5, 0.5},
      {std::nullopt, nan, 0.001},
      {api::BoundingBox{{0, 0, 0}, {inf, 0, 0}}, 0.0005, 0.001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "requested=" << c.requested);
    EXPECT_NEAR(clamp_chord_tolerance(c.box, c.requested), c.expected, 1e-12);
  }
  EXPECT_TRUE(std::isnan(clamp_chord_tolerance(cube, nan)));
}

TEST(TessellateBody, BoxGivesTwelveTrianglesSixFacesTwelveEdges) {
  const auto mesh = tessellate_body(testing::box_body(10.0), 0.01);
  ASSERT_TRUE(mesh.has_value()) << mesh.error().message;
  EXPECT_EQ(mesh->triangle_count(), 12u);
  EXPECT_EQ(mesh->face_ids, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  ASSERT_EQ(mesh->face_ranges.size(), 6u);
  for (std::size_t f = 0; f < 6; ++f) EXPECT_EQ(mesh->face_ranges[f], (api::IndexRange{std::uint32_t(6 * f), 6}));
  ASSERT_EQ(mesh->edge_ranges.size(), 12u);
  for (std::size_t e = 0; e < 12; ++e) EXPECT_EQ(mesh->edge_ranges[e], (api::IndexRange{std::uint32_t(2 * e), 2}));
  EXPECT_EQ(mesh->edge_ids.back(), 11u);
  EXPECT_NEAR(buffers_volume(*mesh), 1000.0, 1e-9);
  // Every vertex normal points out of the box.
  for (std::size_t v = 0; v < mesh->vertex_count(); ++v) {
    const core::Vector3 n{mesh->normals[3 * v], mesh->normals[3 * v + 1], mesh->normals[3 * v + 2]};
    const core::Vector3 out{mesh->positions[3 * v] - 5.0, mesh->positions[3 * v + 1] - 5.0,
                            mesh->positions[3 * v + 2] - 5.0};
    EXPECT_GT(core::dot(n, out), 0.0) << "vertex " << v;
  }
}

TEST(TessellateBody, ReversedFaceKeepsTheOutwardWinding) {
  // Face 0 over the opposite plane with orientation false: the face's own
  // normal still points outwards, so winding and normals come out reversed
  // against its surface and the volume is unchanged.
  const auto mesh = tessellate_body(testing::solid_body({testing::box_shell(10.0, 0.0, 0)}), 0.01);
  ASSERT_TRUE(mesh.has_value()) << mesh.error().message;
  EXPECT_EQ(mesh->triangle_count(), 12u);
  EXPECT_NEAR(buffers_volume(*mesh), 1000.0, 1e-9);
  const std::uint32_t v = mesh->indices[0];
  EXPECT_EQ(mesh->normals[3 * v + 2], -1.0f);  // face 0 is the bottom, z = 0
}

TEST(TessellateBody, IdsRunAcrossShells) {
  const auto mesh =
      tessellate_body(testing::solid_body({testing::box_shell(1.0), testing::box_shell(1.0, 5.0)}), 0.01);
  ASSERT_TRUE(mesh.has_value()) << mesh.error().message;
  EXPECT_EQ(mesh->face_ids.size(), 12u);
  EXPECT_EQ(mesh->face_ids[6], 6u);
  EXPECT_EQ(mesh->edge_ids.size(), 24u);
  EXPECT_EQ(mesh->edge_ids[12], 12u);
  EXPECT_EQ(mesh->edge_ranges[12].start, 24u);
  EXPECT_NEAR(buffers_volume(*mesh), 2.0, 1e-9);
}

TEST(TessellateBody, EachShellKeyedByTheDigestsOfItsOwnFaces) {
  // The body keeps its faces' digests in one table across its shells; a
  // face of the second shell read at its place in the first would be keyed,
  // and meshed from the memo, as the first shell's face there (the two
  // shells' settings are the same).
  forget_face_meshes();
  const api::BodyHandle body = testing::solid_body({testing::box_shell(1.0), testing::box_shell(1.0, 5.0)});
  for (int run = 0; run < 2; ++run) {
    const auto mesh = tessellate_body(body, 0.01);
    ASSERT_TRUE(mesh.has_value()) << mesh.error().message;
    ASSERT_EQ(mesh->face_ranges.size(), 12u);
    for (std::size_t f = 0; f < 12; ++f) {
      const double x0 = f < 6 ? 0.0 : 5.0;
      const auto range = mesh->face_ranges[f];
      ASSERT_GT(range.count, 0u);
      for (std::size_t k = range.start; k < range.start + range.count; ++k) {
        const double x = mesh->positions[3 * std::size_t{mesh->indices[k]}];
        EXPECT_TRUE(x >= x0 && x <= x0 + 1.0) << "run " << run << " face " << f << " x " << x;
      }
    }
  }
}

TEST(TessellateBody, BodyKindsAndCancellation) {
  api::MeshBuffers stored;
  stored.positions = {1, 2, 3};
  const auto mesh_only = api::BodyHandle::make<api::MeshOnlyBody>(stored, api::BoundingBox::empty(), "r");
  const auto face = api::BodyHandle::make<topology::FaceBody>(testing::box_shell(1.0).faces[0]);
  EXPECT_EQ(tessellate_body(face, 0.1).error().message, "expected a solid, got a face");
  EXPECT_EQ(tessellate_body(face, 0.1).error().kind, api::KernelErrorKind::WrongBodyKind);

  cancel::CancelToken token;
  token.cancel();
  const cancel::ScopedCancelToken scoped(token);
  // The stored mesh comes back even with the token set; a finished solid
  // tessellation is still reported as cancelled.
  EXPECT_EQ(tessellate_body(mesh_only, 0.1).value(), stored);
  const TessellationPasses quiet{[](auto faces, const auto& params) { return tessellate_faces(faces, params); },
                                 [](auto faces, const auto& params) { return tessellate_faces(faces, params); }};
  EXPECT_EQ(tessellate_body(testing::box_body(1.0), 0.1, quiet).error(), api::KernelError::cancelled());
}

TEST(TessellateBody, CrashedFirstPassFallsBackForThatShellOnly) {
  // The first pass crashes on the shell at x0 = 5; the fallback, recognisable
  // by its result, leaves face 0 of that shell unmeshed.
  int fallback_runs = 0;
  const TessellationPasses passes{
      [](std::span<const topology::Face> faces, const TessellationParams& params) {
        if (faces[0].boundaries[0].edges[0].front().point().x >= 5.0) throw core::KernelFault("first pass broke");
        return tessellate_faces(faces, params);
      },
      [&](std::span<const topology::Face> faces, const TessellationParams& params) {
        ++fallback_runs;
        MeshedShell shell = tessellate_faces(faces, params);
        shell.faces[0].mesh = std::make_shared<FaceMeshSlot>();
        return shell;
      }};
  const auto mesh =
      tessellate_body(testing::solid_body({testing::box_shell(1.0), testing::box_shell(1.0, 5.0)}), 0.01, passes);
  ASSERT_TRUE(mesh.has_value()) << mesh.error().message;
  EXPECT_EQ(fallback_runs, 1);
  EXPECT_EQ(mesh->face_ranges[0].count, 6u);  // first shell: first pass
  EXPECT_EQ(mesh->face_ranges[6].count, 0u);  // second shell: fallback, face kept with an empty range
  EXPECT_EQ(mesh->face_ids[6], 6u);
  EXPECT_EQ(mesh->triangle_count(), 22u);

  // A crash of the fallback reaches the operation's guard.
  const TessellationPasses broken{passes.first, [](auto, const auto&) -> MeshedShell {
                                    throw core::KernelFault("fallback broke");
                                  }};
  EXPECT_EQ(tessellate_body(testing::solid_body({testing::box_shell(1.0, 5.0)}), 0.01, broken).error(),
            api::KernelError::crashed("tessellation", "fallback broke"));
}

TEST(RunShellPasses, FallbackOnlyWhenAFaceHasNoMesh) {
  // The first pass leaves face 2's slot in one of these states; only a
  // missing slot or a slot without a mesh hands the shell to the fallback.
  // A present mesh without polygons is a mesh.
  enum class Slot { Kept, Null, Unfilled, EmptyMesh };
  struct Case {
    Slot slot;
    bool fallback;
  };
  const Case cases[] = {
      {Slot::Kept, false}, {Slot::Null, true}, {Slot::Unfilled, true}, {Slot::EmptyMesh, false}};
  const topology::Shell box = testing::box_shell(1.0);
  const TessellationParams params = display_params(box.faces, 0.01);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.slot));
    int fallback_runs = 0;
    const TessellationPasses passes{
        [&](std::span<const topology::Face> faces, const TessellationParams& p) {
          MeshedShell shell = tessellate_faces(faces, p);
          if (c.slot == Slot::Null) shell.faces[2].mesh = nullptr;
          if (c.slot == Slot::Unfilled) shell.faces[2].mesh = std::make_shared<FaceMeshSlot>();
          if (c.slot == Slot::EmptyMesh) shell.faces[2].mesh = std::make_shared<FaceMeshSlot>(FaceMesh{});
          return shell;
        },
        [&](std::span<const topology::Face> faces, const TessellationParams& p) {
          ++fallback_runs;
          return tessellate_faces(faces, p);
        }};
    const MeshedShell shell = run_shell_passes(box.faces, params, params, passes);
    EXPECT_EQ(fallback_runs, c.fallback ? 1 : 0);
    const std::array<MeshedShell, 1> shells{shell};
    const api::MeshBuffers mesh = assemble_mesh_buffers(shells);
    EXPECT_EQ(mesh.face_ranges[2].count, c.slot == Slot::EmptyMesh ? 0u : 6u);
    EXPECT_EQ(mesh.triangle_count(), c.slot == Slot::EmptyMesh ? 10u : 12u);
  }
}

TEST(DivideEdgeCurve, CurvedArcKeepsTheAngleLimit) {
  // A quadratic B-spline (a parabola arc) turns by 90 degrees; the polyline
  // runs from end to end and turns at most by the angle limit between
  // successive segments.
  const geometry::Curve arc = geometry::bspline_curve_new_or_panic(
      geometry::bezier_knot_vector(2), std::vector<core::Point3>{{10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  const double limit = 12.0 * std::numbers::pi / 180.0;
  const auto points = divide_edge_curve(arc, limit, 0.01);
  ASSERT_GE(points.size(), 9u);
  EXPECT_EQ(points.front(), (core::Point3{10, 0, 0}));
  EXPECT_EQ(points.back(), (core::Point3{0, 10, 0}));
  for (std::size_t i = 2; i < points.size(); ++i) {
    const core::Vector3 a = points[i - 1] - points[i - 2];
    const core::Vector3 b = points[i] - points[i - 1];
    const double turn = std::acos(std::clamp(core::dot(a, b) / (core::magnitude(a) * core::magnitude(b)), -1.0, 1.0));
    EXPECT_LE(turn, limit + 1e-9) << i;
  }
  // A line stays two points.
  EXPECT_EQ(divide_edge_curve(geometry::Line{{0, 0, 0}, {5, 0, 0}}, limit, 0.01).size(), 2u);
}

TEST(DivideEdgeCurve, SpanSplitsExactlyWhenItsTurnPassesTheLimit) {
  // The parabola arc's tangent turns by atan(t / (1 - t)) from t = 0, so a
  // span [0, t1] turns by that at t1 over its two halves. A limit a
  // millionth above the turn keeps the span whole, one a millionth below
  // splits it: at a wide turn (where a span is cleared by the cosines of its
  // halves alone) and at a narrow one (where the arc cosines decide).
  const geometry::Curve arc = geometry::bspline_curve_new_or_panic(
      geometry::bezier_knot_vector(2), std::vector<core::Point3>{{10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  for (const double t1 : {1.0, 0.25, 1e-3}) {
    const double turn = std::atan(t1 / (1.0 - t1));
    const core::Point3 end = geometry::curve_subs(arc, t1);
    for (const double factor : {1.0 + 1e-6, 1.0 - 1e-6}) {
      SCOPED_TRACE(::testing::Message() << "t1=" << t1 << " factor=" << factor);
      std::vector<core::Point3> polyline;
      refine_span_by_angle(arc, 0.0, t1, end, 0, turn * factor, polyline);
      ASSERT_FALSE(polyline.empty());
      EXPECT_EQ(polyline.back(), end);
      if (factor > 1.0) {
        EXPECT_EQ(polyline.size(), 1u);
      } else {
        EXPECT_GT(polyline.size(), 1u);
      }
    }
  }
}

TEST(DivideEdgeCurve, ParametersNameEachPointOfTheDivision) {
  // The division with parameters gives the same points, the refined
  // midpoints' included, each the curve's point at its parameter.
  const geometry::Curve arc = geometry::bspline_curve_new_or_panic(
      geometry::bezier_knot_vector(2), std::vector<core::Point3>{{10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  for (const std::optional<double> limit : {std::optional<double>{}, std::optional(12.0 * std::numbers::pi / 180.0)}) {
    const EdgeDivision division = divide_edge_curve_with_parameters(arc, limit, 0.01);
    EXPECT_EQ(division.points, divide_edge_curve(arc, limit, 0.01));
    ASSERT_EQ(division.parameters.size(), division.points.size());
    for (std::size_t i = 0; i < division.points.size(); ++i) {
      EXPECT_EQ(geometry::curve_subs(arc, division.parameters[i]), division.points[i]) << i;
      if (i > 0) {
        EXPECT_LT(division.parameters[i - 1], division.parameters[i]) << i;
      }
    }
    const EdgeDivision plain = divide_edge_curve_with_parameters(arc, limit, 0.01, false);
    EXPECT_EQ(plain.points, division.points);
    EXPECT_TRUE(plain.parameters.empty());
  }
}

TEST(DivideEdgeCurve, QuadraticNurbsSpansKeptByTheirPolygonAsByTheirTangents) {
  // Spans of a degree-2 NURBS whose control polygon turns little stay whole
  // without their tangents being evaluated: the division is the one each
  // span's refinement by its tangents gives (refine_span_by_angle reads
  // tangents only), point for point, for a circle, an ellipse and uneven
  // weights over single knots and an all but straight arc, at limits from
  // the widest to ones narrower than the polygon test's margin.
  geometry::NurbsCurve uneven;
  uneven.knot_vec.knots = {0, 0, 0, 0.3, 0.7, 1.1, 2, 2, 2};
  const std::vector<std::pair<core::Point3, double>> points{
      {{0, 0, 0}, 1.0}, {{1, 2, 0.5}, 0.4}, {{3, 2.5, -1}, 2.5}, {{4, 0, 0}, 0.8}, {{5, -2, 1}, 1.7}, {{7, -1, 2}, 1.0}};
  for (const auto& [p, w] : points) uneven.control_points.push_back({p.x * w, p.y * w, p.z * w, w});
  const std::vector<std::pair<const char*, geometry::Curve>> curves{
      {"circle", geometry::conic_arc_nurbs({4, -2, 7}, {5, 0, 0}, {0, 3, 4}, 0.3, 5.9)},
      {"ellipse", geometry::conic_arc_nurbs({0, 1, 0}, {3, 0, 0}, {0, 0.5, 0.5}, -1.0, 2.5)},
      {"uneven", uneven},
      // Turning by 5e-6 radians in all: between the narrowest limit and the
      // margin.
      {"flat arc", geometry::conic_arc_nurbs({0, 0, 0}, {1e4, 0, 0}, {0, 1e4, 0}, 0.0, 5e-6)}};
  for (const auto& [name, curve] : curves) {
    for (const std::optional<double> limit :
         {std::optional<double>{}, std::optional(1.0), std::optional(0.12), std::optional(0.02), std::optional(3e-5),
          std::optional(4e-6)}) {
      for (const double chord : {0.01, 0.2}) {
        SCOPED_TRACE(::testing::Message() << name << " limit " << limit.value_or(-1.0) << " chord " << chord);
        const auto [t0, t1] = geometry::curve_range_tuple(curve);
        const geometry::Division<core::Point3> division = geometry::curve_division(curve, t0, t1, chord);
        std::vector<core::Point3> expected{division.points.front()};
        for (std::size_t i = 1; i < division.parameters.size(); ++i) {
          refine_span_by_angle(curve, division.parameters[i - 1], division.parameters[i], division.points[i], 0,
                               std::min(limit.value_or(kMaxEdgeAngleLimit), kMaxEdgeAngleLimit), expected);
        }
        EXPECT_EQ(divide_edge_curve(curve, limit, chord), expected);
      }
    }
  }
}

TEST(DivideEdgeCurve, ClosedFormArcsDivideCirclesAloneByTheirAngles) {
  // A circle's arc (spans of 90 degrees, partial at its ends) is divided by
  // rational_circle_division with the edge's turn limit, with fewer points
  // than the adaptive division; an ellipse, uneven weights and a B-spline
  // are divided as without.
  geometry::NurbsCurve uneven;
  uneven.knot_vec.knots = {0, 0, 0, 0.3, 0.7, 1.1, 2, 2, 2};
  for (const auto& [p, w] : std::vector<std::pair<core::Point3, double>>{
           {{0, 0, 0}, 1.0}, {{1, 2, 0.5}, 0.4}, {{3, 2.5, -1}, 2.5}, {{4, 0, 0}, 0.8}, {{5, -2, 1}, 1.7}, {{7, -1, 2}, 1.0}}) {
    uneven.control_points.push_back({p.x * w, p.y * w, p.z * w, w});
  }
  const geometry::Curve circle = geometry::conic_arc_nurbs({4, -2, 7}, {5, 0, 0}, {0, 3, 4}, 0.3, 5.9);
  const std::vector<std::pair<const char*, geometry::Curve>> others{
      {"ellipse", geometry::conic_arc_nurbs({0, 1, 0}, {3, 0, 0}, {0, 0.5, 0.5}, -1.0, 2.5)},
      {"uneven", uneven},
      {"parabola", geometry::bspline_curve_new_or_panic(geometry::bezier_knot_vector(2),
                                                        std::vector<core::Point3>{{10, 0, 0}, {10, 10, 0}, {0, 10, 0}})}};
  for (const std::optional<double> limit : {std::optional<double>{}, std::optional(0.05)}) {
    for (const double chord : {0.001, 0.2}) {
      SCOPED_TRACE(::testing::Message() << "limit " << limit.value_or(-1.0) << " chord " << chord);
      const EdgeDivision closed =
          divide_edge_curve_with_parameters(circle, limit, chord, true, EdgeArcs::ClosedForm);
      const auto [t0, t1] = geometry::curve_range_tuple(circle);
      const auto expected = geometry::rational_circle_division(std::get<geometry::NurbsCurve>(circle), t0, t1, chord,
                                                                limit.value_or(kMaxEdgeAngleLimit));
      ASSERT_TRUE(expected);
      EXPECT_EQ(closed.points, expected->points);
      EXPECT_EQ(closed.parameters, expected->parameters);
      EXPECT_LT(closed.points.size(), divide_edge_curve(circle, limit, chord).size());
      EXPECT_TRUE(divide_edge_curve_with_parameters(circle, limit, chord, false, EdgeArcs::ClosedForm).parameters.empty());
      for (const auto& [name, curve] : others) {
        SCOPED_TRACE(name);
        EXPECT_EQ(divide_edge_curve_with_parameters(curve, limit, chord, true, EdgeArcs::ClosedForm).points,
                  divide_edge_curve(curve, limit, chord));
      }
    }
  }
}

TEST(TessellateBody, TinyBodyBelowTheDivisionFloorIsACrash) {
  // Side 0.001: the clamp allows 1e-4 of the 0.0017 diagonal, below the
  // floor both passes refuse.
  EXPECT_EQ(tessellate_body(testing::box_body(0.001), 1e-9).error(),
            api::KernelError::crashed("tessellation", "tolerance must be no less than 0.000001"));
}

TEST(TessellateFaces, RefusesTooSmallTolerance) {
  const auto shell = testing::box_shell(1.0);
  TessellationParams params;
  params.chord_tolerance = 5e-7;
  try {
    (void)tessellate_faces(shell.faces, params);
    FAIL() << "expected a fault";
  } catch (const core::KernelFault& fault) {
    EXPECT_STREQ(fault.what(), "tolerance must be no less than 0.000001");
  }
}

}  // namespace
}  // namespace lv::meshing
