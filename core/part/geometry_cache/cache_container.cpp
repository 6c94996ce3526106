/*
 * Computes the key that ties a cache to its inputs, and reads and writes the parts of the cache
 * payload. The key hashes the format number, the kernel name, the document JSON and then each
 * linked import in feature order, so a change in any of them gives another key. Blobs are framed
 * by an eight-byte little-endian length, and a cursor walks over them without copying. The header
 * record is described once by a member table, whose positions drive the reader's switch and whose
 * names the writer repeats.
 */
#include "core/part/geometry_cache/cache_container.hpp"

#include <fmt/format.h>

#include "core/part/document_json.hpp"
#include "kernel/core/sha256.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {

namespace {

using json::JsonError;
using Status = std::expected<void, JsonError>;

// Requires source.path to be set, since it is dereferenced unchecked. The leading tag marks where
// a linked file starts in the hashed stream, and the zero byte ends the path, so that path and
// content cannot run together: "ab" followed by "c" hashes differently from "a" followed by "bc".
void feed_linked_file(core::Sha256& hash, const ImportContext& context, const ImportSource& source) {
  static constexpr std::uint8_t kLinkedTag[] = {0x0A, 'l', 'i', 'n', 'k', 'e', 'd', 0x00};
  static constexpr std::uint8_t kZero[] = {0x00};
  hash.write(std::span(kLinkedTag));
  hash.write(*source.path);
  hash.write(std::span(kZero));
  const auto loaded = load_import_source(context, source);
  if (!loaded) {
    // Hashing the failure text keeps the key computable, and the key changes once the file can be
    // read again, so a cache built without the file no longer matches.
    hash.write(fmt::format("unreadable: {}", loaded.error()));
    return;
  }
  const SharedBytes& bytes = loaded->bytes;
  // A null buffer is hashed like empty content. What enters the key is the content's identifier,
  // not the bytes themselves.
  hash.write(step_content_id(bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>()));
}

template <class T, class F>
Status read_list_into(json::TextReader& r, std::vector<T>& out, F&& read_one) {
  out.clear();
  return json::read_text_sequence(r, [&](std::size_t) -> Status {
    auto one = read_one(r);
    if (!one) return std::unexpected(std::move(one.error()));
    out.push_back(std::move(*one));
    return {};
  });
}

// The position of a name here is the index that read_cache_header switches on, so inserting or
// moving a member means renumbering the cases there. It is also the order expected of the array
// form.
const json::RecordSpec& header_spec() {
  static const json::RecordSpec spec{
      .name = "Header",
      .members = {{"format"}, {"key"}, {"features"}, {"sketches"}, {"planes"}, {"references"}, {"holes"},
                  {"threads"}, {"bodies"}},
      .unknown = json::UnknownMembers::Skip,
      .min_elements = 9};
  return spec;
}

template <class T, class F>
void write_list(json::JsonWriter& w, std::string_view name, const std::vector<T>& list, F&& write_one) {
  w.key(name).begin_array();
  for (const T& item : list) write_one(item);
  w.end_array();
}

}  // namespace

std::string geometry_cache_key(std::string_view kernel_name, const PartDocument& document,
                               const ImportContext& context) {
  core::Sha256 hash;
  hash.write(fmt::format("lvcad-geometry-cache {}\n{}\n", kGeometryCacheFormatNumber, kernel_name));
  std::string text;
  write_part_json(document, text);
  hash.write(text);
  for (const Feature& feature : document.features) {
    const auto* import = std::get_if<ImportFeature>(&feature.kind);
    // Only imports with a path and no embedded copy depend on a file outside the document, so the
    // others add nothing here.
    if (import == nullptr || !import->source.path || import->source.embedded) continue;
    feed_linked_file(hash, context, import->source);
  }
  return core::sha256_hex(hash.finish());
}

std::uint64_t geometry_cache_limit(std::uint64_t compressed) noexcept {
  // The division guards the product against wrapping, which would turn a huge input into a small
  // limit. With the clamp below, 100 KiB scales to 25 MiB and is raised to 64 MiB, 1 MiB gives 256
  // MiB, and anything from 2 MiB up gets 512 MiB.
  const std::uint64_t scaled =
      compressed > UINT64_MAX / kCacheExpansionFactor ? UINT64_MAX : compressed * kCacheExpansionFactor;
  return std::min(std::max(scaled, kMinCacheLimit), kMaxCacheLimit);
}

