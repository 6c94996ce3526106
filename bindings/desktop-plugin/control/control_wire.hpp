#pragma once
// The control connection's wire: lines of compact JSON ended by a line feed,
// the hello that admits a client with the run's token, the request envelope
// {id, method, params} and its reply {id, result} or {id, error}. Pure
// functions over bytes and values; the server (control_server) drives them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/shell/ui_bridge.hpp"
#include "core/document/values/command_error.hpp"
#include "kernel/json/value.hpp"

namespace lv::desktop_plugin::control {

// The error object of control replies: any code (the nine kinds and the
// server's own: unknown_method, busy, still_running, timeout, ...), message,
// optional hint, featureId and opIndex.
using WireError = shell::ControlError;
using Outcome = std::expected<json::JsonValue, WireError>;

inline constexpr std::size_t kMaxLineBytes = 67'108'864;
inline constexpr std::size_t kReadBufferBytes = 8192;
inline constexpr std::size_t kMaxClientNameChars = 80;
inline constexpr unsigned kProtocolVersion = 1;

// A control error with only code and message.
WireError wire_error(std::string_view code, std::string message);
// A command error of the core as a control error: the code of its kind,
// message, hint, feature id and op index kept.
WireError control_error_from(const document::CommandError& error);
// {"code", "message"} and the present optional members.
json::JsonValue control_error_value(const WireError& error);

// Gathers the bytes of a connection into lines. A line is the bytes before
// a line feed, trailing carriage returns removed; blank lines (Unicode
// white space only) are skipped. More than kMaxLineBytes gathered without a
// line feed, or a line that is not UTF-8, closes the connection.
class LineReader {
 public:
  enum class Next { Line, NeedMore, Close };
  void feed(std::string_view bytes);
  // The next line into `line`, or what the connection must do.
  Next next(std::string& line);
  // After Close: what closed it, for the log.
  const std::string& fault() const noexcept { return fault_; }

 private:
  std::string fault_;
  std::string buffer_;
  std::size_t start_ = 0;    // first byte of the line being gathered
  std::size_t scanned_ = 0;  // bytes from start_ known to hold no line feed
};

// The token the first line presents: hello.token when the line is a JSON
// object whose `hello` is an object with a non-empty string `token`; else "".
std::string presented_token(std::string_view first_line);
// Equal texts, compared over their whole length whatever bytes differ.
bool tokens_match(std::string_view presented, std::string_view expected) noexcept;

// The client's self-description from hello.aiClient: an object {name,
// version} or the array [name, version]; members null or missing; the name
// trimmed and cut to 80 characters, empty counting as none. Any other form
// or a member of another type makes the whole description absent.
struct AiClientInfo {
  std::optional<std::string> name;
  std::optional<std::string> version;
  friend bool operator==(const AiClientInfo&, const AiClientInfo&) = default;
};
std::optional<AiClientInfo> read_ai_client_info(const json::JsonValue& value);
// The client name the first line gives (hello.aiClient.name), if any.
std::optional<std::string> hello_client_name(std::string_view first_line);

// {"hello":{"appVersion","kernel","ok":true,"protocol":1}} and the refusal
// {"hello":{"error":{"code":"unauthorized","message":"invalid token"},"ok":false}}.
std::string hello_reply_text(std::string_view app_version, std::string_view kernel);
std::string hello_refusal_text();

// One request line read: the `id` (null when missing), the method (empty
// unless a non-empty string) and `params` (an empty object when missing).
// A line that is not JSON gives `bad_request` "invalid JSON: {}".
struct ControlRequest {
  json::JsonValue id;
  std::string method;
  json::JsonValue params;
};
std::expected<ControlRequest, WireError> parse_control_request(std::string_view line);

// The compact reply line (without its line feed), members in name order.
std::string reply_text(json::JsonValue id, Outcome outcome);

// {"clients": n, "names": [...]} of the connected clients.
std::string control_clients_payload();
inline constexpr std::string_view kControlClientsEvent = "lumovessa://control-clients";

}  // namespace lv::desktop_plugin::control
