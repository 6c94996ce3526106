/*
 * Converts the account records between JSON and their structs in both directions. Two styles of
 * reading meet here: read_stored_session is strict and names the first member that is missing or
 * of the wrong type, while the readers of service answers treat an unusable optional text as
 * absent and try the next source. Display texts from the service pass through service_text,
 * whereas ids and tokens are only trimmed. All writers share write_user, so a user has the same
 * shape in the stored session, in the status and on its own.
 */
#include "bindings/desktop-plugin/services/account/session_records.hpp"

#include <fmt/format.h>

#include "kernel/core/white_space.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::account {
namespace {

// The key is written even without a text, with null as its value, so a reader finds all members of
// a user in place.
void optional_member(json::JsonWriter& w, std::string_view name, const std::optional<std::string>& text) {
  w.key(name);
  if (text) {
    w.string(*text);
  } else {
    w.null();
  }
}

void write_user(json::JsonWriter& w, const AuthUser& user) {
  w.begin_object().member("id", user.id);
  optional_member(w, "email", user.email);
  optional_member(w, "name", user.name);
  optional_member(w, "avatarUrl", user.avatar_url);
  w.end_object();
}

// Yields a trimmed copy, or nothing when the value is missing, not a string or only white space.
// Callers can therefore chain fallbacks without telling these cases apart.
std::optional<std::string> visible_text(const json::JsonValue* value) {
  const std::string* text = value ? value->as_string() : nullptr;
  if (!text) return std::nullopt;
  const std::string_view trimmed = core::trim_unicode_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string type_error(const json::JsonValue& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json::describe_value(found), expected);
}

// Accepts an empty string: only a missing member or another type is an error. This differs from
// visible_text, which the service answers go through.
std::expected<std::string, std::string> required_text(const json::JsonObject& object, std::string_view name) {
  const json::JsonValue* value = object.find(name);
  if (!value) return std::unexpected(json::missing_field(name));
  if (!value->as_string()) return std::unexpected(type_error(*value, "a string"));
  return *value->as_string();
}

// Has three outcomes: an error for a wrong type, an empty optional for a missing or null member,
// and otherwise the text as it stands, untrimmed.
std::expected<std::optional<std::string>, std::string> optional_text(const json::JsonObject& object,
                                                                     std::string_view name) {
  const json::JsonValue* value = object.find(name);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->as_string()) return std::unexpected(type_error(*value, "a string"));
  return std::optional<std::string>(*value->as_string());
}

// A JSON integer written without fraction or exponent, not negative.
std::optional<std::uint64_t> whole_seconds(const json::JsonValue* value) {
  // A number sent as text, such as "3600", is no number here and gives nothing.
  const json::JsonNumber* number = value ? value->as_number() : nullptr;
  if (!number) return std::nullopt;
  if (const auto* u = std::get_if<std::uint64_t>(number)) return *u;
  return std::nullopt;
}

}  // namespace

std::string auth_user_json(const AuthUser& user) {
  std::string out;
  json::JsonWriter w(out);
  write_user(w, user);
  return out;
}

std::string stored_session_json(const StoredSession& session) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object().key("v").unsigned_integer(session.v).member("refreshToken", session.refresh_token).key("user");
  write_user(w, session.user);
  w.end_object();
  return out;
}

std::expected<StoredSession, std::string> read_stored_session(std::string_view text) {
  const auto value = json::read_raw_json_value(text);
  if (!value) return std::unexpected(json::to_string(value.error()));
  // `object` and the pointers found through it point into `value`, which has to live until the
  // strings have been copied into the session.
  const json::JsonObject* object = value->as_object();
  if (!object) return std::unexpected(type_error(*value, "struct StoredSession"));
  StoredSession session;
  const json::JsonValue* v = object->find("v");
  if (!v) return std::unexpected(json::missing_field("v"));
  const auto version = whole_seconds(v);
  // The bound comes before the cast, which would otherwise turn 256 into 0. Each value from 0 to
  // 255 is accepted and handed on in `v`; this reader does not compare it with a known version.
  if (!version || *version > 255) return std::unexpected(type_error(*v, "u8"));
  session.v = static_cast<std::uint8_t>(*version);
  auto refresh = required_text(*object, "refreshToken");
  if (!refresh) return std::unexpected(refresh.error());
  session.refresh_token = std::move(*refresh);
  const json::JsonValue* user = object->find("user");
  if (!user) return std::unexpected(json::missing_field("user"));
  const json::JsonObject* user_object = user->as_object();
  if (!user_object) return std::unexpected(type_error(*user, "struct AuthUser"));
  auto id = required_text(*user_object, "id");
  if (!id) return std::unexpected(id.error());
  session.user.id = std::move(*id);
  // The two arrays run in parallel: names[i] is read into *fields[i], so a new optional member
  // needs an entry in both and a larger loop bound.
  std::optional<std::string>* fields[] = {&session.user.email, &session.user.name, &session.user.avatar_url};
  const std::string_view names[] = {"email", "name", "avatarUrl"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto text = optional_text(*user_object, names[i]);
    if (!text) return std::unexpected(text.error());
    *fields[i] = std::move(*text);
  }
  return session;
}

