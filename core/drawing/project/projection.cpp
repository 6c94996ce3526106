#include "core/drawing/project/projection.hpp"

#include <cmath>
#include <limits>

#include "core/drawing/project/candidates.hpp"
#include "core/drawing/project/occlusion.hpp"
#include "core/drawing/project/output.hpp"
#include "core/drawing/project/visibility.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::drawing::project {

ProjectionTolerances projection_tolerances(double s, double e) {
  return {
      .size = s,
      .deviation = e,
      .depth = std::fmax(2e-4 * s, 10.0 * e),  // fmax skips a NaN operand
      .area_floor = s * s * 1e-12,
      .probe_offset = 3.0 * e,
      .sample_spacing = s / 400.0,
      .weld_cell = std::fmax(1e-4 * s, 1e-9),
      .weld_radius = 1e-6 * s,
      .outline_simplification = 2e-5 * s,
      .short_run = 0.002 * s,
      .overlap_radius = 3e-4 * s,
      .output_simplification = 5e-5 * s,
      // A curved edge's thinned polyline strays from the edge's no more
      // than the face meshes that hide line work stray from the faces.
      .curve_chord = e,
      // Half the short run: a sample that flickers hidden on a line that is
      // visible about it (an edge seen edge-on, along its face's outline)
      // makes a run of at most two segments, short enough to merge away.
      .curve_spacing = 0.001 * s,
      .match = std::fmax(s, 1.0) * 1e-6,
  };
}

ViewProjection project_model_edges(const ProjectionScene& scene, const ViewFrame& frame,
                                   std::optional<core::Point3> section_point) {
  using lv::core::kInf;
  const ProjectionTolerances tol = projection_tolerances(scene.diagonal, scene.tolerance);
  std::optional<double> offset;
  if (section_point) offset = core::dot(core::to_vector(*section_point), frame.dir);

  const OcclusionModel occlusion(scene.triangles, frame, tol, offset);
  const std::vector<CurveCandidate> candidates = build_candidates(scene, frame, tol, offset);
  const std::vector<KeptPiece> pieces =
      remove_overlaps(classify_runs(candidates, occlusion, frame, tol), candidates, frame, tol);

  ViewProjection out{.bounds = {kInf, kInf, -kInf, -kInf}};
  out.curves = build_curves(pieces, candidates, tol, out.bounds);
  out.edges = build_edge_entries(candidates, pieces, scene, frame, tol);
  out.axes = build_axes(scene, frame, out.edges, tol, offset);
  out.section_loops = occlusion.cut_outline();
  if (out.section_loops) {
    for (const Polyline2& loop : *out.section_loops) {
      for (const core::Point2& p : loop) {
        if (!std::isnan(p.x)) {
          out.bounds[0] = std::fmin(out.bounds[0], p.x);
          out.bounds[2] = std::fmax(out.bounds[2], p.x);
        }
        if (!std::isnan(p.y)) {
          out.bounds[1] = std::fmin(out.bounds[1], p.y);
          out.bounds[3] = std::fmax(out.bounds[3], p.y);
        }
      }
    }
  }
  return out;
}

}  // namespace lv::drawing::project
