#pragma once
// Values the build fixes for the desktop program (CMake cache settings of
// this module): its version, the build's commit and date, the support mail
// address, the two hosts downloads may come from and the web site that
// lists the licence notices.

#include <string_view>

namespace lv::shell {

std::string_view app_version();       // "0.5.2"
std::string_view product_name();      // "Lumovessa"
std::string_view build_commit();      // nine hexadecimal characters, or empty
std::string_view build_date();        // year-month-day, or empty
std::string_view support_address();   // the support mail address
std::string_view download_host();     // the product's download host, lower case
std::string_view web_host();          // the product's main web domain, lower case
std::string_view notices_site();      // where the full licence list is

}  // namespace lv::shell
