#include "kernel/fillet/face_merge.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "kernel/fillet/blend_edge_record.hpp"
#include "kernel/fillet/blend_face_orientation.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_poles.hpp"
#include "kernel/geometry/surface_probe.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/modeling/profile_edges.hpp"
#include "kernel/fillet/straight_blend_context.hpp"

namespace lv::fillet {

namespace {

using core::Point3;
using core::Vector3;

// A seam whose tangent at the chain lies within this cosine of a selected
// edge's (about 26 degrees) leaves the chain nearly along it.
constexpr double kSeamAlongChainCosine = 0.9;

// Union-find over face indices with full path compression.
class FaceSets {
 public:
  explicit FaceSets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }
  std::size_t find(std::size_t i) {
    std::size_t root = i;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[i] != root) {
      const std::size_t next = parent_[i];
      parent_[i] = root;
      i = next;
    }
    return root;
  }
  // True when the two were in different sets.
  bool join(std::size_t a, std::size_t b) {
    const std::size_t ra = find(a);
    const std::size_t rb = find(b);
    if (ra == rb) return false;
    parent_[std::max(ra, rb)] = std::min(ra, rb);
    return true;
  }

 private:
  std::vector<std::size_t> parent_;
};

// Largest |p| over the front vertices of every boundary edge (in each face's
// own sense); distances that are not numbers are skipped.
double boundary_scale(std::span<const topology::Face> faces) {
  double scale = 0.0;
  for (const auto& f : faces) {
    for (const auto& w : f.oriented_boundaries()) {
      for (const auto& e : w.edges) {
        const double d = core::magnitude(core::to_vector(e.front().point()));
        if (!std::isnan(d)) scale = std::max(scale, d);
      }
    }
  }
  return scale;
}

// The groups of the union-find, each ascending, ordered by first index.
std::vector<std::vector<std::size_t>> groups_of(FaceSets& sets, std::size_t n) {
  std::map<std::size_t, std::vector<std::size_t>> by_root;
  for (std::size_t i = 0; i < n; ++i) by_root[sets.find(i)].push_back(i);
  std::vector<std::vector<std::size_t>> groups;
  groups.reserve(by_root.size());
  for (auto& [root, members] : by_root) groups.push_back(std::move(members));
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
  return groups;
}

}  // namespace

std::optional<topology::Face> merge_face_group(std::span<const topology::Face> faces,
                                               std::span<const std::size_t> group,
                                               const OuterWireRule& outer_rule) {
  if (group.empty()) return std::nullopt;
  std::vector<topology::Edge> boundary;
  std::unordered_map<const void*, std::size_t> uses;
  for (const std::size_t i : group) {
    for (const auto& w : faces[i].oriented_boundaries()) {
      for (const auto& e : w.edges) {
        boundary.push_back(e);
        ++uses[e.identity()];
      }
    }
  }
  std::vector<topology::Edge> remaining;
  for (const auto& e : boundary) {
    if (uses[e.identity()] == 1) remaining.push_back(e);
  }
  std::unordered_map<const void*, std::size_t> starts;
  for (std::size_t k = 0; k < remaining.size(); ++k) {
    if (!starts.emplace(remaining[k].front().identity(), k).second) return std::nullopt;
  }
  std::vector<bool> used(remaining.size(), false);
  std::vector<topology::Wire> wires;
  for (std::size_t first = 0; first < remaining.size(); ++first) {
    if (used[first]) continue;
    topology::Wire wire;
    const void* start = remaining[first].front().identity();
    std::size_t current = first;
    while (true) {
      if (used[current]) return std::nullopt;
      used[current] = true;
      wire.edges.push_back(remaining[current]);
      const void* back = remaining[current].back().identity();
      if (back == start) break;
      const auto next = starts.find(back);
      if (next == starts.end()) return std::nullopt;
      current = next->second;
    }
    wires.push_back(std::move(wire));
  }
  const auto outer = outer_rule(wires);
  if (!outer || *outer >= wires.size()) return std::nullopt;
  std::swap(wires[0], wires[*outer]);

  const topology::Face& lead = faces[group.front()];
  topology::Face merged = lead;
  merged.surface_cell = topology::SharedCell<geometry::Surface>(lead.surface());
  merged.id = 0;
  if (lead.orientation) {
    merged.boundaries = std::move(wires);
  } else {
    merged.boundaries.clear();
    for (const auto& w : wires) merged.boundaries.push_back(w.inverse());
  }
  return merged;
}

