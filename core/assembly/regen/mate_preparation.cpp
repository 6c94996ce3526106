/*
 * Turns one mate at a time into a solver constraint through a short-lived Preparation object,
 * which checks the referenced components, resolves their geometry, evaluates the numbers and tries
 * the equations once at the current placements. Constraints carry primitives in component
 * coordinates; world coordinates are used just for that trial. Failures travel as error texts up
 * to run, which writes them into the mate's result. Callers build the id index first, prepare the
 * mates, solve, and then pass the solver's verdicts to apply_solve_statuses.
 */
#include "core/assembly/regen/mate_preparation.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/assembly/mate_resolution.hpp"
#include "core/assembly/mate_values.hpp"
#include "core/assembly/solver/mate_equations.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::assembly {
namespace {

using solver::RigidTransform;

// Rack travel of this size or smaller, in either direction, counts as zero.
constexpr double kMinRackTravel = 1e-9;
constexpr double kMaxAngleDegrees = 180.0;

std::string not_loaded(std::string_view id) { return fmt::format("component '{}' is not loaded", id); }

// Gear and rack mates need a direction from both references, and these are the two kinds accepted
// for it.
bool is_axis_or_circle(const MatePrimitive& p) {
  return std::holds_alternative<measure::MateAxis>(p) || std::holds_alternative<measure::MateCircle>(p);
}
bool is_point_or_circle(const MatePrimitive& p) {
  return std::holds_alternative<measure::MatePoint>(p) || std::holds_alternative<measure::MateCircle>(p);
}

// Rᵀ applied to a transform: the placement of b in a's frame.
RigidTransform relative_placement(const RigidTransform& a, const RigidTransform& b) {
  // The matrix is stored as nine rotation entries row by row, then the translation at 9 to 11. For
  // example, if a sits at (10, 0, 0) turned 90 degrees about z and b sits at (10, 5, 0), the
  // offset (0, 5, 0) becomes (5, 0, 0) in a's frame.
  RigidTransform out;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      // Reading a with its indices swapped gives the transpose, which for a rotation is its
      // inverse.
      for (int k = 0; k < 3; ++k) s += a.r(k, i) * b.r(k, j);
      out.m[static_cast<std::size_t>(3 * i + j)] = s;
    }
  }
  // The offset is still in world axes here, so it has to be turned back by a's rotation before it
  // is stored.
  const core::Vector3 d = b.translation() - a.translation();
  const core::Vector3 local = solver::apply_inverse_direction(a, d);
  out.m[9] = local.x;
  out.m[10] = local.y;
  out.m[11] = local.z;
  return out;
}

// A reference's component: its solver position and loaded model.
struct RefComponent {
  // This is a position in the solver's component list, which need not equal the position in the
  // component results.
  std::size_t solver = 0;
  const ComponentModel* model = nullptr;
};

// Holds references to the caller's data for the length of one call, so the object must not outlive
// its arguments. The checks in prepare run in a fixed order, and the first one that fails decides
// what the mate reports.
class Preparation {
 public:
  Preparation(const interface::Kernel& kernel, const Mate& mate, const std::vector<ComponentResult>& components,
              const ComponentResultIndex& by_id, SolverComponents& solver_components, const part::ParameterScope& scope,
              double scale)
      : kernel_(kernel),
        mate_(mate),
        components_(components),
        by_id_(by_id),
        solver_(solver_components),
        scope_(scope),
        scale_(scale) {}

  // Three outcomes are told apart here. A non-empty error text makes the mate an Error, an empty
  // one leaves the status prepare has already set, and a value is passed on even when it holds no
  // constraint, as for a fixed mate.
  PreparedMate run() {
    PreparedMate out;
    out.result.id = mate_.id;
    auto constraint = prepare(out.result);
    if (!constraint) {
      if (!constraint.error().empty()) {
        out.result.status = MateStatus::Error;
        out.result.message = std::move(constraint.error());
      }
      // Prepare may have recorded geometry names before a later check failed, so they are removed
      // to keep a mate without usable references from showing them.
      out.result.geometry.clear();
    } else {
      out.constraint = std::move(*constraint);
    }
    return out;
  }

 private:
  // An empty error text means "no constraint, status already set".
  using Step = std::expected<std::optional<solver::MateConstraint>, std::string>;

