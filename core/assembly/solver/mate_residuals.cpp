/*
 * Measures how far placed components are from meeting their mates and moves the free ones to close
 * the gap. RowWriter turns a constraint into rows under the current transforms, evaluate strings
 * the rows of the active mates and then of the drag targets into one list, and jacobian_at
 * differentiates that list numerically, six columns per free component. mate_least_squares feeds
 * both into a damped Gauss-Newton loop that accepts only cost-lowering steps, and
 * solve_mates_with_restarts repeats it from turned starting poses when the first solve does not
 * converge. Row order is the shared contract: the Jacobian relies on the offsets and counts
 * recorded by evaluate.
 */
#include "core/assembly/solver/mate_residuals.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include "kernel/adapter/face_distances.hpp"

namespace lv::assembly::solver {

namespace {

using core::Point3;
using core::Vector3;

// Finite differences step this fraction of the scale.
constexpr double kDifferenceStep = 1e-6;
// Residual tolerances as fractions of the scale: converged, and the early
// stop of a strict solve.
constexpr double kConvergedTolerance = 1e-6;
// With a scale of 100 mm, a solve counts as converged at 1e-4 mm but keeps iterating until 1e-8
// mm, unless it stops making progress first.
constexpr double kEarlyStopTolerance = 1e-10;
// Levenberg-Marquardt damping: first value, floor and cap relative to the
// largest diagonal entry of JᵀJ; the factors after an accepted and a failed
// try; the tries per iteration and the iterations per solve.
constexpr double kFirstDamping = 1e-8;
constexpr double kDampingFloor = 1e-12;
constexpr double kDampingCap = 1e20;
constexpr double kDampingDecrease = 0.2;
constexpr double kDampingIncrease = 10.0;
// Starting at the floor of 1e-12, about 32 tenfold increases reach the cap of 1e20, so forty tries
// leave room for the cap to end a hopeless iteration.
constexpr int kTriesPerIteration = 40;
constexpr std::size_t kMaxIterations = 200;
constexpr double kMinDiagonal = 1e-300;
// An accepted step that lowers the cost by no more than this fraction ends
// the solve.
constexpr double kStagnation = 1e-15;
// Vectors this short (or not finite) are replaced by a fixed one.
constexpr double kMinLength = 1e-12;
// Restarts: the anchors' weight and the three fixed rotation vectors.
constexpr double kAnchorWeight = 0.001;
// Rotation vectors in radians, of about 21°, 24° and 33°. Being constants, they make a failed
// solve restart the same way on each run.
constexpr std::array<Vector3, 3> kRestartRotations{Vector3{0.31, 0.17, 0.11}, Vector3{-0.23, 0.29, -0.19},
                                                   Vector3{0.13, -0.37, 0.41}};
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The finite test comes first because an infinite length would pass the comparison and then turn
// the normalised vector into zeros or NaN.
bool usable_length(double length) { return std::isfinite(length) && length > kMinLength; }

// Empty for a primitive without a direction, such as a point; the gear and rack rows are then left
// out.
std::optional<Vector3> direction_if_any(const MatePrimitive& p) {
  if (const auto* plane = std::get_if<MatePlane>(&p)) return plane->normal;
  if (const auto* axis = std::get_if<MateAxis>(&p)) return axis->direction;
  if (const auto* circle = std::get_if<MateCircle>(&p)) return circle->normal;
  return std::nullopt;
}

// x − 2π·n into (−π, π]; exactly π stays π.
double wrap_angle(double x) {
  // fmod keeps the sign of x and gives a value within one turn of zero, so a single correction by
  // 2π is enough: 4 becomes 4 − 6.283 = −2.283, and −4 becomes 2.283.
  const double y = std::fmod(x, kTwoPi);
  if (y > std::numbers::pi) return y - kTwoPi;
  if (y < -std::numbers::pi) return y + kTwoPi;
  return y;
}

void push_point_gap(std::vector<double>& rows, const Point3& p, const Point3& q) {
  rows.push_back(p.x - q.x);
  rows.push_back(p.y - q.y);
  rows.push_back(p.z - q.z);
}

// The components a constraint reads, in a fixed order (repeats allowed).
void constraint_components(const MateConstraint& constraint, std::vector<std::size_t>& out) {
  out.clear();
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        // The branches must name each index that RowWriter uses for the same constraint. One left
        // out here would escape the bounds check and would also lose its Jacobian entries.
        if constexpr (std::is_same_v<T, WidthConstraint>) {
          for (const PlacedReference& r : c.refs) out.push_back(r.component);
        } else if constexpr (std::is_same_v<T, SymmetricConstraint>) {
          out.insert(out.end(), {c.a, c.b, c.c});
        } else {
          out.insert(out.end(), {c.a, c.b});
        }
      },
      constraint);
}

