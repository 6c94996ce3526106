#include "kernel/boolean/far_holes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/boolean/feature_tolerance.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/first_use.hpp"
#include "kernel/core/steady_measure.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/solid_box.hpp"

namespace lv::boolean {

// Named, not anonymous: the module's sources are also built as one unit,
// where file-local names of other files would clash with these.
namespace far_holes_impl {

using Box = api::BoundingBox;

// Samples along an edge for its box and its loop's polygon, as the body's
// box takes them.
constexpr std::size_t kEdgeSamples = 17;
// Share of a face's box diagonal its edge samples may miss of the edges
// (a circle sampled 17 times a turn misses under 2 % of its radius).
constexpr double kFarHolesBoxSlack = 0.05;

// By coordinate name, not index: the indexed access checks its index and,
// in a large unit, is not always inlined, and every edge sample of a plate
// of many holes passes here.
inline void add_point(Box& box, const core::Point3& p) {
  box.min.x = std::min(box.min.x, p.x);
  box.min.y = std::min(box.min.y, p.y);
  box.min.z = std::min(box.min.z, p.z);
  box.max.x = std::max(box.max.x, p.x);
  box.max.y = std::max(box.max.y, p.y);
  box.max.z = std::max(box.max.z, p.z);
}

void add_box(Box& box, const Box& other) {
  add_point(box, other.min);
  add_point(box, other.max);
}

bool boxes_meet(const Box& a, const Box& b) {
  return !(a.max.x < b.min.x || b.max.x < a.min.x || a.max.y < b.min.y || b.max.y < a.min.y ||
           a.max.z < b.min.z || b.max.z < a.min.z);
}

double box_diagonal(const Box& box) { return box.is_empty() ? 0.0 : core::magnitude(box.max - box.min); }

// The box of an edge's samples by its curve's content (the digest its cell
// keeps): a body cut one tool after another keeps most of its edges, and
// every cut boxes the loops of its plane faces and the faces its walks
// reach, the plate's hundreds of hole loops among them. The box is a
// function of the curve alone. At most this many bytes.
constexpr std::size_t kSampleBoxMemoBytes = std::size_t{4} << 20;

geometry::DigestMemo<std::optional<Box>>& sample_box_memo() {
  static geometry::DigestMemo<std::optional<Box>> memo(kSampleBoxMemoBytes);
  return memo;
}

// The same box as the curve's cell keeps it (the parameter is the count).
inline constexpr topology::CellMeasure<std::optional<Box>> kSampleBox{};

// The edge samples themselves by the curve's content, for the loops and
// faces whose points are walked: a body cut one tool after another keeps
// most of its edges, and a pattern's tools made again at the next edit are
// the same curves. At most this many bytes.
constexpr std::size_t kSamplePointsMemoBytes = std::size_t{8} << 20;

// The key of a curve's samples: their count and the curve's digest.
geometry::WideDigest sample_key(const topology::Edge& edge) {
  const geometry::WideDigest curve = edge.curve_cell.digest();
  const std::uint64_t words[3] = {kEdgeSamples, curve.low, curve.high};
  return geometry::wide_digest_of(words, sizeof words);
}

// Each edge's points at kEdgeSamples + 1 even steps of its parameter range
// (both ends included), evaluated once however many loops and faces walk
// it; none for an edge without a bounded range or with a point that is not
// finite. Lookup only: walks go in face and wire order.
class EdgeSamples {
 public:
  using Points = std::array<core::Point3, kEdgeSamples + 1>;
  [[nodiscard]] const std::optional<Points>& of(const topology::Edge& edge) {
    const auto [it, fresh] = samples_.try_emplace(edge.identity());
    if (fresh) it->second = remembered_sample(edge);
    return it->second;
  }
  // The box of the same points, each added in turn (none where there are
  // no points): the same doubles as adding the points to a box one by one,
  // since a bound moves only to a coordinate strictly beyond it, so the
  // first point to reach a bound's value sets it either way.
  // The curve's cell keeps it, so that the next cut of the body, which
  // keeps most of its edges' cells, reads it there.
  [[nodiscard]] static std::optional<Box> box_of(const topology::Edge& edge) {
    return edge.curve_cell.measure(kSampleBox, kEdgeSamples, [&] {
      const geometry::WideDigest key = sample_key(edge);
      if (auto known = sample_box_memo().find(key)) return *known;
      std::optional<Box> box;
      if (const auto points = sample(edge)) {
        box = Box::empty();
        for (const core::Point3& p : *points) add_point(*box, p);
      }
      sample_box_memo().store(key, box, 64 + sizeof(std::optional<Box>) + sizeof key);
      return box;
    });
  }

