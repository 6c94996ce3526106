#include "kernel/adapter/step_solids.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/adapter/prepare_shell.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_nearest.hpp"
#include "kernel/io/step_kernel_geometry.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::adapter {

namespace {

// Search budget of the vertex projections.
constexpr std::size_t kFitSearchTrials = 100;
// Votes per sample point of the cavity test.
constexpr std::size_t kCavityVotes = 3;
// Boundary points sampled per cavity face.
constexpr std::size_t kCavitySamplesPerFace = 8;

}  // namespace

double points_size(std::span<const core::Point3> points) noexcept {
  if (points.empty()) return 1.0;
  core::Point3 lo = points.front();
  core::Point3 hi = points.front();
  for (const core::Point3& p : points) {
    lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
  }
  const double d = core::magnitude(hi - lo);
  return std::isnormal(d) && d > 0.0 ? d : 1.0;
}

geometry::Curve fit_edge_curve(geometry::Curve curve, core::Point3 front, core::Point3 back) {
  const double scale = std::max(core::magnitude(front - core::Point3{}), core::magnitude(back - core::Point3{})) + 1.0;
  const double tol = scale * 1e-7;
  if (core::magnitude(back - front) <= tol) return curve;
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  if (core::magnitude(geometry::curve_subs(curve, t0) - front) <= tol &&
      core::magnitude(geometry::curve_subs(curve, t1) - back) <= tol) {
    return curve;
  }
  const auto project = [&](core::Point3 p) -> std::optional<double> {
    const auto s = geometry::curve_search_nearest_parameter(curve, p, std::nullopt, kFitSearchTrials);
    if (!s || !(core::magnitude(geometry::curve_subs(curve, *s) - p) <= scale * 1e-5)) return std::nullopt;
    return s;
  };
  const auto s0 = project(front);
  const auto s1 = project(back);
  if (!s0 || !s1) return curve;
  const double lo = std::min(*s0, *s1);
  const double hi = std::max(*s0, *s1);
  const double span = std::abs(t1 - t0);
  if (hi - lo <= (span > 1.0 ? span : 1.0) * 1e-12) return curve;
  // The back end first: the piece before a cut keeps the parametrisation of
  // B-splines, while a line's piece is parametrised afresh, so the front cut
  // is found again on what is left.
  const core::Point3 at_lo = geometry::curve_subs(curve, lo);
  if (hi < t1) (void)geometry::curve_cut(curve, hi);
  if (lo > t0) {
    const auto again = hi < t1 ? geometry::curve_search_nearest_parameter(curve, at_lo, std::nullopt, kFitSearchTrials)
                               : std::optional<double>(lo);
    if (again) curve = geometry::curve_cut(curve, *again);
  }
  if (*s1 < *s0) geometry::curve_invert(curve);
  return curve;
}

std::expected<KernelShellGeometry, api::KernelError> shell_geometry(const io::StepCompressedShell& shell) {
  KernelShellGeometry out;
  out.shell.edges.reserve(shell.edges.size());
  for (std::size_t i = 0; i < shell.edges.size(); ++i) {
    const auto& edge = shell.edges[i];
    auto curve = io::step_curve_to_curve(edge.curve);
    if (!curve) return std::unexpected(api::KernelError::invalid(fmt::format("edge {}: {}", i, curve.error())));
    const auto front = edge.vertices[0];
    const auto back = edge.vertices[1];
    if (front < shell.vertices.size() && back < shell.vertices.size()) {
      *curve = fit_edge_curve(std::move(*curve), shell.vertices[front], shell.vertices[back]);
    }
    out.shell.edges.push_back({edge.vertices, std::move(*curve)});
  }
  out.shell.faces.reserve(shell.faces.size());
  for (std::size_t i = 0; i < shell.faces.size(); ++i) {
    const auto& face = shell.faces[i];
    auto surface = io::step_surface_to_surface(face.surface);
    if (!surface) return std::unexpected(api::KernelError::invalid(fmt::format("face {}: {}", i, surface.error())));
    out.shell.faces.push_back({face.boundaries, face.orientation, std::move(*surface)});
  }
  out.shell.vertices = shell.vertices;
  out.size = points_size(out.shell.vertices);
  return out;
}

