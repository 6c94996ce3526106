/*
 * Turns failed calls into ServiceError records with a stable code, a readable message and, where
 * useful, a hint and the HTTP status. Each of the two classifiers first pulls a text out of the
 * answer's JSON body, falling back to the bare status, and then picks the code from the status.
 * Text taken from a body passes through service_text, which bounds its length and removes control
 * characters before it is put into a message. service_error_json writes the finished record for
 * the page.
 */
#include "bindings/desktop-plugin/services/account/service_error.hpp"

#include <fmt/format.h>

#include "kernel/core/utf8.hpp"
#include "kernel/core/white_space.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::account {
namespace {

std::string status_text(std::uint16_t status) { return fmt::format("HTTP {}", status); }

// The text of a failed web-service answer: `detail` as a text, the `msg`
// texts of a `detail` list, else `message`; "HTTP {status}" otherwise. A
// `detail` list without any `msg` ends the search: its `message` is not
// used.
std::string api_error_text(std::uint16_t status, std::string_view body) {
  // A body that is not JSON, such as a proxy's HTML page, is an expected case here and gives "HTTP
  // 502" or the like instead of a parse error.
  const auto value = json::read_raw_json_value(body);
  if (!value || !value->is_object()) return status_text(status);
  // A `detail` that is an empty string or an object matches neither branch below, so the search
  // goes on to `message`.
  if (const json::JsonValue* detail = value->find("detail")) {
    if (const std::string* text = detail->as_string(); text && !text->empty()) return service_text(*text);
    if (const json::JsonArray* items = detail->as_array()) {
      std::string joined;
      bool any = false;
      // Items that are not objects, or whose `msg` is not a string, are skipped without leaving a
      // separator: [{"msg":"a"},{"loc":1},{"msg":"b"}] gives "a; b".
      for (const json::JsonValue& item : *items) {
        const json::JsonValue* msg = item.is_object() ? item.find("msg") : nullptr;
        const std::string* text = msg ? msg->as_string() : nullptr;
        if (!text) continue;
        if (any) joined += "; ";
        joined += *text;
        any = true;
      }
      // Only empty msg texts give no text at all: the status stands in.
      return any && !joined.empty() ? service_text(joined) : status_text(status);
    }
  }
  if (const json::JsonValue* message = value->find("message")) {
    if (const std::string* text = message->as_string(); text && !text->empty()) return service_text(*text);
  }
  return status_text(status);
}

// The detail of a failed account-service answer: the first of `msg`,
// `error_description`, `message`, `error` that holds visible text.
std::string auth_error_detail(std::uint16_t status, std::string_view body) {
  const auto value = json::read_raw_json_value(body);
  if (value && value->is_object()) {
    // The order is the priority. A member that is missing, not a string or only white space lets
    // the next one have its turn, so {"msg":" ","error":"denied"} gives "denied".
    for (const std::string_view name : {"msg", "error_description", "message", "error"}) {
      const json::JsonValue* member = value->find(name);
      const std::string* text = member ? member->as_string() : nullptr;
      if (!text) continue;
      const std::string_view trimmed = core::trim_unicode_white_space(*text);
      if (!trimmed.empty()) return service_text(trimmed);
    }
  }
  return status_text(status);
}

}  // namespace

std::string service_text(std::string_view text) {
  std::string out;
  std::size_t count = 0;
  // next_utf8_code_point moves `i` past the character it reads, so the loop header advances
  // `count` alone. The limit therefore counts characters, not bytes: 500 three-byte characters
  // keep all their 1500 bytes, and the cut never splits a character.
  for (std::size_t i = 0; i < text.size() && count < kMaxServiceText; ++count) {
    const std::size_t start = i;
    const char32_t c = core::next_utf8_code_point(text, i);
    // C0 controls, DEL and the C1 range; line feed and tab are among them and become spaces too.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      out.push_back(' ');
    } else if (c == 0xFFFD) {
      out.append("\xEF\xBF\xBD");  // also for bytes that were not UTF-8
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::string service_error_json(const ServiceError& error) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object().member("code", error.code).member("message", error.message);
  // An absent hint or status leaves its key out altogether; neither is written as null.
  if (error.hint) w.member("hint", *error.hint);
  if (error.status) w.key("status").unsigned_integer(*error.status);
  w.end_object();
  return out;
}

ServiceError network_error(std::string_view transport_error) {
  return {"network", fmt::format("cannot reach the server: {}", transport_error),
          "Check your internet connection and try again.", std::nullopt};
}

ServiceError bad_response(std::string message) { return {"bad_response", std::move(message), std::nullopt, std::nullopt}; }

ServiceError classify_api_error(std::uint16_t status, std::string_view body) {
  std::string text = api_error_text(status, body);
  // `text` is copied, not moved, because the 5xx branch below builds its message from it again.
  // The code "http" stays for a status without a case of its own, such as 418.
  ServiceError error{"http", text, std::nullopt, status};
  switch (status) {
    case 400:
    case 422: error.code = "bad_request"; break;
    case 401: error.code = "unauthorized"; error.hint = "Sign in again."; break;
    case 403: error.code = "forbidden"; break;
    case 404: error.code = "not_found"; break;
    case 409: error.code = "conflict"; break;
    case 429: error.code = "rate_limited"; error.hint = "Wait a moment and try again."; break;
    default:
      // For a 503 without a readable body the message ends in "has a problem: HTTP 503".
      if (status >= 500 && status <= 599) {
        error.code = "server";
        error.message = fmt::format("the Lumovessa service has a problem: {}", text);
        error.hint = "Try again later.";
      }
  }
  return error;
}

ServiceError classify_auth_error(std::uint16_t status, std::string_view body, bool during_refresh) {
  const std::string detail = auth_error_detail(status, body);
  // Tested before the ranges below, since 429 is itself a 4xx and would otherwise be reported as
  // an ended session or a failed sign-in.
  if (status == 429)
    return {"rate_limited", fmt::format("too many sign-in attempts: {}", detail), "Wait a minute and try again.", status};
  // Everything outside 4xx lands here, including a 3xx, which the client hands over unfollowed.
  // During a refresh such an answer thus does not count as the end of the session.
  if (status < 400 || status > 499) return {"server", fmt::format("Supabase Auth error: {}", detail), std::nullopt, status};
  if (during_refresh) return {"session_expired", fmt::format("your session has ended: {}", detail), "Sign in again.", status};
  return {"auth", fmt::format("sign-in failed: {}", detail), std::nullopt, status};
}

std::expected<AccountsConfig, ServiceError> require_accounts(const std::optional<AccountsConfig>& accounts) {
  if (accounts) return *accounts;
  return std::unexpected(ServiceError{
      "not_configured", "Sign-in is not configured in this build of Lumovessa.",
      "Set LUMOVESSA_SUPABASE_URL and LUMOVESSA_SUPABASE_ANON_KEY (see docs/accounts-setup.md).", std::nullopt});
}

}  // namespace lv::account
