#include "kernel/analysis/face_quality.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/analysis/surface_analysis.hpp"
#include "kernel/analysis/tests/analysis_bodies.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::analysis {
namespace {

using core::Point3;
using core::Vector3;
using testing::kPi;

SurfaceAnalysisOptions grid_of(std::uint32_t n, bool net = false) {
  SurfaceAnalysisOptions o;
  o.grid_size = n;
  o.include_control_net = net;
  return o;
}

// One face without boundary edges on the surface, with the context of the
// given mesh (or none).
struct LooseFace {
  adapter::FaceTable table;
  std::vector<std::optional<FaceAnalysisContext>> contexts;

  LooseFace(const geometry::Surface& s, const mesh::IndexedMesh* m) {
    topology::Shell shell;
    shell.faces.push_back(topology::Face::try_new({}, s).value());
    table = adapter::face_lookup_table(std::vector<topology::Shell>{shell});
    contexts.push_back(prepare_face_analysis(s, true, m));
  }
  FaceAnalysis analyze(const SurfaceAnalysisOptions& o) const { return analyze_face(0, table, contexts, o); }
};

TEST(KnotJumps, RunsMultiplicitiesAndEnds) {
  struct Case {
    const char* name;
    std::vector<double> knots;
    std::size_t degree;
    std::vector<double> jumps;
  };
  const Case cases[] = {
      {"cubic, single interior knot", {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, 3, {}},
      {"cubic, double interior knot", {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1}, 3, {0.5}},
      {"cubic, triple knot and a single one", {0, 0, 0, 0, 0.25, 0.5, 0.5, 0.5, 1, 1, 1, 1}, 3, {0.5}},
      {"cubic, a double knot split by less than the run tolerance",
       {0, 0, 0, 0, 0.5, 0.5 + 5e-11, 1, 1, 1, 1},
       3,
       {0.5}},
      {"cubic, a double knot within 1e-10 of the end", {0, 0, 0, 0, 1 - 5e-11, 1 - 5e-11, 1, 1, 1, 1}, 3, {}},
      {"quadratic, single interior knots", {0, 0, 0, 1, 2, 3, 3, 3}, 2, {1, 2}},
      {"quintic, double knot", {0, 0, 0, 0, 0, 0, 4, 4, 8, 8, 8, 8, 8, 8}, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(knot_jumps(geometry::KnotVec{c.knots}, c.degree), c.jumps);
  }
}

TEST(KnotCells, IntervalsOfTheGrid) {
  // Five rows over [0, 1]: intervals (0, .25], (.25, .5], (.5, .75], (.75, 1].
  const double two_in_one[] = {0.3, 0.4, 0.8};
  EXPECT_EQ(knot_cells(0, 1, two_in_one, 5), (std::vector<std::size_t>{1, 3}));
  const double on_lines[] = {0.0, 0.25, 1.0, 1.5};
  EXPECT_EQ(knot_cells(0, 1, on_lines, 5), (std::vector<std::size_t>{0, 3}));
  // Only repeats in a row are removed.
  const double back_and_forth[] = {0.3, 0.9, 0.3};
  EXPECT_EQ(knot_cells(0, 1, back_and_forth, 5), (std::vector<std::size_t>{1, 3, 1}));
}

// A cubic patch flat up to u = 0.5 that turns up by 1 degree there: one
// knot line with a kink of 1 degree, in the grid interval that holds 0.5.
TEST(FaceQuality, KinkAtATripleKnot) {
  const geometry::Surface patch = testing::kinked_patch(1.0);
  const mesh::IndexedMesh m = testing::grid_mesh(patch, 0, 1, 0, 1, 20, 10);
  const FaceAnalysis f = LooseFace(patch, &m).analyze(grid_of(24));
  EXPECT_EQ(f.kind, "bspline");
  ASSERT_EQ(f.knot_lines.size(), 1u);
  const KnotLine& line = f.knot_lines[0];
  EXPECT_EQ(line.value, 0.5);
  EXPECT_TRUE(line.along_u);
  EXPECT_NEAR(line.max_angle_deg, 1.0, 1e-4);
  // Both sides are flat: no curvature jump.
  EXPECT_NEAR(line.max_jump, 0.0, 1e-6);
  EXPECT_NEAR(line.worst_point.x, 0.5, 1e-6);
  EXPECT_EQ(f.u_knot_cells, (std::vector<std::size_t>{11}));
  EXPECT_TRUE(f.v_knot_cells.empty());
}

// A double knot between a flat span and a bent one: the curvature across
// the line jumps from 0, the normals agree (a cubic stays C1 there).
TEST(FaceQuality, CurvatureJumpAtADoubleKnot) {
  const geometry::Surface patch = testing::spline_patch(
      {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1},
      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0.5}, {5, 0, 1.5}});
  const mesh::IndexedMesh m = testing::grid_mesh(patch, 0, 1, 0, 1, 16, 4);
  const FaceAnalysis f = LooseFace(patch, &m).analyze(grid_of(8));
  ASSERT_EQ(f.knot_lines.size(), 1u);
  EXPECT_GT(f.knot_lines[0].max_jump, 1e-3);
  EXPECT_NEAR(f.knot_lines[0].max_angle_deg, 0.0, 1e-3);
  EXPECT_NEAR(f.knot_lines[0].jump_scale, f.knot_lines[0].max_jump, 1e-9);
}

TEST(FaceQuality, ControlNetOnRequest) {
  const geometry::Surface patch =
      testing::spline_patch({0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {3, 0, 0}});
  const auto& b = std::get<geometry::BsplineSurface<Point3>>(patch);
  const auto net = control_net(patch);
  ASSERT_TRUE(net.has_value());
  EXPECT_FALSE(net->rational);
  EXPECT_EQ(net->rows, 4u);
  EXPECT_EQ(net->cols, 4u);
  EXPECT_EQ(net->u_degree, 3u);
  EXPECT_EQ(net->v_degree, 3u);
  EXPECT_EQ(net->points[4 * 1 + 2], b.control_points[1][2]);
  EXPECT_TRUE(net->weights.empty());

  // Weights divided out of the homogeneous points; the weights as stored.
  geometry::NurbsSurface rational = geometry::bspline_surface_to_nurbs(b);
  rational.control_points[2][1] = {4, 3, 2, 2};
  rational.control_points[0][0] = {1, 1, 1, 0};
  const auto rnet = control_net(rational);
  ASSERT_TRUE(rnet.has_value());
  EXPECT_TRUE(rnet->rational);
  EXPECT_EQ(rnet->points[4 * 2 + 1], (Point3{2, 1.5, 1}));
  EXPECT_EQ(rnet->points[0], (Point3{1, 1, 1}));
  EXPECT_EQ(rnet->weights[4 * 2 + 1], 2.0);
  EXPECT_EQ(rnet->weights[0], 0.0);
  EXPECT_EQ(rnet->u_knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));

