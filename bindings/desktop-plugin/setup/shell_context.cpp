/*
 * Turns the build's settings into a checked ShellContext and answers questions from a finished
 * one. The defaults are gathered first, build_shell_context validates them and gives back either a
 * filled context or an error text, and the remaining functions only read that context. The checks
 * matter later on: the avatar host is pasted into the page policy, and the site is compared as a
 * plain text prefix.
 */
#include "bindings/desktop-plugin/setup/shell_context.hpp"

#include <fmt/format.h>

#include "bindings/desktop-plugin/shell/build_settings.hpp"
#include "bindings/desktop-plugin/shell/shell_host.hpp"
#include "core/app_paths/app_paths.hpp"

#ifndef LV_AVATAR_HOST
#define LV_AVATAR_HOST "googleusercontent.com"
#endif
#ifndef LV_DEV_SERVER
#define LV_DEV_SERVER 0
#endif

namespace lv::setup {
namespace {

constexpr int kWindowWidth = 1472;
constexpr int kWindowHeight = 900;
constexpr int kWindowMinWidth = 960;
constexpr int kWindowMinHeight = 600;

// Lower-case letters, digits, dots and hyphens pass, so "a.com:80" fails on its colon and "A.com"
// on its capital. A space or semicolon must not get through, since either would change the policy
// text the host is inserted in.
bool plain_host(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
  return host.front() != '.' && host.back() != '.';
}

}  // namespace

ContextSettings default_context_settings() {
  return {std::string(shell::product_name()), std::string(shell::app_version()), std::string(app_paths::app_identifier()),
          fmt::format("https://{}", shell::web_host()), LV_AVATAR_HOST, LV_DEV_SERVER != 0};
}

std::expected<ShellContext, std::string> build_shell_context(const ContextSettings& settings) {
  constexpr std::string_view kHttps = "https://";
  std::string site = settings.product_site;
  while (!site.empty() && site.back() == '/') site.pop_back();
  const std::string_view site_host = std::string_view(site).substr(std::min(site.size(), kHttps.size()));
  if (!site.starts_with(kHttps) || !plain_host(site_host.substr(0, site_host.find('/'))))
    return std::unexpected(fmt::format("malformed product site `{}`", settings.product_site));
  if (!plain_host(settings.avatar_host))
    return std::unexpected(fmt::format("malformed avatar host `{}`", settings.avatar_host));
  if (settings.identifier.empty()) return std::unexpected(std::string("empty application identifier"));
  if (settings.product_name.empty() || settings.version.empty())
    return std::unexpected(std::string("empty product name or version"));

  ShellContext c;
  c.product_name = settings.product_name;
  c.version = settings.version;
  c.identifier = settings.identifier;
  c.window = {std::string(shell::kMainWindow), "index.html", settings.product_name, kWindowWidth, kWindowHeight, kWindowMinWidth,
              kWindowMinHeight, true};
  c.csp = {
      "default-src 'self'",
      fmt::format("img-src 'self' data: blob: https://{0} https://*.{0}", settings.avatar_host),
      "style-src 'self' 'unsafe-inline'",
      // The command channel is the web channel's transport, which is no URL;
      // meshes come over their scheme, or its pseudo-host over HTTP.
      fmt::format("connect-src 'self' {0}: http://{0}.localhost", kMeshScheme),
      "object-src 'none'",
      "base-uri 'none'",
      "form-action 'none'",
      "frame-ancestors 'none'",
  };
  c.permissions.product_site = site;
  c.deep_link_scheme = std::string(kDeepLinkScheme);
  c.dev_server = settings.dev_server;
  return c;
}

std::string csp_text(const ShellContext& context) {
  std::string out;
  for (const std::string& d : context.csp) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

std::string csp_meta_text(const ShellContext& context) {
  std::string out;
  for (const std::string& d : context.csp) {
    // The separator depends on what is already written, so a skipped directive leaves no empty
    // place between two others.
    if (d.starts_with("frame-ancestors")) continue;
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

bool url_opener_allows(const ShellContext& context, std::string_view url) {
  const std::string& site = context.permissions.product_site;
  if (site.empty() || !url.starts_with(site)) return false;
  if (url.size() == site.size()) return true;
  const char next = url[site.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace lv::setup
