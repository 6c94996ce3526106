#pragma once
// An HTTPS server on 127.0.0.1 for the account tests: a certificate made
// for this run (handed to the client as its only authority), every request
// recorded, answers replayed from what the test sets per method and path.
// Nothing else is contacted. Also a silent server (it accepts and never
// answers) and a fake clock.

#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bindings/desktop-plugin/services/account/account_state.hpp"
#include "bindings/desktop-plugin/services/account/credential_store.hpp"
#include "bindings/desktop-plugin/services/account/http_client.hpp"

namespace lv::account::testing {

struct Recorded {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;  // decoded
  std::string body;
  httplib::Headers headers;
  std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
  bool has_header(const std::string& name) const { return headers.find(name) != headers.end(); }
};

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  // Sent in chunks of this many bytes without a Content-Length (0: whole,
  // with its length).
  std::size_t chunk = 0;
};

// A self-signed certificate for 127.0.0.1, written as PEM for the client.
class TestCertificate {
 public:
  explicit TestCertificate(const std::filesystem::path& ca_file) {
    key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    cert_ = X509_new();
    if (!key_ || !cert_) throw std::runtime_error("cannot make a test key");
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 24 * 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert_, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert_, cert_, nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, {NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      X509_add_ext(cert_, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(cert_, key_, EVP_sha256());
    FILE* out = std::fopen(ca_file.c_str(), "w");
    if (!out) throw std::runtime_error("cannot write the test certificate");
    PEM_write_X509(out, cert_);
    std::fclose(out);
  }
  ~TestCertificate() {
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }
  X509* cert() const { return cert_; }
  EVP_PKEY* key() const { return key_; }

 private:
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
};

class TestServer {
 public:
  static constexpr std::size_t kWholeBody = 1u << 20;
  explicit TestServer(const std::filesystem::path& folder)
      : ca_file(folder / "test-ca.pem"), certificate_(ca_file), server_(certificate_.cert(), certificate_.key()) {
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      Recorded r{request.method, request.path, {}, request.body, request.headers};
      for (const auto& [k, v] : request.params) r.query.emplace(k, v);
      std::function<Answer(const Recorded&)> answer;
      {
        const std::lock_guard lock(mutex_);
        recorded_.push_back(r);
        const auto found = routes_.find(request.method + " " + request.path);
        if (found != routes_.end()) answer = found->second;
      }
      arrived_.notify_all();
      Answer a = answer ? answer(r) : Answer{404, R"({"message":"no such route"})"};
      response.status = a.status;
      if (a.chunk == 0 && a.body.size() <= kWholeBody) {
        response.set_content(a.body, a.content_type.c_str());
      } else if (a.chunk == 0) {
        // Large bodies go out in large pieces, with their length.
        auto body = std::make_shared<const std::string>(std::move(a.body));
        response.set_content_provider(body->size(), a.content_type,
                                      [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                        sink.write(body->data() + offset, std::min(length, kWholeBody));
                                        return true;
                                      });
      } else {
        response.set_chunked_content_provider(
            a.content_type, [body = a.body, chunk = a.chunk](std::size_t offset, httplib::DataSink& sink) {
              if (offset < body.size()) {
                const std::size_t n = std::min(chunk, body.size() - offset);
                sink.write(body.data() + offset, n);
              }
              if (offset + chunk >= body.size()) sink.done();
              return true;
            });
      }
    };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    // Answers go out at once, not after the peer's delayed acknowledgement.
    server_.set_tcp_nodelay(true);
    port = server_.bind_to_any_port("127.0.0.1");
    // Bound and listening already: connections wait in the backlog until
    // the accept loop runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the accept loop runs would be lost.
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~TestServer() {
    server_.stop();
    thread_.join();
  }

  std::string base() const { return "https://127.0.0.1:" + std::to_string(port); }
  // The settings of a client that trusts this server, with short limits.
  HttpSettings settings() const {
    HttpSettings s;
    s.ca_file = ca_file;
    s.request_timeout = std::chrono::milliseconds(5000);
    s.connect_timeout = std::chrono::milliseconds(2000);
    return s;
  }

  void on(const std::string& method, const std::string& path, std::function<Answer(const Recorded&)> answer) {
    const std::lock_guard lock(mutex_);
    routes_[method + " " + path] = std::move(answer);
  }
  void answer(const std::string& method, const std::string& path, Answer fixed) {
    on(method, path, [fixed](const Recorded&) { return fixed; });
  }
  std::vector<Recorded> requests() {
    const std::lock_guard lock(mutex_);
    return recorded_;
  }
  // Waits until `count` requests reached `path`, at most `limit`; whether they did.
  bool wait_for(const std::string& path, std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] {
      return static_cast<std::size_t>(std::count_if(recorded_.begin(), recorded_.end(),
                                                    [&](const Recorded& r) { return r.path == path; })) >= count;
    });
  }
  std::vector<Recorded> requests_to(const std::string& path) {
    std::vector<Recorded> out;
    for (Recorded& r : requests())
      if (r.path == path) out.push_back(std::move(r));
    return out;
  }

  const std::filesystem::path ca_file;
  int port = 0;

 private:
  TestCertificate certificate_;
  httplib::SSLServer server_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::string, std::function<Answer(const Recorded&)>> routes_;
  std::vector<Recorded> recorded_;
};

// Accepts connections on 127.0.0.1 (the kernel does, from its backlog) and
// never says a word.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  int port = 0;

 private:
  int fd_ = -1;
};

// Time that moves only when the code under test waits: every wait is
// recorded and passes at once; after `waits_left` waits the next one
// reports a stop, which ends the refresh task.
class FakeClock : public AccountClock {
 public:
  std::uint64_t unix_seconds() override {
    const std::lock_guard lock(mutex);
    return unix;
  }
  std::chrono::nanoseconds monotonic() override {
    const std::lock_guard lock(mutex);
    return mono;
  }
  bool sleep_for(std::chrono::seconds duration, std::stop_token stop) override {
    const std::lock_guard lock(mutex);
    if (stop.stop_requested() || waits_left == 0) return false;
    --waits_left;
    waits.push_back(duration.count());
    unix += static_cast<std::uint64_t>(duration.count());
    mono += duration;
    return true;
  }
  void advance(std::chrono::nanoseconds d) {
    const std::lock_guard lock(mutex);
    mono += d;
    unix += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
  }

  std::mutex mutex;
  std::uint64_t unix = 1'800'000'000;
  std::chrono::nanoseconds mono{std::chrono::hours(1)};
  int waits_left = 0;
  std::vector<std::int64_t> waits;
};

// The credential store of the tests: one entry in memory; failures are
// switched on by the test.
class MemoryStore : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> read() override {
    const std::lock_guard lock(mutex);
    ++reads;
    if (read_error) return std::unexpected(*read_error);
    return secret;
  }
  std::expected<void, std::string> write(std::string_view text) override {
    const std::lock_guard lock(mutex);
    ++writes;
    if (write_error) return std::unexpected(*write_error);
    secret = std::string(text);
    return {};
  }
  std::expected<void, std::string> remove() override {
    const std::lock_guard lock(mutex);
    ++removals;
    if (remove_error) return std::unexpected(*remove_error);
    secret.reset();
    return {};
  }

  std::mutex mutex;
  std::optional<std::string> secret;
  std::optional<std::string> read_error, write_error, remove_error;
  int reads = 0, writes = 0, removals = 0;
};

}  // namespace lv::account::testing
