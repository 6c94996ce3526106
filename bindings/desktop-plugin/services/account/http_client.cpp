/*
 * Carries out blocking HTTP transfers with libcurl and takes addresses apart with its URL
 * functions. Each transfer uses a new handle, gets the shared rules and then its own callbacks:
 * `send` collects a bounded answer in memory, while `download` passes pieces to a reader as they
 * arrive. The callbacks can only make curl fail, so they leave the real reason in a Sink or Stream
 * on the caller's stack, which is looked at after the transfer.
 */
#include "bindings/desktop-plugin/services/account/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "kernel/core/ascii.hpp"

namespace lv::account {
namespace {

// Runs from the client's constructor and from the address functions, since an address may be
// parsed before any client exists; the flag makes repeated and concurrent calls harmless to the
// library's global state.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns the handle and its header list. curl does not copy the list, so it has to live until the
// transfer has ended, which holds on each return path because the destructor frees it.
struct Easy {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~Easy() {
    curl_slist_free_all(headers);
    if (handle) curl_easy_cleanup(handle);
  }
};

struct Url {
  CURLU* handle = curl_url();
  ~Url() {
    if (handle) curl_url_cleanup(handle);
  }
  // Copies the part and frees curl's own text; a part that the address lacks gives nothing.
  std::optional<std::string> get(CURLUPart part) const {
    char* text = nullptr;
    if (curl_url_get(handle, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
  }
};

struct Sink {
  std::string body;
  bool too_large = false;
  std::stop_token stop;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // The size is checked before appending, so a body of exactly kMaxAnswerBytes is still accepted
  // and one byte more is not. curl reports the short count as a plain write error; `too_large`
  // lets `send` name the cause.
  if (sink->body.size() + n > kMaxAnswerBytes) {
    sink->too_large = true;
    return 0;  // ends the transfer
  }
  sink->body.append(data, n);
  return n;
}

// A nonzero result makes curl end with CURLE_ABORTED_BY_CALLBACK. curl also calls this while no
// data arrives, so a stop request takes effect on a silent connection too.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Sink*>(user)->stop.stop_requested() ? 1 : 0;
}

// Tab is the one control character a header value may hold; anything else
// could end the header early and smuggle another one in.
bool is_sendable_header(const HttpHeader& header) {
  if (header.name.empty()) return false;
  for (const char c : header.name) {
    // Without the cast, bytes from 0x80 up could be negative and compare as control characters.
    // Names refuse such bytes, while values may hold them.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == ':') return false;
  }
  for (const char c : header.value) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) return false;
  }
  return true;
}

// What every transfer shares: the address, TLS verification on, http(s)
// only, no redirects, the user agent and the connect limit. `ca_file` and
// `error_text` must outlive the transfer.
void set_transfer_rules(CURL* h, const HttpSettings& settings, const std::string& url, const std::string& ca_file,
                        char* error_text) {
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for its timeouts, which would not suit a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A 3xx answer therefore arrives as an ordinary status: `send` returns it to its caller,
  // `download` reports it as an error.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to name the host that was asked for.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, settings.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  if (!ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
}

struct Stream {
  CURL* handle = nullptr;
  const HttpClient::Piece* on_piece = nullptr;
  std::stop_token stop;
  std::optional<long> refused_status;
  bool stopped_by_reader = false;
};

std::size_t write_piece(char* data, std::size_t size, std::size_t count, void* user) {
  auto* stream = static_cast<Stream*>(user);
  const std::size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(stream->handle, CURLINFO_RESPONSE_CODE, &status);
  // The status is known before the first body byte, so the text of an error page never reaches the
  // reader. A 404 with a body stores 404 here, and `download` returns "HTTP 404".
  if (status < 200 || status > 299) {
    stream->refused_status = status;
    return 0;
  }
  // curl gives -1 when the server announced no length; the reader then gets no total.
  curl_off_t length = -1;
  curl_easy_getinfo(stream->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  const std::optional<std::uint64_t> total =
      length >= 0 ? std::optional(static_cast<std::uint64_t>(length)) : std::nullopt;
  if (!(*stream->on_piece)(std::string_view(data, n), total)) {
    stream->stopped_by_reader = true;
    return 0;
  }
  return n;
}

int on_stream_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Stream*>(user)->stop.stop_requested() ? 1 : 0;
}

}  // namespace

// Has no limit on the whole duration, since a large file may take long; only a stall, the reader
// or `stop` ends it early. Pieces already handed over stay with the reader when the transfer fails
// later, so only a successful return means that the body is complete.
std::expected<void, std::string> HttpClient::download(const std::string& url, const Piece& on_piece,
                                                      std::chrono::milliseconds stall_limit,
                                                      std::stop_token stop) const {
  Easy easy;
  if (easy.handle == nullptr) return std::unexpected(std::string("cannot start an HTTP transfer"));
  CURL* h = easy.handle;
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string ca_file = settings_.ca_file ? settings_.ca_file->string() : std::string();
  set_transfer_rules(h, settings_, url, ca_file, error_text);
  // Less than one byte a second for the whole limit ends the transfer.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // curl counts whole seconds and takes 0 as no limit: 30000 ms gives 30, while 500 ms would
  // divide to 0 and is raised to 1.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(std::max<std::int64_t>(1, stall_limit.count() / 1000)));
  Stream stream{h, &on_piece, std::move(stop), std::nullopt, false};
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_piece);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &stream);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_stream_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &stream);
  const CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Comes before the check of `code`, because refusing a piece also makes curl report a write
  // error that would hide the status.
  if (stream.refused_status) return std::unexpected(fmt::format("HTTP {}", *stream.refused_status));
  if (code != CURLE_OK) {
    if (stream.stopped_by_reader) return std::unexpected(std::string("the download was abandoned"));
    if (code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(std::string("the request was stopped"));
    return std::unexpected(std::string(error_text[0] != '\0' ? error_text : curl_easy_strerror(code)));
  }
  // An empty body never reaches the writer.
  if (status < 200 || status > 299) return std::unexpected(fmt::format("HTTP {}", status));
  return {};
}

