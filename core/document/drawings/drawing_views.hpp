#pragma once
// The views of an open drawing from its source snapshot: which projections
// the views need (views that look at the model the same way share one),
// computing the missing ones in parallel on the worker pool, composing every
// sheet, and listing each view's projected geometry for the drawing state.

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/document/drawings/source_snapshot.hpp"
#include "core/document/values/command_error.hpp"
#include "core/drawing/document.hpp"
#include "core/drawing/layout/compose.hpp"
#include "core/drawing/layout/view_size.hpp"
#include "core/drawing/sheet/drawing_state.hpp"

namespace lv::document {

// A view's explode factor counts as an explosion above this.
inline constexpr double kMinExplosion = 1e-9;

// The base scene and the exploded scenes by explode key ("1.5000").
struct PreparedScenes {
  SharedScene base;
  std::map<std::string, SharedScene, std::less<>> exploded;
};

// The explode key of a view: its own factor for a standard view, its
// parent's for a detail or section view; nothing when that is no explosion.
std::optional<std::string> view_explode_key(const std::vector<drawing::View>& views, const drawing::View& view);

// The scenes of every explode key the views use, built once per key and
// snapshot (kept in the snapshot).
std::expected<PreparedScenes, CommandError> prepare_exploded_scenes(const std::vector<drawing::View>& views,
                                                                    DrawingSourceSnapshot& snapshot);

// The scene each view is projected from: its explode key's, else the
// base scene. `views` and `scenes` must outlive the lookup.
drawing::layout::SceneLookup scene_lookup(const std::vector<drawing::View>& views, const PreparedScenes& scenes);

// (view id, projection key) of each view that has one, in view order:
// "front"; "section:{dx},{dy},{dz}:{offset}" (nine decimals); "@x{explode
// key}" appended for exploded views. Detail views have none.
std::vector<std::pair<std::string, std::string>> view_projection_keys(const std::vector<drawing::View>& views);

// One projection job; the test seam replaces the projector.
using Projector = std::function<drawing::project::ViewProjection(
    const drawing::project::ProjectionScene&, const drawing::project::ViewFrame&, std::optional<core::Point3>)>;

using ViewProjections = std::map<std::string, SharedProjection, std::less<>>;

// Each view's projection by view id, the missing keys projected on the
// worker pool, planned and stored in view order. The first failing job
// (in job order) is `panic` "projection crashed: {}"; the results before it
// stay cached.
std::expected<ViewProjections, CommandError> compute_views_parallel(const drawing::DrawingDocument& doc,
                                                                   DrawingSourceSnapshot& snapshot,
                                                                   const Projector& projector = {});

// The letter of each detail and section view: its name, else the running
// letter from "A" (one character code per detail or section view, named or
// not, never beyond 255).
drawing::layout::ViewLetters view_letters(const std::vector<drawing::View>& views);

// One composed sheet per sheet of the drawing, in sheet order.
std::vector<drawing::sheet::SheetLayout> compose_sheet_items(const drawing::DrawingDocument& doc,
                                                            const ViewProjections& projections,
                                                            const drawing::layout::SheetContext& context);

// The projected geometry of each view that has a projection (a detail view
// lists its parent's), in view order.
std::vector<drawing::sheet::ViewGeometry> collect_view_geometry(const drawing::DrawingDocument& doc,
                                                               const ViewProjections& projections);

}  // namespace lv::document
