#pragma once
// Points, nearest points and derivatives of intersection curves: the curve
// along which two surfaces meet, kept without a closed form. The point at t
// lies on both surfaces and in the plane through the leader's point L(t)
// normal to L'(t) (the double projection); when that projection finds
// nothing, the point of the intersection nearest to L(t) stands in, and
// finally the leader's own point. Nothing here reports an error: a failed
// search is an empty result and the callers fall back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/derivatives.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/intersection_projection.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/geometry/plane_cylinder.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::geometry {

// The kernel's surfaces, with kernel curves as leaders, as a family of the
// generic projections (intersection_projection.hpp). Other leader kinds
// derive from it and add their own leader operations.
struct KernelSurfaceOps {
  [[nodiscard]] core::Point3 subs(const Surface& s, double u, double v) const;
  [[nodiscard]] SurfaceFirstDerivatives first_ders(const Surface& s, double u, double v) const;
  [[nodiscard]] SurfaceSecondDerivatives second_ders(const Surface& s, double u, double v) const;
  [[nodiscard]] std::pair<core::Vector3, core::Vector3> pair_normals(const Surface& a, double ua, double va,
                                                                     const Surface& b, double ub, double vb) const;
  [[nodiscard]] std::optional<SurfaceParameter> nearest(const Surface& s, core::Point3 p, const SurfaceHint& hint,
                                                        std::size_t trials) const;
  [[nodiscard]] core::Point3 leader_point(const Curve& c, double t) const;
  [[nodiscard]] core::Vector3 leader_der(const Curve& c, double t) const;
  [[nodiscard]] CurveDerivatives<core::Vector3> leader_ders(const Curve& c, std::size_t n, double t) const;
  [[nodiscard]] ParameterRange leader_range(const Curve& c) const;
  [[nodiscard]] SurfaceDerivatives<core::Vector3> surface_ders(const Surface& s, std::size_t n, double u,
                                                               double v) const;
};

// The start state for target `origin`, surface points p0 at (u0, v0) and p1
// at (u1, v1). on_both needs all six coordinates within 1e-6 of the target
// and, when it is finite, the distance to the line where the tangent planes
// meet within 1e-6.
[[nodiscard]] IntersectionStartState intersection_start_state(const Surface& surface0, core::Point3 p0,
                                                              const Surface& surface1, core::Point3 p1,
                                                              core::Point3 origin, double u0, double v0, double u1,
                                                              double v1);

// The unit normals of both surfaces, the first evaluated first.
[[nodiscard]] std::pair<core::Vector3, core::Vector3> intersection_normals_at(const Surface& surface0,
                                                                              SurfaceParameter uv0,
                                                                              const Surface& surface1,
                                                                              SurfaceParameter uv1);

// The point on both surfaces in the plane through `origin` normal to
// `normal`, with optional start parameters; a Newton iteration in
// (u0, v0, u1, v1) with a tangential fallback at the start parameters.
[[nodiscard]] ProjectionResult intersection_double_projection(const Surface& surface0, const SurfaceHint& hint0,
                                                              const Surface& surface1, const SurfaceHint& hint1,
                                                              core::Point3 origin, core::Vector3 normal,
                                                              std::size_t trials);

// The point of the surfaces' intersection nearest to `point` (the foot of the
// perpendicular on the intersection curve); the hints start the searches for
// the feet of `point` on each surface (see intersection_nearest_point_with).
[[nodiscard]] ProjectionResult intersection_nearest_point(const Surface& surface0, const Surface& surface1,
                                                          core::Point3 point, std::size_t trials,
                                                          const SurfaceHint& hint0 = std::nullopt,
                                                          const SurfaceHint& hint1 = std::nullopt);

// The located point at t without end snapping: the double projection from the
// leader's point and tangent, else the nearest point. The projection starts
// from both boundaries' parameters at t where the boundaries cover the
// leader's range and stand near its point there (a file's parameter-space
// curves), else from a search of each surface.
[[nodiscard]] ProjectionResult intersection_curve_locate(const IntersectionCurve& curve, double t);

// The point at t: the leader's end points at the two ends of a closed leader
// range (within 1e-6), else the located point, else the leader's point.
[[nodiscard]] core::Point3 intersection_curve_point(const IntersectionCurve& curve, double t);

// X'(t), along the cross product of the unit normals, scaled to the
// leader's speed; the leader's derivative where nothing is located or the
// surfaces are tangent.
[[nodiscard]] core::Vector3 intersection_curve_der(const IntersectionCurve& curve, double t);

// X(t) to X^(n)(t), n <= 30. Nothing located: the leader's array; tangent
// surfaces: the leader's array with the located point as entry 0. A
// singular order step (leader tangent across the intersection, or a
// singular surface point) leaves that entry and every higher one NaN.
[[nodiscard]] CurveDerivatives<core::Vector3> intersection_curve_ders(const IntersectionCurve& curve, std::size_t n,
                                                                      double t);

