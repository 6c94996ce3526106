// The Surface kind's view of T-spline surfaces, over the T-mesh code.

#include "kernel/geometry/tspline_kind_fwd.hpp"
#include "kernel/geometry/tspline_surface.hpp"

namespace lv::geometry::tspline_kind {

core::Point3 subs(const TsplineSurface& s, double u, double v) { return tspline_surface_subs(s, u, v); }

// Uses the numeric entry point because tspline_surface_eval throws for orders above 2.
core::Vector3 der_mn(const TsplineSurface& s, std::size_t m, std::size_t n, double u, double v) {
  return tspline_surface_numeric_ders(s, m, n, u, v);
}

// The axes are swapped in a copy, so s keeps its own mesh unchanged.
Box<TsplineSurface> inverted(const TsplineSurface& s) { return Box<TsplineSurface>(tspline_surface_inverted(s)); }

Box<TsplineSurface> transformed(const TsplineSurface& s, const core::Matrix4& m) {
  return Box<TsplineSurface>(tspline_surface_transformed(s, m));
}

// The knot-vector cache is not part of the content, so evaluating a surface does not alter its
// hash.
void hash_content(const TsplineSurface& s, ByteSink sink) { tmesh_hash_content(s.mesh(), sink); }

}  // namespace lv::geometry::tspline_kind
