#include "kernel/meshing/face_triangulation.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/surface_division.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/mesh/point_in_polygon.hpp"
#include "kernel/meshing/boundary_constraints.hpp"
#include "kernel/meshing/cdt.hpp"
#include "kernel/meshing/domain_index.hpp"
#include "kernel/meshing/face_mesh_append.hpp"
#include "kernel/meshing/parallel_blocks.hpp"
#include "kernel/meshing/param_grid.hpp"

namespace lv::meshing {
namespace {

// Normals closer than this cosine count as parallel in the flatness test.
constexpr double kFlatCosine = 0.999999;
// Derivative ratios at or beyond this (or its inverse) stretch v.
constexpr double kAnisotropyRatio = 4.0;
constexpr int kAnisotropySamples = 5;

using SurfaceView = StretchedSurface;

struct BitPairHash {
  std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& k) const {
    const std::uint64_t h = (k.first ^ (k.second * 0x9e3779b97f4a7c15ull)) * 0xbf58476d1ce4e5b9ull;
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
};

struct Triangle {
  std::array<CdtVertex, 3> v;
};

double doubled_area(const CdtPoint& a, const CdtPoint& b, const CdtPoint& c) {
  return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
}

// Vertices and faces per block of the parallel read-out.
constexpr std::size_t kReadOutBlock = 1024;
// Interior grids with at least this many values each way have an inside
// index of their own (two of its cells each way at the least).
constexpr std::size_t kLeastIndexedGridSide = 2 * DomainIndex::kGridPointsPerCellSide;

// Whether every point of every loop can become a triangulation vertex (as
// ConstrainedTriangulation::insert accepts it).
bool loop_points_insertable(const BoundaryLoops& domain) {
  for (const auto& loop : domain.loops) {
    for (const auto& p : loop) {
      if (!(std::isfinite(p.u) && std::isfinite(p.v))) return false;
      if (std::fabs(p.u) > kCdtMaxCoordinate || std::fabs(p.v) > kCdtMaxCoordinate) return false;
    }
  }
  return true;
}

// What the read-out knows of a region of the triangulation: the answers of
// the inside tests asked so far, and whether they settle the region.
struct RegionVerdict {
  std::uint8_t inside = 0;
  std::uint8_t outside = 0;
};

// Faces of a region whose inside tests must agree before the region is
// settled: a region may be a whole face's interior (the grid's rows do not
// cut it), so one centroid within rounding of a loop must not decide it.
constexpr std::uint8_t kRegionSamples = 3;

// domain_triangles where every loop segment is a chain of constraint edges:
// the loops then never pass through a region (faces joined across edges that
// are no constraint, or are a constraint only of the interior grid, listed in
// `grid_edges`), so the inside test answers alike for the centroids of one
// region and is asked for its first kRegionSamples faces only. Where those
// disagree every face of the region is asked, as without regions. A face
// whose centroid the test finds on a loop is no sample: the ray cannot tell
// its side. Such a face (the ear of three boundary points along a nearly
// straight stretch of a loop, whose centroid lies a third of the ear's
// height inside, within the test's 1e-6 of the loop where the parameters are
// small against the face: a cap of radius 64 whose plane runs over about one
// unit) takes its region's side where the region's answers agree, and is
// left out otherwise. Taken as outside, such ears left gaps between a planar
// face's mesh and its boundary polyline of up to their height, and a region
// whose first samples were ears was read as outside whole.
std::vector<Triangle> domain_triangles_by_region(ConstrainedTriangulation& cdt, const DomainIndex& domain,
                                                 std::span<const std::pair<CdtVertex, CdtVertex>> grid_edges) {
  const std::vector<ConstrainedTriangulation::RegionFace> faces = cdt.inner_faces_by_region(grid_edges);
  std::vector<RegionVerdict> verdicts;
  DomainIndex::Scratch scratch;
  std::vector<Triangle> out;
  // The faces on a loop, in face order: they follow the others.
  std::vector<std::size_t> on_loop;
  for (std::size_t k = 0; k < faces.size(); ++k) {
    const auto& f = faces[k];
    const CdtPoint a = cdt.position(f.vertices[0]);
    const CdtPoint b = cdt.position(f.vertices[1]);
    const CdtPoint c = cdt.position(f.vertices[2]);
    if (!(std::fabs(doubled_area(a, b, c)) > kDegenerateParameterArea)) continue;
    const std::uint32_t r = f.region;
    if (r >= verdicts.size()) verdicts.resize(r + 1);
    RegionVerdict& v = verdicts[r];
    bool inside = false;
    if (v.inside >= kRegionSamples && v.outside == 0) {
      inside = true;
    } else if (v.outside >= kRegionSamples && v.inside == 0) {
      inside = false;
    } else {
      const DomainPlace place = domain.place((a.u + b.u + c.u) / 3.0, (a.v + b.v + c.v) / 3.0, scratch);
      if (place == DomainPlace::OnLoop) {
        on_loop.push_back(k);
        continue;
      }
      inside = place == DomainPlace::Inside;
      std::uint8_t& count = inside ? v.inside : v.outside;
      if (count < kRegionSamples) ++count;
    }
    if (inside) out.push_back({f.vertices});
  }
  for (const std::size_t k : on_loop) {
    const RegionVerdict& v = verdicts[faces[k].region];
    if (v.inside > 0 && v.outside == 0) out.push_back({faces[k].vertices});
  }
  return out;
}

// Inner faces that are not degenerate and whose centroid lies in the domain.
std::vector<Triangle> domain_triangles(ConstrainedTriangulation& cdt, const DomainIndex& domain,
                                       bool loops_constrained,
                                       std::span<const std::pair<CdtVertex, CdtVertex>> grid_edges) {
  if (loops_constrained) return domain_triangles_by_region(cdt, domain, grid_edges);
  const std::vector<CdtFace> faces = cdt.inner_faces();
  const std::size_t blocks = (faces.size() + kReadOutBlock - 1) / kReadOutBlock;
  std::vector<std::vector<Triangle>> kept(blocks);
  for_blocks(faces.size(), kReadOutBlock, [&](std::size_t first, std::size_t last) {
    DomainIndex::Scratch scratch;
    auto& out = kept[first / kReadOutBlock];
    for (std::size_t k = first; k < last; ++k) {
      const CdtFace& f = faces[k];
      const CdtPoint a = cdt.position(f.vertices[0]);
      const CdtPoint b = cdt.position(f.vertices[1]);
      const CdtPoint c = cdt.position(f.vertices[2]);
      if (!(std::fabs(doubled_area(a, b, c)) > kDegenerateParameterArea)) continue;
      if (!domain.contains((a.u + b.u + c.u) / 3.0, (a.v + b.v + c.v) / 3.0, scratch)) continue;
      out.push_back({f.vertices});
    }
  });
  std::vector<Triangle> out;
  std::size_t total = 0;
  for (const auto& k : kept) total += k.size();
  out.reserve(total);
  for (const auto& k : kept) out.insert(out.end(), k.begin(), k.end());
  return out;
}

// Whether the unit normals at the corners, the side midpoints and the centre
// of the rectangle all lie within the flatness cosine of the centre normal.
// The side midpoints are sampled as well because a patch can be level at its
// corners and centre and still bulge (a raised middle control point).
bool flat_over(const SurfaceView& view, std::pair<double, double> lo, std::pair<double, double> hi) {
  if (!(std::isfinite(lo.first) && std::isfinite(lo.second) && std::isfinite(hi.first) && std::isfinite(hi.second))) {
    return false;
  }
  const double us[3] = {lo.first, (lo.first + hi.first) * 0.5, hi.first};
  const double vs[3] = {lo.second, (lo.second + hi.second) * 0.5, hi.second};
  const core::Vector3 centre = view.normal(us[1], vs[1]);
  for (const double u : us) {
    for (const double v : vs) {
      if (!(core::dot(view.normal(u, v), centre) > kFlatCosine)) return false;
    }
  }
  return true;
}

std::string range_text(std::pair<double, double> lo, std::pair<double, double> hi) {
  return fmt::format("range=({:.6f},{:.6f})x({:.6f},{:.6f})", lo.first, hi.first, lo.second, hi.second);
}

// Surface samples per triangulation vertex, evaluated at the vertex's own
// (u, v): each is evaluated at most once and taken by whichever stage needs
// it first.
struct VertexSamples {
  std::vector<std::optional<core::Point3>> points;
  std::vector<std::optional<core::Vector3>> normals;

