#pragma once
// Whole files for the tests: their bytes read back, or written in one go.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace lv::test_support {

// The bytes of the file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the bytes to the file, replacing what it held.
inline void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace lv::test_support
