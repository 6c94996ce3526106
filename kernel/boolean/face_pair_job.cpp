#include "kernel/boolean/face_pair_job.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "kernel/adapter/face_distances.hpp"
#include "kernel/boolean/apart_operands.hpp"
#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/boundary_edges_near.hpp"
#include "kernel/boolean/boundary_runs.hpp"
#include "kernel/boolean/corner_cuts.hpp"
#include "kernel/boolean/curve_tracing.hpp"
#include "kernel/boolean/cylinder_lines.hpp"
#include "kernel/boolean/end_point.hpp"
#include "kernel/boolean/exact_crossing.hpp"
#include "kernel/boolean/mesh_interference.hpp"
#include "kernel/boolean/plane_pieces.hpp"
#include "kernel/boolean/plane_cylinder_arcs.hpp"
#include "kernel/boolean/plane_sphere_arcs.hpp"
#include "kernel/boolean/polyline_construction.hpp"
#include "kernel/boolean/refine_polylines.hpp"
#include "kernel/boolean/stray_stretches.hpp"
#include "kernel/boolean/surface_queries.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/analytic_surface.hpp"
#include "kernel/geometry/presearch_cache.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::boolean {

namespace {

// How far along a plane and sphere's circle, in tolerances, the end of the
// meshes' curve may lie from where the circle leaves the planar face: the
// meshes of a ball sunk a hair into a face meet at a grazing angle and end
// the curve up to some 50 tolerances off.
constexpr double kCircleEndReach = 64.0;

template <class T>
const T& at(std::span<const T> items, std::size_t i) {
  if (i >= items.size()) throw core::KernelFault("out of bounds access");
  return items[i];
}

std::optional<geometry::Plane> plane_of(const geometry::Surface& s) { return geometry::surface_plane(s); }

double polyline_length(const std::vector<core::Point3>& p) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < p.size(); ++i) sum += core::distance(p[i], p[i + 1]);
  return sum;
}

double coarse_length(const CurvePiece& c) { return polyline_length(c.polyline); }

// How far x, a point of the face's surface with parameters uv, stands inside
// the face past its nearest boundary edge: the distance to that edge's
// curve, negative where x lies beyond the edge (the face's wires walked with
// its orientation have the face on their left about its normal); none where
// no edge's search lands or the side cannot be told.
std::optional<double> inside_past_boundary(const BooleanFace& face, const geometry::Surface& surface, core::Point3 x,
                                           geometry::SurfaceParameter uv) {
  std::optional<double> nearest;
  core::Point3 foot;
  core::Vector3 along;
  for (const GeometricWire& wire : oriented_boundaries(face)) {
    for (const GeometricEdge& edge : wire.edges) {
      const BooleanCurve curve = edge.curve();
      const auto t = boolean_curve_search_parameter(curve, x, std::nullopt, kSearchTrials);
      if (!t) return std::nullopt;
      const core::Point3 q = boolean_curve_point(curve, *t);
      const double d = core::distance(q, x);
      if (nearest && !core::total_order_less(d, *nearest)) continue;
      nearest = d;
      foot = q;
      along = boolean_curve_der(curve, *t) * (edge.orientation ? 1.0 : -1.0);
    }
  }
  if (!nearest) return std::nullopt;
  const core::Vector3 normal = geometry::surface_normal(surface, uv.first, uv.second) * (face.orientation ? 1.0 : -1.0);
  const double side = core::dot(core::cross(normal, along), x - foot);
  if (!(side != 0.0)) return std::nullopt;
  return side > 0.0 ? *nearest : -*nearest;
}

bool covers(const std::vector<core::Point3>& kept, const std::vector<core::Point3>& p, double tau) {
  if (kept.size() < 2) return false;
  for (const core::Point3& x : p) {
    bool near = false;
    for (std::size_t i = 0; i + 1 < kept.size() && !near; ++i) {
      const core::Vector3 ab = kept[i + 1] - kept[i];
      const double s = std::clamp(core::dot(x - kept[i], ab) / std::max(core::magnitude2(ab), kMinLength2), 0.0, 1.0);
      near = core::distance(x, kept[i] + ab * s) < tau;
    }
    if (!near) return false;
  }
  return true;
}

bool weldable(const mesh::IndexedMesh& m) {
  return std::all_of(m.positions.begin(), m.positions.end(), [](const core::Point3& p) { return has_grid_key(p); });
}

// The prepared face at i, or one prepared here.
std::shared_ptr<const PreparedFace> prepared(std::span<const std::shared_ptr<const PreparedFace>> list,
                                             const MeshedFace& face, std::size_t i, bool first) {
  if (i < list.size() && list[i]) return list[i];
  return std::make_shared<const PreparedFace>(prepare_face(face, first));
}

// What every pair reads of a face: its mesh, whether the weld grid holds
// it, its boundary index.
PreparedFace read_face(const MeshedFace& face) {
  PreparedFace out;
  if (!face.mesh) return out;
  out.mesh = face.mesh->copy();
  if (!out.mesh) return out;
  out.weldable = weldable(*out.mesh);
  out.boundary.emplace(face);
  return out;
}

// A first-operand face's sweep side, made for the reach when one is given.
void add_sweep_side(PreparedFace& out, const SweepReach* reach) {
  if (!out.mesh || !out.weldable) return;
  out.sweep = reach != nullptr ? sweep_side(*out.mesh, *reach) : sweep_side(*out.mesh);
}

// A second-operand face's second side.
void add_second_side(PreparedFace& out) {
  if (!out.mesh || !out.weldable) return;
  // A mesh the sweep cannot read faults in the pair's own sweep, as before
  // it was read here.
  try {
    out.second = second_side(*out.mesh);
  } catch (const core::KernelFault&) {
    out.second.reset();
  }
}

// How a pair's job starts and whether it may sweep.
struct PairScreen {
  PairStart start = PairStart::Unknown;
  bool sweeps = true;
};

// Every face in a pair read on the pool, then each pair screened by
// `screen` (all may sweep without one), then the sweep and second sides of
// the faces in pairs that may sweep: the second operand's first, whose
// reach each first-operand face's sweep side is made for.
template <class Screen>
PreparedOperands prepare_screened(std::span<const MeshedFace> meshed0, std::span<const MeshedFace> meshed1,
                                  std::span<const std::pair<std::size_t, std::size_t>> pairs, const Screen* screen) {
  const auto listed = [&](std::size_t n, bool second_operand) {
    std::vector<bool> used(n, false);
    for (const auto& [a, b] : pairs) {
      const std::size_t f = second_operand ? b : a;
      if (f < n) used[f] = true;
    }
    std::vector<std::size_t> faces;
    for (std::size_t f = 0; f < n; ++f) {
      if (used[f]) faces.push_back(f);
    }
    return faces;
  };
  const std::vector<std::size_t> faces0 = listed(meshed0.size(), false);
  const std::vector<std::size_t> faces1 = listed(meshed1.size(), true);
  // Filled in place below, then handed out as they are.
  std::vector<std::shared_ptr<PreparedFace>> read0(meshed0.size());
  std::vector<std::shared_ptr<PreparedFace>> read1(meshed1.size());
  {
    auto made = pool::parallel_map_index(faces0.size() + faces1.size(), [&](std::size_t k) {
      cancel::check_cancelled();
      return std::make_shared<PreparedFace>(k < faces1.size() ? read_face(meshed1[faces1[k]])
                                                              : read_face(meshed0[faces0[k - faces1.size()]]));
    });
    for (std::size_t k = 0; k < faces1.size(); ++k) read1[faces1[k]] = std::move(made[k]);
    for (std::size_t k = 0; k < faces0.size(); ++k) read0[faces0[k]] = std::move(made[faces1.size() + k]);
  }
  PreparedOperands out;
  std::vector<PairScreen> screens(pairs.size());
  if (screen != nullptr) {
    screens = pool::parallel_map_index(pairs.size(), [&](std::size_t k) {
      cancel::check_cancelled();
      const auto [a, b] = pairs[k];
      if (a >= read0.size() || b >= read1.size() || !read0[a] || !read1[b]) return PairScreen{};
      return (*screen)(a, *read0[a], b, *read1[b]);
    });
    out.starts.reserve(pairs.size());
    for (const PairScreen& p : screens) out.starts.push_back(p.start);
  }
  std::vector<bool> sweeps0(meshed0.size(), false);
  std::vector<bool> sweeps1(meshed1.size(), false);
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto [a, b] = pairs[k];
    if (!screens[k].sweeps || a >= meshed0.size() || b >= meshed1.size()) continue;
    sweeps0[a] = true;
    sweeps1[b] = true;
  }
  const auto swept = [](const std::vector<std::size_t>& faces, const std::vector<bool>& sweeps) {
    std::vector<std::size_t> out;
    for (const std::size_t f : faces) {
      if (sweeps[f]) out.push_back(f);
    }
    return out;
  };
  const std::vector<std::size_t> swept1 = swept(faces1, sweeps1);
  pool::parallel_for(swept1.size(), [&](std::size_t k) {
    cancel::check_cancelled();
    add_second_side(*read1[swept1[k]]);
  });
  // Each first-operand face's reach: the second sides of its partners in
  // pairs that may sweep. A partner whose weldable mesh has no second side
  // (its sweep faults) leaves the whole side; one without a mesh or
  // weldable positions is never swept.
  std::vector<SweepReach> reaches(meshed0.size());
  std::vector<bool> whole(meshed0.size(), false);
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto [a, b] = pairs[k];
    if (!screens[k].sweeps || a >= meshed0.size() || b >= meshed1.size()) continue;
    const PreparedFace& partner = *read1[b];
    if (!partner.mesh || !partner.weldable) continue;
    if (!partner.second) {
      whole[a] = true;
      continue;
    }
    widen(reaches[a], reach_of(*partner.second));
  }
  const std::vector<std::size_t> swept0 = swept(faces0, sweeps0);
  pool::parallel_for(swept0.size(), [&](std::size_t k) {
    cancel::check_cancelled();
    const std::size_t f = swept0[k];
    add_sweep_side(*read0[f], whole[f] ? nullptr : &reaches[f]);
  });
  out.first.resize(meshed0.size());
  out.second.resize(meshed1.size());
  for (const std::size_t f : faces0) out.first[f] = std::move(read0[f]);
  for (const std::size_t f : faces1) out.second[f] = std::move(read1[f]);
  return out;
}

