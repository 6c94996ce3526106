// Arbitrary boundary loops through the boundary insertion and the inside
// test, as an imported face's projected boundary may arrive.

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/meshing/boundary_constraints.hpp"

// Decodes bytes into loops, orients them, inserts them into an empty triangulation and runs the
// inside test at each inner triangle's centroid, discarding the answers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lv::meshing;
  std::vector<BoundaryLoop> loops(1);
  while (size >= 1) {
    const std::uint8_t op = *data++;
    --size;
    // Tested before the odd-byte branch, since 0xff is odd too; consecutive ones leave empty
    // loops.
    if (op == 0xff) {
      loops.emplace_back();
    } else if (op & 1) {
      if (size < 16) break;
      double u, v;
      // Copied bytewise because data may be unaligned; NaN and infinities pass through unchanged.
      std::memcpy(&u, data, 8);
      std::memcpy(&v, data + 8, 8);
      data += 16;
      size -= 16;
      loops.back().push_back({u, v, 0, 0, 0});
    } else {
      // Byte 0x34 gives (0.5, 0.75); so coarse a grid makes repeated and collinear points common.
      loops.back().push_back({(op >> 1) % 8 * 0.25, (op >> 4) * 0.25, 0, 0, 0});
    }
  }
  orient_boundary_loops(loops);
  const BoundaryLoops domain(loops);
  ConstrainedTriangulation cdt;
  BoundaryVertexMap map;
  insert_boundary_loops(domain, cdt, map);
  for (const auto& face : cdt.inner_faces()) {
    const auto a = cdt.position(face.vertices[0]), b = cdt.position(face.vertices[1]),
               c = cdt.position(face.vertices[2]);
    (void)loops_contain_point(domain, (a.u + b.u + c.u) / 3, (a.v + b.v + c.v) / 3);
  }
  return 0;
}