  void grow(std::size_t count) {
    if (points.size() < count) points.resize(count);
    if (normals.size() < count) normals.resize(count);
  }
};

// Boundary values closer than this fraction of the range count as one.
constexpr double kBoundaryValueSpacing = 1e-9;

// A direction in which the division kept only the two ends (the surface is
// straight along it, as a cylinder along its axis) gets the values of the
// boundary points strictly between them. Without them a boundary point part
// way along, such as the vertex between two pieces of a split side line, has
// no interior grid point to meet, and its triangles fan across the face and
// cut through its curvature. Values closer than `spacing` to the last one
// kept are left out: a row within one cell of a boundary point gives it a
// grid point to meet as well, where a row for every point of a curve that
// runs along the face (a hole's rim, a cut's intersection) made a full row
// of the face for each of its points, hundreds of rows where the curved
// direction has tens of columns.
void add_boundary_values(std::vector<double>& values, const BoundaryLoops& domain, bool u_direction,
                         double spacing = 0.0) {
  if (values.size() != 2) return;
  const double lo = values.front();
  const double hi = values.back();
  const double margin = std::max((hi - lo) * kBoundaryValueSpacing, spacing);
  std::vector<double> inside;
  for (const auto& loop : domain.loops) {
    for (const auto& p : loop) {
      const double x = u_direction ? p.u : p.v;
      if (x > lo + margin && x < hi - margin) inside.push_back(x);
    }
  }
  if (inside.empty()) return;
  std::sort(inside.begin(), inside.end());
  std::vector<double> out{lo};
  for (const double x : inside) {
    if (x - out.back() > margin) out.push_back(x);
  }
  if (hi - out.back() <= (hi - lo) * kBoundaryValueSpacing) out.pop_back();
  out.push_back(hi);
  values = std::move(out);
}

// The parameter step along a straight direction (`straight`, two values)
// that is as long on the surface as the mean step of the other direction's
// list (`curved`), both measured across the middle of the face: the spacing
// add_boundary_values keeps its rows at, so that the cells it makes near a
// boundary are about as long as they are wide. Zero (every boundary value
// kept) when either length is not a positive number or the other direction
// has no value between its ends.
double boundary_row_spacing(const SurfaceView& view, const std::vector<double>& straight,
                            const std::vector<double>& curved, bool straight_is_u) {
  if (straight.size() != 2 || curved.size() < 3) return 0.0;
  const auto at = [&](double s, double c) { return straight_is_u ? view.point(s, c) : view.point(c, s); };
  const double s0 = straight.front();
  const double s1 = straight.back();
  const double c_mid = curved[curved.size() / 2];
  const double straight_length = core::distance(at(s0, c_mid), at(s1, c_mid));
  const double s_mid = 0.5 * (s0 + s1);
  double curved_length = 0.0;
  core::Point3 previous = at(s_mid, curved.front());
  for (std::size_t i = 1; i < curved.size(); ++i) {
    const core::Point3 p = at(s_mid, curved[i]);
    curved_length += core::distance(previous, p);
    previous = p;
  }
  const double mean_step = curved_length / static_cast<double>(curved.size() - 1);
  const double spacing = mean_step / straight_length * (s1 - s0);
  if (!(straight_length > 0.0) || !(mean_step > 0.0) || !std::isfinite(spacing)) return 0.0;
  return spacing;
}

// Whether every line of the net's surface along v (along u with `along_u`)
// is a straight segment at a uniform parameter: two control points of
// degree 1 in that direction and, with weights, one weight at both ends of
// each such line. The surface is then the linear blend of its two end
// curves in that direction.
template <class P>
bool linear_along(const geometry::BsplineSurface<P>& s, bool along_u) {
  const auto& net = s.control_points;
  const geometry::KnotVec& knots = along_u ? s.knot_vecs.first : s.knot_vecs.second;
  if (knots.size() != 4 || net.empty()) return false;
  if (along_u ? net.size() != 2 : std::any_of(net.begin(), net.end(), [](const auto& row) { return row.size() != 2; })) {
    return false;
  }
  if constexpr (std::is_same_v<P, core::Vector4>) {
    if (along_u) {
      for (std::size_t j = 0; j < net[0].size(); ++j) {
        if (j >= net[1].size() || net[0][j].w != net[1][j].w) return false;
      }
    } else {
      for (const auto& row : net) {
        if (row[0].w != row[1].w) return false;
      }
    }
  }
  return true;
}

// The direction (true: u) in which the surface is a linear blend of its end
// curves, if any.
std::optional<bool> linear_direction(const geometry::Surface& surface) {
  return std::visit(
      [](const auto& s) -> std::optional<bool> {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, geometry::BsplineSurface<core::Point3>> ||
                      std::is_same_v<S, geometry::NurbsSurface>) {
          if (linear_along(s, false)) return false;
          if (linear_along(s, true)) return true;
        }
        return std::nullopt;
      },
      static_cast<const geometry::Surface::variant&>(surface));
}

// Whether the curve is one straight segment: a line, or a B-spline or NURBS
// curve of degree one with two control points.
bool straight_curve(const geometry::Curve& curve) {
  return std::visit(
      [](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, geometry::Line>) {
          return true;
        } else if constexpr (std::is_same_v<C, geometry::BsplineCurve<core::Point3>> ||
                             std::is_same_v<C, geometry::NurbsCurve>) {
          return c.control_points.size() == 2 && c.knot_vec.size() == 4;
        } else {
          return false;
        }
      },
      static_cast<const geometry::Curve::variant&>(curve));
}

