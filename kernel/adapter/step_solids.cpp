#include "kernel/adapter/step_solids.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/adapter/prepare_shell.hpp"
#include "kernel/adapter/step_closed_faces.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_nearest.hpp"
#include "kernel/healing/pinched_vertices.hpp"
#include "kernel/geometry/degree_elevation.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/io/step_composite_curve.hpp"
#include "kernel/io/step_kernel_geometry.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/topology_error.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::adapter {

namespace {

// Search budget of the vertex projections.
constexpr std::size_t kFitSearchTrials = 100;
// Votes per sample point of the cavity test.
constexpr std::size_t kCavityVotes = 3;
// Boundary points sampled per cavity face.
constexpr std::size_t kCavitySamplesPerFace = 8;

// The stretch of a closed curve from s0 to its end joined to the stretch
// from its start to s1 (s1 < s0), as one rational spline; none for a kind
// without one (a parameter curve) or when the join fails.
std::optional<geometry::Curve> across_closing_point(const geometry::Curve& curve, double s0, double s1) {
  auto nurbs = geometry::curve_to_nurbs(curve);
  if (!nurbs || nurbs->control_points.empty()) return std::nullopt;
  geometry::bspline_curve_clamp(*nurbs);
  const double t0 = nurbs->knot_vec.front();
  const double t1 = nurbs->knot_vec.back();
  geometry::NurbsCurve head = *nurbs;
  geometry::NurbsCurve tail = *nurbs;
  const bool has_tail = s0 < t1 - geometry::kKnotTolerance;
  const bool has_head = s1 > t0 + geometry::kKnotTolerance;
  if (has_tail && s0 > t0 + geometry::kKnotTolerance) tail = geometry::bspline_curve_split(tail, s0);
  if (has_head && s1 < t1 - geometry::kKnotTolerance) (void)geometry::bspline_curve_split(head, s1);
  if (!has_tail) return geometry::Curve{std::move(head)};
  if (!has_head) return geometry::Curve{std::move(tail)};
  auto joined = io::join_nurbs_end_to_end(std::move(tail), std::move(head));
  if (!joined) return std::nullopt;
  return geometry::Curve{std::move(*joined)};
}

}  // namespace

namespace {

// The diagonal from lo to hi when it is a positive normal number.
std::optional<double> positive_diagonal(core::Point3 lo, core::Point3 hi) {
  const double d = core::magnitude(hi - lo);
  if (std::isnormal(d) && d > 0.0) return d;
  return std::nullopt;
}

std::optional<double> points_diagonal(std::span<const core::Point3> points) {
  if (points.empty()) return std::nullopt;
  core::Point3 lo = points.front();
  core::Point3 hi = points.front();
  for (const core::Point3& p : points) {
    lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
  }
  return positive_diagonal(lo, hi);
}

}  // namespace

double points_size(std::span<const core::Point3> points) noexcept { return points_diagonal(points).value_or(1.0); }