struct NoScreen {
  PairScreen operator()(std::size_t, const PreparedFace&, std::size_t, const PreparedFace&) const { return {}; }
};

// Whether a planar face and a curved one (either way round) meet only along
// both boundaries, as face_pair_curves asks it: where the curved face's mesh
// meets the plane, or where the curved face lies on `ball` and the circle
// the plane cuts from it lies along both boundaries wherever it lies in both
// faces (circle_along_boundaries). The mesh test asks its triangles to
// cross the plane at 30 degrees at least, which a sphere meeting the plane
// at a grazing angle never does: its circle answers there.
bool along_boundaries(const std::optional<geometry::Plane>& plane_a, const PreparedFace& a,
                      const std::optional<geometry::Plane>& plane_b, const PreparedFace& b,
                      const std::optional<PlacedSphere>& ball, double tau) {
  if (plane_a.has_value() == plane_b.has_value()) return false;
  const geometry::Plane& plane = plane_a ? *plane_a : *plane_b;
  const PreparedFace& planar = plane_a ? a : b;
  const PreparedFace& curved = plane_a ? b : a;
  if (meets_plane_along_boundaries(plane, *curved.mesh, *planar.boundary, *curved.boundary, tau)) return true;
  if (!ball) return false;
  const std::optional<PlaneSphere> circle = plane_sphere(plane, *ball);
  return circle && circle_along_boundaries(*circle, *ball, CircleFace{*planar.mesh, *planar.boundary},
                                           CircleFace{*curved.mesh, *curved.boundary}, tau);
}

// A planar face and a spherical one as the circle where they cross reads
// them; none for other pairs or faces without a mesh or boundary.
struct PlaneBall {
  PlaneSphere circle;
  PlacedSphere sphere;
  CircleFace plane_face;
  CircleFace sphere_face;
};

std::optional<PlaneBall> plane_ball(const geometry::Surface& surface_a, const PreparedFace& a,
                                    const geometry::Surface& surface_b, const PreparedFace& b) {
  const std::optional<PlaneSphere> m = plane_sphere(surface_a, surface_b);
  if (!m || !a.boundary || !b.boundary || !a.mesh || !b.mesh) return std::nullopt;
  const bool sphere_first = surface_sphere(surface_a).has_value();
  const std::optional<PlacedSphere> sphere = surface_sphere(sphere_first ? surface_a : surface_b);
  if (!sphere) return std::nullopt;
  const CircleFace on_a{*a.mesh, *a.boundary};
  const CircleFace on_b{*b.mesh, *b.boundary};
  return PlaneBall{*m, *sphere, sphere_first ? on_b : on_a, sphere_first ? on_a : on_b};
}

// Whether the cap the plane cuts from the sphere is less than tau deep:
// the sphere's mesh, inscribed in it within the tolerance, then crosses
// the plane where its vertices happen to fall, or nowhere.
bool shallow_cap(const PlaneSphere& circle, const PlacedSphere& sphere, double tau) {
  const double height = core::distance(circle.centre, sphere.centre);
  return circle.radius2 / (sphere.radius + height) < tau;
}

// The arcs of the circle where a plane and a sphere cross that lie inside
// both faces (plane_sphere_arcs), where the pair is a planar face and a
// spherical one; none elsewhere. With `straight_edges_only`, none unless
// the circle leaves the faces by straight edges of the planar face alone
// (circle_leaves_by_straight_edges), or the cap is shallower than tau
// (shallow_cap) and every arc ends on the planar face's boundary: the
// pair's curve then comes from the meshes. Meshes blind to the cap find
// its circle or not by where their vertices fall: half a ball whose rim a
// box's corner stands on, the box flush with its flat face and its side
// 0.0113 rad off tangent to the sphere there, cuts a cap 3.5e-4 deep whose
// circle rises 0.062 over the rim, and the meshes met only at the circle's
// two ends on the rim; the piece between them was taken for a touch, the
// side was never split, and the intersection held the whole box, while a
// run on meshes twice as fine found the circle. An arc ending inside the
// planar face ends on the curve of that face with the face across the
// sphere face's edge, which the meshes give, blind to the cap as the
// sphere's are: it is left to them too.
std::vector<std::vector<core::Point3>> plane_sphere_circle_arcs(const geometry::Surface& surface_a,
                                                                const PreparedFace& a,
                                                                const geometry::Surface& surface_b,
                                                                const PreparedFace& b, double tau,
                                                                bool straight_edges_only,
                                                                const std::vector<bool>& planar_across) {
  const std::optional<PlaneBall> pair = plane_ball(surface_a, a, surface_b, b);
  if (!pair) return {};
  if (!straight_edges_only || circle_leaves_by_straight_edges(pair->circle, pair->sphere, pair->plane_face,
                                                              pair->sphere_face, planar_across, tau)) {
    return plane_sphere_arcs(pair->circle, pair->sphere, pair->plane_face, pair->sphere_face, tau);
  }
  if (!shallow_cap(pair->circle, pair->sphere, tau)) return {};
  std::vector<std::vector<core::Point3>> arcs =
      plane_sphere_arcs(pair->circle, pair->sphere, pair->plane_face, pair->sphere_face, tau);
  const auto on_planar_boundary = [&](const std::vector<core::Point3>& arc) {
    return arc.size() < 2 || arc.front() == arc.back() ||
           (near_face_boundary(pair->plane_face.boundary, arc.front(), tau) &&
            near_face_boundary(pair->plane_face.boundary, arc.back(), tau));
  };
  if (!std::ranges::all_of(arcs, on_planar_boundary)) return {};
  return arcs;
}

// The arcs of the circle two spherical faces share inside both
// (sphere_sphere_arcs), where their spheres cross at a grazing angle; none
// for other pairs, or faces without a mesh or boundary.
std::optional<std::vector<std::vector<core::Point3>>> grazing_sphere_arcs(const geometry::Surface& surface_a,
                                                                          const PreparedFace& a,
                                                                          const geometry::Surface& surface_b,
                                                                          const PreparedFace& b, double tau) {
  const std::optional<SphereSphere> pair = sphere_sphere(surface_a, surface_b);
  if (!pair || !(pair->crossing_sine < kGrazingSine)) return std::nullopt;
  if (!a.boundary || !b.boundary || !a.mesh || !b.mesh) return std::nullopt;
  const std::optional<PlacedSphere> sphere_a = surface_sphere(surface_a);
  const std::optional<PlacedSphere> sphere_b = surface_sphere(surface_b);
  if (!sphere_a || !sphere_b) return std::nullopt;
  return sphere_sphere_arcs(pair->circle, *sphere_a, CircleFace{*a.mesh, *a.boundary}, *sphere_b,
                            CircleFace{*b.mesh, *b.boundary}, tau);
}