std::vector<topology::Face> merge_coplanar_faces(std::span<const topology::Face> faces,
                                                 std::span<const topology::Edge> selected) {
  const std::size_t n = faces.size();
  std::vector<std::optional<FacePlane>> planes;
  planes.reserve(n);
  for (const auto& f : faces) planes.push_back(face_plane(f));

  std::unordered_set<const void*> chosen;
  for (const auto& e : selected) chosen.insert(e.identity());

  // Ordered by first use so that the visits are repeatable; the sets do not
  // depend on the order anyway.
  std::vector<const void*> edge_order;
  std::unordered_map<const void*, std::vector<std::size_t>> edge_faces;
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& w : faces[i].oriented_boundaries()) {
      for (const auto& e : w.edges) {
        auto [it, fresh] = edge_faces.try_emplace(e.identity());
        if (fresh) edge_order.push_back(e.identity());
        it->second.push_back(i);
      }
    }
  }
  const double tol = std::max(boundary_scale(faces), 1.0) * 1e-9;

  FaceSets sets(n);
  for (const void* id : edge_order) {
    const auto& users = edge_faces[id];
    if (chosen.contains(id) || users.size() != 2 || users[0] == users[1]) continue;
    const auto& pa = planes[users[0]];
    const auto& pb = planes[users[1]];
    if (!pa || !pb) continue;
    if (!(core::dot(pa->normal, pb->normal) > 0.999999999999)) continue;
    if (!(std::abs(core::dot(pa->normal, pb->origin - pa->origin)) <= tol)) continue;
    sets.join(users[0], users[1]);
  }

  const auto groups = groups_of(sets, n);
  if (groups.size() == n) return {faces.begin(), faces.end()};

  std::vector<topology::Face> out;
  out.reserve(n);
  for (const auto& group : groups) {
    if (group.size() == 1) {
      out.push_back(faces[group.front()]);
      continue;
    }
    const Vector3 normal = planes[group.front()]->normal;
    const OuterWireRule plane_rule = [normal](const std::vector<topology::Wire>& wires) -> std::optional<std::size_t> {
      std::optional<std::size_t> outer;
      for (std::size_t k = 0; k < wires.size(); ++k) {
        const std::vector<Point3> p = wire_sample_points(wires[k]);
        double area = -0.0;
        for (std::size_t i = 1; i + 1 < p.size(); ++i) area += core::dot(core::cross(p[i] - p[0], p[i + 1] - p[0]), normal);
        if (area > 0.0) {
          if (outer) return std::nullopt;
          outer = k;
        }
      }
      return outer;
    };
    if (auto merged = merge_face_group(faces, group, plane_rule)) {
      out.push_back(std::move(*merged));
    } else {
      for (const std::size_t i : group) out.push_back(faces[i]);
    }
  }
  return out;
}

