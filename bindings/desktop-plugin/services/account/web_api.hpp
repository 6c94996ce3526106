#pragma once
// The web service's remote procedures ("{account-service address}/rest/v1/
// rpc/{name}", with the account service's key and the user's token) and the
// web API's health request.

#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/services/account/http_client.hpp"
#include "bindings/desktop-plugin/services/account/service_error.hpp"

namespace lv::account {

// A key in the form of a JSON Web Token: it starts with "eyJ" (the base64url
// text of every JSON object's first bytes) and holds exactly two dots.
bool is_jwt_form(std::string_view key);

// The request of a remote procedure: POST with Accept, apikey and at most
// one Authorization (the user's token, else a key of JWT form), in this
// order, then the JSON content type; `body_json` is sent as it is.
HttpRequest build_api_request(const AccountsConfig& accounts, std::string_view procedure, std::string body_json,
                              const std::optional<std::string>& access_token);

// Sends a remote procedure and gives the answer's body, or the error:
// `not_configured` without an account service (nothing sent), `network`,
// or the classified status.
std::expected<std::string, ServiceError> api_request(const HttpClient& client,
                                                     const std::optional<AccountsConfig>& accounts,
                                                     std::string_view procedure, std::string body_json,
                                                     const std::optional<std::string>& access_token,
                                                     std::stop_token stop = {});

// The health address's answer: `status` required, `version` optional,
// other members ignored.
struct Health {
  std::string status;
  std::optional<std::string> version{};
  friend bool operator==(const Health&, const Health&) = default;
};
// Reads an answer body (empty or white space counts as null); the reader's
// error text otherwise.
std::expected<Health, std::string> read_health(std::string_view body);
// {"status"[,"version"]}, compact.
std::string health_json(const Health& health);

// The health address of a base address: checked (https, or http to
// localhost, 127.x.x.x or ::1), its path followed by "health".
std::expected<std::string, ServiceError> health_url(const std::optional<std::string>& api_base_url);

// The web API's health request, with the user's token when one is given.
std::expected<Health, ServiceError> api_health(const HttpClient& client, const std::optional<std::string>& api_base_url,
                                               const std::optional<std::string>& access_token);

}  // namespace lv::account
