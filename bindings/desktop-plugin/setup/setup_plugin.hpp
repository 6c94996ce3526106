#pragma once
// The setup step: what the program readies once the application and its
// window exist, in a fixed order: remembered path grants, the files named on
// the command line, the model-changed notifier, this run's crash-recovery
// folder, the native menu with Open Recent, the service settings, the
// account (its state, the menu items, the restore of a kept session), the
// updates (their state, the menu item, the start-up check when due), the
// version policy (the state, a kept block, its loop), the sign-in callbacks
// the program was started with, and last the control server for AI
// clients. A step
// that fails writes one line and the next runs as if its service were
// absent: nothing here stops the start.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/command.hpp"
#include "bindings/desktop-plugin/menu/native_menu.hpp"
#include "bindings/desktop-plugin/services/account/account_state.hpp"
#include "bindings/desktop-plugin/services/account/credential_store.hpp"
#include "bindings/desktop-plugin/setup/app_config.hpp"
#include "bindings/desktop-plugin/shell/shell_host.hpp"

namespace lv::setup {

struct SetupInputs {
  // The application the commands reach (its host is the shell).
  std::shared_ptr<desktop_plugin::App> app;
  // The program's arguments, its own path first, and the working directory.
  std::vector<std::string> args;
  std::optional<std::filesystem::path> working_directory;
  // Builds and changes the native menu; none: the program has no menu.
  std::shared_ptr<menu::MenuBuilder> menu_builder;
  BuildDefaults defaults = build_defaults();
  std::chrono::system_clock::time_point start = std::chrono::system_clock::now();
  std::uint64_t process_id = 0;
  // Opens the keyring entry of the signed-in session.
  std::function<std::shared_ptr<account::CredentialStore>(account::CredentialEntry)> credential_store =
      account::secret_service_store;
  // The last step: the control server for AI clients (control.json and its
  // socket in the application-data folder).
  bool control_server = true;
  // The update and version services: their clock and the folder an update
  // replaces (none: the program's own folder).
  std::shared_ptr<account::AccountClock> service_clock = account::system_account_clock();
  std::optional<std::filesystem::path> install_folder{};
  // Tests only: the HTTP client of the update and version services.
  std::shared_ptr<account::HttpClient> http_client{};
};

// The openable documents among the arguments (after the first): not empty,
// not starting with "-", without "://", an openable extension; relative ones
// joined to the working directory; each once, in argument order.
std::vector<std::string> command_line_documents(const std::vector<std::string>& args,
                                                const std::optional<std::filesystem::path>& working_directory);

void setup_plugin(shell::ShellHost& host, const SetupInputs& inputs);

// Hands the sign-in callback addresses among a launch's arguments (after
// the first) to the account, each as a job of its own; other arguments are
// left alone. Nothing without an account state.
void route_deep_links(const std::shared_ptr<shell::ShellHost>& host, const std::vector<std::string>& args);

}  // namespace lv::setup
