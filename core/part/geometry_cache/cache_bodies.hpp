#pragma once
// The solids of the geometry cache: writing a regeneration outcome into the
// compressed cache when a part is saved, and turning the stored body blobs
// back into kernel bodies and display meshes when it is opened. Both do
// their per-body kernel work as a parallel step inside the caller's
// operation, so that its cancel request reaches every body.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/part/part_file.hpp"
#include "core/part/regen/finish_body.hpp"
#include "core/part/regen/regen_state.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::part {

struct BuiltGeometryCache {
  std::string key;
  SharedBytes bytes;  // one raw deflate stream of the payload
};

// The compressed cache of `outcome` under `key`. Refuses an outcome with a
// mesh-only body ("body {} is mesh-only", the first one) before any kernel
// call; a body that does not serialise fails with "body {}: {}" (the first
// in body order, the kernel's message). Display meshes are not stored.
std::expected<BuiltGeometryCache, std::string> build_geometry_cache(const interface::Modeler& modeler,
                                                                    const std::string& key,
                                                                    const RegenOutcome& outcome);

// One stored body: its body text and its display-mesh blob (often empty).
struct CachedBodyBlobs {
  std::span<const std::uint8_t> body_text;
  std::span<const std::uint8_t> mesh;
};

// Each pair restored (mesh_body_to_kdm), results in pair order.
std::vector<std::expected<RestoredBody, std::string>> decode_cached_bodies(std::span<const CachedBodyBlobs> pairs,
                                                                           const interface::Modeler& modeler);

// The cached summary of a finished body: no box when it is empty or not
// finite, no volume when it is not finite.
CachedBody cached_body_of(const FinishedBody& body);

}  // namespace lv::part
