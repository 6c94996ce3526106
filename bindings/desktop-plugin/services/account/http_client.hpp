#pragma once
// The one HTTP client of the account, web-service, version and update
// requests: TLS with the system's certificate authorities and verification
// on, "Lumovessa/0.5.2", 20 s for a whole request and 10 s to connect,
// redirects not followed (a 3xx answer reaches the caller's classifier).
// One transfer per request; any number may run at once from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace lv::account {

inline constexpr std::string_view kUserAgent = "Lumovessa/0.5.2";
inline constexpr std::chrono::milliseconds kRequestTimeout{20'000};
inline constexpr std::chrono::milliseconds kConnectTimeout{10'000};
// A larger answer is refused: no answer of these services comes near it.
inline constexpr std::size_t kMaxAnswerBytes = 8u << 20;

struct HttpSettings {
  std::string user_agent{kUserAgent};
  std::chrono::milliseconds request_timeout = kRequestTimeout;
  std::chrono::milliseconds connect_timeout = kConnectTimeout;
  // Tests only: trust this certificate file instead of the system's
  // authorities.
  std::optional<std::filesystem::path> ca_file{};
};

struct HttpHeader {
  std::string name;
  std::string value;
  friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

struct HttpRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::vector<HttpHeader> headers;  // sent in this order
  std::optional<std::string> body{};  // POST: none sends an empty body
};

struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;
};

class HttpClient {
 public:
  explicit HttpClient(HttpSettings settings = {});
  // The answer whatever its status, or the transport's error text (no
  // connection, TLS, time-out, unusable address, a header value with a
  // control character other than tab: then nothing is sent). A requested
  // stop ends the transfer early with an error.
  std::expected<HttpResponse, std::string> send(const HttpRequest& request, std::stop_token stop = {}) const;
  // A piece of a download and the size the answer announced (its
  // Content-Length), when it did; false ends the transfer.
  using Piece = std::function<bool(std::string_view bytes, std::optional<std::uint64_t> total)>;
  // A GET whose body goes to `on_piece` as it arrives, with no size cap: a
  // status outside 200 to 299 fails with "HTTP {status}" before any piece;
  // the whole-request limit does not apply, a transfer that receives nothing
  // for `stall_limit` fails instead. Same TLS rules and stop as send().
  std::expected<void, std::string> download(const std::string& url, const Piece& on_piece,
                                            std::chrono::milliseconds stall_limit, std::stop_token stop = {}) const;

  const HttpSettings& settings() const noexcept { return settings_; }

 private:
  HttpSettings settings_;
};

// The shared client with the settings above.
std::shared_ptr<HttpClient> build_http_client();

// The parts of an absolute http(s) address the services check.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // IPv6 without brackets
  std::string path;    // "/" at least
};
// Parsed by the HTTP library itself, so what is checked is what is sent;
// the parser's error text otherwise.
std::expected<UrlParts, std::string> parse_http_url(std::string_view text);
// The address with its path replaced and without query or fragment.
std::expected<std::string, std::string> with_path(std::string_view url, std::string_view path);

}  // namespace lv::account
