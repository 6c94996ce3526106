#pragma once
// The texts of a browser sign-in: the random PKCE texts and their challenge,
// the authorize address, and the reading of the callback address the
// browser comes back with.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings/desktop-plugin/services/account/service_error.hpp"

namespace lv::account {

inline constexpr std::string_view kCallbackUrl = "lumovessa://auth/callback";
inline constexpr std::size_t kVerifierBytes = 32;
inline constexpr std::size_t kStateBytes = 24;

// Fills the bytes from the operating system's entropy source; the error
// number when it cannot.
using EntropySource = std::function<std::expected<void, int>(std::span<std::uint8_t>)>;
// getentropy, in slices of at most 256 bytes.
std::expected<void, int> system_entropy(std::span<std::uint8_t> bytes);

// `byte_count` random bytes as URL-safe base64 without padding (32 bytes:
// 43 characters, 24: 32); `auth` "the OS random number generator is
// unavailable" when the source fails (no weaker source is used).
std::expected<std::string, ServiceError> make_pkce_token(std::size_t byte_count, const EntropySource& entropy);
// base64url(SHA-256(verifier)), 43 characters.
std::string pkce_challenge(std::string_view verifier);

// application/x-www-form-urlencoded: unreserved bytes as they are, space as
// "+", everything else %XX.
std::string form_urlencode(std::string_view text);
// "{address}/auth/v1/authorize?provider=google&redirect_to=...&code_challenge=
// ...&code_challenge_method=s256"; `not_configured` "invalid Supabase URL:
// {}" when the address does not parse.
std::expected<std::string, ServiceError> authorize_url(std::string_view account_url, std::string_view challenge,
                                                       std::string_view state);

// The parts of a callback address that are judged.
struct CallbackUrl {
  std::string scheme;  // lower case
  std::optional<std::string> host;  // as written
  std::string path;
  std::string query;  // without "?"
};
std::optional<CallbackUrl> parse_callback_url(std::string_view text);
// Scheme "lumovessa", host exactly "auth", path "/callback" once its
// trailing "/" are removed.
bool check_callback_url(const CallbackUrl& url);
// Whether the text is a sign-in callback address at all.
bool is_auth_callback_url(std::string_view text);

// Form-urlencoded pairs in their order ("+" a space, escapes decoded).
std::vector<std::pair<std::string, std::string>> decode_form_pairs(std::string_view query);

// What a callback says.
struct CallbackReading {
  std::optional<std::string> state;
  // A provider error with its detail, or the authorization code.
  std::optional<std::string> provider_error;
  std::optional<std::string> error_detail;
  std::string code;
};
// Reads a callback address: `bad_callback` for an address that is not one,
// or holds neither a provider error nor a code.
std::expected<CallbackReading, ServiceError> read_callback(std::string_view text);

// Equal texts, in a time that depends only on their lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace lv::account