namespace {

// The face's surface as the face uses it.
geometry::Surface surface_in_face_sense(const topology::Face& face) {
  geometry::Surface s = face.surface();
  return face.orientation ? s : geometry::surface_inverted(s);
}

// Which parameters of the surface are angles: (u, v).
std::pair<bool, bool> angular_parameters(const geometry::Surface& surface) {
  if (const auto* r = std::get_if<geometry::RevolutionSurface>(&surface)) {
    return r->orientation ? std::pair{false, true} : std::pair{true, false};
  }
  if (const auto* s = std::get_if<geometry::SphericalSurface>(&surface)) {
    return s->orientation ? std::pair{false, true} : std::pair{true, false};
  }
  if (std::holds_alternative<geometry::ToroidalSurface>(surface)) return {true, true};
  return {false, false};
}

// A sample whose partial along a parameter is shorter than this fraction of
// the wire's largest distance from the origin (at least 1) lies on a pole
// line of it.
constexpr double kPoleTolerance = 1e-9;

// Unwraps an angular parameter of the samples (the first when `first`, else
// the second) along their closed walk, each step within half a turn; false
// when the walk winds around. At a pole (where `poles` has the angle's
// partial vanish) the angle has no value of its own: such a sample takes the
// one before it, and the walk along the pole line, from the meridian it
// arrives on to the one it leaves on, goes the way that keeps the face on
// its left (the walk's sense), that is the side of the pole line the
// meridians come from in the other parameter: the face's sector at the pole,
// which may be more than half a turn (three lunes of a ball joined) or
// exactly half (two).
bool unwrap_angle(std::vector<std::pair<double, double>>& uv, const std::vector<geometry::PoleLines>& poles,
                  bool first) {
  constexpr double kTurn = 2.0 * std::numbers::pi;
  const auto wrapped = [](double step) { return step - kTurn * std::round(step / kTurn); };
  const auto x = [&](std::size_t i) -> double& { return first ? uv[i].first : uv[i].second; };
  const auto across = [&](std::size_t i) { return first ? uv[i].second : uv[i].first; };
  const auto free = [&](std::size_t i) { return first ? poles[i].along_u : poles[i].along_v; };
  const std::size_t n = uv.size();
  std::size_t start = 0;
  while (start < n && free(start)) ++start;
  if (start == n) return true;
  const auto index = [&](std::size_t k) { return (start + k) % n; };
  // The step taken from sample `from` over the pole line at sample `pole`.
  const auto pole_step = [&](std::size_t from, std::size_t pole, double step) {
    // In (u, v) the left of a walk along +v is -u, of one along +u is +v.
    const double inside = across(from) - across(pole);
    const double sense = first ? inside : -inside;
    if (sense > 0.0 && step < 0.0) return step + kTurn;
    if (sense < 0.0 && step > 0.0) return step - kTurn;
    return step;
  };
  std::size_t last = index(0);
  std::optional<std::size_t> pole;
  bool through_pole = start > 0;
  double previous = x(last);
  for (std::size_t k = 1; k < n; ++k) {
    const std::size_t i = index(k);
    if (free(i)) {
      x(i) = previous;
      if (!pole) pole = i;
      through_pole = true;
      continue;
    }
    double step = wrapped(x(i) - previous);
    if (pole) step = pole_step(last, *pole, step);
    x(i) = previous + step;
    previous = x(i);
    last = i;
    pole.reset();
  }
  // Off the poles the walk ends within a quarter turn of where it started
  // (the last sample is an eighth of an edge short of the first); through a
  // pole its steps, the closing one too, add up to no whole turn.
  if (!through_pole) return std::fabs(previous - x(0)) < std::numbers::pi / 2.0;
  double closing = wrapped(x(index(0)) - previous);
  if (pole) closing = pole_step(last, *pole, closing);
  return std::fabs(previous - x(index(0)) + closing) < std::numbers::pi;
}

}  // namespace

bool wire_on_surface_pair(const topology::Wire& wire, const geometry::Surface& a, const geometry::Surface& b,
                          double tol, bool place_poles) {
  for (const auto& e : wire.edges) {
    const geometry::Curve curve = e.curve();
    const auto range = geometry::curve_range_tuple(curve);
    for (std::size_t k = 0; k <= 4; ++k) {
      if (!geometry::surfaces_agree_at_sample(curve, range, a, b, tol, k, place_poles)) return false;
    }
  }
  return true;
}

