#pragma once
// The records of a signed-in account: the user, the session kept in the
// credential store, the reading of the account service's token answers and
// the account status the page receives.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/services/account/service_error.hpp"
#include "kernel/json/value.hpp"

namespace lv::account {

struct AuthUser {
  std::string id;
  std::optional<std::string> email{};
  std::optional<std::string> name{};
  std::optional<std::string> avatar_url{};
  friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

// What the credential store keeps: {"v","refreshToken","user"}.
struct StoredSession {
  std::uint8_t v = 1;
  std::string refresh_token;
  AuthUser user;
  friend bool operator==(const StoredSession&, const StoredSession&) = default;
};

// A successful token answer.
struct TokenSet {
  std::string access_token;
  std::string refresh_token;
  AuthUser user;
  std::uint64_t expires_at = 0;  // seconds since 1970
  friend bool operator==(const TokenSet&, const TokenSet&) = default;
};

// {"id","email","name","avatarUrl"}, absent texts as null.
std::string auth_user_json(const AuthUser& user);
// Compact, v written as given.
std::string stored_session_json(const StoredSession& session);
// One StoredSession (white space may follow it); the reader's error text.
// Unknown members are ignored, null stands for an absent optional text.
std::expected<StoredSession, std::string> read_stored_session(std::string_view text);

// The first of `names` that `user_metadata` holds as visible text, trimmed.
std::optional<std::string> first_metadata_text(const json::JsonValue* metadata,
                                               std::initializer_list<std::string_view> names);
// The user of a token answer; nothing without a usable id.
std::optional<AuthUser> user_from_service(const json::JsonValue& user);
// A token answer read at `now` (seconds since 1970), the fallback user
// standing in for a missing one.
std::expected<TokenSet, ServiceError> parse_token_response(const json::JsonValue& answer, std::uint64_t now,
                                                           const std::optional<AuthUser>& fallback_user);

struct AuthStatus {
  bool configured = false;
  bool signed_in = false;
  bool signing_in = false;
  std::optional<AuthUser> user{};
  std::optional<ServiceError> error{};
};
// {"configured","signedIn","signingIn"[,"user"][,"error"]}, compact.
std::string auth_status_json(const AuthStatus& status);

}  // namespace lv::account