// The direction (true: u) along which the surface is straight, if any: a
// linear blend of its end curves (linear_direction), or a surface of
// revolution of a straight profile, straight along the profile (its
// entity's u, exchanged with v by a false orientation). Planes are left
// out: they are straight both ways.
std::optional<bool> straight_direction(const geometry::Surface& surface) {
  if (const std::optional<bool> linear = linear_direction(surface)) return linear;
  if (const auto* revolution = std::get_if<geometry::RevolutionSurface>(&static_cast<const geometry::Surface::variant&>(surface))) {
    if (straight_curve(revolution->entity.curve)) return revolution->orientation;
  }
  return std::nullopt;
}

// Whether the two end curves of a surface that is a linear blend along u
// (`along_u`) or v differ by one translation, within a relative 1e-9: the
// surface is then an extrusion of either end curve.
template <class P>
bool translated_ends(const geometry::BsplineSurface<P>& s, bool along_u) {
  constexpr double kSameTranslation = 1e-9;
  const auto point = [](const P& c) {
    if constexpr (std::is_same_v<P, core::Vector4>) {
      return core::Point3{c.x / c.w, c.y / c.w, c.z / c.w};
    } else {
      return c;
    }
  };
  const auto& net = s.control_points;
  std::vector<std::pair<core::Point3, core::Point3>> ends;
  if (along_u) {
    for (std::size_t j = 0; j < net[0].size(); ++j) ends.emplace_back(point(net[0][j]), point(net[1][j]));
  } else {
    for (const auto& row : net) ends.emplace_back(point(row[0]), point(row[1]));
  }
  if (ends.empty()) return false;
  const core::Vector3 d = ends.front().second - ends.front().first;
  double scale = core::magnitude(d);
  for (const auto& [a, b] : ends) scale = std::max({scale, core::magnitude(core::to_vector(a)), core::magnitude(core::to_vector(b))});
  for (const auto& [a, b] : ends) {
    // A NaN difference fails the test.
    if (!(core::magnitude((b - a) - d) <= kSameTranslation * scale)) return false;
  }
  return true;
}

// Whether the surface, a linear blend along u (`along_u`) or v, is an
// extrusion (see translated_ends).
bool extrusion_along(const geometry::Surface& surface, bool along_u) {
  return std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, geometry::BsplineSurface<core::Point3>> ||
                      std::is_same_v<S, geometry::NurbsSurface>) {
          return translated_ends(s, along_u);
        } else {
          return false;
        }
      },
      static_cast<const geometry::Surface::variant&>(surface));
}

// Values of a straight direction beyond which, and beyond this many times the
// other direction's values, the chord division's grid is replaced (see
// chord_division).
constexpr std::size_t kMaxStraightValues = 64;
constexpr std::size_t kMaxStraightRatio = 16;

// The face's straight direction, if any (true: u), and whether the surface
// is an extrusion along it: read once per face for the division and the
// box-edge test.
struct Rulings {
  std::optional<bool> linear;
  bool extrusion = false;
};

Rulings rulings_of(const geometry::Surface& surface) {
  const std::optional<bool> linear = linear_direction(surface);
  return {linear, linear && extrusion_along(surface, *linear)};
}

// The chord division over the box, graded by the settings' near region where
// they have one and the surface's kind can be bounded there (a ball tool
// much larger than the body it is cut from). Without an angle limit (the Boolean's
// meshes and the face sampling), on a surface that is a linear blend along
// one direction, a division that gave that direction more than
// kMaxStraightValues values and more than kMaxStraightRatio times the other
// direction's is replaced: that direction keeps its two ends
// and the other gets the union of the divisions along the two end curves, so
// that a cell deviates from the surface by no more than the end curves do.
// The adaptive division halves the straight direction whenever a deviating
// cell is longer that way, so a long thin wall (a small hole's tool through
// a thick plate) gets rows in proportion to its length over its width,
// thousands of them, that only slow the triangulation down; ordinary faces
// keep the division as it is. With `extrusions_by_ends` an extrusion's
// straight direction keeps its two ends whatever the division: its rulings
// are parallel, so a cell between two of them is flat along its whole
// length. `keep` receives which of the grid's points are taken (u-major;
// left empty where every point is).
geometry::GridLists chord_division(const SurfaceView& view, std::pair<double, double> lo,
                                   std::pair<double, double> hi, const TessellationParams& params,
                                   const Rulings& rulings, std::vector<char>& keep) {
  keep.clear();
  const std::pair<double, double> u_range{lo.first, hi.first};
  const std::pair<double, double> v_range{lo.second / view.v_stretch, hi.second / view.v_stretch};
  const std::optional<bool> linear = rulings.linear;
  const bool extrusion = rulings.extrusion;
  const bool by_ends = extrusion && (params.angle_limit || params.extrusions_by_ends);
  if (!by_ends) {
    std::optional<GradedDivision> graded;
    // A graded grid is held to the cap by the points it keeps: its fine
    // division runs on to the bound of its lists (stopped at the cap, it
    // would hand the grading lists short of the tolerance).
    if (params.near) {
      graded = graded_parameter_division(view.surface, {u_range, v_range}, params.chord_tolerance, *params.near,
                                         kMaxGradedGridLists);
    }
    geometry::GridLists grid = graded ? std::move(graded->lists)
                                      : geometry::surface_kind_parameter_division(
                                            view.surface, {u_range, v_range}, params.chord_tolerance,
                                            kMaxInteriorGridPoints);
    if (graded) keep = std::move(graded->keep);
    if (!linear || params.angle_limit) return grid;
    const std::size_t straight_values = (*linear ? grid.first : grid.second).size();
    const std::size_t curved_values = (*linear ? grid.second : grid.first).size();
    if (straight_values <= kMaxStraightValues || straight_values <= kMaxStraightRatio * curved_values) return grid;
    keep.clear();
  }
  const std::pair<double, double> straight = *linear ? u_range : v_range;
  const std::pair<double, double> curved = *linear ? v_range : u_range;
  std::vector<double> merged;
  for (const double end : {straight.first, straight.second}) {
    const auto [us, vs] = geometry::surface_kind_parameter_division(
        view.surface, *linear ? std::pair{std::pair{end, end}, curved} : std::pair{curved, std::pair{end, end}},
        params.chord_tolerance, kMaxInteriorGridPoints);
    const std::vector<double>& along = *linear ? vs : us;
    std::vector<double> out;
    std::merge(merged.begin(), merged.end(), along.begin(), along.end(), std::back_inserter(out),
               [](double a, double b) { return core::total_order_less(a, b); });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    merged = std::move(out);
  }
  std::vector<double> ends{straight.first, straight.second};
  if (*linear) return {std::move(ends), std::move(merged)};
  return {std::move(merged), std::move(ends)};
}

