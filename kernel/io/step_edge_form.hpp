#pragma once
// How the STEP writer writes one edge: its curve in space as the entity a
// reader recognises (a line, a circle or an ellipse where the curve is one,
// otherwise its B-spline, with an intersection curve, or a spline that
// stands off either of its two analytic surfaces, fitted within the
// writer's tolerance through the points where its two surfaces meet), and
// its curve in the parameters of every face it bounds (PCURVE), all under
// one SURFACE_CURVE, or SEAM_CURVE for an edge that one face uses twice.
//
// A parameter-space curve lies on the face's surface as the file writes it
// (a plane, cylinder, cone, sphere or torus in the frame the file gives it,
// or a B-spline net) and follows the same parameter as the curve in space,
// as a reader expects: a straight line in the parameters where the edge is
// a ruling, a meridian or a parallel of its surface; the projection itself
// on a plane; otherwise the spline through the edge's points found in the
// surface's parameters, fitted until it stays within the writer's tolerance
// of the curve in space.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/interpolation.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/io/step_export_curve.hpp"
#include "kernel/io/step_writer_values.hpp"

namespace lv::geometry {
struct SplineKnotStarts;
}  // namespace lv::geometry

namespace lv::io {

// The largest distance allowed, at samples between the fitted points,
// between a written curve and the curve it stands for: this fraction of the
// curve's extent plus the fit floor of its model's size (step_fit_floor: a
// millimetre, or a smaller model's size).
inline constexpr double kStepFitTolerance = 1e-9;
// That distance for a curve of the given extent (the diagonal of its box)
// in a model of the given size.
[[nodiscard]] inline double step_fit_tolerance(double extent, double model_size = kStepFitFloor) noexcept {
  return kStepFitTolerance * (extent + step_fit_floor(model_size));
}
// A conic is recognised within that tolerance; a fitted curve in space and
// a parameter-space curve are held to these multiples of it (a reader's
// volume of a face bounded by its parameter-space curves drifts by about
// their distance from the curve over the body's size: ten times the
// tolerance read small bodies up to 1e-8 off).
inline constexpr double kStepCurveFactor = 1.0;
inline constexpr double kStepPcurveFactor = 1.0;
// Where no fit meets that within the most pieces, the next try.
inline constexpr double kStepFallbackFitFactor = 10.0;
// A curve fitted through the points where its two faces' surfaces meet is
// held to this share of the bound its parameter-space curves are then held
// to. A parameter-space curve lies on its surface, so it comes no nearer the
// curve than the curve's own distance from the surface; and the fit is
// measured against the surfaces only half-way between its fitted points,
// straying about 1.1 times as far between them. Held to the whole bound, a
// curve where two cylinders cross stood farther off one of them than the
// bound, and its parameter-space curve there was refined to its most pieces
// and taken at the fallback; at this share the part off the surface (along
// its normal) leaves the part along it about 0.6 of the bound.
inline constexpr double kStepCurveOnFacesShare = 0.7;
// Where two surfaces touch, an intersection is held to this multiple.
inline constexpr double kStepLooseFitFactor = 1000.0;
// A point where an intersection's two surfaces meet, found again from its
// leader's point, is taken within this multiple of the tolerance of it or of
// the kernel's own point of the intersection (a search that slid 2.9e-3
// along two surfaces meeting at a grazing angle wrote an edge past its
// vertex; a coarse leader's points stand farther off).
inline constexpr double kStepMeetingDriftFactor = 1e4;
// Pieces of a fitted curve: first, then cut finer up to the most.
inline constexpr std::size_t kStepFitFirstPieces = 8;
inline constexpr std::size_t kStepFitMostPieces = 1024;

// A surface as a file writes it, with the parameters a reader gives it:
// the elementary surfaces about their frame (u the angle about the axis
// from the reference direction; v the height along the axis (a cone's
// too, as the format and its readers take it: not the length along its
// line, which a reader found off its curves and projected again within its
// own tolerance), or the angle of a sphere's latitude or of a torus's
// tube), a plane by its coordinates along the reference direction and the
// axis cross it, a net by its own parameters, and a surface of revolution
// by the angle its profile is turned through about the axis (u) and the
// profile's parameter as written (v: the kernel's multiplied by
// profile_scale).
struct StepChart {
  enum class Kind { Plane, Cylinder, Cone, Sphere, Torus, Net, Revolution };
  Kind kind = Kind::Plane;
  core::Point3 location;
  core::Vector3 axis;  // unit
  core::Vector3 ref;   // unit, across the axis
  double radius = 0.0;        // cylinder, cone (at the location), sphere, torus's large radius
  double minor = 0.0;         // torus's tube radius
  double semi_angle = 0.0;    // cone
  // Net: the net. Revolution: the kernel's surface of the written profile
  // about the written axis (its own frame, the profile's parameter first).
  std::shared_ptr<const geometry::Surface> net;
  double profile_scale = 1.0;  // revolution
  // Where the last projection onto the net ended, the next one's start.
  mutable std::optional<std::pair<double, double>> last_net_uv;
  // The net's knot pairs and their points, the start of a search with no
  // hint, found at the first such search (null where the net has none).
  mutable std::shared_ptr<const geometry::SplineKnotStarts> knot_starts;
  mutable bool knot_starts_found = false;
  // The net's searches so far, by the bits of their point and hint (a hint's
  // presence, then its parameters): a point asked again from the same start
  // (a curve's first point by each of its tests and fits, the line test's
  // samples by the knot-line search) takes the answer found before.
  mutable std::map<std::array<std::uint64_t, 6>, std::optional<std::pair<double, double>>> net_searches;

