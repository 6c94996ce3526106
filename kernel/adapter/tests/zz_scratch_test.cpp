/*
 * Prints diagnostics about solids for a person to read; the tests make no assertions. One test
 * reads STEP samples back in, the other builds primitives and booleans, and both pass each body to
 * dump, which exports it and lists its faces with the kinds of their edge curves. The
 * tilted-cylinder cut also goes through probe, which measures its intersection curves against the
 * surfaces they should lie on.
 */
#include <gtest/gtest.h>
#include <fstream>
#include <fmt/format.h>
#include "kernel/adapter/step_export.hpp"
#include "kernel/adapter/step_import.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/transform_body.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/geometry/kind_names.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/io/step_edge_form.hpp"

namespace lv::adapter {
namespace {
using core::Point3; using core::Vector3;
void dump(const api::BodyHandle& b, const std::string& name) {
  auto text = export_step(std::vector{b}, name).value();
  // The stream creates no directories, so /tmp/stepx has to exist for the file to appear; the
  // printout goes on either way.
  std::ofstream(fmt::format("/tmp/stepx/{}.step", name)) << text;
  auto m = body_mass_properties(b).value();
  const auto& s = topology::solid_of(b).value()->boundaries;
  std::size_t faces = 0; for (auto& sh : s) faces += sh.faces.size();
  fmt::print("{} volume {:.12g} faces {} bytes {}\n", name, m.volume, faces, text.size());
  for (auto& sh : s) for (auto& f : sh.faces) {
    fmt::print("  face {}", geometry::surface_kind_name(f.surface()));
    // Names are picked by variant index, so n must keep the order of the curve variant's
    // alternatives. An intersection curve adds its leader's kind in brackets, with "+b" when
    // boundary0 is set.
    for (auto& w : f.boundaries) for (auto& e : w.edges) { auto c = e.curve(); const char* n[] = {"line","bspline","nurbs","pcurve","icurve"}; fmt::print(" {}", n[c.index()]); if (auto* ic = std::get_if<geometry::IntersectionCurve>(&static_cast<const geometry::Curve::variant&>(c))) fmt::print("[{}{}]", n[ic->leader->index()], ic->boundary0 ? "+b":""); }
    fmt::print("\n");
  }
}
// Fits only bodies cut by the cylinder of the Dump test: its axis point (5, 5, -2), direction
// (0.3, 0.2, 1) and radius 2 are repeated here and must change with it.
void probe(const api::BodyHandle& b) {
  const auto& s = topology::solid_of(b).value()->boundaries;
  for (auto& sh : s) for (auto& f : sh.faces) for (auto& w : f.boundaries) for (auto& e : w.edges) {
    auto c = e.curve();
    auto* ic = std::get_if<geometry::IntersectionCurve>(&static_cast<const geometry::Curve::variant&>(c));
    if (!ic) continue;
    auto [t0, t1] = geometry::curve_range_tuple(c);
    double worst0 = 0, worst1 = 0;
    // 21 evenly spaced samples, both ends of the range included.
    for (int k = 0; k <= 20; ++k) {
      auto p = geometry::curve_subs(c, t0 + (t1 - t0) * k / 20.0);
      auto uv0 = geometry::surface_search_nearest_parameter(*ic->surface0, p, std::nullopt, 100);
      auto uv1 = geometry::surface_search_nearest_parameter(*ic->surface1, p, std::nullopt, 100);
      if (uv0) worst0 = std::max(worst0, core::distance(p, geometry::surface_subs(*ic->surface0, uv0->first, uv0->second)));
      const core::Vector3 a = core::normalize(core::Vector3{0.3, 0.2, 1});
      const core::Vector3 w = p - core::Point3{5, 5, -2};
      // Distance to the axis minus the radius: removing from w its part along the unit vector a
      // leaves the perpendicular offset.
      worst1 = std::max(worst1, std::fabs(core::magnitude(w - a * core::dot(w, a)) - 2.0));
    }
    double tol = 1e-9;
    bool conic = false;
    // Loosens tenfold from 1e-9 and stops at the first tolerance that yields a conic; when none
    // does, the printed tolerance is merely where the loop ended, and conic is false.
    for (; tol < 1e-2; tol *= 10) if (io::step_conic_of(c, tol)) { conic = true; break; }
    fmt::print("ic range {} {} off0 {:.3g} off1 {:.3g} conic at {:.0e} {}\n", t0, t1, worst0, worst1, tol, conic);
  }
}
TEST(Scratch, Samples) {
  for (const char* f : {"loft3_bspline", "revolve_bspline", "box_fillet12", "cyl_rim_fillet", "steinmetz", "cyl_union_cyl", "torus", "cone", "box_cut_sphere", "plate_hole_cut"}) {
    std::ifstream in(fmt::format("/work/shared/step-samples/{}.step", f));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto imported = import_step(text).value();
    dump(imported.bodies.front().body, fmt::format("rt_{}", f));
  }
}
TEST(Scratch, Dump) {
  using boolean::BooleanOp;
  auto box = modeling::make_box({0,0,0},{10,10,10}).value();
  auto cyl = modeling::make_cylinder({5,5,-2},{0.3,0.2,1},2,14).value();
  dump(cyl, "cyl");
  dump(boolean::boolean(box, cyl, BooleanOp::Cut).value(), "box_cut_tilted_cyl");
  probe(boolean::boolean(box, cyl, BooleanOp::Cut).value());
  dump(boolean::boolean(box, cyl, BooleanOp::Union).value(), "box_union_tilted_cyl");
  auto s1 = modeling::make_sphere({0,0,0},5).value();
  auto s2 = modeling::make_sphere({6,0,0},4).value();
  dump(s1, "sphere");
  dump(boolean::boolean(s1, s2, BooleanOp::Union).value(), "sphere_union");
  // The box's corners lie 5.196 from the centre, outside the radius of 5, and its edge midpoints
  // 4.243, inside, so the sphere trims only the corners.
  auto box2 = modeling::make_box({-3,-3,-3},{3,3,3}).value();
  dump(boolean::boolean(s1, box2, BooleanOp::Intersect).value(), "sphere_box");
}
}
}