std::optional<std::string> first_metadata_text(const json::JsonValue* metadata,
                                               std::initializer_list<std::string_view> names) {
  if (!metadata || !metadata->is_object()) return std::nullopt;
  for (const std::string_view name : names) {
    // A name whose value is blank or not a string does not end the search:
    // {"full_name":"","name":"Ada"} gives "Ada" when both names are asked for in that order.
    if (auto text = visible_text(metadata->find(name))) return service_text(*text);
  }
  return std::nullopt;
}

std::optional<AuthUser> user_from_service(const json::JsonValue& user) {
  if (!user.is_object()) return std::nullopt;
  // The id is trimmed but not passed through service_text, because a shortened or altered id would
  // no longer identify the same user.
  auto id = visible_text(user.find("id"));
  if (!id) return std::nullopt;
  const json::JsonValue* metadata = user.find("user_metadata");
  AuthUser out{std::move(*id)};
  // The account's own email wins; the copy in the metadata is consulted only when the first is
  // absent or blank.
  if (auto email = visible_text(user.find("email"))) {
    out.email = service_text(*email);
  } else {
    out.email = first_metadata_text(metadata, {"email"});
  }
  out.name = first_metadata_text(metadata, {"full_name", "name", "user_name", "preferred_username"});
  out.avatar_url = first_metadata_text(metadata, {"avatar_url", "picture"});
  return out;
}

// Checks access token, refresh token, expiry and user in this order and reports the first that is
// missing. The message names the missing part and does not quote the answer, so no token gets into
// an error text.
std::expected<TokenSet, ServiceError> parse_token_response(const json::JsonValue& answer, std::uint64_t now,
                                                           const std::optional<AuthUser>& fallback_user) {
  const auto missing = [](std::string_view what) {
    return std::unexpected(bad_response(fmt::format("unexpected answer from Supabase Auth: {}", what)));
  };
  TokenSet tokens;
  auto access = visible_text(answer.find("access_token"));
  if (!access) return missing("no access_token");
  auto refresh = visible_text(answer.find("refresh_token"));
  if (!refresh) return missing("no refresh_token");
  // An absolute `expires_at` is taken as it is and `expires_in` is then ignored. Otherwise the
  // lifetime is added to the caller's clock: now = 1000 and expires_in = 3600 give 4600.
  if (const auto at = whole_seconds(answer.find("expires_at"))) {
    tokens.expires_at = *at;
  } else if (const auto in = whole_seconds(answer.find("expires_in"))) {
    // Saturating: a lifetime beyond the counter's range never wraps to the past.
    tokens.expires_at = *in > UINT64_MAX - now ? UINT64_MAX : now + *in;
  } else {
    return missing("no expiry");
  }
  const json::JsonValue* user = answer.find("user");
  std::optional<AuthUser> found = user ? user_from_service(*user) : std::nullopt;
  // The fallback also steps in when the answer has a user without a usable id. It replaces that
  // user as a whole; the two are not merged member by member.
  if (!found) found = fallback_user;
  if (!found) return missing("no user");
  tokens.access_token = std::move(*access);
  tokens.refresh_token = std::move(*refresh);
  tokens.user = std::move(*found);
  return tokens;
}

std::string auth_status_json(const AuthStatus& status) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object()
      .member("configured", status.configured)
      .member("signedIn", status.signed_in)
      .member("signingIn", status.signing_in);
  if (status.user) {
    w.key("user");
    write_user(w, *status.user);
  }
  // The error is already a complete JSON object, so it goes in raw; written as a string it would
  // reach the page quoted and escaped.
  if (status.error) w.key("error").raw(service_error_json(*status.error));
  w.end_object();
  return out;
}

}  // namespace lv::account
