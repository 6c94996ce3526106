#pragma once
// The file formats a model can be exported to, in their fixed order.

#include <cstdint>
#include <string_view>

namespace lv::mesh_export {

enum class ExportFormat : std::uint8_t { Step, Stl, ThreeMf, Obj };

// The format's default file extension, without the dot: "step", "stl",
// "3mf", "obj".
constexpr std::string_view default_extension(ExportFormat format) noexcept {
  switch (format) {
    case ExportFormat::Step: return "step";
    case ExportFormat::Stl: return "stl";
    case ExportFormat::ThreeMf: return "3mf";
    case ExportFormat::Obj: return "obj";
  }
  return "step";
}

}  // namespace lv::mesh_export
