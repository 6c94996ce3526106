// Installing a 100 MB package from the loopback HTTPS server: the whole
// installation (download, signature check, unpack, switch) and the
// signature check alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <cstring>
#include <random>
#include <string>

#include "bindings/desktop-plugin/services/account/tests/test_server.hpp"
#include "bindings/desktop-plugin/services/updates/signature.hpp"
#include "bindings/desktop-plugin/services/updates/tests/package_tools.hpp"
#include "bindings/desktop-plugin/services/updates/updates.hpp"
#include "bindings/desktop-plugin/tests/recording_host.hpp"

namespace lv::updates {
namespace {

// 100u << 20 is 104,857,600 bytes. It is a multiple of 8, so the fill loop in Served, which writes
// 8 bytes at a time, leaves no zero bytes at the end.
constexpr std::size_t kPackageBytes = 100u << 20;

// One package of incompressible bytes (so that the archive is as large as
// its content), served and offered once for every benchmark.
struct Served {
  // The process id keeps two runs at the same time apart, and remove_all clears what an earlier
  // run with the same id may have left behind.
  Served() : folder(std::filesystem::temp_directory_path() / ("lv-update-bench-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    server = std::make_unique<account::testing::TestServer>(folder);
    key = std::make_unique<testing::SigningKey>(folder / "keys");
    std::string content(kPackageBytes, '\0');
    // The fixed seed gives the same content on every run, so results can be compared between runs.
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i + 8 <= content.size(); i += 8) {
      const std::uint64_t v = random();
      std::memcpy(content.data() + i, &v, 8);
    }
    package = folder / "pkg.tar.gz";
    testing::make_package(package, {{"lumovessa-desktop", EntryKind::File, "program"}, {"data.bin", EntryKind::File, content}});
    // The order of these steps matters: the archive must be finished before it is signed, and the
    // manifest needs both the signature and the server's base address.
    signature = key->sign(package);
    const std::string bytes = testing::read_file(package);
    server->answer("GET", "/pkg.tar.gz", {200, bytes, "application/gzip"});
    server->answer("GET", "/latest.json", {200, testing::manifest("0.5.3", server->base() + "/pkg.tar.gz", signature)});
    install = folder / "install" / "lumovessa";
    // The folder starts empty but must exist, because switch_folders can only exchange with a
    // folder that is already there.
    std::filesystem::create_directories(install);
  }
  ~Served() {
    // Members are destroyed only after this body has run, so without the reset the server would
    // still be alive while its folder is being removed.
    server.reset();
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
  std::unique_ptr<account::testing::TestServer> server;
  std::unique_ptr<testing::SigningKey> key;
  std::filesystem::path package;
  std::string signature;
  std::filesystem::path install;
};

// Built on the first call and kept until the process exits. Each benchmark calls this before its
// timed loop, so making and signing the package is never counted.
Served& served() {
  static Served s;
  return s;
}

void BM_InstallPackage(benchmark::State& state) {
  Served& s = served();
  auto host = std::make_shared<desktop_plugin::testing::RecordingHost>();
  Updates updates;
  updates.feed_url = s.server->base() + "/latest.json";
  updates.public_key = s.key->public_key();
  updates.current_version = "0.5.2";
  updates.platform = "linux-x86_64";
  updates.install_folder = s.install;
  updates.http = std::make_shared<account::HttpClient>(s.server->settings());
  // Reports success without starting anything, so the benchmark process is not replaced or joined
  // by a new program.
  updates.relaunch = [] { return std::expected<void, std::string>{}; };
  // The check runs once, outside the timed loop, so fetching the manifest here is not part of the
  // measured time.
  if (!check_for_update(*host, updates)) state.SkipWithError("the check failed");
  for (auto _ : state) {
    const auto installed = install_update(*host, updates);
    if (!installed) state.SkipWithError(installed.error().message.c_str());
  }
  // The rate is based on the size of the compressed archive, the same basis as in the other two
  // benchmarks, so the three figures can be set side by side.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(s.package)));
  state.SetItemsProcessed(state.iterations());
}
// Wall-clock time is used because waiting for the network and the disk would not show up in this
// thread's CPU time.
BENCHMARK(BM_InstallPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The download alone (the loopback server's TLS included), for where the
// installation's time goes.
void BM_DownloadPackage(benchmark::State& state) {
  Served& s = served();
  const account::HttpClient client(s.server->settings());
  for (auto _ : state) {
    std::uint64_t received = 0;
    const auto fetched = client.download(
        s.server->base() + "/pkg.tar.gz",
        [&](std::string_view bytes, std::optional<std::uint64_t>) {
          received += bytes.size();
          return true;
        },
        std::chrono::seconds(30));
    // The byte count is compared as well, so a transfer that reports success but delivers too
    // little or too much is still an error.
    if (!fetched || received != std::filesystem::file_size(s.package)) state.SkipWithError("the download failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(s.package)));
}
BENCHMARK(BM_DownloadPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Key and signature are parsed once before the loop, so only verify_package is timed: reading the
// file, hashing or collecting it, and the two signature checks.
void BM_VerifyPackage(benchmark::State& state) {
  Served& s = served();
  const auto key = read_public_key(s.key->public_key());
  const auto signature = read_package_signature(s.signature);
  for (auto _ : state) {
    if (!verify_package(s.package, *signature, *key)) state.SkipWithError("the signature did not match");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(s.package)));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VerifyPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lv::updates
