/*
 * Decides which edges of a body a fillet or chamfer may use, asks the kernel for the blend and
 * words the outcome. An id without an edge counts as not smooth throughout. End tangents are taken
 * from an edge's geometry or samples and compared in pairs at shared vertices, which lets a
 * selection grow along the sharp edges into its tangent chain. Nothing is kept between calls, so
 * the same request can be run again with the grown selection.
 */
#include "core/part/regen/blend_chains.hpp"

#include "core/part/regen/regen_values.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace lv::part {

namespace {

// Vectors no longer than this give no usable direction. The tests ask for length > limit, so a NaN
// length counts as degenerate too.
constexpr double kDegenerateLength = 1e-12;
// Share of the polyline's turning angle at its first inner sample added to
// the tolerance of a sampled tangent.
constexpr double kTurningShare = 0.75;
constexpr double kRelativeVertexTolerance = 1e-6;

const EdgeInfo* find_edge(std::span<const EdgeInfo> edges, std::uint32_t id) {
  for (const EdgeInfo& e : edges) {
    if (e.edge_id == id) return &e;
  }
  return nullptr;
}

core::Vector3 sub(const core::Point3& a, const core::Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

double norm(const core::Vector3& v) { return std::sqrt(core::dot(v, v)); }

core::Vector3 scaled(const core::Vector3& v, double s) { return {v.x * s, v.y * s, v.z * s}; }

bool coincide(const core::Point3& a, const core::Point3& b, double tol) {
  return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

}  // namespace

std::vector<std::uint32_t> smooth_selected_ids(const std::optional<std::vector<std::uint32_t>>& ids,
                                               std::span<const EdgeInfo> edges) {
  std::vector<std::uint32_t> out;
  if (!ids) return out;
  for (const std::uint32_t id : *ids) {
    const EdgeInfo* e = find_edge(edges, id);
    if (e != nullptr && e->smooth != 0) out.push_back(id);
  }
  return out;
}

std::vector<EdgeInfo> sharp_edges(std::span<const EdgeInfo> edges) {
  std::vector<EdgeInfo> out;
  out.reserve(edges.size());
  for (const EdgeInfo& e : edges) {
    if (e.smooth == 0) out.push_back(e);
  }
  return out;
}

// One sharp or unknown id is enough to keep the caller's failure text, since smoothness alone does
// not explain it then.
std::string explain_selection_failure(std::span<const std::uint32_t> matched_on_all, std::span<const EdgeInfo> edges,
                                      std::string_view verb, std::string failure) {
  for (const std::uint32_t id : matched_on_all) {
    const EdgeInfo* e = find_edge(edges, id);
    if (e == nullptr || e->smooth == 0) return failure;
  }
  return fmt::format(
      "the edge selector matched only tangent-continuous edges {} (e.g. cylinder seams), which cannot be {}",
      id_list_text(matched_on_all), verb);
}

std::size_t count_smooth_edges(std::span<const std::uint32_t> ids, std::span<const EdgeInfo> edges) {
  return static_cast<std::size_t>(std::count_if(ids.begin(), ids.end(), [&](std::uint32_t id) {
    const EdgeInfo* e = find_edge(edges, id);
    return e != nullptr && e->smooth != 0;
  }));
}

std::optional<EndTangent> edge_end_tangent(const EdgeInfo& edge, EdgeEnd end) {
  const auto& pts = edge.points;
  if (pts.size() < 2) return std::nullopt;
  const bool at_start = end == EdgeEnd::Start;
  const std::size_t n = pts.size();
  const core::Point3& p0 = at_start ? pts[0] : pts[n - 1];
  const core::Point3& p1 = at_start ? pts[1] : pts[n - 2];
  const core::Point3* p2 = n >= 3 ? (at_start ? &pts[2] : &pts[n - 3]) : nullptr;
  // The chord comes before the exact cases because it rejects degenerate samples for them as well
  // and gives the circle its sign.
  const core::Vector3 chord_vec = sub(p1, p0);
  const double chord_len = norm(chord_vec);
  if (!(chord_len > kDegenerateLength)) return std::nullopt;
  const core::Vector3 chord = scaled(chord_vec, 1.0 / chord_len);

  // The stored direction is taken to run from the first sample to the last, so the End tangent is
  // its negative.
  if (edge.shape == adapter::EdgeShape::Line && edge.direction) {
    return EndTangent{at_start ? *edge.direction : scaled(*edge.direction, -1.0), kEndTangentTolerance};
  }
  if (edge.shape == adapter::EdgeShape::Circle && edge.centre && edge.circle_normal) {
    // Axis cross radius is tangent to the circle but may point either way round; the chord shows
    // which way leads into the edge. With axis (0, 0, 1) and p0 at (1, 0, 0) from the centre it is
    // (0, 1, 0), flipped when the next sample lies towards negative y.
    const core::Vector3 t = core::cross(*edge.circle_normal, sub(p0, *edge.centre));
    const double len = norm(t);
    if (!(len > kDegenerateLength)) return std::nullopt;
    core::Vector3 dir = scaled(t, 1.0 / len);
    if (core::dot(dir, chord) < 0.0) dir = scaled(dir, -1.0);
    return EndTangent{dir, kEndTangentTolerance};
  }
  double tolerance = kEndTangentTolerance;
  if (p2 != nullptr) {
    const core::Vector3 next = sub(*p2, p1);
    const double next_len = norm(next);
    if (next_len > kDegenerateLength) {
      // The clamp keeps rounding from pushing the cosine past 1, where acos gives NaN. On an
      // evenly sampled arc the chord is off the true tangent by half the turn between chords, so a
      // 10 degree turn means 5 degrees off, with 0.5 + 7.5 = 8 degrees allowed.
      const double c = std::clamp(core::dot(chord, scaled(next, 1.0 / next_len)), -1.0, 1.0);
      tolerance += kTurningShare * std::acos(c);
    }
  }
  return EndTangent{chord, tolerance};
}

// Both tangents point away from the vertex, so a smooth passage gives a product near -1. Two exact
// ones allow 1 degree together, a limit of about -0.99985; a square corner gives 0 and is refused.
bool tangents_continue(const EndTangent& a, const EndTangent& b) {
  return core::dot(a.direction, b.direction) < -std::cos(a.tolerance + b.tolerance);
}

std::vector<std::uint32_t> extend_tangent_chain(std::span<const std::uint32_t> selected,
                                                std::span<const EdgeInfo> edges) {
  // The floor of 1 keeps the tolerance at 1e-6 or more; a largest coordinate of 250 gives 0.00025.
  double largest = 1.0;
  for (const EdgeInfo& e : edges) {
    for (const core::Point3& p : {e.start, e.end}) {
      largest = std::max({largest, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    }
  }
  const double tol = kRelativeVertexTolerance * largest;

  std::vector<std::uint32_t> chain(selected.begin(), selected.end());
  std::vector<std::uint32_t> stack(selected.begin(), selected.end());
  while (!stack.empty()) {
    const std::uint32_t id = stack.back();
    stack.pop_back();
    const EdgeInfo* edge = find_edge(edges, id);
    // A closed edge, such as a full circle, has no free end to continue from.
    if (edge == nullptr || coincide(edge->start, edge->end, tol)) continue;
    for (const EdgeEnd end : {EdgeEnd::Start, EdgeEnd::End}) {
      const auto here = edge_end_tangent(*edge, end);
      if (!here) continue;
      const core::Point3& vertex = end == EdgeEnd::Start ? edge->start : edge->end;
      const EdgeInfo* found = nullptr;
      int count = 0;
      for (const EdgeInfo& other : edges) {
        if (&other == edge || other.smooth != 0) continue;
        bool candidate = false;
        if (coincide(other.start, vertex, tol)) {
          const auto t = edge_end_tangent(other, EdgeEnd::Start);
          candidate = t && tangents_continue(*here, *t);
        }
        // The end is tried only when the start does not continue, so an edge touching the vertex
        // with both ends counts once.
        if (!candidate && coincide(other.end, vertex, tol)) {
          const auto t = edge_end_tangent(other, EdgeEnd::End);
          candidate = t && tangents_continue(*here, *t);
        }
        if (candidate) {
          found = &other;
          ++count;
        }
      }
      // Two or more continuations make the way on ambiguous, so the chain stops at that vertex.
      // Edges already in the chain count towards this but are not added again, which also ends the
      // walk around a loop.
      if (count == 1 && std::find(chain.begin(), chain.end(), found->edge_id) == chain.end()) {
        chain.push_back(found->edge_id);
        stack.push_back(found->edge_id);
      }
    }
  }
  // Edges are only appended to the copied selection, so a result of the same size means that
  // nothing was added; regen_blend_feature relies on this.
  std::sort(chain.begin(), chain.end());
  return chain;
}

std::expected<BlendResult, api::KernelError> run_blend(const BlendRequest& request,
                                                       std::span<const std::uint32_t> edge_ids) {
  // This branch does not look at chamfer, so the caller must leave the flag off for chamfers.
  if (request.curvature_continuous) {
    auto blended = request.modeler.curvature_continuous_fillet(request.body, edge_ids, request.size);
    if (!blended) return std::unexpected(std::move(blended.error()));
    return BlendResult{std::move(blended->body), std::move(blended->notes)};
  }
  auto body = request.modeler.blend_edges(request.body, edge_ids, request.chamfer, request.size);
  if (!body) return std::unexpected(std::move(body.error()));
  return BlendResult{std::move(*body), {}};
}

std::string blend_note_suffix(bool curvature_continuous, std::span<const std::string> warnings) {
  std::string out = curvature_continuous ? "; curvature-continuous (G2) profile" : "";
  for (const std::string& w : warnings) {
    out += "; warning: ";
    out += w;
  }
  return out;
}

}  // namespace lv::part
