/*
 * Brings the services up one after another, each step leaving its state object in the host for
 * later steps, commands and menu clicks to find with try_get. Missing prerequisites make a step
 * return early, mostly with a log line, and the sequence goes on. Callbacks that outlive the setup
 * hold the host or runtime weakly and check it when they run. Background work that needs shared
 * ownership of the host starts only when SetupInputs carries an application.
 */
#include "bindings/desktop-plugin/setup/setup_plugin.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "bindings/desktop-plugin/control/control_server.hpp"
#include "bindings/desktop-plugin/keep_awake.hpp"
#include "bindings/desktop-plugin/menu/menu_state.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/services/account/account.hpp"
#include "bindings/desktop-plugin/services/updates/updates.hpp"
#include "bindings/desktop-plugin/services/version/version_policy.hpp"
#include "bindings/desktop-plugin/setup/menu_events.hpp"
#include "bindings/desktop-plugin/shell/build_settings.hpp"
#include "core/app_paths/app_paths.hpp"
#include "bindings/desktop-plugin/menu/recent_menu.hpp"
#include "bindings/desktop-plugin/shell/control_startup.hpp"
#include "bindings/desktop-plugin/model_changed.hpp"
#include "bindings/desktop-plugin/path_access.hpp"
#include "bindings/desktop-plugin/shell/links.hpp"
#include "bindings/desktop-plugin/shell_events.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/document/values/recovery.hpp"
#include "core/operations/operation_registry.hpp"
#include "kernel/core/utf8.hpp"

