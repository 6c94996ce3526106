/*
 * Keeps the folders a client offers and reads them out of its answers. A request id is noted when
 * the question goes out, and only the answer with that id may replace the folders. One mutex
 * guards the whole state, and readers get a copy, so they never see half an update. settled_roots
 * lets a coroutine wait for an answer in flight by looking at that copy again and again.
 */
#include "ai/mcp-server/src/protocol/roots.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace lv::mcp::protocol {

ClientRoots::State ClientRoots::state() const {
  const std::lock_guard lock(mutex_);
  return state_;
}

void ClientRoots::set_offered(bool offered) {
  const std::lock_guard lock(mutex_);
  state_.offered = offered;
  // Withdrawing the offer also forgets the request in flight: with pending false, a late answer to
  // it is ignored in answered.
  if (!offered) {
    state_.pending = false;
    state_.folders.clear();
    awaited_.clear();
  }
}

void ClientRoots::request_sent(std::string request_id) {
  const std::lock_guard lock(mutex_);
  state_.pending = true;
  awaited_ = std::move(request_id);
}

void ClientRoots::answered(std::string_view request_id, std::optional<std::vector<std::string>> folders) {
  const std::lock_guard lock(mutex_);
  // If the list changes twice quickly, the second request replaces the awaited id, so the first
  // answer is dropped and pending stays set until the second arrives.
  if (!state_.pending || request_id != awaited_) return;
  state_.pending = false;
  // An error answer empties the list; folders from an earlier answer are not kept.
  state_.folders = folders ? std::move(*folders) : std::vector<std::string>{};
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> file_uri_path(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = uri[i];
    // Only the scheme is compared without regard to case; the host below must be exactly
    // "localhost" or empty.
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kScheme[i]) return std::nullopt;
  }
  std::string_view rest = uri.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  rest = rest.substr(slash);
  // The query and fragment are cut before decoding, so an escaped %23 ends up as a # within the
  // path instead of ending it.
  const std::size_t end = rest.find_first_of("?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // Both digits must exist: in "/a%2" the percent sign is at 2 and 2 + 2 is not below the size
    // 4, so the URI is refused. A full %20 gives 2 * 16 + 0 = 32, a space.
    if (rest[i] == '%' && i + 2 < rest.size()) {
      const int hi = hex_value(rest[i + 1]);
      const int lo = hex_value(rest[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      const char decoded = static_cast<char>(hi * 16 + lo);
      // A zero byte would end the path early wherever it is used as a C string.
      if (decoded == '\0') return std::nullopt;
      path.push_back(decoded);
      i += 2;
    } else if (rest[i] == '%') {
      return std::nullopt;
    } else {
      path.push_back(rest[i]);
    }
  }
  if (path.empty() || path.front() != '/') return std::nullopt;
  return path;
}

std::vector<std::string> root_folders(const json::JsonValue& result) {
  std::vector<std::string> out;
  const json::JsonValue* roots = result.find("roots");
  const json::JsonArray* list = roots != nullptr ? roots->as_array() : nullptr;
  if (list == nullptr) return out;
  for (const json::JsonValue& root : *list) {
    const json::JsonValue* uri = root.find("uri");
    if (uri == nullptr || !uri->is_string()) continue;
    if (auto path = file_uri_path(*uri->as_string())) out.push_back(std::move(*path));
  }
  return out;
}

asio::awaitable<ClientRoots::State> settled_roots(const ClientRoots& roots, std::chrono::milliseconds limit) {
  constexpr std::chrono::milliseconds kStep{10};
  ClientRoots::State state = roots.state();
  if (!state.pending) co_return state;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // The time is counted in steps, not measured: a limit of 25 ms allows waits at 0, 10 and 20, so
  // about 30 ms in all. A limit of zero returns the pending state at once. The roots are held by
  // reference and must outlive the wait.
  for (std::chrono::milliseconds waited{0}; state.pending && waited < limit; waited += kStep) {
    timer.expires_after(kStep);
    co_await timer.async_wait(asio::use_awaitable);
    state = roots.state();
  }
  co_return state;
}

}  // namespace lv::mcp::protocol
