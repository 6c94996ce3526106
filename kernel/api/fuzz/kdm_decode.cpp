// Arbitrary bytes through the KDM1 decoder; whatever decodes must be safe to
// repair and measure, and must encode back to the same bytes (flags aside).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "kernel/api/kdm.hpp"
#include "kernel/api/mesh_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto mesh = lv::api::decode_kdm_mesh(std::span<const std::uint8_t>(data, size));
  if (!mesh) {
    (void)lv::api::to_string(mesh.error());
    return 0;
  }
  const auto again = lv::api::encode_kdm_mesh(*mesh);
  if (again.size() != size || std::memcmp(again.data(), data, 28) != 0 ||
      std::memcmp(again.data() + 32, data + 32, size - 32) != 0) {
    std::abort();
  }
  (void)lv::api::mesh_mass_properties(std::span(&*mesh, 1));
  (void)lv::api::sanitize_mesh(*mesh);
  if (!lv::api::validate_mesh(*mesh)) std::abort();
  return 0;
}