namespace lv::setup {
namespace {

void remembered_grants(shell::ShellHost& host) {
  const auto folder = host.app_data_folder();
  const auto access = host.state().try_get<desktop_plugin::PathAccess>();
  // With no folder or no PathAccess there is nothing to load into, and the step ends silently.
  if (!folder || !access) return;
  access->load(*folder);
}

// Model ids go on from the count earlier runs left in the application-data
// folder, so that an id kept by an AI client never names another model.
void model_ids(shell::ShellHost& host) {
  const auto folder = host.app_data_folder();
  const auto state = host.state().try_get<document::LumovessaState>();
  if (!folder || !state) return;
  std::error_code ec;
  // Makes the folder on a first run, so the id file has a place to be kept. The error code is not
  // reported here; only a failure of keep_ids_in is logged.
  std::filesystem::create_directories(*folder, ec);
  if (auto kept = state->registry.keep_ids_in(*folder / document::kModelIdsFileName); !kept) {
    host.log(fmt::format("[models] {}", kept.error()));
  }
}

void recovery_folder(shell::ShellHost& host, const SetupInputs& inputs) {
  const auto fail = [&](const std::string& message) { host.log(fmt::format("[recovery] disabled: {}", message)); };
  const auto folder = host.app_data_folder();
  if (!folder) return fail(fmt::format("no app data dir: {}", folder.error()));
  document::RecoveryLocation location{*folder / document::kRecoveryFolderName,
                                      document::recovery_session_name(inputs.start, inputs.process_id)};
  // The name becomes a folder name, so it is checked before anything is created on disk.
  if (!document::is_valid_name_segment(location.session))
    return fail(fmt::format("invalid session id '{}'", location.session));
  std::error_code ec;
  std::filesystem::create_directories(location.session_folder(), ec);
  // The error code decides, not the return value: create_directories also returns false when the
  // folder already exists.
  if (ec) return fail(fmt::format("cannot create {}: {}", location.session_folder().string(), ec.message()));
  const auto recovery = host.state().try_get<document::RecoveryState>();
  if (!recovery) return;
  const std::lock_guard lock(recovery->mutex);
  // Published last and under the mutex, so each failure above leaves RecoveryState without a
  // folder, which is how recovery stays disabled.
  recovery->location = std::move(location);
}

void native_menu(shell::ShellHost& host, const SetupInputs& inputs) {
  const auto fail = [&](const std::string& reason) {
    host.log(fmt::format("[menu] cannot build the native menu: {}", reason));
  };
  if (!inputs.menu_builder) return fail("this shell has no native menu");
  menu::MenuBuilder& builder = *inputs.menu_builder;
  auto built = menu::build_native_menu(builder);
  if (!built) return fail(built.error());
  if (auto set = builder.set_application_menu(built->bar); !set) return fail(set.error());
  // Open Recent starts with an empty list. If filling it fails, the menu bar is already set but
  // none of the state below is registered.
  if (auto filled = menu::build_recent_menu(builder, built->open_recent, {}); !filled) return fail(filled.error());
  auto recent = std::make_shared<menu::RecentMenuState>();
  recent->builder = inputs.menu_builder;
  recent->submenu = built->open_recent;
  host.state().manage(std::move(recent));
  // The stateful items are copied out here, before the next statement moves the whole built menu
  // into AppMenu; swapping the two would read a moved-from object. Until this registry exists,
  // set_menu_item_enabled changes nothing.
  host.state().manage(std::make_shared<menu::MenuItemRegistry>(menu::MenuItemRegistry{inputs.menu_builder, built->stateful}));
  host.state().manage(std::make_shared<menu::AppMenu>(menu::AppMenu{inputs.menu_builder, std::move(*built)}));
}

std::optional<account::AccountsConfig> accounts_of(const ServiceConfig& config) {
  if (!config.account) return std::nullopt;
  return account::AccountsConfig{config.account->url, config.account->publishable_key};
}

// The shared HTTP client, the account state with its keyring entry (also
// registered: the version and update services share the client), the menu
// items as the state leaves them, and the restore of a kept session.
void account_step(shell::ShellHost& host, const SetupInputs& inputs, const ServiceConfig& config) {
  auto http = inputs.http_client ? inputs.http_client : account::build_http_client();
  // Registered before the pointer is moved into the account state below; updates_step fetches this
  // same client from the host.
  host.state().manage(http);
  const std::optional<account::AccountsConfig> accounts = accounts_of(config);
  // Without a credential_store function the account state gets a null store.
  auto store = inputs.credential_store
                   ? inputs.credential_store(account::credential_entry(accounts, app_paths::app_identifier()))
                   : nullptr;
  auto state = std::make_shared<account::AccountState>(accounts, std::move(store), std::move(http));
  state->api_base_url = config.api_base_url;
  state->identity = {std::string(shell::app_version()), account::host_platform()};
  // Null when the inputs carry no application. The menu callback then does nothing and no session
  // is restored.
  const std::shared_ptr<shell::ShellHost> shared_host = inputs.app ? inputs.app->host : nullptr;
  // The menu changes on the main thread; the account code runs anywhere.
  state->set_menu_item = [weak = std::weak_ptr<shell::ShellHost>(shared_host)](std::string_view id, bool enabled) {
    const auto owner = weak.lock();
    if (!owner) return;
    // The host is looked up again inside the task, since it may be gone by the time the main
    // thread gets to it. The id is copied to a string because the task can outlive the caller's
    // view.
    owner->run_on_main_thread([weak, id = std::string(id), enabled] {
      if (const auto h = weak.lock()) set_menu_item_enabled(*h, id, enabled);
    });
  };
  if (inputs.app && inputs.app->runtime) {
    // Adapts a plain job to the runtime, which wants a result and a completion: the job reports
    // true and the completion ignores it. Once the runtime is gone, a job is dropped without
    // running.
    state->run_blocking = [weak = std::weak_ptr<desktop_plugin::Runtime>(inputs.app->runtime)](std::function<void()> job) {
      const auto runtime = weak.lock();
      if (!runtime) return;
      runtime->run_blocking<bool>(
          [job = std::move(job)]() -> std::expected<bool, document::CommandError> {
            job();
            return true;
          },
          [](std::expected<bool, document::CommandError>) {}, false);
    };
  }
  host.state().manage(state);
  // The items follow the state as it is now: configured and signed out enables only "sign_in",
  // signed in enables "sign_out", and neither is enabled when no service is configured and nobody
  // is signed in.
  const account::AuthStatus status = account::auth_session_snapshot(*state);
  set_menu_item_enabled(host, "sign_in", status.configured && !status.signed_in);
  set_menu_item_enabled(host, "sign_out", status.signed_in);
  // Comes after the state is registered and the items are set, so the restore starts from a
  // consistent menu.
  if (accounts && shared_host) account::restore_session(shared_host, state);
}

// The update state, the menu item, and the start-up check when one is due.
void updates_step(shell::ShellHost& host, const SetupInputs& inputs, const ServiceConfig& config) {
  const auto folder = host.app_data_folder();
  auto updates = std::make_shared<updates::Updates>();
  if (folder) updates->state_path = *folder / updates::kUpdateStateFileName;
  if (config.update_feed_url) {
    // A second check with the account code's own parser. A URL it refuses is logged and feed_url
    // stays empty, which turns off both the menu item and the start-up check.
    if (const auto parsed = account::parse_http_url(*config.update_feed_url); parsed) {
      updates->feed_url = *config.update_feed_url;
    } else {
      host.log(fmt::format("[updates] invalid feed URL {}: {}", *config.update_feed_url, parsed.error()));
    }
  }
  updates->public_key = inputs.defaults.update_public_key;
  updates->current_version = std::string(shell::app_version());
  updates->platform = account::host_platform();
  updates->install_folder = inputs.install_folder;
  // A folder given in the inputs wins; otherwise the host's resource folder is used, and if that
  // fails too the value stays empty.
  if (!updates->install_folder) {
    if (const auto program = host.resource_folder()) updates->install_folder = *program;
  }
  // Relies on account_step having run first, as that is where the client is registered.
  updates->http = host.state().try_get<account::HttpClient>();
  updates->clock = inputs.service_clock;
  const std::shared_ptr<shell::ShellHost> shared_host = inputs.app ? inputs.app->host : nullptr;
  // The update state is itself registered with the host, so a strong pointer here could keep the
  // two alive through each other.
  updates->relaunch = [weak = std::weak_ptr<shell::ShellHost>(shared_host)]() -> std::expected<void, std::string> {
    const auto owner = weak.lock();
    if (!owner) return std::unexpected(std::string("the program is ending"));
    return owner->relaunch();
  };
  // The time of the last check is read from disk only when there is a feed. The clock is used
  // without a test, so service_clock must be set, as it is by default.
  const bool due = updates::update_check_due(updates->feed_url.has_value(),
                                             updates->feed_url ? updates::read_last_check(updates->state_path)
                                                               : std::nullopt,
                                             inputs.service_clock->unix_seconds());
  // Read, like the due flag, before the state is registered, while no other code can reach it.
  const bool has_feed = updates->feed_url.has_value();
  host.state().manage(updates);
  set_menu_item_enabled(host, "check_updates", has_feed);
  if (due && shared_host) updates::start_background_update_check(shared_host, updates);
}

// The version state (a kept block shown at once) and its loop, which runs
// only with an account service.
void version_step(shell::ShellHost& host, const SetupInputs& inputs, const ServiceConfig& config) {
  const auto accounts = accounts_of(config);
  // Without an account service the URL in the identity is empty. The channel is part of the
  // identity too, next to the version and platform.
  const version::CheckIdentity identity{accounts ? accounts->url : std::string(), std::string(shell::app_version()),
                                        account::host_platform(), config.update_channel};
  const auto folder = host.app_data_folder();
  std::optional<std::filesystem::path> cache_path;
  if (folder) cache_path = *folder / version::kVersionCheckFileName;
  // With no application-data folder there is no cache, and the state starts without an earlier
  // result.
  const auto cached = cache_path ? version::read_cached_check(*cache_path, [&host](std::string_view line) { host.log(line); })
                                 : std::nullopt;
  version::CheckState initial = version::initial_version_state(identity, accounts.has_value(), cached);
  // Must be read before initial is moved into the policy below.
  const bool blocked = initial.state == version::CheckStatus::Blocked;
  auto policy = std::make_shared<version::VersionPolicyState>(
      identity, accounts, cache_path, inputs.http_client ? inputs.http_client : account::build_http_client(),
      std::move(initial));
  policy->clock = inputs.service_clock;
  host.state().manage(policy);
  if (blocked) host.log("[version] this version was blocked at the last successful check");
  const std::shared_ptr<shell::ShellHost> shared_host = inputs.app ? inputs.app->host : nullptr;
  // A kept block is registered and logged even when this condition fails; only the repeated check
  // depends on the account service and the application.
  if (accounts && shared_host) version::start_version_check_loop(shared_host, policy);
}

}  // namespace

void route_deep_links(const std::shared_ptr<shell::ShellHost>& host, const std::vector<std::string>& args) {
  if (!host) return;
  const auto state = host->state().try_get<account::AccountState>();
  // The size test also guards the iterator arithmetic below: begin() + 1 on an empty vector would
  // be undefined.
  if (!state || args.size() < 2) return;
  account::spawn_auth_callbacks(host, state, std::vector<std::string>(args.begin() + 1, args.end()));
}

std::vector<std::string> command_line_documents(const std::vector<std::string>& args,
                                                const std::optional<std::filesystem::path>& working_directory) {
  std::vector<std::string> paths;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Made valid UTF-8 before the tests, so that the checks and the returned path work on the same
    // text.
    const std::string arg = core::lossy_utf8(args[i]);
    if (arg.empty() || arg.front() == '-' || arg.find("://") != std::string::npos) continue;
    if (!shell::is_openable_document_path(arg)) continue;
    // With working directory "/home/u", an openable "plans/a" is joined as "/home/u/plans/a".
    // Without a working directory, a relative path is kept as given.
    const std::string path =
        working_directory && arg.front() != '/' ? shell::path_text(*working_directory / arg) : arg;
    // Compared after joining, so the same relative argument given twice is listed once, at its
    // first position.
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  }
  return paths;
}

