#pragma once
// The geometry cache a saved part carries: its key (a SHA-256 digest of the
// cache format, the kernel's name, the document text and the contents of the
// files it links), its payload ("LVCDGC01", then length-framed blobs: the
// Header JSON and two blobs per body) and the payload's bounded inflation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/document.hpp"
#include "core/part/import_source.hpp"
#include "core/part/regen/cached_records.hpp"
#include "core/part/regen/report_records.hpp"
#include "kernel/json/error.hpp"

namespace lv::part {

inline constexpr std::uint32_t kGeometryCacheFormatNumber = 3;
inline constexpr std::string_view kGeometryCacheMagic = "LVCDGC01";
// Inflation limit: 256 times the compressed size, within [64 MiB, 512 MiB].
inline constexpr std::uint64_t kCacheExpansionFactor = 256;
inline constexpr std::uint64_t kMinCacheLimit = 67108864;
inline constexpr std::uint64_t kMaxCacheLimit = 536870912;

inline constexpr std::string_view kTruncatedCache = "truncated geometry cache";
inline constexpr std::string_view kBadCacheMagic = "not a geometry cache (bad magic)";

// The Header that opens the payload, members in this order.
struct CacheHeader {
  std::uint32_t format = kGeometryCacheFormatNumber;
  std::string key;
  std::vector<FeatureReport> features;
  std::vector<SketchReport> sketches;
  std::vector<PlaneReport> planes;
  std::vector<ReferenceReport> references;
  std::vector<CachedHole> holes;
  std::vector<CachedThread> threads;
  std::vector<CachedBody> bodies;
  friend bool operator==(const CacheHeader&, const CacheHeader&) = default;
};

// The cache key: 64 lowercase hex digits. Never fails: a linked file that
// cannot be loaded feeds its failure text instead of its fingerprint.
std::string geometry_cache_key(std::string_view kernel_name, const PartDocument& document,
                               const ImportContext& context);

// The most bytes a cache of `compressed` bytes may expand to.
std::uint64_t geometry_cache_limit(std::uint64_t compressed) noexcept;

// The unread rest of a payload.
struct CacheCursor {
  std::span<const std::uint8_t> rest;
};

// The next framed blob (a view into the payload), the cursor moved past it;
// or "truncated geometry cache".
std::expected<std::span<const std::uint8_t>, std::string> read_cache_blob(CacheCursor& cursor);

// Appends one framed blob.
void append_cache_blob(std::vector<std::uint8_t>& payload, std::span<const std::uint8_t> blob);

// The Header from its blob: one JSON value with only whitespace around, an
// object (any member order, unknown members skipped, repeats refused) or an
// array of the nine members in order.
std::expected<CacheHeader, json::JsonError> read_cache_header(std::span<const std::uint8_t> bytes);

// The Header as compact JSON, members in declaration order; absent optional
// members of the cached records are written as null.
std::string write_cache_header(const CacheHeader& header);

}  // namespace lv::part
