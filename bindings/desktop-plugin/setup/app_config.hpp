#pragma once
// The service settings: the account service's address and publishable key,
// the web-service API's base address, the update feed and its channel. Each
// comes from the build, and config.json in the application-data folder can
// replace it; a changed file takes effect at the next start.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lv::setup {

using ConfigLog = std::function<void(std::string_view line)>;

inline constexpr std::string_view kConfigFileName = "config.json";
inline constexpr std::string_view kStableFeedPath = "/storage/v1/object/public/releases/latest.json";
inline constexpr std::string_view kBetaFeedPath = "/storage/v1/object/public/releases/beta/latest.json";

// What config.json says, member by member, in the file's declared order.
struct ConfigSource {
  std::optional<std::string> supabase_url{};
  std::optional<std::string> supabase_anon_key{};
  std::optional<std::string> api_base_url{};
  std::optional<std::string> update_url{};
  std::optional<std::string> update_channel{};
};

struct AccountService {
  std::string url;
  std::string publishable_key;
  friend bool operator==(const AccountService&, const AccountService&) = default;
};

// The resolved settings.
struct ServiceConfig {
  std::string update_channel;  // "stable" or "beta"
  std::optional<AccountService> account;
  std::optional<std::string> api_base_url{};
  std::optional<std::string> update_feed_url;
};

// The build's defaults (CMake cache values, empty unless set).
struct BuildDefaults {
  std::string supabase_url{};
  std::string supabase_anon_key{};
  std::string api_base_url{};
  std::string update_url{};
  // Not a config.json member: the key updates are checked against is the
  // build's alone.
  std::string update_public_key{};
};
BuildDefaults build_defaults();

// The parts of an absolute URL the checks need.
struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // as written (IPv6 without its brackets)
};
std::optional<ParsedUrl> parse_absolute_url(std::string_view text);

// https with a host; or http to localhost (any case), an IPv4 address
// 127.x.x.x or the IPv6 address ::1.
bool is_accepted_service_url(const ParsedUrl& url);

// The text without its trailing "/" when it parses and is accepted; else
// the "[config] ignoring ..." line and nothing.
std::optional<std::string> read_config_url(std::string_view name, std::string_view text, const ConfigLog& log);

// config.json's text read as ConfigSource; the reader's error as text.
std::expected<ConfigSource, std::string> read_config_source(std::string_view text);

// Build defaults and file resolved, with the "[config]" lines and the summary.
ServiceConfig resolve_service_config(const ConfigSource& source, const BuildDefaults& defaults, const ConfigLog& log);

// Reads config.json from the folder (none: as if absent) and resolves it.
ServiceConfig load_service_config(const std::optional<std::filesystem::path>& app_data_folder,
                                  const BuildDefaults& defaults, const ConfigLog& log);

}  // namespace lv::setup