 private:
  static std::optional<Points> sample(const topology::Edge& edge) {
    return edge.curve_cell.with([&](const geometry::Curve& curve) -> std::optional<Points> {
      const geometry::ParameterRange range = geometry::curve_parameter_range(curve);
      using Kind = geometry::ParameterBound::Kind;
      if (range.first.kind == Kind::Unbounded || range.second.kind == Kind::Unbounded) return std::nullopt;
      Points out;
      for (std::size_t i = 0; i <= kEdgeSamples; ++i) {
        const double s = static_cast<double>(i) / static_cast<double>(kEdgeSamples);
        const double t = range.first.value + s * (range.second.value - range.first.value);
        const core::Point3 p = geometry::curve_subs(curve, t);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
        out[i] = p;
      }
      return out;
    });
  }
  static geometry::DigestMemo<std::optional<Points>>& points_memo() {
    static geometry::DigestMemo<std::optional<Points>> memo(kSamplePointsMemoBytes);
    return memo;
  }
  static std::optional<Points> remembered_sample(const topology::Edge& edge) {
    const geometry::WideDigest key = sample_key(edge);
    if (auto known = points_memo().find(key)) return *known;
    std::optional<Points> points = sample(edge);
    points_memo().store(key, points, 64 + sizeof(std::optional<Points>) + sizeof key);
    return points;
  }
  std::unordered_map<const void*, std::optional<Points>> samples_;
};

// Points along an edge in the direction its wire walks it, its front first
// and its back left out (the next edge starts there).
bool add_edge_walk(const topology::Edge& edge, EdgeSamples& samples, std::vector<core::Point3>& out) {
  const auto& points = samples.of(edge);
  if (!points) return false;
  for (std::size_t i = 0; i < kEdgeSamples; ++i) out.push_back((*points)[edge.orientation ? i : kEdgeSamples - i]);
  return true;
}

std::optional<std::vector<core::Point3>> wire_walk(const topology::Wire& wire, EdgeSamples& samples) {
  std::vector<core::Point3> out;
  out.reserve(wire.edges.size() * kEdgeSamples);
  for (const topology::Edge& edge : wire.edges) {
    if (!add_edge_walk(edge, samples, out)) return std::nullopt;
  }
  return out;
}

// Every sample of the wire's edges, appended; false where an edge has none.
bool wire_points(const topology::Wire& wire, EdgeSamples& samples, std::vector<core::Point3>& out) {
  for (const topology::Edge& edge : wire.edges) {
    const auto& points = samples.of(edge);
    if (!points) return false;
    out.insert(out.end(), points->begin(), points->end());
  }
  return true;
}

std::optional<Box> wire_box(const topology::Wire& wire, EdgeSamples& samples) {
  Box box = Box::empty();
  for (const topology::Edge& edge : wire.edges) {
    add_point(box, edge.vertices[0].point());
    add_point(box, edge.vertices[1].point());
    const auto samples_box = samples.box_of(edge);
    if (!samples_box) return std::nullopt;
    add_box(box, *samples_box);
  }
  return box;
}

// Whether the spline surface is one straight span in u or in v (an
// extruded profile's side: the ruled surface between a curve and its
// translate). A rational span with positive weights is straight as well:
// a line in the weighted space seen through the weights.
template <class P>
bool one_straight_span(const geometry::BsplineSurface<P>& s) {
  if constexpr (std::is_same_v<P, core::Vector4>) {
    for (const auto& row : s.control_points) {
      for (const core::Vector4& c : row) {
        if (!(c.w > 0.0)) return false;
      }
    }
  }
  const auto [pu, pv] = geometry::bspline_surface_degrees(s);
  return (pu == 1 && s.control_points.size() == 2) || (pv == 1 && s.control_points.front().size() == 2);
}

// Whether the face lies within the hull of its boundary: a plane face, and
// a bounded face on a ruled surface (a revolved line: a cylinder or cone; a
// spline of one straight span), every point of which lies on a straight
// segment between two boundary points.
bool within_boundary_hull(const topology::Face& face) {
  const bool bounded = !face.boundaries.empty();
  return face.surface_cell.with([bounded](const geometry::Surface& s) {
    if (std::holds_alternative<geometry::Plane>(s)) return true;
    if (const auto* revolution = std::get_if<geometry::RevolutionSurface>(&s)) {
      return std::holds_alternative<geometry::Line>(revolution->entity.curve);
    }
    if (const auto* spline = std::get_if<geometry::BsplineSurface<core::Point3>>(&s)) {
      return bounded && one_straight_span(*spline);
    }
    if (const auto* nurbs = std::get_if<geometry::NurbsSurface>(&s)) return bounded && one_straight_span(*nurbs);
    return false;
  });
}

// The box of a face: its edges' samples, with the surface over the face's
// parameters for a face beyond its boundary's hull; none for a face the
// samples cannot bound.
std::optional<Box> face_box(const topology::Face& face, EdgeSamples& samples) {
  Box box = Box::empty();
  for (const topology::Wire& wire : face.boundaries) {
    const auto b = wire_box(wire, samples);
    if (!b) return std::nullopt;
    add_box(box, *b);
  }
  const bool ruled = within_boundary_hull(face);
  if (!ruled) {
    const auto surface = adapter::face_surface_box(face);
    if (!surface) return std::nullopt;
    add_box(box, *surface);
  }
  if (box.is_empty()) return std::nullopt;
  return box;
}

// The normal of a plane face's surface (not oriented); none for another
// surface.
std::optional<core::Vector3> plane_normal(const topology::Face& face) {
  return face.surface_cell.with([](const geometry::Surface& s) -> std::optional<core::Vector3> {
    const auto* plane = std::get_if<geometry::Plane>(&s);
    if (plane == nullptr) return std::nullopt;
    const core::Vector3 n = core::cross(plane->p - plane->o, plane->q - plane->o);
    const double m = core::magnitude(n);
    if (!(m > 0.0)) return std::nullopt;
    return n / m;
  });
}

// The boxes of a face's wires in order; none when a wire has none.
std::optional<std::vector<Box>> wire_boxes(const topology::Face& face, EdgeSamples& samples) {
  std::vector<Box> boxes;
  boxes.reserve(face.boundaries.size());
  for (const topology::Wire& wire : face.boundaries) {
    const auto box = wire_box(wire, samples);
    if (!box) return std::nullopt;
    boxes.push_back(*box);
  }
  return boxes;
}

// The wire with the largest box (the first of equals): a plane face's outer
// loop, whose box holds every other loop's.
std::optional<std::size_t> largest_box(std::span<const Box> boxes) {
  std::optional<std::size_t> best;
  double best_size = -1.0;
  for (std::size_t w = 0; w < boxes.size(); ++w) {
    const double size = box_diagonal(boxes[w]);
    if (size > best_size) {
      best_size = size;
      best = w;
    }
  }
  return best;
}

std::optional<std::size_t> outer_wire(const topology::Face& face, EdgeSamples& samples) {
  const auto boxes = wire_boxes(face, samples);
  if (!boxes) return std::nullopt;
  return largest_box(*boxes);
}

// Whether p lies inside the polygon, both seen along the normal (even-odd
// rule on the projection to the two axes the normal leans on least).
bool inside_polygon(const core::Point3& p, std::span<const core::Point3> polygon, const core::Vector3& normal) {
  std::size_t drop = 0;
  for (std::size_t k = 1; k < 3; ++k) {
    if (std::abs(normal[k]) > std::abs(normal[drop])) drop = k;
  }
  const std::size_t u = drop == 0 ? 1 : 0;
  const std::size_t v = drop == 2 ? 1 : 2;
  bool inside = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const double yi = polygon[i][v];
    const double yj = polygon[j][v];
    if ((yi > p[v]) == (yj > p[v])) continue;
    const double x = polygon[j][u] + (p[v] - yj) * (polygon[i][u] - polygon[j][u]) / (yi - yj);
    if (p[u] < x) inside = !inside;
  }
  return inside;
}

// Steps of the search for the direction across which two hulls lie
// farthest apart: each step's direction is tried, so that stopping early
// only ever keeps a feature in the run.
constexpr std::size_t kHullSeparationSteps = 48;
// The search has settled when a step would bring the nearest point closer
// by less than this share of its squared distance.
constexpr double kHullSeparationSettled = 1e-12;

// Whether the hulls of the point sets `a` and `b` lie more than `reach`
// apart: some direction along which all of b lies beyond all of a by more
// than the reach. The directions tried are those of Gilbert's search for
// the point of the difference hull (b - a) nearest the origin, each step
// moving to the point nearest the origin on the segment to the difference
// hull's support point; that point's distance is the hulls' distance.
bool hulls_apart(std::span<const core::Point3> a, std::span<const core::Point3> b, double reach) {
  if (a.empty() || b.empty()) return false;
  core::Vector3 x = b.front() - a.front();
  for (std::size_t step = 0; step < kHullSeparationSteps; ++step) {
    const double xx = core::dot(x, x);
    // The hulls' distance is at most |x|: within the reach, nothing parts
    // them by more.
    if (!(xx > reach * reach) || !std::isfinite(xx)) return false;
    // The support point of the difference hull against x: b's lowest and
    // a's highest along it.
    const core::Point3* b_low = &b.front();
    double b_min = std::numeric_limits<double>::infinity();
    for (const core::Point3& p : b) {
      const double t = core::dot(core::to_vector(p), x);
      if (t < b_min) {
        b_min = t;
        b_low = &p;
      }
    }
    const core::Point3* a_high = &a.front();
    double a_max = -std::numeric_limits<double>::infinity();
    for (const core::Point3& p : a) {
      const double t = core::dot(core::to_vector(p), x);
      if (t > a_max) {
        a_max = t;
        a_high = &p;
      }
    }
    const double m = std::sqrt(xx);
    if ((b_min - a_max) / m > reach) return true;
    const core::Vector3 support = *b_low - *a_high;
    const core::Vector3 toward = support - x;
    const double tt = core::dot(toward, toward);
    // x is the nearest point already (to the rounding): the hulls lie
    // within the reach.
    if (!(tt > 0.0) || xx - core::dot(x, support) <= kHullSeparationSettled * xx) return false;
    const double t = std::clamp(-core::dot(x, toward) / tt, 0.0, 1.0);
    x = x + toward * t;
  }
  return false;
}

class BodyIndex;

// The tool's pieces (its connected sets of faces: each instance of a
// patterned cut): their boxes grown by the reach, as they are, and points
// whose hull holds each (its faces' edge samples where every face lies
// within its boundary's hull, else its box's corners), taken when first
// asked.
class NearBoxes {
 public:
  explicit NearBoxes(BodyIndex& tool) : tool_(tool) {}
  std::vector<Box> boxes;
  std::vector<std::vector<std::size_t>> piece_faces;
  // Keeps the boxes as they are and grows them by the reach.
  void set_reach(double reach);
  [[nodiscard]] bool meets(const Box& box) const {
    // A box clear of the grown boxes' hull is clear of each (most of a
    // plate's faces and loops, against a ring of many holes).
    if (hull_box_ && !boxes_meet(*hull_box_, box)) return false;
    return std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) { return boxes_meet(b, box); });
  }
  // Whether a face or loop within the hull of the points (their box `box`)
  // comes within the reach of the tool: a grown box meets theirs, and the
  // two hulls do not lie apart by more than the reach either. A ring of
  // holes about a round pocket stands clear of it so: the boxes of the
  // holes off the axes meet the pocket's square box, the holes stand clear
  // of its round wall.
  [[nodiscard]] bool reaches(const Box& box, std::span<const core::Point3> points);

 private:
  const std::vector<core::Point3>& hull(std::size_t piece);
  BodyIndex& tool_;
  std::vector<Box> pieces_;
  std::vector<std::optional<std::vector<core::Point3>>> hulls_;
  double reach_ = 0.0;
  // The box about every grown box, where each bound is finite.
  std::optional<Box> hull_box_;
};