HttpClient::HttpClient(HttpSettings settings) : settings_(std::move(settings)) { global_init(); }

// Succeeds for any complete answer, so a 404 or 500 is a response for the caller to judge; the
// error text covers a refused header or a failed transfer. Headers are checked before the handle
// is created, so a bad one sends nothing.
std::expected<HttpResponse, std::string> HttpClient::send(const HttpRequest& request, std::stop_token stop) const {
  for (const HttpHeader& header : request.headers) {
    // The value itself may be a secret: only the header's name is told.
    if (!is_sendable_header(header)) return std::unexpected(fmt::format("invalid value of the header {}", header.name));
  }
  Easy easy;
  if (easy.handle == nullptr) return std::unexpected(std::string("cannot start an HTTP transfer"));
  CURL* h = easy.handle;
  char error_text[CURL_ERROR_SIZE] = {};
  Sink sink{{}, false, std::move(stop)};
  const std::string ca_file = settings_.ca_file ? settings_.ca_file->string() : std::string();
  set_transfer_rules(h, settings_, request.url, ca_file, error_text);
  // Covers the whole request, from connecting to the last byte of the answer.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.request_timeout.count()));
  for (const HttpHeader& header : request.headers) {
    // curl reads "Name:" without a value as an order to leave the header out; "Name;" sends it
    // with an empty value.
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    curl_slist* grown = curl_slist_append(easy.headers, line.c_str());
    // A failed append leaves the old list intact and still owned by `easy`, which is why the
    // result goes to `grown` first.
    if (grown == nullptr) return std::unexpected(std::string("out of memory"));
    easy.headers = grown;
  }
  // No "Expect: 100-continue" round trip for the small bodies sent here.
  if (request.method == "POST") {
    curl_slist* grown = curl_slist_append(easy.headers, "Expect:");
    // A failure is tolerated here, as the request works without this entry.
    if (grown != nullptr) easy.headers = grown;
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    const std::string& body = request.body ? *request.body : std::string();
    // The size must be set before the copy is made: without it curl would measure the body up to
    // its first zero byte.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else if (request.method != "GET") {
    // GET is curl's default and needs no option. Other methods only change the request's verb; a
    // body is sent with POST alone.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &sink);

  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    // Asked first, since curl's own text would speak only of a failed write.
    if (sink.too_large) return std::unexpected(fmt::format("the answer is larger than {} bytes", kMaxAnswerBytes));
    if (code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(std::string("the request was stopped"));
    return std::unexpected(std::string(error_text[0] != '\0' ? error_text : curl_easy_strerror(code)));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // The range also ensures that the cast to 16 bits below loses nothing.
  if (status < 100 || status > 999) return std::unexpected(fmt::format("invalid HTTP status {}", status));
  return HttpResponse{static_cast<std::uint16_t>(status), std::move(sink.body)};
}

std::shared_ptr<HttpClient> build_http_client() { return std::make_shared<HttpClient>(); }

namespace {

// The library's reading of an absolute address; its error text otherwise.
std::expected<void, std::string> read_url(Url& url, std::string_view text) {
  global_init();
  if (url.handle == nullptr) return std::unexpected(std::string("out of memory"));
  const std::string owned(text);
  // The flag admits schemes that curl cannot transfer, such as an application's own, so a
  // successful reading does not imply http. Text without a scheme fails, because no default is
  // allowed.
  if (const CURLUcode rc = curl_url_set(url.handle, CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK)
    return std::unexpected(std::string(curl_url_strerror(rc)));
  return {};
}

}  // namespace

std::expected<UrlParts, std::string> parse_http_url(std::string_view text) {
  Url url;
  if (auto read = read_url(url, text); !read) return std::unexpected(read.error());
  UrlParts parts;
  const auto scheme = url.get(CURLUPART_SCHEME);
  const auto host = url.get(CURLUPART_HOST);
  if (!scheme) return std::unexpected(std::string("no scheme"));
  if (!host || host->empty()) return std::unexpected(std::string("no host"));
  parts.scheme = core::ascii_lower(*scheme);
  parts.host = *host;
  // An IPv6 host comes in brackets: "[::1]" becomes "::1".
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']')
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  parts.path = url.get(CURLUPART_PATH).value_or("/");
  if (parts.path.empty()) parts.path = "/";
  return parts;
}

// Keeps the scheme, host and port and replaces everything after them: "h:8443/a?x=1#y" with the
// path "/b" ends as "h:8443/b".
std::expected<std::string, std::string> with_path(std::string_view text, std::string_view path) {
  Url url;
  if (auto read = read_url(url, text); !read) return std::unexpected(read.error());
  const std::string new_path(path);
  if (const CURLUcode rc = curl_url_set(url.handle, CURLUPART_PATH, new_path.c_str(), 0); rc != CURLUE_OK)
    return std::unexpected(std::string(curl_url_strerror(rc)));
  // A null value clears the part.
  curl_url_set(url.handle, CURLUPART_QUERY, nullptr, 0);
  curl_url_set(url.handle, CURLUPART_FRAGMENT, nullptr, 0);
  auto out = url.get(CURLUPART_URL);
  if (!out) return std::unexpected(std::string("cannot write the address"));
  return *out;
}

}  // namespace lv::account