  // Returns null for an unknown id. The pointer refers into the caller's results and is valid
  // while that vector is unchanged.
  const ComponentResult* result_of(std::string_view id) const {
    const auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : &components_[it->second];
  }

  // A component can have a result and still be absent from the solver's list, so this lookup is
  // separate from result_of and has its own error.
  std::expected<std::size_t, std::string> solver_index(std::string_view id) const {
    const auto it = solver_.index.find(std::string(id));
    if (it == solver_.index.end()) return std::unexpected(not_loaded(id));
    return it->second;
  }

  // Needs both a solver entry and a loaded model. Mates that work from placements alone, fixed and
  // lock, use solver_index instead and so do not ask for a model.
  std::expected<RefComponent, std::string> ref_component(std::string_view id) const {
    auto index = solver_index(id);
    if (!index) return std::unexpected(index.error());
    const ComponentResult* c = result_of(id);
    if (c == nullptr || !c->model) return std::unexpected(not_loaded(id));
    return RefComponent{*index, c->model.get()};
  }

  // The returned reference points into the solver's list, so it must not be held across a change
  // to that list's size.
  const RigidTransform& placement(std::size_t solver_index) const {
    return solver_.list.at(solver_index).transform;
  }

  // Used for trial evaluations; the constraints themselves get the untransformed primitive, since
  // the solver will move the components.
  MatePrimitive world(std::size_t solver_index, const MatePrimitive& p) const {
    return solver::transform_primitive(placement(solver_index), p);
  }

  std::expected<MateGeometry, std::string> resolve(const RefComponent& c, const MateRef& ref) const {
    return resolve_mate_ref(kernel_, *c.model, ref, scope_);
  }

  std::expected<std::optional<solver::MateConstraint>, std::string> prepare(MateResult& result) {
    // Step 2: the referenced components, in reference order.
    std::vector<const MateRef*> refs{&mate_.a};
    // A fixed mate looks at 'a' alone, so a 'b' given with it cannot block it.
    if (mate_.type != MateKind::Fixed) {
      if (mate_.b) refs.push_back(&*mate_.b);
      for (const MateRef* extra : collect_extra_refs(mate_)) refs.push_back(extra);
    }
    // The first blocked reference wins, in the order a, b, then the extras. If a is suppressed and
    // b failed to load, the mate is reported as suppressed, not as an error.
    std::optional<std::pair<MateStatus, std::string>> blocked;
    for (const MateRef* ref : refs) {
      const ComponentResult* c = result_of(ref->component);
      if (c == nullptr) {
        blocked = {MateStatus::Error, fmt::format("no component '{}'", ref->component)};
      } else if (c->status == ComponentStatus::Error) {
        blocked = {MateStatus::Error, fmt::format("component '{}' failed to load", ref->component)};
      } else if (c->status == ComponentStatus::Suppressed) {
        blocked = {MateStatus::Suppressed, fmt::format("component '{}' is suppressed", ref->component)};
      }
      if (blocked) break;
    }
    // Step 3: a suppressed mate says nothing more.
    if (mate_.suppressed) {
      // This comes before the blocked result is used, so a suppressed mate that names a missing
      // component still reports Suppressed, without a message.
      result.status = MateStatus::Suppressed;
      result.message.reset();
      // The empty text tells run to keep the status set just above.
      return std::unexpected(std::string());
    }
    if (blocked) {
      result.status = blocked->first;
      result.message = std::move(blocked->second);
      return std::unexpected(std::string());
    }
    // Steps 4 and 5.
    auto a_index = solver_index(mate_.a.component);
    if (!a_index) return std::unexpected(a_index.error());
    if (mate_.type == MateKind::Fixed) {
      // This writes to the shared solver component, so the effect reaches beyond this mate. The
      // empty optional returned next is a success without a constraint, not a failure.
      solver_.list[*a_index].fixed = true;
      return std::optional<solver::MateConstraint>();
    }
    // Step 6.
    if (!mate_.b) return std::unexpected(std::string("this mate needs 'b'"));
    const MateRef& ref_b = *mate_.b;
    auto b_index = solver_index(ref_b.component);
    if (!b_index) return std::unexpected(b_index.error());
    // Step 7.
    if (mate_.type == MateKind::Lock) {
      // The present offset and rotation of b relative to a become the target. With both unrotated,
      // a at x = 10 and b at x = 25, the stored translation is (15, 0, 0). Returning before
      // geometry is resolved lets a lock work with references that name no face or edge.
      return solver::MateConstraint(
          solver::LockConstraint{*a_index, *b_index, relative_placement(placement(*a_index), placement(*b_index))});
    }
    // Step 8.
    auto a = ref_component(mate_.a.component);
    if (!a) return std::unexpected(a.error());
    auto b = ref_component(ref_b.component);
    if (!b) return std::unexpected(b.error());
    // Step 9.
    if (mate_.type == MateKind::Cam) {
      // The cam side is resolved to a mesh of faces rather than to a single primitive, which is
      // why this kind leaves before the common resolution of a and b.
      auto cam = resolve_cam_faces(kernel_, *a->model, mate_.a, scope_);
      if (!cam) return std::unexpected(error_for_cam_face(cam.error()));
      auto follower = resolve(*b, ref_b);
      if (!follower) return std::unexpected(error_for_ref_b(follower.error()));
      if (!is_point_or_circle(follower->primitive)) {
        return std::unexpected(fmt::format(
            "the cam follower 'b' must be a point, vertex, sphere or circular edge (got a {})",
            measure::primitive_kind_name(follower->primitive)));
      }
      result.geometry = {"cam face", reference_kind_name(follower->primitive, follower->label)};
      // The mesh is held through a shared pointer to const, so copies of the constraint share one
      // mesh instead of duplicating it.
      return solver::MateConstraint(solver::CamConstraint{
          a->solver, b->solver, mate_.flip, std::make_shared<const solver::CamMesh>(std::move(*cam)),
          follower->primitive});
    }
    // Step 10.
    auto ga = resolve(*a, mate_.a);
    if (!ga) return std::unexpected(error_for_ref_a(ga.error()));
    auto gb = resolve(*b, ref_b);
    if (!gb) return std::unexpected(error_for_ref_b(gb.error()));
    // The names are recorded before the checks of each mate kind; run clears them again if one of
    // those fails.
    result.geometry = {reference_kind_name(ga->primitive, ga->label), reference_kind_name(gb->primitive, gb->label)};

    switch (mate_.type) {
      case MateKind::Symmetric:
      case MateKind::Width: return prepare_multi(result, *a, *ga, *b, *gb);
      case MateKind::Gear:
      case MateKind::RackPinion: return prepare_gear(*a, *ga, *b, *gb);
      default: return prepare_pair(*a, *ga, *b, *gb);
    }
  }

