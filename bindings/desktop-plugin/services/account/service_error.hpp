#pragma once
// The failure of every account, web-service, update and version call, and
// the two classifiers that turn an unsuccessful HTTP answer into one: the
// web service's (remote procedures, health) and the account service's
// (token and sign-out requests).

#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace lv::account {

// The account service's address (no trailing "/") and publishable client
// key; present only when both are configured.
struct AccountsConfig {
  std::string url;
  std::string publishable_key;
  friend bool operator==(const AccountsConfig&, const AccountsConfig&) = default;
};

struct ServiceError {
  std::string code;
  std::string message;
  std::optional<std::string> hint{};
  std::optional<std::uint16_t> status{};
  friend bool operator==(const ServiceError&, const ServiceError&) = default;
};
// Tests print it by its members.
inline void PrintTo(const ServiceError& e, std::ostream* os) {
  *os << e.code << ": " << e.message;
  if (e.hint) *os << " (" << *e.hint << ")";
  if (e.status) *os << " [" << *e.status << "]";
}

// The same record under the name the account code uses.
using ApiError = ServiceError;

// Text the services keep from an answer or a callback is cut to this many
// characters (Unicode scalar values) and has its control characters
// replaced by spaces, so that one log line stays one line.
inline constexpr std::size_t kMaxServiceText = 500;
std::string service_text(std::string_view text);

// The page's error value: {"code","message"[,"hint"][,"status"]}, compact.
std::string service_error_json(const ServiceError& error);

// `network` "cannot reach the server: {}" with its hint, no status.
ServiceError network_error(std::string_view transport_error);
// `bad_response` with the caller's message, no hint, no status.
ServiceError bad_response(std::string message);

// A web-service answer with a status outside 200 to 299.
ServiceError classify_api_error(std::uint16_t status, std::string_view body);
// An account-service answer with a status outside 200 to 299; a 4xx other
// than 429 during a refresh means the session has ended.
ServiceError classify_auth_error(std::uint16_t status, std::string_view body, bool during_refresh);

// The configured account service, or `not_configured` with its hint.
std::expected<AccountsConfig, ServiceError> require_accounts(const std::optional<AccountsConfig>& accounts);

}  // namespace lv::account
