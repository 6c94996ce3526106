/*
 * Reads a dragged component and its two points through one record reader. Failures of single
 * fields are not tested where they arise: finish() decides, so the drag counts only after it.
 */
#include "bindings/desktop-plugin/assembly_drag.hpp"

#include <utility>

#include "kernel/json/record.hpp"

namespace lv::desktop_plugin {
namespace {

constexpr auto read_point3 = json::read_coordinates<core::Point3, 3>;

}  // namespace

std::expected<AssemblyDrag, std::string> read_assembly_drag(const json::JsonValue& value) {
  // Built once and shared by all calls; the member order is also the array form's.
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
