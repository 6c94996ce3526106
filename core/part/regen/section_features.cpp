// Loft and boundary features: sections from solved sketches, guides from
// the open curves of guide sketches, end conditions, and the kernel's loft
// or boundary solid.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/part/regen/feature_lookups.hpp"
#include "core/part/regen/profile_tools.hpp"
#include "core/part/regen/regen_values.hpp"
#include "core/part/regen/solid_feature_builders.hpp"
#include "core/part/sketch/entity_curve.hpp"
#include "core/part/sketch/extent.hpp"
#include "core/part/sketch/path.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::part::solid {
namespace {

// Tolerances of a guide sketch, from its extent s: end points within
// max(s, 1) x 1e-6 meet; curves are cut into pieces within s x 2e-6,
// limited to [1e-5, 5e-4].
constexpr double kGuidePointFactor = 1e-6;
// A sketch of extent 100 gets a piece tolerance of 2e-4. One of extent 1 would get 2e-6 and is
// raised to 1e-5; one of extent 1000 would get 2e-3 and is lowered to 5e-4.
constexpr double kGuidePieceFactor = 2e-6;
constexpr double kGuidePieceMin = 1e-5;
constexpr double kGuidePieceMax = 5e-4;

// Returns one profile per id, in the order of the ids, or the text of the first failure. The word
// in `what` only shapes the message about too few sections.
std::expected<std::vector<SectionProfile>, std::string> collect_sections(RegenState& state,
                                                                         const std::vector<std::string>& ids,
                                                                         std::string_view what) {
  if (ids.size() < 2) {
    return std::unexpected(fmt::format("a {} needs at least 2 section sketches (got {})", what, ids.size()));
  }
  std::vector<SectionProfile> sections;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto sketch = find_sketch_result(state, ids[i]);
    if (!sketch) return std::unexpected(section_error(i, sketch.error()));
    // Exact regions win over the plain ones when the sketch has them. The reference points into
    // the shared sketch result, which the local `sketch` keeps alive for this pass.
    const auto& regions = (*sketch)->exact_regions ? *(*sketch)->exact_regions : (*sketch)->regions;
    auto section = section_region(**sketch, regions, fmt::format("section sketch '{}'", ids[i]));
    if (!section) return std::unexpected(std::move(section.error()));
    sections.push_back(std::move(*section));
  }
  return sections;
}

// The kernel takes the condition as a bare number, so the enumerators' numeric values are part of
// the call: reordering them would change what the kernel is told.
std::uint8_t condition_kind(ConditionType t) { return static_cast<std::uint8_t>(t); }

double distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The same piece walked the other way. An arc keeps its through point and swaps its ends; a cubic
// reverses all four control points, so its shape stays the same.
sections::Segment3 reversed(const sections::Segment3& s) {
  return std::visit(
      [](const auto& x) -> sections::Segment3 {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, sections::segment::Line>) {
          return sections::segment::Line{x.to, x.from};
        } else if constexpr (std::is_same_v<T, sections::segment::Arc>) {
          return sections::segment::Arc{x.end, x.through, x.start};
        } else {
          return sections::segment::Cubic{x.p3, x.p2, x.p1, x.p0};
        }
      },
      s);
}

// The curve cut into pieces from its start, in 3D.
std::vector<sections::Segment3> curve_pieces_3d(const SketchCurve& curve, double tolerance, const PlaneFrame& f) {
  // Sketch coordinates count along the frame's axes: with origin (0,0,5), u = X and v = Y, the
  // point (2,3) becomes (2,3,5).
  const auto to3 = [&](Vec2 p) { return f.origin + f.u * p.x + f.v * p.y; };
  std::vector<sections::Segment3> out;
  // Path steps hold only where they go, not where they start, so the running point supplies each
  // piece's start. It begins at the curve's parameter 0.
  core::Point3 at = to3(curve_point_at(curve, 0.0));
  for (const auto& step : curve_to_path(curve, tolerance)) {
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, LineTo>) {
            out.push_back(sections::segment::Line{at, to3(s.to)});
          } else if constexpr (std::is_same_v<T, ArcThrough>) {
            out.push_back(sections::segment::Arc{at, to3(s.through), to3(s.to)});
          } else {
            out.push_back(sections::segment::Cubic{at, to3(s.c1), to3(s.c2), to3(s.to)});
          }
          // Must come after the piece is stored: moved earlier, each piece would start at its own
          // end.
          at = to3(s.to);
        },
        step);
  }
  return out;
}