struct FaceAt {
  std::size_t shell = 0;
  std::size_t index = 0;
};

struct Feature {
  std::vector<std::size_t> faces;                          // body face numbers, ascending
  std::vector<std::pair<std::size_t, std::size_t>> loops;  // (body face number, wire)
};

// Every face of the body numbered in shell and face order, with the faces
// and wires each edge (by curve cell) is used in.
class BodyIndex {
 public:
  explicit BodyIndex(const topology::Solid& body) {
    std::size_t face_count = 0;
    std::size_t use_count = 0;
    for (const topology::Shell& shell : body.boundaries) {
      face_count += shell.faces.size();
      for (const topology::Face& face : shell.faces) {
        for (const topology::Wire& wire : face.boundaries) use_count += wire.edges.size();
      }
    }
    at_.reserve(face_count);
    faces_.reserve(face_count);
    edges_.reset(use_count);
    // Each use's edge number (its curve cell's first use), then the uses
    // grouped by edge number, each edge's in face and wire order: one table
    // however many edges the body has.
    std::vector<std::uint64_t> numbers;
    numbers.reserve(use_count);
    std::vector<std::pair<std::size_t, std::size_t>> in_order;
    in_order.reserve(use_count);
    for (std::size_t s = 0; s < body.boundaries.size(); ++s) {
      for (std::size_t f = 0; f < body.boundaries[s].faces.size(); ++f) {
        const std::size_t n = at_.size();
        at_.push_back({s, f});
        faces_.push_back(&body.boundaries[s].faces[f]);
        const topology::Face& face = body.boundaries[s].faces[f];
        for (std::size_t w = 0; w < face.boundaries.size(); ++w) {
          for (const topology::Edge& edge : face.boundaries[w].edges) {
            numbers.push_back(edges_.number(edge.identity()).first);
            in_order.emplace_back(n, w);
          }
        }
      }
    }
    edge_count_ = edges_.count();
    first_use_.assign(edge_count_ + 1, 0);
    for (const std::uint64_t e : numbers) ++first_use_[e + 1];
    for (std::size_t e = 0; e < edge_count_; ++e) first_use_[e + 1] += first_use_[e];
    uses_.resize(in_order.size());
    std::vector<std::size_t> next(first_use_.begin(), first_use_.end() - 1);
    for (std::size_t u = 0; u < in_order.size(); ++u) uses_[next[numbers[u]]++] = in_order[u];
    boxes_.resize(faces_.size());
  }
  [[nodiscard]] std::size_t size() const { return faces_.size(); }
  [[nodiscard]] const topology::Face& face(std::size_t n) const { return *faces_.at(n); }
  [[nodiscard]] FaceAt at(std::size_t n) const { return at_.at(n); }
  // The (face, wire) uses of the edge's curve cell, in face and wire order;
  // none for an edge of no face of the body.
  [[nodiscard]] std::span<const std::pair<std::size_t, std::size_t>> uses(const topology::Edge& edge) {
    const std::uint64_t e = edges_.number(edge.identity()).first;
    if (e >= edge_count_) return {};
    return std::span(uses_).subspan(first_use_[e], first_use_[e + 1] - first_use_[e]);
  }
  [[nodiscard]] const std::optional<Box>& box(std::size_t n) {
    auto& slot = boxes_.at(n);
    if (!slot) {
      const FarHoleMeasures::Face* known = carried(n);
      slot = known != nullptr && known->box ? *known->box : face_box(face(n), samples_);
    }
    return *slot;
  }
  // The face's box where it was asked or carried; empty otherwise.
  [[nodiscard]] std::optional<std::optional<Box>> known_box(std::size_t n) const {
    if (boxes_.at(n)) return boxes_[n];
    const FarHoleMeasures::Face* known = carried(n);
    return known != nullptr ? known->box : std::nullopt;
  }
  // Reads what the cut that made the body measured (by its face and wire
  // order), when it fits the body's faces and wires; a record that does not
  // fit is left unread.
  void carry(const FarHoleMeasures* measures) {
    carried_ = nullptr;
    if (measures == nullptr || measures->faces.size() != faces_.size()) return;
    for (std::size_t n = 0; n < faces_.size(); ++n) {
      if (measures->faces[n].wires.size() != faces_[n]->boundaries.size()) return;
    }
    carried_ = measures;
  }
  // The walk the cut that made the body kept for the loop, if any (one
  // that fits the body's faces and wires).
  [[nodiscard]] const FarHoleMeasures::Walk* carried_walk(std::size_t n, std::size_t w) const {
    const FarHoleMeasures::Loop* loop = carried(n, w);
    if (loop == nullptr || !loop->walk || *loop->walk >= carried_->walks.size()) return nullptr;
    const FarHoleMeasures::Walk& walk = carried_->walks[*loop->walk];
    const auto fits = [&](const std::pair<std::size_t, std::size_t>& l) {
      return l.first < faces_.size() && l.second < faces_[l.first]->boundaries.size();
    };
    const bool whole = walk.start == std::pair{n, w} && !walk.faces.empty() && !walk.loops.empty() &&
                       std::all_of(walk.faces.begin(), walk.faces.end(),
                                   [&](std::size_t f) { return f < faces_.size(); }) &&
                       std::all_of(walk.loops.begin(), walk.loops.end(), fits);
    return whole ? &walk : nullptr;
  }
  [[nodiscard]] const FarHoleMeasures::Face* carried(std::size_t n) const {
    return carried_ != nullptr ? &carried_->faces.at(n) : nullptr;
  }
  [[nodiscard]] const FarHoleMeasures::Loop* carried(std::size_t n, std::size_t w) const {
    return carried_ != nullptr ? &carried_->faces.at(n).wires.at(w) : nullptr;
  }
  // Whether the face comes within the tool's reach (near.reaches); a face
  // without a box does.
  [[nodiscard]] bool reaches(std::size_t n, NearBoxes& near) {
    const auto& b = box(n);
    if (!b) return true;
    if (!near.meets(*b)) return false;
    if (!within_boundary_hull(face(n))) return true;
    std::vector<core::Point3> points;
    for (const topology::Wire& wire : face(n).boundaries) {
      if (!wire_points(wire, samples_, points)) return true;
    }
    return near.reaches(*b, points);
  }