// Visitor with one overload per constraint kind, each appending its rows for the given transforms.
// It keeps only references and a span, so the problem, the transforms and the row vector must
// outlive it. The component indices are used unchecked here; append_mate_rows validates them
// before visiting.
class RowWriter {
 public:
  RowWriter(const SolveProblem& problem, std::span<const RigidTransform> transforms, std::vector<double>& rows)
      : problem_(problem), t_(transforms), rows_(rows) {}

  // The refusal is dropped on purpose: a refused pair appends nothing, so the mate simply
  // contributes no rows to the solve.
  void operator()(const PairConstraint& c) {
    (void)append_pair_residuals(rows_, c.type, world(c.a, c.prim_a), world(c.b, c.prim_b), c.flip, c.value,
                                scale());
  }

  void operator()(const LockConstraint& c) {
    // The pose b would have if it were still locked to a: a's current placement combined with the
    // stored relative one.
    const RigidTransform x = apply_rigid_transform(t_[c.a], c.relative);
    const Point3 pivot = problem_.components[c.b].pivot;
    const double s = scale();
    // Three points not on one line fix a rigid pose, so nine zero rows mean the two placements
    // agree. Setting the extra points one scale length from the pivot turns a rotation error into
    // a length comparable with the translation error: 0.01 rad at scale 100 shows up as about 1
    // mm.
    for (const Point3& p : {pivot, pivot + Vector3{s, 0.0, 0.0}, pivot + Vector3{0.0, s, 0.0}}) {
      push_point_gap(rows_, apply_point(t_[c.b], p), apply_point(x, p));
    }
  }

  void operator()(const LimitConstraint& c) {
    const std::size_t before = rows_.size();
    const auto measured = append_limit_measure(rows_, c.type, world(c.a, c.prim_a), world(c.b, c.prim_b), c.flip,
                                               scale());
    if (!measured) {
      // Cuts back to the length on entry, so a refused limit leaves no partial rows behind.
      rows_.resize(before);
      return;
    }
    const double v = *measured;
    // Stays zero inside the limits and is signed outside them: with limits 10 and 20, a measured 8
    // gives −2, 23 gives 3 and 15 gives 0.
    double e = 0.0;
    if (c.min && *c.min > v) {
      e = v - *c.min;
    } else if (c.max && v > *c.max) {
      e = v - *c.max;
    }
    // Pushed even when the limit is slack, so the row count does not change as the value crosses a
    // bound; jacobian_at drops a column whose counts differ from the base. An angle excess is
    // converted from degrees to a length: 1° at scale 100 becomes about 1.745 mm.
    rows_.push_back(c.type == MateKind::Angle ? e * kRadiansPerDegree * scale() : e);
  }

  void operator()(const GearConstraint& c) {
    const auto da = direction_if_any(c.axis_a);
    const auto db = direction_if_any(c.axis_b);
    if (!da || !db) return;
    const double theta_a = axis_rotation_angle(t_[c.a], c.reference_a, *da);
    double theta_b = axis_rotation_angle(t_[c.b], c.reference_b, *db);
    // Each angle is measured about its own world axis. When the axes point against each other,
    // negating one expresses both turns in the same sense, so the row does not depend on which way
    // an axis was picked.
    if (core::dot(apply_direction(t_[c.a], *da), apply_direction(t_[c.b], *db)) < 0.0) theta_b = -theta_b;
    const double r = c.flip ? -c.ratio : c.ratio;
    // Zero when b turns by −r times a's angle: with ratio 2 and a turned 0.5 rad, b must stand at
    // −1.0 rad. Wrapping makes a jump of theta_b by a whole turn at ±π invisible in the row.
    rows_.push_back(wrap_angle(r * theta_a + theta_b) * scale());
  }

