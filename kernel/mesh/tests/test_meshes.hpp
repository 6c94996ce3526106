#pragma once
// Small meshes shared by the mesh tests.

#include <array>

#include "kernel/mesh/indexed_mesh.hpp"

namespace lv::mesh::testing {

inline StandardVertex corner(std::uint32_t i) {
  return StandardVertex{i, std::nullopt, std::nullopt};
}

// The unit cube [0,1]^3 as 12 triangles wound counter-clockwise seen from
// outside.
inline IndexedMesh unit_cube_triangles() {
  IndexedMesh m;
  for (int i = 0; i < 8; ++i) {
    m.positions.push_back({static_cast<double>(i & 1), static_cast<double>((i >> 1) & 1),
                           static_cast<double>((i >> 2) & 1)});
  }
  // Quads seen from outside, counter-clockwise.
  const std::array<std::array<std::uint32_t, 4>, 6> quads = {{
      {0, 2, 3, 1},  // z = 0
      {4, 5, 7, 6},  // z = 1
      {0, 1, 5, 4},  // y = 0
      {2, 6, 7, 3},  // y = 1
      {0, 4, 6, 2},  // x = 0
      {1, 3, 7, 5},  // x = 1
  }};
  for (const auto& q : quads) {
    m.triangles.push_back({corner(q[0]), corner(q[1]), corner(q[2])});
    m.triangles.push_back({corner(q[0]), corner(q[2]), corner(q[3])});
  }
  return m;
}

}  // namespace lv::mesh::testing