std::expected<std::span<const std::uint8_t>, std::string> read_cache_blob(CacheCursor& cursor) {
  auto& rest = cursor.rest;
  if (rest.size() < 8) return std::unexpected(std::string(kTruncatedCache));
  std::uint64_t n = 0;
  // The lowest byte comes first in the frame, so the loop starts at the highest: 2C 01 followed by
  // six zeros gives 0x012C, or 300.
  for (int i = 7; i >= 0; --i) n = (n << 8) | rest[static_cast<std::size_t>(i)];
  // The length is compared with what remains after the prefix instead of adding 8 to it, because
  // that sum could wrap for a corrupt length. On failure the cursor stays where it was.
  if (n > UINT64_MAX - 8 || n > rest.size() - 8) return std::unexpected(std::string(kTruncatedCache));
  const auto blob = rest.subspan(8, static_cast<std::size_t>(n));
  rest = rest.subspan(8 + static_cast<std::size_t>(n));
  return blob;
}

void append_cache_blob(std::vector<std::uint8_t>& payload, std::span<const std::uint8_t> blob) {
  const std::uint64_t n = blob.size();
  // Writes the length low byte first whatever the host's byte order, as read_cache_blob expects:
  // 300 becomes 2C 01 and six zeros.
  for (int i = 0; i < 8; ++i) payload.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  payload.insert(payload.end(), blob.begin(), blob.end());
}

std::expected<CacheHeader, JsonError> read_cache_header(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  json::TextReader r(text);
  CacheHeader h;
  // The index is the member's position in header_spec, not its place in the input, so an object
  // with shuffled members still fills the right fields. The default case is index 8, the bodies.
  auto read = json::read_text_record(r, header_spec(), [&](std::size_t i) -> Status {
    switch (i) {
      case 0: {
        auto format = r.read_unsigned("u32", UINT32_MAX);
        if (!format) return std::unexpected(std::move(format.error()));
        h.format = static_cast<std::uint32_t>(*format);
        return {};
      }
      case 1: {
        auto key = r.read_string();
        if (!key) return std::unexpected(std::move(key.error()));
        h.key = std::move(*key);
        return {};
      }
      case 2: return read_list_into(r, h.features, read_feature_report);
      case 3: return read_list_into(r, h.sketches, read_sketch_report);
      case 4: return read_list_into(r, h.planes, read_plane_report);
      case 5: return read_list_into(r, h.references, read_reference_report);
      case 6: return read_list_into(r, h.holes, read_cached_hole);
      case 7: return read_list_into(r, h.threads, read_cached_thread);
      default: return read_list_into(r, h.bodies, read_cached_body);
    }
  });
  if (!read) return std::unexpected(std::move(read.error()));
  if (auto end = r.finish(); !end) return std::unexpected(std::move(end.error()));
  return h;
}

// The names must stay equal to those in header_spec: the reader skips unknown members, so one
// renamed only here would not reach its field.
std::string write_cache_header(const CacheHeader& h) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.key("format").unsigned_integer(h.format);
  w.key("key").string(h.key);
  write_list(w, "features", h.features, [&](const FeatureReport& x) { write_feature_report(w, x); });
  write_list(w, "sketches", h.sketches, [&](const SketchReport& x) { write_sketch_report(w, x); });
  write_list(w, "planes", h.planes, [&](const PlaneReport& x) { write_plane_report(w, x); });
  write_list(w, "references", h.references, [&](const ReferenceReport& x) { write_reference_report(w, x); });
  write_list(w, "holes", h.holes, [&](const CachedHole& x) { write_cached_hole(w, x, AbsentMember::WriteNull); });
  write_list(w, "threads", h.threads, [&](const CachedThread& x) { write_cached_thread(w, x); });
  write_list(w, "bodies", h.bodies, [&](const CachedBody& x) { write_cached_body(w, x, AbsentMember::WriteNull); });
  w.end_object();
  return out;
}

}  // namespace lv::part