// The order carries dependencies: the menu comes before the account and updates steps, which
// enable its items; the account comes before the updates, which take its HTTP client, and before
// the deep links, which need its state. SetupInputs may lack an application, and the steps that
// need one are then skipped.
void setup_plugin(shell::ShellHost& host, const SetupInputs& inputs) {
  // 1. Remembered path grants (no message in any case), and where model ids
  // go on from.
  remembered_grants(host);
  model_ids(host);
  // 2. Files named on the command line, for the page to take.
  desktop_plugin::push_open_files(host, command_line_documents(inputs.args, inputs.working_directory));
  // 3. The model-changed notifier (it holds the state only weakly).
  if (inputs.app && host.state().has<document::LumovessaState>()) desktop_plugin::install_model_changed_notifier(inputs.app);
  // 4. This run's crash-recovery session folder.
  recovery_folder(host, inputs);
  // 5. The native menu with Open Recent empty.
  native_menu(host, inputs);
  // 6. and 10. The service settings.
  const auto folder = host.app_data_folder();
  // Read once and passed by reference to the three service steps. A folder error is turned into
  // "no folder", which loads the build's settings.
  ServiceConfig config = load_service_config(folder ? std::optional(*folder) : std::nullopt, inputs.defaults,
                                             [&host](std::string_view line) { host.log(line); });
  // 7. The account.
  account_step(host, inputs, config);
  // 8. The updates.
  updates_step(host, inputs, config);
  // 9. The version policy.
  version_step(host, inputs, config);
  // Moves the settings into the host's state, so it must stay after the last step that reads
  // config.
  host.state().manage(std::make_shared<ServiceConfig>(std::move(config)));
  // Every operation from now on keeps the computer awake while it runs.
  (void)operations::set_operation_guard_hook(&desktop_plugin::new_keep_awake_guard);
  // 11. Deep links: the sign-in callbacks the program was started with.
  if (inputs.app) route_deep_links(inputs.app->host, inputs.args);
  // 12. The control server, last; it logs its own failures.
  if (inputs.control_server && inputs.app && inputs.app->state && inputs.app->runtime) {
    (void)shell::start_control_server(host, desktop_plugin::control::control_listener(inputs.app));
  }
}

}  // namespace lv::setup
