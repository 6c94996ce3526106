// read_dxf on any bytes. An odd first byte puts the binary sentinel in
// front of the rest, so that both forms are explored.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/dxf/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool binary = (data[0] & 1) != 0;
  std::string bytes;
  if (binary) bytes.assign(lv::dxf::kBinarySentinel);
  bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
  auto drawing = lv::dxf::read_dxf(bytes);
  if (drawing && drawing->shapes.size() > lv::dxf::kMaxDxfShapes) __builtin_trap();
  return 0;
}