 private:
  std::vector<FaceAt> at_;
  std::vector<const topology::Face*> faces_;
  // The edges by curve cell, numbered by first use (looked up only), and
  // edge e's uses at first_use_[e] .. first_use_[e + 1] of uses_.
  core::FirstUse edges_;
  std::uint64_t edge_count_ = 0;
  std::vector<std::size_t> first_use_;
  std::vector<std::pair<std::size_t, std::size_t>> uses_;
  std::vector<std::optional<std::optional<Box>>> boxes_;
  const FarHoleMeasures* carried_ = nullptr;

 public:
  // Shared by every box and walk over the body's edges.
  EdgeSamples& samples() { return samples_; }

 private:
  EdgeSamples samples_;
};

void NearBoxes::set_reach(double reach) {
  reach_ = reach;
  pieces_ = boxes;
  hulls_.assign(boxes.size(), std::nullopt);
  for (Box& box : boxes) {
    for (std::size_t k = 0; k < 3; ++k) {
      box.min[k] -= reach;
      box.max[k] += reach;
    }
  }
  hull_box_.reset();
  if (boxes.empty()) return;
  Box hull = Box::empty();
  for (const Box& box : boxes) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (!std::isfinite(box.min[k]) || !std::isfinite(box.max[k])) return;
    }
    add_box(hull, box);
  }
  hull_box_ = hull;
}

const std::vector<core::Point3>& NearBoxes::hull(std::size_t piece) {
  auto& slot = hulls_.at(piece);
  if (slot) return *slot;
  std::vector<core::Point3> points;
  bool sampled = true;
  for (const std::size_t n : piece_faces.at(piece)) {
    sampled = sampled && within_boundary_hull(tool_.face(n));
    for (const topology::Wire& wire : tool_.face(n).boundaries) {
      sampled = sampled && wire_points(wire, tool_.samples(), points);
    }
    if (!sampled) break;
  }
  if (!sampled) {
    const Box& b = pieces_.at(piece);
    points.clear();
    for (std::size_t k = 0; k < 8; ++k) {
      points.push_back({(k & 1) != 0 ? b.max.x : b.min.x, (k & 2) != 0 ? b.max.y : b.min.y,
                        (k & 4) != 0 ? b.max.z : b.min.z});
    }
  }
  slot = std::move(points);
  return *slot;
}

bool NearBoxes::reaches(const Box& box, std::span<const core::Point3> points) {
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (!boxes_meet(boxes[i], box)) continue;
    if (!hulls_apart(points, hull(i), reach_)) return true;
  }
  return false;
}

// Flags of faces and loops read in the walks' inner loops, a byte each:
// the bit access of std::vector<bool> is not always inlined in a large
// unit, and a plate's walks read them tens of thousands of times a cut.
using Flags = std::vector<std::uint8_t>;

// The far feature behind the loop (face, wire), or none when it reaches a
// face or loop near the tool, a face that is not boxed, an edge not used
// twice, or grows past its bound. `candidate` tells the inner loops of plane
// faces clear of the tool.
// Marks of the faces and loops one walk reached, cleared after it for the
// next walk (a plate's hundreds of walks each reach a handful).
struct WalkMarks {
  explicit WalkMarks(const BodyIndex& index) : in_feature(index.size(), false), queued(index.size()) {}
  Flags in_feature;
  std::vector<Flags> queued;
  std::vector<std::size_t> touched;
  void clear() {
    for (const std::size_t f : touched) {
      in_feature[f] = false;
      queued[f].clear();
    }
    touched.clear();
  }
};

std::optional<Feature> feature_behind(BodyIndex& index, std::size_t face, std::size_t wire, NearBoxes& near,
                                      const std::vector<Flags>& candidate, WalkMarks& marks) {
  marks.clear();
  Feature feature;
  Flags& in_feature = marks.in_feature;
  std::vector<std::pair<std::size_t, std::size_t>> queue{{face, wire}};
  std::vector<Flags>& queued = marks.queued;
  const auto mark_loop = [&](std::size_t f, std::size_t w) {
    if (queued[f].empty()) {
      queued[f].assign(index.face(f).boundaries.size(), false);
      marks.touched.push_back(f);
    }
    if (queued[f][w]) return false;
    queued[f][w] = true;
    return true;
  };
  mark_loop(face, wire);
  feature.loops.emplace_back(face, wire);
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const auto [f, w] = queue[q];
    for (const topology::Edge& edge : index.face(f).boundaries.at(w).edges) {
      const auto uses = index.uses(edge);
      if (uses.size() != 2) return std::nullopt;
      for (const auto& [g, gw] : uses) {
        if (g == f && gw == w) continue;
        if (in_feature[g]) continue;
        if (in_feature[f] && candidate[g].size() > gw && candidate[g][gw]) {
          // Another plane face's inner loop around the same feature.
          if (mark_loop(g, gw)) {
            feature.loops.emplace_back(g, gw);
            queue.emplace_back(g, gw);
          }
          continue;
        }
        if (index.reaches(g, near)) return std::nullopt;
        in_feature[g] = true;
        marks.touched.push_back(g);
        feature.faces.push_back(g);
        if (feature.faces.size() > kFarHolesMostFeatureFaces) return std::nullopt;
        for (std::size_t k = 0; k < index.face(g).boundaries.size(); ++k) {
          if (mark_loop(g, k)) queue.emplace_back(g, k);
        }
      }
    }
  }
  // A loop of a face that joined the feature stays with that face.
  std::erase_if(feature.loops, [&](const auto& loop) { return in_feature[loop.first]; });
  if (feature.loops.empty() || feature.faces.empty()) return std::nullopt;
  std::sort(feature.faces.begin(), feature.faces.end());
  std::sort(feature.loops.begin(), feature.loops.end());
  return feature;
}