// Turns the sketch's curves into one open chain of 3D pieces. It collects the curves, counts how
// many end points meet at each end to find a free one, then walks from there from curve to curve,
// turning round those drawn against the walk. Branches, closed loops and separate chains are
// refused, since none of them gives a single path.
std::expected<sections::GuideCurve, std::string> guide_curve(const SketchProfiles& sketch, const std::string& id) {
  const std::string label = fmt::format("guide sketch '{}'", id);
  std::vector<const SketchEntity*> kept;
  for (const auto& e : sketch.entities) {
    // Points and construction geometry never become part of a guide; a sketch holding nothing else
    // fails as having no open curve.
    if (std::holds_alternative<PointEntity>(e) || entity_is_construction(e)) continue;
    kept.push_back(&e);
  }
  if (kept.empty()) {
    return std::unexpected(fmt::format(
        "{} has no open curve (a guide is an open line, arc or spline drawn as sketch entities)", label));
  }
  const double s = sketch_extent(sketch.entities);
  // The extent is raised to at least 1 here, so the joining distance never drops below 1e-6; an
  // extent of 100 gives 1e-4.
  const double t = std::max(s, 1.0) * kGuidePointFactor;
  const double c = std::clamp(s * kGuidePieceFactor, kGuidePieceMin, kGuidePieceMax);

  std::vector<SketchCurve> curves;
  for (const SketchEntity* e : kept) {
    auto loops = closed_entity_loops(*e);
    if (!loops) return std::unexpected(std::move(loops.error()));
    // An entity that yields loops is closed in itself and has no free end to start a chain from.
    if (!loops->empty()) {
      return std::unexpected(fmt::format("{}: guides are open curves, but {} '{}' is closed", label,
                                         entity_kind_word(*e), entity_id(*e)));
    }
    auto curve = entity_curve(*e);
    if (!curve) {
      return std::unexpected(fmt::format("{}: {} '{}': {}", label, entity_kind_word(*e), entity_id(*e), curve.error()));
    }
    // Two layers are tested: the outer one reports a failure, the inner one may be empty without
    // an error when the entity has no curve form.
    if (!*curve) {
      return std::unexpected(fmt::format("{}: {} '{}' is not a curve", label, entity_kind_word(*e), entity_id(*e)));
    }
    curves.push_back(std::move(**curve));
  }
  // End points: start of curve 0, end of curve 0, start of curve 1, ...
  std::vector<Vec2> ends;
  // Curve k owns slots 2k (start) and 2k + 1 (end). The walk below relies on this layout, so both
  // pushes must stay in this order.
  ends.reserve(2 * curves.size());
  for (const auto& curve : curves) {
    ends.push_back(curve_point_at(curve, 0.0));
    ends.push_back(curve_point_at(curve, 1.0));
  }
  std::optional<std::size_t> free_end;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    // The count includes the point itself: 1 is a free end, 2 a joint, 3 or more a branch. Lines
    // (0,0)-(10,0) and (10,0)-(10,5) give 1, 2, 2, 1.
    const auto count = std::count_if(ends.begin(), ends.end(), [&](Vec2 q) { return distance(ends[i], q) <= t; });
    if (count >= 3) {
      return std::unexpected(fmt::format("{}: the guide curves branch at ({}, {}); a guide must be one chain", label,
                                         core::format_fixed(ends[i].x, 3), core::format_fixed(ends[i].y, 3)));
    }
    // The first free end in entity order wins, so the order and direction in which the curves are
    // drawn decide where the guide starts.
    if (count == 1 && !free_end) free_end = i;
  }
  if (!free_end) return std::unexpected(fmt::format("{}: the guide curves form a closed loop; a guide must be open", label));

  std::vector<bool> used(curves.size(), false);
  sections::GuideCurve guide;
  // Slot 3, for example, is the end of curve 1: the walk starts on that curve and runs it
  // backwards. An even slot is a start and runs forwards.
  std::size_t current = *free_end / 2;
  bool forwards = *free_end % 2 == 0;
  // Each pass uses up one curve and only unused ones can follow, so the loop ends after at most as
  // many passes as there are curves.
  while (true) {
    used[current] = true;
    auto pieces = curve_pieces_3d(curves[current], c, sketch.frame);
    if (forwards) {
      guide.insert(guide.end(), pieces.begin(), pieces.end());
    } else {
      // Going backwards needs both reversals, the order of the pieces and each piece itself; with
      // only one of them the pieces would no longer meet end to end.
      for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) guide.push_back(reversed(*it));
    }
    // The point where the walk leaves this curve. It has to be read before the search below, which
    // overwrites `forwards` with the direction of the next curve.
    const Vec2 end = forwards ? ends[2 * current + 1] : ends[2 * current];
    std::optional<std::size_t> next;
    for (std::size_t k = 0; k < curves.size() && !next; ++k) {
      if (used[k]) continue;
      // Touching with its start, the next curve runs forwards; touching with its end, it runs
      // backwards.
      if (distance(ends[2 * k], end) <= t) {
        next = k;
        forwards = true;
      } else if (distance(ends[2 * k + 1], end) <= t) {
        next = k;
        forwards = false;
      }
    }
    if (!next) break;
    current = *next;
  }
  // Curves the walk did not reach belong to another chain. Two lines that do not touch, for
  // instance, have four free ends, and the walk covers just one line.
  if (std::find(used.begin(), used.end(), false) != used.end()) {
    return std::unexpected(fmt::format("{} has more than one separate curve chain; use one sketch per guide", label));
  }
  return guide;
}

}  // namespace

