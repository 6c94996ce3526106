// The Surface kind's view of T-spline surfaces. Until the T-mesh code is in
// the tree, a T-spline surface cannot be made, so these are never reached;
// they stop the operation rather than guess.

#include "kernel/core/fault.hpp"
#include "kernel/geometry/tspline_kind_fwd.hpp"

namespace lv::geometry::tspline_kind {

namespace {
[[noreturn]] void unavailable() { throw core::KernelFault("T-spline surfaces are not available in this build"); }
}  // namespace

core::Point3 subs(const TsplineSurface&, double, double) { unavailable(); }
core::Vector3 der_mn(const TsplineSurface&, std::size_t, std::size_t, double, double) { unavailable(); }
Box<TsplineSurface> inverted(const TsplineSurface&) { unavailable(); }
Box<TsplineSurface> transformed(const TsplineSurface&, const core::Matrix4&) { unavailable(); }
void hash_content(const TsplineSurface&, ByteSink) { unavailable(); }

}  // namespace lv::geometry::tspline_kind
