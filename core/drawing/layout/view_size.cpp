/*
 * Measures a view before it is projected: a detail view from its radius alone, other views by
 * projecting the corners of the scene's box onto the frame's right and up axes.
 */
#include "core/drawing/layout/view_size.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "core/drawing/layout/view_geometry.hpp"

namespace lv::drawing::layout {

namespace {

constexpr double kDefaultDetailSide = 20.0;
constexpr ViewSize kFallbackSize{10.0, 10.0};

}  // namespace

ViewSize view_size_on_sheet(const DrawingDocument& doc, const View& view, const SceneLookup& scene_of) {
  if (view.type == ViewKind::Detail) {
    if (!view.radius) return {kDefaultDetailSide, kDefaultDetailSide};
    return {2.0 * *view.radius, 2.0 * *view.radius};
  }
  const auto frame = view_frame(doc.views, view);
  if (!frame) return kFallbackSize;
  const project::ProjectionScene* scene = scene_of ? scene_of(view) : nullptr;
  // The x minimum alone decides whether the box counts as empty.
  if (scene == nullptr || std::isinf(scene->min.x) || std::isnan(scene->min.x)) return kFallbackSize;
  double x0 = std::numeric_limits<double>::infinity();
  double x1 = -x0;
  double y0 = x0;
  double y1 = -x0;
  // Bits 0, 1 and 2 of i pick max over min in x, y and z: i = 5 is (max.x, min.y, max.z).
  for (int i = 0; i < 8; ++i) {
    const core::Vector3 c{(i & 1) ? scene->max.x : scene->min.x, (i & 2) ? scene->max.y : scene->min.y,
                          (i & 4) ? scene->max.z : scene->min.z};
    const double x = core::dot(c, frame->right);
    const double y = core::dot(c, frame->up);
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  const double width = x1 - x0;
  // std::min and std::max keep the old bound when x is NaN, so eight NaN corners leave a width of
  // minus infinity.
  if (width < 0.0) return kFallbackSize;
  return {width, y1 - y0};
}

ViewSizeFn view_size_fn(const DrawingDocument& doc, SceneLookup scene_of) {
  return [&doc, scene_of = std::move(scene_of)](const View& view) { return view_size_on_sheet(doc, view, scene_of); };
}

}  // namespace lv::drawing::layout
