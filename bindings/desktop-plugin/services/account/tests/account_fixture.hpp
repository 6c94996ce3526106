#pragma once
// An account state over the tests' HTTPS server, a recording shell, an
// in-memory credential store and a fake clock. Jobs meant for the blocking
// pool run at once on the caller's thread.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bindings/desktop-plugin/services/account/account.hpp"
#include "bindings/desktop-plugin/services/account/tests/test_server.hpp"
#include "bindings/desktop-plugin/tests/recording_host.hpp"
#include "kernel/core/sha256.hpp"
#include "kernel/json/base64.hpp"
#include "kernel/json/text_reader.hpp"
#include "lv_test_temp_folder.hpp"

namespace lv::account::testing {

// RFC 7636's example verifier comes from these 32 bytes.
inline const std::vector<std::uint8_t> kRfcVerifierBytes = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                                            125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                                            191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
inline constexpr std::string_view kRfcVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
inline constexpr std::string_view kRfcChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// An empty access, refresh or expiry text leaves its member out, which is how the tests get
// incomplete answers. Expiry and user are raw JSON, so malformed ones can be passed. Nothing is
// escaped: an escape written in the access text is decoded by the JSON reader.
inline std::string token_answer(std::string_view access, std::string_view refresh, std::string_view expiry,
                                std::string_view user = R"({"id":"u1","email":"a@b.c","user_metadata":{"full_name":"Ann"}})") {
  std::string out = "{";
  if (!access.empty()) out += R"("access_token":")" + std::string(access) + R"(",)";
  if (!refresh.empty()) out += R"("refresh_token":")" + std::string(refresh) + R"(",)";
  if (!expiry.empty()) out += std::string(expiry) + ",";
  out += R"("user":)" + std::string(user) + "}";
  return out;
}

inline const char* const kAnnStatus =
    R"({"configured":true,"signedIn":true,"signingIn":false,"user":{"id":"u1","email":"a@b.c","name":"Ann","avatarUrl":null}})";

struct AccountFixture {
  explicit AccountFixture(bool configured = true, std::string key = "eyJkey.a.b")
      : folder("account"), server(folder.path) {
    // The proxy variables are cleared for the whole process before the HTTP client is made, since
    // a proxy set on the machine could come between the client and the local server.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      ::unsetenv(name);
    host = std::make_shared<desktop_plugin::testing::RecordingHost>();
    store = std::make_shared<MemoryStore>();
    clock = std::make_shared<FakeClock>();
    std::optional<AccountsConfig> accounts;
    if (configured) accounts = AccountsConfig{server.base(), std::move(key)};
    state = std::make_shared<AccountState>(accounts, store, std::make_shared<HttpClient>(server.settings()));
    state->clock = clock;
    state->identity = {"0.5.2", "linux-x86_64"};
    // The callback holds a bare pointer to the fixture, so it must not run once the fixture is
    // gone.
    state->set_menu_item = [this](std::string_view id, bool enabled) {
      const std::lock_guard lock(menu_mutex);
      menu.emplace_back(std::string(id), enabled);
    };
  }
  // The refresh task is stopped before any member goes: the menu list and its mutex are destroyed
  // ahead of the state whose callback uses them.
  ~AccountFixture() { state->stop_refresh_task(); }

  // The entropy source hands out these bytes in turn (then zeros).
  void script_entropy(std::vector<std::vector<std::uint8_t>> blocks) {
    auto queue = std::make_shared<std::vector<std::vector<std::uint8_t>>>(std::move(blocks));
    state->entropy = [queue](std::span<std::uint8_t> out) -> std::expected<void, int> {
      // Zeros come first, so a block shorter than the request leaves a zero tail; a longer one is
      // cut to the request.
      std::fill(out.begin(), out.end(), std::uint8_t{0});
      if (!queue->empty()) {
        std::copy_n(queue->front().begin(), std::min(out.size(), queue->front().size()), out.begin());
        queue->erase(queue->begin());
      }
      return {};
    };
  }

  // Starts a sign-in and gives the state value the browser would carry back.
  std::string begin_sign_in() {
    auto started = start_sign_in(*host, *state);
    EXPECT_TRUE(started.has_value());
    const std::lock_guard lock(state->mutex);
    return state->pending ? state->pending->state : std::string();
  }

  // Signed in with tokens expiring at `expires_at`, nothing sent.
  void signed_in(std::optional<std::string> access, std::uint64_t expires_at) {
    const std::lock_guard lock(state->mutex);
    // Only the session in memory is set; the store keeps what it had. No access token with expiry
    // 0 makes the next caller refresh with "r0".
    state->session = Session{StoredSession{1, "r0", AuthUser{"u1", "a@b.c", "Ann"}}, std::move(access), expires_at};
  }

  std::vector<std::string> logs() {
    const std::lock_guard lock(host->mutex);
    return host->log_lines;
  }
  bool logged(std::string_view line) {
    const auto lines = logs();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::vector<std::pair<std::string, bool>> take_menu() {
    const std::lock_guard lock(menu_mutex);
    // The list is emptied by reading it, so the next call shows only later changes.
    return std::exchange(menu, {});
  }

  // The folder stands before the server because the server is built from its path, and members are
  // built in this order.
  test_support::TempFolder folder;
  TestServer server;
  std::shared_ptr<desktop_plugin::testing::RecordingHost> host;
  std::shared_ptr<MemoryStore> store;
  std::shared_ptr<FakeClock> clock;
  std::shared_ptr<AccountState> state;
  std::mutex menu_mutex;
  std::vector<std::pair<std::string, bool>> menu;
};

}  // namespace lv::account::testing