namespace {

std::expected<std::vector<topology::Face>, api::KernelError> checked_shell(std::span<const topology::Face> faces,
                                                                          double scale) {
  auto prepared = prepare_closed_shell(faces, scale);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  if (auto checked = topology::shell_check(*prepared); !checked) {
    return std::unexpected(api::KernelError::invalid(std::string(topology::to_string(checked.error()))));
  }
  return std::move(*prepared);
}

std::expected<api::BodyHandle, api::KernelError> validated(topology::Solid solid) {
  const ValidityReport report = check_solid_validity(solid);
  if (!report.valid) return std::unexpected(api::KernelError::invalid(report.problem.value_or("invalid solid")));
  return api::BodyHandle::make<topology::SolidBody>(std::move(solid));
}

bool box_within(const api::BoundingBox& inner, const api::BoundingBox& outer, double margin) {
  return inner.min.x >= outer.min.x - margin && inner.min.y >= outer.min.y - margin &&
         inner.min.z >= outer.min.z - margin && inner.max.x <= outer.max.x + margin &&
         inner.max.y <= outer.max.y + margin && inner.max.z <= outer.max.z + margin;
}

}  // namespace

std::expected<api::BodyHandle, api::KernelError> solid_from_shell_faces(std::span<const topology::Face> faces,
                                                                        double scale) {
  auto shell = checked_shell(faces, scale);
  if (!shell) return std::unexpected(std::move(shell.error()));
  topology::Solid solid;
  solid.boundaries.push_back(topology::Shell{std::move(*shell)});
  return validated(std::move(solid));
}

std::expected<SolidWithCavities, api::KernelError> solid_with_cavities(std::span<const topology::Face> outer,
                                                                       std::span<const CavityInput> cavities,
                                                                       double outer_size) {
  auto outer_faces = checked_shell(outer, outer_size);
  if (!outer_faces) return std::unexpected(std::move(outer_faces.error()));
  topology::Solid solid;
  solid.boundaries.push_back(topology::Shell{std::move(*outer_faces)});
  const auto outer_box = shells_bounding_box(solid.boundaries);
  const bool box_valid = outer_box && !outer_box->is_empty();
  const double margin = box_valid ? 1e-6 * core::magnitude(outer_box->max - outer_box->min) : 0.0;
  std::vector<BoundaryTriangle> triangles;
  SolidWithCavities out;
  for (std::size_t i = 0; i < cavities.size(); ++i) {
    const CavityInput& cavity = cavities[i];
    const topology::Shell as_shell{cavity.faces};
    const auto box = shells_bounding_box(std::span<const topology::Shell>(&as_shell, 1));
    bool inside = false;
    if (box_valid && box && !box->is_empty() && box_within(*box, *outer_box, margin)) {
      if (triangles.empty()) triangles = shells_boundary_triangles(std::span<const topology::Shell>(&solid.boundaries[0], 1));
      std::size_t samples = 0;
      std::size_t inside_samples = 0;
      for (const topology::Face& face : cavity.faces) {
        for (const core::Point3& p : face_boundary_points(face, kCavitySamplesPerFace)) {
          ++samples;
          if (point_in_solid_votes(triangles, p, kCavityVotes)) ++inside_samples;
        }
      }
      inside = samples != 0 && 2 * inside_samples > samples;
    }
    if (!inside) {
      out.left_out.push_back(i);
      continue;
    }
    auto faces = checked_shell(cavity.faces, cavity.size);
    if (!faces) return std::unexpected(api::KernelError::invalid(fmt::format("cavity {}: {}", i, faces.error().message)));
    for (topology::Face& face : *faces) face.orientation = !face.orientation;
    solid.boundaries.push_back(topology::Shell{std::move(*faces)});
  }
  for (const topology::Shell& shell : solid.boundaries) {
    if (auto checked = topology::shell_check(shell.faces); !checked) {
      return std::unexpected(api::KernelError::invalid(std::string(topology::to_string(checked.error()))));
    }
  }
  auto body = validated(std::move(solid));
  if (!body) return std::unexpected(std::move(body.error()));
  out.body = std::move(*body);
  return out;
}

}  // namespace lv::adapter
