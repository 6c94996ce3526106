// The real program with the three things an update test must give it and
// a release build never reads: the feed's address, the key packages are
// signed with, and the authority of the loopback server's certificate
// (LV_TEST_UPDATE_FEED, LV_TEST_UPDATE_KEY, LV_TEST_UPDATE_CA). Once its
// window is shown it installs the feed's update as the page's "Install &
// relaunch" would, and the update relaunches it.
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "apps/desktop/desktop_app.hpp"
#include "bindings/desktop-plugin/services/account/http_client.hpp"
#include "bindings/desktop-plugin/services/updates/updates.hpp"
#include "bindings/desktop-plugin/setup/setup_plugin.hpp"
#include "bindings/desktop-plugin/shell/shell_host.hpp"

namespace {

constexpr int kInstallFailedStatus = 3;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  lv::desktop::AppHooks hooks;
  hooks.before_setup = [](lv::setup::SetupInputs& inputs) {
    inputs.defaults.update_url = environment("LV_TEST_UPDATE_FEED");
    inputs.defaults.update_public_key = environment("LV_TEST_UPDATE_KEY");
    lv::account::HttpSettings settings;
    settings.ca_file = environment("LV_TEST_UPDATE_CA");
    inputs.http_client = std::make_shared<lv::account::HttpClient>(settings);
  };
  hooks.after_show = [](const std::shared_ptr<lv::shell::ShellHost>& host) {
    std::thread([host] {
      const auto updates = host->state().try_get<lv::updates::Updates>();
      if (!updates) {
        host->log("[update test] no update state");
        host->exit(kInstallFailedStatus);
        return;
      }
      if (auto installed = lv::updates::install_update(*host, *updates); !installed) {
        host->log(fmt::format("[update test] {}: {}", installed.error().code, installed.error().message));
        host->exit(kInstallFailedStatus);
      }
    }).detach();
  };
  return lv::desktop::run_app(argc, argv, hooks);
}