  void operator()(const RackPinionConstraint& c) {
    const auto da = direction_if_any(c.pinion);
    if (!da) return;
    Point3 p;
    Vector3 d;
    if (const auto* axis = std::get_if<MateAxis>(&c.rack)) {
      p = axis->origin;
      d = axis->direction;
    } else if (const auto* circle = std::get_if<MateCircle>(&c.rack)) {
      p = circle->centre;
      d = circle->normal;
    } else {
      return;
    }
    const double theta_a = axis_rotation_angle(t_[c.a], c.reference_a, *da);
    const Point3 now = apply_point(t_[c.b], p);
    const Point3 ref = apply_point(c.reference_b, p);
    const double v = c.flip ? -c.travel : c.travel;
    // Rack displacement since the reference pose, along the rack direction of that pose, minus the
    // travel the pinion's angle calls for. With a travel of 10 mm per turn and the pinion at a
    // quarter turn, the rack must have moved 2.5 mm. The angle lies between −π and π, so it is
    // read as at most half a turn from the reference.
    rows_.push_back(core::dot(apply_direction(c.reference_b, d), now - ref) - theta_a * v / kTwoPi);
  }

  void operator()(const CamConstraint& c) {
    // A missing or empty mesh gives no rows; the check also guarantees that the search below finds
    // a triangle, so kept can be dereferenced.
    if (!c.mesh || c.mesh->empty()) return;
    Point3 p;
    double r = 0.0;
    if (const auto* point = std::get_if<MatePoint>(&c.follower)) {
      p = point->position;
      r = point->radius.value_or(0.0);
    } else if (const auto* circle = std::get_if<MateCircle>(&c.follower)) {
      p = circle->centre;
      r = circle->radius;
    } else {
      return;
    }
    const RigidTransform& ta = t_[c.a];
    // The follower's centre is brought into the cam's own coordinates, so the mesh can be used as
    // stored instead of transforming each triangle at every evaluation. Rigid motion keeps
    // distances, so the result is still in mm.
    const Point3 q = core::to_point(apply_inverse_direction(ta, apply_point(t_[c.b], p) - core::to_point(ta.translation())));
    const CamTriangle* kept = nullptr;
    Point3 kept_x;
    double kept_d2 = 0.0;
    for (const CamTriangle& tri : *c.mesh) {
      const Point3 x = adapter::closest_point_on_triangle(q, tri[0], tri[1], tri[2]);
      const double d2 = core::distance2(q, x);
      // Strictly nearer replaces, so the first of equal triangles is kept.
      if (!kept || d2 < kept_d2) {
        kept = &tri;
        kept_x = x;
        kept_d2 = d2;
      }
    }
    // The normal follows the triangle's vertex order, which therefore decides the side that counts
    // as positive. A degenerate triangle falls back to +z rather than dividing by almost zero.
    Vector3 n = core::cross((*kept)[1] - (*kept)[0], (*kept)[2] - (*kept)[0]);
    const double length = core::magnitude(n);
    n = usable_length(length) ? n / length : Vector3{0.0, 0.0, 1.0};
    double d = std::sqrt(kept_d2);
    if (core::dot(n, q - kept_x) < 0.0) d = -d;
    // The signed distance of the centre must equal the radius: a centre 7 mm out with radius 5
    // leaves 2. With flip the target is −r, so the follower touches from the other side. A point
    // without a radius uses 0 and must lie on the surface.
    rows_.push_back(d - (c.flip ? -r : r));
  }

  void operator()(const SymmetricConstraint& c) {
    (void)append_symmetric_residuals(rows_, world(c.a, c.prim_a), world(c.b, c.prim_b), world(c.c, c.prim_c),
                                     scale());
  }

  void operator()(const WidthConstraint& c) {
    (void)append_width_residuals(rows_, world(c.refs[0].component, c.refs[0].primitive),
                                 world(c.refs[1].component, c.refs[1].primitive),
                                 world(c.refs[2].component, c.refs[2].primitive),
                                 world(c.refs[3].component, c.refs[3].primitive), scale());
  }

 private:
  double scale() const { return problem_.scale; }
  MatePrimitive world(std::size_t index, const MatePrimitive& p) const { return transform_primitive(t_[index], p); }

  const SolveProblem& problem_;
  std::span<const RigidTransform> t_;
  std::vector<double>& rows_;
};

