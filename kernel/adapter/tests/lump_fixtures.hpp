#pragma once
// Box shells at any place and size for the tests of shell grouping and STEP
// export: outward shells bound a block, inward ones a cavity.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/adapter/step_export.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/tests/fixtures.hpp"

namespace lv::adapter::testing {

// The box from `low` with edges `size`; with `inward` every face loop runs
// the other way round, so the shell faces into the box (a void's boundary).
inline topology::Shell cube_shell(double size, core::Point3 low = {0, 0, 0}, bool inward = false) {
  std::vector<core::Point3> pts;
  for (int i = 0; i < 8; ++i) {
    pts.push_back({low.x + size * (i & 1), low.y + size * ((i >> 1) & 1), low.z + size * ((i >> 2) & 1)});
  }
  topology::testing::PolyhedronBuilder b(pts);
  topology::Shell shell;
  for (auto loop : topology::testing::kCubeFaces) {
    if (inward) std::reverse(loop.begin(), loop.end());
    shell.faces.push_back(b.face(loop));
  }
  return shell;
}

inline topology::Solid solid_of_shells(std::vector<topology::Shell> shells) {
  topology::Solid solid;
  solid.boundaries = std::move(shells);
  return solid;
}

inline api::BodyHandle body_of_shells(std::vector<topology::Shell> shells) {
  return api::BodyHandle::make<topology::SolidBody>(solid_of_shells(std::move(shells)));
}

// The STEP text of one body as a part; empty (and the test failed) when the
// export refuses it.
inline std::string exported(const api::BodyHandle& body) {
  const std::vector<api::BodyHandle> bodies{body};
  auto text = export_step(bodies, "part");
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

}  // namespace lv::adapter::testing
