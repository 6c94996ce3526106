// Start-up with a kept session until the user is signed in with a fresh
// access token: the keyring read (in memory here), the record read, one
// token refresh over HTTPS on the loopback (a new connection and TLS
// handshake each time, as at a real start) and the session kept again.
// Goal: under 50 ms.

#include <benchmark/benchmark.h>

#include "bindings/desktop-plugin/services/account/account.hpp"
#include "bindings/desktop-plugin/services/account/tests/test_server.hpp"
#include "bindings/desktop-plugin/tests/recording_host.hpp"

namespace {

using lv::account::testing::Answer;

void BM_RestoreToSignedIn(benchmark::State& bench) {
  const auto folder = std::filesystem::temp_directory_path() / ("lv-account-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  {
    lv::account::testing::TestServer server(folder);
    server.answer("POST", "/auth/v1/token",
                  Answer{200, R"({"access_token":"a","refresh_token":"r2","expires_in":3600,"user":{"id":"u1"}})"});
    auto host = std::make_shared<lv::desktop_plugin::testing::RecordingHost>();
    auto client = std::make_shared<lv::account::HttpClient>(server.settings());
    const std::string kept = R"({"v":1,"refreshToken":"r1","user":{"id":"u1","email":"a@b.c","name":"Ann","avatarUrl":null}})";
    for (auto _ : bench) {
      auto store = std::make_shared<lv::account::testing::MemoryStore>();
      store->secret = kept;
      lv::account::AccountState state(lv::account::AccountsConfig{server.base(), "k"}, store, client);
      const auto restored = lv::account::read_session_blocking(*host, state);
      const auto token = lv::account::refresh_session(*host, state);
      if (!restored || !*restored || !token) bench.SkipWithError("not signed in");
      benchmark::DoNotOptimize(token);
    }
    bench.SetItemsProcessed(bench.iterations());
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RestoreToSignedIn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
