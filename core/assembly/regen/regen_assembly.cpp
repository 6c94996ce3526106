/*
 * Builds a regeneration state from an assembly document in one pass. Keyed sources are loaded
 * ahead into a table, components get placements and names, and the boxes of the placed models give
 * a scale that mate preparation and the movement test share. Mates that yield a constraint go to
 * the solver along with the loaded components, and solved placements come back by index. The
 * document is only read until write_back_transforms copies transforms into it, which relies on
 * results and components having the same order. Bad transforms, failed loads and refused mates
 * stay in the state; cancellation or an unknown drag component ends the run.
 */
#include "core/assembly/regen/regen_assembly.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "core/assembly/regen/mate_preparation.hpp"
#include "core/assembly/solver/mate_solve.hpp"
#include "core/assembly/source_loading.hpp"
#include "core/operations/operation_context.hpp"
#include "core/part/values/parameters.hpp"
#include "kernel/core/vector.hpp"

namespace lv::assembly {
namespace {

using solver::RigidTransform;

// |v| below this counts as the gimbal pole when angles are read back.
constexpr double kGimbalLimit = 0.999999999999;
constexpr double kDegreesPerRadian = 57.29577951308232;
// Floor for the box diagonal, so a tiny or point-like assembly does not get a scale near zero.
constexpr double kMinAssemblyScale = 1.0;

// For example 0.30000000000000004 becomes 0.3, and -4e-11 first rounds to -0 and then comes back
// as plain 0.
double rounded(double x) {
  const double r = std::round(x * kWriteBackRounding) / kWriteBackRounding;
  return r == 0.0 ? 0.0 : r;  // never -0
}

// One NaN or infinite coordinate drops the whole point, so a bad vertex cannot spoil the box.
void add_point(api::BoundingBox& box, const core::Point3& p) {
  if (!core::all_finite(p)) return;
  box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
  box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
}

// Two opposite corners are enough because both boxes share the same axes. An empty b must return
// early, as its corners do not bound anything.
api::BoundingBox merge(api::BoundingBox a, const api::BoundingBox& b) {
  if (b.is_empty()) return a;
  add_point(a, b.min);
  add_point(a, b.max);
  return a;
}

// The middle of the union of the bodies' own boxes; the origin when empty.
core::Point3 model_centre(const ComponentModel& model) {
  api::BoundingBox box = api::BoundingBox::empty();
  for (const ModelBody& body : model.bodies) box = merge(box, body.bbox);
  if (box.is_empty()) return {};
  return {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2};
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

// The largest change of a rotation entry is multiplied by the scale to make it a length comparable
// with the translation. At scale 100 an entry change of 1e-15 counts as 1e-13 and is ignored,
// while 1e-13 counts as 1e-11 and is a move.
bool unmoved(const RigidTransform& before, const RigidTransform& after, double scale) {
  double rotation = 0.0;
  for (std::size_t i = 0; i < 9; ++i) rotation = std::max(rotation, std::abs(after.m[i] - before.m[i]));
  const double move = core::magnitude(after.translation() - before.translation());
  return std::max(move, scale * rotation) < kUnmovedTolerance;
}

// Step 6: one result per component, loaded from the table (or directly when
// its source has no entry).
std::vector<ComponentResult> component_results(const AssemblyDocument& document, const LoadingTable& table,
                                               const ComponentLoadingContext& loading,
                                               const std::optional<std::filesystem::path>& base) {
  std::vector<ComponentResult> out;
  out.reserve(document.components.size());
  for (const Component& c : document.components) {
    ComponentResult r;
    r.id = c.id;
    r.color = c.color;
    r.name = c.name.value_or(std::string());
    if (c.material) {
      // A material that does not resolve leaves the field unset and records no error.
      if (auto resolved = part::resolve_material(*c.material)) r.material = std::move(*resolved);
    }
    r.fixed = c.fixed;
    r.transform = c.transform;
    auto placement = placement_from_transform(c.transform);
    if (!placement) {
      r.message = std::move(placement.error());
      // A suppressed component with a bad transform stays suppressed rather than counting as an
      // error, but it keeps the message.
      r.status = c.suppressed ? ComponentStatus::Suppressed : ComponentStatus::Error;
    } else if (c.suppressed) {
      r.status = ComponentStatus::Suppressed;
    } else {
      r.placement = rigid_from_placement(*placement);
      // Only a starting value; both branches below overwrite it.
      SourceOutcome outcome = std::unexpected(std::string());
      auto key = source_key(c.source);
      const auto it = key ? table.find(*key) : table.end();
      if (it != table.end()) {
        // Copied rather than moved, because several components can refer to the same table entry.
        outcome = it->second;
      } else {
        outcome = load_component_source(loading, base, c.source);
      }
      if (outcome) {
        r.model = std::move(*outcome);
        // Messages of a successful load are passed on while the status stays Ok, so a message
        // alone does not mean failure.
        if (!r.model->messages.empty()) r.message = joined(r.model->messages, "; ");
      } else {
        r.status = ComponentStatus::Error;
        r.message = std::move(outcome.error());
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Step 7: unnamed components take their model's name (or their id), with
// "<n>" when several share it.
void name_components(const AssemblyDocument& document, std::vector<ComponentResult>& results) {
  // Counting needs its own pass, since the first of several equal names already has to become
  // "<1>". Two unnamed components of a model called "pin" become "pin <1>" and "pin <2>", while a
  // single one stays "pin". Names given in the document are not counted.
  std::unordered_map<std::string, std::size_t> counts;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (!document.components[i].name && results[i].model) ++counts[results[i].model->name];
  }
  std::unordered_map<std::string, std::size_t> running;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (document.components[i].name) continue;
    ComponentResult& r = results[i];
    const std::string base = r.model ? r.model->name : r.id;
    const auto count = counts.find(base);
    if (count != counts.end() && count->second >= 2) {
      r.name = fmt::format("{} <{}>", base, ++running[base]);
    } else {
      r.name = base;
    }
  }
}

}  // namespace

api::BoundingBox placed_positions_bounds(std::span<const float> p, const RigidTransform& placement) {
  api::BoundingBox box = api::BoundingBox::empty();
  // Testing i + 2 keeps all three reads in range and ignores an incomplete last triple: with 7
  // floats only i = 0 and i = 3 run.
  for (std::size_t i = 0; i + 2 < p.size(); i += 3) {
    add_point(box, solver::apply_point(placement, {static_cast<double>(p[i]), static_cast<double>(p[i + 1]),
                                                   static_cast<double>(p[i + 2])}));
  }
  return box;
}

api::BoundingBox component_bounds(std::span<const ModelBody> bodies, const RigidTransform& placement) {
  api::BoundingBox box = api::BoundingBox::empty();
  for (const ModelBody& body : bodies) {
    // Mesh vertices come first because they give a tighter box under rotation than the turned
    // corners of the body's own box.
    if (!body.mesh.positions.empty()) {
      box = merge(box, placed_positions_bounds(body.mesh.positions, placement));
      continue;
    }
    if (body.bbox.is_empty()) continue;
    // Bits 0, 1 and 2 of the corner number pick max or min for x, y and z, so corner 5 is (max,
    // min, max). All eight are needed, since after a rotation a different corner can become the
    // extreme one.
    for (int corner = 0; corner < 8; ++corner) {
      const core::Point3 c{(corner & 1) ? body.bbox.max.x : body.bbox.min.x,
                           (corner & 2) ? body.bbox.max.y : body.bbox.min.y,
                           (corner & 4) ? body.bbox.max.z : body.bbox.min.z};
      add_point(box, solver::apply_point(placement, c));
    }
  }
  return box;
}

// The pointer refers into the vector passed in, so it lasts only until that vector reallocates or
// goes away.
const Component* find_component(const std::vector<Component>& components, std::string_view id) {
  for (const Component& c : components) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

bool mate_id_exists(const std::vector<Mate>& mates, std::string_view id) {
  return std::ranges::any_of(mates, [&](const Mate& m) { return m.id == id; });
}

Transform transform_from_placement(const RigidTransform& placement, bool as_quaternion) {
  Transform t;
  t.position = {rounded(placement.m[9]), rounded(placement.m[10]), rounded(placement.m[11])};
  const auto R = [&](int i, int j) { return placement.r(i, j); };
  if (as_quaternion) {
    double w = 0, x = 0, y = 0, z = 0;
    // Each branch computes one quaternion component from s / 4 and divides by s for the others.
    // The choice keeps s at 2 or more for a true rotation, so the division stays accurate. The
    // identity has trace 3, giving s = 4 and w = 1; a half turn about z has trace -1 and takes the
    // last branch, giving z = 1 and w = 0.
    const double trace = R(0, 0) + R(1, 1) + R(2, 2);
    if (trace > 0) {
      const double s = 2 * std::sqrt(trace + 1);
      w = s / 4;
      x = (R(2, 1) - R(1, 2)) / s;
      y = (R(0, 2) - R(2, 0)) / s;
      z = (R(1, 0) - R(0, 1)) / s;
    } else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
      const double s = 2 * std::sqrt(1 + R(0, 0) - R(1, 1) - R(2, 2));
      w = (R(2, 1) - R(1, 2)) / s;
      x = s / 4;
      y = (R(0, 1) + R(1, 0)) / s;
      z = (R(0, 2) + R(2, 0)) / s;
    } else if (R(1, 1) > R(2, 2)) {
      const double s = 2 * std::sqrt(1 + R(1, 1) - R(0, 0) - R(2, 2));
      w = (R(0, 2) - R(2, 0)) / s;
      x = (R(0, 1) + R(1, 0)) / s;
      y = s / 4;
      z = (R(1, 2) + R(2, 1)) / s;
    } else {
      const double s = 2 * std::sqrt(1 + R(2, 2) - R(0, 0) - R(1, 1));
      w = (R(1, 0) - R(0, 1)) / s;
      x = (R(0, 2) + R(2, 0)) / s;
      y = (R(1, 2) + R(2, 1)) / s;
      z = s / 4;
    }
    const double length = std::sqrt(w * w + x * x + y * y + z * z);
    if (length > 0) {
      w /= length;
      x /= length;
      y /= length;
      z /= length;
    }
    // q and -q describe the same rotation, so the form with a non-negative w is chosen to keep the
    // written result stable.
    if (w < 0) {
      w = -w;
      x = -x;
      y = -y;
      z = -z;
    }
    // Stored as x, y, z, w, with the scalar last.
    t.quaternion = std::array<double, 4>{rounded(x), rounded(y), rounded(z), rounded(w)};
    return t;
  }
  // Rounding can push the entry slightly beyond 1, where asin would return NaN.
  const double v = std::clamp(-R(2, 0), -1.0, 1.0);
  const double ry = std::asin(v);
  double rx = 0.0;
  double rz = 0.0;
  // The angles are those of Rz * Ry * Rx. Near ry = 90 or -90 degrees the four entries used here
  // shrink towards zero and only a combination of rx and rz is determined, so the other branch
  // holds rx at 0 and puts the whole turn into rz.
  if (std::abs(v) < kGimbalLimit) {
    rx = std::atan2(R(2, 1), R(2, 2));
    rz = std::atan2(R(1, 0), R(0, 0));
  } else {
    rz = std::atan2(-R(0, 1), R(1, 1));
  }
  const std::array<double, 3> angles{rounded(rx * kDegreesPerRadian), rounded(ry * kDegreesPerRadian),
                                     rounded(rz * kDegreesPerRadian)};
  if (angles[0] != 0.0 || angles[1] != 0.0 || angles[2] != 0.0) t.rotation = angles;
  return t;
}

void write_back_transforms(AssemblyDocument& document, const AssemblyRegenState& state) {
  const std::size_t n = std::min(document.components.size(), state.components.size());
  for (std::size_t i = 0; i < n; ++i) {
    const ComponentResult& r = state.components[i];
    // Failed and suppressed components keep the transform they have in the document. For an
    // unmoved component the copy changes nothing, because its result still carries the document's
    // own transform.
    if (r.status == ComponentStatus::Ok && r.model) document.components[i].transform = r.transform;
  }
}

std::expected<AssemblyRegenState, std::string> regen_assembly(const interface::Kernel& kernel,
                                                              const AssemblyDocument& document,
                                                              const ComponentLoadingContext& loading,
                                                              const std::optional<std::filesystem::path>& base,
                                                              const std::optional<DragSpec>& drag) {
  const auto started = std::chrono::steady_clock::now();
  AssemblyRegenState state;
  // Step 1.
  const part::ParameterScope scope = part::evaluate_parameters(document.parameters);
  state.parameter_values.insert(scope.values.begin(), scope.values.end());
  state.parameter_errors = scope.errors;

  // Steps 2 and 3.
  const DistinctSources distinct = distinct_sources(document.components);
  operations::report_stage(fmt::format("loading {} component source(s) for {} component(s)", distinct.keys.size(),
                                       document.components.size()));
  const LoadingTable table = parallel_components(
      distinct.keys, distinct.sources,
      [&](const ComponentSource& source) { return load_component_source(loading, base, source); });

  // Step 4: the one cancellation check of the driver.
  if (operations::operation_cancel_requested()) return std::unexpected(std::string(kRegenCancelledText));
  operations::report_stage("resolving and solving mates");

  // Steps 6 and 7.
  state.components = component_results(document, table, loading, base);
  name_components(document, state.components);

  // Step 8.
  api::BoundingBox all = api::BoundingBox::empty();
  bool any_model = false;
  for (const ComponentResult& r : state.components) {
    if (!r.model) continue;
    any_model = true;
    // These boxes use the placements from the document, before solving, because mate preparation
    // already needs the scale.
    all = merge(all, component_bounds(r.model->bodies, r.placement));
  }
  if (any_model && !all.is_empty()) {
    // A single 100 x 100 x 10 plate gives a diagonal of about 141.8. Coordinates that are finite
    // but huge can still overflow to infinity, in which case the default scale is used.
    state.scale = std::max(core::magnitude(all.max - all.min), kMinAssemblyScale);
    if (!std::isfinite(state.scale)) state.scale = kDefaultAssemblyScale;
  }

  // Step 9.
  SolverComponents solver_components;
  for (const ComponentResult& r : state.components) {
    if (!r.model || r.status != ComponentStatus::Ok) continue;
    // The index is taken before the push, so size() is the position the new entry will get.
    solver_components.index.emplace(r.id, solver_components.list.size());
    solver_components.list.push_back({r.id, r.placement, model_centre(*r.model), r.fixed});
  }

  // Step 10.
  const ComponentResultIndex by_id = index_component_results(state.components);
  solver::SolveProblem problem;
  problem.scale = state.scale;
  // Runs parallel to the document's mates: the position in problem.mates, or nothing when no
  // constraint was made. If the second of three mates is suppressed, it holds 0, nothing, 1.
  std::vector<std::optional<std::size_t>> constraint_of;
  constraint_of.reserve(document.mates.size());
  state.mates.reserve(document.mates.size());
  for (const Mate& mate : document.mates) {
    PreparedMate prepared =
        prepare_mate(kernel, mate, state.components, by_id, solver_components, scope, state.scale);
    if (prepared.constraint) {
      constraint_of.emplace_back(problem.mates.size());
      problem.mates.push_back({mate.id, std::move(*prepared.constraint)});
    } else {
      constraint_of.emplace_back();
    }
    state.mates.push_back(std::move(prepared.result));
  }
  // Copied only after the loop, because preparing a fixed mate can mark its component as fixed in
  // this list.
  problem.components = solver_components.list;

  // Step 11.
  std::optional<solver::SolveDrag> solver_drag;
  if (drag) {
    const auto it = solver_components.index.find(drag->component);
    // Suppressed and failed components are not in the index, so dragging one of them ends here
    // too.
    if (it == solver_components.index.end()) {
      return std::unexpected(fmt::format("no loaded component '{}' to drag", drag->component));
    }
    const RigidTransform& placement = problem.components[it->second].transform;
    // The grab point is turned into the component's own coordinates so that it travels with the
    // component during the solve; the target stays in assembly coordinates. With a translation of
    // (0, 0, 30) and a quarter turn about z, the grab (-2, 1, 33) becomes (1, 2, 3).
    const core::Vector3 local = solver::apply_inverse_direction(placement, drag->grab - core::Point3{placement.m[9], placement.m[10], placement.m[11]});
    solver_drag = solver::SolveDrag{it->second, {local.x, local.y, local.z}, drag->target};
  }
  const solver::SolveResult solved = solver::solve_mates(problem, solver_drag);

  // Step 12.
  apply_solve_statuses(state.mates, constraint_of, solved);
  for (std::size_t i = 0; i < state.components.size(); ++i) {
    ComponentResult& r = state.components[i];
    const auto it = solver_components.index.find(r.id);
    if (it == solver_components.index.end()) continue;
    const std::size_t k = it->second;
    const RigidTransform before = problem.components[k].transform;
    // If the solver returned fewer transforms than components, the starting placement is kept.
    const RigidTransform after = k < solved.transforms.size() ? solved.transforms[k] : before;
    r.placement = after;
    r.fixed = problem.components[k].fixed;
    r.dof = k < solved.freedoms.size() ? solved.freedoms[k] : 0;
    // Rewriting only moved components spares the others the rounding of their written numbers. A
    // moved one keeps its document form, quaternion or angles.
    if (!r.fixed && !unmoved(before, after, state.scale)) {
      r.transform = transform_from_placement(after, document.components[i].transform.quaternion.has_value());
    }
    r.bounds = component_bounds(r.model->bodies, r.placement);
  }
  state.solve = solved.report;

  // Step 13.
  if (problem.mates.empty() &&
      std::ranges::all_of(problem.components, [](const solver::SolverComponent& c) { return c.fixed; })) {
    state.solve.status = solver::SolveStatus::FullyConstrained;
  }
  state.regen_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return state;
}

}  // namespace lv::assembly
