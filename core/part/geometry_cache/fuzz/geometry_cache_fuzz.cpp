// A geometry cache comes from a part file that anything may have written.
// For one fixed document, any bytes, taken both as the compressed stream
// itself and as a payload that is compressed first, must give an outcome or
// a refusal text: never a crash, a hang or an allocation past the cache's
// expansion limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/part/geometry_cache/cache_container.hpp"
#include "core/part/geometry_cache/cache_reader.hpp"
#include "core/part/geometry_cache/raw_deflate.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace {

using namespace lv::part;

const PartDocument& fixed_document() {
  static const PartDocument doc = [] {
    PartDocument d = empty_part_document("fuzz");
    d.features.push_back(Feature{.id = "f1", .name = "Box 1", .kind = BoxFeature{}});
    d.features.push_back(Feature{.id = "f2", .name = "Box 2", .kind = BoxFeature{}});
    return d;
  }();
  return doc;
}

void check(const std::vector<std::uint8_t>& compressed) {
  static const lv::interface::KernelObject kernel;
  const PartDocument& doc = fixed_document();
  const std::string key = geometry_cache_key(kernel.kernel_name(), doc, {});
  const auto outcome = inflate_geometry_cache(kernel, kernel.kernel_name(), doc, {}, GeometryCacheEntry{key, compressed});
  if (outcome && outcome->features.size() != doc.features.size()) std::abort();
  if (!outcome && outcome.error().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  check(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  std::vector<std::uint8_t> payload(kGeometryCacheMagic.begin(), kGeometryCacheMagic.end());
  payload.insert(payload.end(), bytes.begin(), bytes.end());
  if (auto deflated = deflate_raw(payload)) check(*deflated);
  return 0;
}
