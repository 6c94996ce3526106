#include "kernel/adapter/shell.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>

#include "kernel/adapter/face_edits.hpp"
#include "kernel/adapter/face_meeting.hpp"
#include "kernel/adapter/face_table.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/meeting_curve.hpp"
#include "kernel/adapter/offset_surface.hpp"
#include "kernel/adapter/point_text.hpp"
#include "kernel/adapter/shell_memo.hpp"
#include "kernel/adapter/surface_replacement.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_nearest.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_nets.hpp"
#include "kernel/geometry/surface_probe.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/topology/face_lineage.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;

bool is_plane(const geometry::Surface& s) { return std::holds_alternative<geometry::Plane>(s); }

bool free_form(const geometry::Surface& s) {
  return std::holds_alternative<geometry::BsplineSurface<Point3>>(s) || std::holds_alternative<geometry::NurbsSurface>(s);
}

// Unit normals agreeing more than this make an open face tangent to its
// neighbour along a rim point.
constexpr double kTangentRimDot = 0.999999;
// A mixed rim's raised inner vertex is the rim vertex itself within this
// share of the body's size.
constexpr double kMixedRimSame = 1e-7;

// The face's outward unit normal at the surface point nearest p, if any.
std::optional<Vector3> outward_normal(const topology::Face& face, const Point3& p) {
  const geometry::Surface surface = face.surface();
  // A plane's normal is the same at every point: no search for p's.
  if (is_plane(surface)) {
    const auto n = geometry::surface_normal_in_adapter(surface, 0.0, 0.0);
    if (!n) return std::nullopt;
    return face.orientation ? *n : -*n;
  }
  const auto uv = geometry::surface_search_nearest_parameter(surface, p, std::nullopt, kSearchTrials);
  if (!uv) return std::nullopt;
  const auto n = geometry::surface_normal_in_adapter(surface, uv->first, uv->second);
  if (!n) return std::nullopt;
  return face.orientation ? *n : -*n;
}

// Whether a planar open face meets its other neighbours tangentially along
// the rim edge e, checked at the edge's ends and middle.
bool tangent_rim_edge(const topology::Face& open, std::size_t f, const topology::Edge& e,
                      const std::vector<topology::Face>& faces,
                      const std::unordered_map<const void*, std::vector<std::size_t>>& edge_faces) {
  const auto it = edge_faces.find(e.identity());
  if (it == edge_faces.end()) return false;
  const auto [t0, t1] = geometry::curve_range_tuple(e.curve());
  const Point3 points[] = {e.front().point(), e.back().point(), geometry::curve_subs(e.curve(), 0.5 * (t0 + t1))};
  for (const std::size_t g : it->second) {
    if (g == f) continue;
    for (const Point3& p : points) {
      const auto a = outward_normal(open, p);
      const auto b = outward_normal(faces[g], p);
      if (!a || !b || !(core::dot(*a, *b) > kTangentRimDot)) return false;
    }
  }
  return true;
}

// How a planar open face's rim meets the kept faces: tangentially all
// round (a box's top between rounded edges), at an edge all round, or
// tangentially along some rim edges and at an edge along the others.
enum class RimKind { Sharp, Tangent, Mixed };

// The rim's kind, with each rim edge's tangency (by edge identity) for a
// mixed rim. A tangent rim moves the open face with the kept faces: their
// offsets meet on the open face's own offset, a thickness below its rim,
// and never reach its plane. A rim that also meets other open faces (a cap
// in pieces) is taken as it meets the kept faces only when it is tangent
// all round.
RimKind rim_kind(const topology::Face& open, std::size_t f, const std::vector<topology::Face>& faces,
                 std::span<const char> is_open,
                 const std::unordered_map<const void*, std::vector<std::size_t>>& edge_faces,
                 std::unordered_set<const void*>& tangent_edges) {
  if (!is_plane(open.surface()) || open.boundaries.empty()) return RimKind::Sharp;
  std::size_t tangent = 0;
  std::size_t total = 0;
  bool open_neighbour = false;
  std::vector<const void*> found;
  for (const topology::Wire& wire : open.boundaries) {
    for (const topology::Edge& e : wire.edges) {
      ++total;
      if (const auto it = edge_faces.find(e.identity()); it != edge_faces.end()) {
        for (const std::size_t g : it->second) open_neighbour = open_neighbour || (g != f && is_open[g]);
      }
      if (tangent_rim_edge(open, f, e, faces, edge_faces)) {
        ++tangent;
        found.push_back(e.identity());
      }
    }
  }
  if (tangent == total) return RimKind::Tangent;
  if (tangent == 0 || open_neighbour) return RimKind::Sharp;
  tangent_edges.insert(found.begin(), found.end());
  return RimKind::Mixed;
}

