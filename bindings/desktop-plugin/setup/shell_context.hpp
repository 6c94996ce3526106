#pragma once
// The shell context: what the desktop window is and what its page may do,
// as data the Qt host applies. Built once at start-up (on a thread with an
// 8 MiB stack) before the window opens.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace lv::setup {

inline constexpr std::string_view kPackageName = "lumovessa-desktop";
inline constexpr std::string_view kPackageDescription = "Lumovessa desktop app (macOS, Windows)";
// The program's own URL scheme (the sign-in callback "lumovessa://auth/callback").
inline constexpr std::string_view kDeepLinkScheme = "lumovessa";
// The scheme the page and its assets are served from, and the mesh scheme.
inline constexpr std::string_view kPageScheme = "lvapp";
inline constexpr std::string_view kPageOrigin = "lvapp://localhost";
inline constexpr std::string_view kMeshScheme = "kmesh";
inline constexpr std::string_view kDevServerUrl = "http://localhost:1420/";

struct WindowConfig {
  std::string label;
  std::string page;  // the page's path among the assets
  std::string title;
  int width = 0;  // default inner size, logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
};

// What the page may reach besides the program's own commands.
struct PagePermissions {
  // The product web site: it and every address below it open in the browser.
  std::string product_site;
  bool set_full_screen = true;
  bool start_window_drag = true;
  // Dialogs, relaunch, updates and sign-in callbacks are reached only
  // through the program's own commands, never directly.
};

struct ShellContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig window;
  // The content-security policy, directive by directive.
  std::vector<std::string> csp;
  PagePermissions permissions;
  std::string deep_link_scheme;
  // Set when the build loads the page from the development server.
  bool dev_server = false;
};

// Build settings the context is made from; the defaults come from CMake.
struct ContextSettings {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string product_site;  // "https://host[/path]"; the product's web domain by default
  std::string avatar_host;   // the sign-in provider's avatar host
  bool dev_server = false;
};

ContextSettings default_context_settings();

// The context, or the reason a built-in value is malformed.
std::expected<ShellContext, std::string> build_shell_context(const ContextSettings& settings = default_context_settings());

// The policy as one header value: directives joined by "; ".
std::string csp_text(const ShellContext& context);
// The policy as a meta element can carry it: "frame-ancestors" is ignored
// there, so it is left out (no other page frames ours: navigation never
// leaves the page's scheme).
std::string csp_meta_text(const ShellContext& context);

// Whether the page may open this address in the browser: the product site
// itself or an address below it (path, query or fragment after it).
bool url_opener_allows(const ShellContext& context, std::string_view url);
// The page's answer when it asks for an address it may not open.
inline constexpr std::string_view kUrlRefusedFormat = "opening {} is not allowed";

}  // namespace lv::setup
