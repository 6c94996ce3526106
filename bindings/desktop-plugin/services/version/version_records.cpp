/*
 * Converts the version service's answer and the cache file between JSON and typed records, and
 * derives from them the state that the page sees. A live answer passes through read_check_response
 * and clean_check_response, then goes both into the cache text and through derive_check_state. One
 * record reader serves the live answer and the response nested in the cache file, so both follow
 * the same rules for members. Parse errors come back as text, and no function here changes shared
 * state.
 */
#include "bindings/desktop-plugin/services/version/version_records.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include "kernel/core/utf8.hpp"
#include "kernel/core/white_space.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::version {
namespace {

// The order must match CheckStatus: the reader turns a position into the enum and status_text
// turns the enum into a position. "blocked" sits at index 2, the value of CheckStatus::Blocked.
constexpr std::array<std::string_view, 4> kStatusWords{"ok", "update_available", "blocked", "unknown"};

using Read = std::expected<void, json::JsonError>;

// A null leaves the target untouched, so in a fresh record an explicit null reads the same as a
// member that is not there.
Read optional_text(json::TextReader& reader, std::optional<std::string>& out) {
  auto is_null = reader.skip_null();
  if (!is_null) return std::unexpected(std::move(is_null.error()));
  if (*is_null) return {};
  auto text = reader.read_string();
  if (!text) return std::unexpected(std::move(text.error()));
  out = std::move(*text);
  return {};
}

Read required_text(json::TextReader& reader, std::string& out) {
  auto text = reader.read_string();
  if (!text) return std::unexpected(std::move(text.error()));
  out = std::move(*text);
  return {};
}

// The object form only: an answer in the positional form is no answer.
Read expect_object(json::TextReader& reader, std::string_view record) {
  // The byte is only looked at, not consumed; the record reader still needs the opening brace.
  if (reader.peek_byte() == '{') return {};
  // Describing the next value can itself fail on broken JSON; that error is then the one returned.
  auto found = reader.describe_next();
  if (!found) return std::unexpected(std::move(found.error()));
  return std::unexpected(reader.error_here(fmt::format("invalid type: {}, expected struct {}", *found, record)));
}

// The callback gets a member's position in the spec, so the cases below must follow the order of
// that list. Moving a name without its case would store a text in the wrong field.
Read read_response_record(json::TextReader& reader, CheckResponse& out) {
  static const json::RecordSpec spec{
      .name = "CheckResponse",
      .members = {{"status"},
                  {"reason", false},
                  {"latest", false},
                  {"min_supported", false},
                  {"force_update", false},
                  {"message", false},
                  {"release_notes", false},
                  {"download_url", false}},
      .unknown = json::UnknownMembers::Skip,
  };
  if (auto object = expect_object(reader, spec.name); !object) return object;
  return json::read_text_record(reader, spec, [&](std::size_t i) -> Read {
    switch (i) {
      case 0: {
        auto word = reader.read_string();
        if (!word) return std::unexpected(std::move(word.error()));
        const auto found = std::find(kStatusWords.begin(), kStatusWords.end(), *word);
        if (found == kStatusWords.end())
          return std::unexpected(reader.error_here(
              fmt::format("unknown variant `{}`, expected {}", *word, json::expected_list(kStatusWords))));
        // The distance from the start of the list is the enum value: "update_available" is found
        // at 1 and becomes UpdateAvailable.
        out.status = static_cast<CheckStatus>(found - kStatusWords.begin());
        return {};
      }
      case 1: return optional_text(reader, out.reason);
      case 2: return optional_text(reader, out.latest);
      case 3: return optional_text(reader, out.min_supported);
      case 4: {
        // A null keeps force_update absent, which the cache text writes back as null and not as
        // false.
        auto is_null = reader.skip_null();
        if (!is_null) return std::unexpected(std::move(is_null.error()));
        if (*is_null) return {};
        auto flag = reader.read_bool();
        if (!flag) return std::unexpected(std::move(flag.error()));
        out.force_update = *flag;
        return {};
      }
      case 5: return optional_text(reader, out.message);
      case 6: return optional_text(reader, out.release_notes);
      default: return optional_text(reader, out.download_url);
    }
  });
}

// Trimming comes before the cut, so leading blanks do not use up the limit. "  2.1.0 " becomes
// "2.1.0", and a text of blanks alone becomes absent. A text cut in the middle may still end in a
// blank.
std::optional<std::string> cleaned(const std::optional<std::string>& text, std::size_t limit) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = core::trim_unicode_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return take_chars(trimmed, limit);
}

