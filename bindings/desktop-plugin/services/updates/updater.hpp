#pragma once
// The program's own updater: one https feed with a release manifest, a
// version order, and the download, signature check and installation of a
// package in place of the installed folder.
//
// The manifest (JSON) names the newest release and, per platform, its
// package and signature:
//   {"version": "0.5.3", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// Members it does not name are ignored. A package is installed only after
// its signature has been checked against the build's public key.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/desktop-plugin/services/account/http_client.hpp"
#include "bindings/desktop-plugin/services/updates/signature.hpp"
#include "kernel/json/value.hpp"

namespace lv::updates {

// A version: dotted whole numbers ("0.5.10"); missing parts count as 0.
using Version = std::vector<std::uint32_t>;
inline constexpr std::size_t kMaxVersionParts = 8;
std::optional<Version> parse_version(std::string_view text);
// Negative, zero or positive as a is older than, equal to or newer than b.
int compare_versions(const Version& a, const Version& b);

struct PlatformPackage {
  std::string url;
  std::string signature;
};

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  json::JsonValue raw;  // the whole manifest as read
  std::optional<PlatformPackage> package;  // of the platform asked for
};

// Reads a manifest for one platform; the reason when it is not one.
std::expected<Manifest, std::string> read_manifest(std::string_view text, std::string_view platform);

// What a check offers and an installation takes.
struct ReleaseRecord {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  json::JsonValue raw_manifest;
  std::string download_url;
  std::string signature;
};

struct UpdaterConfig {
  std::vector<std::string> feeds;  // tried in order; here exactly one
  std::chrono::milliseconds timeout{30'000};
  std::string public_key;  // base64 of the key file, a build setting
  std::string current_version;
  std::string platform;
  // The folder an installation replaces (the installed program's).
  std::optional<std::filesystem::path> install_folder;
};

struct InstallCallbacks {
  // Each piece received: its length and the announced total, if any.
  std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)> on_piece;
  // Once, when the whole package is in.
  std::function<void()> on_downloaded;
};

class Updater {
 public:
  // Fails when a feed address is not https or the key is not usable.
  static std::expected<Updater, std::string> create(UpdaterConfig config, const account::HttpClient& http);

  // The release of this platform when the feed offers one newer than the
  // running version; nothing otherwise.
  std::expected<std::optional<ReleaseRecord>, std::string> check(std::stop_token stop = {}) const;

  // Downloads the package into a private folder beside the installed one,
  // checks its signature, unpacks it there and switches folders. Nothing of
  // the installed folder changes before the signature is checked; any
  // failure leaves it as it was.
  std::expected<void, std::string> download_and_install(const ReleaseRecord& release, const InstallCallbacks& callbacks,
                                                        std::stop_token stop = {}) const;

  const UpdaterConfig& config() const noexcept { return config_; }

 private:
  Updater(UpdaterConfig config, PublicKey key, std::shared_ptr<account::HttpClient> http)
      : config_(std::move(config)), key_(key), http_(std::move(http)) {}
  UpdaterConfig config_;
  PublicKey key_;
  std::shared_ptr<account::HttpClient> http_;
};

}  // namespace lv::updates
