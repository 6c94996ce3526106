/*
 * Builds a working update service around a local server, so that a test can publish a package in
 * one call and then check for it or install it. The constructor fills the state with the server's
 * address, the public key, version 0.5.2 and a small installed folder; offer then packs, signs and
 * serves a package with the manifest that points to it. Tests change the public members to vary
 * the conditions and read the host, clock and server to see the outcome.
 */
#pragma once
// An update state over the tests' HTTPS server with a fake clock, a
// recording shell, a signing key and an installed folder to replace.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/services/account/tests/test_server.hpp"
#include "bindings/desktop-plugin/services/updates/tests/package_tools.hpp"
#include "bindings/desktop-plugin/services/updates/updates.hpp"
#include "bindings/desktop-plugin/tests/recording_host.hpp"
#include "lv_test_temp_folder.hpp"

namespace lv::updates::testing {

struct UpdatesFixture {
  UpdatesFixture() : folder("updates"), server(folder.path), key(folder.path / "keys") {
    // A proxy from the environment could take the requests meant for the local server, so these
    // are cleared before the client is made.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      ::unsetenv(name);
    host = std::make_shared<desktop_plugin::testing::RecordingHost>();
    clock = std::make_shared<account::testing::FakeClock>();
    clock->unix = 1'700'000'000;
    install = folder.path / "install" / "lumovessa";
    std::filesystem::create_directories(install);
    write_file(install / "lumovessa-desktop", "old program");
    state = std::make_shared<Updates>();
    state->feed_url = server.base() + "/latest.json";
    state->state_path = folder.path / "data" / "update-state.json";
    state->public_key = key.public_key();
    state->current_version = "0.5.2";
    state->platform = "linux-x86_64";
    state->install_folder = install;
    state->http = std::make_shared<account::HttpClient>(server.settings());
    state->clock = clock;
    // The lambda keeps its own shared pointer, so the host lives as long as the state may call it.
    state->relaunch = [h = host]() { return h->relaunch(); };
  }
  // Serves a signed package of `entries` at /pkg.tar.gz and a manifest
  // offering it as `version`; the package's bytes.
  std::string offer(std::string_view version, const std::vector<Entry>& entries, std::size_t chunk = 0) {
    const std::filesystem::path package = folder.path / "pkg.tar.gz";
    make_package(package, entries);
    const std::string signature = key.sign(package);
    const std::string bytes = read_file(package);
    server.answer("GET", "/pkg.tar.gz", {200, bytes, "application/gzip", chunk});
    server.answer("GET", "/latest.json", {200, manifest(version, server.base() + "/pkg.tar.gz", signature)});
    return bytes;
  }
  std::vector<std::string> logs() {
    const std::lock_guard lock(host->mutex);
    return host->log_lines;
  }
  // Declared first because members are built in this order: the server and the key take paths
  // under it.
  test_support::TempFolder folder;
  account::testing::TestServer server;
  SigningKey key;
  std::filesystem::path install;
  std::shared_ptr<desktop_plugin::testing::RecordingHost> host;
  std::shared_ptr<account::testing::FakeClock> clock;
  std::shared_ptr<Updates> state;
};

}  // namespace lv::updates::testing
