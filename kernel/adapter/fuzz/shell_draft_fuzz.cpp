// Arbitrary arguments for shell and draft on fixture bodies (a box, a
// cylinder, a sphere, plates with a square and a round hole, a box with a
// free-form top): any face ids, NaN, infinite, huge and tiny thicknesses,
// angles, pull directions and neutral points. Every call must end in a body
// or a KernelError: no exception may leave it, and a returned body must be a
// solid whose every vertex is finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernel/adapter/draft.hpp"
#include "kernel/adapter/shell.hpp"
#include "kernel/geometry/fuzz/fuzz_input.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"
#include "kernel/topology/body.hpp"

namespace {

namespace fixtures = lv::meshing::testing;
using lv::api::BodyHandle;

const std::vector<BodyHandle>& bodies() {
  static const std::vector<BodyHandle> all = {
      fixtures::box_body(10),
      fixtures::solid_body({fixtures::cylinder_shell(5, 10)}),
      fixtures::solid_body({fixtures::sphere_shell(10)}),
      fixtures::solid_body({fixtures::holed_plate_shell(10, 2, 4)}),
      fixtures::solid_body({fixtures::perforated_plate_shell(40, 30, 5, 1, 1, 5)}),
      fixtures::solid_body({fixtures::pillow_shell(10, 5, 2)}),
  };
  return all;
}

struct Reader : lv::geometry::fuzz::FuzzBytes {
  // Mostly small steps of a quarter, sometimes any bit pattern.
  double number() {
    const std::uint8_t tag = byte();
    if (tag < 200) return static_cast<double>(tag % 41) * 0.25 - 2.0;
    return raw_double();
  }
  std::uint32_t id(std::size_t faces) {
    const std::uint8_t tag = byte();
    if (tag < 220) return static_cast<std::uint32_t>(tag % (faces + 2));
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return v;
  }
};

std::size_t face_count(const BodyHandle& body) {
  std::size_t n = 0;
  for (const auto& shell : lv::topology::solid_of(body).value()->boundaries) n += shell.faces.size();
  return n;
}

void check(const BodyHandle& body) {
  const auto solid = lv::topology::solid_of(body);
  if (!solid) std::abort();
  for (const auto& shell : (*solid)->boundaries) {
    for (const auto& face : shell.faces) {
      for (const auto& wire : face.boundaries) {
        for (const auto& edge : wire.edges) {
          if (!lv::core::all_finite(edge.front().point())) std::abort();
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  const BodyHandle& body = bodies()[in.byte() % bodies().size()];
  const std::size_t faces = face_count(body);
  const bool shelling = (in.byte() & 1) == 0;
  const std::size_t count = in.byte() % 4;
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < count; ++i) ids.push_back(in.id(faces));
  if (shelling) {
    const auto result = lv::adapter::shell(body, ids, in.number());
    if (result) check(*result);
    return 0;
  }
  const lv::core::Vector3 pull{in.number(), in.number(), in.number()};
  const double angle = in.number() * 20.0;
  const lv::core::Point3 neutral{in.number(), in.number(), in.number()};
  const auto result = lv::adapter::draft(body, ids, pull, angle, neutral);
  if (result) check(*result);
  return 0;
}
