/*
 * Turns a surface and an optional mesh into the record that the face analyses read. The mesh goes
 * in first, because its points and parameter box then shape the domain, the closedness tolerance
 * and the sampling grid. Mesh corners pass through a vertex index that appends to the context's
 * parallel lists, and the triangles refer to places in those lists. A planar face stops after the
 * mesh step. The finished record is lent to the projection code through a view that points into
 * it.
 */
#include "kernel/analysis/face_context.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <utility>

#include "kernel/geometry/surface_kinds.hpp"

namespace lv::analysis {

namespace {

using core::Point3;
using modeling::ParameterPair;

constexpr double kFullTurn = 2.0 * std::numbers::pi;
// Up to this many values the median sorts by insertion.
constexpr std::size_t kInsertionSortLimit = 20;

// Builds the analysis vertices of a mesh: one per distinct (position index,
// parameter index) pair, numbered in the order of first use.
class VertexIndex {
 public:
  VertexIndex(const mesh::IndexedMesh& mesh, FaceAnalysisContext& context) : mesh_(mesh), context_(context) {}

  // The corner's vertex, added on first use; none when the corner has no
  // parameter index or an index is out of range.
  std::optional<std::size_t> analysis_vertex_index(const mesh::StandardVertex& corner) {
    if (!corner.uv) return std::nullopt;
    const std::uint32_t p = *corner.uv;
    const std::uint32_t q = corner.pos;
    if (p >= mesh_.uvs.size() || q >= mesh_.positions.size()) return std::nullopt;
    // Both indices are 32 bits wide, so position 2 with parameter 5 gives 2 * 2^32 + 5 and no two
    // pairs share a key.
    const std::uint64_t key = (std::uint64_t{q} << 32) | p;
    // The candidate number is the list length before anything is appended. The two lists must grow
    // together below, or the stored number would no longer fit both.
    const auto [it, added] = index_.try_emplace(key, context_.uv.size());
    if (added) {
      const core::Point2 uv = mesh_.uvs[p];
      context_.uv.emplace_back(uv.x, uv.y);
      context_.points.push_back(mesh_.positions[q]);
    }
    return it->second;
  }