// Angle limits at least this keep an extrusion's straight direction at its
// two ends through the angle refinement: the normals at the two ends of a
// ruling agree to the extrusion test's relative 1e-9.
constexpr double kMinRulingAngleLimit = 1e-6;

// Whether the grid of the face lies on the two edges of its box across an
// extrusion's straight direction: the division keeps only the two ends of
// that direction (see chord_division), the angle refinement cannot split a
// ruling, and no boundary point lies between the ends (add_boundary_values
// would make rows of them). Every grid point is then on the box's edge,
// outside the domain's interior, and none would be inserted, so the
// divisions of the end curves and their angle refinement are not run.
bool grid_on_box_edges(const Rulings& rulings, const BoundaryLoops& domain, const TessellationParams& params) {
  if (!params.angle_limit && !params.extrusions_by_ends) return false;
  if (params.angle_limit && !(*params.angle_limit >= kMinRulingAngleLimit)) return false;
  if (!rulings.extrusion) return false;
  const bool linear = *rulings.linear;
  std::vector<double> straight = linear ? std::vector<double>{domain.uv_min.x, domain.uv_max.x}
                                        : std::vector<double>{domain.uv_min.y, domain.uv_max.y};
  add_boundary_values(straight, domain, linear);
  return straight.size() == 2;
}

// The interior grid of a face's domain: its u and v values (none where the
// surface is flat over the domain's box or the grid lies on the box's
// edges), the points the grading keeps (all where empty) and the angle
// refinement's samples where they still match the grid.
struct InteriorGrid {
  std::vector<double> us, vs;
  std::vector<char> keep;
  GridSamples samples;
};

// The chord division's lists carried to the interior grid: the v values
// stretched, the angle refinement on the stretched view, the boundary rows
// of a list of two, and the cap. Inlined into both of divide_interior_grid's
// paths, so that each builds its grid in place as one function did.
[[gnu::always_inline]] inline std::optional<InteriorGrid> finish_interior_grid(
    const SurfaceView& view, const BoundaryLoops& domain, const TessellationParams& params,
    std::pair<double, double> lo, std::pair<double, double> hi, std::vector<double>&& first_us,
    std::vector<double>&& first_vs, InteriorGrid& grid, std::chrono::steady_clock::time_point start) {
  if (view.v_stretch != 1.0) {
    for (double& v : first_vs) v *= view.v_stretch;
  }
  const std::size_t graded_points = first_us.size() * first_vs.size();
  auto [us, vs] = refine_division_by_angle(view, {std::move(first_us), std::move(first_vs)}, params.chord_tolerance,
                                           params.angle_limit, &grid.samples);
  if (us.size() == 2 || vs.size() == 2) {
    const std::size_t before = us.size() * vs.size();
    // The rows are kept about a column apart in display meshes as in the
    // Boolean's (a row for every point of a hole's rim along a cylinder side
    // made a thousand grid points of a quarter side); a display mesh does
    // not stretch such a side along its rulings (see triangulate_domain),
    // which would join points across the curvature beside the rim.
    add_boundary_values(us, domain, true, boundary_row_spacing(view, us, vs, true));
    add_boundary_values(vs, domain, false, boundary_row_spacing(view, vs, us, false));
    // The refinement's samples no longer match the grid.
    if (us.size() * vs.size() != before) grid.samples = GridSamples{};
  }
  // A grid the angle refinement or the boundary rows changed takes all its
  // points.
  if (grid.keep.size() != graded_points || us.size() * vs.size() != graded_points) grid.keep.clear();
  mesh_trace(kUnknownTraceFace, "parameter_division",
             [&] { return fmt::format("{} udiv={} vdiv={}", range_text(lo, hi), us.size(), vs.size()); }, start);
  if (graded_grid_over_cap(us.size(), vs.size(), grid.keep)) {
    mesh_trace(kUnknownTraceFace, "insert_surface", [] { return fmt::format("grid_over_cap={}", kMaxInteriorGridPoints); },
               std::chrono::steady_clock::now());
    return std::nullopt;
  }
  grid.us = std::move(us);
  grid.vs = std::move(vs);
  return std::move(grid);
}

// Whether the chord division of a test (no read-out) is a net's plain
// adaptive division, whose lists a bound from the net can settle: a B-spline
// or NURBS net, no angle refinement, no grading, no straight direction
// (chord_division's replacement of a long straight direction reads the
// lists themselves).
bool plain_test_division(const SurfaceView& view, const TessellationParams& params, const Rulings& rulings) {
  const auto& kind = static_cast<const geometry::Surface::variant&>(view.surface);
  const bool net = std::holds_alternative<geometry::BsplineSurface<core::Point3>>(kind) ||
                   std::holds_alternative<geometry::NurbsSurface>(kind);
  return net && !params.read_out_vertices && !params.angle_limit && !params.near && !rulings.linear;
}

// Values add_boundary_values can give a list of two: its ends and every
// point of the loops.
std::uint64_t boundary_row_bound(const BoundaryLoops& domain) {
  std::uint64_t points = 2;
  for (const auto& loop : domain.loops) points += loop.size();
  return points;
}

