/*
 * Reads an error object sent by the remote side into a RemoteError, gathering the hint, feature id
 * and operation index from wherever they were put. read_raw takes the members as they are;
 * read_remote_error then merges them. An id or index at the top level wins over one found in the
 * hint, and the details fill only what is still open. Ids may also be embedded in hint text, so
 * small scanners look for a marker word and take the token behind it. Values that cannot be read
 * leave their field empty, while a malformed record makes the whole read fail.
 */
#include "ai/mcp-server/src/error/remote_error.hpp"

#include <array>

#include "kernel/core/white_space.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::mcp::error {

namespace {

using json::JsonValue;

// Characters that may stand between a marker and its token.
bool marker_separator(char32_t c) {
  return core::is_unicode_white_space(c) || c == U'"' || c == U'\'' || c == U':' || c == U'=';
}

// ASCII only, so a quote, comma, bracket or non-ASCII letter ends a token.
bool token_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// Finds the marker, skips separators and takes the run of token characters behind them: in
// `featureId: "f12".` the result for featureId is f12. If nothing usable follows, the search goes
// on with the next occurrence.
std::optional<std::string> token_after(std::string_view text, std::string_view marker) {
  // find() matches an empty marker at position 0, which would return the first word of the text.
  if (marker.empty()) return std::nullopt;
  for (std::size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + 1)) {
    std::size_t i = at + marker.size();
    while (i < text.size()) {
      // Decoding advances `next`, not `i`, so a code point that is no separator stays unread and
      // can begin the token.
      std::size_t next = i;
      if (!marker_separator(core::next_utf8_code_point(text, next))) break;
      i = next;
    }
    std::size_t end = i;
    while (end < text.size() && token_character(text[end])) ++end;
    // Dots inside a token are kept, but those at its end are taken as the end of a sentence:
    // "a.1." gives "a.1".
    std::string_view token = text.substr(i, end - i);
    while (!token.empty() && token.back() == '.') token.remove_suffix(1);
    if (!token.empty()) return std::string(token);
  }
  return std::nullopt;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Decimal digits that fit in 64 bits.
std::optional<std::uint64_t> parse_digits(std::string_view s) {
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so `n` cannot wrap. With n at 1844674407370955161, the digit 5
    // still passes and gives UINT64_MAX, while 6 lowers the limit to 1844674407370955160 and is
    // refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::optional<std::string> non_blank_trimmed(const JsonValue& v) {
  const std::string* s = v.as_string();
  if (s == nullptr) return std::nullopt;
  const std::string_view t = core::trim_unicode_white_space(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The value of the first key of `keys` present in the object (the key
// decides even when its value gives nothing).
const JsonValue* first_present(const json::JsonObject& object, std::span<const std::string_view> keys) {
  for (std::string_view k : keys) {
    if (const JsonValue* v = object.find(k)) return v;
  }
  return nullptr;
}

// The members before merging. Most stay raw JSON because senders may use different types for them,
// such as a text or an object for the hint.
struct RawRemoteError {
  std::string code;
  std::optional<std::string> message;
  std::optional<JsonValue> hint;
  std::optional<JsonValue> feature_id;
  std::optional<JsonValue> op_index;
  std::optional<JsonValue> details;
};

// Only `code` is required, and unknown members are skipped. The field calls return plain values,
// so a failure comes out of finish().
std::expected<RawRemoteError, json::JsonError> read_raw(const JsonValue& v) {
  static const json::RecordSpec spec{.name = "RawRemoteError",
                                     .members = {{"code"},
                                                 {"message", false},
                                                 {"hint", false},
                                                 {"featureId", false, {"feature_id"}},
                                                 {"opIndex", false, {"op_index"}},
                                                 {"details", false}},
                                     .unknown = json::UnknownMembers::Skip,
                                     .too_long = json::TooLongArray::FewerElementsInArray};
  // An empty array is refused here with an invalid-length error, before the reader sees it.
  if (const json::JsonArray* a = v.as_array(); a != nullptr && a->empty()) {
    return std::unexpected(json::json_error(json::invalid_length(0, "struct RawRemoteError with 6 elements")));
  }
  json::RecordReader r(v, spec);
  RawRemoteError raw{.code = r.field<std::string>("code"),
                     .message = r.optional<std::string>("message"),
                     .hint = r.optional<JsonValue>("hint"),
                     .feature_id = r.optional<JsonValue>("featureId"),
                     .op_index = r.optional<JsonValue>("opIndex"),
                     .details = r.optional<JsonValue>("details")};
  return r.finish(std::move(raw));
}

}  // namespace

// The first marker has priority over the whole text: `second` is searched only when `first` yields
// no token, even if it stands earlier.
std::optional<std::string> token_after_marker(std::string_view text, std::string_view first, std::string_view second) {
  if (auto t = token_after(text, first)) return t;
  return token_after(text, second);
}

// Lets an id be sent as a number or a text: 12 and " 12 " both give "12". Blank text and other
// JSON types give nothing.
std::optional<std::string> value_as_text(const JsonValue& value) {
  if (value.is_number()) return json::to_compact_text(value);
  return non_blank_trimmed(value);
}

// Accepts a number held as an unsigned integer, or decimal text with at most one leading plus:
// "+3" gives 3, while "-3", "++3" and 1.5 give nothing.
std::optional<std::uint64_t> value_as_index(const JsonValue& value) {
  if (const json::JsonNumber* n = value.as_number()) {
    if (const auto* u = std::get_if<std::uint64_t>(n)) return *u;
    return std::nullopt;
  }
  if (const std::string* s = value.as_string()) {
    std::string_view t = core::trim_unicode_white_space(*s);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    return parse_digits(t);
  }
  return std::nullopt;
}

// The three fields are looked up independently, and within each list the earlier key wins. The
// same lists serve objects found in the hint and in the details.
ErrorFields error_fields_from_object(const json::JsonObject& object) {
  static constexpr std::array<std::string_view, 4> kHintKeys = {"hint", "message", "text", "suggestion"};
  static constexpr std::array<std::string_view, 3> kFeatureKeys = {"featureId", "feature_id", "feature"};
  static constexpr std::array<std::string_view, 3> kOpKeys = {"opIndex", "op_index", "operationIndex"};
  ErrorFields f;
  if (const JsonValue* v = first_present(object, kHintKeys)) f.hint = non_blank_trimmed(*v);
  if (const JsonValue* v = first_present(object, kFeatureKeys)) f.feature_id = value_as_text(*v);
  if (const JsonValue* v = first_present(object, kOpKeys)) f.op_index = value_as_index(*v);
  return f;
}

std::expected<RemoteError, json::JsonError> read_remote_error(const JsonValue& value) {
  auto raw = read_raw(value);
  if (!raw) return std::unexpected(std::move(raw.error()));
  ErrorFields work;
  if (raw->hint) {
    if (const std::string* text = raw->hint->as_string()) {
      const std::string_view trimmed = core::trim_unicode_white_space(*text);
      std::optional<JsonValue> structured;
      // Some hints are JSON objects written as text. Parsing is tried only when the text begins
      // with a brace; if it fails, the text is treated as an ordinary hint.
      if (trimmed.starts_with('{')) {
        if (auto parsed = json::read_raw_json_value(trimmed); parsed && parsed->is_object()) {
          structured = std::move(*parsed);
        }
      }
      if (structured) {
        work = error_fields_from_object(*structured->as_object());
      } else if (!trimmed.empty()) {
        // The whole text stays the hint, including the part the ids are taken from. "Edge is gone
        // (opIndex=3)" keeps its wording and also sets op_index to 3.
        work.hint = std::string(trimmed);
        work.feature_id = token_after_marker(trimmed, "featureId", "feature_id");
        if (auto op = token_after_marker(trimmed, "opIndex", "op_index")) work.op_index = parse_digits(*op);
      }
    } else if (const json::JsonObject* object = raw->hint->as_object()) {
      work = error_fields_from_object(*object);
    }
  }
  // Details fill gaps only, field by field, so a hint that names just the feature can still get
  // its operation index from here.
  if (raw->details) {
    if (const json::JsonObject* object = raw->details->as_object()) {
      ErrorFields d = error_fields_from_object(*object);
      if (!work.hint) work.hint = std::move(d.hint);
      if (!work.feature_id) work.feature_id = std::move(d.feature_id);
      if (!work.op_index) work.op_index = d.op_index;
    }
  }
  // The top-level members come last and override, but only when readable: a blank featureId leaves
  // the id found earlier in place.
  if (raw->feature_id) {
    if (auto t = value_as_text(*raw->feature_id)) work.feature_id = std::move(t);
  }
  if (raw->op_index) {
    if (auto n = value_as_index(*raw->op_index)) work.op_index = n;
  }
  // A missing message becomes empty text, so callers do not have to tell the two apart.
  return RemoteError{.code = std::move(raw->code),
                     .message = raw->message.value_or(std::string()),
                     .hint = std::move(work.hint),
                     .feature_id = std::move(work.feature_id),
                     .op_index = work.op_index};
}

}  // namespace lv::mcp::error
