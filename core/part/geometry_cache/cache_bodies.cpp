/*
 * Turns the bodies of a regeneration outcome into a compressed cache, and stored body blobs back
 * into kernel bodies with meshes. Building serialises the bodies in a parallel step, then
 * assembles the payload serially: magic, header JSON, then a text blob and an empty mesh blob for
 * each body, all deflated as one stream. The body summaries in the header and the blob pairs
 * follow outcome.bodies, because the reader matches them by position alone. Decoding hands each
 * pair to the modeler in another parallel step and keeps a separate result for each body.
 */
#include "core/part/geometry_cache/cache_bodies.hpp"

#include <cmath>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "core/operations/operation_context.hpp"
#include "core/part/geometry_cache/cache_container.hpp"
#include "core/part/geometry_cache/raw_deflate.hpp"

namespace lv::part {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The finiteness test has to come first: a comparison with NaN is false, so a NaN corner would
// pass the final test. A box with min.x above max.x counts as empty, while one with equal corners
// is kept.
bool box_is_usable(const api::BoundingBox& box) {
  const core::Point3 corners[] = {box.min, box.max};
  for (const auto& c : corners) {
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) return false;
  }
  return !(box.min.x > box.max.x);
}

}  // namespace

CachedBody cached_body_of(const FinishedBody& body) {
  CachedBody c;
  c.id = body.id;
  c.name = body.name;
  if (box_is_usable(body.bbox)) c.bbox = std::array{body.bbox.min, body.bbox.max};
  c.face_count = body.face_count;
  c.edge_count = body.edge_count;
  c.triangle_count = body.triangle_count;
  // A volume that is absent or not finite leaves c.volume unset, so the header carries null for
  // it.
  if (body.volume && std::isfinite(*body.volume)) c.volume = body.volume;
  c.warning = body.warning;
  return c;
}

std::expected<BuiltGeometryCache, std::string> build_geometry_cache(const interface::Modeler& modeler,
                                                                    const std::string& key,
                                                                    const RegenOutcome& outcome) {
  for (const FinishedBody& body : outcome.bodies) {
    if (!body.exact) return std::unexpected(fmt::format("body {} is mesh-only", body.id));
  }
  // Every body is serialised before any failure is looked at, so that the
  // reported one is the first in body order whatever the workers' timing.
  const auto texts = operations::run_operation_step(outcome.bodies.size(), [&](std::size_t i) {
    return modeler.serialize_body(outcome.bodies[i].handle);
  });

  CacheHeader header;
  header.key = key;
  header.features = outcome.features;
  header.sketches = outcome.sketches;
  header.planes = outcome.planes;
  header.references = outcome.references;
  header.holes = outcome.holes;
  header.threads = outcome.threads;
  header.bodies.reserve(outcome.bodies.size());
  for (const FinishedBody& body : outcome.bodies) header.bodies.push_back(cached_body_of(body));
  const std::string header_text = write_cache_header(header);

  std::vector<std::uint8_t> payload;
  payload.insert(payload.end(), kGeometryCacheMagic.begin(), kGeometryCacheMagic.end());
  append_cache_blob(payload, bytes_of(header_text));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // This loop runs serially in body order, so if bodies 2 and 5 both fail, the error of body 2
    // is the one returned.
    if (!texts[i]) return std::unexpected(fmt::format("body {}: {}", outcome.bodies[i].id, texts[i].error().message));
    append_cache_blob(payload, bytes_of(*texts[i]));
    // The empty mesh blob still takes its eight length bytes. The reader takes two blobs per body,
    // so without it the next body's text would be read as this body's mesh.
    append_cache_blob(payload, {});
  }
  auto compressed = deflate_raw(payload, kCacheCompressionLevel);
  if (!compressed) return std::unexpected(std::move(compressed.error()));
  return BuiltGeometryCache{key, std::make_shared<const std::vector<std::uint8_t>>(std::move(*compressed))};
}

std::vector<std::expected<RestoredBody, std::string>> decode_cached_bodies(std::span<const CachedBodyBlobs> pairs,
                                                                           const interface::Modeler& modeler) {
  const ModelerFinishKernel kernel(modeler);
  return operations::run_operation_step(pairs.size(), [&](std::size_t i) {
    const auto& pair = pairs[i];
    // The text is viewed in place, so the buffer behind the pairs must stay alive until this step
    // returns.
    const std::string_view text(reinterpret_cast<const char*>(pair.body_text.data()), pair.body_text.size());
    return mesh_body_to_kdm(kernel, text, pair.mesh);
  });
}

}  // namespace lv::part