// The interior grid of the domain; none when the division asks for a grid
// over the cap: the face then gets no mesh. A test (no read-out) whose
// plain division a bound from the net keeps within the cap gets a grid
// without lists: the test reads only that there is one, and the division
// stops as soon as the bound, with the rows the boundary can add, settles
// it (the lists it would end with are within the bound, so the face meshes
// exactly when it would with them).
std::optional<InteriorGrid> divide_interior_grid(const SurfaceView& view, const BoundaryLoops& domain,
                                                 const TessellationParams& params) {
  const auto start = std::chrono::steady_clock::now();
  const std::pair<double, double> lo{domain.uv_min.x, domain.uv_min.y};
  const std::pair<double, double> hi{domain.uv_max.x, domain.uv_max.y};
  const auto skipped = [&](const char* why) {
    mesh_trace(kUnknownTraceFace, "parameter_division", [&] { return range_text(lo, hi) + " " + why + "=true"; },
               std::chrono::steady_clock::now());
    return InteriorGrid{};
  };
  if (flat_over(view, lo, hi)) return skipped("planar_skip");
  const Rulings rulings = rulings_of(view.surface);
  if (grid_on_box_edges(rulings, domain, params)) return skipped("ruling_skip");
  // The chord division runs on the surface itself over the unstretched box;
  // its v values are then stretched and the angle refinement runs on the
  // stretched view.
  InteriorGrid grid;
  if (plain_test_division(view, params, rulings)) {
    const std::uint64_t rows = boundary_row_bound(domain);
    const auto within = [&](const geometry::DivisionBound& b) {
      return !grid_over_cap(std::max(b.us, rows), std::max(b.vs, rows));
    };
    auto division = geometry::surface_kind_division_or_bound(
        view.surface, {{lo.first, hi.first}, {lo.second / view.v_stretch, hi.second / view.v_stretch}},
        params.chord_tolerance, kMaxInteriorGridPoints, within);
    if (const auto* bound = std::get_if<geometry::DivisionBound>(&division)) {
      mesh_trace(kUnknownTraceFace, "parameter_division",
                 [&] { return fmt::format("{} udiv<={} vdiv<={}", range_text(lo, hi), bound->us, bound->vs); },
                 start);
      return grid;
    }
    auto& lists = std::get<geometry::GridLists>(division);
    return finish_interior_grid(view, domain, params, lo, hi, std::move(lists.first), std::move(lists.second), grid,
                                start);
  }
  auto [first_us, first_vs] = chord_division(view, lo, hi, params, rulings, grid.keep);
  return finish_interior_grid(view, domain, params, lo, hi, std::move(first_us), std::move(first_vs), grid, start);
}

// The grid's points inside the domain inserted with the segments between
// neighbours of them.
void insert_interior_grid(const InteriorGrid& division, const BoundaryLoops& domain, const DomainIndex& inside,
                          ConstrainedTriangulation& cdt, VertexSamples& samples, CreatedEdges& grid_edges) {
  const auto start = std::chrono::steady_clock::now();
  const std::vector<double>& us = division.us;
  const std::vector<double>& vs = division.vs;
  const std::vector<char>& keep = division.keep;
  const GridSamples& grid_samples = division.samples;
  if (us.empty() || vs.empty()) {
    mesh_trace(kUnknownTraceFace, "insert_surface", "inserted_points=0", start);
    return;
  }
  std::size_t inserted = 0;
  const VertexSnapshot snapshot = vertex_snapshot(cdt);
  const std::size_t nv = vs.size();
  // The vertex inserted at each grid point, as an index into `placed`: a
  // graded grid's lists span many more points than it keeps.
  constexpr std::uint32_t kNoVertex = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> grid(us.size() * nv, kNoVertex);
  std::vector<SnapshotVertex> placed;
  const auto cell = [&](std::size_t i, std::size_t j) -> const SnapshotVertex* {
    const std::uint32_t k = grid[i * nv + j];
    return k == kNoVertex ? nullptr : &placed[k];
  };
  // The inside tests of all grid points first, in blocks of rows on the
  // worker pool; then the insertions in grid order. A grid point's ray is
  // formed from one hash of its column and one of its row, each taken once.
  std::vector<double> u_hashes(us.size()), v_hashes(nv);
  std::transform(us.begin(), us.end(), u_hashes.begin(), lv::mesh::hashed_ray_coordinate);
  std::transform(vs.begin(), vs.end(), v_hashes.begin(), lv::mesh::hashed_ray_coordinate);
  // A grid of many rows and columns has an index of its own: cells a few
  // grid points wide, most of them clear of the loops, where one walk
  // answers all their points. A grid of a few rows or columns (an
  // extrusion's ends, a small patch) has few points off the loops and asks
  // the face's index.
  std::optional<DomainIndex> own_index;
  if (std::min(us.size(), nv) >= kLeastIndexedGridSide) own_index.emplace(domain, us.size(), nv);
  const DomainIndex& grid_inside = own_index ? *own_index : inside;
  std::vector<char> in_domain(us.size() * nv, 0);
  for_row_blocks(us.size(), nv, kReadOutBlock, [&](std::size_t first, std::size_t last) {
    DomainIndex::Scratch scratch;
    for (std::size_t i = first; i < last; ++i) {
      cancel::check_cancelled();
      for (std::size_t j = 0; j < nv; ++j) {
        if (!keep.empty() && !keep[i * nv + j]) continue;
        in_domain[i * nv + j] = grid_inside.contains_hashed(us[i], vs[j], u_hashes[i], v_hashes[j], scratch);
      }
    }
  });
  const bool sampled = grid_samples.normals.size() == us.size() * nv;
  for (std::size_t i = 0; i < us.size(); ++i) {
    cancel::check_cancelled();
    for (std::size_t j = 0; j < nv; ++j) {
      if (!in_domain[i * nv + j]) continue;
      if (const auto v = cdt.insert(us[i], vs[j])) {
        grid[i * nv + j] = static_cast<std::uint32_t>(placed.size());
        placed.push_back(SnapshotVertex{*v, us[i], vs[j]});
        ++inserted;
        // The refinement's samples hold for the vertex when it sits exactly
        // at the grid point (the triangulation may flush tiny coordinates).
        const CdtPoint p = cdt.position(*v);
        if (sampled && std::bit_cast<std::uint64_t>(p.u) == std::bit_cast<std::uint64_t>(us[i]) &&
            std::bit_cast<std::uint64_t>(p.v) == std::bit_cast<std::uint64_t>(vs[j])) {
          samples.grow(std::size_t{*v} + 1);
          samples.normals[*v] = grid_samples.normals[i * nv + j];
          if (grid_samples.points[i * nv + j]) samples.points[*v] = grid_samples.points[i * nv + j];
        }
      }
    }
  }
  for (std::size_t i = 0; i < us.size(); ++i) {
    cancel::check_cancelled();
    for (std::size_t j = 0; j < vs.size(); ++j) {
      const SnapshotVertex* here = cell(i, j);
      if (!here) continue;
      if (j + 1 < nv && cell(i, j + 1)) insert_constraint_segment(cdt, snapshot, *here, *cell(i, j + 1), &grid_edges);
      if (i + 1 < us.size() && cell(i + 1, j)) {
        insert_constraint_segment(cdt, snapshot, *here, *cell(i + 1, j), &grid_edges);
      }
    }
  }
  mesh_trace(kUnknownTraceFace, "insert_surface", [&] { return fmt::format("inserted_points={}", inserted); }, start);
}

