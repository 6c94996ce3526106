// One scene projected many ways must give one answer: serially, on every
// core at once, and in another process that builds the body, its scene and
// the views again on a single core.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <ios>
#include <sstream>
#include <string>

#include "core/drawing/project/projection.hpp"
#include "core/drawing/project/tests/bodies.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::drawing::project {
namespace {

using namespace testing;

// One view to make: the frame to look along and, for a section, a point the cutting plane passes
// through. Without a point the model is drawn uncut.
struct Job {
  ViewFrame frame;
  std::optional<core::Point3> section;
};

// The projections as text, every number in hexadecimal floating point so
// that equal texts mean equal bits.
std::string text_of(const std::vector<ViewProjection>& views) {
  std::ostringstream out;
  out << std::hexfloat;
  const auto point = [&](core::Point2 p) { out << ' ' << p.x << ',' << p.y; };
  for (const ViewProjection& v : views) {
    out << "view\n";
    for (const ProjectedCurve& c : v.curves) {
      // The flags go through int so that they print as numbers whatever narrow type holds them.
      // The variant's index is written as well, so curves of different kinds cannot give equal
      // text by having equal numbers.
      out << "curve " << c.id << ' ' << int{c.visible} << ' ' << static_cast<int>(c.cls) << ' '
          << c.geometry.index();
      std::visit(
          [&](const auto& g) {
            using G = std::decay_t<decltype(g)>;
            // The last branch takes whatever other alternative holds a list of points. An
            // alternative without one fails to compile here instead of silently dropping out of
            // the comparison.
            if constexpr (std::is_same_v<G, LineCurve>) {
              out << ' ' << g.x1 << ' ' << g.y1 << ' ' << g.x2 << ' ' << g.y2;
            } else if constexpr (std::is_same_v<G, ArcCurve>) {
              out << ' ' << g.radius << ' ' << g.start << ' ' << g.sweep << ' ' << g.cx << ' ' << g.cy;
            } else if constexpr (std::is_same_v<G, CircleCurve>) {
              out << ' ' << g.radius << ' ' << g.cx << ' ' << g.cy;
            } else {
              for (const core::Point2& p : g.points) point(p);
            }
          },
          c.geometry);
      out << '\n';
    }
    for (const ProjectedEdge& e : v.edges) {
      out << "edge " << e.id << ' ' << int{e.visible} << int{e.drawn} << int{e.shape} << int{e.hole_kind} << ' '
          << e.hole_diameter << ' ' << e.hole_depth << ' ' << e.depth;
      point(e.start);
      point(e.end);
      if (e.center) point(*e.center);
      if (e.radius) out << ' ' << *e.radius;
      out << '\n';
    }
    for (const ProjectedAxis& a : v.axes) {
      out << "axis " << a.circle_id.value_or("-") << ' ' << int{a.is_mark} << int{a.hole} << int{a.through}
          << int{a.full} << ' ' << a.radius << ' ' << a.length;
      point(a.center);
      point(a.start);
      point(a.end);
      out << '\n';
    }
    if (v.section_loops) {
      for (const Polyline2& loop : *v.section_loops) {
        out << "loop";
        for (const core::Point2& p : loop) point(p);
        out << '\n';
      }
    }
    out << "bounds " << v.bounds[0] << ' ' << v.bounds[1] << ' ' << v.bounds[2] << ' ' << v.bounds[3] << '\n';
  }
  return out.str();
}

ProjectionScene the_scene() {
  api::BodyHandle body = block_with_hole();
  // Radius 3 about z = 5, from y = 10 to 70: it starts inside the block and breaks out only
  // through the face at y = 50.
  body = cut(body, cylinder({20, 10, 5}, {0, 1, 0}, 3, 60));   // a cross hole along y
  // The boss starts at z = 19, 1 below the block's top, so the two solids share volume when fused.
  body = fuse(body, cylinder({80, 25, 19}, {0, 0, 1}, 6, 8));  // a boss
  return scene_of({scene_body(body)});
}

// The cut at y = 25 runs through the axis of the block's hole. The cut at z = 12 passes above the
// cross hole, which ends at z = 8.
std::vector<Job> the_jobs() {
  return {
      {kFront, std::nullopt}, {kTop, std::nullopt}, {kRight, std::nullopt}, {iso_frame(), std::nullopt},
      {kFront, core::Point3{0, 25, 0}}, {kTop, core::Point3{0, 0, 12}},
  };
}

std::vector<ViewProjection> serially(const ProjectionScene& scene, const std::vector<Job>& jobs) {
  std::vector<ViewProjection> out;
  for (const Job& j : jobs) out.push_back(project_model_edges(scene, j.frame, j.section));
  return out;
}

// Only the parent test sets this variable, and only for its child, so in an ordinary run the child
// test skips.
constexpr const char* kChildOutput = "LV_PROJECTION_TEST_CHILD_OUTPUT";

// Run by the test below in a process of its own: the body, the scene and
// the views made again, their text written to the named file.
TEST(ViewProjectionChild, WritesItsViews) {
  const char* path = std::getenv(kChildOutput);
  if (path == nullptr) GTEST_SKIP() << "run by ViewProjection.SameResultSeriallyInParallelAndInAnotherProcess";
  const ProjectionScene scene = the_scene();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the process ends.
  std::ofstream(path) << text_of(serially(scene, the_jobs()));
}

TEST(ViewProjection, SameResultSeriallyInParallelAndInAnotherProcess) {
  const ProjectionScene scene = the_scene();
  const std::vector<Job> jobs = the_jobs();
  const std::vector<ViewProjection> serial = serially(scene, jobs);
  const auto parallel =
      pool::parallel_map(jobs, [&](const Job& j) { return project_model_edges(scene, j.frame, j.section); });
  ASSERT_EQ(parallel.size(), serial.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(parallel[i], serial[i]) << "view " << i;
    // Equal but empty views would prove nothing.
    EXPECT_FALSE(serial[i].curves.empty()) << "view " << i;
  }

  // Another process, on one core, from nothing but this program.
  char folder[] = "/tmp/lv-projection-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so folder has to be a writable array.
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string output = std::string(folder) + "/views.txt";
  const std::string variable = std::string(kChildOutput) + "=" + output;
  // The argument and environment arrays are made before the fork. Worker threads may exist by
  // then, and a child forked from a threaded process must not allocate before it calls exec.
  char* const argv[] = {const_cast<char*>("projection-child"),
                        const_cast<char*>("--gtest_filter=ViewProjectionChild.WritesItsViews"), nullptr};
  char* const envp[] = {const_cast<char*>(variable.c_str()), nullptr};
  cpu_set_t one;
  CPU_ZERO(&one);
  // The core is picked from those this process may use, since core 0 may not be among them. The
  // setting survives exec.
  ASSERT_EQ(::sched_getaffinity(0, sizeof(one), &one), 0);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &one)) ++first;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::sched_setaffinity(0, sizeof(one), &one);
    // Drops the child's own test report so that it does not mix with this one.
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, STDOUT_FILENO);
    ::execve("/proc/self/exe", argv, envp);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // A skipped child also exits with 0, but then it writes no file and the text comparison below
  // fails.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(output);
  std::stringstream theirs;
  theirs << in.rdbuf();
  ::unlink(output.c_str());
  ::rmdir(folder);
  const std::string ours = text_of(serial);
  EXPECT_GT(ours.size(), 1000u);
  // Compared as a bool so that a failure does not print both long texts.
  EXPECT_TRUE(theirs.str() == ours) << "the other process projected differently";
}

}  // namespace
}  // namespace lv::drawing::project
