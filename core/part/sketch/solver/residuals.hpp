#pragma once
// Residual functions of the solver's equations and the pushers that build
// their input lists. Each residual captures positions into its equation's
// input list (never unknown indices) and constants fixed at build time, and is
// 0 when its condition holds. Residuals are lengths in millimetres; angle
// conditions are multiplied by the system's scale.

#include <cstddef>
#include <span>

#include "core/part/sketch/solver/equation_system.hpp"

namespace lv::part::solver {

// Reading positions of an input span.
inline DualVec dual_at(std::span<const Dual> in, Pos2 p) { return {in[p.x], in[p.y]}; }
Dual dual_radius(std::span<const Dual> in, const RadiusDesc& r);

// Dimension and entity equations.
Residual fixed_value_residual(std::size_t k, double target);
Residual equal_arc_radii_residual(Pos2 center, Pos2 start, Pos2 end);
Residual point_on_ellipse_residual(Pos2 center, Pos2 major, Pos2 point, std::size_t minor);
Residual distance_residual(Pos2 p, Pos2 q, double target);
Residual coordinate_residual(std::size_t a, std::size_t b, double sign, double target);
Residual radius_residual(RadiusDesc r, double factor, double target);
Residual point_circle_residual(RadiusDesc r, Pos2 p, Pos2 c, double sign, double target);
Residual angle_residual(Pos2 u0, Pos2 u1, Pos2 v0, Pos2 v1, double target, double half_turn, double scale);

// Constraint equations.
Residual difference_residual(std::size_t a, std::size_t b);
Residual axis_difference_residual(Pos2 p1, Pos2 p0, bool horizontal);
Residual midpoint_residual(std::size_t m, std::size_t a, std::size_t b);
Residual equal_length_residual(Pos2 a, Pos2 b, Pos2 c, Pos2 d);
Residual equal_radius_residual(RadiusDesc r0, RadiusDesc r1);
Residual line_angle_residual(Pos2 a, Pos2 b, Pos2 c, Pos2 d, double scale, bool cross);
Residual joint_normal_residual(Pos2 a, Pos2 b, Pos2 j, Pos2 c, double scale);
Residual joint_collinear_residual(Pos2 j, Pos2 c1, Pos2 c2, double scale);
Residual point_on_line_residual(Pos2 p, Pos2 a, Pos2 b);
Residual point_on_circle_residual(RadiusDesc r, Pos2 p, Pos2 c);
Residual line_circle_tangent_residual(RadiusDesc r, Pos2 c, Pos2 a, Pos2 b, double sign);
Residual circle_circle_tangent_residual(RadiusDesc r0, RadiusDesc r1, Pos2 c1, Pos2 c0, double sign, bool external);
Residual line_ellipse_tangent_residual(Pos2 c, Pos2 m, Pos2 a, Pos2 b, std::size_t minor, double sign);
Residual symmetric_midpoint_residual(Pos2 p, Pos2 q, Pos2 a, Pos2 b);
Residual symmetric_perpendicular_residual(Pos2 b, Pos2 a, Pos2 q, Pos2 p);
Residual point_line_distance_residual(Pos2 p, Pos2 a, Pos2 b, double sign, double target);

// The signed distance d' of the ellipse's center from the line mapped into
// the frame where the ellipse is the circle of its major radius.
Dual ellipse_line_distance(const DualVec& c, const DualVec& m, const DualVec& a, const DualVec& b, const Dual& minor);

// Orientation sign: -1 when the quantity is below 0, else +1 (0 and NaN too).
inline double sign_of(double q) { return q < 0.0 ? -1.0 : 1.0; }

// Pushers that build their own input lists.
void push_coincidence_equations(EquationSystem& sys, std::size_t owner, const PointInputs& a, const PointInputs& b);
void push_point_on_line_equation(EquationSystem& sys, std::size_t owner, const PointInputs& p, const PointInputs& a,
                                 const PointInputs& b);
void push_point_on_circle_equation(EquationSystem& sys, std::size_t owner, const PointInputs& p,
                                   const PointInputs& c, const RadiusSource& r);
void push_point_on_ellipse_equation(EquationSystem& sys, std::size_t owner, const PointInputs& p,
                                    const PointInputs& center, const PointInputs& major, const EquationInput& minor);
void push_point_line_distance_equation(EquationSystem& sys, std::size_t owner, const PointInputs& p,
                                       const PointInputs& a, const PointInputs& b, double target);

}  // namespace lv::part::solver
