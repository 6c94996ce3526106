#pragma once
// Helpers of the loft, sweep and tapered extrusion tests: the solid behind a
// body, counts of its faces by surface kind, and the whole check of a swept
// solid (valid, closed display mesh, volume against its closed form).

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/modeling/sections/tests/section_test_support.hpp"
#include "kernel/modeling/tests/test_support.hpp"
#include "kernel/topology/body.hpp"

namespace lv::modeling::testing {

using sections::testing::circle;
using sections::testing::plane_at;
using sections::testing::polygon;
using sections::testing::profile_at;
using sections::testing::rectangle;

inline const topology::Solid& solid_in(const api::BodyHandle& body) {
  const auto solid = topology::solid_of(body);
  if (!solid) throw std::runtime_error("not a solid: " + solid.error().message);
  return **solid;
}

inline std::vector<topology::Face> all_faces(const api::BodyHandle& body) {
  std::vector<topology::Face> out;
  for (const auto& shell : solid_in(body).boundaries) out.insert(out.end(), shell.faces.begin(), shell.faces.end());
  return out;
}

// Face counts by surface kind: "plane", "nurbs", "revolution", "other".
inline std::map<std::string, std::size_t> surface_kinds(const api::BodyHandle& body) {
  std::map<std::string, std::size_t> out;
  for (const auto& f : all_faces(body)) {
    const geometry::Surface s = f.surface();
    if (std::holds_alternative<geometry::Plane>(s)) ++out["plane"];
    else if (std::holds_alternative<geometry::NurbsSurface>(s)) ++out["nurbs"];
    else if (std::holds_alternative<geometry::RevolutionSurface>(s)) ++out["revolution"];
    else ++out["other"];
  }
  return out;
}

// Valid, tessellates closed, and holds the volume to the relative tolerance.
inline void expect_swept_solid(const std::expected<api::BodyHandle, api::KernelError>& body, double volume,
                               double relative, std::size_t faces) {
  ASSERT_TRUE(body.has_value()) << body.error().message;
  expect_valid(*body, true);
  EXPECT_EQ(all_faces(*body).size(), faces);
  const MeshReport mesh = mesh_report(*body);
  EXPECT_TRUE(mesh.closed);
  const auto props = adapter::body_mass_properties(*body);
  ASSERT_TRUE(props.has_value()) << props.error().message;
  EXPECT_NEAR(props->volume, volume, relative * volume);
}

}  // namespace lv::modeling::testing