  [[nodiscard]] core::Point3 point(double u, double v) const;
  // The parameters of a point on the surface, an angle taken within half a
  // turn of `hint` where a hint is given; none where the net's search
  // fails or the point lies on the axis of a cylinder or torus. At a
  // sphere's pole, a cone's apex or on a surface of revolution's axis the
  // angle is not a number.
  [[nodiscard]] std::optional<std::pair<double, double>> parameters(
      const core::Point3& p, const std::optional<std::pair<double, double>>& hint) const;
  // The first parameter alone, as parameters(p, none) gives it (the angle
  // about the axis with no second angle taken for it); none where that gives
  // none.
  [[nodiscard]] std::optional<double> first_parameter(const core::Point3& p) const;
  // The nearest point of the surface to p (for a net, the foot its search
  // finds) and the unit normal there; none where the search fails or the
  // normal has no direction.
  [[nodiscard]] std::optional<std::pair<core::Point3, core::Vector3>> project(const core::Point3& p) const;
  [[nodiscard]] bool periodic_u() const noexcept { return kind != Kind::Plane && kind != Kind::Net; }
  // Whether the chart's parameters are found by a search from a start (a
  // net's, a surface of revolution's profile), not in closed form.
  [[nodiscard]] bool searched() const noexcept { return kind == Kind::Net || kind == Kind::Revolution; }
  [[nodiscard]] bool periodic_v() const noexcept { return kind == Kind::Torus; }
};

// One use of an edge by a face: the face's surface entity and chart, and
// whether the face's loop runs along the edge.
struct StepEdgeUse {
  StepId surface_id = 0;
  const StepChart* chart = nullptr;  // none: the face gets no PCURVE
  bool forward = true;
  // The parameters the face's angles are taken near (the circular mean of
  // its vertices'), so that all its curves lie on one turn of its surface.
  std::optional<std::pair<double, double>> face_hint;
  // False where the face's curves are left to the reader (its chart still
  // places the edge's curve on the written surface).
  bool pcurve = true;
  // For a face whose angles run over the one turn from this angle (a face
  // on a sphere about its pole, between the two sides of its seam): the
  // curve's angles are taken near those of its point a sixteenth along it,
  // within that turn, instead of near face_hint's, which a curve's end on
  // the seam stands a whole turn from on one side.
  std::optional<double> turn_from;
};

// The face's parameters the angles of its curves are taken near: the
// circular means of its points' angles; none for a chart without angles or
// points.
[[nodiscard]] std::optional<std::pair<double, double>> step_face_hint(const StepChart& chart,
                                                                      std::span<const core::Point3> points);

// Whether the parameter-space curves of a face on a sphere read as one
// closed loop each: no loop, given by points along it in order, turns round
// the written sphere's axis (a face about a pole needs the pole in its
// parameters, which the file does not give; a reader projects its curves
// itself). Points at a pole have no angle and are passed over.
[[nodiscard]] bool step_sphere_loops_charted(const StepChart& chart, std::span<const std::vector<core::Point3>> loops);

// The whole turns a loop on a sphere, given by points along it in order,
// makes round the written sphere's axis (positive with the angle rising);
// none where a point has no angle (at a pole).
[[nodiscard]] std::optional<int> step_sphere_loop_turns(const StepChart& chart, std::span<const core::Point3> loop);

// A face on a sphere that holds one of its poles: one loop turns once round
// the axis and the others round nothing (its loops given by their points
// without those of the seam it walks from that loop to the pole and back).
// The sense in which that loop turns (1 with the angle rising), or none
// where the loops are not so.
[[nodiscard]] std::optional<int> step_sphere_pole_turn(const StepChart& chart,
                                                       std::span<const std::vector<core::Point3>> loops);

// A conic in space: a circle when the radii are equal, else an ellipse with
// `radius` the major radius along `ref`.
struct StepConic {
  core::Point3 center;
  core::Vector3 axis;  // unit
  core::Vector3 ref;   // unit
  double radius = 0.0;
  double minor = 0.0;
  [[nodiscard]] bool circle() const noexcept { return radius == minor; }
  [[nodiscard]] core::Point3 point(double angle) const;
  [[nodiscard]] double angle_of(const core::Point3& p) const;
};

// A conic is written as one only while its major radius stays within this
// many times the size of the edge's points (the diagonal of their box); a
// flatter arc is written as a spline. A reader intersects and projects
// curves with a conic's radius squared, which it rounds by about the
// double's unit round-off (1.1e-16) times that square over the arc's size:
// within a tenth of the writer's tolerance (kStepFitTolerance of the size)
// while the radius stays within about a thousand sizes. A plane's edge on a
// cylinder that turned 9.45e-6 rad, taken for a circle of 1.06e5 times its
// chord (its points within 8.3e-10 of both surfaces), read back as a wire
// crossing itself at its end, the reader's crossing of that circle with the
// neighbouring edge's landing 7.8e-8 from their shared vertex.
inline constexpr double kStepConicMostRadius = 1e3;
[[nodiscard]] inline bool step_conic_readable(const StepConic& conic, double size) noexcept {
  return conic.radius <= kStepConicMostRadius * size;
}

// The ellipse in which a planar chart crosses a cylindrical or conical one
// at a slant, as the file writes the two surfaces (the reader's faces meet
// in it): its axis the plane's, its reference direction its major axis.
// None for other pairs of charts, where the plane is square to the axis
// (their circle is fitted as any circle is, to the bit as it was), or where
// they meet in no ellipse.
[[nodiscard]] std::optional<StepConic> step_chart_section(const StepChart& a, const StepChart& b);

// The circle or ellipse the curve's points lie on within `tolerance`, from
// samples over its range; none for any other curve. The axis is one of the
// two normals of the conic's plane, the reference direction the major axis
// (or towards the curve's start point on a circle).
[[nodiscard]] std::optional<StepConic> step_conic_of(const geometry::Curve& curve, double tolerance);
// The same for the points a function gives over [t0, t1] (none where it
// gives none).
[[nodiscard]] std::optional<StepConic> conic_through(const std::function<std::optional<core::Point3>(double)>& at,
                                                     double t0, double t1, double tolerance);
// The same, telling in `missing` whether the function gave none for a
// sample it was asked for. With `any_order` (its points depend on their
// parameter alone, not on the samples asked before) a curve whose points at
// every fourth sample lie off every plane or far from every conic is told
// from those alone, which a fit through the curve asks for first as well
// (`missing` stays false where they tell it).
[[nodiscard]] std::optional<StepConic> conic_through_telling(
    const std::function<std::optional<core::Point3>(double)>& at, double t0, double t1, double tolerance,
    bool& missing, bool any_order = false);

// The box of a curve's points, which sets the tolerance it is held to.
struct StepFitExtent;

// A fitted curve's points half-way between its fitted points (t, point),
// and where its fit found them from basis rows, those rows (one for each
// point; none otherwise).
struct StepFitMiddles {
  std::vector<std::pair<double, core::Point3>> points;
  std::vector<geometry::BasisValues> rows;
};

// The parameter-space context all of a shell's PCURVEs share.
void write_step_pcurve_context(StepId id, StepSink& sink);

class StepEdgeForm {
 public:
  // The edge from `front` to `back` along `curve` (the whole of its range),
  // and its uses in face order, fitted within the tolerance of a model of
  // `model_size`.
  StepEdgeForm(const geometry::Curve& curve, const core::Point3& front, const core::Point3& back,
               std::vector<StepEdgeUse> uses, double model_size = kStepFitFloor);