std::optional<FarHoles> take(const topology::Solid& body, const topology::Solid& tool,
                             const topology::SolidMemo* body_memo) {
  BodyIndex index(body);
  if (index.size() < kFarHolesLeastFaces) return std::nullopt;
  if (body_memo != nullptr) {
    index.carry(body_memo->find<FarHoleMeasures>(topology::SolidMemo::Slot::FarHoleMeasures).get());
  }
  {
    std::vector<topology::StableId> ids;
    for (std::size_t n = 0; n < index.size(); ++n) ids.push_back(index.face(n).id);
    std::sort(ids.begin(), ids.end());
    if (ids.front() == 0 || std::adjacent_find(ids.begin(), ids.end()) != ids.end()) return std::nullopt;
  }
  // Each connected piece of the tool (each instance of a patterned cut)
  // boxed on its own, so that a row of holes along two edges of a plate does not reach
  // the middle.
  BodyIndex tool_index(tool);
  NearBoxes near(tool_index);
  Box tool_box = Box::empty();
  {
    // Faces joined across edges, by union-find over the tool's faces.
    std::vector<std::size_t> parent(tool_index.size());
    for (std::size_t n = 0; n < parent.size(); ++n) parent[n] = n;
    const auto root = [&](std::size_t n) {
      while (parent[n] != n) n = parent[n] = parent[parent[n]];
      return n;
    };
    std::vector<Box> piece_box(tool_index.size(), Box::empty());
    for (std::size_t n = 0; n < tool_index.size(); ++n) {
      const auto& box = tool_index.box(n);
      if (!box) return std::nullopt;
      add_box(tool_box, *box);
      for (const topology::Wire& wire : tool_index.face(n).boundaries) {
        for (const topology::Edge& edge : wire.edges) {
          for (const auto& [g, gw] : tool_index.uses(edge)) {
            const std::size_t a = root(n);
            const std::size_t b = root(g);
            if (a != b) parent[std::max(a, b)] = std::min(a, b);
          }
        }
      }
    }
    std::vector<std::vector<std::size_t>> piece_faces(tool_index.size());
    for (std::size_t n = 0; n < tool_index.size(); ++n) {
      add_box(piece_box[root(n)], *tool_index.box(n));
      piece_faces[root(n)].push_back(n);
    }
    for (std::size_t n = 0; n < tool_index.size(); ++n) {
      if (root(n) != n || piece_box[n].is_empty()) continue;
      near.boxes.push_back(piece_box[n]);
      near.piece_faces.push_back(std::move(piece_faces[n]));
    }
  }
  Box vertex_box = Box::empty();
  for (std::size_t n = 0; n < index.size(); ++n) {
    for (const topology::Wire& wire : index.face(n).boundaries) {
      for (const topology::Edge& edge : wire.edges) add_point(vertex_box, edge.vertices[0].point());
    }
  }
  if (tool_box.is_empty() || vertex_box.is_empty()) return std::nullopt;
  const double reach = kFarHolesReach * (box_diagonal(vertex_box) + box_diagonal(tool_box));
  near.set_reach(reach);

  // The inner loops of plane faces clear of the tool, and the boxes of the
  // wires of those faces.
  std::vector<Flags> candidate(index.size());
  std::vector<std::vector<Box>> loop_boxes(index.size());
  for (std::size_t n = 0; n < index.size(); ++n) {
    cancel::check_cancelled();
    const topology::Face& face = index.face(n);
    if (face.boundaries.size() < 2) continue;
    const auto normal = plane_normal(face);
    if (!normal) continue;
    // Each wire boxed once, for the outer loop and for the reach (or its
    // box carried from the cut that made the body).
    std::vector<Box> boxes;
    boxes.reserve(face.boundaries.size());
    for (std::size_t w = 0; w < face.boundaries.size(); ++w) {
      const FarHoleMeasures::Loop* known = index.carried(n, w);
      const auto box = known != nullptr && known->box ? *known->box : wire_box(face.boundaries[w], index.samples());
      if (!box) break;
      boxes.push_back(*box);
    }
    if (boxes.size() != face.boundaries.size()) continue;
    const auto outer = largest_box(boxes);
    if (!outer) continue;
    loop_boxes[n] = boxes;
    candidate[n].assign(face.boundaries.size(), false);
    for (std::size_t w = 0; w < face.boundaries.size(); ++w) {
      if (w == *outer) continue;
      const Box& box = boxes[w];
      if (!near.meets(box)) {
        candidate[n][w] = true;
        continue;
      }
      std::vector<core::Point3> points;
      candidate[n][w] = wire_points(face.boundaries[w], index.samples(), points) && !near.reaches(box, points);
    }
  }

  // A few loops are not worth the walk: the run saves little on them (a
  // turned part's two centre holes) and boxing the faces behind them may
  // sample curved surfaces.
  std::size_t candidates = 0;
  for (const auto& loops : candidate) {
    candidates += static_cast<std::size_t>(std::count(loops.begin(), loops.end(), true));
  }
  if (candidates < kFarHolesLeastLoops) return std::nullopt;

  std::vector<Feature> features;
  // Every walk that found a feature, by its starting loop, for the result's
  // measures.
  std::vector<std::pair<std::pair<std::size_t, std::size_t>, Feature>> walks;
  WalkMarks marks(index);
  Flags used(index.size(), false);
  std::vector<Flags> loop_used(index.size());
  // The feature each used face is in.
  std::vector<std::size_t> holder(index.size(), 0);
  for (std::size_t n = 0; n < index.size(); ++n) {
    for (std::size_t w = 0; w < candidate[n].size(); ++w) {
      if (!candidate[n][w] || used[n] || (!loop_used[n].empty() && loop_used[n][w])) continue;
      cancel::check_cancelled();
      // A walk the cut that made the body kept for this loop finds the same
      // faces and loops here while they all stay clear of the tool.
      std::optional<Feature> feature;
      const FarHoleMeasures::Walk* known = index.carried_walk(n, w);
      const auto still_clear = [&] {
        return std::all_of(known->loops.begin(), known->loops.end(),
                           [&](const auto& loop) {
                             return candidate[loop.first].size() > loop.second && candidate[loop.first][loop.second];
                           }) &&
               std::none_of(known->faces.begin(), known->faces.end(),
                            [&](std::size_t f) { return index.reaches(f, near); });
      };
      if (known != nullptr && still_clear()) {
        feature = Feature{known->faces, known->loops};
      } else {
        feature = feature_behind(index, n, w, near, candidate, marks);
      }
      if (!feature) continue;
      walks.push_back({{n, w}, *feature});
      // Features share no face. One found from another of its loops is the
      // same feature; one that holds features found before whole (a pocket
      // whose floor holds the loop of a bore met first from its far end)
      // takes their place, so that what lies behind one loop goes out
      // together and the body left does not keep the pocket around it.
      std::vector<std::size_t> held;
      for (const std::size_t f : feature->faces) {
        if (used[f] && std::find(held.begin(), held.end(), holder[f]) == held.end()) held.push_back(holder[f]);
      }
      if (!held.empty()) {
        std::size_t held_faces = 0;
        bool whole = true;
        for (const std::size_t k : held) {
          held_faces += features[k].faces.size();
          whole = whole && std::includes(feature->faces.begin(), feature->faces.end(), features[k].faces.begin(),
                                         features[k].faces.end());
        }
        if (!whole || held_faces == feature->faces.size()) continue;
        for (const std::size_t k : held) {
          features[k].faces.clear();
          features[k].loops.clear();
        }
      }
      for (const std::size_t f : feature->faces) {
        used[f] = true;
        holder[f] = features.size();
      }
      for (const auto& [f, lw] : feature->loops) {
        if (loop_used[f].empty()) loop_used[f].assign(index.face(f).boundaries.size(), false);
        loop_used[f][lw] = true;
      }
      features.push_back(std::move(*feature));
    }
  }
  std::erase_if(features, [](const Feature& feature) { return feature.faces.empty(); });
  // A loop owner that is itself in a feature found later keeps its loops
  // with it: that feature is dropped instead of split.
  std::erase_if(features, [&](const Feature& feature) {
    return std::any_of(feature.loops.begin(), feature.loops.end(), [&](const auto& loop) { return used[loop.first]; });
  });
  if (features.empty()) return std::nullopt;

  // The run's tolerance follows the smallest curved loop of both operands:
  // the feature holding the smallest one stays in the body when it is
  // smaller than every loop left. Each loop of the body is measured once
  // (or read where the cut that made the body measured it).
  CurvedLoopMeasure measure;
  // One slot per wire of the body, face after face (face n's from
  // first_wire[n]): the loop below asks for every wire kept.
  std::vector<std::size_t> first_wire(index.size() + 1, 0);
  for (std::size_t n = 0; n < index.size(); ++n) first_wire[n + 1] = first_wire[n] + index.face(n).boundaries.size();
  std::vector<std::optional<std::optional<double>>> extents(first_wire.back());
  const auto extent_of = [&](std::size_t n, std::size_t w) -> std::optional<double> {
    if (w >= first_wire[n + 1] - first_wire[n]) throw core::KernelFault("far holes: no such wire");
    auto& slot = extents[first_wire[n] + w];
    if (!slot) {
      const FarHoleMeasures::Loop* known = index.carried(n, w);
      slot = known != nullptr && known->extent ? *known->extent : measure.extent(index.face(n).boundaries[w]);
    }
    return *slot;
  };
  const auto take_smaller = [](std::optional<double>& smallest, std::optional<double> e) {
    if (e && (!smallest || *e < *smallest)) smallest = e;
  };
  {
    Flags face_out(index.size(), false);
    std::vector<Flags> loop_out(index.size());
    for (const Feature& feature : features) {
      for (const std::size_t f : feature.faces) face_out[f] = true;
      for (const auto& [f, w] : feature.loops) {
        if (loop_out[f].empty()) loop_out[f].assign(index.face(f).boundaries.size(), false);
        loop_out[f][w] = true;
      }
    }
    // The loops the local body keeps: every wire of a face left in, but
    // the loops taken out of it.
    std::optional<double> kept_smallest;
    for (std::size_t n = 0; n < index.size(); ++n) {
      if (face_out[n]) continue;
      for (std::size_t w = 0; w < index.face(n).boundaries.size(); ++w) {
        if (!loop_out[n].empty() && loop_out[n][w]) continue;
        take_smaller(kept_smallest, extent_of(n, w));
      }
    }
    for (const topology::Shell& shell : tool.boundaries) {
      for (const topology::Face& face : shell.faces) {
        for (const topology::Wire& wire : face.boundaries) take_smaller(kept_smallest, measure.extent(wire));
      }
    }
    std::optional<std::size_t> smallest_feature;
    std::optional<double> smallest;
    for (std::size_t k = 0; k < features.size(); ++k) {
      // The loops taken out of plane faces count too (a hole's rim there is
      // one circle, its wall's loop a circle and a seam).
      std::optional<double> s;
      for (const std::size_t f : features[k].faces) {
        for (std::size_t w = 0; w < index.face(f).boundaries.size(); ++w) take_smaller(s, extent_of(f, w));
      }
      for (const auto& [f, w] : features[k].loops) take_smaller(s, extent_of(f, w));
      if (s && (!smallest || *s < *smallest)) {
        smallest = s;
        smallest_feature = k;
      }
    }
    if (smallest && (!kept_smallest || *smallest < *kept_smallest)) {
      features.erase(features.begin() + static_cast<std::ptrdiff_t>(*smallest_feature));
      if (features.empty()) return std::nullopt;
    }
  }

  // What was measured of a loop, for the result it goes back into.
  const auto loop_measures = [&](std::size_t n, std::size_t w) {
    FarHoleMeasures::Loop out;
    if (const FarHoleMeasures::Loop* known = index.carried(n, w)) out = *known;
    // The walks are numbered anew for the result.
    out.walk.reset();
    if (!loop_boxes[n].empty()) out.box = std::optional<Box>(loop_boxes[n].at(w));
    if (w < first_wire[n + 1] - first_wire[n] && extents[first_wire[n] + w]) out.extent = extents[first_wire[n] + w];
    return out;
  };
  FarHoles far;
  {
    // The digests of the faces going out, where the body keeps them.
    const auto digests = meshing::kept_face_digests(body_memo);
    Flags face_taken(index.size(), false);
    std::vector<std::optional<std::size_t>> owner_of(index.size());
    std::vector<std::pair<std::size_t, std::size_t>> loop_of_face(index.size());
    for (const Feature& feature : features) {
      std::optional<std::pair<std::size_t, std::size_t>> first;
      for (const auto& [f, w] : feature.loops) {
        if (!owner_of[f]) {
          owner_of[f] = far.owners.size();
          const topology::Face& owner = index.face(f);
          far.owners.push_back({owner.id, owner.orientation, owner.boundaries,
                                std::vector<bool>(owner.boundaries.size(), false),
                                std::vector<FarHoleMeasures::Loop>(owner.boundaries.size())});
        }
        FarHoles::Owner& owner = far.owners[*owner_of[f]];
        owner.taken.at(w) = true;
        owner.measures.at(w) = loop_measures(f, w);
        if (!first) first = std::pair{*owner_of[f], w};
      }
      for (const std::size_t f : feature.faces) {
        face_taken[f] = true;
        loop_of_face[f] = *first;
      }
    }
    far.local.id_allocator = body.id_allocator;
    far.local.attributes = body.attributes;
    far.local.boundaries.resize(body.boundaries.size());
    std::vector<std::optional<std::size_t>> taken_number(index.size());
    for (std::size_t n = 0; n < index.size(); ++n) {
      const FaceAt at = index.at(n);
      far.order.push_back(index.face(n).id);
      if (face_taken[n]) {
        taken_number[n] = far.faces.size();
        FarHoleMeasures::Face measures;
        measures.box = index.known_box(n);
        if (digests != nullptr && digests->size() == index.size()) measures.digest = digests->known(n);
        measures.wires.reserve(index.face(n).boundaries.size());
        for (std::size_t w = 0; w < index.face(n).boundaries.size(); ++w) {
          measures.wires.push_back(loop_measures(n, w));
        }
        far.faces.push_back({index.face(n), loop_of_face[n].first, loop_of_face[n].second, std::move(measures)});
        continue;
      }
      if (!owner_of[n]) {
        far.local.boundaries[at.shell].faces.push_back(index.face(n));
        continue;
      }
      const FarHoles::Owner& owner = far.owners[*owner_of[n]];
      topology::Face face = topology::Face::over_cell(index.face(n).surface_cell, index.face(n).orientation);
      face.id = index.face(n).id;
      for (std::size_t w = 0; w < owner.wires.size(); ++w) {
        if (!owner.taken[w]) face.boundaries.push_back(owner.wires[w]);
      }
      far.local.boundaries[at.shell].faces.push_back(std::move(face));
    }
    // The walks whose faces and loops all go out.
    const auto loop_at = [&](const std::pair<std::size_t, std::size_t>& loop) -> std::optional<FarHoles::LoopAt> {
      const auto [f, w] = loop;
      if (taken_number[f]) return FarHoles::LoopAt{true, *taken_number[f], w};
      if (owner_of[f] && far.owners[*owner_of[f]].taken.at(w)) return FarHoles::LoopAt{false, *owner_of[f], w};
      return std::nullopt;
    };
    far.walks.reserve(walks.size());
    for (const auto& [start, feature] : walks) {
      FarHoles::Walk walk;
      walk.faces.reserve(feature.faces.size());
      walk.loops.reserve(feature.loops.size());
      const auto from = loop_at(start);
      bool whole = from.has_value();
      for (std::size_t k = 0; whole && k < feature.faces.size(); ++k) {
        whole = taken_number[feature.faces[k]].has_value();
        if (whole) walk.faces.push_back(*taken_number[feature.faces[k]]);
      }
      for (std::size_t k = 0; whole && k < feature.loops.size(); ++k) {
        const auto at = loop_at(feature.loops[k]);
        whole = at.has_value();
        if (whole) walk.loops.push_back(*at);
      }
      if (!whole) continue;
      walk.start = *from;
      far.walks.push_back(std::move(walk));
    }
  }
  // The run's scale follows the body's box: the local body's is the same
  // when every face taken out lies inside it by more than its edges'
  // sampling can miss (otherwise the body's own box is measured).
  const auto local_box = adapter::shells_bounding_box(far.local.boundaries);
  if (!local_box) return std::nullopt;
  Flags taken(index.size(), false);
  for (const Feature& feature : features) {
    for (const std::size_t f : feature.faces) taken[f] = true;
  }
  bool inside = true;
  for (std::size_t n = 0; n < index.size() && inside; ++n) {
    if (!taken[n]) continue;
    const auto& box = index.box(n);
    const double grow = kFarHolesBoxSlack * box_diagonal(*box);
    for (std::size_t k = 0; k < 3; ++k) {
      inside = inside && box->min[k] - grow > local_box->min[k] && box->max[k] + grow < local_box->max[k];
    }
  }
  if (!inside) {
    // The same box as the body's edges give (a body cut before keeps it).
    const auto body_box = meshing::solid_bounding_box(body, body_memo);
    if (!body_box ||
        core::steady_length(box_diagonal(*local_box)) != core::steady_length(box_diagonal(*body_box))) {
      return std::nullopt;
    }
  }
  return far;
}

