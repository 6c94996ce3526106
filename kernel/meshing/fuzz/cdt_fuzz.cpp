// Feeds arbitrary positions and constraint requests to the triangulation and
// checks that it stays a valid counter-clockwise triangulation.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernel/meshing/cdt.hpp"
#include "kernel/meshing/predicates.hpp"

namespace {

double read_double(const std::uint8_t*& data, std::size_t& size) {
  double d = 0.0;
  if (size >= 8) {
    std::memcpy(&d, data, 8);
    data += 8;
    size -= 8;
  }
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using lv::meshing::ConstrainedTriangulation;
  ConstrainedTriangulation cdt;
  while (size >= 1) {
    const std::uint8_t op = *data++;
    --size;
    if (op < 128) {
      // Small grid positions collide and line up often; raw doubles probe
      // the range checks.
      if (op & 1) {
        const double u = read_double(data, size), v = read_double(data, size);
        (void)cdt.insert(u, v);
      } else if (size >= 2) {
        (void)cdt.insert((data[0] % 16) * 0.125, (data[1] % 16) * 0.125);
        data += 2;
        size -= 2;
      }
    } else if (size >= 2 && cdt.vertex_count() > 0) {
      const auto a = data[0] % cdt.vertex_count(), b = data[1] % cdt.vertex_count();
      data += 2;
      size -= 2;
      if (cdt.can_add_constraint(a, b)) cdt.add_constraint(a, b);
    }
  }
  for (const auto& face : cdt.inner_faces()) {
    const auto p = cdt.position(face.vertices[0]), q = cdt.position(face.vertices[1]),
               r = cdt.position(face.vertices[2]);
    if (!(lv::meshing::orient2d(p.u, p.v, q.u, q.v, r.u, r.v) > 0.0)) std::abort();
  }
  return 0;
}