  [[nodiscard]] std::uint64_t entity_count() const;
  [[nodiscard]] bool has_pcurves() const noexcept { return !pcurves_.empty(); }
  // The entity the EDGE_CURVE refers to (the first of the block) is written
  // from `a`; its same_sense is same_sense(). The parameter-space curves
  // refer to the shell's one context `context`, written once by
  // write_step_pcurve_context.
  bool write(StepId a, StepId context, StepSink& sink) const;
  [[nodiscard]] bool same_sense() const noexcept { return same_sense_; }
  // The written curve over the edge's range as a kernel curve running from
  // the edge's front to its back: the line, the conic arc as its rational
  // quadratic, the fitted spline. None where the curve is kept as it is.
  [[nodiscard]] std::optional<geometry::Curve> curve_in_space() const;

 private:
  struct LineForm {
    core::Point3 origin;
    core::Vector3 direction;  // unit; the parameter is the distance from origin
    core::Vector3 vector;     // the written vector: the kernel line's end less its start
  };
  struct ConicForm {
    StepConic conic;
  };
  struct SplineForm {
    geometry::Curve curve;  // a B-spline or NURBS curve, written as it is
    std::vector<double> parameters;  // of the points it was fitted through, if any
    // The collocation rows of its last system, which the parameter-space
    // curves' first systems at the same parameters share.
    geometry::InterpolationRows rows;
    // Its points half-way between those it was fitted through, as its
    // fit's last check found them.
    StepFitMiddles middles;
  };
  struct KeptForm {
    const geometry::Curve* curve;  // written by the general curve writer
  };
  using Form = std::variant<LineForm, ConicForm, SplineForm, KeptForm>;

  struct Pcurve {
    StepId surface_id = 0;
    geometry::Curve2D curve;
  };

  [[nodiscard]] core::Point3 point(double t) const;
  void make_pcurves(const std::vector<StepEdgeUse>& uses, StepFitExtent& extent);
  // Multiplies the parameter of a spline curve and of its parameter-space
  // curves by the power of two that sets all their distinct knots more than
  // twice the knot tolerance apart (the written knots are merged within
  // it), where any stand closer: the curves' points stay the same to the
  // bit, a line in the parameters becomes the segment over the new range.
  void spread_knots();
  [[nodiscard]] std::uint64_t curve_count() const;
  bool write_curve(StepId a, StepSink& sink) const;

  Form form_;
  double model_size_ = kStepFitFloor;  // of the model the edge is fitted to
  double t0_ = 0.0;  // the edge's range on the written curve
  double t1_ = 0.0;
  bool same_sense_ = true;
  bool seam_ = false;
  std::vector<Pcurve> pcurves_;
};

}  // namespace lv::io