std::optional<double> wire_parameter_area(const topology::Wire& wire, const geometry::Surface& surface) {
  std::vector<std::pair<double, double>> uv;
  // The samples' largest distance from the origin, at least 1.
  double reach = 1.0;
  geometry::SurfaceHint hint;
  for (const auto& e : wire.edges) {
    geometry::Curve curve = e.curve();
    if (!e.orientation) curve = geometry::curve_inverted(curve);
    const auto [t0, t1] = geometry::curve_range_tuple(curve);
    for (int j = 0; j < 8; ++j) {
      const Point3 p = geometry::curve_subs(curve, t0 + j * (t1 - t0) * 0.125);
      auto found = geometry::surface_search_nearest_parameter(surface, p, hint, 100);
      if (!found) found = geometry::surface_search_parameter(surface, p, hint, 100);
      if (!found) return std::nullopt;
      uv.push_back(*found);
      reach = std::max(reach, core::magnitude(core::to_vector(p)));
      hint = *found;
    }
  }
  if (uv.empty()) return std::nullopt;
  const auto [u_angle, v_angle] = angular_parameters(surface);
  if (u_angle || v_angle) {
    const geometry::SurfacePoleTest pole_test(surface, kPoleTolerance * reach);
    std::vector<geometry::PoleLines> poles;
    poles.reserve(uv.size());
    for (const auto& [u, v] : uv) poles.push_back(pole_test.at(u, v));
    if (u_angle && !unwrap_angle(uv, poles, true)) return std::nullopt;
    if (v_angle && !unwrap_angle(uv, poles, false)) return std::nullopt;
  }
  double area = -0.0;
  for (std::size_t i = 0; i < uv.size(); ++i) {
    const auto& a = uv[i];
    const auto& b = uv[(i + 1) % uv.size()];
    area += a.first * b.second - b.first * a.second;
  }
  return 0.5 * area;
}

namespace {

// Whether two faces are pieces of one curved surface: the same flag and kind
// of surface, the second's boundaries on both surfaces with agreeing
// normals; AtPole when that holds only with the samples at a pole of the
// surfaces placed (a ball's lunes, whose seams end at its poles).
enum class OneSurface : std::uint8_t { No, Whole, AtPole };
OneSurface pieces_of_one_surface(const topology::Face& fa, const topology::Face& fb, double tol) {
  const geometry::Surface stored_a = fa.surface();
  if (std::holds_alternative<geometry::Plane>(stored_a)) return OneSurface::No;
  if (fa.orientation != fb.orientation) return OneSurface::No;
  const geometry::Surface a = surface_in_face_sense(fa);
  const geometry::Surface b = surface_in_face_sense(fb);
  if (a.index() != b.index()) return OneSurface::No;
  const auto on_a = [&](bool place_poles) {
    return std::all_of(fb.boundaries.begin(), fb.boundaries.end(),
                       [&](const topology::Wire& w) { return wire_on_surface_pair(w, a, b, tol, place_poles); });
  };
  if (on_a(false)) return OneSurface::Whole;
  return on_a(true) ? OneSurface::AtPole : OneSurface::No;
}

// The group of pieces of one curved surface as one face on the first's
// surface: the outer wire the one enclosing the largest area in its (u, v)
// domain, every other wire turning the other way.
std::optional<topology::Face> merge_curved_group(std::span<const topology::Face> faces,
                                                 std::span<const std::size_t> group) {
  const geometry::Surface lead = surface_in_face_sense(faces[group.front()]);
  const OuterWireRule area_rule = [&lead](const std::vector<topology::Wire>& wires) -> std::optional<std::size_t> {
    if (wires.empty()) return std::nullopt;
    std::vector<double> areas;
    for (const auto& w : wires) {
      const auto area = wire_parameter_area(w, lead);
      if (!area) return std::nullopt;
      areas.push_back(*area);
    }
    std::size_t outer = 0;
    for (std::size_t k = 1; k < areas.size(); ++k) {
      if (std::abs(areas[k]) >= std::abs(areas[outer])) outer = k;
    }
    const double sign = std::copysign(1.0, areas[outer]);
    for (std::size_t k = 0; k < areas.size(); ++k) {
      if (k != outer && std::copysign(1.0, areas[k]) == sign) return std::nullopt;
    }
    return outer;
  };
  return merge_face_group(faces, group, area_rule);
}

}  // namespace

