// Imported faces meshed in the reader's own geometry: the tolerance ladder,
// the two per-edge projections, the exact boundary of a wire, the per-face
// job with its trace and drop lines, and the driver's runs and assembly.

#include "kernel/meshing/imported_faces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/io/step_surface_eval.hpp"
#include "kernel/io/tests/step_fixtures.hpp"

namespace lv::meshing {
namespace {

using core::Point2;
using core::Point3;
namespace sg = io::step_geometry;

// Sets (or, for null, clears) one environment variable for a scope.
class ScopedEnv {
 public:
  // A null value and an empty one mean different things here: null removes the variable, while ""
  // leaves it set with no text, which the tests below use to switch tracing on.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string because the pointer from getenv may no longer hold
    // once setenv or unsetenv has run.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // An empty old_ means the variable was not set before, so it is removed again rather than left
  // behind as an empty string.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the old value a second time, possibly after a later scope had set its
  // own.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

// A unit square on the plane z = 0 (four line edges, one wire), or the same
// with extra wire entries.
ImportedShell square_shell(std::vector<topology::CompressedEdgeIndex> wire = {{0, true}, {1, true}, {2, true}, {3, true}},
                           bool orientation = true) {
  ImportedShell shell;
  shell.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // Edge i runs from vertex i to vertex i + 1, and the modulo closes the ring: edge 3 goes from
  // (0, 1) back to (0, 0), where edge 0 starts.
  for (std::uint64_t i = 0; i < 4; ++i) {
    const std::uint64_t j = (i + 1) % 4;
    shell.edges.push_back({{i, j}, io::test::line(shell.vertices[i], shell.vertices[j])});
  }
  // The wire goes in unchecked. Tests rely on this to name edges beyond index 3.
  shell.faces.push_back({{std::move(wire)}, orientation, io::test::plane_xy({0, 0, 0})});
  return shell;
}

// Divides every edge at tolerance t, in the order of shell.edges, so that a wire entry's edge
// index also finds its polyline. An edge that cannot be divided makes value() throw, which fails
// the test at once.
std::vector<std::vector<Point3>> edge_table(const ImportedShell& shell, double t) {
  std::vector<std::vector<Point3>> table;
  for (const auto& edge : shell.edges) table.push_back(divide_edge_polyline(edge.curve, true, std::nullopt, t).value());
  return table;
}

// Sums half the length of each triangle's cross product. The areas carry no sign, so overlapping
// or flipped triangles add to the total instead of cancelling out.
double mesh_area(const FaceMesh& mesh) {
  double area = 0.0;
  for (const auto& t : mesh.triangles) {
    const Point3 a = mesh.positions[t[0].pos];
    const Point3 b = mesh.positions[t[1].pos];
    const Point3 c = mesh.positions[t[2].pos];
    area += 0.5 * core::magnitude(core::cross(b - a, c - a));
  }
  return area;
}

// The rows show both ends of the ladder. From 0.01 it stops after five rungs, though the next
// half, 0.0003125, is still far above the small tolerances of the other rows. From 2e-6 the half,
// 1e-6, is already left out, while 1.5e-6 is kept. Halving a double is exact at these sizes, so
// the lists can be compared with ==.
TEST(ImportedFaces, ToleranceLadderHalvesWhileAboveTheFloor) {
  const struct {
    double t;
    std::vector<double> ladder;
  } cases[] = {
      {0.01, {0.01, 0.005, 0.0025, 0.00125, 0.000625}},
      {3e-6, {3e-6, 1.5e-6}},
      {2e-6, {2e-6}},
  };
  for (const auto& c : cases) EXPECT_EQ(tolerance_ladder(c.t), c.ladder) << c.t;
}

TEST(ImportedFaces, TraceResampledByArcLengthToThePolylinesCount) {
  const sg::Surface plane = io::test::plane_xy({0, 0, 0});
  // These points lie far from the plane and from the trace, so a (u, v) taken from the polyline,
  // or a position taken from the trace, would show at once.
  const std::vector<Point3> five(5, Point3{9, 9, 9});
  // 3 trace points, 5 samples: 0, 1/4, 1/2, 3/4 of the length and the end.
  const std::vector<Point2> bent{{0, 0}, {1, 0}, {1, 1}};
  // The trace is 2 long, so five samples stand 0.5 apart: sample 1 at length 0.5 is (0.5, 0), and
  // sample 3 at length 1.5 is (1, 0.5), half way up the second leg.
  const auto resampled = project_edge_by_uv_trace(plane, bent, five, std::nullopt);
  ASSERT_TRUE(resampled.has_value());
  const std::vector<Point2> expected{{0, 0}, {0.5, 0}, {1, 0}, {1, 0.5}, {1, 1}};
  ASSERT_EQ(resampled->points.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(resampled->points[i].u, expected[i].x, 1e-12) << i;
    EXPECT_NEAR(resampled->points[i].v, expected[i].y, 1e-12) << i;
    EXPECT_EQ(resampled->points[i].x, 9.0);  // paired with polyline point i
  }
  EXPECT_EQ(resampled->carried, resampled->points.back());

  // A trace without length: copies of its first point.
  const std::vector<Point2> still{{0.25, 0.5}, {0.25, 0.5}};
  const auto copies = project_edge_by_uv_trace(plane, still, five, std::nullopt);
  ASSERT_TRUE(copies.has_value());
  for (const auto& p : copies->points) EXPECT_EQ((Point2{p.u, p.v}), (Point2{0.25, 0.5}));

  // With no trace or no polyline there is nothing to pair, and the answer is no run at all rather
  // than an empty one.
  EXPECT_FALSE(project_edge_by_uv_trace(plane, {}, five, std::nullopt).has_value());
  EXPECT_FALSE(project_edge_by_uv_trace(plane, bent, {}, std::nullopt).has_value());
}

TEST(ImportedFaces, EdgePointsStartOnTheCarriedPointAndRepeatRepeatedPoints) {
  const sg::Surface plane = io::test::plane_xy({0, 0, 0});
  // The carried point's (u, v) is taken as it is (no search), even where a
  // search would give something a little different.
  const BoundaryPoint carried{0.2 + 1e-9, 0.3, 0.2, 0.3, 0.0};
  const std::vector<Point3> polyline{{0.2, 0.3, 5e-7}, {0.6, 0.3, 0}, {0.6, 0.3, 0}, {0.6, 0.7, 0}};
  const auto run = project_edge_points(plane, polyline, 100, carried);
  ASSERT_TRUE(run.has_value());
  ASSERT_EQ(run->points.size(), 4u);
  // Compared exactly on purpose: a fresh search would land near 0.2, and the 1e-9 added to the
  // carried u would be lost.
  EXPECT_EQ(run->points[0].u, carried.u);
  EXPECT_EQ(run->points[0].z, 5e-7);  // with the polyline's own point
  EXPECT_NEAR(run->points[1].u, 0.6, 1e-9);
  // Exact again: a repeated point takes over the parameters found before it, so the two cannot
  // differ even in the last bit.
  EXPECT_EQ(run->points[2].u, run->points[1].u);
  EXPECT_EQ(run->points[2].v, run->points[1].v);
  EXPECT_NEAR(run->points[3].v, 0.7, 1e-9);
  EXPECT_EQ(run->carried, run->points.back());

  // A point off the surface: only the robust run's nearest search places it.
  const std::vector<Point3> off{{0.5, 0.5, 0.1}};
  EXPECT_FALSE(project_edge_points(plane, off, 100, std::nullopt, ImportedRun::First).has_value());
  const auto robust = project_edge_points(plane, off, 100, std::nullopt, ImportedRun::Robust);
  ASSERT_TRUE(robust.has_value());
  EXPECT_NEAR(robust->points[0].u, 0.5, 1e-9);
}

// At a pole every longitude gives the same point, so a search there may return any of them. Taking
// the neighbour's keeps the boundary from jumping sideways in (u, v) on its last step.
TEST(ImportedFaces, EdgeEndingAtAPoleTakesItsNeighboursLongitude) {
  const sg::Surface ball = io::test::sphere(1.0, core::Matrix4::identity(), true);
  // The meridian stands at longitude 1 rad and climbs from the equator to the north pole, with the
  // pole as its last point.
  std::vector<Point3> meridian;
  for (const double lat : {0.0, 0.5, 1.0, std::numbers::pi / 2}) {
    meridian.push_back({std::cos(1.0) * std::cos(lat), std::sin(1.0) * std::cos(lat), std::sin(lat)});
  }
  const auto run = project_edge_points(ball, meridian, 100, std::nullopt);
  ASSERT_TRUE(run.has_value());
  const BoundaryPoint& pole = run->points.back();
  const BoundaryPoint& before = run->points[run->points.size() - 2];
  // One coordinate is the longitude, constant along the meridian; at the
  // pole it is the neighbour's, and the point is still the pole.
  EXPECT_TRUE(pole.u == before.u || pole.v == before.v);
  EXPECT_TRUE(std::abs(before.u - 1.0) < 1e-6 || std::abs(before.v - 1.0) < 1e-6);
  // Evaluating the surface at the final parameters shows that the borrowed longitude did not move
  // the point off the pole.
  const Point3 at = io::step_surface_subs(ball, pole.u, pole.v);
  EXPECT_NEAR(at.z, 1.0, 1e-9);
}

// In the reversed case edge 3 comes first and runs backwards, (0, 0) to (0, 1), then edge 2 to (1,
// 1), edge 1 to (1, 0) and edge 0 back to (0, 0). In the last case edges 1 and 2 still meet at (1,
// 1) without the entry between them, so the loop stays whole.
TEST(ImportedFaces, ExactBoundaryWalksTheWireByTheFacesOrientation) {
  const struct {
    bool orientation;
    std::vector<topology::CompressedEdgeIndex> wire;
    std::vector<Point2> corners;
  } cases[] = {
      {true, {{0, true}, {1, true}, {2, true}, {3, true}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}},
      // Reversed: last entry first, each used the other way.
      {false, {{0, true}, {1, true}, {2, true}, {3, true}}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}},
      // An entry beyond the edge list is left out.
      {true, {{0, true}, {1, true}, {99, true}, {2, true}, {3, true}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}},
  };
  for (const auto& c : cases) {
    const ImportedShell shell = square_shell(c.wire, c.orientation);
    const auto table = edge_table(shell, 0.01);
    const WireBoundaryInput input{shell, shell.faces[0], 0.01, table, std::nullopt, 100, 0, ImportedRun::First};
    const auto loop = project_exact_boundary(input, shell.faces[0].boundaries[0], 0.01);
    ASSERT_TRUE(loop.has_value());
    // Lines divide at their ends only: one point per corner, closed.
    ASSERT_EQ(loop->size(), c.corners.size());
    // Four edges of two points each make eight; the three joints between them are kept once, which
    // leaves five, the last repeating the first.
    for (std::size_t i = 0; i < c.corners.size(); ++i) {
      EXPECT_NEAR((*loop)[i].u, c.corners[i].x, 1e-9) << i;
      EXPECT_NEAR((*loop)[i].v, c.corners[i].y, 1e-9) << i;
    }
  }
  // Nothing usable: no loop at any tolerance.
  const ImportedShell lost = square_shell({{7, true}, {8, false}});
  const auto table = edge_table(lost, 0.01);
  const WireBoundaryInput input{lost, lost.faces[0], 0.01, table, std::nullopt, 100, 0, ImportedRun::First};
  // A finer tolerance divides the edges anew but cannot make entries 7 and 8 name one of the four
  // edges, so every rung ends without a loop.
  EXPECT_FALSE(project_exact_boundary_ladder(input, lost.faces[0].boundaries[0]).has_value());
}

// The one tolerance t goes to the job, its parameters and the edge polylines alike, so that all
// three agree. The job keeps referring to the shell, so a temporary must not be passed here.
ImportedFaceJob job_for(const ImportedShell& shell, double t, ImportedRun run = ImportedRun::First) {
  TessellationParams params;
  params.chord_tolerance = t;
  return ImportedFaceJob{std::nullopt, t, params, edge_table(shell, t), shell, 100, run};
}

TEST(ImportedFaces, FaceJobMeshesTheSquareAndTracesItsStages) {
  const ImportedShell shell = square_shell();
  const ImportedFaceJob job = job_for(shell, 0.01);
  // Being set is what turns the trace on, whatever the text: an empty value does here, and "1"
  // does in the next test.
  const ScopedEnv trace("KN_MESH_TRACE", "");
  ::testing::internal::CaptureStderr();
  // The shell has one face, at index 0. The 3 passed here serves as the label in the trace lines,
  // and the face itself comes as its own argument.
  const ImportedFaceMesh result = tessellate_step_faces(job, 3, shell.faces[0]);
  const std::string lines = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.mesh.has_value());
  EXPECT_NEAR(mesh_area(*result.mesh), 1.0, 1e-9);
  // The stages in order, every line naming the face's index.
  std::size_t at = 0;
  // Each search starts where the stage before was found, so a stage printed out of order fails
  // even though its text is present.
  for (const char* stage : {"stage=exact-boundary edges=4/4 success=true", "stage=preboundary",
                            "stage=polyboundary", "stage=trimmed", "stage=face"}) {
    const std::size_t found = lines.find(stage, at);
    ASSERT_NE(found, std::string::npos) << stage << "\n" << lines;
    // "mesh_trace " is 11 characters long, so the equality holds only when "face=3 " follows
    // directly after the prefix nearest before the stage.
    EXPECT_EQ(lines.rfind("face=3 ", found), lines.rfind("mesh_trace ", found) + 11) << stage;
    at = found;
  }
  // Five points are the four corners and the repeated first one.
  EXPECT_NE(lines.find("loops=1 points=5"), std::string::npos) << lines;
  EXPECT_NE(lines.find("surface=true"), std::string::npos);
}

TEST(ImportedFaces, FaceWithoutBoundaryIsMeshedOverItsRange) {
  ImportedShell shell = square_shell();
  shell.faces[0].boundaries.clear();
  const ImportedFaceJob job = job_for(shell, 0.01);
  const ScopedEnv trace("KN_MESH_TRACE", "1");
  ::testing::internal::CaptureStderr();
  const ImportedFaceMesh result = tessellate_step_faces(job, 0, shell.faces[0]);
  const std::string lines = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.mesh.has_value());
  EXPECT_FALSE(result.mesh->has_no_faces());
  // Exactly one line: the untrimmed stage.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  EXPECT_NE(lines.find("stage=untrimmed"), std::string::npos);
  EXPECT_NE(lines.find(" ok\n"), std::string::npos);
}