// Splits the longest parameter edge of every triangle whose centroid lies
// farther than twice the chord tolerance from the mean of its corners.
std::size_t chord_refine(const SurfaceView& view, const DomainIndex& domain, const BoundaryVertexMap& boundary,
                         double chord_tolerance, ConstrainedTriangulation& cdt, VertexSamples& samples) {
  std::vector<std::optional<core::Point3>>& corner_points = samples.points;
  const double limit = 2.0 * chord_tolerance;
  const std::size_t budget = std::max<std::size_t>(kMinChordRefineBudget, 4 * std::size_t{cdt.vertex_count()});
  std::size_t inserted = 0;
  // Exact bit patterns of every midpoint queued so far; only membership is
  // ever asked, so the hash order is never observed.
  std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, BitPairHash> queued;
  // Whether a face fails the chord test (and lies in the domain), by face
  // handle with the face's corners: a face that no insertion touched keeps
  // its handle and corners, and its verdict (a function of the corners
  // alone) is not evaluated again.
  struct Verdict {
    std::array<CdtVertex, 3> corners{};
    bool coarse = false;
  };
  std::vector<std::optional<Verdict>> verdicts;
  for (int pass = 0; pass < kChordRefinePasses; ++pass) {
    cancel::check_cancelled();
    const std::vector<CdtFace> faces = cdt.inner_faces();
    verdicts.resize(faces.size());
    // The faces to judge afresh, and the corner points they need.
    std::vector<std::uint32_t> fresh;
    for (std::uint32_t t = 0; t < faces.size(); ++t) {
      if (!verdicts[t] || verdicts[t]->corners != faces[t].vertices) fresh.push_back(t);
    }
    corner_points.resize(cdt.vertex_count());
    std::vector<CdtVertex> missing;
    for (const std::uint32_t t : fresh) {
      for (const CdtVertex v : faces[t].vertices) {
        if (!corner_points[v]) {
          corner_points[v] = core::Point3{};  // claimed; evaluated below
          missing.push_back(v);
        }
      }
    }
    for_blocks(missing.size(), kReadOutBlock, [&](std::size_t first, std::size_t last) {
      for (std::size_t k = first; k < last; ++k) {
        const CdtPoint p = cdt.position(missing[k]);
        corner_points[missing[k]] = view.point(p.u, p.v);
      }
    });
    // The verdicts, in blocks on the worker pool: every one reads only the
    // corner points and writes only its own slot.
    for_blocks(fresh.size(), kReadOutBlock, [&](std::size_t first, std::size_t last) {
      DomainIndex::Scratch scratch;
      for (std::size_t k = first; k < last; ++k) {
        const CdtFace& f = faces[fresh[k]];
        Verdict verdict{f.vertices, false};
        const CdtPoint p[3] = {cdt.position(f.vertices[0]), cdt.position(f.vertices[1]),
                               cdt.position(f.vertices[2])};
        if (std::fabs(doubled_area(p[0], p[1], p[2])) > kDegenerateParameterArea) {
          const CdtPoint centre{p[0].u + ((p[1].u - p[0].u) + (p[2].u - p[0].u)) / 3.0,
                                p[0].v + ((p[1].v - p[0].v) + (p[2].v - p[0].v)) / 3.0};
          const core::Point3 s = view.point(centre.u, centre.v);
          if (std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z)) {
            const core::Point3& a = *corner_points[f.vertices[0]];
            const core::Point3& b = *corner_points[f.vertices[1]];
            const core::Point3& c = *corner_points[f.vertices[2]];
            const core::Vector3 mean{(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0, (a.z + b.z + c.z) / 3.0};
            // The domain test is the dearest of the skip conditions, so it
            // runs last.
            verdict.coarse = core::magnitude(core::Vector3{s.x, s.y, s.z} - mean) > limit &&
                             domain.contains(centre.u, centre.v, scratch);
          }
        }
        verdicts[fresh[k]] = verdict;
      }
    });
    std::vector<CdtPoint> pending;
    for (std::uint32_t t = 0; t < faces.size(); ++t) {
      if (!verdicts[t]->coarse) continue;
      const CdtFace& f = faces[t];
      const CdtPoint p[3] = {cdt.position(f.vertices[0]), cdt.position(f.vertices[1]), cdt.position(f.vertices[2])};
      // Longest edge; ties go to c2-c0, then c0-c1, then c1-c2.
      const int order[3] = {2, 0, 1};
      int best = -1;
      double best_len = -1.0;
      for (const int k : order) {
        const CdtPoint& e0 = p[k];
        const CdtPoint& e1 = p[(k + 1) % 3];
        const double len = (e1.u - e0.u) * (e1.u - e0.u) + (e1.v - e0.v) * (e1.v - e0.v);
        if (len > best_len) {
          best_len = len;
          best = k;
        }
      }
      const CdtVertex va = f.vertices[best];
      const CdtVertex vb = f.vertices[(best + 1) % 3];
      if (f.constrained[best] && boundary.contains(va) && boundary.contains(vb)) continue;
      const CdtPoint m{(p[best].u + p[(best + 1) % 3].u) * 0.5, (p[best].v + p[(best + 1) % 3].v) * 0.5};
      if (!queued.insert({std::bit_cast<std::uint64_t>(m.u), std::bit_cast<std::uint64_t>(m.v)}).second) continue;
      pending.push_back(m);
    }
    if (pending.empty() || inserted + pending.size() > budget) break;
    for (const auto& m : pending) {
      if (cdt.insert(m.u, m.v)) ++inserted;
    }
  }
  return inserted;
}

