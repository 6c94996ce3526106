// Face-pair jobs per second at tolerance 0.002 on bodies about 100 across:
// plane-plane (two boxes at an angle), plane-cylinder (a box pierced by a
// cylinder), sphere-sphere and cylinder-cylinder, and every plane-cylinder
// pair of a 200 x 200 x 10 plate pierced by 256 cylinders of radius 3.5,
// scaled to a diagonal of 100. Only the pairs whose faces meet are timed;
// items are jobs. Each case runs on the calling thread alone and on the
// worker pool.

#include <benchmark/benchmark.h>

#include <oneapi/tbb/global_control.h>

#include <cmath>
#include <stdexcept>
#include <utility>

#include "kernel/boolean/face_pair_job.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/transform_body.hpp"
#include "kernel/pool/worker_pool.hpp"
#include "kernel/topology/body.hpp"

namespace {

using namespace lv;
using namespace lv::boolean;
using core::Point3;
using core::Vector3;

// Serves twice: the faces are meshed to this chord tolerance, and the jobs get double it, 0.004,
// the same factor as kTauFactor[0].
constexpr double kTol = 0.002;

// Flattens the solid's shells into one list of copied faces, so the body may be a temporary. A
// body that failed to build throws here, before anything is timed.
std::vector<topology::Face> faces_of(const std::expected<api::BodyHandle, api::KernelError>& body) {
  if (!body) throw std::runtime_error(body.error().message);
  const auto solid = topology::solid_of(*body);
  if (!solid) throw std::runtime_error(solid.error().message);
  std::vector<topology::Face> out;
  for (const auto& shell : (*solid)->boundaries) out.insert(out.end(), shell.faces.begin(), shell.faces.end());
  return out;
}

std::vector<meshing::MeshedFace> meshed(const std::vector<topology::Face>& faces) {
  meshing::TessellationParams params;
  // With the angle limit off, the chord tolerance set below controls how finely curved faces are
  // divided.
  params.angle_limit = std::nullopt;
  params.chord_tolerance = kTol;
  return meshing::run_shell_passes(faces, params, params).faces;
}

// Two face lists with what the jobs read, and the pairs that meet.
struct Case {
  // Members initialise in declaration order, and the Boolean faces and meshes are built from these
  // two lists, so the lists must stay first.
  std::vector<topology::Face> kernel_a;
  std::vector<topology::Face> kernel_b;
  std::vector<BooleanFace> faces_a;
  std::vector<BooleanFace> faces_b;
  std::vector<meshing::MeshedFace> meshed_a;
  std::vector<meshing::MeshedFace> meshed_b;
  // Indices into faces_a and faces_b, in that order.
  std::vector<std::pair<std::size_t, std::size_t>> pairs;

