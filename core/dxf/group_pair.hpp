#pragma once
// The one line form of an ASCII DXF file: the group code right-aligned in
// three characters, a line feed, the value, a line feed ("  0\nSECTION\n").

#include <string>
#include <string_view>

namespace lv::dxf {

void append_group_pair(std::string& out, int code, std::string_view value);

}  // namespace lv::dxf