// Splits of collinear triangles per triangle of the face, at most: a guard
// against an endless exchange, which the splits (each removes one sliver
// and leaves its long edge split at the middle corner) do not make.
constexpr std::size_t kSliverSplitsPerTriangle = 4;

// A triangle whose corners are three distinct points on one line (where the
// parameter domain maps whole lines onto one point, as on a cone towards
// its apex: a corner on the apex line and two on one generator) has no area
// and would be dropped from the display mesh, leaving its neighbours'
// edges unmatched: one neighbour's long edge against two short ones. It is
// removed here, and the neighbour across its longest edge is split at its
// middle corner instead, so that the mesh stays closed without a triangle
// of zero area. A sliver whose longest edge borders no triangle of the face
// (the face's own boundary) is left as it is.
void split_collinear_triangles(FaceMesh& mesh, double area_floor) {
  const auto pos = [&](const mesh::StandardVertex& c) -> const core::Point3& { return mesh.positions.at(c.pos); };
  const auto is_sliver = [&](const mesh::MeshTriangle& t) {
    const core::Vector3 n = core::cross(pos(t[1]) - pos(t[0]), pos(t[2]) - pos(t[0]));
    if (!(core::dot(n, n) < area_floor)) return false;
    // Two corners at one point are a collapse, not a sliver: the corners
    // weld and the triangle's edges meet each other.
    for (int k = 0; k < 3; ++k) {
      if (pos(t[k]) == pos(t[(k + 1) % 3])) return false;
    }
    return true;
  };
  std::vector<std::size_t> work;
  for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
    if (is_sliver(mesh.triangles[i])) work.push_back(i);
  }
  if (work.empty()) return;
  // Directed edge (position, position) -> triangle; lookups only.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> by_edge;
  std::vector<char> removed(mesh.triangles.size(), 0);
  const auto link = [&](std::size_t i, bool add) {
    const auto& t = mesh.triangles[i];
    for (int k = 0; k < 3; ++k) {
      const std::pair key{t[k].pos, t[(k + 1) % 3].pos};
      if (add) {
        by_edge.emplace(key, i);
      } else if (const auto it = by_edge.find(key); it != by_edge.end() && it->second == i) {
        by_edge.erase(it);
      }
    }
  };
  for (std::size_t i = 0; i < mesh.triangles.size(); ++i) link(i, true);
  std::size_t budget = kSliverSplitsPerTriangle * mesh.triangles.size();
  // Processed in order, the newest first (a split can leave a new sliver).
  std::reverse(work.begin(), work.end());
  while (!work.empty() && budget > 0) {
    const std::size_t i = work.back();
    work.pop_back();
    if (removed[i] || !is_sliver(mesh.triangles[i])) continue;
    const mesh::MeshTriangle t = mesh.triangles[i];
    // The longest edge t[k] -> t[k + 1]; ties go to the first.
    int k = 0;
    double longest = -1.0;
    for (int e = 0; e < 3; ++e) {
      const double len = core::distance(pos(t[e]), pos(t[(e + 1) % 3]));
      if (len > longest) {
        longest = len;
        k = e;
      }
    }
    const mesh::StandardVertex a = t[k];
    const mesh::StandardVertex b = t[(k + 1) % 3];
    const mesh::StandardVertex m = t[(k + 2) % 3];
    const auto across = by_edge.find({b.pos, a.pos});
    if (across == by_edge.end() || removed[across->second]) continue;
    const std::size_t j = across->second;
    const mesh::MeshTriangle n = mesh.triangles[j];
    int at = 0;
    while (at < 3 && n[at].pos != b.pos) ++at;
    if (at == 3 || n[(at + 1) % 3].pos != a.pos) continue;
    const mesh::StandardVertex r = n[(at + 2) % 3];
    --budget;
    link(i, false);
    link(j, false);
    removed[i] = 1;
    // The neighbour (b, a, r) becomes (b, m, r) and (m, a, r).
    mesh.triangles[j] = {b, m, r};
    mesh.triangles.push_back({m, a, r});
    removed.push_back(0);
    link(j, true);
    link(mesh.triangles.size() - 1, true);
    for (const std::size_t q : {j, mesh.triangles.size() - 1}) {
      if (is_sliver(mesh.triangles[q])) work.push_back(q);
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
    if (!removed[i]) mesh.triangles[kept++] = mesh.triangles[i];
  }
  mesh.triangles.resize(kept);
}

std::optional<FaceMesh> triangulate_view(const SurfaceView& view, const BoundaryLoops& domain,
                                         const TessellationParams& params) {
  // A test of whether the face meshes reads only whether it gets a mesh, and
  // past its boundary's carrying into the domain only the interior grid's
  // size decides that: a grid within the cap is one the face is meshed
  // with, and the triangulation of the loops then always gives a mesh (no
  // triangles where the domain holds none, which is a mesh too). So the test
  // sizes the grid and triangulates nothing; its mesh has no vertices or
  // triangles. Triangulating the loops was most of such a test (hundreds of
  // boundary points in a row along each side of a face's domain, for a
  // verdict they never change).
  if (!params.read_out_vertices) {
    if (!divide_interior_grid(view, domain, params)) return std::nullopt;
    return FaceMesh{};
  }
  auto start = std::chrono::steady_clock::now();
  ConstrainedTriangulation cdt;
  BoundaryVertexMap boundary;
  const BoundaryInsertCounts counts = insert_boundary_loops(domain, cdt, boundary);
  mesh_trace(
      kUnknownTraceFace, "cdt_boundary",
      [&] {
        return fmt::format("loops={} boundary_vertices={} constraints={} skipped_constraints={}", domain.loops.size(),
                           counts.boundary_vertices, counts.constraints, counts.skipped_constraints);
      },
      start);
  start = std::chrono::steady_clock::now();
  DomainIndex inside(domain);
  VertexSamples samples;
  // The constraint edges the grid's rows made (none of a loop): the
  // read-out's regions join across them.
  CreatedEdges grid_edges;
  const std::optional<InteriorGrid> grid = divide_interior_grid(view, domain, params);
  if (!grid) return std::nullopt;
  insert_interior_grid(*grid, domain, inside, cdt, samples, grid_edges);
  mesh_trace(kUnknownTraceFace, "cdt_surface", [&] { return fmt::format("vertices={}", cdt.vertex_count()); }, start);
  start = std::chrono::steady_clock::now();
  const std::size_t refined =
      params.angle_limit ? chord_refine(view, inside, boundary, params.chord_tolerance, cdt, samples) : 0;
  mesh_trace(kUnknownTraceFace, "chord_refine", [&] { return fmt::format("inserted_points={}", refined); }, start);

  FaceMesh mesh;
  const std::uint32_t count = cdt.vertex_count();
  mesh.positions.resize(count);
  mesh.uvs.resize(count);
  mesh.normals.resize(count);
  for_blocks(count, kReadOutBlock, [&](std::size_t first, std::size_t last) {
    for (std::size_t k = first; k < last; ++k) {
      const auto v = static_cast<CdtVertex>(k);
      const CdtPoint p = cdt.position(v);
      mesh.uvs[k] = {p.u, p.v};
      if (const lv::core::Point3* b = boundary.find(v)) {
        mesh.positions[k] = *b;
      } else if (k < samples.points.size() && samples.points[k]) {
        mesh.positions[k] = *samples.points[k];
      } else {
        mesh.positions[k] = view.point(p.u, p.v);
      }
      if (!params.vertex_normals) continue;  // left zero
      mesh.normals[k] = k < samples.normals.size() && samples.normals[k] ? *samples.normals[k] : view.normal(p.u, p.v);
    }
  });
  // Every loop segment is a chain of constraint edges when every loop point
  // became a vertex and no piece of a loop was refused.
  const bool loops_constrained = counts.skipped_constraints == 0 && loop_points_insertable(domain);
  const std::vector<Triangle> triangles = domain_triangles(cdt, inside, loops_constrained, grid_edges);
  mesh.triangles.reserve(triangles.size());
  for (const auto& t : triangles) {
    mesh::MeshTriangle tri;
    for (int k = 0; k < 3; ++k) tri[k] = mesh::StandardVertex{t.v[k], t.v[k], t.v[k]};
    mesh.triangles.push_back(tri);
  }
  split_collinear_triangles(mesh, appended_area_floor(params.judging_length));
  orient_mesh_normals(mesh);
  return mesh;
}

}  // namespace

