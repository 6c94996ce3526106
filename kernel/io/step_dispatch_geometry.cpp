// The entity dispatch's readers of points, placements, curves and surfaces.

#include <iterator>

#include "kernel/io/step_dispatch_table.hpp"

namespace lv::io::dispatch {

using namespace step_types;

// Registers the geometric entities whose record can be read straight into a holder. Each row binds
// a STEP name to an instantiation of typed, whose arguments are the holder to fill and the
// StepModel table to file it in. The two must agree: DEGENERATE_PCURVE reuses PcurveHolder but
// names its own table, which keeps such curves apart from ordinary pcurves. Surface curves and the
// evaluated degenerate pcurve are missing here because simple_handlers lists them with handlers of
// their own. A new entity needs a row here and a matching table member in the model.
void add_geometry_handlers(HandlerTable& handlers) {
  const std::pair<std::string_view, Handler> entries[] = {
      {"CARTESIAN_POINT", typed<CartesianPointHolder, &StepModel::cartesian_point>},
      {"DIRECTION", typed<DirectionHolder, &StepModel::direction>},
      {"VECTOR", typed<VectorHolder, &StepModel::vector>},
      {"PLACEMENT", typed<PlacementHolder, &StepModel::placement>},
      {"AXIS1_PLACEMENT", typed<Axis1PlacementHolder, &StepModel::axis1_placement>},
      {"AXIS2_PLACEMENT_2D", typed<Axis2Placement2dHolder, &StepModel::axis2_placement_2d>},
      {"AXIS2_PLACEMENT_3D", typed<Axis2Placement3dHolder, &StepModel::axis2_placement_3d>},
      {"LINE", typed<LineHolder, &StepModel::line>},
      {"POLYLINE", typed<PolylineHolder, &StepModel::polyline>},
      {"B_SPLINE_CURVE_WITH_KNOTS", typed<BsplineCurveWithKnotsHolder, &StepModel::b_spline_curve_with_knots>},
      {"BEZIER_CURVE", typed<BezierCurveHolder, &StepModel::bezier_curve>},
      {"QUASI_UNIFORM_CURVE", typed<QuasiUniformCurveHolder, &StepModel::quasi_uniform_curve>},
      {"UNIFORM_CURVE", typed<UniformCurveHolder, &StepModel::uniform_curve>},
      {"CIRCLE", typed<CircleHolder, &StepModel::circle>},
      {"ELLIPSE", typed<EllipseHolder, &StepModel::ellipse>},
      {"HYPERBOLA", typed<HyperbolaHolder, &StepModel::hyperbola>},
      {"PARABOLA", typed<ParabolaHolder, &StepModel::parabola>},
      {"PCURVE", typed<PcurveHolder, &StepModel::pcurve>},
      {"DEGENERATE_PCURVE", typed<PcurveHolder, &StepModel::degenerate_pcurve>},
      {"TRIMMED_CURVE", typed<TrimmedCurveHolder, &StepModel::trimmed_curve>},
      {"OFFSET_CURVE_3D", typed<OffsetCurve3dHolder, &StepModel::offset_curve_3d>},
      {"COMPOSITE_CURVE_SEGMENT", typed<CompositeCurveSegmentHolder, &StepModel::composite_curve_segment>},
      {"COMPOSITE_CURVE", typed<CompositeCurveHolder, &StepModel::composite_curve>},
      {"PLANE", typed<PlaneHolder, &StepModel::plane>},
      {"SPHERICAL_SURFACE", typed<SphericalSurfaceHolder, &StepModel::spherical_surface>},
      {"CYLINDRICAL_SURFACE", typed<CylindricalSurfaceHolder, &StepModel::cylindrical_surface>},
      {"TOROIDAL_SURFACE", typed<ToroidalSurfaceHolder, &StepModel::toroidal_surface>},
      {"DEGENERATE_TOROIDAL_SURFACE",
       typed<DegenerateToroidalSurfaceHolder, &StepModel::degenerate_toroidal_surface>},
      {"CONICAL_SURFACE", typed<ConicalSurfaceHolder, &StepModel::conical_surface>},
      {"B_SPLINE_SURFACE_WITH_KNOTS",
       typed<BsplineSurfaceWithKnotsHolder, &StepModel::b_spline_surface_with_knots>},
      {"UNIFORM_SURFACE", typed<UniformSurfaceHolder, &StepModel::uniform_surface>},
      {"QUASI_UNIFORM_SURFACE", typed<QuasiUniformSurfaceHolder, &StepModel::quasi_uniform_surface>},
      {"BEZIER_SURFACE", typed<BezierSurfaceHolder, &StepModel::bezier_surface>},
      {"SURFACE_OF_LINEAR_EXTRUSION",
       typed<SurfaceOfLinearExtrusionHolder, &StepModel::surface_of_linear_extrusion>},
      {"SURFACE_OF_REVOLUTION", typed<SurfaceOfRevolutionHolder, &StepModel::surface_of_revolution>},
      {"OFFSET_SURFACE", typed<OffsetSurfaceHolder, &StepModel::offset_surface>},
      {"RECTANGULAR_TRIMMED_SURFACE",
       typed<RectangularTrimmedSurfaceHolder, &StepModel::rectangular_trimmed_surface>},
      {"GEOMETRIC_CURVE_SET", typed<GeometricCurveSetHolder, &StepModel::geometric_curve_set>},
  };
  // Insert leaves a key that is already present untouched, so a name simple_handlers has listed
  // keeps its handler and a row repeated here would have no effect. The array is local and its
  // rows are copied into the table, so nothing refers to it after the return. The B-spline,
  // Bezier, uniform and quasi-uniform tables named above are also filled by non_rational, from
  // instances written in complex form.
  handlers.insert(std::begin(entries), std::end(entries));
}

}  // namespace lv::io::dispatch