// An absent text leaves out the whole member, the form used for the page's state.
void optional_member(json::JsonWriter& w, std::string_view name, const std::optional<std::string>& text) {
  if (text) w.member(name, *text);
}

// The key is written in either case, so the cache file shows each response member even when it has
// no value.
void nullable_member(json::JsonWriter& w, std::string_view name, const std::optional<std::string>& text) {
  w.key(name);
  if (text) {
    w.string(*text);
  } else {
    w.null();
  }
}

}  // namespace

// A value outside the enum makes at() throw instead of reading past the list.
std::string_view status_text(CheckStatus status) { return kStatusWords.at(static_cast<std::size_t>(status)); }

// Steps over n code points and cuts at the byte offset reached, so no character is split. For
// "héllo" and n = 2 the offset goes to 1, then to 3, and the result is "hé".
std::string take_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; count < n && i < text.size(); ++count) (void)core::next_utf8_code_point(text, i);
  return std::string(text.substr(0, i));
}

std::expected<CheckResponse, std::string> read_check_response(std::string_view text) {
  json::TextReader reader(text);
  CheckResponse response;
  auto read = read_response_record(reader, response);
  // Checks the rest of the text only after a good read, so an earlier error is not replaced.
  if (read) read = reader.finish();
  if (!read) return std::unexpected(json::to_string(read.error()));
  return response;
}

// Works on its own copy and returns it; status and force_update pass through unchanged. A latest
// of 70 characters keeps its first 64.
CheckResponse clean_check_response(
    CheckResponse response, const std::function<std::optional<std::string>(std::string_view)>& trusted) {
  response.reason = cleaned(response.reason, kMaxShortText);
  response.latest = cleaned(response.latest, kMaxShortText);
  response.min_supported = cleaned(response.min_supported, kMaxShortText);
  response.message = cleaned(response.message, kMaxMessage);
  response.release_notes = cleaned(response.release_notes, kMaxReleaseNotes);
  if (response.download_url) {
    // An empty function trusts nothing, so the link is dropped. The link is neither trimmed nor
    // cut here; what is kept is the text the function returns.
    response.download_url = trusted ? trusted(*response.download_url) : std::nullopt;
  }
  return response;
}

// The identity is written flat beside "v", while the response is an object of its own under the
// service's member names, so that read_response_record can read it back. A renamed key must change
// in parse_cached_check too.
std::string cached_check_text(const CachedCheck& cached) {
  std::string out;
  json::JsonWriter w(out, json::Layout::Pretty);
  w.begin_object()
      .key("v")
      .unsigned_integer(cached.v)
      .member("backend", cached.identity.backend)
      .member("appVersion", cached.identity.app_version)
      .member("platform", cached.identity.platform)
      .member("channel", cached.identity.channel)
      .key("checkedAt")
      .unsigned_integer(cached.checked_at)
      .key("response")
      .begin_object()
      .member("status", status_text(cached.response.status));
  nullable_member(w, "reason", cached.response.reason);
  nullable_member(w, "latest", cached.response.latest);
  nullable_member(w, "min_supported", cached.response.min_supported);
  w.key("force_update");
  if (cached.response.force_update) {
    w.boolean(*cached.response.force_update);
  } else {
    w.null();
  }
  nullable_member(w, "message", cached.response.message);
  nullable_member(w, "release_notes", cached.response.release_notes);
  nullable_member(w, "download_url", cached.response.download_url);
  w.end_object().end_object();
  return out;
}

