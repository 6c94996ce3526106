#pragma once
// Parameter and loop operations for periodic surfaces: a boundary projected
// into the parameter domain may jump by a period between neighbouring
// points, start outside the nominal range or wrap around the whole period.
// Each operation changes only the chosen coordinate of the points; the other
// parameter and the 3D point stay as they are.

#include <cmath>
#include <optional>
#include <vector>

#include "kernel/meshing/boundary_loops.hpp"

namespace lv::meshing {

enum class ParamAxis { U = 0, V = 1 };

// The period of angular parameter directions.
inline constexpr double kAnglePeriod = 6.283185307179586;

struct ParamRange {
  double min = 0.0;
  double max = 0.0;
};

// Values at most this many whole periods from zero, within a quarter period
// of their reference, are kept as they are by nearest_representative: the
// rounding of a neighbour one period away stays far below the quarter
// period that separates their distances.
inline constexpr double kPlainRepresentativeMagnitude = 1048576.0;

// The representative nearest `reference` of a value away from the plain
// case (nearest_representative's rule in full).
double farther_representative(double value, double reference, double period);

// Of value - k*period (k whole), the representative nearest `reference`.
// Most values (a point's angle beside its neighbour's) lie within a quarter
// period of the reference: the whole number of periods is a zero of the
// quotient's sign, as rounding gives it, and neither neighbour comes
// nearer, so the value stands (a zero's sign as the full rule leaves it)
// without rounding or comparing; inline, as boundaries ask it for every
// point. Far from zero, where the neighbours' own rounding could tie with
// the value, the full rule decides.
inline double nearest_representative(double value, double reference, double period) {
  const double q = (value - reference) / period;
  if (std::fabs(q) < 0.25 && std::fabs(value) < kPlainRepresentativeMagnitude * std::fabs(period)) {
    return value - std::copysign(0.0, q) * period;
  }
  return farther_representative(value, reference, period);
}

// Maps one projected parameter value into a surface's domain: next to a
// reference when one is given (periodic) or snapped onto a range end within
// 1e-6 (not periodic); without a reference, moved by whole periods into the
// range (periodic) or snapped (not periodic). None when the value is not
// finite.
std::optional<double> fit_parameter_to_domain(std::optional<double> reference, bool periodic,
                                              std::optional<ParamRange> range, double value,
                                              double period);

// Makes the chosen coordinate of a polyline continuous: each value moves by
// whole periods next to the previous finite one.
void unwrap_loop_coordinate(std::vector<BoundaryPoint>& points, ParamAxis axis, double period);

// Brings a closed loop into [lo, hi] by whole periods and, when it wraps
// around the period, cuts it open at hi so that it runs continuously over
// one full period, starting and ending at the crossing. An empty loop is
// left alone.
void rotate_loop_at_seam(std::vector<BoundaryPoint>& loop, ParamAxis axis, double lo, double hi);

// Moves polyline b by whole turns of 2*pi (k from -4 to 4) so that a and b
// together span the least; ties keep the smaller k.
void align_loop_period(const std::vector<BoundaryPoint>& a, std::vector<BoundaryPoint>& b,
                       ParamAxis axis);

// -1 when the polyline's first coordinate exceeds its last, +1 otherwise;
// none for an empty polyline.
std::optional<double> loop_direction_sign(const std::vector<BoundaryPoint>& points, ParamAxis axis);

}  // namespace lv::meshing