// Builds the loft where the sketches lie; the sink then moves it by the instance transform and
// tags it with operation and target. The returned list holds that one tool.
Tools loft_tools(RegenState& state, const Loft& l, const InstanceTransform& transform) {
  auto sections = collect_sections(state, l.sections, "loft");
  if (!sections) return std::unexpected(std::move(sections.error()));
  auto start = loft_condition_weight(state.parameters, l.start_condition, "startCondition");
  if (!start) return std::unexpected(std::move(start.error()));
  auto end = loft_condition_weight(state.parameters, l.end_condition, "endCondition");
  if (!end) return std::unexpected(std::move(end.error()));
  const bool ruled = l.ruled.value_or(false);
  // A condition at one end is enough to take the kernel call with conditions; the other end then
  // passes its None kind along.
  const bool conditions = start->first != ConditionType::None || end->first != ConditionType::None;
  // Only the call with conditions is given the handles of the target bodies; the plain loft
  // depends on the sections and the ruled flag alone.
  std::expected<api::BodyHandle, api::KernelError> body =
      conditions ? state.modeler.loft_with_conditions(*sections, ruled, condition_kind(start->first), start->second,
                                                      condition_kind(end->first), end->second,
                                                      target_body_handles(state, l.target))
                 : state.modeler.loft(*sections, ruled);
  if (!body) return std::unexpected(kernel_error_text(body.error()));
  ToolSink sink(state, transform, l.operation, l.target);
  auto added = sink.add(std::move(*body));
  if (!added) return std::unexpected(std::move(added.error()));
  // The handle noted is the moved one, the same body the tool list holds, not the one the kernel
  // first returned.
  if (conditions) state.glue_tools.borrow()->push_back(*added);
  // The tools are a member of a local, which a return does not move by itself; without the move
  // the vector would be copied.
  return std::move(sink.tools);
}

// Like the loft, but with guide curves and, for tangent or curvature ends, an existing body to
// continue from.
Tools boundary_tools(RegenState& state, const Boundary& b, const InstanceTransform& transform) {
  auto sections = collect_sections(state, b.sections, "boundary");
  if (!sections) return std::unexpected(std::move(sections.error()));
  std::vector<sections::GuideCurve> guides;
  for (std::size_t g = 0; g < b.guides.size(); ++g) {
    // The sketch table is asked first; the general lookup runs only when the entry is absent or
    // null, and its failure text gets the guide's position.
    const auto it = state.sketch_profiles.find(b.guides[g]);
    SharedSketchProfiles sketch = it != state.sketch_profiles.end() ? it->second : nullptr;
    if (!sketch) {
      auto found = find_sketch_result(state, b.guides[g]);
      if (!found) return std::unexpected(guide_error(g, found.error()));
      sketch = *found;
    }
    auto guide = guide_curve(*sketch, b.guides[g]);
    if (!guide) return std::unexpected(std::move(guide.error()));
    guides.push_back(std::move(*guide));
  }
  auto start = boundary_condition_weight(state.parameters, b.start_condition, "startCondition.weight");
  if (!start) return std::unexpected(start_condition_error(start.error()));
  auto end = boundary_condition_weight(state.parameters, b.end_condition, "endCondition.weight");
  if (!end) return std::unexpected(end_condition_error(end.error()));
  const auto continues = [](ConditionType t) { return t == ConditionType::Tangent || t == ConditionType::Curvature; };
  std::optional<api::BodyHandle> continued;
  // Only tangent and curvature conditions look for a body to continue. While the part has no
  // bodies the lookup is skipped and the kernel gets an empty `continued`, so the feature does not
  // fail on a missing target.
  if ((continues(start->first) || continues(end->first)) && !state.bodies.empty()) {
    auto index = resolve_target_body(state, b.target, "a tangent/curvature condition");
    if (!index) return std::unexpected(std::move(index.error()));
    continued = state.bodies[*index].handle;
  }
  auto body = state.modeler.boundary_surface(condition_kind(start->first), start->second, condition_kind(end->first),
                                             end->second, *sections, guides, continued);
  if (!body) return std::unexpected(kernel_error_text(body.error()));
  ToolSink sink(state, transform, b.operation, b.target);
  auto added = sink.add(std::move(*body));
  if (!added) return std::unexpected(std::move(added.error()));
  // Wider than the test for a continued body: every kind but None counts, whether or not a body
  // was found.
  if (start->first != ConditionType::None || end->first != ConditionType::None) {
    state.glue_tools.borrow()->push_back(*added);
  }
  return std::move(sink.tools);
}

}  // namespace lv::part::solid
