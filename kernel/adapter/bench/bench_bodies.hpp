#pragma once
// The tessellation benchmarks' bodies, and a switch between one thread
// (argument 1) and all cores (argument 0) of the worker pool.

#include <benchmark/benchmark.h>

#include <optional>

#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"
#include "kernel/pool/bench/threads.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter::bench {

inline api::BodyHandle sphere_body() { return meshing::testing::solid_body({meshing::testing::sphere_shell(100)}); }
inline api::BodyHandle torus_body() { return meshing::testing::solid_body({meshing::testing::torus_shell(100, 30)}); }
inline api::BodyHandle plate_body() {
  return meshing::testing::solid_body({meshing::testing::perforated_plate_shell(400, 200, 10, 20, 10, 4)});
}

// A new body of the same solid (sharing its cells), with the kernel's face
// memos forgotten: nothing an earlier measurement kept (with the body or by
// the faces' content) carries over, so that a timed call measures the body
// from scratch.
inline api::BodyHandle fresh_copy(const api::BodyHandle& body) {
  meshing::forget_face_meshes();
  return api::BodyHandle::make<topology::SolidBody>(**topology::solid_of(body));
}

// Argument 1: one thread; 0: all cores.
using pool::bench::thread_limit;

}  // namespace lv::adapter::bench