double shell_size(const topology::CompressedShell& shell) {
  if (const auto d = points_diagonal(shell.vertices)) return *d;
  // A whole sphere or torus has one vertex, or none: its size is the extent
  // of its faces' geometry, or the meshing test would sample a sphere of any
  // radius as one of size 1.
  const auto box = meshing::compressed_shell_box(shell);
  if (!box) return 1.0;
  return positive_diagonal(box->min, box->max).value_or(1.0);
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
  auto s0 = project(front);
  auto s1 = project(back);
  if (!s0 || !s1) return curve;
  // On a closed curve a vertex at the closing point projects onto either
  // end. The curve already runs the edge's way, so the edge leaves the
  // closing point at the curve's start and comes back to it at its end;
  // taken at the other end, the cut would keep the rest of the loop.
  const core::Point3 start = geometry::curve_subs(curve, t0);
  if (core::magnitude(geometry::curve_subs(curve, t1) - start) <= tol) {
    if (core::magnitude(front - start) <= tol) s0 = t0;
    if (core::magnitude(back - start) <= tol) s1 = t1;
    // For the same reason an edge whose back lies before its front runs on
    // across the closing point: the stretch from the front to the curve's
    // end, then from its start to the back.
    if (*s1 < *s0) {
      if (auto across = across_closing_point(curve, *s0, *s1)) return std::move(*across);
    }
  }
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
    // A surface read with its parameters exchanged has its normal the other
    // way: the face's sense turns with it, and its loops, held against its
    // sense, are walked the other way round so that each edge use keeps its
    // direction in space.
    if (io::step_surface_exchanged(face.surface)) {
      auto loops = face.boundaries;
      for (auto& loop : loops) {
        std::reverse(loop.begin(), loop.end());
        for (auto& use : loop) use.orientation = !use.orientation;
      }
      out.shell.faces.push_back({std::move(loops), !face.orientation, std::move(*surface)});
    } else {
      out.shell.faces.push_back({face.boundaries, face.orientation, std::move(*surface)});
    }
  }
  out.shell.vertices = shell.vertices;
  out.size = shell_size(out.shell);
  split_whole_tori(out.shell);
  split_revolved_faces_at_poles(out.shell);
  return out;
}

namespace {

std::expected<std::vector<topology::Face>, api::KernelError> checked_shell(std::span<const topology::Face> faces,
                                                                          double scale,
                                                                          std::optional<double> display_tolerance) {
  auto prepared = prepare_closed_shell(faces, scale, display_tolerance);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  if (auto checked = topology::shell_check(*prepared); !checked) {
    return std::unexpected(api::KernelError::invalid(std::string(topology::to_string(checked.error()))));
  }
  return std::move(*prepared);
}

std::expected<api::BodyHandle, api::KernelError> validated(topology::Solid solid,
                                                           std::optional<double> display_tolerance) {
  // Checked as the body it becomes: the exact integrals it is measured by
  // stay in its memo for its mass properties, and where meshes settle its
  // volume's sign (its display meshes, where they are made already) the
  // costly ones are left to those mass properties.
  api::BodyHandle body = api::BodyHandle::make<topology::SolidBody>(std::move(solid));
  const ValidityReport report = check_new_body_validity(body, display_tolerance);
  if (!report.valid) return std::unexpected(api::KernelError::invalid(report.problem.value_or("invalid solid")));
  // A face whose boundary crosses itself bounds no region of its surface:
  // the shell closes, but the solid it gives has no right volume (an edge
  // cut the wrong way round its curve, a hole running off its face). The
  // check's warning is the reason the shell is kept as a mesh.
  if (report.crossings > 0) return std::unexpected(api::KernelError::invalid(report.warnings.value_or("invalid solid")));
  return body;
}

bool box_within(const api::BoundingBox& inner, const api::BoundingBox& outer, double margin) {
  return inner.min.x >= outer.min.x - margin && inner.min.y >= outer.min.y - margin &&
         inner.min.z >= outer.min.z - margin && inner.max.x <= outer.max.x + margin &&
         inner.max.y <= outer.max.y + margin && inner.max.z <= outer.max.z + margin;
}

}  // namespace

std::expected<api::BodyHandle, api::KernelError> solid_from_shell_faces(std::span<const topology::Face> faces,
                                                                        double scale,
                                                                        std::optional<double> display_tolerance) {
  // A shell that touched itself at a vertex and was given a vertex for each
  // side falls apart into closed shells: one solid of that many lumps.
  topology::Solid solid;
  auto groups = healing::connected_face_groups(faces);
  if (groups.empty()) groups.emplace_back();
  for (const std::vector<topology::Face>& group : groups) {
    auto shell = checked_shell(group, scale, display_tolerance);
    if (!shell) return std::unexpected(std::move(shell.error()));
    solid.boundaries.push_back(topology::Shell{std::move(*shell)});
  }
  return validated(std::move(solid), display_tolerance);
}

