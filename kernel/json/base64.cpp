/*
 * Moves six-bit groups through a 32-bit integer, from characters to bytes and back. The decoder
 * looks each character up in a 256-entry table built at compile time, where a negative entry means
 * skip or fail. The encoder has its own alphabet, so its "-" and "_" are refused by the decoder.
 */
#include "kernel/json/base64.hpp"

#include <array>

namespace lv::json {

namespace {

constexpr int kSkip = -2;
constexpr int kInvalid = -1;

constexpr std::array<int, 256> make_table() {
  std::array<int, 256> t{};
  // Zero is the value of "A", so unused entries need an explicit mark.
  for (int& v : t) v = kInvalid;
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = i;
    t['a' + i] = 26 + i;
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = 52 + i;
  t['+'] = 62;
  t['/'] = 63;
  for (char c : {'\t', '\n', '\f', '\r', ' ', '='}) t[static_cast<unsigned char>(c)] = kSkip;
  return t;
}

constexpr std::array<int, 256> kTable = make_table();

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int held = 0;
  for (char ch : text) {
    const int v = kTable[static_cast<unsigned char>(ch)];
    if (v == kSkip) continue;
    if (v == kInvalid) return std::nullopt;
    // Old bits may run off the top, since only the lowest `held` bits still count. "TW" gives 19
    // and 22: bits = 1238, held = 12, and 1238 >> 4 yields byte 77.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<std::uint8_t>((bits >> held) & 0xFF));
    }
  }
  return out;
}

std::string encode_base64url(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Rounds 4n/3 up: 32 bytes give 130 / 3 = 43.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(v >> shift) & 0x3F]);
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    // Absent bytes stay zero: a lone 0xFF becomes 0xFF0000 and gives "_w".
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (left == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    // One byte gives two characters, two bytes give three.
    for (std::size_t k = 0; k <= left; ++k) out.push_back(kAlphabet[(v >> (18 - 6 * k)) & 0x3F]);
  }
  return out;
}

}  // namespace lv::json
