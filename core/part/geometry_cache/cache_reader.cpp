/*
 * Restores a full regeneration outcome from a saved cache instead of rebuilding the part. Checks
 * run from cheap to costly: key, bounded inflation, magic, header, feature ids and blob framing
 * all have to pass before the kernel restores a body. Bodies are then joined with their header
 * summaries by position, parameters and styles are evaluated afresh from the document, and the
 * stored reports are moved into the outcome. Any mismatch returns an error text and no partial
 * outcome.
 */
#include "core/part/geometry_cache/cache_reader.hpp"

#include <chrono>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/operations/operation_context.hpp"
#include "core/part/geometry_cache/cache_bodies.hpp"
#include "core/part/geometry_cache/cache_container.hpp"
#include "core/part/geometry_cache/raw_deflate.hpp"
#include "core/part/regen/outcome_styles.hpp"
#include "core/part/regen/regen_cache.hpp"
#include "core/part/values/parameters.hpp"

namespace lv::part {

namespace {

constexpr std::uint64_t kMebibyte = 1048576;

std::unexpected<std::string> refuse(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace

std::expected<RegenOutcome, std::string> inflate_geometry_cache(const interface::Modeler& modeler,
                                                                std::string_view kernel_name,
                                                                const PartDocument& document,
                                                                const ImportContext& context,
                                                                const GeometryCacheEntry& entry) {
  // The key comes first: a stale cache costs no decompression.
  const std::string key = geometry_cache_key(kernel_name, document, context);
  // The clock starts after the key is computed, so regen_ms leaves out the time spent hashing
  // linked files.
  const auto started = std::chrono::steady_clock::now();
  if (key != entry.key) return refuse(kCacheForOtherVersion);

  const std::uint64_t limit = geometry_cache_limit(entry.payload.size());
  // The extra byte tells a payload that just fits from one that is too large: with a limit of
  // 67108864, exactly that many bytes pass, while 67108865 are refused below with "more than 64
  // MB".
  auto payload = inflate_raw(entry.payload, limit + 1);
  if (!payload) return std::unexpected(fmt::format("damaged geometry cache: {}", payload.error()));
  if (payload->size() > limit) {
    return std::unexpected(fmt::format("damaged geometry cache: it expands to more than {} MB", limit / kMebibyte));
  }
  const std::span<const std::uint8_t> bytes(*payload);
  // The size test guards std::equal, which reads eight bytes from the payload without knowing
  // where it ends.
  if (bytes.size() < kGeometryCacheMagic.size() ||
      !std::equal(kGeometryCacheMagic.begin(), kGeometryCacheMagic.end(), bytes.begin())) {
    return refuse(kBadCacheMagic);
  }
  CacheCursor cursor{bytes.subspan(kGeometryCacheMagic.size())};
  const auto header_blob = read_cache_blob(cursor);
  if (!header_blob) return std::unexpected(header_blob.error());
  auto header = read_cache_header(*header_blob);
  if (!header) return std::unexpected(fmt::format("damaged geometry cache: {}", json::to_string(header.error())));
  // The key outside the stream already matched; the copy inside must match too, so a payload
  // stored under another cache's key is refused.
  if (header->format != kGeometryCacheFormatNumber || header->key != key) return refuse(kCacheFormatMismatch);
  // Equal counts are established first so that the loop can index both lists. The ids must then
  // agree in order as well, since the reports become outcome.features position by position.
  if (header->features.size() != document.features.size()) return refuse(kCacheFeaturesMismatch);
  for (std::size_t i = 0; i < document.features.size(); ++i) {
    if (header->features[i].id != document.features[i].id) return refuse(kCacheFeaturesMismatch);
  }
  std::vector<CachedBodyBlobs> pairs;
  pairs.reserve(header->bodies.size());
  for (std::size_t i = 0; i < header->bodies.size(); ++i) {
    // Text comes before mesh, the order in which build_geometry_cache appends them. Both are views
    // into payload, which therefore has to outlive the decoding below.
    const auto text = read_cache_blob(cursor);
    if (!text) return std::unexpected(text.error());
    const auto mesh = read_cache_blob(cursor);
    if (!mesh) return std::unexpected(mesh.error());
    pairs.push_back({*text, *mesh});
  }
  // Bytes left over mean that the header's body count and the stored blobs disagree, so the
  // pairing cannot be relied on.
  if (!cursor.rest.empty()) return refuse(kCacheTrailingData);

  auto decoded = decode_cached_bodies(pairs, modeler);
  RegenOutcome outcome;
  outcome.picks_known = false;
  outcome.bodies.reserve(decoded.size());
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const CachedBody& stored = header->bodies[i];
    // Results come back in pair order, so index i names the same body in both lists, and the first
    // failure in that order is the one reported.
    if (!decoded[i]) return std::unexpected(fmt::format("body {}: {}", stored.id, decoded[i].error()));
    RestoredBody& restored = *decoded[i];
    FinishedBody body;
    body.id = stored.id;
    body.name = stored.name;
    body.handle = std::move(restored.handle);
    body.mesh = std::make_shared<const std::vector<std::uint8_t>>(std::move(restored.mesh));
    body.bbox = stored.bbox ? api::BoundingBox{(*stored.bbox)[0], (*stored.bbox)[1]} : api::BoundingBox::empty();
    body.face_count = stored.face_count;
    body.edge_count = stored.edge_count;
    // A mesh tessellated during the restore may differ from the one counted when the cache was
    // saved, so its own count replaces the stored one.
    body.triangle_count = restored.tessellated_now ? restored.triangle_count : stored.triangle_count;
    body.volume = stored.volume;
    body.warning = stored.warning;
    body.exact = true;
    outcome.bodies.push_back(std::move(body));
  }

  outcome.parameters = evaluate_parameters(document.parameters);
  try {
    // Styling reads the finished bodies and the evaluated parameters, so it has to follow both.
    auto styles = style_finished_bodies(modeler, document, outcome.bodies, outcome.parameters);
    outcome.body_styles = std::move(styles.styles);
    outcome.appearance_warnings = std::move(styles.warnings);
  } catch (...) {
    // A cancellation is not a crash: it goes on to the operation's runner.
    if (operations::classify_unwinding(std::current_exception()).cancelled) throw;
    return refuse(kAppearanceCrash);
  }

  outcome.features = std::move(header->features);
  // No feature was computed in this run, so the stored timings are cleared; only regen_ms reports
  // the time of the restore.
  for (FeatureReport& report : outcome.features) report.ms = 0.0;
  const auto elapsed = std::chrono::steady_clock::now() - started;
  outcome.regen_ms = std::chrono::duration<double, std::milli>(elapsed).count();
  outcome.holes = std::move(header->holes);
  outcome.threads = std::move(header->threads);
  // The outcome gets an empty regeneration cache rather than a null pointer, as no intermediate
  // results exist after a restore.
  outcome.cache = std::make_shared<const RegenCache>();
  outcome.sketches = std::move(header->sketches);
  outcome.planes = std::move(header->planes);
  outcome.references = std::move(header->references);
  return outcome;
}

}  // namespace lv::part