std::expected<SolidWithCavities, api::KernelError> solid_with_cavities(std::span<const topology::Face> outer,
                                                                       std::span<const CavityInput> cavities,
                                                                       double outer_size,
                                                                       std::optional<double> display_tolerance) {
  auto outer_faces = checked_shell(outer, outer_size, display_tolerance);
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
    auto faces = checked_shell(cavity.faces, cavity.size, display_tolerance);
    if (!faces) return std::unexpected(api::KernelError::invalid(fmt::format("cavity {}: {}", i, faces.error().message)));
    // Faced out of the void by its own geometry, then turned: files differ in
    // whether the closed shell or its oriented use carries the reversal.
    topology::Solid alone;
    alone.boundaries.push_back(topology::Shell{std::move(*faces)});
    alone = orient_outward(std::move(alone));
    for (topology::Face& face : alone.boundaries.front().faces) face.orientation = !face.orientation;
    solid.boundaries.push_back(std::move(alone.boundaries.front()));
  }
  for (const topology::Shell& shell : solid.boundaries) {
    if (auto checked = topology::shell_check(shell.faces); !checked) {
      return std::unexpected(api::KernelError::invalid(std::string(topology::to_string(checked.error()))));
    }
  }
  auto body = validated(std::move(solid), display_tolerance);
  if (!body) return std::unexpected(std::move(body.error()));
  out.body = std::move(*body);
  return out;
}


std::vector<topology::Face> seamed_sphere_faces(std::vector<topology::Face> faces) {
  std::vector<topology::Face> out;
  out.reserve(faces.size());
  for (topology::Face& face : faces) {
    const geometry::Surface surface = face.surface();
    const auto* sphere = std::get_if<geometry::SphericalSurface>(&surface);
    if (!face.boundaries.empty() || sphere == nullptr) {
      out.push_back(std::move(face));
      continue;
    }
    // Built in the sphere's own coordinates and mapped by its transform, so
    // that the lunes turn with the surface's parameters whatever its frame.
    const core::Point3 c = sphere->entity.center;
    const double r = sphere->entity.radius;
    const core::Matrix4& to_world = sphere->transform;
    const auto world = [&](core::Point3 p) { return core::to_point(to_world * core::to_homogeneous(p)); };
    const topology::Vertex north(world(c + core::Vector3{0.0, 0.0, r}));
    const topology::Vertex south(world(c + core::Vector3{0.0, 0.0, -r}));
    constexpr int kLunes = 4;
    std::vector<topology::Edge> meridians;
    for (int k = 0; k < kLunes; ++k) {
      const double angle = k * (std::numbers::pi / 2.0);
      // The half circle c + cos(phi) (0, 0, r) + sin(phi) r d_k, phi from 0
      // (north) to pi (south), through the equator at d_k.
      const core::Matrix4 frame{core::Vector4{0.0, 0.0, r, 0.0},
                                core::Vector4{r * std::cos(angle), r * std::sin(angle), 0.0, 0.0},
                                core::Vector4{std::sin(angle), -std::cos(angle), 0.0, 0.0}, core::to_homogeneous(c)};
      geometry::NurbsCurve curve = geometry::nurbs_circle_arc(0.0, std::numbers::pi);
      for (core::Vector4& p : curve.control_points) p = to_world * (frame * p);
      meridians.push_back(topology::Edge::make(north, south, curve));
    }
    for (int k = 0; k < kLunes; ++k) {
      topology::Wire wire{{meridians[k], meridians[(k + 1) % kLunes].inverse()}};
      auto lune = topology::Face::try_new({std::move(wire)}, surface, face.orientation);
      if (!lune) throw core::KernelFault(std::string(topology::to_string(lune.error())));
      lune->id = face.id;
      out.push_back(std::move(*lune));
    }
  }
  return out;
}

}  // namespace lv::adapter