std::vector<topology::Face> merge_same_surface_faces(std::span<const topology::Face> faces,
                                                     std::span<const topology::Edge> selected) {
  const std::size_t n = faces.size();
  const std::vector<topology::Face> unchanged(faces.begin(), faces.end());
  std::unordered_set<const void*> chosen;
  for (const auto& e : selected) chosen.insert(e.identity());

  // Chains of selected edges joined at shared end vertices.
  FaceSets chain_sets(selected.size());
  const auto share_vertex = [](const topology::Edge& a, const topology::Edge& b) {
    return a.vertices[0].same(b.vertices[0]) || a.vertices[0].same(b.vertices[1]) ||
           a.vertices[1].same(b.vertices[0]) || a.vertices[1].same(b.vertices[1]);
  };
  for (std::size_t j = 1; j < selected.size(); ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      if (share_vertex(selected[i], selected[j])) chain_sets.join(i, j);
    }
  }
  std::map<std::size_t, std::vector<std::size_t>> chains;
  for (std::size_t i = 0; i < selected.size(); ++i) chains[chain_sets.find(i)].push_back(i);

  std::vector<std::unordered_set<const void*>> face_edges(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& w : faces[i].boundaries)
      for (const auto& e : w.edges) face_edges[i].insert(e.identity());
  }
  std::unordered_set<const void*> chain_vertices;
  for (const auto& [root, members] : chains) {
    const bool bordered = std::any_of(face_edges.begin(), face_edges.end(), [&](const auto& set) {
      return std::all_of(members.begin(), members.end(),
                         [&](std::size_t m) { return set.contains(selected[m].identity()); });
    });
    if (bordered) continue;
    for (const std::size_t m : members) {
      chain_vertices.insert(selected[m].vertices[0].identity());
      chain_vertices.insert(selected[m].vertices[1].identity());
    }
  }
  if (chain_vertices.empty()) return unchanged;

  std::vector<const void*> edge_order;
  std::unordered_map<const void*, std::vector<std::size_t>> edge_faces;
  std::unordered_map<const void*, topology::Edge> edge_of;
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& w : faces[i].oriented_boundaries()) {
      for (const auto& e : w.edges) {
        auto [it, fresh] = edge_faces.try_emplace(e.identity());
        if (fresh) {
          edge_order.push_back(e.identity());
          edge_of.emplace(e.identity(), e);
        }
        it->second.push_back(i);
      }
    }
  }
  const double tol = std::max(boundary_scale(faces), 1.0) * 1e-7;

  // The seams that may be joined across, in edge order.
  struct Seam {
    const void* id;
    std::size_t a;
    std::size_t b;
    bool at_pole;  // the pieces meet at a pole of their surface
  };
  std::vector<Seam> seams;
  FaceSets sets(n);
  bool changed = false;
  for (const void* id : edge_order) {
    const auto& users = edge_faces[id];
    if (chosen.contains(id) || users.size() != 2 || users[0] == users[1]) continue;
    const topology::Edge& edge = edge_of.at(id);
    if (!chain_vertices.contains(edge.vertices[0].identity()) && !chain_vertices.contains(edge.vertices[1].identity())) {
      continue;
    }
    const auto pieces = pieces_of_one_surface(faces[users[0]], faces[users[1]], tol);
    if (pieces == OneSurface::Whole) {
      seams.push_back({id, users[0], users[1], false});
      changed = sets.join(users[0], users[1]) || changed;
    } else if (pieces == OneSurface::AtPole) {
      // Pieces that meet at a pole of their surface (a ball's lunes, whose
      // seams end at its south pole): joined only across a seam that leaves
      // the chain nearly along it (below), where a blend runs over it.
      seams.push_back({id, users[0], users[1], true});
      changed = true;
    }
  }
  if (!changed) return unchanged;

  const auto merged_group = [&](std::span<const std::size_t> group) { return merge_curved_group(faces, group); };

  // The stored curve's unit tangent at its end at vertex k (either sense).
  const auto end_tangent = [](const topology::Edge& e, std::size_t k) {
    const geometry::Curve curve = e.curve();
    const auto [t0, t1] = geometry::curve_range_tuple(curve);
    return core::normalize(geometry::curve_der(curve, k == 0 ? t0 : t1));
  };
  // The largest |cos| between the seam and a selected edge at a chain
  // vertex they share: 1 where the seam leaves the chain along it.
  const auto obliquity = [&](const Seam& seam) {
    const topology::Edge& edge = edge_of.at(seam.id);
    double most = 0.0;
    for (const std::size_t k : {0u, 1u}) {
      const topology::Vertex& v = edge.vertices[k];
      if (!chain_vertices.contains(v.identity())) continue;
      const Vector3 t = end_tangent(edge, k);
      for (const auto& s : selected) {
        for (const std::size_t j : {0u, 1u}) {
          if (!s.vertices[j].same(v)) continue;
          const double c = std::fabs(core::dot(t, end_tangent(s, j)));
          if (c > most) most = c;
        }
      }
    }
    return most;
  };
  // The groups that are one face, by their first face (with their size).
  // A group that cannot be one face (its pieces close around the surface's
  // axis: the primitive ball's lunes about a notch that holds its pole), and
  // pieces that meet at a pole, are joined across those of their seams that
  // leave the chain nearly along it, one at a time and the most nearly along
  // it first, as long as the pieces joined still make one face. A blend of
  // the chain runs over such a seam for many times its size (a meridian
  // leaving the notch at a few degrees to a wall's rim, inside the rim's
  // chamfer down to the corner); the builder trims the seams the blends
  // cross more squarely where they cross the springs.
  std::map<std::size_t, std::pair<std::size_t, topology::Face>> whole;
  FaceSets partial(n);
  bool open = false;
  for (const auto& group : groups_of(sets, n)) {
    if (group.size() == 1) continue;
    if (auto face = merged_group(group)) {
      for (const std::size_t i : group) partial.join(group.front(), i);
      whole.emplace(group.front(), std::pair{group.size(), std::move(*face)});
    } else {
      open = true;
    }
  }
  open = open || std::any_of(seams.begin(), seams.end(), [](const Seam& x) { return x.at_pole; });
  if (open) {
    std::vector<std::pair<double, std::size_t>> order;
    for (std::size_t k = 0; k < seams.size(); ++k) {
      if (partial.find(seams[k].a) == partial.find(seams[k].b)) continue;
      const double along = obliquity(seams[k]);
      if (along > kSeamAlongChainCosine) order.emplace_back(-along, k);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& [key, k] : order) {
      const std::size_t ra = partial.find(seams[k].a);
      const std::size_t rb = partial.find(seams[k].b);
      if (ra == rb) continue;
      std::vector<std::size_t> joined;
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t r = partial.find(i);
        if (r == ra || r == rb) joined.push_back(i);
      }
      if (merged_group(joined)) partial.join(ra, rb);
    }
  }

  const auto parts = groups_of(partial, n);
  if (parts.size() == n) return unchanged;
  std::vector<topology::Face> out;
  out.reserve(n);
  for (const auto& group : parts) {
    if (group.size() == 1) {
      out.push_back(faces[group.front()]);
      continue;
    }
    const auto kept = whole.find(group.front());
    auto face = kept != whole.end() && kept->second.first == group.size() ? std::optional{std::move(kept->second.second)}
                                                                          : merged_group(group);
    if (face) {
      out.push_back(std::move(*face));
    } else {
      for (const std::size_t i : group) out.push_back(faces[i]);
    }
  }
  return out;
}

