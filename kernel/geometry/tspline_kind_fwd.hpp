#pragma once
// The T-spline surface as the Surface kind sees it: the class is declared
// here and defined with the T-mesh (tspline_surface.hpp); the kind
// operations reach it only through the functions below, which are defined
// in tspline_kind_adapter.cpp next to the full definition.

#include <cstddef>
#include <cstdint>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/box.hpp"

namespace lv::geometry {

class TsplineSurface;

namespace tspline_kind {

// The point at (u, v).
[[nodiscard]] core::Point3 subs(const TsplineSurface& s, double u, double v);
// The partial derivative (m, n) at (u, v) for any orders; (0, 0) the point.
[[nodiscard]] core::Vector3 der_mn(const TsplineSurface& s, std::size_t m, std::size_t n, double u, double v);
// A copy with u and v exchanged and its own T-mesh.
[[nodiscard]] Box<TsplineSurface> inverted(const TsplineSurface& s);
// A copy with every control point mapped by m (projective divide).
[[nodiscard]] Box<TsplineSurface> transformed(const TsplineSurface& s, const core::Matrix4& m);
// The content bytes of the T-mesh, written through `write`.
struct ByteSink {
  void (*write)(void* context, const void* bytes, std::size_t size);
  void* context;
};
void hash_content(const TsplineSurface& s, ByteSink sink);

}  // namespace tspline_kind

}  // namespace lv::geometry
