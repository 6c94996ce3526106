#include "bindings/desktop-plugin/services/updates/updater.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include "bindings/desktop-plugin/services/updates/package.hpp"
#include "kernel/core/errno_text.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::updates {
namespace {

std::optional<std::string> string_member(const json::JsonValue& object, std::string_view name) {
  const json::JsonValue* member = object.find(name);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return *member->as_string();
}

bool is_https(std::string_view url) {
  const auto parts = account::parse_http_url(url);
  return parts && parts->scheme == "https";
}

// A private folder beside `installed` (same file system, so that the
// switch is a rename), removed with everything in it when it goes.
class Staging {
 public:
  static std::expected<Staging, std::string> create(const std::filesystem::path& installed) {
    std::string pattern = (installed.parent_path() / ("." + installed.filename().string() + ".update-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      const int error = errno;
      return std::unexpected(fmt::format("cannot create a download folder beside {}: {}", installed.string(),
                                         core::errno_text(error)));
    }
    return Staging(pattern);
  }
  Staging(Staging&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  Staging& operator=(Staging&&) = delete;
  ~Staging() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  explicit Staging(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// The package being downloaded. A failed step keeps its errno (error()):
// after a failed write the HTTP client still ends its transfer, which may
// change errno before the failure is told.
class OutputFile {
 public:
  explicit OutputFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)),
        error_(fd_ < 0 ? errno : 0) {}
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool is_open() const noexcept { return fd_ >= 0; }
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  bool close() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) == 0) return true;
    error_ = errno;
    return false;
  }
  // The errno of the step that failed last.
  int error() const noexcept { return error_; }

 private:
  int fd_;
  int error_;
};

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version version;
  while (true) {
    const std::size_t end = std::min(text.find('.'), text.size());
    const std::string_view part = text.substr(0, end);
    // Up to nine digits, so that every part fits and "007" reads as 7.
    if (part.empty() || part.size() > 9) return std::nullopt;
    std::uint32_t n = 0;
    const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    if (ec != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
    version.push_back(n);
    if (version.size() > kMaxVersionParts) return std::nullopt;
    if (end == text.size()) break;
    text.remove_prefix(end + 1);
  }
  return version;
}