// The connector edges from rim vertices of the open faces to their new
// vertices, shared by neighbouring rim faces.
class RimConnectors {
 public:
  RimConnectors(const std::unordered_map<const void*, topology::Vertex>& new_vertices, double scale)
      : new_vertices_(new_vertices), scale_(scale) {}

  // The edge from a to its new vertex, over the open face's surface.
  std::expected<topology::Edge, std::string> at(const topology::Vertex& a, const geometry::Surface& surface) {
    if (const auto found = cache_.find(a.identity()); found != cache_.end()) return found->second;
    const topology::Vertex& a2 = new_vertices_.at(a.identity());
    const Point3 p = a.point();
    const Point3 p2 = a2.point();
    if (core::distance(p, p2) <= kRimWidth * scale_) return std::unexpected(std::string("an open face's rim has zero width"));
    geometry::Curve curve = geometry::Line{p, p2};
    if (!is_plane(surface)) {
      // Along the open face's surface, from the straight segment's stations.
      const std::vector<geometry::Surface> surfaces{surface};
      auto traced = trace_meeting_curve(p, p2, displaced_edge_point(curve, {0, 0, 0}, {0, 0, 0}),
                                        edge_point_hints(curve, surfaces), scale_, 0.0, surfaces);
      if (!traced) {
        if (traced.error().empty()) return std::unexpected(std::string("an open face's rim degenerates"));
        return std::unexpected(std::move(traced.error()));
      }
      curve = std::move(*traced);
    }
    topology::Edge edge = topology::Edge::make(a, a2, std::move(curve));
    cache_.emplace(a.identity(), edge);
    return edge;
  }

 private:
  const std::unordered_map<const void*, topology::Vertex>& new_vertices_;
  double scale_;
  std::unordered_map<const void*, topology::Edge> cache_;
};

// The band face swept from the top edge along `move` (top edge, then the
// connector down from its back, the inner edge back, the connector up to
// its front), facing along the loop's own turn: the top edge's direction
// in the loop, then the move.
std::expected<topology::Face, std::string> band_face(const topology::Edge& top, const topology::Edge& from_b,
                                                     const topology::Edge& back, const topology::Edge& to_a,
                                                     Vector3 move) {
  const auto profile = geometry::curve_to_nurbs(top.curve());
  if (!profile) return std::unexpected(std::string("an open face's rim edge cannot be swept"));
  const geometry::Surface band{geometry::extrusion_to_nurbs(*profile, move)};
  const auto [t0, t1] = geometry::curve_range_tuple(top.curve());
  const double tm = 0.5 * (t0 + t1);
  Vector3 along = geometry::curve_der(top.curve(), tm);
  if (!top.orientation) along = -along;
  const auto [u0, u1] = geometry::surface_range_tuple(band).first;
  const auto [v0, v1] = geometry::surface_range_tuple(band).second;
  const auto n = geometry::surface_normal_in_adapter(band, 0.5 * (u0 + u1), 0.5 * (v0 + v1));
  if (!n) return std::unexpected(std::string("an open face's rim degenerates"));
  topology::Wire loop;
  loop.edges = {top, from_b, back, to_a};
  return face_on_surface(core::dot(*n, core::cross(along, move)) > 0.0, band, {std::move(loop)});
}