// Whether every component the constraint names exists: a mate naming one
// that does not gives no rows rather than reading past the list.
bool indices_valid(const SolveProblem& problem, const MateConstraint& constraint) {
  std::vector<std::size_t> comps;
  constraint_components(constraint, comps);
  return std::all_of(comps.begin(), comps.end(), [&](std::size_t i) { return i < problem.components.size(); });
}

void append_mate_rows(const SolveProblem& problem, const SolverMate& mate, std::span<const RigidTransform> t,
                      std::vector<double>& rows) {
  // A transform list of the wrong length is turned away as well, because RowWriter indexes it with
  // component numbers checked only against the problem.
  if (t.size() != problem.components.size() || !indices_valid(problem, mate.constraint)) return;
  std::visit(RowWriter(problem, t, rows), mate.constraint);
}

// Three rows pull the grabbed point, given in component coordinates, towards its world target. The
// weight multiplies the rows, so it enters the cost squared: 0.001 makes a 1 mm gap cost 1e-6.
void append_drag_rows(std::span<const RigidTransform> t, const DragTarget& target, double weight,
                      std::vector<double>& rows) {
  if (target.component >= t.size()) return;
  const Point3 at = apply_point(t[target.component], target.grab);
  rows.push_back(weight * (at.x - target.target.x));
  rows.push_back(weight * (at.y - target.target.y));
  rows.push_back(weight * (at.z - target.target.z));
}

// The residuals with where each mate's and each drag target's rows begin,
// so that a difference step re-evaluates only what the moved component
// touches.
struct Evaluation {
  // The list holds one owner per row, the index of its mate or kNoMate for a drag row;
  // selected_max uses it to tell the two apart.
  ResidualList list;
  std::vector<std::size_t> mate_start;   // per mate
  std::vector<std::size_t> mate_count;   // per mate (0 when inactive)
  std::vector<std::size_t> drag_start;   // per drag target
  std::vector<std::size_t> drag_count;
};

// A mask shorter than the mate list leaves the remaining mates inactive.
bool is_active(std::span<const std::uint8_t> active, std::size_t m) { return m < active.size() && active[m] != 0; }

Evaluation evaluate(const SolveProblem& problem, std::span<const RigidTransform> t, std::span<const std::uint8_t> active,
                    const DragSet* drag) {
  Evaluation e;
  const std::size_t mates = problem.mates.size();
  e.mate_start.assign(mates, 0);
  e.mate_count.assign(mates, 0);
  auto& rows = e.list.rows;
  for (std::size_t m = 0; m < mates; ++m) {
    // Recorded before the activity test, so an inactive mate still has a valid start, with a count
    // of zero.
    e.mate_start[m] = rows.size();
    if (!is_active(active, m)) continue;
    append_mate_rows(problem, problem.mates[m], t, rows);
    e.mate_count[m] = rows.size() - e.mate_start[m];
    // resize fills only the newly added entries, so exactly the rows this mate just appended get m
    // as owner.
    e.list.owners.resize(rows.size(), m);
  }
  if (drag) {
    for (const DragTarget& target : drag->targets) {
      e.drag_start.push_back(rows.size());
      append_drag_rows(t, target, drag->weight, rows);
      e.drag_count.push_back(rows.size() - e.drag_start.back());
    }
    e.list.owners.resize(rows.size(), kNoMate);
  }
  return e;
}

double sum_of_squares(const std::vector<double>& rows) {
  double e = 0.0;
  for (const double r : rows) e += r * r;
  return e;
}

// The largest |row| over the selected rows (all when strict, else the rows
// owned by a mate); NaN when any of them is NaN, so that it never passes a
// tolerance test.
double selected_max(const std::vector<double>& rows, const std::vector<std::size_t>& owners, bool strict) {
  // With nothing selected the result stays 0, which passes the tolerance tests: a problem without
  // mate rows counts as solved.
  double m = 0.0;
  const std::size_t n = std::min(rows.size(), owners.size());
  for (std::size_t j = 0; j < n; ++j) {
    if (!strict && owners[j] == kNoMate) continue;
    const double a = std::fabs(rows[j]);
    // std::max would not carry the NaN on, since a comparison with NaN is false and m would be
    // kept.
    if (std::isnan(a)) return a;
    m = std::max(m, a);
  }
  return m;
}

