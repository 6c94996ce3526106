/*
 * Moves a part between disk, JSON text and memory. On opening, the file is read under a size limit
 * and parsed, the "embedded" member is detached, the rest becomes the document, and the embedded
 * entries are then sorted into files and the geometry cache. On saving, the document is checked
 * for non-finite numbers, the entries its import features refer to are gathered again, and the
 * finished text goes to the atomic writer. Errors travel back as user text in std::expected. No
 * state is kept between calls, so everything an entry point needs comes in through its arguments.
 */
#include "core/part/part_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/part/document_json.hpp"
#include "core/part/file_descriptor.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/core/errno_text.hpp"
#include "kernel/core/large_block.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/json/base64.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {

namespace {

using json::JsonValue;

constexpr std::string_view kEmbeddedKey = "embedded";
constexpr std::string_view kGeometryCacheName = "geometry cache";
constexpr std::string_view kTooLarge = "the file is larger than 512 MB";

// Gives null both for a missing key and for a value that is not a string, so callers treat the two
// alike. The pointer refers into the object and lives no longer than it does.
const std::string* string_member(const json::JsonObject& o, std::string_view key) {
  const JsonValue* v = o.find(key);
  return v != nullptr ? v->as_string() : nullptr;
}

SharedBytes make_bytes(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// An entry is taken for the cache by its "format" member, not by its key; every other entry must
// yield bytes or the whole load fails. So a bad cache entry is skipped with `continue`, while a
// bad embedded file ends the loop with an error that names its key.
std::expected<void, std::string> read_embedded(const JsonValue& value, LoadedPartFile& file) {
  const json::JsonObject* entries = value.as_object();
  if (entries == nullptr) return std::unexpected(std::string("'embedded' must be an object"));
  for (const json::JsonMember& entry : *entries) {
    const json::JsonObject* o = entry.value.as_object();
    if (o != nullptr) {
      if (const std::string* format = string_member(*o, "format"); format != nullptr && *format == kGeometryCacheFormat) {
        // A damaged cache entry only costs a rebuild: it is dropped, never an
        // error.
        file.geometry_cache.reset();
        // The reset above comes before these checks, so with several cache entries the last one
        // decides: a good entry followed by a damaged one leaves no cache at all.
        const std::string* key = string_member(*o, "key");
        const std::string* payload = string_member(*o, "base64");
        if (key == nullptr || payload == nullptr) continue;
        auto bytes = json::decode_base64(*payload);
        if (!bytes) continue;
        file.geometry_cache = GeometryCacheEntry{*key, std::move(*bytes)};
        continue;
      }
    }
    if (o == nullptr) return std::unexpected(fmt::format("embedded file '{}' has no data", entry.key));
    EmbeddedFile embedded;
    const std::string* name = string_member(*o, "name");
    embedded.name = name != nullptr ? *name : std::string(kDefaultEmbeddedName);
    // "text" wins when an entry has both members; "base64" is then not even decoded. The string's
    // bytes are copied as they are, with no change of line ends or encoding.
    if (const std::string* text = string_member(*o, "text")) {
      embedded.bytes = make_bytes(std::vector<std::uint8_t>(text->begin(), text->end()));
    } else if (const std::string* payload = string_member(*o, "base64")) {
      auto bytes = json::decode_base64(*payload);
      if (!bytes) return std::unexpected(fmt::format("embedded file '{}': invalid base64", entry.key));
      embedded.bytes = make_bytes(std::move(*bytes));
    } else {
      return std::unexpected(fmt::format("embedded file '{}' has no data", entry.key));
    }
    file.embedded.insert_or_assign(entry.key, std::move(embedded));
  }
  return {};
}

// Bytes that form valid UTF-8 are stored as a plain string, which stays readable in the file and
// avoids the growth of base64 by a third. Anything else must be base64, because a JSON string
// cannot carry it. read_embedded takes back either form.
JsonValue embedded_file_value(const EmbeddedFile& file) {
  json::JsonObject o;
  o.insert("name", file.name);
  o.insert("format", kEmbeddedStepFormat);
  // Stands in for a null `bytes` pointer, which is written like an empty file. Being a const
  // lvalue of the same type as *file.bytes, it lets the reference below bind without copying the
  // vector.
  static const std::vector<std::uint8_t> kNoBytes;
  const std::vector<std::uint8_t>& bytes = file.bytes ? *file.bytes : kNoBytes;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (is_valid_utf8(text)) {
    o.insert("text", text);
  } else {
    o.insert("base64", encode_base64(bytes));
  }
  return o;
}

}  // namespace

std::expected<SharedBytes, std::string> read_file_limited(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(core::errno_text(errno));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return std::unexpected(core::errno_text(errno));
  // The limit itself is allowed: 536870912 bytes pass, one more is refused before any memory is
  // reserved. The sign is tested first because st_size is signed and a negative value would turn
  // huge in the cast.
  if (status.st_size > 0 && static_cast<std::uint64_t>(status.st_size) > kMaxReadFileBytes) {
    return std::unexpected(std::string(kTooLarge));
  }
  std::vector<std::uint8_t> bytes;
  // A size of zero does not prove the file empty, since pipes and some system files report none.
  // Such input skips the reservation and is simply read until its end.
  if (status.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    // The advice is given while the reserved memory is still unwritten, because pages already
    // touched would have been mapped in the small size.
    core::advise_huge_pages(bytes.data(), bytes.capacity());
  }
  std::array<std::uint8_t, 65536> chunk{};
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0) {
      // A signal that interrupts the read before any data arrives is no failure; the same read is
      // tried again.
      if (errno == EINTR) continue;
      return std::unexpected(core::errno_text(errno));
    }
    if (n == 0) break;
    // The file may grow after its status was taken: the limit also holds
    // for what is actually read.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxReadFileBytes) return std::unexpected(std::string(kTooLarge));
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  }
  return make_bytes(std::move(bytes));
}