// The rim of an open face tangent to its neighbours: the inner rim is the
// outer one moved a thickness along the face's inward normal, and each rim
// edge gets a band face swept along that move, square to the open face,
// between the edge, its inner copy and the connectors at its ends.
std::expected<void, std::string> add_rim_bands(const topology::Face& open, const SurfaceReplacement& inner,
                                               RimConnectors& connectors, std::vector<topology::Face>& out) {
  const geometry::Surface surface = open.surface();
  for (const topology::Wire& wire : open.oriented_boundaries()) {
    for (const topology::Edge& e : wire.edges) {
      auto from_b = connectors.at(e.back(), surface);
      if (!from_b) return std::unexpected(std::move(from_b.error()));
      auto from_a = connectors.at(e.front(), surface);
      if (!from_a) return std::unexpected(std::move(from_a.error()));
      const Vector3 move = from_a->back().point() - e.front().point();
      topology::Edge back = inner.new_edges.at(e.identity());
      back.orientation = !e.orientation;  // from B' to A'
      auto band = band_face(e, *from_b, back, from_a->inverse(), move);
      if (!band) return std::unexpected(std::move(band.error()));
      out.push_back(std::move(*band));
    }
  }
  return {};
}

// The rim of an open face whose rim runs tangentially into some kept faces
// and meets the others at an edge. The open face moves with the kept faces,
// as for a tangent rim; the cavity then rises from the open face's offset
// to its plane over the offset's outline. Every rim edge gets a band square
// to the open face, swept from its inner copy up to the open face's plane:
// along a tangent edge the band's top is the part of the rim edge itself
// (the edge is split where the bands of its neighbours stand), along an edge
// the top is the inner copy moved up a thickness. The open face's plane
// keeps the strips between the outer rim and the bands' tops: the sharp rim
// edges and the pieces of the tangent ones beyond the bands.
// `splits` receives, per split rim edge (identity), its pieces from its
// stored front to its stored back, for the kept face on its other side.
std::expected<void, std::string> add_mixed_rim(
    const topology::Face& open, const SurfaceReplacement& inner, const std::unordered_set<const void*>& tangent_edges,
    double thickness, double scale, std::vector<topology::Face>& out,
    std::unordered_map<const void*, std::vector<topology::Edge>>& splits) {
  const geometry::Surface surface = open.surface();
  if (!is_plane(surface) || open.boundaries.size() != 1 || open.boundaries.front().edges.empty()) {
    return std::unexpected(std::string("an open face whose rim is partly tangent has holes"));
  }
  const auto up = outward_normal(open, open.boundaries.front().edges.front().front().point());
  if (!up) return std::unexpected(std::string("an open face's rim degenerates"));
  const Vector3 lift = *up * thickness;
  const double same = kMixedRimSame * scale;
  // Per outer rim vertex: where its inner vertex stands on the open face's
  // plane (the vertex itself along a tangent rim), and the connector from
  // there down to the inner vertex.
  std::unordered_map<const void*, topology::Vertex> raised;
  std::unordered_map<const void*, topology::Edge> downs;
  const auto raised_of = [&](const topology::Vertex& v) -> const topology::Vertex& {
    if (const auto found = raised.find(v.identity()); found != raised.end()) return found->second;
    const Point3 p = inner.new_vertices.at(v.identity()).point() + lift;
    return raised.emplace(v.identity(), core::distance(p, v.point()) <= same ? v : topology::Vertex(p)).first->second;
  };
  const auto down_of = [&](const topology::Vertex& v) -> std::expected<topology::Edge, std::string> {
    if (const auto found = downs.find(v.identity()); found != downs.end()) return found->second;
    const topology::Vertex top = raised_of(v);
    const topology::Vertex& bottom = inner.new_vertices.at(v.identity());
    if (core::distance(top.point(), bottom.point()) <= kRimWidth * scale) {
      return std::unexpected(std::string("an open face's rim has zero width"));
    }
    return downs.emplace(v.identity(), topology::Edge::make(top, bottom, geometry::Line{top.point(), bottom.point()}))
        .first->second;
  };
  // The strips' edges on the open face's plane, oriented as the open face's
  // loop runs.
  std::vector<topology::Edge> strip;
  const topology::Wire wire = open.oriented_boundaries().front();
  for (const topology::Edge& e : wire.edges) {
    topology::Edge inside = inner.new_edges.at(e.identity());
    inside.orientation = e.orientation;  // from A' to B'
    // The band's top from the raised A to the raised B, in the loop's sense.
    std::optional<topology::Edge> top;
    const topology::Vertex& s0 = raised_of(e.vertices[0]);
    const topology::Vertex& s1 = raised_of(e.vertices[1]);
    if (tangent_edges.contains(e.identity()) && s0.same(e.vertices[0]) && s1.same(e.vertices[1])) {
      // Between two tangent neighbours the band's top is the rim edge.
      top = e;
    } else if (tangent_edges.contains(e.identity())) {
      // The rim edge in pieces along its stored curve: up to the raised
      // front, the band's top, on from the raised back. Each cut is placed
      // on the part left by the one before (a cut line runs its own range).
      const auto at = [&](const geometry::Curve& curve, const topology::Vertex& v) -> std::optional<double> {
        const auto [c0, c1] = geometry::curve_range_tuple(curve);
        const auto t = geometry::curve_search_nearest_parameter(curve, v.point(), std::nullopt, kTraceSearchTrials);
        if (!t || !(c0 < *t && *t < c1) || !(core::distance(geometry::curve_subs(curve, *t), v.point()) <= same)) {
          return std::nullopt;
        }
        return t;
      };
      const auto too_short = [] {
        return std::unexpected(std::string("an open face's rim edge is too short for the thickness"));
      };
      std::vector<topology::Edge> pieces;
      geometry::Curve middle = e.curve();
      if (!s0.same(e.vertices[0])) {
        const auto t = at(middle, s0);
        if (!t) return too_short();
        geometry::Curve before = middle;
        middle = geometry::curve_cut(before, *t);
        pieces.push_back(topology::Edge::make(e.vertices[0], s0, std::move(before)));
      }
      std::optional<geometry::Curve> after;
      if (!s1.same(e.vertices[1])) {
        const auto t = at(middle, s1);
        if (!t) return too_short();
        after = geometry::curve_cut(middle, *t);
      }
      pieces.push_back(topology::Edge::make(s0, s1, std::move(middle)));
      if (after) pieces.push_back(topology::Edge::make(s1, e.vertices[1], std::move(*after)));
      for (std::size_t k = 0; k < pieces.size(); ++k) {
        const bool is_top = pieces[k].vertices[0].same(s0) && pieces[k].vertices[1].same(s1);
        const topology::Edge oriented = e.orientation ? pieces[k] : pieces[k].inverse();
        if (is_top) {
          top = oriented;
        } else {
          strip.push_back(oriented);
        }
      }
      splits.emplace(e.identity(), std::move(pieces));
    } else {
      const topology::Edge raw_inside = inner.new_edges.at(e.identity());
      const topology::Edge made = topology::Edge::make(
          s0, s1, geometry::curve_transformed(raw_inside.curve(), core::Matrix4::from_translation(lift)));
      top = e.orientation ? made : made.inverse();
      strip.push_back(e);
      strip.push_back(top->inverse());
    }
    auto from_b = down_of(e.back());
    if (!from_b) return std::unexpected(std::move(from_b.error()));
    auto from_a = down_of(e.front());
    if (!from_a) return std::unexpected(std::move(from_a.error()));
    auto band = band_face(*top, *from_b, inside.inverse(), from_a->inverse(), -lift);
    if (!band) return std::unexpected(std::move(band.error()));
    out.push_back(std::move(*band));
  }
  // The strips: the edges chained into loops, each vertex left by one edge.
  std::unordered_map<const void*, std::size_t> leaving;
  for (std::size_t k = 0; k < strip.size(); ++k) {
    if (!leaving.emplace(strip[k].front().identity(), k).second) {
      return std::unexpected(std::string("an open face's rim strips touch"));
    }
  }
  std::vector<char> used(strip.size(), 0);
  for (std::size_t k = 0; k < strip.size(); ++k) {
    if (used[k]) continue;
    topology::Wire loop;
    std::size_t at = k;
    while (!used[at]) {
      used[at] = 1;
      loop.edges.push_back(strip[at]);
      const auto next = leaving.find(strip[at].back().identity());
      if (next == leaving.end()) return std::unexpected(std::string("an open face's rim strips do not close"));
      at = next->second;
    }
    if (at != k) return std::unexpected(std::string("an open face's rim strips do not close"));
    out.push_back(face_on_surface(open.orientation, surface, {std::move(loop)}));
  }
  return {};
}