// Entries 0 to 2 of the step are a world translation, 3 to 5 a rotation vector multiplied by the
// scale, so the six unknowns are all lengths of similar effect. At scale 100 a rotational entry of
// 1 means 0.01 rad. The turn is about the pivot's current world position, which it leaves in
// place, so only the first three entries move the pivot.
RigidTransform step_component(const RigidTransform& t, const Point3& pivot, double scale, const double* step) {
  const Vector3 omega = Vector3{step[3], step[4], step[5]} / scale;
  const Point3 centre = apply_point(t, pivot);
  RigidTransform out = rotate_about(t, rotation_of_vector(omega), centre);
  out.m[9] += step[0];
  out.m[10] += step[1];
  out.m[11] += step[2];
  return out;
}

// Gram-Schmidt on the rotation part: the first triple keeps its direction, the second loses its
// component along the first, and the third is rebuilt as their cross product, which keeps the
// frame right-handed. Without it, rounding from many multiplied steps would build up into scaling
// and shear.
void orthonormalise(RigidTransform& t) {
  Vector3 r0{t.m[0], t.m[1], t.m[2]};
  Vector3 r1{t.m[3], t.m[4], t.m[5]};
  const double l0 = core::magnitude(r0);
  r0 = usable_length(l0) ? r0 / l0 : Vector3{1.0, 0.0, 0.0};
  r1 = r1 - core::dot(r1, r0) * r0;
  const double l1 = core::magnitude(r1);
  r1 = usable_length(l1) ? r1 / l1 : Vector3{0.0, 1.0, 0.0};
  const Vector3 r2 = core::cross(r0, r1);
  t.m[0] = r0.x, t.m[1] = r0.y, t.m[2] = r0.z;
  t.m[3] = r1.x, t.m[4] = r1.y, t.m[5] = r1.z;
  t.m[6] = r2.x, t.m[7] = r2.y, t.m[8] = r2.z;
}

// Central differences, stored row by row with six columns per entry of free. The base evaluation
// must come from the same transforms, mask and drag set, because its starts and counts decide
// where the differences are written. Entries for mates that a component does not touch stay zero
// without being evaluated.
Jacobian jacobian_at(const SolveProblem& problem, std::span<const RigidTransform> transforms,
                     std::span<const std::size_t> free, std::span<const std::uint8_t> active, const DragSet* drag,
                     const Evaluation& base) {
  Jacobian jac;
  jac.residuals = base.list;
  const std::size_t n = 6 * free.size();
  const std::size_t rows = base.list.rows.size();
  jac.columns = n;
  jac.values.assign(rows * n, 0.0);
  if (transforms.size() != problem.components.size()) return jac;
  // A translation entry moves by this length and a rotation entry turns by 1e-6 rad, since
  // step_component divides by the scale.
  const double h = kDifferenceStep * problem.scale;

  // The active mates and drag targets each free component moves.
  std::vector<std::vector<std::size_t>> mates_of(problem.components.size());
  std::vector<std::size_t> comps;
  for (std::size_t m = 0; m < problem.mates.size(); ++m) {
    if (!is_active(active, m) || base.mate_count[m] == 0) continue;
    constraint_components(problem.mates[m].constraint, comps);
    std::sort(comps.begin(), comps.end());
    // A mate may name one component in several references. Listing it twice would evaluate its
    // rows twice and write the same Jacobian entries again.
    comps.erase(std::unique(comps.begin(), comps.end()), comps.end());
    for (const std::size_t c : comps) {
      if (c < mates_of.size()) mates_of[c].push_back(m);
    }
  }

  // Working copy in which only one component is displaced at a time; it is put back before the
  // next unknown is tried.
  std::vector<RigidTransform> moved(transforms.begin(), transforms.end());
  std::vector<double> plus;
  std::vector<double> minus;
  std::vector<double> scratch;
  // Rows of one side of the difference, mate by mate then drag by drag;
  // false when a mate or target gives a different number of rows.
  const auto side = [&](std::size_t k, std::vector<double>& out) {
    out.clear();
    for (const std::size_t m : mates_of[k]) {
      scratch.clear();
      append_mate_rows(problem, problem.mates[m], moved, scratch);
      // A changed count would shift the later rows against the base layout, so the whole side is
      // given up.
      if (scratch.size() != base.mate_count[m]) return false;
      out.insert(out.end(), scratch.begin(), scratch.end());
    }
    if (drag) {
      for (std::size_t d = 0; d < drag->targets.size(); ++d) {
        if (drag->targets[d].component != k) continue;
        scratch.clear();
        append_drag_rows(moved, drag->targets[d], drag->weight, scratch);
        if (scratch.size() != base.drag_count[d]) return false;
        out.insert(out.end(), scratch.begin(), scratch.end());
      }
    }
    return true;
  };

  for (std::size_t f = 0; f < free.size(); ++f) {
    const std::size_t k = free[f];
    if (k >= transforms.size()) continue;
    const Point3 pivot = problem.components[k].pivot;
    for (std::size_t v = 0; v < 6; ++v) {
      std::array<double, 6> step{};
      step[v] = h;
      moved[k] = step_component(transforms[k], pivot, problem.scale, step.data());
      const bool plus_ok = side(k, plus);
      step[v] = -h;
      moved[k] = step_component(transforms[k], pivot, problem.scale, step.data());
      const bool minus_ok = side(k, minus);
      moved[k] = transforms[k];
      // The column stays zero for this unknown: a difference between lists of unequal layout would
      // mix rows of different mates.
      if (!plus_ok || !minus_ok) continue;
      const std::size_t column = 6 * f + v;
      std::size_t at = 0;
      // Copies consecutive differences to the rows' places in the full list. The calls must visit
      // mates and then drag targets in the same order as side, because at simply runs on through
      // plus and minus.
      const auto put = [&](std::size_t start, std::size_t count) {
        for (std::size_t j = 0; j < count; ++j, ++at) {
          jac.values[(start + j) * n + column] = (plus[at] - minus[at]) / (2.0 * h);
        }
      };
      for (const std::size_t m : mates_of[k]) put(base.mate_start[m], base.mate_count[m]);
      if (drag) {
        for (std::size_t d = 0; d < drag->targets.size(); ++d) {
          if (drag->targets[d].component == k) put(base.drag_start[d], base.drag_count[d]);
        }
      }
    }
  }
  return jac;
}