  EXPECT_FALSE(control_net(geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).has_value());
  const mesh::IndexedMesh m = testing::grid_mesh(patch, 0, 1, 0, 1, 2, 2);
  EXPECT_TRUE(LooseFace(patch, &m).analyze(grid_of(3, true)).control_net.has_value());
  EXPECT_FALSE(LooseFace(patch, &m).analyze(grid_of(3, false)).control_net.has_value());
}

// A face whose context has no triangles reports what needs none.
TEST(FaceQuality, UntriangulatedFace) {
  const geometry::Surface patch =
      testing::spline_patch({0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {3, 0, 0}});
  const FaceAnalysis f = LooseFace(patch, nullptr).analyze(grid_of(24, true));
  EXPECT_EQ(f.note, std::optional<std::string>("the face could not be triangulated"));
  EXPECT_EQ(f.kind, "bspline");
  EXPECT_EQ(f.area, 0.0);
  EXPECT_EQ(f.grid_rows, 0u);
  EXPECT_TRUE(f.grid.empty() && f.vertex_samples.empty());
  EXPECT_TRUE(f.control_net.has_value());
}

// Every second vertex from 1,200 on, every vertex below.
TEST(FaceQuality, VertexSampleThinning) {
  const geometry::Surface patch =
      testing::spline_patch({0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {3, 0, 0}});
  const struct {
    std::size_t nu, nv, samples;
  } cases[] = {{29, 39, 600}, {10, 108, 1199}, {1, 1, 4}};
  for (const auto& c : cases) {
    const mesh::IndexedMesh m = testing::grid_mesh(patch, 0, 1, 0, 1, c.nu, c.nv);
    SCOPED_TRACE(m.positions.size());
    EXPECT_EQ(LooseFace(patch, &m).analyze(grid_of(3)).vertex_samples.size(), c.samples);
  }
}