  Step prepare_multi(MateResult& result, const RefComponent& a, const MateGeometry& ga, const RefComponent& b,
                     const MateGeometry& gb) {
    // The order a, b, c, d matters: the checks and constraints below pick the references by
    // position.
    std::vector<solver::PlacedReference> placed{{a.solver, ga.primitive}, {b.solver, gb.primitive}};
    const std::vector<const MateRef*> extras = collect_extra_refs(mate_);
    for (std::size_t i = 0; i < extras.size(); ++i) {
      const std::string_view letter = i == 0 ? "c" : "d";
      auto c = ref_component(extras[i]->component);
      if (!c) return std::unexpected(c.error());
      auto g = resolve(*c, *extras[i]);
      if (!g) return std::unexpected(error_for_labelled_ref(letter, g.error()));
      result.geometry.push_back(reference_kind_name(g->primitive, g->label));
      placed.push_back({c->solver, g->primitive});
    }
    if (mate_.type == MateKind::Symmetric) {
      // With no extra reference only a and b are present, so the size is 2 and the mate stops
      // here.
      if (placed.size() < 3) return std::unexpected(std::string("this mate needs 'c'"));
      // The residuals are computed only to learn whether these primitives can be combined this
      // way. The numbers are dropped, and an error becomes the mate's message before the solver
      // ever sees the constraint.
      auto check = solver::symmetric_residuals(world(placed[0].component, placed[0].primitive),
                                               world(placed[1].component, placed[1].primitive),
                                               world(placed[2].component, placed[2].primitive), scale_);
      if (!check) return std::unexpected(check.error());
      return solver::MateConstraint(solver::SymmetricConstraint{placed[0].component, placed[1].component,
                                                                placed[2].component, placed[0].primitive,
                                                                placed[1].primitive, placed[2].primitive});
    }
    if (placed.size() < 4) return std::unexpected(std::string("this mate needs 'c' and 'd'"));
    // The same trial as for a symmetric mate, here over all four references.
    auto check = solver::width_residuals(
        world(placed[0].component, placed[0].primitive), world(placed[1].component, placed[1].primitive),
        world(placed[2].component, placed[2].primitive), world(placed[3].component, placed[3].primitive), scale_);
    if (!check) return std::unexpected(check.error());
    return solver::MateConstraint(solver::WidthConstraint{{placed[0], placed[1], placed[2], placed[3]}});
  }

