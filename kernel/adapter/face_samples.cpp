/*
 * Evaluates surfaces on regular parameter grids, for two purposes. Face sampling takes points and
 * outward normals at the centres of the grid cells, or along the boundary edges when no parameter
 * box can be had. The nearest-sample lookup instead takes the grid's nodes, ends included, and
 * picks the one closest to a point as a search start. Its grids are kept in a thread-local
 * registry that has to be installed before the lookups that are to profit from it; without an
 * entry the same nodes are evaluated anew on each call.
 */
#include "kernel/adapter/face_samples.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_grid.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/solid_box.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;

using lv::core::kTwoPi;

// The registry of this thread: a handful of entries, scanned linearly.
thread_local std::vector<GridRegistryEntry> tls_registry;

using Kind = geometry::ParameterBound::Kind;

bool bounded(const geometry::ParameterBound& b) { return b.kind != Kind::Unbounded; }

// Filters but does not rescale: the vector is surface_normal's own, and none is returned where it
// is zero or not finite, as can happen where the partial derivatives degenerate.
std::optional<Vector3> unit_normal(const geometry::Surface& surface, double u, double v) {
  const Vector3 n = geometry::surface_normal(surface, u, v);
  if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z) || core::magnitude2(n) == 0.0) {
    return std::nullopt;
  }
  return n;
}

// The samples of a NURBS net at every pair (us[i], vs[j]), u-major, from
// one evaluation of the grid's points and first partials (the basis rows
// once per u and once per v): each point is surface_subs's and each normal
// surface_normal's, bit for bit, as the pair's own evaluations give them,
// and a pair is left out where they would leave it out.
void sample_net(const geometry::Surface& surface, const geometry::NurbsSurface& net, std::span<const double> us,
                std::span<const double> vs, bool orientation, FaceSamples& out) {
  const std::vector<geometry::SurfaceFirstDerivatives> ders = geometry::surface_first_ders_grid(surface, us, vs);
  for (std::size_t i = 0; i < us.size(); ++i) {
    for (std::size_t j = 0; j < vs.size(); ++j) {
      // The derivatives lie row by row in u: with 3 values in vs, the pair (2, 1) is at 2 * 3 + 1
      // = 7.
      const geometry::SurfaceFirstDerivatives& d = ders.at(i * vs.size() + j);
      Vector3 normal = geometry::nurbs_surface_normal_from(net, us[i], vs[j], d.su, d.sv);
      if (!std::isfinite(normal.x) || !std::isfinite(normal.y) || !std::isfinite(normal.z) ||
          core::magnitude2(normal) == 0.0) {
        continue;
      }
      if (!orientation) normal = -normal;
      if (!core::all_finite(d.point)) continue;
      out.points.push_back(d.point);
      out.normals.push_back(normal);
    }
  }
}

template <class Visit>
void for_each_grid_sample(const geometry::Surface& surface, geometry::SurfaceParameter ur,
                          geometry::SurfaceParameter vr, const Visit& visit) {
  const double n = static_cast<double>(kGridDivisions);
  // The bound is inclusive, giving 25 nodes per direction with both range ends among them: a range
  // of 0 to 12 is sampled at 0, 0.5 and so on up to 12. The order of the visits decides ties in
  // the nearest-sample searches, so it must stay u outer, v inner.
  for (std::size_t i = 0; i <= kGridDivisions; ++i) {
    const double u = ur.first + static_cast<double>(i) * (ur.second - ur.first) / n;
    for (std::size_t j = 0; j <= kGridDivisions; ++j) {
      const double v = vr.first + static_cast<double>(j) * (vr.second - vr.first) / n;
      visit(GridSample{u, v, geometry::surface_subs(surface, u, v)});
    }
  }
}

