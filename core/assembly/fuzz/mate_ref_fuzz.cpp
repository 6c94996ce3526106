// Mate references come from assembly files and commands: any JSON must read
// to a reference or an error, and a reference must resolve, on an exact
// body, a mesh-only body, an assembly of two bodies and a model without
// bodies, to geometry or a message, never a crash. A resolved primitive's
// directions are unit vectors.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/assembly/mate_resolution.hpp"
#include "kernel/json/json.hpp"

namespace {

using namespace lv;
using namespace lv::assembly;

ModelBody body_of(const interface::Kernel& kernel, api::BodyHandle handle, std::string id, bool exact) {
  ModelBody b;
  b.id = std::move(id);
  b.mesh = kernel.modeler().tessellate_body(handle, 0.1).value();
  b.bbox = kernel.modeler().bounding_box(handle).value();
  b.exact = exact;
  if (exact) b.handle = std::move(handle);
  return b;
}

struct Models {
  interface::KernelObject kernel;
  ComponentModel exact;
  ComponentModel mesh;
  ComponentModel assembly;
  ComponentModel empty;
  Models() {
    const interface::Modeler& m = kernel.modeler();
    const api::BodyHandle boss = m.boolean(m.make_box({0, 0, 0}, {20, 20, 5}).value(),
                                           m.make_cylinder({10, 10, 5}, {0, 0, 1}, 4, 6).value(),
                                           boolean::BooleanOp::Union)
                                     .value();
    exact.name = "boss";
    exact.bodies = {body_of(kernel, boss, "b0", true)};
    mesh.name = "bolt";
    mesh.kind = ModelKind::Step;
    mesh.bodies = {body_of(kernel, m.make_sphere({0, 0, 0}, 5).value(), "b0", false)};
    assembly.name = "sub";
    assembly.kind = ModelKind::Assembly;
    assembly.bodies = {exact.bodies[0], body_of(kernel, m.make_box({50, 0, 0}, {60, 10, 10}).value(), "c2.b0", false)};
    empty.name = "empty";
  }
};

bool unit(const core::Vector3& v) { return std::fabs(core::magnitude(v) - 1.0) < 1e-9; }

void check(const std::expected<MateGeometry, std::string>& g) {
  if (!g) return;
  bool ok = true;
  if (const auto* p = std::get_if<measure::MatePlane>(&g->primitive)) ok = unit(p->normal);
  if (const auto* a = std::get_if<measure::MateAxis>(&g->primitive)) ok = unit(a->direction);
  if (const auto* c = std::get_if<measure::MateCircle>(&g->primitive)) ok = unit(c->normal);
  if (!ok) __builtin_trap();
  (void)reference_kind_name(g->primitive, g->label);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Models models;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = json::read_raw_json_value(text);
  if (!value) return 0;
  const auto ref = mate_ref_from_value(*value);
  if (!ref) return 0;
  const part::ParameterScope scope{{{"w", 4.0}}, {}};
  for (const ComponentModel* model : {&models.exact, &models.mesh, &models.assembly, &models.empty}) {
    check(resolve_mate_ref(models.kernel, *model, *ref, scope));
    (void)resolve_cam_faces(models.kernel, *model, *ref, scope);
  }
  return 0;
}
