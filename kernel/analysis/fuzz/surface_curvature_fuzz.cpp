// Any display mesh the KDM1 decoder accepts, given to the curvature at mesh
// vertices with a fixed box and a fixed ball: face ids the body lacks,
// ranges that overlap or name the same vertex twice, positions far from the
// faces or not finite. Every call must answer one pair per vertex.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kernel/analysis/surface_curvature.hpp"
#include "kernel/api/kdm.hpp"
#include "kernel/modeling/primitives.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const lv::api::BodyHandle box = lv::modeling::make_box({-1, -2, -3}, {4, 5, 6}).value();
  static const lv::api::BodyHandle ball = lv::modeling::make_sphere({1, 1, 1}, 3).value();
  const auto mesh = lv::api::decode_kdm_mesh(std::span<const std::uint8_t>(data, size));
  if (!mesh) return 0;
  for (const lv::api::BodyHandle* body : {&box, &ball}) {
    const auto pairs = lv::analysis::surface_curvature(*body, *mesh);
    if (!pairs || pairs->size() != mesh->positions.size() / 3) std::abort();
  }
  return 0;
}
