// Arbitrary bytes as a STEP file: loading never crashes or hangs; a loaded
// model resolves every curve, surface, placement and point id it holds
// through the lookups geometry conversion uses, to a record or an error
// value; every resolved curve and surface converts or is refused, into the
// reader's geometry and on into kernel geometry; every face's edges convert
// between their vertices and get their polylines on the face's surface.
// Internal faults (KernelFault, caught by every operation's guard) are
// allowed; anything else escaping is a finding.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/io/step_convert.hpp"
#include "kernel/io/step_kernel_geometry.hpp"
#include "kernel/io/step_load.hpp"
#include "kernel/io/step_resolve.hpp"
#include "kernel/io/tests/step_face_walk.hpp"

namespace {

template <class Table>
void collect(const Table& table, std::vector<std::uint64_t>& ids) {
  for (const auto& e : table) ids.push_back(e.id);
}

// Runs f as an operation's guard would: an internal fault ends it.
template <class F>
void guarded(const F& f) {
  try {
    f();
  } catch (const lv::core::KernelFault&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto model = lv::io::load_step(bytes);
  if (!model) {
    (void)lv::io::step_load_error_text(model.error());
    return 0;
  }
  const lv::io::StepModel& m = *model;
  std::vector<std::uint64_t> ids;
  collect(m.cartesian_point, ids);
  collect(m.axis2_placement_2d, ids);
  collect(m.axis2_placement_3d, ids);
  collect(m.line, ids);
  collect(m.polyline, ids);
  collect(m.b_spline_curve_with_knots, ids);
  collect(m.bezier_curve, ids);
  collect(m.quasi_uniform_curve, ids);
  collect(m.uniform_curve, ids);
  collect(m.rational_bspline_curves, ids);
  collect(m.circle, ids);
  collect(m.ellipse, ids);
  collect(m.hyperbola, ids);
  collect(m.parabola, ids);
  collect(m.pcurve, ids);
  collect(m.surface_curve, ids);
  collect(m.plane, ids);
  collect(m.spherical_surface, ids);
  collect(m.cylindrical_surface, ids);
  collect(m.toroidal_surface, ids);
  collect(m.degenerate_toroidal_surface, ids);
  collect(m.conical_surface, ids);
  collect(m.b_spline_surface_with_knots, ids);
  collect(m.uniform_surface, ids);
  collect(m.quasi_uniform_surface, ids);
  collect(m.bezier_surface, ids);
  collect(m.rational_bspline_surfaces, ids);
  collect(m.surface_of_linear_extrusion, ids);
  collect(m.surface_of_revolution, ids);
  for (const std::uint64_t id : ids) {
    if (const auto curve = lv::io::resolve_geometry_holder(m, id)) {
      guarded([&] {
        if (const auto converted = lv::io::convert_step_curve(*curve)) {
          (void)lv::io::step_curve_to_curve(*converted);
        }
      });
    }
    if (const auto surface = lv::io::resolve_surface_by_id(m, id)) {
      guarded([&] {
        if (const auto converted = lv::io::convert_step_surface(*surface)) {
          (void)lv::io::step_surface_to_surface(*converted);
        }
      });
    }
    (void)lv::io::owned_by_id<lv::io::step_types::Axis2Placement>(m, id);
    (void)lv::io::find_holder_by_id(m, id);
  }
  (void)lv::io::test::walk_faces(m, {.uv_polylines = true, .tolerance = 1e-2},
                                 [](const auto& f) { guarded(f); });
  // Inline curves and surfaces of faces and edges resolve in place.
  for (const auto& e : m.edge_curve) {
    if (const auto* c = e.value.edge_geometry.owned()) (void)lv::io::resolve_inline_curve(m, *c);
  }
  for (const auto& f : m.advanced_face) {
    if (const auto* s = f.value.face_geometry.owned()) (void)lv::io::resolve_inline_surface(m, *s);
  }
  for (const auto& t : m.item_defined_transformation) {
    (void)lv::io::resolve_axis2_placement(m, t.value.transform_item_1);
  }
  return 0;
}