// The kept face with each split rim edge replaced by its pieces, in the
// sense the face runs the edge.
void split_rim_edges(topology::Face& face,
                     const std::unordered_map<const void*, std::vector<topology::Edge>>& splits) {
  for (topology::Wire& wire : face.boundaries) {
    decltype(wire.edges) edges;
    for (const topology::Edge& e : wire.edges) {
      const auto found = splits.find(e.identity());
      if (found == splits.end()) {
        edges.push_back(e);
      } else if (e.orientation) {
        edges.insert(edges.end(), found->second.begin(), found->second.end());
      } else {
        for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) edges.push_back(it->inverse());
      }
    }
    wire.edges = std::move(edges);
  }
}

// The rim faces of one open face (face `f` of the input shell).
std::expected<void, std::string> add_rim_faces(const topology::Face& open, const SurfaceReplacement& inner,
                                               std::span<const char> is_open, RimConnectors& connectors,
                                               std::vector<topology::Face>& out) {
  const geometry::Surface surface = open.surface();
  for (const topology::Wire& wire : open.oriented_boundaries()) {
    const auto kept_neighbour = [&](const topology::Edge& e) {
      const auto& adjacent = inner.edge_faces.at(e.identity());
      return std::any_of(adjacent.begin(), adjacent.end(), [&](std::size_t g) { return !is_open[g]; });
    };
    const bool strips = std::any_of(wire.edges.begin(), wire.edges.end(),
                                    [&](const topology::Edge& e) { return !kept_neighbour(e); });
    if (strips) {
      for (const topology::Edge& e : wire.edges) {
        if (!kept_neighbour(e)) continue;
        auto from_b = connectors.at(e.back(), surface);
        if (!from_b) return std::unexpected(std::move(from_b.error()));
        auto from_a = connectors.at(e.front(), surface);
        if (!from_a) return std::unexpected(std::move(from_a.error()));
        topology::Edge back = inner.new_edges.at(e.identity());
        back.orientation = !e.orientation;  // from B' to A'
        topology::Wire loop;
        loop.edges = {e, *from_b, back, from_a->inverse()};
        out.push_back(face_on_surface(open.orientation, surface, {std::move(loop)}));
      }
      continue;
    }
    topology::Wire inner_wire;
    for (const topology::Edge& e : wire.edges) {
      topology::Edge ne = inner.new_edges.at(e.identity());
      ne.orientation = e.orientation;
      inner_wire.edges.push_back(std::move(ne));
    }
    out.push_back(face_on_surface(open.orientation, surface, {wire, inner_wire.inverse()}));
  }
  return {};
}