std::expected<CachedCheck, std::string> parse_cached_check(std::string_view text) {
  static const json::RecordSpec spec{
      .name = "CachedCheck",
      .members = {{"v"}, {"backend"}, {"appVersion"}, {"platform"}, {"channel"}, {"checkedAt"}, {"response"}},
      .unknown = json::UnknownMembers::Skip,
  };
  json::TextReader reader(text);
  CachedCheck cached;
  auto read = expect_object(reader, spec.name);
  if (read) {
    read = json::read_text_record(reader, spec, [&](std::size_t i) -> Read {
      switch (i) {
        case 0:
        case 5: {
          // The format number must fit 0 to 255. A "v" of 256 fails the parse, while a "v" of 2
          // parses and is later passed over by derive_check_state.
          auto n = i == 0 ? reader.read_unsigned("u8", 255) : reader.read_unsigned("u64");
          if (!n) return std::unexpected(std::move(n.error()));
          (i == 0 ? cached.v : cached.checked_at) = *n;
          return {};
        }
        case 1: return required_text(reader, cached.identity.backend);
        case 2: return required_text(reader, cached.identity.app_version);
        case 3: return required_text(reader, cached.identity.platform);
        case 4: return required_text(reader, cached.identity.channel);
        // The reader stands at the nested object here, so the live answer's rules apply, including
        // the refusal of unknown status words. The texts are not cleaned again.
        default: return read_response_record(reader, cached.response);
      }
    });
  }
  if (read) read = reader.finish();
  if (!read) return std::unexpected(json::to_string(read.error()));
  return cached;
}

std::optional<CachedCheck> read_cached_check(const std::filesystem::path& path,
                                             const std::function<void(std::string_view)>& log) {
  std::ifstream in(path, std::ios::binary);
  // No file is the normal case before the first answer, hence no log line.
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  auto cached = parse_cached_check(text.str());
  if (!cached) {
    if (log) log(fmt::format("[version] ignoring {}: {}", path.string(), cached.error()));
    return std::nullopt;
  }
  return std::move(*cached);
}

std::string check_state_json(const CheckState& state) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object()
      .member("state", status_text(state.state))
      .member("configured", state.configured)
      .member("currentVersion", state.current_version)
      .member("platform", state.platform)
      .member("channel", state.channel);
  optional_member(w, "latestVersion", state.latest_version);
  optional_member(w, "minSupportedVersion", state.min_supported_version);
  optional_member(w, "reason", state.reason);
  optional_member(w, "message", state.message);
  optional_member(w, "releaseNotes", state.release_notes);
  optional_member(w, "downloadUrl", state.download_url);
  // Left out while no answer stands behind the state, so the page can tell "not checked" from a
  // time of 0.
  if (state.checked_at) w.key("checkedAt").unsigned_integer(*state.checked_at);
  w.member("fromCache", state.from_cache);
  optional_member(w, "error", state.error);
  w.end_object();
  return out;
}

// The base of the other states: it fills in what is known without an answer and leaves the status
// at its default, Unknown.
CheckState unknown_check_state(const CheckIdentity& identity, bool configured) {
  CheckState state;
  state.configured = configured;
  state.current_version = identity.app_version;
  state.platform = identity.platform;
  state.channel = identity.channel;
  return state;
}

CheckState check_state_from_response(const CheckIdentity& identity, const CheckResponse& response,
                                     std::uint64_t checked_at, bool from_cache) {
  // An answer implies a configured service, so the flag is fixed to true. The response's
  // force_update is not carried into the state.
  CheckState state = unknown_check_state(identity, true);
  state.state = response.status;
  state.latest_version = response.latest;
  state.min_supported_version = response.min_supported;
  state.reason = response.reason;
  state.message = response.message;
  state.release_notes = response.release_notes;
  state.download_url = response.download_url;
  state.checked_at = checked_at;
  state.from_cache = from_cache;
  return state;
}

CheckState derive_check_state(const CheckIdentity& identity, bool configured, const CheckOutcome& outcome,
                              const std::optional<CachedCheck>& cached) {
  // Tested first, so without a service even a cached block has no effect.
  if (!configured) return unknown_check_state(identity, false);
  if (const auto* answer = std::get_if<CheckAnswer>(&outcome))
    return check_state_from_response(identity, answer->response, answer->checked_at, false);
  // Only a block is restored; a cached "ok" gives unknown. The identity must match in full: a
  // block stored for version 1.4.0 no longer applies once the program runs as 1.5.0, nor after a
  // change of backend, platform or channel.
  CheckState state = cached && cached->v == kCacheFormat && cached->identity == identity &&
                             cached->response.status == CheckStatus::Blocked
                         ? check_state_from_response(identity, cached->response, cached->checked_at, true)
                         : unknown_check_state(identity, true);
  // Added on top of either state, so a cached block can carry an error as well;
  // check_version_policy picks its log line from that pair.
  if (const auto* failure = std::get_if<CheckFailure>(&outcome)) state.error = failure->message;
  return state;
}

}  // namespace lv::version
