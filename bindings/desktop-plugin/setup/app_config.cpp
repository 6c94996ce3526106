/*
 * Settles the service settings in three stages: load_service_config gets the text of config.json,
 * read_config_source turns it into optional members, and resolve_service_config weighs those
 * against the build's defaults. URLs of either origin pass the same check in read_config_url, so a
 * build default gets no exemption from the https rule. Trouble on the way is logged and leaves a
 * setting at its fallback or absent, rather than failing the load.
 */
#include "bindings/desktop-plugin/setup/app_config.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "kernel/core/errno_text.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/core/white_space.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/text_reader.hpp"

#ifndef LV_SUPABASE_URL
#define LV_SUPABASE_URL ""
#endif
#ifndef LV_SUPABASE_ANON_KEY
#define LV_SUPABASE_ANON_KEY ""
#endif
#ifndef LV_API_BASE_URL
#define LV_API_BASE_URL ""
#endif
#ifndef LV_UPDATE_FEED_URL
#define LV_UPDATE_FEED_URL ""
#endif
#ifndef LV_UPDATE_PUBLIC_KEY
#define LV_UPDATE_PUBLIC_KEY ""
#endif

namespace lv::setup {
namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for negative values, which bytes from 0x80 up
  // become where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The double-quoted form with backslash escapes for quotes, backslashes and
// control characters.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", u);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string trimmed(const std::optional<std::string>& s) {
  // An absent member and a blank one both become the empty string, so the resolver needs a single
  // test, empty(), for "not given".
  return s ? std::string(core::trim_unicode_white_space(*s)) : std::string();
}

void log_line(const ConfigLog& log, std::string_view line) {
  // Calling an empty std::function throws std::bad_function_call; the test lets a caller pass no
  // log.
  if (log) log(line);
}

}  // namespace

BuildDefaults build_defaults() {
  // Positional: the order must follow the members of BuildDefaults. All five are strings, so a
  // swap would still compile.
  return {LV_SUPABASE_URL, LV_SUPABASE_ANON_KEY, LV_API_BASE_URL, LV_UPDATE_FEED_URL, LV_UPDATE_PUBLIC_KEY};
}