// Applies one block of six numbers per free component, each relative to the transforms passed in.
// Components that are not free are copied unchanged, as are those whose block is incomplete.
std::vector<RigidTransform> step_all(const SolveProblem& problem, std::span<const RigidTransform> transforms,
                                     std::span<const std::size_t> free, std::span<const double> step) {
  std::vector<RigidTransform> out(transforms.begin(), transforms.end());
  for (std::size_t f = 0; f < free.size() && 6 * f + 5 < step.size(); ++f) {
    const std::size_t k = free[f];
    if (k >= out.size() || k >= problem.components.size()) continue;
    out[k] = step_component(transforms[k], problem.components[k].pivot, problem.scale, step.data() + 6 * f);
  }
  return out;
}

}  // namespace

ResidualList mate_residuals(const SolveProblem& problem, std::span<const RigidTransform> transforms,
                            std::span<const std::uint8_t> active, const DragSet* drag) {
  return evaluate(problem, transforms, active, drag).list;
}

Jacobian mate_jacobian(const SolveProblem& problem, std::span<const RigidTransform> transforms,
                       std::span<const std::size_t> free, std::span<const std::uint8_t> active, const DragSet* drag) {
  return jacobian_at(problem, transforms, free, active, drag, evaluate(problem, transforms, active, drag));
}

// The result is not orthonormalised here; the solver does that itself on its trial poses.
std::vector<RigidTransform> apply_component_steps(const SolveProblem& problem,
                                                  std::span<const RigidTransform> transforms,
                                                  std::span<const std::size_t> free, std::span<const double> step) {
  return step_all(problem, transforms, free, step);
}