// The faces of a 10 x 10 x 4 box: planes with zero curvature, area,
// perimeter, the width across the face's middle, and grids of at least
// 3 x 3 that reach the corners.
TEST(FaceQuality, PlaneFacesAndGridSizes) {
  const api::BodyHandle body = testing::box({0, 0, 0}, {10, 10, 4});
  const auto p = prepare_body_faces(body, std::nullopt);
  ASSERT_TRUE(p.has_value());
  for (const std::uint32_t n : {0u, 1u, 2u, 3u, 5u}) {
    SCOPED_TRACE(n);
    const FaceAnalysis f = analyze_face(0, p->table, p->contexts, grid_of(n, true));
    EXPECT_EQ(f.kind, "plane");
    EXPECT_FALSE(f.note.has_value());
    EXPECT_FALSE(f.control_net.has_value());
    EXPECT_TRUE(f.knot_lines.empty() && f.u_knot_cells.empty() && f.v_knot_cells.empty());
    EXPECT_NEAR(f.area, 100.0, 1e-9);
    EXPECT_NEAR(f.perimeter, 40.0, 1e-9);
    const std::size_t rows = std::max<std::size_t>(n, 3);
    EXPECT_EQ(f.grid_rows, rows);
    EXPECT_EQ(f.grid_cols, rows);
    ASSERT_EQ(f.grid.size(), rows * rows);
    for (const auto& sample : f.grid) {
      ASSERT_TRUE(sample.has_value());
      EXPECT_EQ(sample->k_max, 0.0);
      EXPECT_EQ(sample->k_min, 0.0);
      EXPECT_NEAR(std::abs(sample->normal.z), 1.0, 1e-12);
    }
    EXPECT_EQ(f.grid.front()->point.z, 0.0);
    // Odd grids sample the middle, 5 from every side.
    if (rows % 2 == 1) {
      EXPECT_NEAR(f.width, 10.0, 1e-9);
    }
    for (const CurvatureSample& s : f.vertex_samples) EXPECT_EQ(s.k_max, 0.0);
  }
}

// The top of a plate with a square hole: grid entries over the hole are
// absent, those over the material present.
TEST(FaceQuality, TrimmedFaceLeavesTheHoleOut) {
  const api::BodyHandle body = testing::solid_body({meshing::testing::holed_plate_shell(12, 1, 4)});
  const auto p = prepare_body_faces(body, std::nullopt);
  ASSERT_TRUE(p.has_value());
  const FaceAnalysis top = analyze_face(1, p->table, p->contexts, grid_of(13));
  ASSERT_EQ(top.grid.size(), 169u);
  std::size_t present = 0, absent = 0;
  for (const auto& sample : top.grid) {
    if (!sample) {
      ++absent;
      continue;
    }
    ++present;
    const Point3 q = sample->point;
    // Nothing strictly inside the hole [4, 8]^2.
    EXPECT_FALSE(q.x > 4 + 1e-9 && q.x < 8 - 1e-9 && q.y > 4 + 1e-9 && q.y < 8 - 1e-9) << q.x << " " << q.y;
  }
  // Thirteen samples per row at a pitch of 1: the 3 x 3 strictly inside the
  // hole are out; its edges count as the face's.
  EXPECT_EQ(absent, 9u);
  EXPECT_EQ(present, 160u);
  EXPECT_NEAR(top.area, 144 - 16, 1e-9);
  EXPECT_NEAR(top.perimeter, 48 + 16, 1e-9);
}

