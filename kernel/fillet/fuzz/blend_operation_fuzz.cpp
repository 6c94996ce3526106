// The blend operations (fillet, chamfer, curvature-continuous fillet) on
// boxes, cylinders and prisms built from fuzzed numbers, with fuzzed edge ids
// (some out of range, some repeated), flags and sizes. Every call must answer
// with a body or an error; a body must be a solid whose shells are closed and
// whose vertices are finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernel/fillet/blend_operation.hpp"
#include "kernel/geometry/fuzz/fuzz_input.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/shell_check.hpp"

namespace {

using lv::core::Point2;

struct Reader : lv::geometry::fuzz::FuzzBytes {
  double coordinate() {
    const std::uint8_t tag = byte();
    // Gives 21 distinct values from -9.5 to 10, so equal coordinates and flat shapes turn up
    // often: tags 0 and 21 both give -9.5, and tag 20 gives 10.
    if (tag < 240) return static_cast<double>(tag % 21) - 10.0 + (tag % 3 == 0 ? 0.5 : 0.0);
    return raw_double();
  }
  double radius() {
    const std::uint8_t tag = byte();
    // Steps of 0.1 from 0.1 to 5.0; tags from 230 up take a raw double, which may be negative or
    // not finite.
    if (tag < 230) return 0.1 + static_cast<double>(tag % 50) * 0.1;
    return raw_double();
  }
};

std::expected<lv::api::BodyHandle, lv::api::KernelError> fuzzed_body(Reader& in) {
  switch (in.byte() % 3) {
    case 0:
      return lv::modeling::make_box({in.coordinate(), in.coordinate(), in.coordinate()},
                                    {in.coordinate(), in.coordinate(), in.coordinate()});
    case 1:
      return lv::modeling::make_cylinder({0, 0, 0}, {in.coordinate(), in.coordinate(), in.coordinate()},
                                         in.radius() * 3, in.coordinate());
    default: {
      // Three to eight corners. The path's start is the first corner, so the loop below adds only
      // n - 1 lines.
      const std::size_t n = 3 + in.byte() % 6;
      lv::modeling::profile::Segments path{{in.coordinate(), in.coordinate()}, {}};
      for (std::size_t i = 1; i < n; ++i) path.segments.push_back(lv::modeling::profile::Line{Point2{in.coordinate(), in.coordinate()}});
      const lv::modeling::PlaneFrame frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      const auto face = lv::modeling::face_from_profile(frame, path, {});
      if (!face) return std::unexpected(face.error());
      // Heights run from 0.5 to 20 in steps of 0.5, so the extrusion is never flat.
      return lv::modeling::extrude(*face, {0, 0, 0.5 + static_cast<double>(in.byte() % 40) * 0.5});
    }
  }
}

void run(Reader& in) {
  const auto body = fuzzed_body(in);
  // Numbers that make no body are an accepted outcome and end the run here.
  if (!body) return;
  std::vector<std::uint32_t> ids;
  const std::size_t count = in.byte() % 14;
  // Up to 13 ids between 0 and 19, neither sorted nor made unique, so the operations meet repeats
  // and ids beyond the body's edges.
  for (std::size_t i = 0; i < count; ++i) ids.push_back(in.byte() % 20);
  const std::uint8_t operation = in.byte() % 3;
  const double size = in.radius();
  // A default-made expected holds a value, not an error, so both branches below must assign it
  // before it is tested.
  std::expected<lv::api::BodyHandle, lv::api::KernelError> result;
  if (operation == 2) {
    // This operation returns a larger result than blend_edges, so its body or error is moved into
    // the common type and the checks below serve all three operations.
    auto blended = lv::fillet::curvature_continuous_fillet(*body, ids, size);
    if (blended) {
      result = std::move(blended->body);
    } else {
      result = std::unexpected(std::move(blended.error()));
    }
  } else {
    result = lv::fillet::blend_edges(*body, ids, operation == 1, size);
  }
  if (!result) {
    // A refusal must say why: an error with an empty message counts as a failure.
    if (result.error().message.empty()) std::abort();
    return;
  }
  const auto solid = lv::topology::solid_of(*result);
  // A success that does not hold a solid aborts, which the fuzzer reports as a crash.
  if (!solid) std::abort();
  for (const auto& shell : (*solid)->boundaries) {
    if (lv::topology::shell_condition(shell.faces) != lv::topology::ShellCondition::Closed) std::abort();
    for (const auto& f : shell.faces)
      for (const auto& w : f.boundaries)
        for (const auto& e : w.edges)
          for (const auto& v : e.vertices) {
            // Closedness concerns how edges are shared and says nothing of positions, so each
            // coordinate is tested separately.
            const auto p = v.point();
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) std::abort();
          }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  lv::geometry::fuzz::guarded([&] { run(in); });
  return 0;
}
