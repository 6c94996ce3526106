#include "kernel/meshing/param_grid.hpp"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_division.hpp"
#include "kernel/meshing/diagnostics.hpp"
#include "kernel/meshing/periodic.hpp"

namespace lv::meshing {
namespace {

// A grid direction whose values span a whole period (within this) closes
// on itself.
constexpr double kLoopClosure = 1e-6;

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
    // Gap g of one direction is marked when, on some grid line k of the
    // other, the normals across it turn too far, and on some line its two
    // points lie apart. `at(g, k)` is the grid index of the gap's first side.
    const auto mark_gaps = [&](const std::vector<double>& list, std::size_t lines, std::size_t step, auto at) {
      std::vector<char> marks(list.size() - 1, 0);
      for (std::size_t g = 0; g + 1 < list.size(); ++g) {
        if (!has_midpoint(list[g], list[g + 1])) continue;
        bool turns = false;
        bool apart = false;
        for (std::size_t k = 0; k < lines; ++k) {
          const std::size_t a = at(g, k);
          turns |= core::dot(normals[a], normals[a + step]) < c;
          apart |= core::magnitude(points[a + step] - points[a]) > d;
        }
        marks[g] = turns && apart;
      }
      return marks;
    };
    std::vector<char> u_marks = mark_gaps(grid.us, nv, nv, [&](std::size_t g, std::size_t k) { return g * nv + k; });
    std::vector<char> v_marks = mark_gaps(grid.vs, nu, 1, [&](std::size_t g, std::size_t k) { return k * nv + g; });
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

std::string mesh_trace_line(std::uint64_t face, std::string_view stage, std::string_view detail,
                            std::chrono::steady_clock::time_point start) {
  const auto now = std::chrono::steady_clock::now();
  const double ms = now > start ? std::chrono::duration<double, std::milli>(now - start).count() : 0.0;
  return fmt::format("mesh_trace face={} stage={} elapsed_ms={:.3f} {}\n", face, stage, ms, detail);
}

void mesh_trace(std::uint64_t face, std::string_view stage, std::string_view detail,
                std::chrono::steady_clock::time_point start) {
  if (!mesh_trace_enabled()) return;
  const std::string line = mesh_trace_line(face, stage, detail, start);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace lv::meshing

namespace lv::meshing {

std::optional<FaceMesh> grid_face_mesh(const geometry::Surface& surface, const TessellationParams& params) {
  const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(surface);
  for (const auto* bound : {&ur.first, &ur.second, &vr.first, &vr.second}) {
    if (bound->kind == geometry::ParameterBound::Kind::Unbounded) return std::nullopt;
  }
  auto [first_us, first_vs] = geometry::surface_kind_parameter_division(
      surface, {{ur.first.value, ur.second.value}, {vr.first.value, vr.second.value}}, params.chord_tolerance);
  const auto [us, vs] = refine_division_by_angle(surface, {std::move(first_us), std::move(first_vs)},
                                                 params.chord_tolerance, params.angle_limit);
  if (us.size() < 2 || vs.size() < 2) return std::nullopt;
  const AngleDirections angles = surface_angle_directions(surface);
  // A direction that closes on itself reuses its first row of vertices as
  // its last, so the mesh has no gap along the seam.
  const auto wraps = [](bool angle, const std::vector<double>& list) {
    return angle && std::fabs(list.back() - list.front() - kAnglePeriod) <= kLoopClosure;
  };
  const std::size_t nu = wraps(angles.u, us) ? us.size() - 1 : us.size();
  const std::size_t nv = wraps(angles.v, vs) ? vs.size() - 1 : vs.size();
  FaceMesh mesh;
  for (std::size_t i = 0; i < nu; ++i) {
    cancel::check_cancelled();
    for (std::size_t j = 0; j < nv; ++j) {
      mesh.positions.push_back(geometry::surface_subs(surface, us[i], vs[j]));
      mesh.uvs.push_back({us[i], vs[j]});
      mesh.normals.push_back(geometry::surface_normal(surface, us[i], vs[j]));
    }
  }
  const auto index = [&](std::size_t i, std::size_t j) { return static_cast<std::uint32_t>((i % nu) * nv + j % nv); };
  const auto corner = [&](std::size_t i, std::size_t j) {
    const std::uint32_t k = index(i, j);
    return mesh::StandardVertex{k, k, k};
  };
  for (std::size_t i = 0; i + 1 < us.size(); ++i) {
    for (std::size_t j = 0; j + 1 < vs.size(); ++j) {
      mesh.triangles.push_back({corner(i, j), corner(i + 1, j), corner(i + 1, j + 1)});
      mesh.triangles.push_back({corner(i, j), corner(i + 1, j + 1), corner(i, j + 1)});
    }
  }
  orient_mesh_normals(mesh);
  return mesh;
}

}  // namespace lv::meshing