// Signed angle by which the placement has turned about its current world axis since the reference,
// in [−π, π]. It follows a vector u perpendicular to a. With a = z, an identity reference and a
// quarter turn about z, u is y, it is carried to −x, and atan2(1, 0) gives π/2. The projection
// below assumes that a has unit length.
double axis_rotation_angle(const RigidTransform& placement, const RigidTransform& reference, const Vector3& a) {
  // Picks a coordinate axis that is clearly not parallel to a, so the cross product cannot vanish
  // for a unit vector.
  const Vector3 e = std::fabs(a.x) < 0.9 ? Vector3{1.0, 0.0, 0.0} : Vector3{0.0, 1.0, 0.0};
  Vector3 u = core::cross(a, e);
  const double ul = core::magnitude(u);
  u = usable_length(ul) ? u / ul : Vector3{0.0, 0.0, 1.0};
  const Vector3 w = apply_direction(placement, a);
  Vector3 vref = apply_direction(reference, u);
  // Projects the reference vector onto the plane across the current axis, so that a tilt of the
  // axis between the two poses is not read as a turn about it.
  vref = vref - core::dot(vref, w) * w;
  const double vl = core::magnitude(vref);
  // If the projection vanishes, the current vector serves as its own reference and the angle comes
  // out as 0.
  vref = usable_length(vl) ? vref / vl : apply_direction(placement, u);
  const Vector3 vcur = apply_direction(placement, u);
  return std::atan2(core::dot(w, core::cross(vref, vcur)), core::dot(vref, vcur));
}

// Ascending indices; their position in this list, not the component number, selects the block of
// six columns and step entries.
std::vector<std::size_t> free_component_indices(std::span<const SolverComponent> components) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (!components[i].fixed) out.push_back(i);
  }
  return out;
}

