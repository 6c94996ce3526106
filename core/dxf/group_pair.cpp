/*
 * Appends a group to the caller's text; codes over three digits, like 1001, stay whole.
 */
#include "core/dxf/group_pair.hpp"

#include <iterator>

#include <fmt/format.h>

namespace lv::dxf {

void append_group_pair(std::string& out, int code, std::string_view value) {
  fmt::format_to(std::back_inserter(out), "{:>3}\n", code);
  out += value;
  out += '\n';
}

}  // namespace lv::dxf