 private:
  const mesh::IndexedMesh& mesh_;
  FaceAnalysisContext& context_;
  // Only looked up, never walked: the vertex order is that of first use.
  std::unordered_map<std::uint64_t, std::size_t> index_;
};

void add_mesh(const mesh::IndexedMesh& mesh, FaceAnalysisContext& context) {
  VertexIndex vertices(mesh, context);
  for (const mesh::MeshTriangle& tri : mesh::mesh_triangles(mesh)) {
    const auto a = vertices.analysis_vertex_index(tri[0]);
    const auto b = vertices.analysis_vertex_index(tri[1]);
    const auto c = vertices.analysis_vertex_index(tri[2]);
    // A corner that resolved stays in the lists even when its triangle is dropped here, so it
    // still counts towards the parameter box.
    if (a && b && c) context.triangles.push_back({*a, *b, *c});
  }
  double u0 = INFINITY, u1 = -INFINITY, v0 = INFINITY, v1 = -INFINITY;
  for (const auto& [u, v] : context.uv) {
    u0 = std::fmin(u0, u);
    u1 = std::fmax(u1, u);
    v0 = std::fmin(v0, v);
    v1 = std::fmax(v1, v);
  }
  // std::fmin and std::fmax pass over NaN; a box stays unset when no
  // coordinate was a number.
  if (u0 <= u1 && v0 <= v1) context.uv_box = ParameterBox{u0, u1, v0, v1};
}

// The callers check first that the range is bounded at both ends.
ParameterPair values(const geometry::ParameterRange& range) {
  return {geometry::bound_value(range.first), geometry::bound_value(range.second)};
}

ParameterBox widened(ParameterBox box, const std::optional<ParameterBox>& by) {
  if (!by) return box;
  return {std::fmin(box.ustart, by->ustart), std::fmax(box.uend, by->uend), std::fmin(box.vstart, by->vstart),
          std::fmax(box.vend, by->vend)};
}

// The relative part follows the size of the first point, and `tolerance` takes over near the
// origin. A gap that is not a number fails the comparison, so a point that cannot be evaluated
// counts as a mismatch.
bool same_point(const Point3& a, const Point3& b, double tolerance) {
  const double gap = core::distance(a, b);
  return gap <= std::max(core::magnitude(core::to_vector(a)) * kClosednessTolerance, tolerance);
}

// Whether S(u_lo, v) meets S(u_hi, v) at every probe of v (or, along v,
// S(u, v_lo) meets S(u, v_hi)); the probes stop at the first mismatch.
bool closes(const geometry::Surface& s, const ParameterBox& r, bool along_u, double tolerance) {
  for (const double f : kClosednessProbes) {
    if (along_u) {
      const double v = r.vstart + f * (r.vend - r.vstart);
      if (!same_point(geometry::surface_subs(s, r.ustart, v), geometry::surface_subs(s, r.uend, v), tolerance)) return false;
    } else {
      const double u = r.ustart + f * (r.uend - r.ustart);
      if (!same_point(geometry::surface_subs(s, u, r.vstart), geometry::surface_subs(s, u, r.vend), tolerance)) return false;
    }
  }
  return true;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  if (values.size() <= kInsertionSortLimit) {
    for (std::size_t i = 1; i < values.size(); ++i) {
      for (std::size_t j = i; j > 0 && values[j] < values[j - 1]; --j) std::swap(values[j], values[j - 1]);
    }
  } else {
    std::sort(values.begin(), values.end());
  }
  // An even count takes the upper of the two middle values: 1, 2, 3, 4 gives 3.
  return values[values.size() / 2];
}

}  // namespace

bool open_range(const geometry::ParameterRange& range) noexcept {
  return range.first.kind == geometry::ParameterBound::Kind::Unbounded ||
         range.second.kind == geometry::ParameterBound::Kind::Unbounded;
}

FaceAnalysisContext prepare_face_analysis(geometry::Surface surface, bool orientation, const mesh::IndexedMesh* mesh) {
  FaceAnalysisContext context;
  context.surface = std::move(surface);
  context.orientation = orientation;
  context.planar = std::holds_alternative<geometry::Plane>(context.surface);
  if (mesh != nullptr) add_mesh(*mesh, context);
  // A planar face keeps its triangles and box but leaves the domain, the grid and the closed flags
  // at their defaults.
  if (context.planar) return context;

  // The surface's own ranges; an open angle of a surface of revolution is
  // one turn, any other open direction leaves only the mesh's box.
  const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(context.surface);
  const bool revolution = std::holds_alternative<geometry::RevolutionSurface>(context.surface);
  std::optional<ParameterBox> ranges;
  if (!open_range(ur) && !open_range(vr)) {
    const auto [u0, u1] = values(ur);
    const auto [v0, v1] = values(vr);
    ranges = ParameterBox{u0, u1, v0, v1};
  } else if (revolution && open_range(ur) != open_range(vr)) {
    const auto [u0, u1] = open_range(ur) ? ParameterPair{0.0, kFullTurn} : values(ur);
    const auto [v0, v1] = open_range(vr) ? ParameterPair{0.0, kFullTurn} : values(vr);
    ranges = ParameterBox{u0, u1, v0, v1};
  }
  // The domain must hold the mesh even where it strays past the surface's range: 0 .. 1 with a
  // mesh over -0.1 .. 0.9 gives -0.1 .. 1.
  context.domain = ranges ? widened(*ranges, context.uv_box) : context.uv_box;

  if (ranges) {
    // The farthest mesh point sets the scale: a reach of 1000 gives a tolerance of about 1e-6, and
    // without a mesh it is 1e-9.
    double reach = 0.0;
    for (const Point3& p : context.points) reach = std::max(reach, core::magnitude(core::to_vector(p)));
    const double tolerance = (1.0 + reach) * kClosednessTolerance;
    context.closed_u = closes(context.surface, *ranges, true, tolerance);
    context.closed_v = closes(context.surface, *ranges, false, tolerance);
    // The period is the width of the surface's own range, not of the widened domain, which would
    // make a turn too long.
    if (context.closed_u) context.u_period = ranges->uend - ranges->ustart;
    if (context.closed_v) context.v_period = ranges->vend - ranges->vstart;
  }

  std::optional<ParameterBox> grid_box = ranges;
  // A mesh box that is flat in one direction would put the whole grid on a line, so the surface's
  // own ranges stand in; without those there is no grid.
  if (context.uv_box && context.uv_box->ustart < context.uv_box->uend && context.uv_box->vend > context.uv_box->vstart) {
    grid_box = context.uv_box;
  }
  if (!grid_box) return context;
  // Ten steps carry eleven samples, both ends included: 0 .. 5 is sampled at 0, 0.5, 1 and on to
  // 5.
  const double steps = static_cast<double>(kContextGrid - 1);
  std::vector<double> elements;
  for (std::size_t i = 0; i < kContextGrid; ++i) {
    const double u = grid_box->ustart + static_cast<double>(i) * (grid_box->uend - grid_box->ustart) / steps;
    for (std::size_t j = 0; j < kContextGrid; ++j) {
      const double v = grid_box->vstart + static_cast<double>(j) * (grid_box->vend - grid_box->vstart) / steps;
      const Point3 p = geometry::surface_subs(context.surface, u, v);
      // Skipping leaves fewer than 121 entries, so a grid point's place in the lists does not give
      // its i and j.
      if (!core::all_finite(p)) continue;
      context.grid_parameters.emplace_back(u, v);
      context.grid_points.push_back(p);
      const double a = core::magnitude(
          core::cross(geometry::surface_uder(context.surface, u, v), geometry::surface_vder(context.surface, u, v)));
      // The grid point stays even when its area element is dropped. The median needs finite
      // values, since a NaN would break the sort's ordering.
      if (std::isfinite(a)) elements.push_back(a);
    }
  }
  context.median_area_element = median(std::move(elements));
  return context;
}

modeling::FaceView face_view(const FaceAnalysisContext& context) {
  modeling::FaceView view;
  // The view keeps a pointer into the context, so the context must stay in place and outlive it.
  view.surface = &context.surface;
  if (context.domain) {
    view.domain = modeling::FaceDomain{true, {context.domain->ustart, context.domain->uend},
                                       {context.domain->vstart, context.domain->vend}};
  }
  view.u_periodic = context.closed_u;
  view.v_periodic = context.closed_v;
  view.u_period = context.u_period;
  view.v_period = context.v_period;
  view.orientation = context.orientation;
  view.scale = context.median_area_element;
  view.first = modeling::FaceStarts{context.uv, context.points};
  view.second = modeling::FaceStarts{context.grid_parameters, context.grid_points};
  return view;
}

}  // namespace lv::analysis
