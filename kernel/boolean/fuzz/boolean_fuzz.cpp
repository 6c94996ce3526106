// The Boolean operation on two primitives placed by fuzzed numbers: union,
// cut and intersect each give a valid body or a kernel error, never a
// crash.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/topology/body.hpp"

namespace {

using namespace lv;

// The next number from the input, mapped into [-limit, limit]; 0 when the
// input has run out.
double next(const std::uint8_t*& data, std::size_t& size, double limit) {
  std::uint16_t raw = 0;
  if (size < sizeof raw) return 0.0;
  std::memcpy(&raw, data, sizeof raw);
  data += sizeof raw;
  size -= sizeof raw;
  return (static_cast<double>(raw) / 65535.0 * 2.0 - 1.0) * limit;
}

std::expected<api::BodyHandle, api::KernelError> primitive(const std::uint8_t*& data, std::size_t& size) {
  const std::uint8_t kind = size > 0 ? data[0] % 3 : 0;
  if (size > 0) {
    ++data;
    --size;
  }
  const core::Point3 p{next(data, size, 3), next(data, size, 3), next(data, size, 3)};
  const double a = 0.2 + std::abs(next(data, size, 3));
  const double b = 0.2 + std::abs(next(data, size, 3));
  const double c = 0.2 + std::abs(next(data, size, 3));
  switch (kind) {
    case 0:
      return modeling::make_box(p, p + core::Vector3{a, b, c});
    case 1: {
      const core::Vector3 axis{next(data, size, 1), next(data, size, 1), 1.0};
      return modeling::make_cylinder(p, core::normalize(axis), a, b);
    }
    default:
      return modeling::make_sphere(p, a);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto a = primitive(data, size);
  const auto b = primitive(data, size);
  if (!a || !b) return 0;
  for (const auto op : {boolean::BooleanOp::Union, boolean::BooleanOp::Cut, boolean::BooleanOp::Intersect}) {
    const auto r = boolean::boolean(*a, *b, op);
    if (!r) continue;
    const auto s = topology::solid_of(*r);
    if (!s) __builtin_trap();
    if (!(*s)->boundaries.empty() && !adapter::check_solid_validity(**s).valid) __builtin_trap();
  }
  return 0;
}
