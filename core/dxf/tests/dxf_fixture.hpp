/*
 * Builds DXF input from helpers that return lists of groups, joined with + and turned into bytes
 * only at the end. Entity and table helpers feed section(), entities_file() adds the ENTITIES
 * section and the closing EOF, and ascii_dxf() or binary_dxf() serialises the result. Values stay
 * text until then, so one drawing can be written in both forms.
 */
#pragma once
// Hand-built DXF files for the tests and benchmarks: one list of groups
// written in the ASCII form or in the binary form, with each value stored in
// the binary type of its group code.

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace lv::dxf::testing {

struct G {
  int code;
  std::string value;
};
using Groups = std::vector<G>;

// Found by argument-dependent lookup through G, so code outside this namespace can join groups
// without a using declaration. The left list is taken by value and extended.
inline Groups operator+(Groups a, const Groups& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Low byte first, keeping only the lowest bytes. A negative number cast to 64 bits therefore keeps
// its two's complement form: -5 in 2 bytes is FB FF.
inline void put_le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Writes groups in either form; in the binary form each value is stored in
// the type of its code's range (numbers parsed from the value text).
class FixtureWriter {
 public:
  explicit FixtureWriter(bool binary, std::string_view eol = "\n") : binary_(binary), eol_(eol) {
    // The explicit length keeps the closing NUL, which a plain C string assignment would drop.
    if (binary_) out_.assign("AutoCAD Binary DXF\r\n\x1a\0", 22);
  }

  void group(int code, std::string_view value) {
    if (!binary_) {
      // Codes right-aligned in three characters, as CAD programs write them.
      fmt::format_to(std::back_inserter(out_), "{:>3}", code);
      out_ += eol_;
      out_ += value;
      out_ += eol_;
      return;
    }
    const auto c = static_cast<std::uint32_t>(code);
    put_le(out_, c, 2);
    // strtod and strtoll need a terminated string, which a string_view does not promise. Text that
    // is not a number is stored as 0.
    const std::string v(value);
    switch (kind(c)) {
      case 'r': put_le(out_, std::bit_cast<std::uint64_t>(std::strtod(v.c_str(), nullptr)), 8); break;
      case 's': put_le(out_, static_cast<std::uint64_t>(std::strtoll(v.c_str(), nullptr, 10)), 2); break;
      case 'i': put_le(out_, static_cast<std::uint64_t>(std::strtoll(v.c_str(), nullptr, 10)), 4); break;
      case 'l': put_le(out_, static_cast<std::uint64_t>(std::strtoll(v.c_str(), nullptr, 10)), 8); break;
      case 'b': put_le(out_, static_cast<std::uint64_t>(std::strtoll(v.c_str(), nullptr, 10)), 1); break;
      case 'c':
        // Chunks carry one length byte and no terminator, so a value must not exceed 255 bytes.
        out_ += static_cast<char>(v.size());
        out_ += v;
        break;
      default:
        out_ += v;
        out_ += '\0';
    }
  }
  // Skips the text round trip in the binary form and writes 8 bytes whatever the code, so the code
  // must be one that kind() maps to 'r'.
  void real(int code, double value) {
    if (binary_) {
      put_le(out_, static_cast<std::uint32_t>(code), 2);
      put_le(out_, std::bit_cast<std::uint64_t>(value), 8);
    } else {
      group(code, fmt::format("{}", value));
    }
  }
  void integer(int code, std::int64_t value) { group(code, fmt::format("{}", value)); }

  std::string& text() { return out_; }
  std::size_t size() const { return out_.size(); }

 private:
  // Storage type by group code: 62 gives 's' (16 bits), 90 gives 'i' (32 bits), and 8 matches no
  // range and gives 't', a NUL-terminated string. The ranges do not overlap, so the order of the
  // tests is free.
  static char kind(std::uint32_t c) {
    auto in = [c](std::uint32_t lo, std::uint32_t hi) { return c >= lo && c <= hi; };
    if (in(10, 59) || in(110, 149) || in(210, 239) || in(460, 469) || in(1010, 1059)) return 'r';
    if (in(60, 79) || in(170, 179) || in(270, 289) || in(370, 389) || in(400, 409) || in(1060, 1070)) return 's';
    if (in(90, 99) || in(420, 429) || in(440, 449) || c == 1071) return 'i';
    if (in(160, 169) || in(450, 459)) return 'l';
    if (in(290, 299)) return 'b';
    if (in(310, 319) || c == 1004) return 'c';
    return 't';
  }

  bool binary_;
  std::string eol_;
  std::string out_;
};

inline std::string write_groups(const Groups& groups, bool binary, std::string_view eol = "\n") {
  FixtureWriter w(binary, eol);
  for (const G& g : groups) w.group(g.code, g.value);
  return std::move(w.text());
}

// Plain codes (no padding) in the ASCII form.
inline std::string ascii_dxf(const Groups& groups, std::string_view eol = "\n") {
  std::string out;
  for (const G& g : groups) {
    out += std::to_string(g.code);
    out += eol;
    out += g.value;
    out += eol;
  }
  return out;
}

inline std::string binary_dxf(const Groups& groups) { return write_groups(groups, true); }

inline Groups section(std::string_view name, const Groups& body) {
  Groups g{{0, "SECTION"}, {2, std::string(name)}};
  g.insert(g.end(), body.begin(), body.end());
  g.push_back({0, "ENDSEC"});
  return g;
}

inline Groups header_insunits(int code) { return section("HEADER", {{9, "$INSUNITS"}, {70, std::to_string(code)}}); }

// Each entry lists a layer's groups without the leading 0/LAYER, which is added here.
inline Groups layer_table(std::initializer_list<Groups> entries) {
  Groups body{{0, "TABLE"}, {2, "LAYER"}, {70, std::to_string(entries.size())}};
  for (const Groups& e : entries) {
    body.push_back({0, "LAYER"});
    body.insert(body.end(), e.begin(), e.end());
  }
  body.push_back({0, "ENDTAB"});
  return section("TABLES", body);
}

inline Groups eof() { return {{0, "EOF"}}; }

// A file of the given entity groups, with optional sections before them.
inline Groups entities_file(const Groups& entities, const Groups& before = {}) {
  return before + section("ENTITIES", entities) + eof();
}

// The shortest decimal text that reads back as the same double.
inline std::string num(double x) { return fmt::format("{}", x); }

inline Groups line(double x1, double y1, double x2, double y2, std::string_view layer = "0") {
  return {{0, "LINE"},
          {8, std::string(layer)},
          {10, num(x1)},
          {20, num(y1)},
          {11, num(x2)},
          {21, num(y2)}};
}

inline Groups circle(double cx, double cy, double r, std::string_view layer = "0") {
  return {{0, "CIRCLE"}, {8, std::string(layer)}, {10, num(cx)}, {20, num(cy)},
          {40, num(r)}};
}

}  // namespace lv::dxf::testing
