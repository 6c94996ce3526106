#pragma once
// The program's UTF-8 text as Qt's string, for every source of the window.

#include <QString>
#include <string_view>

namespace lv::desktop {

inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace lv::desktop