// Levenberg-Marquardt on the sum of squared rows. Strict makes the drag rows count in the early
// stop and in converged; otherwise only mate rows do. Since a step is accepted only if it lowers
// the cost, the returned pose never has a higher cost than the start.
SolveOutcome mate_least_squares(const SolveProblem& problem, std::span<const RigidTransform> start,
                                std::span<const std::uint8_t> active, const DragSet* drag, bool strict) {
  const std::vector<std::size_t> free =
      start.size() == problem.components.size() ? free_component_indices(problem.components) : std::vector<std::size_t>{};
  const std::size_t n = 6 * free.size();
  const double s = problem.scale;
  SolveOutcome out;
  out.transforms.assign(start.begin(), start.end());
  Evaluation current = evaluate(problem, out.transforms, active, drag);
  double cost = sum_of_squares(current.list.rows);
  const std::vector<std::size_t> owners = current.list.owners;
  // In a drag that is not strict, the mates may already hold while the grabbed point is still far
  // from its target, so small mate rows must not end the solve.
  const bool early_stop = strict || drag == nullptr;

  if (n > 0) {
    double lambda = 0.0;
    bool first = true;
    Eigen::MatrixXd normal(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
    Eigen::VectorXd gradient(static_cast<Eigen::Index>(n));
    std::vector<std::size_t> nonzero;
    while (true) {
      if (early_stop && selected_max(current.list.rows, owners, strict) <= kEarlyStopTolerance * s) break;
      if (!std::isfinite(cost)) break;
      const Jacobian jac = jacobian_at(problem, out.transforms, free, active, drag, current);
      normal.setZero();
      gradient.setZero();
      const std::size_t rows = jac.residuals.rows.size();
      for (std::size_t j = 0; j < rows; ++j) {
        const double* row = jac.values.data() + j * n;
        // A row usually depends on a few components only, so summing over its nonzero columns
        // avoids most of the n² products per row.
        nonzero.clear();
        for (std::size_t c = 0; c < n; ++c) {
          if (row[c] != 0.0) nonzero.push_back(c);
        }
        const double r = jac.residuals.rows[j];
        for (const std::size_t p : nonzero) {
          gradient(static_cast<Eigen::Index>(p)) += row[p] * r;
          for (const std::size_t q : nonzero) {
            normal(static_cast<Eigen::Index>(p), static_cast<Eigen::Index>(q)) += row[p] * row[q];
          }
        }
      }
      ++out.iterations;

      double largest = 0.0;
      for (std::size_t c = 0; c < n; ++c) {
        const double d = normal(static_cast<Eigen::Index>(c), static_cast<Eigen::Index>(c));
        if (!std::isnan(d)) largest = std::max(largest, d);
      }
      // Keeps the damping above zero even when the matrix is entirely zero, so the factorisation
      // can still succeed.
      largest = std::max(largest, kMinDiagonal);
      const double floor = kDampingFloor * largest;
      const double cap = kDampingCap * largest;
      if (first) lambda = kFirstDamping * largest;
      first = false;
      lambda = std::max(lambda, floor);

      bool accepted = false;
      bool give_up = false;
      double old_cost = cost;
      for (int attempt = 0; attempt < kTriesPerIteration; ++attempt) {
        Eigen::MatrixXd damped = normal;
        // Redundant mates or remaining freedoms make JᵀJ singular; the added diagonal makes it
        // positive definite. A larger lambda also shortens the step and turns it towards the
        // negative gradient.
        damped.diagonal().array() += lambda;
        bool ok = damped.allFinite();
        Eigen::VectorXd delta;
        if (ok) {
          const Eigen::LLT<Eigen::MatrixXd> llt(damped);
          ok = llt.info() == Eigen::Success;
          if (ok) {
            // The factor's diagonal is checked as well, since a zero or non-finite pivot would
            // spoil the solution.
            const auto diagonal = llt.matrixLLT().diagonal();
            ok = (diagonal.array() > 0.0).all() && diagonal.allFinite();
          }
          if (ok) {
            delta = llt.solve(-gradient);
            ok = delta.allFinite();
          }
        }
        if (ok) {
          // Each try starts from the last accepted pose, so a failed one leaves nothing to undo;
          // only lambda differs, and the Jacobian is reused.
          std::vector<RigidTransform> trial =
              step_all(problem, out.transforms, free, std::span<const double>(delta.data(), n));
          for (const std::size_t k : free) orthonormalise(trial[k]);
          Evaluation next = evaluate(problem, trial, active, drag);
          const double next_cost = sum_of_squares(next.list.rows);
          // A non-finite cost counts as a failed try, and an equal cost is refused too, so the
          // loop cannot wander between equally good poses.
          if (std::isfinite(next_cost) && next_cost < cost) {
            lambda = std::max(kDampingDecrease * lambda, floor);
            old_cost = cost;
            out.transforms = std::move(trial);
            current = std::move(next);
            cost = next_cost;
            accepted = true;
            break;
          }
        }
        lambda *= kDampingIncrease;
        // Written as a negated comparison so that a NaN lambda also ends the tries.
        if (!(lambda <= cap)) {
          give_up = true;
          break;
        }
      }
      if (give_up || !accepted) break;
      if (old_cost - cost <= kStagnation * old_cost) break;
      if (out.iterations >= kMaxIterations) break;
    }
  }
  out.converged = selected_max(current.list.rows, owners, strict) <= kConvergedTolerance * s;
  return out;
}

SolveOutcome solve_mates_with_restarts(const SolveProblem& problem, std::span<const RigidTransform> start,
                                       std::span<const std::uint8_t> active) {
  SolveOutcome first = mate_least_squares(problem, start, active, nullptr, false);
  const std::vector<std::size_t> free = free_component_indices(problem.components);
  if (first.converged || free.empty() || start.size() != problem.components.size()) return first;
  const double s = problem.scale;
  DragSet anchors;
  anchors.weight = kAnchorWeight;
  for (const std::size_t k : free) {
    const Point3 pivot = problem.components[k].pivot;
    // Three points per free component hold both its position and its orientation near the start,
    // as in the lock rows.
    for (const Point3& p : {pivot, pivot + Vector3{s, 0.0, 0.0}, pivot + Vector3{0.0, s, 0.0}}) {
      anchors.targets.push_back({k, p, apply_point(start[k], p)});
    }
  }
  std::size_t iterations = first.iterations;
  for (const Vector3& rho : kRestartRotations) {
    const RigidTransform rotation = rotation_of_vector(rho);
    std::vector<RigidTransform> rotated(start.begin(), start.end());
    for (const std::size_t k : free) {
      rotated[k] = rotate_about(start[k], rotation, apply_point(start[k], problem.components[k].pivot));
    }
    // The turned pose is only a new starting point: the weak anchors draw the components back
    // towards their original places while the mates are being met.
    const SolveOutcome held = mate_least_squares(problem, rotated, active, &anchors, false);
    // Solving again without anchors removes their small pull from the mates. Only this second
    // result is tested for convergence.
    const SolveOutcome polished = mate_least_squares(problem, held.transforms, active, nullptr, false);
    iterations += held.iterations + polished.iterations;
    // The first restart that converges wins, and the count includes the iterations of the earlier
    // attempts.
    if (polished.converged) return {polished.transforms, iterations, true};
  }
  // When no restart converges, the pose of the plain first solve is returned, not that of the last
  // restart.
  return {std::move(first.transforms), iterations, false};
}

}  // namespace lv::assembly::solver