  // Gear and rack mates share the check that both sides give an axis or circle; the wording of the
  // errors and the number that is read differ.
  Step prepare_gear(const RefComponent& a, const MateGeometry& ga, const RefComponent& b, const MateGeometry& gb) {
    const bool gear = mate_.type == MateKind::Gear;
    if (!is_axis_or_circle(ga.primitive)) {
      return std::unexpected(fmt::format("a: the {} needs an axis (cylinder face, circular edge or datum axis), got a {}",
                                         gear ? "gear" : "pinion", measure::primitive_kind_name(ga.primitive)));
    }
    if (!is_axis_or_circle(gb.primitive)) {
      return std::unexpected(fmt::format("b: needs {} (got a {})",
                                         gear ? "an axis (cylinder face, circular edge or datum axis)"
                                              : "the rack's direction (a straight edge or datum axis)",
                                         measure::primitive_kind_name(gb.primitive)));
    }
    if (gear) {
      auto ratio = eval_mate_value(scope_, mate_.ratio, "ratio");
      if (!ratio) return std::unexpected(ratio.error());
      // A gear mate without a ratio turns one to one.
      const double r = ratio->value_or(1.0);
      // Zero, negative, infinite and NaN ratios are all refused; a ratio of 0.5 passes.
      if (!std::isfinite(r) || !(r > 0.0)) {
        return std::unexpected(fmt::format("ratio must be positive (got {})", core::format_display(r)));
      }
      // The constraint takes both placements as they stand before the solve, next to the
      // primitives in component coordinates.
      return solver::MateConstraint(solver::GearConstraint{a.solver, b.solver, mate_.flip, r, placement(a.solver),
                                                           placement(b.solver), ga.primitive, gb.primitive});
    }
    auto value = eval_mate_value(scope_, mate_.value, "value");
    if (!value) return std::unexpected(value.error());
    // A missing value becomes 0 and is then refused below, so a rack mate has to state its travel.
    // A negative travel such as -20 passes because only its size is compared.
    const double travel = value->value_or(0.0);
    if (!std::isfinite(travel) || !(std::abs(travel) > kMinRackTravel)) {
      return std::unexpected(fmt::format("value (rack travel per pinion revolution, mm) must not be 0 (got {})",
                                         core::format_display(travel)));
    }
    return solver::MateConstraint(solver::RackPinionConstraint{a.solver, b.solver, mate_.flip, travel,
                                                               placement(a.solver), placement(b.solver), ga.primitive,
                                                               gb.primitive});
  }