struct ShellContext {
  const api::BodyHandle* body = nullptr;
  const topology::Solid* solid = nullptr;
  std::span<const std::uint32_t> open_faces;
  double thickness = 0.0;
  std::span<const BoundaryTriangle> triangles;
  double scale = 1.0;
  // The input and every result keep their outer faces' cells: their
  // integrals are measured once for the call.
  FaceMassMemo* mass_memo = nullptr;
};

std::expected<api::BodyHandle, api::KernelError> shell_attempt(const ShellContext& c, bool widen) {
  auto hollow = api::run_guarded(kShellLabel, [&]() -> std::expected<topology::Solid, api::KernelError> {
    auto made = hollow_solid(c.solid->boundaries, c.open_faces, c.triangles, c.thickness, c.scale, widen);
    if (!made) return std::unexpected(api::KernelError::invalid(fmt::format("shell: {}", made.error()),
                                                                std::string(kShellHint)));
    return std::move(made->solid);
  });
  if (cancel::is_cancelled()) return std::unexpected(api::KernelError::cancelled());
  if (!hollow) return std::unexpected(std::move(hollow.error()));
  // The outer faces and the inner faces offset from them keep their faces'
  // attributes (the memo then stores the result as it is returned).
  const topology::Solid* const input[] = {c.solid};
  topology::carry_face_attributes(*hollow, input);
  api::BodyHandle result = api::BodyHandle::make<topology::SolidBody>(std::move(*hollow));
  const ValidityReport report = check_validity(result);
  if (!report.valid) {
    return std::unexpected(
        api::KernelError::invalid(fmt::format("shell produced an invalid solid: {}", report.problem.value_or(""))));
  }
  const auto before = body_mass_properties(*c.body, *c.mass_memo);
  if (!before) return std::unexpected(before.error());
  const auto after = body_mass_properties(result, *c.mass_memo);
  if (!after) return std::unexpected(after.error());
  if (!(after->volume > 0.0 && after->volume < before->volume)) {
    return std::unexpected(api::KernelError::invalid(
        fmt::format("shell produced an implausible volume ({} from {}); the thickness is probably too large",
                    core::format_fixed(after->volume, 3), core::format_fixed(before->volume, 3))));
  }
  return result;
}

}  // namespace

