// Arbitrary bytes as the STL of a 3MF or OBJ export: an error or a file,
// never a crash; a file is a ZIP package or OBJ text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/mesh_export/mesh_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> stl(data, data + size);
  using lv::mesh_export::ExportFormat;
  const auto package = lv::mesh_export::finish_mesh_export(ExportFormat::ThreeMf, stl, "fuzz & <model>");
  if (package && (package->size() < 4 || std::memcmp(package->data(), "PK\x03\x04", 4) != 0)) std::abort();
  const auto obj = lv::mesh_export::finish_mesh_export(ExportFormat::Obj, stl, "fuzz model");
  static constexpr char kFirstLine[] = "# Lumovessa OBJ export (units: mm)\no fuzz_model\nv ";
  if (obj && (obj->size() < sizeof kFirstLine - 1 || std::memcmp(obj->data(), kFirstLine, sizeof kFirstLine - 1) != 0)) {
    std::abort();
  }
  if (package.has_value() != obj.has_value()) std::abort();
  return 0;
}
