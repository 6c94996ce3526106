/*
 * Sends two kinds of web request, a remote procedure call and a health check, and turns the
 * outcome into a value or a ServiceError. api_request has build_api_request shape the POST and
 * gives back the body unread. api_health has health_url turn the base address into a checked one,
 * sends a GET and passes the body to read_health. Both map a failed send through network_error and
 * a status outside 200 to 299 through classify_api_error, so a body counts as a result only after
 * both checks. No state is kept between calls.
 */
#include "bindings/desktop-plugin/services/account/web_api.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "kernel/core/ascii.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::account {
namespace {

bool is_loopback_host(const std::string& host) {
  if (core::ascii_lower(host) == "localhost") return true;
  ::in_addr v4{};
  // s_addr is in network byte order, so its first byte in memory is the first number of the dotted
  // address on every machine.
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return reinterpret_cast<const unsigned char*>(&v4.s_addr)[0] == 127;
  ::in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  return false;
}

// Holds for empty text as well, since all_of is true over an empty range; read_health relies on
// this.
bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

}  // namespace

bool is_jwt_form(std::string_view key) { return key.starts_with("eyJ") && std::count(key.begin(), key.end(), '.') == 2; }

HttpRequest build_api_request(const AccountsConfig& accounts, std::string_view procedure, std::string body_json,
                              const std::optional<std::string>& access_token) {
  // The address and the procedure name are joined without escaping or trimming, so the name must
  // already fit a URL path and an address ending in a slash would give two in a row.
  HttpRequest request{"POST", fmt::format("{}/rest/v1/rpc/{}", accounts.url, procedure), {}, std::move(body_json)};
  request.headers.push_back({"Accept", "application/json"});
  request.headers.push_back({"apikey", accounts.publishable_key});
  // The user's token wins over the key. A key of another form without a token leaves the request
  // with apikey alone.
  if (access_token) {
    request.headers.push_back({"Authorization", "Bearer " + *access_token});
  } else if (is_jwt_form(accounts.publishable_key)) {
    request.headers.push_back({"Authorization", "Bearer " + accounts.publishable_key});
  }
  request.headers.push_back({"Content-Type", "application/json"});
  return request;
}

std::expected<std::string, ServiceError> api_request(const HttpClient& client,
                                                     const std::optional<AccountsConfig>& accounts,
                                                     std::string_view procedure, std::string body_json,
                                                     const std::optional<std::string>& access_token,
                                                     std::stop_token stop) {
  if (!accounts) return std::unexpected(ServiceError{"not_configured", "The Lumovessa backend is not configured."});
  auto answer = client.send(build_api_request(*accounts, procedure, std::move(body_json), access_token), std::move(stop));
  if (!answer) return std::unexpected(network_error(answer.error()));
  // A redirect status such as 302 that reaches this point is an error too.
  if (answer->status < 200 || answer->status > 299) return std::unexpected(classify_api_error(answer->status, answer->body));
  return std::move(answer->body);
}

std::expected<Health, std::string> read_health(std::string_view body) {
  // A blank body read as null fails the object check below, so the caller gets the message about
  // the wrong type and not a parser error.
  auto value = json::read_raw_json_value(is_blank(body) ? std::string_view("null") : body);
  if (!value) return std::unexpected(json::to_string(value.error()));
  const json::JsonObject* object = value->as_object();
  if (!object) return std::unexpected(fmt::format("invalid type: {}, expected struct Health", json::describe_value(*value)));
  Health health;
  const json::JsonValue* status = object->find("status");
  if (!status) return std::unexpected(std::string("missing field `status`"));
  if (!status->as_string())
    return std::unexpected(fmt::format("invalid type: {}, expected a string", json::describe_value(*status)));
  health.status = service_text(*status->as_string());
  // A missing version and an explicit null both leave the field empty; a value of another kind,
  // such as 3, fails the whole read.
  if (const json::JsonValue* version = object->find("version"); version && !version->is_null()) {
    if (!version->as_string())
      return std::unexpected(fmt::format("invalid type: {}, expected a string", json::describe_value(*version)));
    health.version = service_text(*version->as_string());
  }
  return health;
}

std::string health_json(const Health& health) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object().member("status", health.status);
  // An absent version is left out, not written as null; read_health takes both forms back to the
  // same Health.
  if (health.version) w.member("version", *health.version);
  w.end_object();
  return out;
}

std::expected<std::string, ServiceError> health_url(const std::optional<std::string>& api_base_url) {
  if (!api_base_url)
    return std::unexpected(ServiceError{"not_configured", "The Lumovessa online service is not configured in this build.",
                                        "Set apiBaseUrl in config.json or LUMOVESSA_API_BASE_URL at build time."});
  std::string_view base = *api_base_url;
  while (!base.empty() && (base.front() == ' ' || base.front() == '\t' || base.front() == '\n' || base.front() == '\r'))
    base.remove_prefix(1);
  while (!base.empty() && (base.back() == ' ' || base.back() == '\t' || base.back() == '\n' || base.back() == '\r'))
    base.remove_suffix(1);
  const auto parts = parse_http_url(base);
  if (!parts) return std::unexpected(ServiceError{"not_configured", fmt::format("invalid API base URL: {}", parts.error())});
  // api_health may send the user's token to this address, and over http it would travel
  // unencrypted, so http is limited to hosts on this machine.
  if (!(parts->scheme == "https" || (parts->scheme == "http" && is_loopback_host(parts->host))))
    return std::unexpected(ServiceError{"not_configured", "the API base URL must be https (http only for localhost)"});
  std::string path = parts->path;
  // The slash keeps "health" a path segment of its own: "/api" and "/api/" both become
  // "/api/health", and an empty path becomes "/health".
  if (!path.ends_with('/')) path += '/';
  auto url = with_path(base, path + "health");
  if (!url) return std::unexpected(ServiceError{"bad_request", fmt::format("invalid API path {}: {}", path, url.error())});
  return std::move(*url);
}

std::expected<Health, ServiceError> api_health(const HttpClient& client, const std::optional<std::string>& api_base_url,
                                               const std::optional<std::string>& access_token) {
  auto url = health_url(api_base_url);
  if (!url) return std::unexpected(std::move(url.error()));
  HttpRequest request{"GET", std::move(*url), {{"Accept", "application/json"}}};
  if (access_token) request.headers.push_back({"Authorization", "Bearer " + *access_token});
  // No stop token is passed, unlike in api_request, so a caller cannot cancel a health request
  // through this function.
  auto answer = client.send(request);
  if (!answer) return std::unexpected(network_error(answer.error()));
  if (answer->status < 200 || answer->status > 299) return std::unexpected(classify_api_error(answer->status, answer->body));
  auto health = read_health(answer->body);
  if (!health)
    return std::unexpected(bad_response(fmt::format("unexpected answer from the Lumovessa service: {}", health.error())));
  return std::move(*health);
}

}  // namespace lv::account