// The pieces of the lines two cylinder faces with parallel axes share
// inside both (cylinder_line_pieces), where the cylinders cross at a
// grazing angle; none for other pairs, or faces without a mesh or boundary.
std::optional<std::vector<std::vector<core::Point3>>> grazing_cylinder_lines(const geometry::Surface& surface_a,
                                                                             const PreparedFace& a,
                                                                             const geometry::Surface& surface_b,
                                                                             const PreparedFace& b,
                                                                             core::Point3 origin) {
  const std::optional<CylinderLines> lines = parallel_cylinders(surface_a, surface_b, origin);
  if (!lines || !(lines->crossing_sine < kGrazingSine)) return std::nullopt;
  if (!a.boundary || !b.boundary || !a.mesh || !b.mesh) return std::nullopt;
  return cylinder_line_pieces(*lines, CircleFace{*a.mesh, *a.boundary}, CircleFace{*b.mesh, *b.boundary});
}

// The pieces of the lines a planar face parallel to a cylinder side's axis
// shares with it inside both, where the plane crosses the side at a
// grazing angle and sinks into it by more than tau, but for those along the
// planar face's boundary; none for other pairs.
// The side's mesh, chords inside it, crosses the plane along such a line
// only where a mesh vertex stands between the two: a box face 0.003 rad off
// tangent to a cylinder's side, on a copy magnified 64 times, got its
// crossing along the box's edge but the second line 0.97 beside it only as
// a stub where the box's bottom met it, and the side was never cut there.
struct GrazingPlaneLines {
  std::vector<std::vector<core::Point3>> pieces;
  // Half the distance between the two lines.
  double reach = 0.0;
  // A point of each line, and their direction.
  std::array<core::Point3, 2> through{};
  core::Vector3 axis{};
  // The pieces along the planar face's boundary.
  std::vector<std::vector<core::Point3>> along_boundary;
};
double distance_to_line(core::Point3 x, core::Point3 from, core::Point3 to) {
  const core::Vector3 along = to - from;
  const double size = core::magnitude(along);
  if (!(size > 0.0)) return core::magnitude(x - from);
  return core::magnitude(core::cross(x - from, along)) / size;
}
std::optional<GrazingPlaneLines> grazing_plane_lines(const geometry::Surface& surface_a, const PreparedFace& a,
                                                     const geometry::Surface& surface_b, const PreparedFace& b,
                                                     double tau, core::Point3 origin) {
  const auto plane_a = geometry::surface_plane(surface_a);
  const auto plane_b = plane_a ? std::nullopt : geometry::surface_plane(surface_b);
  if (!plane_a && !plane_b) return std::nullopt;
  const std::optional<CylinderLines> lines = plane_a ? plane_along_cylinder(*plane_a, surface_b, origin)
                                                     : plane_along_cylinder(*plane_b, surface_a, origin);
  if (!lines || lines->count != 2 || !(lines->crossing_sine < kGrazingSine)) return std::nullopt;
  const double r = lines->first.radius;
  const double half = lines->crossing_sine * r;
  if (!(r - std::sqrt(r * r - half * half) > tau)) return std::nullopt;
  if (!a.boundary || !b.boundary || !a.mesh || !b.mesh) return std::nullopt;
  // A line along the planar face's boundary (the face's edge on the side)
  // counts as inside the face: its mesh holds it or not by the rounding.
  auto pieces = cylinder_line_pieces(*lines, CircleFace{*a.mesh, *a.boundary}, CircleFace{*b.mesh, *b.boundary},
                                     plane_a ? tau : 0.0, plane_a ? 0.0 : tau);
  // A line along the planar face's boundary is the meshes' own: they meet
  // there along the boundary edge, and its ends match the neighbouring
  // pairs' only as the mesh route and its corner mending place them. It is
  // set aside, for the run that finds no pair's curve along it
  // (grazing_boundary_line_uncut).
  const BoundaryIndex& planar_boundary = plane_a ? *a.boundary : *b.boundary;
  std::erase_if(pieces, [](const std::vector<core::Point3>& piece) { return piece.empty(); });
  const auto on_boundary = std::stable_partition(pieces.begin(), pieces.end(), [&](const std::vector<core::Point3>& p) {
    return !boundary_foot(planar_boundary, p[p.size() / 2], tau).has_value();
  });
  std::vector<std::vector<core::Point3>> along_boundary(std::make_move_iterator(on_boundary),
                                                        std::make_move_iterator(pieces.end()));
  pieces.erase(on_boundary, pieces.end());
  return GrazingPlaneLines{std::move(pieces), half, lines->points, core::normalize(lines->direction),
                           std::move(along_boundary)};
}

// The meshes' polylines of a planar face and a spherical one with their ends
// on the circle's own crossings (ends_on_own_crossings), then each end on a
// straight edge of the planar face on the circle's crossing with that edge
// (end_on_plane_crossings): the pair across that edge, taking the circle or
// its own meshes, ends its curve there. Other pairs' as they are.
std::vector<std::vector<core::Point3>> plane_sphere_ends(std::vector<std::vector<core::Point3>> polylines,
                                                         const geometry::Surface& surface_a, const PreparedFace& a,
                                                         const geometry::Surface& surface_b, const PreparedFace& b,
                                                         const std::vector<bool>& planar_across, double tau) {
  if (polylines.empty()) return polylines;
  const std::optional<PlaneBall> pair = plane_ball(surface_a, a, surface_b, b);
  if (!pair) return polylines;
  polylines = ends_on_own_crossings(std::move(polylines), pair->circle, pair->sphere, pair->plane_face,
                                    pair->sphere_face, tau);
  end_on_plane_crossings(pair->circle, pair->plane_face.boundary, pair->sphere_face.boundary, planar_across,
                         polylines, kCircleEndReach * tau, tau);
  return polylines;
}

// For each of the face's boundary edges (BoundaryIndex::edges), whether
// another face of its shell that uses the edge (the same polyline) is
// planar.
std::vector<bool> planar_across(const BoundaryIndex& boundary, std::size_t self, std::span<const MeshedFace> meshed,
                                std::span<const BooleanFace> faces) {
  const std::span<const meshing::EdgePolyline* const> sources = boundary.edge_sources();
  std::vector<bool> out(sources.size(), false);
  for (std::size_t k = 0; k < meshed.size() && k < faces.size(); ++k) {
    if (k == self) continue;
    std::vector<std::size_t> shared;
    for (const auto& wire : meshed[k].wires) {
      for (const auto& edge : wire) {
        for (std::size_t e = 0; e < sources.size(); ++e) {
          if (!out[e] && edge.polyline && sources[e] == edge.polyline.get()) shared.push_back(e);
        }
      }
    }
    if (shared.empty() || !plane_of(faces[k].surface())) continue;
    for (const std::size_t e : shared) out[e] = true;
  }
  return out;
}

// Whether some edge of the face has both its end vertices within tau of
// the plane: the run takes that edge for lying on the plane.
bool edge_within_plane(const MeshedFace& face, const geometry::Plane& plane, double tau) {
  const core::Vector3 n = plane_unit_normal(plane);
  const auto near = [&](const topology::Vertex& v) { return std::abs(core::dot(v.point() - plane.o, n)) < tau; };
  return std::any_of(face.wires.begin(), face.wires.end(), [&](const auto& wire) {
    return std::any_of(wire.begin(), wire.end(),
                       [&](const meshing::MeshedEdge& e) { return near(e.vertices[0]) && near(e.vertices[1]); });
  });
}

struct MeshBox {
  core::Point3 lo;
  core::Point3 hi;
};

std::optional<MeshBox> mesh_box(const mesh::IndexedMesh& m) {
  if (m.positions.empty()) return std::nullopt;
  MeshBox box{m.positions.front(), m.positions.front()};
  for (const core::Point3& p : m.positions) {
    box.lo = {std::min(box.lo.x, p.x), std::min(box.lo.y, p.y), std::min(box.lo.z, p.z)};
    box.hi = {std::max(box.hi.x, p.x), std::max(box.hi.y, p.y), std::max(box.hi.z, p.z)};
  }
  return box;
}