// The first sample nearest to p; none for no sample.
std::optional<geometry::SurfaceParameter> nearest_in(const SurfaceGrid& grid, const Point3& p) {
  std::optional<geometry::SurfaceParameter> best;
  double best_d = std::numeric_limits<double>::infinity();
  for (const GridSample& s : grid) {
    const double d = core::distance2(s.point, p);
    // A NaN distance in best_d is replaced by whatever comes next, since no comparison with it
    // could succeed; a later NaN never displaces a number. The strict comparison keeps the earlier
    // of two equally near samples.
    if (!best || d < best_d || std::isnan(best_d)) {
      best = geometry::SurfaceParameter{s.u, s.v};
      best_d = d;
    }
  }
  return best;
}

}  // namespace

FaceSamples face_samples(const topology::Face& face, std::size_t n) {
  const geometry::Surface plain = face.surface();
  // Used only by the boundary sampling at the end. The grid branches evaluate the plain surface,
  // to which the box's parameters are applied, and flip the normal themselves.
  const geometry::Surface oriented = face.orientation ? plain : geometry::surface_inverted(plain);
  FaceSamples out;

  std::optional<std::pair<geometry::SurfaceParameter, geometry::SurfaceParameter>> box;
  if (const auto pb = face_parameter_box(face)) {
    box = {{pb->ustart, pb->uend}, {pb->vstart, pb->vend}};
  } else {
    const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(plain);
    if (bounded(ur.first) && bounded(ur.second)) {
      geometry::SurfaceParameter v{0.0, kTwoPi};
      if (bounded(vr.first) && bounded(vr.second)) v = {vr.first.value, vr.second.value};
      box = {{ur.first.value, ur.second.value}, v};
    }
  }

  if (box) {
    const auto [ur, vr] = *box;
    const double dn = static_cast<double>(n);
    // A net takes the batch route, with the same parameters, order and rejections as the loop
    // below; a change to one of them has to be made in both.
    if (const auto* net = std::get_if<geometry::NurbsSurface>(&plain)) {
      std::vector<double> us(n);
      std::vector<double> vs(n);
      for (std::size_t i = 0; i < n; ++i) {
        // The half offset puts samples at cell centres: n = 4 over 0 to 8 gives 1, 3, 5 and 7. The
        // ends of the range, where a surface may close up or shrink to a point, are thus avoided.
        us[i] = ur.first + (static_cast<double>(i) + 0.5) * (ur.second - ur.first) / dn;
        vs[i] = vr.first + (static_cast<double>(i) + 0.5) * (vr.second - vr.first) / dn;
      }
      sample_net(plain, *net, us, vs, face.orientation, out);
      return out;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const double u = ur.first + (static_cast<double>(i) + 0.5) * (ur.second - ur.first) / dn;
      for (std::size_t j = 0; j < n; ++j) {
        const double v = vr.first + (static_cast<double>(j) + 0.5) * (vr.second - vr.first) / dn;
        auto normal = unit_normal(plain, u, v);
        if (!normal) continue;
        if (!face.orientation) *normal = -*normal;
        const Point3 p = geometry::surface_subs(plain, u, v);
        if (!core::all_finite(p)) continue;
        // Points and normals are pushed only after both have passed their checks, which keeps the
        // two vectors parallel; fewer than n x n entries may result.
        out.points.push_back(p);
        out.normals.push_back(*normal);
      }
    }
    return out;
  }

  // Without a box, n has no influence. The stored point is the edge sample itself, and the search
  // only supplies the parameters for its normal. That normal comes from the oriented surface and
  // must not be flipped again.
  for (const topology::Wire& wire : face.boundaries) {
    for (const topology::Edge& edge : face_boundary_edges(wire, face.orientation)) {
      for (const Point3& p : meshing::edge_sample_points(edge, kBoundarySampleDivisions)) {
        const auto uv = geometry::surface_search_parameter(oriented, p, std::nullopt, kSampleSearchTrials);
        if (!uv) continue;
        const auto normal = unit_normal(oriented, uv->first, uv->second);
        if (!normal) continue;
        out.points.push_back(p);
        out.normals.push_back(*normal);
      }
    }
  }
  return out;
}