  // Tries every face of one list against every face of the other once, untimed. A failing pair
  // throws here, which is why the timed loops don't look at the results.
  Case(std::vector<topology::Face> a, std::vector<topology::Face> b)
      : kernel_a(std::move(a)), kernel_b(std::move(b)), faces_a(boolean_faces(kernel_a)),
        faces_b(boolean_faces(kernel_b)), meshed_a(meshed(kernel_a)), meshed_b(meshed(kernel_b)) {
    for (std::size_t i = 0; i < faces_a.size(); ++i) {
      for (std::size_t j = 0; j < faces_b.size(); ++j) {
        const auto r = face_pair_curves(inputs(), i, j);
        if (!r) throw std::runtime_error("a face pair failed");
        if (!r->empty()) pairs.emplace_back(i, j);
      }
    }
  }
  // Shared by the constructor and the timed runs, so the pairs are chosen under the same settings
  // they are timed with.
  FacePairInputs inputs() const { return {meshed_a, meshed_b, faces_a, faces_b, 2 * kTol, true}; }
};

// Turns about the z axis by `angle` radians, then moves by `t`, which sits in the fourth column:
// the origin lands on `t`.
core::Matrix4 turn_z(double angle, Vector3 t) {
  core::Matrix4 m = core::Matrix4::identity();
  m(0, 0) = std::cos(angle);
  m(0, 1) = -std::sin(angle);
  m(1, 0) = std::sin(angle);
  m(1, 1) = std::cos(angle);
  m(0, 3) = t.x;
  m(1, 3) = t.y;
  m(2, 3) = t.z;
  return m;
}

// A cube of side 57.7 has a diagonal of 100.
constexpr double kSide = 57.7;

const Case& plane_plane() {
  // The second box, 40 wide, ends up centred on the first one's x = 57.7 side. Turned, it reaches
  // about 27.1 either way in y, so it spans 2.9 to 57.1 and stays between the y sides, while its z
  // range of 25 to 65 passes the top.
  static const Case c(faces_of(modeling::make_box({0, 0, 0}, {kSide, kSide, kSide})),
                      faces_of(modeling::transform_body(
                          *modeling::make_box({-20, -20, -20}, {20, 20, 20}), turn_z(0.5, {kSide, 30, 45}))));
  return c;
}

const Case& plane_cylinder() {
  // The axis leans, so the cuts are ellipses: it passes z = 0 at y = 31 and z = 57.7 at y = 36.77,
  // and with radius 15 the cylinder leaves through the top without touching the sides.
  static const Case c(faces_of(modeling::make_box({0, 0, 0}, {kSide, kSide, kSide})),
                      faces_of(modeling::make_cylinder({28, 29, -20}, {0, 0.1, 1}, 15, 100)));
  return c;
}

const Case& sphere_sphere() {
  // The centres are about 40.3 apart, less than the radii's sum of 60, so the spheres cross in a
  // circle of radius about 22.2.
  static const Case c(faces_of(modeling::make_sphere({0, 0, 0}, 30)),
                      faces_of(modeling::make_sphere({40, 5, 0}, 30)));
  return c;
}

const Case& cylinder_cylinder() {
  // The axes are perpendicular and pass 2 apart. The thinner cylinder spans y from -13 to 17,
  // inside the other's radius of 20, so it goes right through and leaves two separate closed
  // curves.
  static const Case c(faces_of(modeling::make_cylinder({0, 0, -35}, {0, 0, 1}, 20, 70)),
                      faces_of(modeling::make_cylinder({-35, 2, 0}, {1, 0, 0}, 15, 70)));
  return c;
}

// The plate and its 256 cylinders, all scaled by 100 / |(200, 200, 10)|.
const Case& plate() {
  static const Case c = [] {
    // The diagonal is sqrt(80100), about 283, which makes s about 0.353.
    const double s = 100.0 / std::sqrt(200.0 * 200.0 * 2 + 100.0);
    std::vector<topology::Face> cylinders;
    for (int i = 0; i < 16; ++i) {
      for (int j = 0; j < 16; ++j) {
        // Before scaling, the centres run from 6.25 to 193.75, leaving 5.5 between neighbouring
        // cylinders and 2.75 to the plate's edge. Each spans z from -5 to 15 around a plate of 0
        // to 10, so the end caps stay clear of it.
        const Point3 base{(6.25 + 12.5 * i) * s, (6.25 + 12.5 * j) * s, -5 * s};
        const auto f = faces_of(modeling::make_cylinder(base, {0, 0, 1}, 3.5 * s, 20 * s));
        cylinders.insert(cylinders.end(), f.begin(), f.end());
      }
    }
    return Case(faces_of(modeling::make_box({0, 0, 0}, {200 * s, 200 * s, 10 * s})), std::move(cylinders));
  }();
  return c;
}

void run(benchmark::State& state, const Case& c) {
  const bool pool_run = state.range(0) != 0;
  // Formed once, outside the timed loop.
  const FacePairInputs in = c.inputs();
  for (auto _ : state) {
    if (pool_run) {
      // Each job reads the shared constant inputs and its own pair, and the lambda writes nothing
      // shared, so the jobs can run in any order.
      pool::parallel_for(c.pairs.size(), [&](std::size_t k) {
        benchmark::DoNotOptimize(face_pair_curves(in, c.pairs[k].first, c.pairs[k].second));
      });
    } else {
      for (const auto& [i, j] : c.pairs) benchmark::DoNotOptimize(face_pair_curves(in, i, j));
    }
  }
  // One iteration runs every kept pair once, so the total is iterations times pairs.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.pairs.size()));
  state.counters["pairs"] = static_cast<double>(c.pairs.size());
}

// The case is an argument of run, so its first-use construction, meshing and pair search finish
// before the timed loop starts. Later calls reuse the static.
void BM_PlanePlane(benchmark::State& s) { run(s, plane_plane()); }
void BM_PlaneCylinder(benchmark::State& s) { run(s, plane_cylinder()); }
void BM_SphereSphere(benchmark::State& s) { run(s, sphere_sphere()); }
void BM_CylinderCylinder(benchmark::State& s) { run(s, cylinder_cylinder()); }
void BM_PiercedPlate(benchmark::State& s) { run(s, plate()); }

// Argument 0: the calling thread alone; 1: the worker pool.
BENCHMARK(BM_PlanePlane)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
// Wall-clock time is needed for the pool runs, since the calling thread's CPU time would leave out
// work done on other threads.
BENCHMARK(BM_PlaneCylinder)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SphereSphere)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CylinderCylinder)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PiercedPlate)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
