/*
 * Returns the build's fixed values as string views; apart from the product name, they come from
 * LV_ macros that must be defined when this is compiled.
 */
#include "bindings/desktop-plugin/shell/build_settings.hpp"

namespace lv::shell {

std::string_view app_version() { return LV_APP_VERSION; }
std::string_view product_name() { return "Lumovessa"; }
std::string_view build_commit() { return LV_BUILD_COMMIT; }
std::string_view build_date() { return LV_BUILD_DATE; }
std::string_view support_address() { return LV_SUPPORT_ADDRESS; }
std::string_view download_host() { return LV_DOWNLOAD_HOST; }
std::string_view web_host() { return LV_WEB_HOST; }
std::string_view notices_site() { return LV_NOTICES_SITE; }

}  // namespace lv::shell