// Grids already built travel with their entries, so putting the returned vector back later
// restores them without new sampling.
std::vector<GridRegistryEntry> install_grid_registry(std::vector<GridRegistryEntry> entries) {
  std::vector<GridRegistryEntry> previous = std::move(tls_registry);
  tls_registry = std::move(entries);
  return previous;
}

std::optional<geometry::SurfaceParameter> nearest_grid_parameter(const geometry::Surface& surface, const Point3& p,
                                                                 const void* identity) {
  const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(surface);
  const bool u_bounded = bounded(ur.first) && bounded(ur.second);
  const bool v_bounded = bounded(vr.first) && bounded(vr.second);

  // This points into the thread's registry vector, so nothing called while the grid is being built
  // may install another registry.
  GridRegistryEntry* entry = nullptr;
  if (identity != nullptr) {
    for (GridRegistryEntry& e : tls_registry) {
      // Matching is by address alone and a stored grid is never rebuilt, so a registered address
      // must keep naming the same unchanged surface as long as its entry is installed.
      if (e.surface == identity) {
        entry = &e;
        break;
      }
    }
  }
  // Built at the first lookup, and only when both ranges are bounded. A registered surface of
  // revolution with unbounded v gets no stored grid and takes the direct route below on every
  // call.
  if (entry != nullptr && !entry->grid && u_bounded && v_bounded) {
    auto grid = std::make_shared<SurfaceGrid>();
    grid->reserve((kGridDivisions + 1) * (kGridDivisions + 1));
    for_each_grid_sample(surface, {ur.first.value, ur.second.value}, {vr.first.value, vr.second.value},
                         [&](const GridSample& s) { grid->push_back(s); });
    entry->grid = std::move(grid);
  }
  if (entry != nullptr && entry->grid) {
    // Hold the grid while searching it, whatever happens to the entry.
    const std::shared_ptr<const SurfaceGrid> grid = entry->grid;
    return nearest_in(*grid, p);
  }

  if (!u_bounded) return std::nullopt;
  geometry::SurfaceParameter v{0.0, kTwoPi};
  if (v_bounded) {
    v = {vr.first.value, vr.second.value};
  } else if (!std::holds_alternative<geometry::RevolutionSurface>(surface)) {
    return std::nullopt;
  }
  std::optional<geometry::SurfaceParameter> best;
  double best_d = std::numeric_limits<double>::infinity();
  // Same nodes and same tie and NaN rules as nearest_in, but nothing is stored, so a lookup gives
  // the same answer with or without a registry entry.
  for_each_grid_sample(surface, {ur.first.value, ur.second.value}, v, [&](const GridSample& s) {
    const double d = core::distance2(s.point, p);
    if (!best || d < best_d || std::isnan(best_d)) {
      best = geometry::SurfaceParameter{s.u, s.v};
      best_d = d;
    }
  });
  return best;
}

std::vector<topology::Edge> face_boundary_edges(const topology::Wire& wire, bool face_orientation) {
  std::vector<topology::Edge> edges;
  edges.reserve(wire.edges.size());
  if (face_orientation) {
    edges.assign(wire.edges.begin(), wire.edges.end());
  } else {
    // Reversing the order and inverting the edges must go together to keep the wire connected: A
    // to B, B to C becomes C to B, B to A.
    for (auto it = wire.edges.rbegin(); it != wire.edges.rend(); ++it) edges.push_back(it->inverse());
  }
  return edges;
}

Point3 transform_point_homogeneous(const core::Matrix4& m, const Point3& p) { return core::transform_point(m, p); }

// d must have length 1. For w = (3, 4, 0) and d = (1, 0, 0) the result is (0, 4, 0); with d = (2,
// 0, 0) it would be (-9, 4, 0).
Vector3 perpendicular_part(const Point3& a, const Point3& b, const Vector3& d) {
  const Vector3 w = b - a;
  return w - d * core::dot(w, d);
}

}  // namespace lv::adapter