int compare_versions(const Version& a, const Version& b) {
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::uint32_t x = i < a.size() ? a[i] : 0;
    const std::uint32_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::expected<Manifest, std::string> read_manifest(std::string_view text, std::string_view platform) {
  auto value = json::read_raw_json_value(text);
  if (!value) return std::unexpected(fmt::format("the feed's manifest is not JSON: {}", json::to_string(value.error())));
  if (!value->is_object()) return std::unexpected(std::string("the feed's manifest is not a JSON object"));
  Manifest manifest;
  const auto version = string_member(*value, "version");
  if (!version) return std::unexpected(std::string("the feed's manifest has no version"));
  if (!parse_version(*version)) return std::unexpected(fmt::format("the feed's version \"{}\" is not a version", *version));
  manifest.version = *version;
  manifest.notes = string_member(*value, "notes");
  if (const json::JsonValue* platforms = value->find("platforms"); platforms != nullptr && platforms->is_object()) {
    if (const json::JsonValue* entry = platforms->find(platform); entry != nullptr) {
      const auto url = entry->is_object() ? string_member(*entry, "url") : std::nullopt;
      const auto signature = entry->is_object() ? string_member(*entry, "signature") : std::nullopt;
      if (!url || !signature)
        return std::unexpected(fmt::format("the feed's entry for {} needs a url and a signature", platform));
      manifest.package = PlatformPackage{*url, *signature};
    }
  }
  manifest.raw = std::move(*value);
  return manifest;
}

std::expected<Updater, std::string> Updater::create(UpdaterConfig config, const account::HttpClient& http) {
  if (config.feeds.empty()) return std::unexpected(std::string("no feed address is set"));
  for (const std::string& feed : config.feeds) {
    if (!is_https(feed)) return std::unexpected(fmt::format("the feed address {} is not https", feed));
  }
  if (config.public_key.empty()) return std::unexpected(std::string("no public key is configured for updates"));
  auto key = read_public_key(config.public_key);
  if (!key) return std::unexpected(fmt::format("the updater's public key is not valid: {}", key.error()));
  if (!parse_version(config.current_version))
    return std::unexpected(fmt::format("the running version \"{}\" is not a version", config.current_version));
  account::HttpSettings settings = http.settings();
  settings.request_timeout = config.timeout;
  return Updater(std::move(config), *key, std::make_shared<account::HttpClient>(std::move(settings)));
}

std::expected<std::optional<ReleaseRecord>, std::string> Updater::check(std::stop_token stop) const {
  std::string last_error;
  for (const std::string& feed : config_.feeds) {
    auto answer = http_->send({"GET", feed, {{"Accept", "application/json"}}}, stop);
    if (!answer) {
      last_error = answer.error();
      continue;
    }
    if (answer->status < 200 || answer->status > 299) {
      last_error = fmt::format("the feed answered HTTP {}", answer->status);
      continue;
    }
    auto manifest = read_manifest(answer->body, config_.platform);
    if (!manifest) return std::unexpected(manifest.error());
    if (compare_versions(*parse_version(manifest->version), *parse_version(config_.current_version)) <= 0)
      return std::optional<ReleaseRecord>{};
    if (!manifest->package) return std::unexpected(fmt::format("the feed has no package for {}", config_.platform));
    return std::optional<ReleaseRecord>(ReleaseRecord{manifest->version, config_.current_version,
                                                      std::move(manifest->notes), std::move(manifest->raw),
                                                      std::move(manifest->package->url),
                                                      std::move(manifest->package->signature)});
  }
  return std::unexpected(last_error);
}

std::expected<void, std::string> Updater::download_and_install(const ReleaseRecord& release,
                                                               const InstallCallbacks& callbacks,
                                                               std::stop_token stop) const {
  if (!config_.install_folder) return std::unexpected(std::string("the installed folder is not known"));
  const std::filesystem::path installed = *config_.install_folder;
  if (!is_https(release.download_url)) return std::unexpected(fmt::format("the package address {} is not https", release.download_url));
  // Read before anything is fetched: a malformed signature costs no download.
  const auto signature = read_package_signature(release.signature);
  if (!signature) return std::unexpected(fmt::format("the package's signature is not valid: {}", signature.error()));
  auto staging = Staging::create(installed);
  if (!staging) return std::unexpected(staging.error());
  const std::filesystem::path package = staging->path() / "package.tar.gz";
  OutputFile out(package);
  if (!out.is_open()) {
    return std::unexpected(fmt::format("cannot create {}: {}", package.string(), core::errno_text(out.error())));
  }
  bool written = true;
  auto fetched = http_->download(
      release.download_url,
      [&](std::string_view bytes, std::optional<std::uint64_t> total) {
        if (!out.write(bytes)) return written = false;
        if (callbacks.on_piece) callbacks.on_piece(bytes.size(), total);
        return true;
      },
      config_.timeout, stop);
  if (!written) return std::unexpected(fmt::format("cannot write {}: {}", package.string(), core::errno_text(out.error())));
  if (!fetched) return std::unexpected(fmt::format("cannot download the package: {}", fetched.error()));
  if (!out.close()) {
    return std::unexpected(fmt::format("cannot write {}: {}", package.string(), core::errno_text(out.error())));
  }
  if (callbacks.on_downloaded) callbacks.on_downloaded();
  if (auto verified = verify_package(package, *signature, key_); !verified) return verified;
  const std::filesystem::path fresh = staging->path() / "new";
  if (auto unpacked = unpack_package(package, fresh); !unpacked) return unpacked;
  return switch_folders(fresh, installed);
}

}  // namespace lv::updates