  Step prepare_pair(const RefComponent& a, const MateGeometry& ga, const RefComponent& b, const MateGeometry& gb) {
    const MatePrimitive wa = world(a.solver, ga.primitive);
    const MatePrimitive wb = world(b.solver, gb.primitive);
    // Either bound alone is enough to make this a limit mate. The mate's own value is not read on
    // this path.
    if (mate_.min || mate_.max) {
      auto min = eval_mate_value(scope_, mate_.min, "min");
      if (!min) return std::unexpected(min.error());
      auto max = eval_mate_value(scope_, mate_.max, "max");
      if (!max) return std::unexpected(max.error());
      // The bounds are compared only when both are given. Equal ones pass, so min 5 and max 5 is
      // accepted, while min 6 and max 5 is refused.
      if (*min && *max && **min > **max) {
        return std::unexpected(fmt::format("min ({}) is larger than max ({})", core::format_display(**min),
                                           core::format_display(**max)));
      }
      if (mate_.type == MateKind::Angle) {
        // An absent limit is not bad. Negating the range test, instead of testing for values
        // outside it, also catches NaN, for which both comparisons are false.
        const auto bad = [](const std::optional<double>& v) {
          return v && !(*v >= 0.0 && *v <= kMaxAngleDegrees);
        };
        if (bad(*min) || bad(*max)) return std::unexpected(std::string("angle limits must be between 0 and 180 degrees"));
      }
      // Measuring once at the current placements shows whether this mate type can be limited
      // between these primitives; the measured number is not kept, so starting outside the limits
      // is not refused here.
      auto check = solver::limit_measure(mate_.type, wa, wb, mate_.flip, scale_);
      if (!check) return std::unexpected(check.error());
      return solver::MateConstraint(
          solver::LimitConstraint{a.solver, b.solver, mate_.type, mate_.flip, ga.primitive, gb.primitive, *min, *max});
    }
    double value = 0.0;
    // Other mate types do not read a value, and 0 is passed on for them. A distance or angle
    // without a value also means 0.
    if (mate_.type == MateKind::Distance || mate_.type == MateKind::Angle) {
      auto v = eval_mate_value(scope_, mate_.value, "value");
      if (!v) return std::unexpected(v.error());
      value = v->value_or(0.0);
    }
    // Both ends are allowed: 180 passes, 180.5 and -1 do not.
    if (mate_.type == MateKind::Angle && !(value >= 0.0 && value <= kMaxAngleDegrees)) {
      return std::unexpected(
          fmt::format("angle must be between 0 and 180 degrees (got {})", core::format_display(value)));
    }
    // A trial evaluation with the final value: an unsuitable pair of primitives is reported on
    // this mate, while a pair that is merely out of place goes on to the solver.
    auto check = solver::pair_residuals(mate_.type, wa, wb, mate_.flip, value, scale_);
    if (!check) return std::unexpected(check.error());
    return solver::MateConstraint(
        solver::PairConstraint{a.solver, b.solver, mate_.type, mate_.flip, value, ga.primitive, gb.primitive});
  }

  const interface::Kernel& kernel_;
  const Mate& mate_;
  const std::vector<ComponentResult>& components_;
  const ComponentResultIndex& by_id_;
  // The one reference here that is not const, because a fixed mate sets its flag through it.
  SolverComponents& solver_;
  const part::ParameterScope& scope_;
  double scale_;
};

}  // namespace

// The keys are views of the ids inside the given vector, so the index is valid only while that
// vector lives and is neither resized nor has its ids changed. For a repeated id, emplace keeps
// the earlier position.
ComponentResultIndex index_component_results(const std::vector<ComponentResult>& components) {
  ComponentResultIndex index;
  index.reserve(components.size());
  for (std::size_t i = 0; i < components.size(); ++i) index.emplace(components[i].id, i);
  return index;
}

PreparedMate prepare_mate(const interface::Kernel& kernel, const Mate& mate,
                          const std::vector<ComponentResult>& components, const ComponentResultIndex& by_id,
                          SolverComponents& solver_components, const part::ParameterScope& scope, double scale) {
  return Preparation(kernel, mate, components, by_id, solver_components, scope, scale).run();
}

// Follows constraint_of from each mate to its solver entry. With the entries none, 0 and 1, mate 0
// is left alone, mate 1 reads solver entry 0 and mate 2 reads entry 1.
void apply_solve_statuses(std::vector<MateResult>& mates, std::span<const std::optional<std::size_t>> constraint_of,
                          const solver::SolveResult& solved) {
  for (std::size_t i = 0; i < mates.size() && i < constraint_of.size(); ++i) {
    // A mate without a constraint keeps the status and message from its preparation, so an earlier
    // error or suppression is not overwritten.
    if (!constraint_of[i] || *constraint_of[i] >= solved.mates.size()) continue;
    const solver::MateSolveStat& stat = solved.mates[*constraint_of[i]];
    MateResult& m = mates[i];
    m.residual = stat.max_residual;
    // The order sets the priority: a conflict is named before redundancy, and the general failure
    // is used only for mates with neither mark. So when the solve fails, the remaining constrained
    // mates become errors whatever their own residual. If it succeeds, their status stays as
    // prepared.
    if (stat.conflicting) {
      m.status = MateStatus::Conflicting;
      m.message = "cannot be satisfied together with the other mates";
    } else if (stat.redundant) {
      m.status = MateStatus::Redundant;
      m.message = "already implied by other mates (over-defines the assembly)";
    } else if (!solved.report.solved) {
      m.status = MateStatus::Error;
      m.message = "the mates could not be solved";
    }
  }
}

}  // namespace lv::assembly