bool graded_grid_over_cap(std::size_t us, std::size_t vs, const std::vector<char>& keep) {
  if (keep.empty()) return grid_over_cap(us, vs);
  if (vs != 0 && us > kMaxGradedGridLists / vs) return true;
  // A mask no larger than the cap keeps no more than it: most graded grids
  // are, and need no count.
  if (keep.size() <= kMaxInteriorGridPoints) return false;
  const auto kept = std::count_if(keep.begin(), keep.end(), [](char k) { return k != 0; });
  return static_cast<std::size_t>(kept) > kMaxInteriorGridPoints;
}

std::optional<FaceMesh> triangulate_domain(const geometry::Surface& surface, const BoundaryLoops& domain,
                                           const TessellationParams& params) {
  double stretch = params.angle_limit ? anisotropy_stretch(surface, domain) : 1.0;
  // A stretch that would lengthen a straight direction against the curved
  // one (a long cylinder side along its axis) is not applied. Where the
  // interior grid stops short of a boundary (the rows kept a column apart
  // beside a hole's rim), the Delaunay triangles of the stretched view join
  // points across the curvature, seven chord tolerances off the side;
  // unstretched they run along the rulings, where the surface is straight.
  if (stretch != 1.0) {
    const std::optional<bool> straight = straight_direction(surface);
    if (straight && (*straight ? stretch < 1.0 : stretch > 1.0)) stretch = 1.0;
  }
  if (stretch == 1.0) return triangulate_view({surface}, domain, params);
  mesh_trace(kUnknownTraceFace, "anisotropy", [&] { return fmt::format("v_stretch={:.3f}", stretch); },
             std::chrono::steady_clock::now());
  std::vector<BoundaryLoop> loops = domain.loops;
  for (auto& loop : loops) {
    for (auto& p : loop) p.v *= stretch;
  }
  std::optional<FaceMesh> mesh = triangulate_view({surface, stretch}, BoundaryLoops(std::move(loops)), params);
  if (mesh) {
    for (auto& uv : mesh->uvs) uv.y /= stretch;
  }
  return mesh;
}

std::optional<NearRegion> grading_region(const geometry::Surface& surface, const TessellationParams& params) {
  if (!params.near || !near_parameters_bounded(surface)) return std::nullopt;
  const Rulings rulings = rulings_of(surface);
  if (rulings.extrusion && (params.angle_limit || params.extrusions_by_ends)) return std::nullopt;
  const auto bounded = [](const geometry::ParameterRange& r) -> std::optional<std::pair<double, double>> {
    using Kind = geometry::ParameterBound::Kind;
    if (r.first.kind == Kind::Unbounded || r.second.kind == Kind::Unbounded) return std::nullopt;
    return std::pair{r.first.value, r.second.value};
  };
  const auto [ru, rv] = geometry::surface_parameter_range_in_geometry(surface);
  const auto u = bounded(ru);
  const auto v = bounded(rv);
  if (!u || !v) return std::nullopt;
  // A region whose parts name surfaces is judged on each face's own
  // parameter box (graded_parameter_division): a quarter of a ring crossed
  // by a ball is mostly far though the ring as a whole is near all round.
  const bool sheets = std::any_of(params.near->parts.begin(), params.near->parts.end(),
                                  [](const NearBox& b) { return b.sheet.has_value(); });
  if (!sheets && !near_region_grades(surface, {*u, *v}, *params.near)) return std::nullopt;
  return params.near;
}

double anisotropy_stretch(const geometry::Surface& surface, const BoundaryLoops& domain) {
  const core::Point2 lo = domain.uv_min;
  const core::Point2 hi = domain.uv_max;
  if (!(std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(hi.x) && std::isfinite(hi.y)) ||
      !(lo.x < hi.x && lo.y < hi.y)) {
    return 1.0;
  }
  double su = 0.0;
  double sv = 0.0;
  for (int j = 0; j < kAnisotropySamples; ++j) {
    for (int k = 0; k < kAnisotropySamples; ++k) {
      const double u = lo.x + j * (hi.x - lo.x) * 0.25;
      const double v = lo.y + k * (hi.y - lo.y) * 0.25;
      su += core::magnitude(geometry::surface_uder(surface, u, v));
      sv += core::magnitude(geometry::surface_vder(surface, u, v));
    }
  }
  const double ratio = sv / su;
  if (std::isfinite(ratio) && ratio > 0.0 && (ratio >= kAnisotropyRatio || ratio <= 1.0 / kAnisotropyRatio)) {
    return ratio;
  }
  return 1.0;
}

}  // namespace lv::meshing