bool face_has_pole(const geometry::Surface& surface, const topology::Wire& wire) {
  for (const topology::Edge& e : wire.edges) {
    const auto uv = geometry::surface_search_nearest_parameter(surface, e.front().point(), std::nullopt,
                                                               kTraceSearchTrials);
    if (!uv || !std::isfinite(uv->first) || !std::isfinite(uv->second)) continue;
    const auto d = geometry::surface_first_ders(surface, uv->first, uv->second);
    const double lu = core::magnitude(d.su);
    const double lv = core::magnitude(d.sv);
    const double m = std::max(lu, lv);
    if (m > 0.0 && std::min(lu, lv) <= kPoleDerivative * m) return true;
  }
  return false;
}

topology::Face face_on_surface(bool orientation, const geometry::Surface& surface, std::vector<topology::Wire> wires) {
  if (!orientation) {
    for (topology::Wire& w : wires) w = w.inverse();
  }
  auto face = topology::Face::try_new(std::move(wires), surface, orientation);
  if (!face) throw core::KernelFault("a rim face of the shell has unusable boundaries");
  return std::move(*face);
}

std::optional<ParameterBox> widened_parameter_box(const topology::Face& face, double thickness) {
  const auto box = face_parameter_box(face);
  if (!box) return box;
  const geometry::Surface surface = face.surface();
  if (!free_form(surface)) return box;
  const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(surface);
  using K = geometry::ParameterBound::Kind;
  for (const auto& b : {ur.first, ur.second, vr.first, vr.second}) {
    if (b.kind == K::Unbounded) return box;
  }
  const double Ua = ur.first.value, Ub = ur.second.value, Va = vr.first.value, Vb = vr.second.value;
  const double us[3] = {box->ustart, (box->ustart + box->uend) / 2.0, box->uend};
  const double vs[3] = {box->vstart, (box->vstart + box->vend) / 2.0, box->vend};
  constexpr double inf = std::numeric_limits<double>::infinity();
  double su_min = inf, su_max = -inf, sv_min = inf, sv_max = -inf;
  for (const double u : us) {
    for (const double v : vs) {
      const auto d = geometry::surface_first_ders(surface, u, v);
      const double lu = core::magnitude(d.su);
      const double lv = core::magnitude(d.sv);
      if (!std::isnan(lu)) su_min = std::min(su_min, lu), su_max = std::max(su_max, lu);
      if (!std::isnan(lv)) sv_min = std::min(sv_min, lv), sv_max = std::max(sv_max, lv);
    }
  }
  const auto usable = [](double lo, double hi) {
    return lo > 0.0 && std::isfinite(lo) && !(lo < kWidenDegenerate * hi);
  };
  ParameterBox out = *box;
  if (usable(su_min, su_max)) {
    const double dU = Ub - Ua;
    const double vm = (box->vstart + box->vend) / 2.0;
    const double gap = core::distance(geometry::surface_subs(surface, Ub, vm), geometry::surface_subs(surface, Ua, vm));
    if (std::max(dU, 1.0) * std::max(su_min, 1.0) * kWidenRelative < gap) {
      const double e = std::min(kWidenMargin * dU, 0.5 * thickness / su_max);
      if (!(Ua + kWidenRelative * dU < box->ustart)) out.ustart = Ua - e;
      if (!(box->uend < Ub - kWidenRelative * dU)) out.uend = Ub + e;
    }
  }
  if (usable(sv_min, sv_max)) {
    const double dV = Vb - Va;
    const double um = (box->ustart + box->uend) / 2.0;
    const double gap = core::distance(geometry::surface_subs(surface, um, Vb), geometry::surface_subs(surface, um, Va));
    if (std::max(dV, 1.0) * std::max(sv_min, 1.0) * kWidenRelative < gap) {
      const double e = std::min(kWidenMargin * dV, 0.5 * thickness / sv_max);
      if (!(Va + kWidenRelative * dV < box->vstart)) out.vstart = Va - e;
      if (!(box->vend < Vb - kWidenRelative * dV)) out.vend = Vb + e;
    }
  }
  return out;
}

