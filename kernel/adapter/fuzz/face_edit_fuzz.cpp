// Arbitrary arguments for the direct face edits on fixture bodies (a box, a
// cylinder, a sphere, plates with a square and a round hole, a box with a
// free-form top): offsets, moves (rigid, projective or arbitrary matrices)
// and deletions with any face ids, NaN, infinite and huge numbers. Every
// call must end in a body or a KernelError: no exception may leave it, and a
// returned body must be a solid whose every vertex is finite.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernel/adapter/delete_faces.hpp"
#include "kernel/adapter/face_edits.hpp"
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
  double number() {
    const std::uint8_t tag = byte();
    if (tag < 200) return static_cast<double>(tag % 41) * 0.5 - 10.0;
    return raw_double();
  }
  std::uint32_t id(std::size_t faces) {
    const std::uint8_t tag = byte();
    if (tag < 220) return static_cast<std::uint32_t>(tag % (faces + 2));
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return v;
  }
  std::array<double, 16> transform() {
    std::array<double, 16> m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    switch (byte() % 4) {
      case 0:
        m[3] = number();
        m[7] = number();
        m[11] = number();
        break;
      case 1:
      case 2: {
        const double a = number();
        const double c = std::cos(a), s = std::sin(a);
        // About z, or about x, then a translation.
        if (byte() & 1) {
          m[0] = c, m[1] = -s, m[4] = s, m[5] = c;
        } else {
          m[5] = c, m[6] = -s, m[9] = s, m[10] = c;
        }
        m[3] = number();
        m[11] = number();
        break;
      }
      default:
        for (double& x : m) x = number();
        break;
    }
    return m;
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
  const std::uint8_t op = in.byte() % 4;
  const std::size_t count = in.byte() % 5;
  if (op == 3) {
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < count; ++i) ids.push_back(in.id(faces));
    const auto result = lv::adapter::delete_faces(body, ids);
    if (result) check(result->body);
    return 0;
  }
  if (op == 2) {
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < count; ++i) ids.push_back(in.id(faces));
    const auto result = lv::adapter::move_faces(body, ids, in.transform());
    if (result) check(*result);
    return 0;
  }
  std::vector<lv::adapter::FaceOffset> offsets;
  for (std::size_t i = 0; i < count; ++i) offsets.push_back({in.id(faces), in.number()});
  std::vector<lv::adapter::FaceMove> moves;
  if (op == 0) {
    const std::size_t n = in.byte() % 3;
    for (std::size_t i = 0; i < n; ++i) moves.push_back({in.id(faces), in.transform()});
  }
  const auto result = lv::adapter::edit_faces(body, offsets, moves);
  if (result) check(*result);
  return 0;
}