bool within_box(const MeshBox& box, core::Point3 p, double margin) {
  return p.x >= box.lo.x - margin && p.x <= box.hi.x + margin && p.y >= box.lo.y - margin &&
         p.y <= box.hi.y + margin && p.z >= box.lo.z - margin && p.z <= box.hi.z + margin;
}

// Whether points of a face's surface lie on the face: off its boundary by
// the tolerance and within it of the face's mesh (of its nearest point on
// some triangle). The triangles' corners and boxes are those the face's
// sweep side already holds; a triangle whose box the point lies beyond by
// more than the tolerance is farther than that from it. A point on an edge
// between two triangles lies on both: measured only where its foot fell
// inside a triangle, with a slack fixed whatever the triangles' size, a
// point of a box face's crossing with a cylinder's side on the face's
// diagonal (edges 1,000 long on a copy magnified 256 times) fell a rounding
// outside both, the crossing was taken for off the face and dropped, and
// the side's piece between it and the next line stayed whole.
class MeshedFaceTest {
 public:
  MeshedFaceTest(const BoundaryIndex& boundary, const std::vector<std::array<core::Point3, 3>>& corners,
                 const std::vector<TriangleBox>& boxes, double tau)
      : boundary_(boundary), corners_(corners), boxes_(boxes), tau_(tau) {}

  bool operator()(core::Point3 p) const {
    if (near_face_boundary(boundary_, p, tau_)) return false;
    for (std::size_t i = 0; i < corners_.size(); ++i) {
      if (!within_box(MeshBox{boxes_[i].min, boxes_[i].max}, p, tau_)) continue;
      if (adapter::point_triangle_distance(p, corners_[i]) <= tau_) return true;
    }
    return false;
  }

 private:
  const BoundaryIndex& boundary_;
  const std::vector<std::array<core::Point3, 3>>& corners_;
  const std::vector<TriangleBox>& boxes_;
  double tau_;
};

// The corners and boxes of a face's triangles as a sweep side holds them:
// the prepared side's, or one made here for the face.
struct SweptTriangles {
  const std::vector<std::array<core::Point3, 3>>* corners = nullptr;
  const std::vector<TriangleBox>* boxes = nullptr;
  std::optional<SecondSide> own;
};
void read_swept_triangles(SweptTriangles& out, const PreparedFace& face, const mesh::IndexedMesh& m) {
  if (face.sweep) {
    out.corners = &face.sweep->points;
    out.boxes = &face.sweep->boxes;
  } else if (face.second) {
    out.corners = &face.second->points;
    out.boxes = &face.second->boxes;
  } else {
    const SecondSide& own = out.own.emplace(second_side(m));
    out.corners = &own.points;
    out.boxes = &own.boxes;
  }
}

}  // namespace

bool leader_parts_into_both(const CurvePiece& piece, const BooleanFace& face_a, const BooleanFace& face_b,
                            double magnification) {
  const auto& leader = piece.curve.leader.points;
  const auto& parameters = piece.curve.parameters;
  if (leader.size() < 3 || parameters.size() != leader.size()) return false;
  const double reach = on_surface_distance(magnification);
  const geometry::Surface sa = face_a.surface();
  const geometry::Surface sb = face_b.surface();
  bool parted = false;
  for (std::size_t k = 1; k + 1 < leader.size(); ++k) {
    const auto in_a = inside_past_boundary(face_a, sa, leader[k], parameters[k].on0);
    const auto in_b = inside_past_boundary(face_b, sb, leader[k], parameters[k].on1);
    if (!in_a || !in_b || *in_a < -reach || *in_b < -reach) return false;
    parted = parted || (*in_a > reach && *in_b > reach);
  }
  return parted;
}

namespace {

// Within the reconcile distance of some boundary edge's curve of the face.
bool on_boundary_curves(const BooleanFace& face, core::Point3 x, double reach) {
  bool on = false;
  visit_boundary_edges_near(face.boundaries, x, reach, [&](const NearBoundaryEdge&) {
    on = true;
    return false;
  });
  return on;
}

// How far the curve reaches over its range: the chords from its start to
// its middle and on to its end.
double curve_extent(const BooleanCurve& curve) {
  const auto [t0, t1] = boolean_curve_range(curve);
  const core::Point3 middle = boolean_curve_point(curve, 0.5 * (t0 + t1));
  return core::distance(boolean_curve_point(curve, t0), middle) +
         core::distance(middle, boolean_curve_point(curve, t1));
}

// The ends of pieces whose coarse point lies beside one face's boundary
// only, farther than tau from where an edge of that boundary crosses the
// other surface at a sine below kGrazingSine (within 4 tau over that sine):
// they go onto that crossing, leader and coarse point alike, wherever it
// lies on the other face, and whether or not the leader ends there already
// (an end within tau of some edge's crossing stays).
// The meshes cross such an edge up to the tolerance over the sine along it
// from the surfaces, and the pairs that end a curve there (the faces on
// either side of the edge, with the other surface) must all end it at one
// point: a box face 0.003 rad off tangent to a cylinder's side crosses the
// side along the box's edge and along a second line beside it, and where
// the box's bottom stops inside the side, the side's line ended exactly on
// the bottom's edge while the side's arc with the bottom, and the line of
// the cylinder's top across the box face, kept the meshes' crossings 1e-4
// along the edges from it; moving only the curves at corners of both faces
// left those pairs' coarse ends apart, and every rung's shell was open.
void ends_onto_grazing_crossings(std::vector<CurvePiece>& pieces, const BooleanFace& face_a,
                                 const BooleanFace& face_b, const BoundaryIndex& boundary_a,
                                 const BoundaryIndex& boundary_b, double tau, double magnification) {
  const double reach = on_surface_distance(magnification);
  const geometry::Surface sa = face_a.surface();
  const geometry::Surface sb = face_b.surface();
  for (CurvePiece& piece : pieces) {
    auto& leader = piece.curve.leader.points;
    if (piece.curve.corner_cut || leader.size() < 2 || piece.polyline.size() < 2) continue;
    const bool with_parameters = piece.curve.parameters.size() == leader.size();
    for (const bool at_back : {false, true}) {
      const std::size_t k = at_back ? leader.size() - 1 : 0;
      const std::size_t kc = at_back ? piece.polyline.size() - 1 : 0;
      const core::Point3 coarse = piece.polyline[kc];
      std::optional<ExactCrossing> best;
      const BoundaryIndex* best_boundary = nullptr;
      double nearest = std::numeric_limits<double>::infinity();
      bool on_crossing = false;
      for (const bool x_is_a : {true, false}) {
        const BooleanFace& fx = x_is_a ? face_a : face_b;
        const BoundaryIndex& ix = x_is_a ? boundary_a : boundary_b;
        const BoundaryIndex& iy = x_is_a ? boundary_b : boundary_a;
        const geometry::Surface& other = x_is_a ? sb : sa;
        if (!near_face_boundary(ix, coarse, tau) || near_face_boundary(iy, coarse, tau)) continue;
        visit_boundary_edges_near(fx.boundaries, coarse, tau, [&](const NearBoundaryEdge& near) {
          const auto crossing = exact_crossing(near.curve, other, coarse);
          if (!crossing) return;
          const double d = core::distance(crossing->point, coarse);
          on_crossing = on_crossing || !(d > tau);
          if (!(crossing->cosine < kGrazingSine) || !(d * crossing->cosine <= 4.0 * tau) || !(d < nearest)) return;
          // An edge that stays within tau of the surface for longer than
          // it is (tau over the cosine each way) lies on it to the run's
          // tolerance and crosses it nowhere in particular: a cylinder's
          // rims cross its copy turned 5e-6 rad about a chord of its cap
          // at sines of 3.5e-11, and ends moved along them by up to 53
          // tau left every rung's shell open.
          if (!(tau < crossing->cosine * curve_extent(near.curve))) return;
          nearest = d;
          best = crossing;
          best_boundary = &ix;
        });
      }
      // An end within tau of some edge's crossing lies on it already:
      // another edge's crossing beside it (at a corner of the face) is not
      // its own.
      if (!best || on_crossing) continue;
      // The coarse point stays on the meshes: on the boundary polyline of
      // the face whose edge crosses the other surface, at the foot of the
      // exact crossing, where the polygon loops match it (the crossing
      // itself lies off the edge's chords by up to their sagitta).
      const auto foot = boundary_foot(*best_boundary, best->point, tau);
      if (!foot) continue;
      if (with_parameters) {
        const auto placed = seed_on_curve(piece.curve.surface0, piece.curve.surface1, best->point,
                                          piece.curve.parameters[k]);
        if (!placed || !(core::distance(placed->point, best->point) <= reach)) continue;
        piece.curve.parameters[k] = LeaderParameters{placed->uv0, placed->uv1};
      }
      leader[k] = best->point;
      piece.polyline[kc] = *foot;
      // The meshes' points next to the old end and within tau of it stood
      // for the same crossing: left beside the moved end, they bend the
      // polyline off the boundary it runs along there. A box face 0.006
      // rad off tangent to a cylinder's side, the box's bottom inside the
      // side: the piece along the box's upright edge began on the bottom
      // edge 1.1 tau from the corner, its next point 0.8 tau above that;
      // moved onto the corner's crossing, its first segment left the
      // edge, the split cut the piece at the corner 1.6e-13 from its end,
      // and that stub failed the insertion at both fine rungs.
      std::vector<core::Point3>& polyline = piece.polyline;
      if (polyline.size() != leader.size()) continue;
      while (polyline.size() > 2) {
        const std::size_t next = at_back ? polyline.size() - 2 : 1;
        if (!(core::distance(polyline[next], coarse) <= tau)) break;
        const auto drop = static_cast<std::ptrdiff_t>(next);
        polyline.erase(polyline.begin() + drop);
        leader.erase(leader.begin() + drop);
        if (with_parameters) piece.curve.parameters.erase(piece.curve.parameters.begin() + drop);
      }
    }
  }
}

}  // namespace