namespace {

// The edges of the faces that end at v, once each (a few: a list).
std::vector<topology::Edge> edges_ending_at(std::span<const topology::Face> faces, const topology::Vertex& v) {
  std::vector<topology::Edge> out;
  for (const auto& f : faces) {
    for (const auto& w : f.boundaries) {
      for (const auto& e : w.edges) {
        if (!e.front().same(v) && !e.back().same(v)) continue;
        if (std::none_of(out.begin(), out.end(), [&](const topology::Edge& x) { return x.same(e); })) out.push_back(e);
      }
    }
  }
  return out;
}

// Whether the edge's points (its ends and seven between) lie on the circle.
bool edge_on_circle(const topology::Edge& e, const EdgeCircle& circle, double tol) {
  const geometry::Curve curve = e.curve();
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  constexpr int kSamples = 8;
  for (int k = 0; k <= kSamples; ++k) {
    if (!circle.holds(geometry::curve_subs(curve, t0 + (t1 - t0) * k / kSamples), tol)) return false;
  }
  return true;
}

// The wire with the consecutive edges a and b (either order, either way
// round, met at `at`) replaced by `joined` turned their way.
topology::Wire wire_with_joined_edges(const topology::Wire& wire, const topology::Edge& a, const topology::Edge& b,
                                      const topology::Vertex& at, const topology::Edge& joined) {
  const std::size_t n = wire.edges.size();
  for (std::size_t p = 0; p < n; ++p) {
    const topology::Edge& x = wire.edges[p];
    const topology::Edge& y = wire.edges[(p + 1) % n];
    const bool pair = (x.same(a) && y.same(b)) || (x.same(b) && y.same(a));
    if (!pair || !x.back().same(at)) continue;
    topology::Wire out;
    out.edges.push_back(joined.front().same(x.front()) ? joined : joined.inverse());
    for (std::size_t k = 2; k < n; ++k) out.edges.push_back(wire.edges[(p + k) % n]);
    return out;
  }
  return wire;
}

}  // namespace

