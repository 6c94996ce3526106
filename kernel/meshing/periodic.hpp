#pragma once
// Parameter and loop operations for periodic surfaces: a boundary projected
// into the parameter domain may jump by a period between neighbouring
// points, start outside the nominal range or wrap around the whole period.
// Each operation changes only the chosen coordinate of the points; the other
// parameter and the 3D point stay as they are.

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

// Of value - k*period (k whole), the representative nearest `reference`.
double nearest_representative(double value, double reference, double period);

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
