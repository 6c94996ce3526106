#pragma once
// Text for XML attributes and content, shared by every XML writer (3MF model
// parts, SVG drawings).

#include <string>
#include <string_view>

namespace lv::mesh_export {

// "&" as "&amp;", "<" as "&lt;", ">" as "&gt;" and the double quote as
// "&quot;"; the apostrophe and every other character copied unchanged.
// What XML 1.0 cannot hold at all is written as "?", one per character or
// stray byte, since a reader refuses the whole file for it: the controls
// below U+0020 other than tab, line feed and carriage return, U+FFFE,
// U+FFFF, and bytes that are not well-formed UTF-8.
std::string xml_escape(std::string_view text);

// The same, appended to `out`.
void append_xml_escaped(std::string& out, std::string_view text);

}  // namespace lv::mesh_export