TEST(ImportedFaces, UnprojectableWireDropsTheFaceAndSetTokenUnwinds) {
  // The wire's only entry names no edge: nothing can carry it.
  const ImportedShell shell = square_shell({{99, true}});
  const ImportedFaceJob job = job_for(shell, 0.01);
  {
    // The output is compared as a whole below, so the trace is cleared as well; one already set in
    // the environment would add lines of its own.
    const ScopedEnv drop("KN_FACE_DROP", "");
    const ScopedEnv quiet("KN_MESH_TRACE", nullptr);
    ::testing::internal::CaptureStderr();
    const ImportedFaceMesh result = tessellate_step_faces(job, 0, shell.faces[0]);
    const std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result.mesh.has_value());
    // The edges=1 counts the wire's entries as they are written, including this one that names no
    // edge.
    EXPECT_EQ(lines, "FACE_DROP face=0 reason=boundary-projection-failed surface=" +
                         std::string(kStepSurfaceTypeName) + " loops=1 edges=1 periodic_u=false periodic_v=false\n");
  }
  // The job refers to its shell: the shell outlives it.
  const ImportedShell square = square_shell();
  ImportedFaceJob cancelled = job_for(square, 0.01);
  cancel::CancelToken token;
  token.cancel();
  // The token is cancelled before the job starts, so the face must stop at its first look at it.
  cancelled.cancel_token = token;
  const ScopedEnv trace("KN_MESH_TRACE", "");
  ::testing::internal::CaptureStderr();
  EXPECT_THROW((void)tessellate_step_faces(cancelled, 0, cancelled.shell.faces[0]), core::Cancelled);
  // Tracing is on, so the empty output shows that the face was given up before any stage reported.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The job's token must not stay current after the exception has passed, or later work would find
  // itself cancelled. Either no token or one not cancelled will do.
  EXPECT_FALSE(cancel::current_cancel_token().has_value() && cancel::current_cancel_token()->is_cancelled());
}

