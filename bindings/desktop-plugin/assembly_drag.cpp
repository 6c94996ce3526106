#include "bindings/desktop-plugin/assembly_drag.hpp"

#include <utility>

#include "kernel/json/record.hpp"

namespace lv::desktop_plugin {
namespace {

std::expected<core::Point3, json::JsonError> read_point3(const json::JsonValue& v) {
  auto xyz = json::read_fixed_array<double, 3>(v, [](const json::JsonValue& e) { return json::read_f64(e); });
  if (!xyz) return std::unexpected(std::move(xyz.error()));
  return core::Point3{(*xyz)[0], (*xyz)[1], (*xyz)[2]};
}

}  // namespace

std::expected<AssemblyDrag, std::string> read_assembly_drag(const json::JsonValue& value) {
  static const json::RecordSpec spec{.name = "AssemblyDrag", .members = {{"component"}, {"grab"}, {"target"}}};
  json::RecordReader r(value, spec);
  AssemblyDrag drag;
  drag.component = r.field<std::string>("component");
  drag.grab = r.field_with<core::Point3>("grab", read_point3);
  drag.target = r.field_with<core::Point3>("target", read_point3);
  auto done = r.finish(std::move(drag));
  if (!done) return std::unexpected(std::move(done.error().message));
  return std::move(*done);
}

}  // namespace lv::desktop_plugin
