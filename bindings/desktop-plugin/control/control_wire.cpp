/*
 * Turns the bytes of a connection into text lines, those lines into hello fields or a request, and
 * outcomes back into one line of compact JSON. LineReader is the one piece here that keeps state
 * between calls: bytes go in through feed, then next is called until it asks for more or closes.
 * The first line is parsed separately for the token and for the client name, so neither reading
 * depends on the other. Failures travel as WireError values until control_error_value gives them
 * their JSON form.
 */
#include "bindings/desktop-plugin/control/control_wire.hpp"

#include <fmt/format.h>

#include <utility>
#include <variant>

#include "bindings/desktop-plugin/shell/control_clients.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/core/white_space.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin::control {

WireError wire_error(std::string_view code, std::string message) {
  return WireError{.code = std::string(code), .message = std::move(message)};
}

WireError control_error_from(const document::CommandError& error) {
  return WireError{.code = std::string(document::error_code(error.kind)),
                   .message = error.message,
                   .hint = error.hint,
                   .feature_id = error.feature_id,
                   .op_index = error.op_index};
}

json::JsonValue control_error_value(const WireError& error) {
  json::JsonObject out;
  out.insert("code", error.code);
  out.insert("message", error.message);
  if (error.hint) out.insert("hint", *error.hint);
  if (error.feature_id) out.insert("featureId", *error.feature_id);
  // The test is for presence, not for the number: an error at operation 0 still gets an opIndex of
  // 0.
  if (error.op_index) out.insert("opIndex", *error.op_index);
  return out;
}

// Handed-out bytes are erased only once they fill half the buffer, so many short lines do not each
// shift the rest. With "ab\ncd" gathered and "ab" taken, start_ is 3 of 5 bytes; 3 >= 2, so the
// buffer shrinks to "cd" before the new bytes are added.
void LineReader::feed(std::string_view bytes) {
  // Drop the lines already handed out before the buffer grows again.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    // scanned_ counts from start_, not from the beginning of the buffer, so it stays right after
    // this move.
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

LineReader::Next LineReader::next(std::string& line) {
  for (;;) {
    // Resumes behind the bytes already searched, so a long line arriving in small pieces is not
    // searched from its start each time.
    const std::size_t from = start_ + scanned_;
    const std::size_t feed_at = buffer_.find('\n', from);
    if (feed_at == std::string::npos) {
      scanned_ = buffer_.size() - start_;
      if (scanned_ <= kMaxLineBytes) return Next::NeedMore;
      fault_ = fmt::format("a line longer than {} bytes", kMaxLineBytes);
      return Next::Close;
    }
    // A view into buffer_, valid until the next feed changes it; the line is copied out before
    // then.
    std::string_view text(buffer_.data() + start_, feed_at - start_);
    start_ = feed_at + 1;
    scanned_ = 0;
    // The check above sees only a line still open. One whose line feed arrives together with its
    // last bytes is measured here, trailing carriage returns included.
    if (text.size() > kMaxLineBytes) {
      fault_ = fmt::format("a line longer than {} bytes", kMaxLineBytes);
      return Next::Close;
    }
    if (!core::valid_utf8(text)) {
      fault_ = "a line that is not UTF-8";
      return Next::Close;
    }
    while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (core::trim_unicode_white_space(text).empty()) continue;
    line.assign(text);
    return Next::Line;
  }
}

// Whatever does not fit gives "", the same as an empty token, so there is no separate error to
// handle: tokens_match refuses it against a non-empty token.
std::string presented_token(std::string_view first_line) {
  const auto parsed = json::read_raw_json_value(first_line);
  if (!parsed) return {};
  const json::JsonValue* hello = parsed->find("hello");
  if (hello == nullptr || !hello->is_object()) return {};
  const json::JsonValue* token = hello->find("token");
  if (token == nullptr || !token->is_string()) return {};
  return *token->as_string();
}

bool tokens_match(std::string_view presented, std::string_view expected) noexcept {
  // The loop indexes both texts up to the length of expected, so unequal lengths must end here.
  if (presented.size() != expected.size()) return false;
  // Every byte is looked at, so the time does not tell where they differ.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // A bit once set is never cleared: 'a' against 'c' sets the bit of value 2, and later equal
    // bytes leave it.
    difference |= static_cast<unsigned char>(presented[i] ^ expected[i]);
  }
  return difference == 0;
}