bool leader_on_boundary(const CurvePiece& piece, const BooleanFace& face, const BoundaryIndex& boundary, double tau,
                        double magnification) {
  const auto& leader = piece.curve.leader.points;
  const auto& parameters = piece.curve.parameters;
  if (leader.size() < 2 || parameters.size() != leader.size()) return false;
  const double reach = on_surface_distance(magnification);
  // Within the reconcile distance of some boundary edge's curve; asked of
  // the edges only where the boundary's polylines pass within tau.
  const auto on_boundary = [&](core::Point3 x) {
    return near_face_boundary(boundary, x, tau) && on_boundary_curves(face, x, reach);
  };
  // The points between the ends first: any curve across the face ends on
  // its boundary. Between two leader points, the curve's point found from
  // their middle.
  for (std::size_t k = 1; k + 1 < leader.size(); ++k) {
    if (!on_boundary(leader[k])) return false;
  }
  for (std::size_t k = 0; k + 1 < leader.size(); ++k) {
    const auto between = seed_on_curve(piece.curve.surface0, piece.curve.surface1,
                                       leader[k] + (leader[k + 1] - leader[k]) * 0.5, parameters[k]);
    if (!between || !on_boundary(between->point)) return false;
  }
  return on_boundary(leader.front()) && on_boundary(leader.back());
}

PreparedFace prepare_face(const MeshedFace& face, bool first) {
  PreparedFace out = read_face(face);
  if (first) {
    add_sweep_side(out, nullptr);
  } else {
    add_second_side(out);
  }
  return out;
}

PreparedOperands prepare_pair_faces(std::span<const MeshedFace> meshed0, std::span<const MeshedFace> meshed1,
                                    std::span<const std::pair<std::size_t, std::size_t>> pairs) {
  return prepare_screened<NoScreen>(meshed0, meshed1, pairs, nullptr);
}

PreparedOperands prepare_pair_faces(const FacePairInputs& in,
                                    std::span<const std::pair<std::size_t, std::size_t>> pairs) {
  // Each paired face's plane, read once and in place (a spline surface is
  // not copied for it).
  const auto planes = [&](std::span<const BooleanFace> faces, bool second_operand) {
    std::vector<std::optional<geometry::Plane>> out(faces.size());
    std::vector<bool> done(faces.size(), false);
    for (const auto& [a, b] : pairs) {
      const std::size_t f = second_operand ? b : a;
      if (f >= faces.size() || done[f]) continue;
      done[f] = true;
      out[f] = faces[f].surface_cell.with([](const geometry::Surface& s) { return plane_of(s); });
    }
    return out;
  };
  const std::vector<std::optional<geometry::Plane>> planes0 = planes(in.faces0, false);
  const std::vector<std::optional<geometry::Plane>> planes1 = planes(in.faces1, true);
  // The pair's job, up to where it would sweep: no record or a failure
  // before it (no mesh, positions the weld grid cannot hold), the answer
  // along both boundaries, two planes that cross.
  const auto screen = [&](std::size_t i, const PreparedFace& a, std::size_t j, const PreparedFace& b) {
    if (!a.mesh || !b.mesh || !a.weldable || !b.weldable) return PairScreen{PairStart::Unknown, false};
    const auto& plane_a = at(std::span<const std::optional<geometry::Plane>>(planes0), i);
    const auto& plane_b = at(std::span<const std::optional<geometry::Plane>>(planes1), j);
    // The curved face's sphere, read in place where it lies on one.
    const auto ball = [](const BooleanFace& face) {
      return face.surface_cell.with([](const geometry::Surface& s) { return surface_sphere(s); });
    };
    const std::optional<PlacedSphere> sphere = plane_a && !plane_b   ? ball(at(in.faces1, j))
                                               : plane_b && !plane_a ? ball(at(in.faces0, i))
                                                                     : std::nullopt;
    if (along_boundaries(plane_a, a, plane_b, b, sphere, in.tau)) {
      return PairScreen{PairStart::AlongBoundaries, false};
    }
    const bool planes = plane_a && plane_b && planes_cross(*plane_a, *plane_b);
    return PairScreen{PairStart::Other, !planes && !a.mesh->positions.empty()};
  };
  return prepare_screened(in.meshed0, in.meshed1, pairs, &screen);
}

void drop_covered_records(std::vector<IntersectionCurveRecord>& records, double tau) {
  std::vector<double> lengths;
  lengths.reserve(records.size());
  for (const IntersectionCurveRecord& r : records) lengths.push_back(polyline_length(r.polyline));
  std::vector<bool> dropped(records.size(), false);
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (records[k].single_face != 0) continue;
    for (std::size_t j = 0; j < records.size() && !dropped[k]; ++j) {
      if (j == k || dropped[j] || records[j].single_face != 0) continue;
      // The longer covers; of two of one length, the earlier.
      const bool longer = core::total_order_less(lengths[k], lengths[j]) || (lengths[j] == lengths[k] && j < k);
      if (longer && (covers(records[j].polyline, records[k].polyline, tau) ||
                     covers(records[j].curve.leader.points, records[k].curve.leader.points, tau))) {
        dropped[k] = true;
      }
    }
  }
  std::size_t next = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (dropped[k]) continue;
    if (next != k) records[next] = std::move(records[k]);
    ++next;
  }
  records.erase(records.begin() + static_cast<std::ptrdiff_t>(next), records.end());
}

std::vector<CurvePiece> drop_covered_pieces(std::vector<CurvePiece> pieces, double tau) {
  if (pieces.size() < 2) return pieces;
  std::vector<std::pair<double, std::size_t>> order;
  order.reserve(pieces.size());
  for (std::size_t k = 0; k < pieces.size(); ++k) order.emplace_back(coarse_length(pieces[k]), k);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return core::total_order_less(b.first, a.first); });
  std::vector<CurvePiece> kept;
  for (const auto& [length, k] : order) {
    const bool covered = std::any_of(kept.begin(), kept.end(), [&](const CurvePiece& c) {
      return covers(c.polyline, pieces[k].polyline, tau) ||
             covers(c.curve.leader.points, pieces[k].curve.leader.points, tau);
    });
    if (!covered) kept.push_back(std::move(pieces[k]));
  }
  return kept;
}