std::optional<SeamJoin> join_across_seam(std::span<const topology::Face> faces,
                                         std::span<const topology::Edge> selected, const topology::Edge& seam,
                                         const topology::Vertex& at) {
  std::vector<std::size_t> sides;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const bool holds = std::any_of(faces[i].boundaries.begin(), faces[i].boundaries.end(), [&](const auto& w) {
      return std::any_of(w.edges.begin(), w.edges.end(), [&](const auto& e) { return e.same(seam); });
    });
    if (holds) sides.push_back(i);
  }
  if (sides.size() != 2) return std::nullopt;
  const double tol = std::max(boundary_scale(faces), 1.0) * 1e-7;
  if (pieces_of_one_surface(faces[sides[0]], faces[sides[1]], tol) == OneSurface::No) return std::nullopt;
  auto merged = merge_curved_group(faces, sides);
  if (!merged) return std::nullopt;
  SeamJoin out;
  out.faces.reserve(faces.size() - 1);
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (i == sides[0]) {
      out.faces.push_back(std::move(*merged));
    } else if (i != sides[1]) {
      out.faces.push_back(faces[i]);
    }
  }

  // The two selected edges left at the seam's end, on one circle, become
  // one arc through the end.
  const auto left = edges_ending_at(out.faces, at);
  const auto chosen = [&](const topology::Edge& e) {
    return std::any_of(selected.begin(), selected.end(), [&](const auto& s) { return s.same(e); });
  };
  if (left.size() != 2 || !chosen(left[0]) || !chosen(left[1])) return std::nullopt;
  const topology::Edge a = left[0].back().same(at) ? left[0] : left[0].inverse();
  const topology::Edge b = left[1].front().same(at) ? left[1] : left[1].inverse();
  if (!a.back().same(at) || !b.front().same(at) || a.front().same(b.back())) return std::nullopt;
  const auto circle = edge_circle(a, tol);
  if (!circle || !edge_on_circle(b, *circle, tol)) return std::nullopt;
  auto joined = modeling::new_arc_edge(a.front(), b.back(), at.point());
  if (!joined) return std::nullopt;
  for (auto& face : out.faces) {
    for (auto& w : face.boundaries) w = wire_with_joined_edges(w, a, b, at, *joined);
  }
  bool placed = false;
  for (const auto& s : selected) {
    if (!s.same(a) && !s.same(b)) {
      out.selected.push_back(s);
    } else if (!placed) {
      out.selected.push_back(*joined);
      placed = true;
    }
  }
  return out;
}

}  // namespace lv::fillet