namespace {

// The first `count` code points of a well-formed text.
std::string first_code_points(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  // i moves by whole code points, so the cut cannot split a character: a count of 2 on "éab" moves
  // i to 2, then 3, and keeps "éa".
  for (std::size_t n = 0; n < count && i < text.size(); ++n) (void)core::next_utf8_code_point(text, i);
  return std::string(text.substr(0, i));
}

// A member of the description: absent or null is none; a string is kept;
// anything else makes the description unreadable.
std::expected<std::optional<std::string>, std::monostate> info_text(const json::JsonValue* value) {
  // An empty optional means no text was given; the unexpected value means a wrong type, which
  // makes the caller drop the whole description.
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) return std::unexpected(std::monostate{});
  return *value->as_string();
}

}  // namespace

std::optional<AiClientInfo> read_ai_client_info(const json::JsonValue& value) {
  const json::JsonValue* name = nullptr;
  const json::JsonValue* version = nullptr;
  if (const auto* object = value.as_object()) {
    name = object->find("name");
    version = object->find("version");
  } else if (const auto* array = value.as_array(); array != nullptr && array->size() == 2) {
    name = &(*array)[0];
    version = &(*array)[1];
  } else {
    return std::nullopt;
  }
  auto name_text = info_text(name);
  auto version_text = info_text(version);
  if (!name_text || !version_text) return std::nullopt;
  AiClientInfo info{.name = std::nullopt, .version = std::move(*version_text)};
  if (*name_text) {
    // Trimmed before the cut, so leading white space does not use up the character limit. The
    // version is kept as sent.
    const std::string_view trimmed = core::trim_unicode_white_space(**name_text);
    if (!trimmed.empty()) info.name = first_code_points(trimmed, kMaxClientNameChars);
  }
  return info;
}

std::optional<std::string> hello_client_name(std::string_view first_line) {
  const auto parsed = json::read_raw_json_value(first_line);
  if (!parsed) return std::nullopt;
  const json::JsonValue* hello = parsed->find("hello");
  if (hello == nullptr) return std::nullopt;
  const json::JsonValue* client = hello->find("aiClient");
  if (client == nullptr) return std::nullopt;
  auto info = read_ai_client_info(*client);
  return info ? info->name : std::nullopt;
}

std::string hello_reply_text(std::string_view app_version, std::string_view kernel) {
  json::JsonObject hello;
  hello.insert("appVersion", app_version);
  hello.insert("kernel", kernel);
  hello.insert("ok", true);
  hello.insert("protocol", kProtocolVersion);
  json::JsonObject out;
  out.insert("hello", std::move(hello));
  return json::to_compact_text(out);
}

std::string hello_refusal_text() {
  json::JsonObject hello;
  hello.insert("error", control_error_value(wire_error("unauthorized", "invalid token")));
  hello.insert("ok", false);
  json::JsonObject out;
  out.insert("hello", std::move(hello));
  return json::to_compact_text(out);
}

// Only text that is not JSON is an error. A line such as 42 or [1] succeeds with a null id, an
// empty method and empty params, which leaves the refusal to whoever looks up the method.
std::expected<ControlRequest, WireError> parse_control_request(std::string_view line) {
  auto parsed = json::read_raw_json_value(line);
  if (!parsed) return std::unexpected(wire_error("bad_request", "invalid JSON: " + json::describe_json_error(parsed.error())));
  ControlRequest request{.id = nullptr, .method = {}, .params = json::JsonObject()};
  json::JsonObject* object = parsed->as_object();
  if (object == nullptr) return request;
  // Taken out of the parsed object and moved, which spares a copy of large params; the id may be
  // of any JSON type.
  if (auto id = object->take("id")) request.id = std::move(*id);
  if (const json::JsonValue* method = object->find("method");
      method != nullptr && method->is_string() && !method->as_string()->empty()) {
    request.method = *method->as_string();
  }
  if (auto params = object->take("params")) request.params = std::move(*params);
  return request;
}

std::string reply_text(json::JsonValue id, Outcome outcome) {
  json::JsonObject out;
  out.insert("id", std::move(id));
  if (outcome) {
    out.insert("result", std::move(*outcome));
  } else {
    out.insert("error", control_error_value(outcome.error()));
  }
  return json::to_compact_text(out);
}

std::string control_clients_payload() {
  // Count and names come from one view, so a payload does not mix two readings.
  const shell::ControlClientsView view = shell::control_clients_view();
  json::JsonArray names;
  for (const std::string& name : view.names) names.emplace_back(name);
  json::JsonObject out;
  out.insert("clients", view.clients);
  out.insert("names", std::move(names));
  return json::to_compact_text(out);
}

}  // namespace lv::desktop_plugin::control