ImportedShell points_only(std::vector<Point3> points) {
  ImportedShell shell;
  shell.vertices = std::move(points);
  return shell;
}

// Dividing by the root of 3 puts the two corners exactly 100, 1 and 1000 apart. At 100 the
// requested 0.05 is kept. Scaling alone would give 0.0005 and 0.5 for the other two; the expected
// 0.005 and 0.1 are a tenth and twice the request. A shell without points keeps the request.
TEST(ImportedFaces, ChordToleranceFollowsTheShellsSize) {
  const double r3 = std::sqrt(3.0);
  const struct {
    ImportedShell shell;
    double tolerance;
  } cases[] = {
      {points_only({{0, 0, 0}, {100 / r3, 100 / r3, 100 / r3}}), 0.05},
      {points_only({{0, 0, 0}, {1 / r3, 1 / r3, 1 / r3}}), 0.005},
      {points_only({{0, 0, 0}, {1000 / r3, 1000 / r3, 1000 / r3}}), 0.1},
      {points_only({}), 0.05},
  };
  for (const auto& c : cases) EXPECT_NEAR(imported_chord_tolerance(c.shell, 0.05), c.tolerance, 1e-12);
}

TEST(ImportedFaces, DriverAssemblesFacesAndEdgesByIndex) {
  ImportedShell shell = square_shell();
  const ImportedShellMesh result = tessellate_imported_shell(shell, 0.01);
  ASSERT_TRUE(result.mesh.has_value());
  EXPECT_EQ(result.dropped_faces, 0u);
  EXPECT_FALSE(result.first_run_crashed);
  EXPECT_EQ(result.mesh->face_ids, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(result.mesh->edge_ids, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_GE(result.mesh->triangle_count(), 2u);

  // A face that gives no mesh keeps its index and an empty range.
  shell.faces.insert(shell.faces.begin(), {{{{99, true}}}, true, io::test::plane_xy({0, 0, 0})});
  // The unusable face was put in front, so the square is now at index 1; numbering only the meshed
  // faces would have called it 0.
  const ImportedShellMesh partial = tessellate_imported_shell(shell, 0.01);
  ASSERT_TRUE(partial.mesh.has_value());
  EXPECT_EQ(partial.dropped_faces, 1u);
  EXPECT_EQ(partial.mesh->face_ids, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(partial.mesh->face_ranges[0].count, 0u);
}

TEST(ImportedFaces, CrashedFirstRunIsRetriedInRobustMode) {
  const ImportedShell shell = square_shell();
  const ImportedPass crash = [](const ImportedFaceJob&) -> std::vector<ImportedFaceMesh> {
    throw std::runtime_error("boom");
  };
  std::vector<ImportedRun> robust_runs;
  // Notes the mode it was called with and then runs the real robust pass, so that the retry yields
  // a true mesh.
  const ImportedPass robust = [&](const ImportedFaceJob& job) {
    robust_runs.push_back(job.run);
    return default_imported_passes().robust(job);
  };
  const ImportedShellMesh retried = tessellate_imported_shell(shell, 0.01, {crash, robust});
  EXPECT_TRUE(retried.first_run_crashed);
  EXPECT_FALSE(retried.robust_run_crashed);
  EXPECT_TRUE(retried.mesh.has_value());
  // One entry shows that the retry ran exactly once, with the job already switched to robust mode.
  EXPECT_EQ(robust_runs, (std::vector<ImportedRun>{ImportedRun::Robust}));

  // When both runs throw, nothing reaches the caller as an exception; the flags and the absent
  // mesh tell of it.
  const ImportedShellMesh failed = tessellate_imported_shell(shell, 0.01, {crash, crash});
  EXPECT_TRUE(failed.robust_run_crashed);
  EXPECT_FALSE(failed.mesh.has_value());

  const ImportedPass cancelled = [](const ImportedFaceJob&) -> std::vector<ImportedFaceMesh> {
    throw core::Cancelled{};
  };
  // Cancelling is not a crash and must pass straight through. Were it retried, the second pass
  // would throw a plain runtime error, which the driver absorbs as seen above, and no Cancelled
  // would arrive here.
  EXPECT_THROW((void)tessellate_imported_shell(shell, 0.01, {cancelled, crash}), core::Cancelled);
}

}  // namespace
}  // namespace lv::meshing
