// Arbitrary T-meshes, as a damaged stored file could hold them: slots of any
// type, neighbour indices past the list or pointing back at the point
// itself, unmatched and cyclic connections, intervals and knot coordinates of
// any value. Knot inference, evaluation, copying, axis exchange, content
// bytes, walks and connects may fail with an error or a kernel fault, but
// never crash, hang or read out of bounds.

#include <array>
#include <cstddef>
#include <cstdint>

#include "kernel/geometry/fuzz/fuzz_input.hpp"
#include "kernel/geometry/tmesh.hpp"
#include "kernel/geometry/tspline_surface.hpp"

namespace {

using namespace lv::geometry;

struct Reader : fuzz::FuzzBytes {
  // Mostly quarter steps, so that knot lines meet; now and then raw bits.
  double number() {
    const std::uint8_t tag = byte();
    if (tag < 0xF0) return (static_cast<double>(tag % 32) - 8.0) * 0.25;
    return raw_double();
  }
};

constexpr std::size_t kMaxPoints = 16;

void evaluate(const Tmesh& mesh, Reader& in) {
  fuzz::guarded([&] {
    const double u = in.number();
    const double v = in.number();
    (void)tspline_surface_subs(mesh, u, v);
    (void)tspline_surface_eval(mesh, in.byte() % 3, in.byte() % 3, u, v);
    (void)tspline_surface_numeric_ders(mesh, in.byte() % 5, in.byte() % 5, u, v);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  Tmesh mesh;
  const std::size_t n = in.byte() % (kMaxPoints + 1);
  for (std::size_t i = 0; i < n; ++i) {
    auto& cp = mesh.control_point(mesh.add_control_point({in.number(), in.number(), in.number()}));
    cp.set_knot_coordinates({in.number(), in.number()});
    for (const TmeshDirection d : kTmeshDirections) {
      const std::uint8_t kind = in.byte();
      switch (kind % 3) {
        case 0:
          cp.set_connection(d, TmeshEmptySlot{});
          break;
        case 1:
          cp.set_connection(d, TmeshEdgeSlot{in.number()});
          break;
        default:
          cp.set_connection(d, TmeshPointSlot{static_cast<std::size_t>(in.byte()) % (n + 2), in.number()});
          break;
      }
    }
  }

  fuzz::guarded([&] { (void)tmesh_generate_knot_vectors(mesh); });
  evaluate(mesh, in);

  Tmesh copy(mesh);
  tmesh_swap_axes(copy);
  evaluate(copy, in);
  tmesh_hash_content(copy, {[](void*, const void*, std::size_t) {}, nullptr});

  if (n > 0) {
    const std::size_t p = in.byte() % n;
    const auto along = static_cast<TmeshDirection>(in.byte() % 4);
    const auto target = static_cast<TmeshDirection>(in.byte() % 4);
    (void)tmesh_walk_to_connection(mesh, mesh.control_point(p).slots(), along, target);
    (void)tmesh_cast_ray(mesh, p, along);
    (void)connect_tmesh_points(mesh, p, in.byte() % (n + 1), target, in.number());
  }
  evaluate(mesh, in);
  return 0;
}