std::expected<HollowResult, std::string> hollow_solid(std::span<const topology::Shell> shells,
                                                      std::span<const std::uint32_t> open_faces,
                                                      std::span<const BoundaryTriangle> triangles, double thickness,
                                                      double scale, bool widen) {
  if (shells.size() != 1) {
    return std::unexpected(std::string("only solids with a single boundary shell can be shelled (this one already has voids)"));
  }
  const std::vector<topology::Face> faces = shells[0].faces;
  const std::size_t n = faces.size();
  std::vector<char> is_open(n, 0);
  for (const std::uint32_t id : open_faces) {
    if (id >= n) return std::unexpected(fmt::format("face id {} out of range (body has {} faces)", id, n));
    is_open[id] = 1;
  }
  std::vector<geometry::Surface> surfaces;
  surfaces.reserve(n);
  for (const topology::Face& face : faces) surfaces.push_back(face.surface());
  for (std::size_t f = 0; f < n; ++f) {
    if (is_open[f] || is_plane(surfaces[f])) continue;
    for (const topology::Wire& wire : faces[f].boundaries) {
      if (face_has_pole(surfaces[f], wire)) {
        return std::unexpected(fmt::format(
            "face {} has a pole (a sphere- or cone-like point); shelling such faces is not supported yet", f));
      }
    }
  }

  std::unordered_map<const void*, std::vector<std::size_t>> edge_faces;
  for (std::size_t f = 0; f < n; ++f) {
    for (const topology::Wire& wire : faces[f].boundaries) {
      for (const topology::Edge& e : wire.edges) {
        auto& list = edge_faces[e.identity()];
        if (std::find(list.begin(), list.end(), f) == list.end()) list.push_back(f);
      }
    }
  }
  // Open faces whose rim runs tangentially into the kept faces, all round
  // or in part: moved with them, so that the inner rim is where the kept
  // faces' offsets meet.
  std::vector<RimKind> rims(n, RimKind::Sharp);
  std::unordered_set<const void*> tangent_edges;
  for (std::size_t f = 0; f < n; ++f) {
    if (is_open[f]) rims[f] = rim_kind(faces[f], f, faces, is_open, edge_faces, tangent_edges);
  }
  std::vector<char> banded(n, 0);
  for (std::size_t f = 0; f < n; ++f) banded[f] = rims[f] == RimKind::Sharp ? 0 : 1;

  std::vector<std::optional<geometry::Surface>> targets(n);
  std::vector<double> deviations(n, 0.0);
  double largest = 0.0;
  for (std::size_t f = 0; f < n; ++f) {
    if (is_open[f] && !banded[f]) continue;
    // Spheres and tori stay exact: only their radius changes.
    if (auto exact = exact_round_offset(faces[f], static_cast<std::uint32_t>(f), -thickness)) {
      if (!*exact) return std::unexpected(std::move(exact->error()));
      targets[f] = std::move(**exact);
      continue;
    }
    // A plane's offset does not read the box: it is not measured.
    std::optional<ParameterBox> box;
    if (!is_plane(surfaces[f])) box = widen ? widened_parameter_box(faces[f], thickness) : face_parameter_box(faces[f]);
    auto offset = offset_surface(surfaces[f], f, box, faces[f].orientation ? 1.0 : -1.0, thickness, scale,
                                 kShellFitFactor);
    if (!offset) return std::unexpected(std::move(offset.error()));
    targets[f] = std::move(offset->surface);
    deviations[f] = offset->deviation;
    largest = core::fmax_skip_nan(largest, offset->deviation);
  }

  auto inner = replace_face_surfaces(faces, targets, deviations, scale);
  if (!inner) return std::unexpected(std::move(inner.error()));

  std::unordered_set<const void*> rim;
  for (std::size_t f = 0; f < n; ++f) {
    if (!is_open[f]) continue;
    for (const topology::Wire& wire : inner->faces[f].boundaries) {
      for (const topology::Edge& e : wire.edges) {
        for (const topology::Vertex& v : e.vertices) rim.insert(v.identity());
      }
    }
  }
  for (const topology::Face& face : inner->faces) {
    cancel::check_cancelled();
    for (const topology::Wire& wire : face.boundaries) {
      for (const topology::Edge& e : wire.edges) {
        const topology::Vertex& v = e.front();
        if (rim.contains(v.identity())) continue;
        const Point3 p = v.point();
        if (ray_crossings(triangles, p, kShellRay) % 2 == 0) {
          return std::unexpected(
              fmt::format("the thickness is too large: the inner wall crosses the outer wall near {}", point_text(p, 2)));
        }
      }
    }
  }

  std::vector<topology::Shell> result;
  if (open_faces.empty()) {
    topology::Shell outer{faces};
    topology::Shell inside;
    for (topology::Face face : inner->faces) {
      face.orientation = !face.orientation;
      inside.faces.push_back(std::move(face));
    }
    result.push_back(std::move(outer));
    result.push_back(std::move(inside));
  } else {
    topology::Shell one;
    for (std::size_t f = 0; f < n; ++f) {
      if (!is_open[f]) one.faces.push_back(faces[f]);
    }
    for (std::size_t f = 0; f < n; ++f) {
      if (is_open[f]) continue;
      topology::Face face = inner->faces[f];
      face.orientation = !face.orientation;
      one.faces.push_back(std::move(face));
    }
    const std::size_t kept = static_cast<std::size_t>(std::count(is_open.begin(), is_open.end(), 0));
    RimConnectors connectors(inner->new_vertices, scale);
    std::unordered_map<const void*, std::vector<topology::Edge>> splits;
    for (const std::uint32_t id : open_faces) {
      std::expected<void, std::string> added;
      switch (rims[id]) {
        case RimKind::Tangent: added = add_rim_bands(faces[id], *inner, connectors, one.faces); break;
        case RimKind::Mixed:
          added = add_mixed_rim(faces[id], *inner, tangent_edges, thickness, scale, one.faces, splits);
          break;
        case RimKind::Sharp: added = add_rim_faces(faces[id], *inner, is_open, connectors, one.faces); break;
      }
      if (!added) return std::unexpected(std::move(added.error()));
    }
    // The kept faces along a split rim edge run its pieces.
    if (!splits.empty()) {
      for (std::size_t k = 0; k < kept; ++k) split_rim_edges(one.faces[k], splits);
    }
    result.push_back(std::move(one));
  }
  auto solid = solid_from_shells(std::move(result), kShellLabel);
  if (!solid) return std::unexpected(std::move(solid.error().message));
  return HollowResult{std::move(*solid), largest};
}