// The lowest vertex point of a wire (by x, then y, then z) and its edge
// count: a wire the cut left as it was has the same.
using WireKey = std::pair<std::array<double, 3>, std::size_t>;
WireKey wire_key(const topology::Wire& wire) {
  std::array<double, 3> low{std::numeric_limits<double>::infinity(), 0.0, 0.0};
  for (const topology::Edge& edge : wire.edges) {
    const core::Point3 p = edge.vertices[0].point();
    const std::array<double, 3> q{p.x, p.y, p.z};
    if (q < low) low = q;
  }
  return {low, wire.edges.size()};
}

// The piece's wires with the owner's taken wires `added` put among them:
// each before the first of the piece's wires that is a kept wire of the
// owner after it, or before the first wire the cut made (after the piece's
// first wire), or last. `from` is set to the owner's wire each comes from
// (none for the piece's own).
// The added wires move out of the owner (each goes back into one piece);
// its kept wires stay.
std::vector<topology::Wire> merged_wires(std::vector<topology::Wire> piece, FarHoles::Owner& owner,
                                         std::vector<std::size_t> added,
                                         std::vector<std::optional<std::size_t>>& from) {
  std::sort(added.begin(), added.end());
  std::map<WireKey, std::size_t> kept;
  for (std::size_t w = 0; w < owner.wires.size(); ++w) {
    if (!owner.taken[w]) kept.emplace(wire_key(owner.wires[w]), w);
  }
  std::vector<topology::Wire> out;
  out.reserve(piece.size() + added.size());
  from.clear();
  from.reserve(piece.size() + added.size());
  std::size_t next = 0;
  const auto emit_before = [&](std::size_t bound) {
    while (next < added.size() && added[next] < bound) {
      from.push_back(added[next]);
      out.push_back(std::move(owner.wires.at(added[next++])));
    }
  };
  for (std::size_t j = 0; j < piece.size(); ++j) {
    const auto it = kept.find(wire_key(piece[j]));
    if (it != kept.end()) {
      emit_before(it->second);
    } else if (j > 0) {
      emit_before(owner.wires.size());
    }
    from.push_back(std::nullopt);
    out.push_back(std::move(piece[j]));
  }
  emit_before(owner.wires.size());
  return out;
}