// The kernel's surface operations answering again what they answered last
// at the same parameters of the same surface, from a few recent
// evaluations: a walk's next search starts where the last one ended, at the
// points and normals just evaluated there. The answers are the plain
// operations' bit for bit: a NURBS surface's point and unit normal come from
// its first partials where those are known, which one basis pass gives each
// as its separate evaluation does (nurbs_surface_normal_from). Parameters
// match by their bits. One walk's own, not shared between threads.
class RecentSurfaceOps : public KernelSurfaceOps {
 public:
  [[nodiscard]] core::Point3 subs(const Surface& s, double u, double v) const;
  [[nodiscard]] SurfaceFirstDerivatives first_ders(const Surface& s, double u, double v) const;
  [[nodiscard]] std::pair<core::Vector3, core::Vector3> pair_normals(const Surface& a, double ua, double va,
                                                                     const Surface& b, double ub, double vb) const;
  // Whether a NURBS surface's point is evaluated with its first partials
  // (the normals will be asked there).
  void partials_with_points(bool on) { partials_with_points_ = on; }
  [[nodiscard]] bool partials_with_points() const { return partials_with_points_; }
  // The surface's point at (u, v) without a NURBS surface's partials, as
  // subs would give it with them (the same bits), kept as subs keeps it.
  [[nodiscard]] core::Point3 point_alone(const Surface& s, double u, double v) const;
  // The first partials of the surface at exactly these parameters when they
  // are among the recent evaluations; nothing is evaluated.
  [[nodiscard]] std::optional<SurfaceFirstDerivatives> recent_first_ders(const Surface& s, double u, double v) const;
  // Takes `first` as the surface's first partials at (u, v), as first_ders
  // there would have evaluated and kept them (the caller's guarantee: the
  // same bits surface_first_ders gives), leaving a slot that already holds
  // them as it is.
  void remember_first_ders(const Surface& s, double u, double v, const SurfaceFirstDerivatives& first) const;

 private:
  // What a slot holds beside its key; each value is read only under its flag.
  struct Entry {
    bool has_point = false;
    bool has_first = false;
    bool has_normal = false;
    core::Point3 point;
    SurfaceFirstDerivatives first;
    core::Vector3 normal;
  };
  // A walk's step reads both surfaces at its start, each Newton iterate and
  // the converged parameters: enough for one step and the next one's start.
  static constexpr std::size_t kRecent = 8;

  // The slot holding exactly these parameter bits of the surface, or kRecent.
  [[nodiscard]] std::size_t find(const Surface& s, std::uint64_t u, std::uint64_t v) const;
  [[nodiscard]] Entry& entry(const Surface& s, double u, double v) const;
  [[nodiscard]] core::Vector3 normal(const Surface& s, double u, double v) const;

  // The keys lie apart from the values, so that a look-up reads three short
  // arrays (about half the look-ups miss and read every key), the u bits
  // first: they differ between almost all slots.
  mutable std::array<std::uint64_t, kRecent> u_{};
  mutable std::array<std::uint64_t, kRecent> v_{};
  mutable std::array<const Surface*, kRecent> surface_{};
  mutable std::array<Entry, kRecent> recent_{};
  mutable std::size_t next_ = 0;
  bool partials_with_points_ = false;
};

// The recent operations of a walk's points asked alone while the next point
// starts from elsewhere (its boundaries): a Newton iteration's converged
// points are evaluated without their partials (point_alone), which nothing
// reads there. The other operations are RecentSurfaceOps' own, and so are
// the Booleans' walks, which take those alone.
class PointsAloneOps : public RecentSurfaceOps {
 public:
  [[nodiscard]] core::Point3 converged_point(const Surface& s, double u, double v) const {
    return point_alone(s, u, v);
  }
};

// A walk along one intersection curve that is sampled in order (edge
// polylines, quadrature nodes): each point is located by the double
// projection started from the parameters of the walk's last located point,
// a few Newton steps instead of the two whole-surface presearches of a
// start without parameters. Where both boundaries cover the leader's range
// (a file's parameter-space curves), a point starts from their parameters
// at t instead, nearer still, as long as they have led to every point
// before (within the meeting's reach, as intersection_curve_locate takes
// them). The continued point is taken only when it lies
// in the leader's normal plane and strictly nearer to the leader's point
// than the last located point (so it is neither a far branch of the
// intersection nor the start handed back where the surfaces coincide);
// otherwise, and for the first point, the point is located as
// intersection_curve_locate does, except that a leader's point it answers
// as it is (on both surfaces within 1e-6) is taken on to where the
// surfaces meet, within a few times that of it: every point of a walk lies
// where the surfaces meet, the first as the continued ones.
// A walk depends only on its curve and the sequence of parameters asked; it
// refers to the curve, which must outlive it. Along a plane and a cylinder
// side each point is located in closed form where that vouches for the
// general answer (plane_cylinder.hpp): the nearest crossing of the normal
// plane, which the continued iteration lands on as well (also where the
// leader's point lies on both surfaces within 1e-6).
class IntersectionCurveWalk {
 public:
  explicit IntersectionCurveWalk(const IntersectionCurve& curve);