bool grazing_boundary_line_uncut(const FacePairInputs& in, std::size_t i, std::size_t j,
                                 std::span<const std::vector<IntersectionCurveRecord>> records) {
  const MeshedFace& meshed_a = at(in.meshed0, i);
  const MeshedFace& meshed_b = at(in.meshed1, j);
  if (!meshed_a.mesh || !meshed_b.mesh) return false;
  const geometry::Surface surface_a = at(in.faces0, i).surface();
  const geometry::Surface surface_b = at(in.faces1, j).surface();
  if (plane_of(surface_a).has_value() == plane_of(surface_b).has_value()) return false;
  const std::shared_ptr<const PreparedFace> prepared_a = prepared(in.prepared0, meshed_a, i, true);
  const std::shared_ptr<const PreparedFace> prepared_b = prepared(in.prepared1, meshed_b, j, false);
  const auto lines = grazing_plane_lines(surface_a, *prepared_a, surface_b, *prepared_b, in.tau, in.origin);
  if (!lines) return false;
  return std::ranges::any_of(lines->along_boundary, [&](const std::vector<core::Point3>& line) {
    const auto near = [&](core::Point3 x) { return distance_to_line(x, line.front(), line.back()) < lines->reach; };
    return std::ranges::none_of(records, [&](const std::vector<IntersectionCurveRecord>& pair) {
      return std::ranges::any_of(pair, [&](const IntersectionCurveRecord& r) {
        return r.polyline.size() >= 2 && std::ranges::all_of(r.polyline, near);
      });
    });
  });
}

