#pragma once
// The version policy's records: the answer of the web service's
// check_version (CheckResponse) and its cleaning, the cached answer in
// version-check.json (CachedCheck), what an answer is valid for
// (CheckIdentity), the version state the page sees (CheckState), and how a
// state follows from a check's outcome and the cache.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace lv::version {

enum class CheckStatus { Ok, UpdateAvailable, Blocked, Unknown };
std::string_view status_text(CheckStatus status);

// Cut lengths of the answer's texts (Unicode scalar values).
inline constexpr std::size_t kMaxShortText = 64;
inline constexpr std::size_t kMaxMessage = 2000;
inline constexpr std::size_t kMaxReleaseNotes = 20000;
inline constexpr std::uint64_t kCacheFormat = 1;

struct CheckResponse {
  CheckStatus status = CheckStatus::Unknown;
  std::optional<std::string> reason{};
  std::optional<std::string> latest{};
  std::optional<std::string> min_supported{};
  std::optional<bool> force_update{};
  std::optional<std::string> message{};
  std::optional<std::string> release_notes{};
  std::optional<std::string> download_url{};
  friend bool operator==(const CheckResponse&, const CheckResponse&) = default;
};

struct CheckIdentity {
  std::string backend;  // the account service's address, "" without one
  std::string app_version;
  std::string platform;
  std::string channel;
  friend bool operator==(const CheckIdentity&, const CheckIdentity&) = default;
};

struct CachedCheck {
  std::uint64_t v = kCacheFormat;
  CheckIdentity identity;
  std::uint64_t checked_at = 0;
  CheckResponse response;
  friend bool operator==(const CachedCheck&, const CachedCheck&) = default;
};

struct CheckState {
  CheckStatus state = CheckStatus::Unknown;
  bool configured = false;
  std::string current_version;
  std::string platform;
  std::string channel;
  std::optional<std::string> latest_version{};
  std::optional<std::string> min_supported_version{};
  std::optional<std::string> reason{};
  std::optional<std::string> message{};
  std::optional<std::string> release_notes{};
  std::optional<std::string> download_url{};
  std::optional<std::uint64_t> checked_at{};
  bool from_cache = false;
  std::optional<std::string> error{};
  friend bool operator==(const CheckState&, const CheckState&) = default;
};

// The first n Unicode scalar values of a text (all of it when shorter).
std::string take_chars(std::string_view text, std::size_t n);

// Reads an answer: one JSON object (members it does not name ignored, a
// repeated one refused, nothing but white space after it); the reader's
// error text otherwise. "unknown" is read like the other statuses.
std::expected<CheckResponse, std::string> read_check_response(std::string_view text);
// Texts trimmed, blank ones absent, cut to their lengths; a download
// address kept only when it is a trusted download link (`trusted`).
CheckResponse clean_check_response(
    CheckResponse response, const std::function<std::optional<std::string>(std::string_view)>& trusted);

// version-check.json's text: two-space indentation, the response's eight
// members in order, absent ones null.
std::string cached_check_text(const CachedCheck& cached);
std::expected<CachedCheck, std::string> parse_cached_check(std::string_view text);
// The file read and parsed: nothing when it cannot be read (silently) or
// does not parse ("[version] ignoring {path}: {error}" through `log`). `v`
// is not checked here.
std::optional<CachedCheck> read_cached_check(const std::filesystem::path& path,
                                             const std::function<void(std::string_view)>& log);

// The state as the page gets it: compact, optional members left out.
std::string check_state_json(const CheckState& state);

CheckState unknown_check_state(const CheckIdentity& identity, bool configured);
CheckState check_state_from_response(const CheckIdentity& identity, const CheckResponse& response,
                                     std::uint64_t checked_at, bool from_cache);

// The outcome of a check: none made yet, an answer at a time, a failure.
struct CheckAnswer {
  CheckResponse response;
  std::uint64_t checked_at = 0;
};
struct CheckFailure {
  std::string message;
};
using CheckOutcome = std::variant<std::monostate, CheckAnswer, CheckFailure>;

// Without an account service: unknown, not configured. After an answer: the
// answer's state. Otherwise the cached block when the cache holds a "blocked"
// answer of format 1 for this identity, else unknown; a failure's text as
// `error`.
CheckState derive_check_state(const CheckIdentity& identity, bool configured, const CheckOutcome& outcome,
                              const std::optional<CachedCheck>& cached);

}  // namespace lv::version
