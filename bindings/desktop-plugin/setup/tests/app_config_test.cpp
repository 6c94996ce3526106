/*
 * Follows the service settings from a single address up to a whole config.json. The first table
 * checks which addresses are accepted, the second how file values and build defaults combine into
 * one configuration, and the third how the file is read and its errors worded. The last two
 * collect the log through a sink and compare it line by line, so the wording and order of the
 * messages are part of what is tested.
 */
#include "bindings/desktop-plugin/setup/app_config.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace lv::setup {
namespace {

// The sink keeps a pointer to this object, so a Logged must stay in place for as long as its sink
// may be called. Each line is copied into a string because the view is only borrowed for the call.
struct Logged {
  std::vector<std::string> lines;
  ConfigLog sink() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

TEST(AppConfig, ServiceUrlRule) {
  struct Case {
    const char* url;
    bool accepted;
  };
  // With https the host is free. With http it must be the whole name localhost in either case, an
  // address starting with 127, or the IPv6 loopback in its short or long spelling; names that
  // merely contain "localhost" fail.
  const Case cases[] = {
      {"https://auth.example.com", true},
      {"HTTPS://Auth.Example.com/x", true},
      {"http://localhost", true},
      {"http://LocalHost:8080/api", true},
      {"http://127.0.0.1", true},
      {"http://127.200.3.4:9000", true},
      {"http://[::1]:3000", true},
      {"http://[0:0:0:0:0:0:0:1]", true},
      {"http://192.168.1.5", false},
      {"http://localhost.example.com", false},
      {"http://mylocalhost", false},
      {"http://128.0.0.1", false},
      {"http://[::2]", false},
      {"ftp://localhost", false},
      {"https://", false},
      {"https:/x", false},
      {"localhost:8080", false},
      {"not a url", false},
      {"http://localhost:99999", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto parsed = parse_absolute_url(c.url);
    // An address that does not parse counts as not accepted, so port 99999 and "not a url" need no
    // separate expectation.
    EXPECT_EQ(parsed && is_accepted_service_url(*parsed), c.accepted);
  }
}

TEST(AppConfig, ResolvingFileAndBuildDefaults) {
  // The message names the setting as the file spells it, apiBaseUrl, and quotes the refused value.
  const std::string rejected_api =
      "[config] ignoring apiBaseUrl: only https URLs are accepted (http only for localhost): http://192.168.1.5";
  struct Case {
    const char* what;
    ConfigSource source;
    BuildDefaults defaults;
    std::vector<std::string> lines;
    std::optional<AccountService> account;
  };
  // The summary is the last line of each case, after a line for each value ignored. An account
  // needs both a usable address and a key. Without an update address of its own, the feed is the
  // account address plus a fixed path, with "beta/" before latest.json on the beta channel. An
  // unknown channel such as "nightly" falls back to stable.
  const Case cases[] = {
      {"nothing anywhere", {}, {}, {"[config] accounts: not configured, api: not configured, updates: off (stable)"}, {}},
      {"rejected api address",
       {.api_base_url = "http://192.168.1.5"},
       {},
       {rejected_api, "[config] accounts: not configured, api: not configured, updates: off (stable)"},
       {}},
      {"ftp to localhost rejected",
       {.api_base_url = "ftp://localhost"},
       {},
       {"[config] ignoring apiBaseUrl: only https URLs are accepted (http only for localhost): ftp://localhost",
        "[config] accounts: not configured, api: not configured, updates: off (stable)"},
       {}},
      {"localhost with a port, trailing slashes stripped, channel trimmed and lower-cased",
       {.api_base_url = " http://localhost:8080/// ", .update_channel = " Beta "},
       {},
       {"[config] accounts: not configured, api: http://localhost:8080, updates: off (beta)"},
       {}},
      {"account from the file, beta feed derived from it",
       {.supabase_url = "https://Auth.Example.com/", .supabase_anon_key = " key ", .update_channel = "beta"},
       {},
       {"[config] accounts: configured, api: not configured, updates: "
        "https://Auth.Example.com/storage/v1/object/public/releases/beta/latest.json (beta)"},
       AccountService{"https://Auth.Example.com", "key"}},
      {"key without a usable account address",
       {.supabase_url = "http://auth.example.com", .supabase_anon_key = "key"},
       {},
       {"[config] ignoring supabaseUrl: only https URLs are accepted (http only for localhost): "
        "http://auth.example.com",
        "[config] accounts: not configured, api: not configured, updates: off (stable)"},
       {}},
      {"build defaults; the file's rejected feed falls back to the build's",
       {.update_url = "http://feed.example.com", .update_channel = "nightly"},
       {"https://a.example.com", "k", "https://127.0.0.1", "https://feed.example.com/latest.json"},
       {"[config] ignoring updateChannel \"nightly\" (use \"stable\" or \"beta\")",
        "[config] ignoring updateUrl: only https URLs are accepted (http only for localhost): http://feed.example.com",
        "[config] accounts: configured, api: https://127.0.0.1, updates: https://feed.example.com/latest.json "
        "(stable)"},
       AccountService{"https://a.example.com", "k"}},
      {"a build default that fails the check is named like a file value",
       {},
       {"http://a.example.com", "k", "", ""},
       {"[config] ignoring supabaseUrl: only https URLs are accepted (http only for localhost): http://a.example.com",
        "[config] accounts: not configured, api: not configured, updates: off (stable)"},
       {}},
      {"IPv6 loopback and 127.0.0.1 over http",
       {.supabase_url = "http://[::1]:54321", .supabase_anon_key = "k", .api_base_url = "http://127.0.0.1"},
       {},
       {"[config] accounts: configured, api: http://127.0.0.1, updates: "
        "http://[::1]:54321/storage/v1/object/public/releases/latest.json (stable)"},
       AccountService{"http://[::1]:54321", "k"}},
  };
  // The channel's order of lines: the updateChannel line comes before the feed's.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Logged log;
    const ServiceConfig config = resolve_service_config(c.source, c.defaults, log.sink());
    // Comparing the whole list also catches an extra line or a changed order.
    EXPECT_EQ(log.lines, c.lines);
    EXPECT_EQ(config.account, c.account);
  }
}

TEST(AppConfig, ReadingTheFile) {
  const auto folder = std::filesystem::path(::testing::TempDir()) / "lv_config_test";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto path = folder / "config.json";
  const std::string summary = "[config] accounts: not configured, api: not configured, updates: off (stable)";
  struct Case {
    const char* what;
    std::optional<std::string> text;  // none: no file
    std::vector<std::string> lines;
    std::optional<std::string> api;
  };
  const std::string invalid = "[config] " + path.string() + ": invalid config.json: ";
  const Case cases[] = {
      {"no file", std::nullopt, {summary}, {}},
      {"blank file", "  \n", {invalid + "EOF while parsing a value at line 2 column 0", summary}, {}},
      {"object then more text", "{} x", {invalid + "trailing characters at line 1 column 4", summary}, {}},
      {"updateUrl twice",
       R"({"updateUrl": null, "updateUrl": null})",
       {invalid + "duplicate field `updateUrl` at line 1 column 31", summary},
       {}},
      {"a number", R"({"apiBaseUrl": 5})", {invalid + "invalid type: integer `5`, expected a string at line 1 column 16", summary}, {}},
      {"unknown members skipped, null as missing",
       R"({"other": [1, {"a": 2}], "apiBaseUrl": "https://api.example.com", "updateUrl": null})",
       {"[config] accounts: not configured, api: https://api.example.com, updates: off (stable)"},
       "https://api.example.com"},
      {"positional form", R"([null, null, "https://api.example.com"])",
       {"[config] accounts: not configured, api: https://api.example.com, updates: off (stable)"},
       "https://api.example.com"},
      {"not UTF-8", std::string("{\"apiBaseUrl\": \"\xff\"}"),
       {"[config] cannot read " + path.string() + ": stream did not contain valid UTF-8", summary},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The path is cleared each time so that a case without text finds no file, whatever ran before
    // it.
    std::filesystem::remove(path);
    // Binary mode keeps the line break and the 0xff byte as written. The stream is a temporary, so
    // it is closed and flushed before the loader opens the file.
    if (c.text) std::ofstream(path, std::ios::binary) << *c.text;
    Logged log;
    const ServiceConfig config = load_service_config(folder, {}, log.sink());
    EXPECT_EQ(log.lines, c.lines);
    EXPECT_EQ(config.api_base_url, c.api);
  }
  // A folder in its place, and no application-data folder at all.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  Logged log;
  (void)load_service_config(folder, {}, log.sink());
  // Must hold before lines[0] is read. Only the start of that line is compared, as the reason
  // after it comes from the failed read of a folder.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_TRUE(log.lines[0].starts_with("[config] cannot read " + path.string() + ": ")) << log.lines[0];
  Logged none;
  (void)load_service_config(std::nullopt, {}, none.sink());
  // Having no application-data folder is no error: the summary stands alone.
  EXPECT_EQ(none.lines, std::vector<std::string>{summary});
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lv::setup