std::expected<api::BodyHandle, api::KernelError> shell(const api::BodyHandle& body,
                                                       std::span<const std::uint32_t> open_faces, double thickness) {
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  if (!(thickness > kMinShellThickness) || thickness == std::numeric_limits<double>::infinity()) {
    return std::unexpected(api::KernelError::invalid(
        fmt::format("shell thickness must be positive (got {})", core::format_display(thickness))));
  }
  return api::run_guarded(kShellLabel, [&]() -> std::expected<api::BodyHandle, api::KernelError> {
    const std::optional<std::string> key = shell_memo_key(**solid);
    if (key) {
      if (auto hit = shell_memo_lookup(*key, open_faces, thickness)) {
        return api::BodyHandle::make<topology::SolidBody>(std::move(*hit));
      }
    }
    const std::vector<topology::Shell>& shells = (*solid)->boundaries;
    const std::vector<BoundaryTriangle> triangles = shells_boundary_triangles(shells);
    if (cancel::is_cancelled()) return std::unexpected(api::KernelError::cancelled());
    FaceMassMemo mass_memo;
    const ShellContext context{&body, *solid, open_faces, thickness, triangles, shells_size(shells), &mass_memo};
    auto result = shell_attempt(context, true);
    if (!result) {
      if (result.error().kind == api::KernelErrorKind::Cancelled || cancel::is_cancelled()) {
        return std::unexpected(api::KernelError::cancelled());
      }
      result = shell_attempt(context, false);
      if (!result) return result;
    }
    if (key) {
      if (const auto made = topology::solid_of(*result)) shell_memo_store(*key, open_faces, **made, thickness);
    }
    return result;
  });
}

}  // namespace lv::adapter
