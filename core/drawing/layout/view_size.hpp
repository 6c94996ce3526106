#pragma once
// The size a view takes before its lines are computed: a detail view's
// square, else the box of the scene it is projected from seen along the
// view's axes. Placement and automatic layout ask for it.

#include <functional>

#include "core/drawing/document.hpp"
#include "core/drawing/placement.hpp"
#include "core/drawing/project/scene.hpp"

namespace lv::drawing::layout {

// The scene a view is projected from (exploded views have their own); null
// when there is none.
using SceneLookup = std::function<const project::ProjectionScene*(const View&)>;

// Width and height in model mm (the caller applies the view's scale):
// (2r, 2r) for a detail view ((20, 20) without radius); (10, 10) without a
// frame, without a scene or for an empty one. Never fails.
ViewSize view_size_on_sheet(const DrawingDocument& doc, const View& view, const SceneLookup& scene_of);

// view_size_on_sheet as the size function of view placement; `doc` must
// outlive the function.
ViewSizeFn view_size_fn(const DrawingDocument& doc, SceneLookup scene_of);

}  // namespace lv::drawing::layout
