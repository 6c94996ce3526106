#include "kernel/meshing/param_grid.hpp"

#include <cmath>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::meshing {
namespace {

// The list with the midpoint inserted into every marked gap.
std::vector<double> with_midpoints(const std::vector<double>& list, const std::vector<char>& marks) {
  std::vector<double> out;
  out.reserve(list.size() * 2);
  for (std::size_t i = 0; i < list.size(); ++i) {
    out.push_back(list[i]);
    if (i < marks.size() && marks[i]) out.push_back((list[i] + list[i + 1]) * 0.5);
  }
  return out;
}

bool has_midpoint(double a, double b) {
  if (!(std::isfinite(a) && std::isfinite(b))) return false;
  const double m = (a + b) * 0.5;
  return (a < m && m < b) || (b < m && m < a);
}

}  // namespace

ParameterGrid refine_division_by_angle(const geometry::Surface& surface, ParameterGrid grid, double chord_tolerance,
                                       std::optional<double> angle_limit) {
  if (!angle_limit) return grid;
  const double c = std::cos(*angle_limit);
  const double d = chord_tolerance / 4.0;
  for (int iteration = 0; iteration < kAngleRefineIterations; ++iteration) {
    const std::size_t nu = grid.us.size();
    const std::size_t nv = grid.vs.size();
    if (nu < 2 || nv < 2 || nu * nv > kAngleRefineMaxGridPoints) break;
    cancel::check_cancelled();
    std::vector<core::Vector3> normals(nu * nv);
    std::vector<core::Point3> points(nu * nv);
    for (std::size_t i = 0; i < nu; ++i) {
      for (std::size_t j = 0; j < nv; ++j) {
        normals[i * nv + j] = geometry::surface_normal(surface, grid.us[i], grid.vs[j]);
        points[i * nv + j] = geometry::surface_subs(surface, grid.us[i], grid.vs[j]);
      }
    }
    const auto at = [&](std::size_t i, std::size_t j) { return i * nv + j; };
    std::vector<char> u_marks(nu - 1, 0);
    for (std::size_t i = 0; i + 1 < nu; ++i) {
      if (!has_midpoint(grid.us[i], grid.us[i + 1])) continue;
      bool turns = false;
      bool apart = false;
      for (std::size_t j = 0; j < nv; ++j) {
        turns |= core::dot(normals[at(i, j)], normals[at(i + 1, j)]) < c;
        apart |= core::magnitude(points[at(i + 1, j)] - points[at(i, j)]) > d;
      }
      u_marks[i] = turns && apart;
    }
    std::vector<char> v_marks(nv - 1, 0);
    for (std::size_t k = 0; k + 1 < nv; ++k) {
      if (!has_midpoint(grid.vs[k], grid.vs[k + 1])) continue;
      bool turns = false;
      bool apart = false;
      for (std::size_t i = 0; i < nu; ++i) {
        turns |= core::dot(normals[at(i, k)], normals[at(i, k + 1)]) < c;
        apart |= core::magnitude(points[at(i, k + 1)] - points[at(i, k)]) > d;
      }
      v_marks[k] = turns && apart;
    }
    bool changed = false;
    for (auto [list, marks] : {std::pair{&grid.us, &u_marks}, std::pair{&grid.vs, &v_marks}}) {
      bool any = false;
      for (const char m : *marks) any |= m != 0;
      if (!any) continue;
      std::vector<double> refined = with_midpoints(*list, *marks);
      if (refined.size() > kAngleRefineMaxValues) continue;
      *list = std::move(refined);
      changed = true;
    }
    if (!changed) break;
  }
  return grid;
}

}  // namespace lv::meshing