// Curvature of a sphere of radius 10 at grid and vertex samples; the grid
// rows on the poles are degenerate.
TEST(FaceQuality, SphereSamplesAndPoles) {
  const auto p = prepare_body_faces(testing::sphere(10), std::nullopt);
  ASSERT_TRUE(p.has_value());
  std::size_t poles = 0;
  for (std::uint32_t face = 0; face < p->table.faces.size(); ++face) {
    const FaceAnalysis f = analyze_face(face, p->table, p->contexts, grid_of(9));
    EXPECT_EQ(f.kind, "sphere");
    EXPECT_GT(f.width, 0.0);
    EXPECT_FALSE(f.vertex_samples.empty());
    std::vector<CurvatureSample> samples = f.vertex_samples;
    for (const auto& g : f.grid) {
      if (g) samples.push_back(*g);
    }
    for (const CurvatureSample& s : samples) {
      testing::expect_near(s.normal, core::to_vector(s.point) / 10, 1e-9);
      if (s.regularity <= 1e-7) {
        // A pole: the principal curvatures are undefined there.
        ++poles;
        EXPECT_TRUE(std::isnan(s.k_max) && std::isnan(s.k_min));
        continue;
      }
      // The principal curvatures pass through the square root of
      // H^2 - K, which is zero only up to rounding at an umbilic.
      EXPECT_NEAR(s.k_max, 0.1, 1e-6);
      EXPECT_NEAR(s.k_min, 0.1, 1e-6);
      EXPECT_NEAR(s.k_u, 0.1, 1e-9);
      EXPECT_NEAR(s.k_v, 0.1, 1e-9);
    }
  }
  EXPECT_GT(poles, 0u);
}

// On the side of a cylinder of radius 3 (u along the axis, v around):
// k_u = 0 along the rulings, k_v = 1/3 around.
TEST(FaceQuality, ParameterLineCurvaturesOfACylinder) {
  const auto p = prepare_body_faces(testing::solid_body({testing::seam_cylinder_shell(3, 5)}), std::nullopt);
  ASSERT_TRUE(p.has_value());
  const FaceAnalysis f = analyze_face(0, p->table, p->contexts, grid_of(5));
  EXPECT_EQ(f.kind, "revolution");
  EXPECT_NEAR(f.area, 2 * kPi * 3 * 5, 0.1);
  std::size_t checked = 0;
  for (const auto& g : f.grid) {
    ASSERT_TRUE(g.has_value());
    EXPECT_NEAR(g->k_u, 0.0, 1e-12);
    EXPECT_NEAR(g->k_v, 1.0 / 3, 1e-12);
    EXPECT_NEAR(g->k_max, 1.0 / 3, 1e-12);
    EXPECT_NEAR(g->k_min, 0.0, 1e-12);
    EXPECT_NEAR(g->regularity, 1.0, 1e-12);
    ++checked;
  }
  EXPECT_EQ(checked, 25u);
}

// The bucket grid refuses points more than a cell outside the box and
// values that are not numbers, and finds points on triangle edges.
TEST(FaceDomainGrid, OutsideAndNotANumber) {
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const mesh::IndexedMesh m = testing::grid_mesh(plane, 0, 1, 0, 1, 4, 4, [](double u, double v) { return u + v < 1; });
  const FaceAnalysisContext c = prepare_face_analysis(plane, true, &m);
  const FaceDomainGrid grid(c, *c.uv_box, 4);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double u, v;
    bool inside;
  } cases[] = {{0.1, 0.1, true}, {0.25, 0.5, true}, {0.0, 0.0, true}, {0.9, 0.9, false}, {-0.5, 0.5, false},
               {nan, 0.5, false}, {0.5, nan, false}, {inf, 0.0, false}, {-inf, 0.0, false}, {1e300, 1e300, false}};
  for (const auto& c2 : cases) {
    SCOPED_TRACE(::testing::Message() << c2.u << ", " << c2.v);
    EXPECT_EQ(grid.contains(c2.u, c2.v), c2.inside);
  }
}

}  // namespace
}  // namespace lv::analysis