std::expected<LoadedPartFile, std::string> load_part_file(std::string_view text) {
  auto value = json::read_raw_json_value(text);
  if (!value) return std::unexpected(json::describe_json_error(value.error()));
  std::optional<JsonValue> embedded;
  // "embedded" is moved out before the document is read, so read_part_document sees only the
  // document's own members and large payloads are not copied. A top-level value that is not an
  // object passes through here unchanged and is left for that reader to judge.
  if (json::JsonObject* o = value->as_object()) embedded = o->take(kEmbeddedKey);
  LoadedPartFile file;
  auto doc = read_part_document(*value);
  if (!doc) return std::unexpected(json::describe_json_error(doc.error()));
  file.document = std::move(*doc);
  // Reached only once the document has been read, so an error in the document is reported ahead of
  // one in the embedded entries.
  if (embedded) {
    if (auto r = read_embedded(*embedded, file); !r) return std::unexpected(std::move(r.error()));
  }
  return file;
}

std::expected<LoadedPartFile, std::string> open_part_file(const std::filesystem::path& path) {
  auto bytes = read_file_limited(path);
  if (!bytes) return std::unexpected(fmt::format("cannot read {}: {}", path.string(), bytes.error()));
  // The view handed to the parser points into this vector, which `bytes` keeps alive until the
  // function returns.
  const std::vector<std::uint8_t>& b = **bytes;
  auto file = load_part_file(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  if (!file) return file;
  // A returned text means the document is invalid. Only this path validates; a caller that uses
  // load_part_file directly has to do it itself.
  if (auto problem = validate_part_document(file->document)) return std::unexpected(std::move(*problem));
  return file;
}

std::expected<std::string, std::string> serialize_part_file(const PartDocument& doc, const EmbeddedFiles& embedded,
                                                            const std::optional<GeometryCacheEntry>& cache) {
  if (auto member = find_non_finite_member(doc)) {
    return std::unexpected(
        fmt::format("cannot save the part: {} is not a finite number (NaN or infinity)", *member));
  }
  JsonValue value = part_document_value(doc);
  json::JsonObject entries;
  // The views point at ids inside `doc`, which outlives the set, so no strings are copied.
  std::set<std::string_view> written;
  for (const Feature& f : doc.features) {
    const auto* import = std::get_if<ImportFeature>(&f.kind);
    // Only ids named by an import feature are written. Files left in `embedded` after their
    // feature was deleted therefore drop out of the saved text.
    if (import == nullptr || !import->source.embedded) continue;
    const std::string& id = *import->source.embedded;
    // Two import features may share one embedded file; the second finds its id already present and
    // adds no further entry.
    if (!written.insert(id).second) continue;
    const auto it = embedded.find(id);
    if (it == embedded.end()) return std::unexpected(fmt::format("embedded file '{}' is missing", id));
    entries.insert(id, embedded_file_value(it->second));
  }
  // An embedded file stored under the cache's own key (only a crafted part
  // names one so) keeps its place: the cache is only an accelerator and is
  // dropped, which costs a rebuild on the next open, not the file.
  if (cache && !entries.contains(kGeometryCacheFormat)) {
    json::JsonObject o;
    o.insert("name", kGeometryCacheName);
    o.insert("format", kGeometryCacheFormat);
    o.insert("key", cache->key);
    o.insert("base64", encode_base64(cache->payload));
    entries.insert(std::string(kGeometryCacheFormat), std::move(o));
  }
  // A part without embedded files or cache gets no "embedded" member at all, rather than an empty
  // object.
  if (!entries.empty()) value.as_object()->insert(std::string(kEmbeddedKey), std::move(entries));
  std::string text = json::to_pretty_text(value);
  text += '\n';
  return text;
}

namespace {

// The extension of the path's last name, or nothing. Trailing separators do
// not count; the root, "." and ".." have none.
std::optional<std::string_view> last_name_extension(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // Only the last dot counts: "a.tar.gz" gives "gz". The search runs on the bare name, so a dot in
  // a directory, as in "v1.2/part", is not mistaken for an extension.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

std::filesystem::path with_default_extension(const std::filesystem::path& path, std::string_view ext) {
  if (const auto found = last_name_extension(path.native())) {
    if (core::ascii_equal_ignoring_case(*found, ext)) return path;
    // This works in one direction only: "model.stp" is kept when "step" is asked for, but asking
    // for "stp" turns "model.step" into "model.step.stp".
    if (ext == "step" && core::ascii_equal_ignoring_case(*found, "stp")) return path;
  }
  std::string text = path.native();
  text += '.';
  text += ext;
  return std::filesystem::path(std::move(text));
}

std::expected<void, std::string> save_part_file(const std::filesystem::path& path, const PartDocument& doc,
                                                const EmbeddedFiles& embedded,
                                                const std::optional<GeometryCacheEntry>& cache) {
  auto text = serialize_part_file(doc, embedded, cache);
  // A document that cannot be serialized returns here, before the target path is touched.
  if (!text) return std::unexpected(std::move(text.error()));
  return write_file_atomic(path, *text);
}

void append_base64(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t start = out.size();
  // Sized once and written through a pointer: images of tens of megabytes
  // pass through here, and a per-character append costs several times the
  // encoding itself; so does mapping the text in small pages.
  const std::size_t encoded = (bytes.size() + 2) / 3 * 4;
  // The order matters: reserve gives the final buffer, the advice covers it while unwritten, and
  // resize then fills it with zeros, touching the pages. Four characters are needed per started
  // group of three bytes, so 4 bytes need (4 + 2) / 3 * 4 = 8. `bytes` must not view `out` itself,
  // since reserve may move its storage.
  if (out.capacity() < start + encoded) out.reserve(start + encoded);
  core::advise_huge_pages(out.data() + start, encoded);
  out.resize(start + encoded);
  char* to = out.data() + start;
  const std::uint8_t* from = bytes.data();
  std::size_t i = 0;
  // Three bytes are packed into 24 bits and cut into four 6-bit indexes. "Man" is 0x4D616E, which
  // gives 19, 22, 5 and 46, hence "TWFu". Writing the bound as i + 3 avoids the unsigned wrap that
  // size() - 3 would have on short input.
  for (; i + 3 <= bytes.size(); i += 3, to += 4) {
    const std::uint32_t n = (std::uint32_t{from[i]} << 16) | (std::uint32_t{from[i + 1]} << 8) | from[i + 2];
    to[0] = kAlphabet[(n >> 18) & 63];
    to[1] = kAlphabet[(n >> 12) & 63];
    to[2] = kAlphabet[(n >> 6) & 63];
    to[3] = kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One or two bytes are left over. Missing low bits stay zero and missing characters become "=":
  // "M" gives "TQ==" and "Ma" gives "TWE=".
  if (rest > 0) {
    std::uint32_t n = std::uint32_t{from[i]} << 16;
    if (rest == 2) n |= std::uint32_t{from[i + 1]} << 8;
    to[0] = kAlphabet[(n >> 18) & 63];
    to[1] = kAlphabet[(n >> 12) & 63];
    to[2] = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    to[3] = '=';
  }
}

std::string encode_base64(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}

bool is_valid_utf8(std::string_view bytes) { return core::valid_utf8(bytes); }

}  // namespace lv::part