std::optional<ParsedUrl> parse_absolute_url(std::string_view text) {
  // scheme ":" then, for the hierarchical schemes that have a host, "//"
  // authority; white space or control characters anywhere: no URL.
  for (const char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  for (const char c : text.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  ParsedUrl url{lower_ascii(text.substr(0, colon)), {}};
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return url;  // no authority, no host
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  // An IPv6 address contains colons itself, so it is cut at its bracket before a port is sought:
  // "[::1]:8080" gives host "::1" and port "8080".
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    ::in6_addr addr{};
    if (::inet_pton(AF_INET6, std::string(host).c_str(), &addr) != 1) return std::nullopt;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return std::nullopt;
    port = after.empty() ? after : after.substr(1);
  } else if (const std::size_t c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  for (const char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  // The length test comes first so that std::stoul cannot go out of range. Five digits still reach
  // 99999, hence the value test: 65535 passes, 65536 does not. An empty port, as in "localhost:",
  // is accepted.
  if (port.size() > 5 || (!port.empty() && std::stoul(std::string(port)) > 65535)) return std::nullopt;
  url.host = std::string(host);
  return url;
}

bool is_accepted_service_url(const ParsedUrl& url) {
  if (url.host.empty()) return false;
  // Compared as it stands, because parse_absolute_url has lowered the scheme; the host keeps its
  // case and is lowered below.
  if (url.scheme == "https") return true;
  if (url.scheme != "http") return false;
  if (lower_ascii(url.host) == "localhost") return true;
  ::in_addr v4{};
  if (::inet_pton(AF_INET, url.host.c_str(), &v4) == 1) {
    // s_addr is in network byte order, so its first byte in memory is the first octet whatever the
    // machine's own order.
    return (reinterpret_cast<const unsigned char*>(&v4.s_addr))[0] == 127;
  }
  ::in6_addr v6{};
  // Comparing parsed bytes accepts each spelling of the address, "0:0:0:0:0:0:0:1" as well as
  // "::1".
  if (::inet_pton(AF_INET6, url.host.c_str(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  return false;
}

std::optional<std::string> read_config_url(std::string_view name, std::string_view text, const ConfigLog& log) {
  std::string_view stripped = text;
  while (stripped.ends_with('/')) stripped.remove_suffix(1);
  if (const auto url = parse_absolute_url(stripped); url && is_accepted_service_url(*url)) return std::string(stripped);
  log_line(log, fmt::format("[config] ignoring {}: only https URLs are accepted (http only for localhost): {}", name, text));
  return std::nullopt;
}

std::expected<ConfigSource, std::string> read_config_source(std::string_view text) {
  static const json::RecordSpec spec{
      .name = "ConfigSource",
      .members = {{"supabaseUrl", false}, {"supabaseAnonKey", false}, {"apiBaseUrl", false}, {"updateUrl", false},
                  {"updateChannel", false}},
      .unknown = json::UnknownMembers::Skip,
  };
  ConfigSource source;
  // Same order as the spec's members, since the callback below receives only a member's index.
  std::optional<std::string>* fields[] = {&source.supabase_url, &source.supabase_anon_key, &source.api_base_url,
                                          &source.update_url, &source.update_channel};
  json::TextReader reader(text);
  auto read = json::read_text_record(reader, spec, [&](std::size_t i) -> std::expected<void, json::JsonError> {
    auto is_null = reader.skip_null();
    if (!is_null) return std::unexpected(std::move(is_null.error()));
    // A JSON null leaves the member unset, as if it had been left out.
    if (*is_null) return {};
    auto value = reader.read_string();
    if (!value) return std::unexpected(std::move(value.error()));
    *fields[i] = std::move(*value);
    return {};
  });
  if (read) read = reader.finish();
  // One bad member discards the whole source, including members already read.
  if (!read) return std::unexpected(json::to_string(read.error()));
  return source;
}

ServiceConfig resolve_service_config(const ConfigSource& source, const BuildDefaults& defaults, const ConfigLog& log) {
  ServiceConfig config;
  // Account-service URL: the file's, else the build's.
  std::optional<std::string> account_url;
  // A refused file URL leaves account_url empty, so the build's is still tried after it.
  if (const std::string v = trimmed(source.supabase_url); !v.empty()) account_url = read_config_url("supabaseUrl", v, log);
  if (!account_url) {
    if (const std::string d = trimmed(defaults.supabase_url); !d.empty()) account_url = read_config_url("supabaseUrl", d, log);
  }
  std::optional<std::string> key;
  if (std::string v = trimmed(source.supabase_anon_key); !v.empty()) {
    key = std::move(v);
  } else if (std::string d = trimmed(defaults.supabase_anon_key); !d.empty()) {
    key = std::move(d);
  }
  // Both halves are required, but each was resolved by itself: the file's URL may be paired with
  // the build's key.
  if (account_url && key) config.account = AccountService{*account_url, *key};

  // Here the build's address is considered only when the file's is blank; a refused file value
  // leaves the API unset.
  if (const std::string v = trimmed(source.api_base_url); !v.empty()) {
    config.api_base_url = read_config_url("apiBaseUrl", v, log);
  } else if (const std::string d = trimmed(defaults.api_base_url); !d.empty()) {
    config.api_base_url = read_config_url("apiBaseUrl", d, log);
  }

  config.update_channel = "stable";
  // Case is ignored: "Beta" is stored as "beta", which the feed path below compares against.
  if (const std::string v = trimmed(source.update_channel); !v.empty()) {
    const std::string lower = lower_ascii(v);
    if (lower == "stable" || lower == "beta") {
      config.update_channel = lower;
    } else {
      log_line(log, fmt::format("[config] ignoring updateChannel {} (use \"stable\" or \"beta\")", debug_quoted(v)));
    }
  }
  const std::string_view feed_path = config.update_channel == "beta" ? kBetaFeedPath : kStableFeedPath;

  if (const std::string v = trimmed(source.update_url); !v.empty()) config.update_feed_url = read_config_url("updateUrl", v, log);
  if (!config.update_feed_url) {
    if (const std::string d = trimmed(defaults.update_url); !d.empty()) config.update_feed_url = read_config_url("updateUrl", d, log);
  }
  if (!config.update_feed_url && config.account) config.update_feed_url = config.account->url + std::string(feed_path);

  log_line(log, fmt::format("[config] accounts: {}, api: {}, updates: {} ({})",
                            config.account ? "configured" : "not configured",
                            config.api_base_url.value_or("not configured"), config.update_feed_url.value_or("off"),
                            config.update_channel));
  return config;
}

ServiceConfig load_service_config(const std::optional<std::filesystem::path>& app_data_folder,
                                  const BuildDefaults& defaults, const ConfigLog& log) {
  // Stays empty on a missing, unreadable or invalid file, which makes the resolver use the build's
  // settings.
  ConfigSource source;
  if (app_data_folder) {
    const std::filesystem::path path = *app_data_folder / kConfigFileName;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) {
      // Absent: the build's settings, without a message.
    } else {
      std::string text;
      std::string error;
      // Tested apart because opening a directory for reading can succeed on Linux, and only the
      // read would then fail.
      if (std::filesystem::is_directory(status)) {
        error = "Is a directory (os error 21)";
      } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
          // Saved at once, before another call can change errno.
          const int code = errno;
          error = fmt::format("{} (os error {})", core::errno_text(code), code);
        } else {
          text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
          if (!core::valid_utf8(text)) error = "stream did not contain valid UTF-8";
        }
      }
      if (!error.empty()) {
        log_line(log, fmt::format("[config] cannot read {}: {}", path.string(), error));
      } else if (auto read = read_config_source(text); read) {
        source = std::move(*read);
      } else {
        log_line(log, fmt::format("[config] {}: invalid config.json: {}", path.string(), read.error()));
      }
    }
  }
  return resolve_service_config(source, defaults, log);
}

}  // namespace lv::setup