  // The located point at t, as intersection_curve_locate answers it.
  [[nodiscard]] ProjectionResult locate(double t);
  // The point at t, as intersection_curve_point answers it.
  [[nodiscard]] core::Point3 point(double t);
  // The point and X'(t), as intersection_curve_point and
  // intersection_curve_der answer them, from one located point.
  [[nodiscard]] std::pair<core::Point3, core::Vector3> point_and_tangent(double t);
  // The point located last, with its parameters, when it was located at t.
  [[nodiscard]] ProjectionResult located_at(double t) const {
    return last_ && last_t_ == t ? last_ : ProjectionResult{};
  }
  // The first partials of surface `which` (0 or 1) at the parameters of the
  // point located last, when it was located at t and they were evaluated
  // there (as surface_first_ders gives them).
  [[nodiscard]] std::optional<SurfaceFirstDerivatives> located_first_ders(double t, int which) const;

 private:
  [[nodiscard]] std::optional<core::Point3> snapped_end(double t) const;
  // A B-spline leader's point and first `count` - 1 derivatives at t (count
  // 2 or 3), as curve_subs, curve_der and curve_ders give them, from one
  // basis pass (each sum equals its own evaluation bit for bit, whatever
  // the count), kept for the last t asked: a location reads the point and
  // the first derivative, a node's tangent the second as well. Entries past
  // the count are not formed.
  // With `with_boundaries`, where the boundaries are plane B-splines of the
  // leader's own knot vector and length (a file's parameter-space curves
  // read along the leader's parameter), their points at t are formed too,
  // from the leader's basis triangle, each as curve2d_subs gives it bit for
  // bit.
  [[nodiscard]] const std::array<core::Vector3, 3>& leader_ders(double t, std::size_t count,
                                                              bool with_boundaries = false);
  // The boundaries' points at t where leader_ders formed them with the
  // leader's derivatives at t, else none.
  [[nodiscard]] const std::array<core::Point2, 2>* boundary_points(double t) const;
  // Whether leader_ders is to form the boundaries' points with the leader:
  // the next location starts from the boundaries (no plane and cylinder
  // closed form, the boundaries have not missed), unless they are known
  // not to share its basis.
  [[nodiscard]] bool boundary_points_wanted() const {
    return sharing_ != Sharing::Own && !meeting_ && boundaries_cover_ && !boundaries_missed_;
  }
  // Whether the boundaries share the leader's basis, found at the first ask
  // (a walk that never starts from its boundaries does not look).
  [[nodiscard]] bool boundaries_shared() {
    return sharing_ == Sharing::Unknown ? find_sharing() : sharing_ == Sharing::Shared;
  }
  // Out of line, as is the shared evaluation: the walks that take neither
  // keep their leader's evaluation as it was.
  [[gnu::noinline]] bool find_sharing();
  [[gnu::noinline]] void leader_ders_with_boundaries(double t, std::size_t n);

  enum class Sharing : std::uint8_t { Unknown, Shared, Own };
  Sharing sharing_ = Sharing::Unknown;
  std::array<const BsplineCurve<core::Point2>*, 2> shared_boundaries_{};
  std::array<core::Point2, 2> boundary_points_{};
  bool boundary_points_formed_ = false;

  const IntersectionCurve& curve_;
  const BsplineCurve<core::Point3>* bspline_leader_ = nullptr;
  std::optional<std::uint64_t> leader_t_;
  std::size_t leader_count_ = 0;
  std::array<core::Vector3, 3> leader_{};
  // locate's work in one family of operations: ops_, or points_alone_ops_
  // for a point asked alone.
  template <class Ops>
  [[nodiscard]] ProjectionResult locate_with(const Ops& ops, double t);

  RecentSurfaceOps ops_;
  PointsAloneOps points_alone_ops_;
  std::optional<PlaneCylinder> meeting_;
  // Both boundaries are given and reach over the leader's range: a point
  // starts from them, until they first miss one; after that, a point the
  // last one does not lead to.
  bool boundaries_cover_ = false;
  bool boundaries_missed_ = false;
  std::optional<IntersectionPoint> last_;
  double last_t_ = 0.0;
};

// ---- The Boolean operations' record -------------------------------------------------

// A 2D trace as the Boolean operations produce it.
struct BooleanSegment2D {
  core::Point2 p0;
  core::Point2 p1;
};
using BooleanTrace2D = std::variant<BooleanSegment2D, BsplineCurve<core::Point2>, NurbsCurve2D>;

struct BooleanBoundary {
  BooleanTrace2D curve;
  Surface surface;
};

// An intersection curve found by a Boolean operation: optional traces on the
// two surfaces, the surfaces, and a B-spline leader.
struct BooleanIntersectionCurve {
  std::optional<BooleanBoundary> boundary0;
  std::optional<BooleanBoundary> boundary1;
  Surface surface0;
  Surface surface1;
  KnotVec leader_knots;
  std::vector<core::Point3> leader_control_points;
};

[[nodiscard]] ParameterCurve parameter_curve_from_boolean(BooleanBoundary&& boundary);
[[nodiscard]] IntersectionCurve intersection_curve_from_boolean(BooleanIntersectionCurve&& record);

}  // namespace lv::geometry