std::optional<topology::Solid> put_back(topology::Solid result, FarHoles& far, FarHoleMeasures* measures) {
  std::unordered_map<topology::StableId, std::vector<FaceAt>> pieces;
  for (std::size_t s = 0; s < result.boundaries.size(); ++s) {
    for (std::size_t f = 0; f < result.boundaries[s].faces.size(); ++f) {
      pieces[result.boundaries[s].faces[f].id].push_back({s, f});
    }
  }
  EdgeSamples samples;
  // For each piece given loops: its owner and the owner's wires it takes.
  std::map<std::pair<std::size_t, std::size_t>, std::pair<std::size_t, std::vector<std::size_t>>> given;
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> shell_of_loop;
  for (std::size_t o = 0; o < far.owners.size(); ++o) {
    const FarHoles::Owner& owner = far.owners[o];
    const auto it = pieces.find(owner.face);
    if (it == pieces.end()) return std::nullopt;
    for (std::size_t w = 0; w < owner.wires.size(); ++w) {
      if (!owner.taken[w]) continue;
      const topology::Wire& loop = owner.wires[w];
      if (loop.edges.empty()) return std::nullopt;
      std::optional<FaceAt> home;
      if (it->second.size() == 1) {
        home = it->second.front();
      } else {
        // The piece whose outer loop holds the loop and no other of its
        // loops does.
        const core::Point3 p = loop.edges.front().vertices[0].point();
        for (const FaceAt at : it->second) {
          const topology::Face& piece = result.boundaries[at.shell].faces[at.index];
          const auto normal = plane_normal(piece);
          if (!normal) return std::nullopt;
          const auto outer = outer_wire(piece, samples);
          if (!outer) return std::nullopt;
          bool holds = false;
          for (std::size_t k = 0; k < piece.boundaries.size(); ++k) {
            const auto walk = wire_walk(piece.boundaries[k], samples);
            if (!walk) return std::nullopt;
            const bool in = inside_polygon(p, *walk, *normal);
            if (k == *outer) {
              holds = in;
            } else if (in) {
              holds = false;
              break;
            }
          }
          if (!holds) continue;
          if (home) return std::nullopt;
          home = at;
        }
      }
      if (!home) return std::nullopt;
      if (result.boundaries[home->shell].faces[home->index].orientation != owner.orientation) return std::nullopt;
      auto& slot = given[{home->shell, home->index}];
      slot.first = o;
      slot.second.push_back(w);
      shell_of_loop[{o, w}] = home->shell;
    }
  }
  // What is known of each face of the result, by shell and face: the loops
  // put back into a piece and the faces put back, as they were measured.
  std::vector<std::vector<FarHoleMeasures::Face>> known(result.boundaries.size());
  for (std::size_t s = 0; s < result.boundaries.size(); ++s) known[s].resize(result.boundaries[s].faces.size());
  std::vector<std::optional<std::size_t>> from;
  // Where each taken loop of an owner went: the piece (shell, face) and its
  // place among the piece's wires.
  std::vector<std::vector<std::optional<std::array<std::size_t, 3>>>> loop_went(far.owners.size());
  for (std::size_t o = 0; o < far.owners.size(); ++o) loop_went[o].resize(far.owners[o].wires.size());
  for (auto& [at, what] : given) {
    topology::Face& piece = result.boundaries[at.first].faces[at.second];
    FarHoles::Owner& owner = far.owners[what.first];
    piece.boundaries = merged_wires(std::move(piece.boundaries), owner, what.second, from);
    std::vector<FarHoleMeasures::Loop>& wires = known[at.first][at.second].wires;
    wires.resize(from.size());
    for (std::size_t k = 0; k < from.size(); ++k) {
      if (from[k] && *from[k] < owner.measures.size()) wires[k] = owner.measures[*from[k]];
      if (from[k]) loop_went[what.first].at(*from[k]) = std::array<std::size_t, 3>{at.first, at.second, k};
    }
  }
  std::vector<std::size_t> shell_of_face;
  shell_of_face.reserve(far.faces.size());
  for (const FarHoles::Taken& taken : far.faces) {
    const auto it = shell_of_loop.find({taken.owner, taken.wire});
    if (it == shell_of_loop.end()) return std::nullopt;
    shell_of_face.push_back(it->second);
  }
  // Nothing fails past here: the faces move from `far` to the result.
  std::vector<std::size_t> face_went(far.faces.size());
  for (std::size_t k = 0; k < far.faces.size(); ++k) {
    face_went[k] = result.boundaries.at(shell_of_face[k]).faces.size();
    result.boundaries.at(shell_of_face[k]).faces.push_back(std::move(far.faces[k].face));
    known.at(shell_of_face[k]).push_back(std::move(far.faces[k].measures));
  }
  // Each face's number in the result (shell and face order) by its shell
  // and its place there before the faces are ordered.
  std::vector<std::vector<std::size_t>> number_of(result.boundaries.size());
  std::unordered_map<topology::StableId, std::size_t> rank;
  for (std::size_t k = 0; k < far.order.size(); ++k) rank.emplace(far.order[k], k);
  const auto rank_of = [&](const topology::Face& face) {
    const auto it = rank.find(face.id);
    return it == rank.end() ? far.order.size() : it->second;
  };
  // Each face's rank looked up once and the faces moved once, into the
  // order a stable sort by rank gives: placed by counting where the shell
  // holds many of the ranks (the shell of a plate's hundreds of holes).
  if (measures != nullptr) {
    measures->faces.clear();
    std::size_t faces = 0;
    for (const topology::Shell& shell : result.boundaries) faces += shell.faces.size();
    measures->faces.reserve(faces);
  }
  const std::size_t ranks = far.order.size() + 1;
  std::size_t measured_faces = 0;
  std::vector<std::size_t> rank_start;
  std::vector<std::size_t> face_rank;
  std::vector<std::size_t> placed;
  for (std::size_t s = 0; s < result.boundaries.size(); ++s) {
    topology::Shell& shell = result.boundaries[s];
    const std::size_t count = shell.faces.size();
    face_rank.resize(count);
    for (std::size_t k = 0; k < count; ++k) face_rank[k] = rank_of(shell.faces[k]);
    placed.resize(count);
    if (count * 8 >= ranks) {
      rank_start.assign(ranks + 1, 0);
      for (std::size_t k = 0; k < count; ++k) ++rank_start[face_rank[k] + 1];
      for (std::size_t r = 0; r < ranks; ++r) rank_start[r + 1] += rank_start[r];
      for (std::size_t k = 0; k < count; ++k) placed[rank_start[face_rank[k]]++] = k;
    } else {
      for (std::size_t k = 0; k < count; ++k) placed[k] = k;
      std::stable_sort(placed.begin(), placed.end(),
                       [&](std::size_t a, std::size_t b) { return face_rank[a] < face_rank[b]; });
    }
    std::vector<topology::Face> sorted;
    sorted.reserve(count);
    number_of[s].resize(count);
    for (const std::size_t k : placed) {
      number_of[s][k] = measured_faces + sorted.size();
      sorted.push_back(std::move(shell.faces[k]));
      if (measures == nullptr) continue;
      FarHoleMeasures::Face face = std::move(known[s][k]);
      // A face nothing is known of has a slot for each of its wires all
      // the same.
      face.wires.resize(sorted.back().boundaries.size());
      measures->faces.push_back(std::move(face));
    }
    shell.faces = std::move(sorted);
    measured_faces += count;
  }
  if (measures == nullptr) return result;
  // The walks, by the result's faces.
  const auto loop_number = [&](const FarHoles::LoopAt& at) -> std::optional<std::pair<std::size_t, std::size_t>> {
    if (at.of_taken_face) {
      if (at.index >= face_went.size()) return std::nullopt;
      return std::pair{number_of.at(shell_of_face[at.index]).at(face_went[at.index]), at.wire};
    }
    if (at.index >= loop_went.size() || at.wire >= loop_went[at.index].size()) return std::nullopt;
    const auto& went = loop_went[at.index][at.wire];
    if (!went) return std::nullopt;
    return std::pair{number_of.at((*went)[0]).at((*went)[1]), (*went)[2]};
  };
  measures->walks.clear();
  measures->walks.reserve(far.walks.size());
  for (const FarHoles::Walk& walk : far.walks) {
    FarHoleMeasures::Walk out;
    out.faces.reserve(walk.faces.size());
    out.loops.reserve(walk.loops.size());
    const auto start = loop_number(walk.start);
    bool whole = start.has_value();
    for (std::size_t k = 0; whole && k < walk.faces.size(); ++k) {
      whole = walk.faces[k] < face_went.size();
      if (whole) out.faces.push_back(number_of.at(shell_of_face[walk.faces[k]]).at(face_went[walk.faces[k]]));
    }
    for (std::size_t k = 0; whole && k < walk.loops.size(); ++k) {
      const auto loop = loop_number(walk.loops[k]);
      whole = loop.has_value();
      if (whole) out.loops.push_back(*loop);
    }
    if (!whole) continue;
    out.start = *start;
    // As the walk orders them.
    std::sort(out.faces.begin(), out.faces.end());
    std::sort(out.loops.begin(), out.loops.end());
    FarHoleMeasures::Face& at = measures->faces.at(out.start.first);
    if (out.start.second >= at.wires.size()) continue;
    at.wires[out.start.second].walk = measures->walks.size();
    measures->walks.push_back(std::move(out));
  }
  return result;
}

}  // namespace far_holes_impl

std::optional<FarHoles> take_far_holes(const topology::Solid& body, const topology::Solid& tool,
                                       const topology::SolidMemo* body_memo) {
  return far_holes_impl::take(body, tool, body_memo);
}

std::optional<topology::Solid> put_back_far_holes(topology::Solid result, FarHoles&& far,
                                                  FarHoleMeasures* measures) {
  return far_holes_impl::put_back(std::move(result), far, measures);
}

}  // namespace lv::boolean