std::optional<std::vector<IntersectionCurveRecord>> face_pair_curves(const FacePairInputs& in, std::size_t i,
                                                                     std::size_t j, PairStart start) {
  // The pair's refinement projects every vertex onto both surfaces: one
  // presearch grid per surface (shared with the run's when one is open).
  const geometry::PresearchCacheScope presearch_cache;
  const MeshedFace& meshed_a = at(in.meshed0, i);
  const MeshedFace& meshed_b = at(in.meshed1, j);
  if (!meshed_a.mesh || !meshed_b.mesh) return std::nullopt;
  const std::shared_ptr<const PreparedFace> prepared_a = prepared(in.prepared0, meshed_a, i, true);
  const std::optional<mesh::IndexedMesh>& mesh_a = prepared_a->mesh;
  if (!mesh_a) return std::nullopt;
  const std::shared_ptr<const PreparedFace> prepared_b = prepared(in.prepared1, meshed_b, j, false);
  const std::optional<mesh::IndexedMesh>& mesh_b = prepared_b->mesh;
  if (!mesh_b) return std::nullopt;
  // A position the weld grid cannot hold (not finite, or about 1.8e13 and
  // beyond, as on an unscaled rung of a huge model) fails this tolerance
  // instead of the whole operation.
  if (!prepared_a->weldable || !prepared_b->weldable) return std::nullopt;
  const BooleanFace& face_a = at(in.faces0, i);
  const BooleanFace& face_b = at(in.faces1, j);
  const geometry::Surface surface_a = face_a.surface();
  const geometry::Surface surface_b = face_b.surface();

  std::vector<CurvePiece> pieces;
  std::optional<PlaneCrossing> planar;
  const auto plane_a = plane_of(surface_a);
  const auto plane_b = plane_of(surface_b);
  // A planar face and a curved one that meet only along both boundaries
  // give no record.
  const bool along =
      start == PairStart::Unknown
          ? along_boundaries(plane_a, *prepared_a, plane_b, *prepared_b,
                             plane_a ? surface_sphere(surface_b) : surface_sphere(surface_a), in.tau)
          : start == PairStart::AlongBoundaries;
  const bool plane_ball = plane_a ? !plane_b && surface_sphere(surface_b) : plane_b && surface_sphere(surface_a);
  // Which of the planar face's edges another planar face shares: only
  // across those does the pair on the far side end its curve with the ball
  // on the circle's crossing too.
  const PreparedFace& planar_face = plane_a ? *prepared_a : *prepared_b;
  const std::vector<bool> across =
      !plane_ball || !planar_face.boundary ? std::vector<bool>{}
      : plane_a ? planar_across(*planar_face.boundary, i, in.meshed0, in.faces0)
                : planar_across(*planar_face.boundary, j, in.meshed1, in.faces1);
  // A plane and a sphere whose meshes do not reach each other may still
  // cross: their circle in closed form.
  const auto circle = [&](bool straight_edges_only) -> std::optional<std::vector<CurvePiece>> {
    if (!((plane_a && !plane_b) || (plane_b && !plane_a))) return std::nullopt;
    const std::vector<std::vector<core::Point3>> polylines =
        plane_sphere_circle_arcs(surface_a, *prepared_a, surface_b, *prepared_b, in.tau, straight_edges_only, across);
    if (polylines.empty()) return std::nullopt;
    bool failed = false;
    std::vector<CurvePiece> out = refine_polylines(polylines, surface_a, surface_b, failed);
    if (failed) return std::nullopt;
    return out;
  };
  // A plane and a sphere take their circle in closed form wherever it
  // leaves only the planar face, by straight edges: the meshes of a ball
  // sunk a hair into a face meet at a grazing angle, and their curve strays
  // far off the circle and tangles. So does a cap shallower than the
  // meshes see whose arcs end on the planar face's boundary.
  std::optional<std::vector<CurvePiece>> exact;
  if (!along && plane_ball) exact = circle(true);
  // Curved faces crossing at a grazing angle take their crossing in closed
  // form, also where it lies outside either face (no curve).
  if (!along && !exact && !plane_a && !plane_b) {
    auto polylines = grazing_sphere_arcs(surface_a, *prepared_a, surface_b, *prepared_b, in.tau);
    if (!polylines) polylines = grazing_cylinder_lines(surface_a, *prepared_a, surface_b, *prepared_b, in.origin);
    if (polylines) {
      bool failed = false;
      exact = refine_polylines(*polylines, surface_a, surface_b, failed);
      if (failed) return std::nullopt;
    }
  }
  // A planar face and a cylinder face whose ellipse runs along either
  // face's boundary take it in closed form: the meshes' crossing there, a
  // rim's chords against the side's, breaks into pieces. So does a plane
  // square to the side whose circle crosses a rim of a parallel cylinder at
  // a grazing angle: its ends there are the two sides' lines' own; and one
  // whose circle runs a few tolerances beside a rim about the side's own
  // axis (the meshes' crossing there took seconds a pair).
  std::vector<UnsureArcEnd> unsure_ends;
  if (!along && !exact && ((plane_a && !plane_b) || (plane_b && !plane_a))) {
    const PreparedFace& on_plane = plane_a ? *prepared_a : *prepared_b;
    const PreparedFace& on_side = plane_a ? *prepared_b : *prepared_a;
    const std::span<const GeometricWire> plane_edges = (plane_a ? face_a : face_b).boundaries;
    const bool readable = on_plane.boundary && on_side.boundary && on_plane.mesh && on_side.mesh;
    std::optional<PlaneCylinderEllipse> ellipse = plane_cylinder_ellipse(surface_a, surface_b);
    if (ellipse && !(readable && ellipse_along_boundary(*ellipse, *on_plane.boundary, *on_side.boundary, in.tau))) {
      ellipse.reset();
    }
    // A plane square to the side, its circle crossing a rim of the planar
    // face that a parallel cylinder's side leaves at a grazing angle.
    if (!ellipse && readable) {
      ellipse = grazing_rim_circle(surface_a, surface_b, plane_edges, *on_side.boundary, in.tau, in.origin);
    }
    if (ellipse) {
      PlaneCylinderArcs arcs = plane_cylinder_arcs(*ellipse, CircleFace{*on_plane.mesh, *on_plane.boundary},
                                                   CircleFace{*on_side.mesh, *on_side.boundary},
                                                   plane_edges, plane_a ? surface_b : surface_a, in.tau, in.origin);
      unsure_ends = std::move(arcs.unsure);
      bool failed = false;
      exact = refine_polylines(arcs.polylines, surface_a, surface_b, failed);
      if (failed) return std::nullopt;
    }
  }
  if (along) {
    auto found = circle(false);
    if (!found) return std::vector<IntersectionCurveRecord>{};
    pieces = std::move(*found);
  } else if (exact) {
    pieces = std::move(*exact);
  } else if (plane_a && plane_b) {
    planar = plane_plane_crossing(surface_a, *plane_a, *mesh_a, surface_b, *plane_b, *mesh_b);
  }
  if (planar) {
    pieces = std::move(planar->pieces);
  } else if (!along && !exact && !mesh_a->positions.empty()) {
    // A face prepared for pairs that were screened not to sweep has no
    // sweep side: it is made here whole (the same segments).
    std::optional<SweepSide> own_sweep;
    const SweepSide& sweep = prepared_a->sweep ? *prepared_a->sweep : own_sweep.emplace(sweep_side(*mesh_a));
    const std::vector<Segment> segments = prepared_b->second ? interference_segments(sweep, *prepared_b->second)
                                                             : interference_segments(sweep, *mesh_b);
    const auto polylines = plane_sphere_ends(unfold_doubled_stretches(construct_polylines(segments), in.tau),
                                             surface_a, *prepared_a, surface_b, *prepared_b, across, in.tau);
    bool failed = false;
    pieces = refine_polylines(polylines, surface_a, surface_b, failed);
    if (failed) return std::nullopt;
    if (polylines.empty()) {
      if (auto found = circle(false)) pieces = std::move(*found);
    }
  }

  // A planar face along a cylinder side's axis, crossing it at a grazing
  // angle, takes the line away from its boundary in closed form beside the
  // meshes' crossing: the side's chords meet the plane along it only where
  // a mesh vertex stands between the two.
  if (!along && !exact && !planar && (plane_a.has_value() != plane_b.has_value())) {
    if (auto polylines = grazing_plane_lines(surface_a, *prepared_a, surface_b, *prepared_b, in.tau, in.origin);
        polylines) {
      bool failed = false;
      std::vector<CurvePiece> lines = refine_polylines(polylines->pieces, surface_a, surface_b, failed);
      if (failed) return std::nullopt;
      // A line the meshes' crossing already runs along whole (its pieces
      // nearer it than half the way to the line along the boundary, their
      // length within the run's tolerance of its own) keeps the meshes'
      // pieces; one they give only part of, or none, takes the closed form
      // in place of that part. A piece short of the line's length by more
      // leaves the rest of the line uncut: a box face 0.003 rad off tangent
      // to the side of a cylinder whose top a slanted plane cuts, the box
      // flush with the cylinder's base, got the meshes' crossing 0.24 short
      // of the line on the copy magnified 64 times (665 tolerances, but
      // within half the way between the lines), the piece stayed, and the
      // union and the box less the cylinder kept the sliver between the
      // lines.
      for (CurvePiece& line : lines) {
        if (line.polyline.size() < 2) continue;
        const core::Point3 from = line.polyline.front();
        const core::Point3 to = line.polyline.back();
        const auto stands_in = [&](const CurvePiece& c) {
          return std::ranges::all_of(c.polyline, [&](core::Point3 x) {
            return distance_to_line(x, from, to) < polylines->reach;
          });
        };
        double covered = 0.0;
        for (const CurvePiece& c : pieces) {
          if (stands_in(c)) covered += polyline_length(c.polyline);
        }
        if (!(covered < polyline_length(line.polyline) - in.tau)) continue;
        std::erase_if(pieces, stands_in);
        pieces.push_back(std::move(line));
      }
      // The line along the planar face's boundary, where the run asks for
      // it and the meshes give nothing near it here: no pair's meshes gave
      // it (a box face 0.003 rad off tangent to a cylinder's side, the box
      // first, had neither it nor its neighbour along the box's edge cross
      // the side there, and the shells stayed open).
      if (in.boundary_lines && !polylines->along_boundary.empty()) {
        bool unplaced = false;
        std::vector<CurvePiece> edges = refine_polylines(polylines->along_boundary, surface_a, surface_b, unplaced);
        if (unplaced) return std::nullopt;
        for (CurvePiece& line : edges) {
          if (line.polyline.size() < 2) continue;
          const core::Point3 from = line.polyline.front();
          const core::Point3 to = line.polyline.back();
          const auto within = [&](core::Point3 x) { return distance_to_line(x, from, to) < polylines->reach; };
          const bool near = std::ranges::any_of(
              pieces, [&](const CurvePiece& c) { return std::ranges::any_of(c.polyline, within); });
          if (!near) pieces.push_back(std::move(line));
        }
      }
      // A piece the meshes give along either line, the one along the planar
      // face's boundary among them, keeps its polyline, whose ends the
      // corner mending matches to the neighbouring pairs', but takes its
      // leader onto the line where it strays off it by more than the
      // tolerance: at a grazing angle the refinement settles wherever the
      // surfaces part by less than that. A box face 0.003 rad off tangent
      // to a cylinder's side had the leader of its edge's crossing 8e-4
      // beside the edge, where the surfaces stand 2.3e-6 apart on both sides
      // of it: the piece was taken for a touch and dropped, and the shells
      // stayed open.
      for (const core::Point3 through : polylines->through) {
        const core::Point3 far = through + polylines->axis;
        const auto near = [&](double reach) {
          return [&, reach](core::Point3 x) { return distance_to_line(x, through, far) < reach; };
        };
        for (CurvePiece& c : pieces) {
          const std::vector<core::Point3>& leader = c.curve.leader.points;
          if (leader.size() < 2 || !std::ranges::all_of(c.polyline, near(polylines->reach))) continue;
          if (std::ranges::all_of(leader, near(in.tau))) continue;
          std::vector<std::vector<core::Point3>> onto(1);
          for (const core::Point3 x : leader) {
            onto[0].push_back(through + polylines->axis * core::dot(x - through, polylines->axis));
          }
          bool unplaced = false;
          std::vector<CurvePiece> placed = refine_polylines(onto, surface_a, surface_b, unplaced);
          if (unplaced || placed.size() != 1) continue;
          c.curve = std::move(placed[0].curve);
        }
      }
    }
  }
  const geometry::Surface fresh_a = face_a.surface();
  const geometry::Surface fresh_b = face_b.surface();
  std::erase_if(pieces, [&](const CurvePiece& c) { return tangent_piece(c, fresh_a, fresh_b, in.tau); });
  pieces = drop_covered_pieces(std::move(pieces), in.tau);
  // Where the meshes crossed, a corner of either face that the other
  // surface passes within the tolerance is placed from the crossings of
  // its edges (corner_cuts.hpp). A corner off the surface by more than the
  // end snap has its edges' crossings apart from it, however near the
  // surface passes: taken for one on the surface within the on-surface
  // distance, a torus's corner a ball passes 1e-6 inside (8e-6 on the
  // normalised copy) had the crossings of its circles, 9.6e-6 and 1.6e-5
  // from it there, joined to it.
  if (!along && !exact && !planar && prepared_a->boundary && prepared_b->boundary) {
    bool failed = false;
    const auto corners_of = [&](const BooleanFace& face, const geometry::Surface& other,
                                const mesh::IndexedMesh& other_mesh) {
      const std::optional<MeshBox> box = mesh_box(other_mesh);
      if (!box) return std::vector<CornerNearSurface>{};
      return corners_near_surface(face, other, in.tau, kEndSnap,
                                  [&](core::Point3 corner) { return within_box(*box, corner, in.tau); });
    };
    SweptTriangles triangles_a;
    SweptTriangles triangles_b;
    read_swept_triangles(triangles_a, *prepared_a, *mesh_a);
    read_swept_triangles(triangles_b, *prepared_b, *mesh_b);
    const MeshedFaceTest on_b(*prepared_b->boundary, *triangles_b.corners, *triangles_b.boxes, in.tau);
    const MeshedFaceTest on_a(*prepared_a->boundary, *triangles_a.corners, *triangles_a.boxes, in.tau);
    const auto foot_a = [&](core::Point3 x) { return boundary_foot(*prepared_a->boundary, x, in.tau); };
    const auto foot_b = [&](core::Point3 x) { return boundary_foot(*prepared_b->boundary, x, in.tau); };
    const auto along_a = [&](const std::vector<core::Point3>& p) { return !runs_off_boundary(p, meshed_a, in.tau); };
    const auto along_b = [&](const std::vector<core::Point3>& p) { return !runs_off_boundary(p, meshed_b, in.tau); };
    mend_corner_pieces(pieces, corners_of(face_a, fresh_b, *mesh_b), fresh_a, fresh_b, in.tau, on_b, foot_a, along_a,
                       failed);
    if (failed) return std::nullopt;
    mend_corner_pieces(pieces, corners_of(face_b, fresh_a, *mesh_a), fresh_a, fresh_b, in.tau, on_a, foot_b, along_b,
                       failed);
    if (failed) return std::nullopt;
  }
  if (pieces.empty()) return std::vector<IntersectionCurveRecord>{};
  // Both faces' boundaries, read once, for the splitting and the selection.
  const BoundaryIndex& boundary_a = *prepared_a->boundary;
  const BoundaryIndex& boundary_b = *prepared_b->boundary;
  SweptTriangles triangles_a;
  SweptTriangles triangles_b;
  read_swept_triangles(triangles_a, *prepared_a, *mesh_a);
  read_swept_triangles(triangles_b, *prepared_b, *mesh_b);
  const MeshedFaceTest on_a(boundary_a, *triangles_a.corners, *triangles_a.boxes, in.tau);
  const MeshedFaceTest on_b(boundary_b, *triangles_b.corners, *triangles_b.boxes, in.tau);
  const auto holds_a = [&](core::Point3 x) { return on_a(x); };
  const auto holds_b = [&](core::Point3 x) { return on_b(x); };
  // The ends on the boundaries are decided from the meshes' crossings before
  // the trimming moves them off.
  decide_boundary_crossings(pieces, CrossedFace{boundary_a, face_a.boundaries, holds_a},
                            CrossedFace{boundary_b, face_b.boundaries, holds_b}, in.tau);
  trim_unplaced_ends(pieces);
  trace_sharp_spans(pieces);
  if (place_ends_on_boundary_crossings(pieces, CrossedFace{boundary_a, face_a.boundaries, holds_a},
                                       CrossedFace{boundary_b, face_b.boundaries, holds_b}, in.tau)) {
    pieces = drop_covered_pieces(std::move(pieces), in.tau);
  }
  // A carried end runs along a stretch of the curve that another piece may
  // stand for already: where the meshes cross a face's boundary that the
  // curve, turning back a hair inside the face, never reaches (two tori
  // whose branches part at a saddle of their gap beside the first's inner
  // tube circle, the upper one turning back 0.023 above it), they give a
  // short piece along the boundary whose points refine onto that stretch,
  // its coarse ends on the boundary where the curve does not cross it. The
  // carried piece covers it, and it goes: kept, its ends matched the
  // boundary where no crossing lies, and the tolerance failed.
  if (extend_dangling_ends(pieces, boundary_a, boundary_b, in.tau)) {
    pieces = drop_covered_pieces(std::move(pieces), in.tau);
  }
  join_beside_uncrossed_boundaries(pieces, face_a.boundaries, face_b.boundaries, in.tau, in.magnification);
  // Ends where an edge crosses the other surface at a grazing angle, which
  // the meshes place off it along the edge, go onto the exact crossing.
  ends_onto_grazing_crossings(pieces, face_a, face_b, boundary_a, boundary_b, in.tau, in.magnification);
  // The stretches that run into a face beside one of the pair's, for that
  // face's pair.
  std::vector<IntersectionCurveRecord> handed;
  for (HandedStretch& h : cut_stray_stretches(pieces, StrayFace{in.faces0, i, boundary_a, holds_a},
                                              StrayFace{in.faces1, j, boundary_b, holds_b}, in.tau)) {
    const auto [across_a, across_b] = h.faces;
    const auto across_first = prepared(in.prepared0, at(in.meshed0, across_a), across_a, true);
    const auto across_second = prepared(in.prepared1, at(in.meshed1, across_b), across_b, false);
    // The piece is cut already: a stretch its pair cannot read fails the
    // tolerance rather than leave the curve open.
    if (!across_first->boundary || !across_second->boundary) return std::nullopt;
    const geometry::Surface sa = h.piece.curve.surface0;
    const geometry::Surface sb = h.piece.curve.surface1;
    std::vector<CurvePiece> stretch;
    stretch.push_back(std::move(h.piece));
    for (IntersectionCurveRecord& r : split_and_classify_pair_curves(
             std::move(stretch), *across_first->boundary, *across_second->boundary, sa, sb, in.tau, in.tau, in.classify)) {
      r.handed_to = h.faces;
      handed.push_back(std::move(r));
    }
  }
  // Two planar faces meet along their line, to its resolution: a piece of
  // it runs along a face's boundary only where that boundary lies on the
  // other face's plane. Where no edge of either face lies within the run's
  // tolerance of the other's plane, the run tells the planes apart at every
  // edge, and a piece within the tolerance of a boundary may still run off
  // it: the crossing of a face with the twin of its neighbour, turned a
  // hair, is a wedge narrower than the tolerance from the one's edge to the
  // other's. Taken for running along both boundaries it was dropped, the
  // curve across the face broken at its end and the sliver beyond it left
  // with the rest of the face; it is measured against the boundaries at the
  // line's resolution. Where some edge does lie so, the run takes the
  // faces there for one plane (as a coarse run takes such twins), and the
  // pieces along it are measured at the tolerance, as that run has them.
  // Whether a piece only touches both faces is probed at the tolerance
  // either way: planes a microradian apart part by less than the rounding
  // over the line's resolution.
  const bool told_apart = planar && !edge_within_plane(meshed_a, *plane_b, in.tau) &&
                          !edge_within_plane(meshed_b, *plane_a, in.tau);
  const double boundary_reach = told_apart ? std::min(planar->resolution, in.tau) : in.tau;
  std::vector<IntersectionCurveRecord> records =
      split_and_classify_pair_curves(std::move(pieces), boundary_a, boundary_b, fresh_a, fresh_b, boundary_reach,
                                     in.tau, in.classify,
                                     [&](const CurvePiece& piece) {
                                       return leader_parts_into_both(piece, face_a, face_b, in.magnification);
                                     },
                                     [&](const CurvePiece& piece, bool of_a) {
                                       return leader_on_boundary(piece, of_a ? face_a : face_b,
                                                                 of_a ? boundary_a : boundary_b, in.tau,
                                                                 in.magnification);
                                     });
  // A piece along one face's boundary (going into the other face only)
  // whose ends both lie where that boundary does not meet the other
  // surface, and off the boundary of the face it goes into, is a stretch of
  // a curve that runs on beside that boundary in the face across it: that
  // face's pair joins its pieces over the stretch
  // (join_beside_uncrossed_boundaries) and puts them into both its faces,
  // this pair's other face among them, and the stretch goes. An end on the
  // boundary of the face it goes into is where the curve leaves that face,
  // and the piece stays (a rod's rim a hair inside a tube: the rim's
  // quarter arcs run along it into the tube's quarter faces).
  std::erase_if(records, [&](const IntersectionCurveRecord& r) {
    const auto& leader = r.curve.leader.points;
    if (r.single_face != 1 || leader.size() < 2) return false;
    const bool along_b = r.face_selector != 0;
    const std::span<const GeometricWire> boundary = along_b ? face_b.boundaries : face_a.boundaries;
    const BoundaryIndex& own = along_b ? boundary_a : boundary_b;
    for (const bool at_back : {false, true}) {
      if (near_face_boundary(own, at_back ? leader.back() : leader.front(), in.tau)) return false;
      if (!curve_end_beside_uncrossed_boundary(r.curve, at_back, boundary, !along_b, in.tau, in.magnification)) {
        return false;
      }
    }
    return true;
  });
  // A curve that crosses both faces' interiors and whose leader goes back
  // and forth along it is traced again; one along a face's boundary keeps
  // the points the boundary tests found there. Meshes that meet at a small
  // angle may give several loops for one curve, which the traces make one:
  // a traced curve that another (no shorter) curve crossing both faces
  // covers within tau goes.
  bool traced = false;
  for (IntersectionCurveRecord& record : records) {
    if (record.single_face == 0) traced = retrace_wandering_leader(record.polyline, record.curve, in.tau) || traced;
  }
  if (traced) drop_covered_records(records, in.tau);
  // The ends the pair's surfaces place no better than a reach keep it.
  for (IntersectionCurveRecord& record : records) {
    const auto& leader = record.curve.leader.points;
    if (leader.size() < 2) continue;
    for (const UnsureArcEnd& u : unsure_ends) {
      if (core::distance(leader.front(), u.point) <= in.tau) record.front_reach = std::max(record.front_reach, u.reach);
      if (core::distance(leader.back(), u.point) <= in.tau) record.back_reach = std::max(record.back_reach, u.reach);
    }
  }
  for (IntersectionCurveRecord& r : handed) records.push_back(std::move(r));
  return records;
}

}  // namespace lv::boolean
