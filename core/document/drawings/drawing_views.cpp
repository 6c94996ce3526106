/*
 * Works out which projections a drawing's views need, computes the ones the snapshot lacks, and
 * turns them into composed sheets and edge listings. compute_views_parallel prepares the exploded
 * scenes, gives each view a key, runs one job per uncached key and returns a map by view id.
 * compose_sheet_items and collect_view_geometry read that map and skip a view that has no
 * projection in it. Scenes and projections are cached in the snapshot, each cache under its own
 * mutex, and neither mutex is held while a scene is built or a projection runs. The explode key
 * picks the scene and also ends the projection key, so both must come from view_explode_key.
 */
#include "core/document/drawings/drawing_views.hpp"

#include <cmath>
#include <exception>
#include <set>

#include <fmt/format.h>

#include "core/drawing/edits.hpp"
#include "core/drawing/layout/view_geometry.hpp"
#include "core/drawing/lookups.hpp"
#include "core/drawing/placement.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::document {
namespace {

namespace project = drawing::project;
namespace layout = drawing::layout;
namespace sheet = drawing::sheet;
using drawing::View;
using drawing::ViewKind;

// The first view of that id other than `self`.
const View* parent_of(const std::vector<View>& views, const View& self) {
  // The search ends at the first view carrying the parent's id. If that is the view itself the
  // answer is null, so a view naming itself is never treated as its own parent.
  if (!self.parent) return nullptr;
  for (const View& v : views) {
    if (v.id == *self.parent) return &v == &self ? nullptr : &v;
  }
  return nullptr;
}

// All that one projection needs, gathered before the workers start, so they touch neither the view
// list nor the snapshot's caches. The shared pointer keeps the scene alive for the job, and
// section_point is filled for section views only.
struct Job {
  std::string key;
  project::ViewFrame frame;
  std::optional<core::Point3> section_point;
  SharedScene scene;
};

core::Point2 bounds_centre(const project::ViewProjection& p) {
  const auto& b = p.bounds;
  // Bounds are min x, min y, max x, max y. The negated comparisons also catch NaN, which a plain
  // "less than" test would let through. Bounds of {0, 0, 40, 20} give (20, 10); inverted ones give
  // the origin.
  if (!(b[2] >= b[0]) || !(b[3] >= b[1])) return {0, 0};
  return {(b[0] + b[2]) / 2, (b[1] + b[3]) / 2};
}

// The projection a view is drawn with: its own, or a detail view's parent's.
SharedProjection projection_of(const View& view, const ViewProjections& projections) {
  const std::string* id = &view.id;
  // Detail views get no projection key, so their own id is never in the map. Only one step up is
  // taken: a detail whose parent is another detail finds nothing.
  if (view.type == ViewKind::Detail) {
    if (!view.parent) return nullptr;
    id = &*view.parent;
  }
  const auto it = projections.find(*id);
  return it == projections.end() ? nullptr : it->second;
}

void append_code_point(std::string& out, unsigned code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else {
    // Two-byte UTF-8, enough for codes up to 0x7FF; view_letters stops at 255. Code 0xC0 becomes
    // the bytes 0xC3 0x80.
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

std::optional<std::string> view_explode_key(const std::vector<View>& views, const View& view) {
  // Only a standard view's own factor counts. A detail or section view takes its direct parent's,
  // and without a parent it has no key and is drawn from the base scene.
  if (view.type == ViewKind::Standard) return drawing::explode_geometry_key(view);
  const View* parent = parent_of(views, view);
  if (parent == nullptr) return std::nullopt;
  return drawing::explode_geometry_key(*parent);
}

std::expected<PreparedScenes, CommandError> prepare_exploded_scenes(const std::vector<View>& views,
                                                                    DrawingSourceSnapshot& snapshot) {
  PreparedScenes out{.base = snapshot.scene, .exploded = {}};
  for (const View& view : views) {
    const auto key = view_explode_key(views, view);
    // Views with the same factor share one scene, so the first of them does the work and the later
    // ones stop here.
    if (!key || out.exploded.contains(*key)) continue;
    SharedScene scene;
    {
      // The lock covers the lookup alone, since building a scene is slow. Two callers may
      // therefore build the same key at once; the later store replaces the cached pointer, while
      // each caller keeps a valid scene of its own.
      const std::lock_guard lock(snapshot.scenes_mutex);
      if (const auto it = snapshot.exploded_scenes.find(*key); it != snapshot.exploded_scenes.end()) scene = it->second;
    }
    if (!scene) {
      // The factor the key was made from: the one of the view that carries it.
      const View& carrier = view.type == ViewKind::Standard ? view : *parent_of(views, view);
      // Both dereferences rely on the key: a non-standard view has one only when parent_of found a
      // parent, and explode_geometry_key must return one only for a view whose factor is set.
      auto built = project::project_view_edges(snapshot.bodies, *carrier.explode);
      if (!built) return std::unexpected(built.error());
      scene = std::make_shared<const project::ProjectionScene>(std::move(*built));
      const std::lock_guard lock(snapshot.scenes_mutex);
      snapshot.exploded_scenes.insert_or_assign(*key, scene);
    }
    out.exploded.emplace(*key, std::move(scene));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> view_projection_keys(const std::vector<View>& views) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const View& view : views) {
    std::string key;
    if (view.type == ViewKind::Standard) {
      // A view without what its key is made from is left out rather than reported, and so ends up
      // with no projection.
      if (!view.orientation) continue;
      key = std::string(drawing::Words<drawing::ViewOrientation>::words.at(static_cast<std::size_t>(*view.orientation)));
    } else if (view.type == ViewKind::Section) {
      const auto frame = layout::view_frame(views, view);
      const auto point = layout::section_plane_point(views, view);
      if (!frame || !point) continue;
      const core::Vector3 d = frame->dir;
      // The plane's position along the viewing direction, which is the same for every point of the
      // plane. With d = (0, 0, 1), the points (5, 7, 12) and (0, 0, 12) both give 12, so sections
      // through either share one projection.
      const double offset = core::dot(d, core::to_vector(*point));
      key = fmt::format("section:{},{},{}:{}", core::format_fixed(d.x, 9), core::format_fixed(d.y, 9),
                        core::format_fixed(d.z, 9), core::format_fixed(offset, 9));
    } else {
      continue;
    }
    if (const auto explode = view_explode_key(views, view)) key = fmt::format("{}@x{}", key, *explode);
    out.emplace_back(view.id, std::move(key));
  }
  return out;
}

std::expected<ViewProjections, CommandError> compute_views_parallel(const drawing::DrawingDocument& doc,
                                                                   DrawingSourceSnapshot& snapshot,
                                                                   const Projector& projector) {
  // Scenes come first because each job below takes its scene from this result.
  auto scenes = prepare_exploded_scenes(doc.views, snapshot);
  if (!scenes) return std::unexpected(scenes.error());
  const auto pairs = view_projection_keys(doc.views);

  std::vector<Job> jobs;
  {
    const std::lock_guard lock(snapshot.projections_mutex);
    std::set<std::string, std::less<>> planned;
    for (const auto& [view_id, key] : pairs) {
      // Skips keys already cached, then keys already planned in this call: two front views add one
      // job. The insert runs only for uncached keys.
      if (snapshot.projections.contains(key) || !planned.insert(key).second) continue;
      const View* view = drawing::find_view(doc.views, view_id);
      if (view == nullptr) continue;
      const auto frame = layout::view_frame(doc.views, *view);
      if (!frame) continue;
      // Every job starts on the base scene; the explode lookup below swaps in the exploded one
      // where the view has a key.
      Job job{.key = key, .frame = *frame, .section_point = std::nullopt, .scene = scenes->base};
      if (view->type == ViewKind::Section) job.section_point = layout::section_plane_point(doc.views, *view);
      if (const auto explode = view_explode_key(doc.views, *view)) {
        if (const auto it = scenes->exploded.find(*explode); it != scenes->exploded.end()) job.scene = it->second;
      }
      jobs.push_back(std::move(job));
    }
  }

  if (!jobs.empty()) {
    using Outcome = std::expected<project::ViewProjection, std::string>;
    // Each job catches its own faults, so one failure never hides the
    // results of the others; the first failure in job order is reported.
    std::vector<Outcome> results = pool::parallel_map_index(jobs.size(), [&](std::size_t i) -> Outcome {
      const Job& job = jobs[i];
      try {
        // The default Projector is an empty std::function and tests false, so project_model_edges
        // runs unless the caller passed one.
        if (projector) return projector(*job.scene, job.frame, job.section_point);
        return project::project_model_edges(*job.scene, job.frame, job.section_point);
      } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
      } catch (...) {
        return std::unexpected(std::string("thread panicked"));
      }
    });
    // Taken only after all jobs have finished, so the workers never wait on it and the calling
    // thread does all the storing.
    const std::lock_guard lock(snapshot.projections_mutex);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      // Results are stored in job order up to the first failure. If job 1 of 0, 1 and 2 fails, job
      // 0 stays cached and job 2's finished result is dropped, to be projected again by a later
      // call.
      if (!results[i]) {
        return std::unexpected(
            command_error(ErrorKind::Panic, fmt::format("projection crashed: {}", results[i].error())));
      }
      snapshot.projections.insert_or_assign(jobs[i].key,
                                            std::make_shared<const project::ViewProjection>(std::move(*results[i])));
    }
  }

  ViewProjections out;
  const std::lock_guard lock(snapshot.projections_mutex);
  // Reads every view back from the cache, so earlier and new projections take the same path. A
  // view whose frame could not be worked out has no entry and is missing from the result.
  for (const auto& [view_id, key] : pairs) {
    if (const auto it = snapshot.projections.find(key); it != snapshot.projections.end()) {
      out.insert_or_assign(view_id, it->second);
    }
  }
  return out;
}

layout::SceneLookup scene_lookup(const std::vector<View>& views, const PreparedScenes& scenes) {
  // Captures both arguments by reference and returns a pointer that `scenes` owns. A key without a
  // prepared scene falls through to the base scene instead of failing.
  return [&views, &scenes](const View& v) -> const project::ProjectionScene* {
    if (const auto key = view_explode_key(views, v)) {
      if (const auto it = scenes.exploded.find(*key); it != scenes.exploded.end()) return it->second.get();
    }
    return scenes.base.get();
  };
}

layout::ViewLetters view_letters(const std::vector<View>& views) {
  layout::ViewLetters letters;
  unsigned code = 'A';
  for (const View& view : views) {
    if (view.type == ViewKind::Standard) continue;
    std::string letter;
    if (view.name) {
      letter = *view.name;
    } else {
      append_code_point(letter, code);
    }
    letters.emplace(view.id, std::move(letter));
    // Advances for named views too: a section named "X" followed by an unnamed one gives "X" and
    // "B". Once the code reaches 255 it stays there, so further unnamed views repeat that letter.
    if (code < 255) ++code;
  }
  return letters;
}

std::vector<sheet::SheetLayout> compose_sheet_items(const drawing::DrawingDocument& doc,
                                                   const ViewProjections& projections,
                                                   const layout::SheetContext& context) {
  std::vector<layout::ViewPlacement> placements;
  for (const View& view : doc.views) {
    SharedProjection projection = projection_of(view, projections);
    if (!projection) continue;
    layout::ViewPlacement p;
    p.view = view;
    p.scale = drawing::effective_view_scale(doc, view);
    if (view.position) {
      p.placement = *view.position;
    } else {
      // A view without a position sits in the middle of its sheet: 420 by 297 gives (210, 148.5).
      const auto size = drawing::sheet_size(drawing::view_sheet(doc, view));
      p.placement = {size.width / 2, size.height / 2};
    }
    if (view.type == ViewKind::Detail) {
      // For a detail view `projection` is the parent's, so a missing centre falls back to the
      // middle of the parent's bounds.
      const core::Point2 centre = view.center ? *view.center : bounds_centre(*projection);
      // The lower limit keeps a zero or negative radius from collapsing the circle, and std::fmax
      // also replaces NaN with it. A missing radius means 10.
      const double radius = view.radius ? std::fmax(*view.radius, 1e-6) : 10.0;
      p.clip = layout::ClipCircle{centre, radius};
      p.origin = centre;
    } else {
      p.origin = bounds_centre(*projection);
    }
    // Moved last, because the bounds_centre calls above still read through the pointer.
    p.projection = std::move(projection);
    placements.push_back(std::move(p));
  }
  const auto letters = view_letters(doc.views);
  const auto ids = drawing::sheet_ids(doc.sheets);
  std::vector<sheet::SheetLayout> out;
  out.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Each sheet receives the full placement list together with its own index, not a list filtered
    // here.
    out.push_back(layout::compose_sheet(doc, placements, letters, i, ids[i], ids.size(), context));
  }
  return out;
}

std::vector<sheet::ViewGeometry> collect_view_geometry(const drawing::DrawingDocument& doc,
                                                      const ViewProjections& projections) {
  std::vector<sheet::ViewGeometry> out;
  for (const View& view : doc.views) {
    const SharedProjection projection = projection_of(view, projections);
    if (!projection) continue;
    sheet::ViewGeometry g;
    g.id = view.id;
    g.min = {projection->bounds[0], projection->bounds[1]};
    g.max = {projection->bounds[2], projection->bounds[3]};
    for (const auto& e : projection->edges) {
      // Undrawn edges are dropped, which is why `drawn` can be set to a constant true below.
      if (e.drawn == 0) continue;
      // Shape codes above 4 are clamped before the cast, so a 9 is listed as shape 4.
      sheet::ViewEdge edge{.id = e.id,
                           .shape = static_cast<sheet::EdgeShape>(std::min<std::uint8_t>(e.shape, 4)),
                           .a = e.start,
                           .b = e.end,
                           .center = e.center,
                           .radius = e.radius,
                           .visible = e.visible != 0,
                           .drawn = true,
                           .depth = e.depth,
                           .hole = std::nullopt};
      // Only real holes carry hole data. Kind 1 is a through hole; any other kind is listed with
      // thru false.
      if (e.hole_kind != project::kNoHole) {
        edge.hole = sheet::HoleInfo{.diameter = e.hole_diameter, .thru = e.hole_kind == 1, .depth = e.hole_depth};
      }
      g.edges.push_back(std::move(edge));
    }
    // Axes are listed apart from the edges; `edge` keeps the id of the circle each belongs to.
    for (const auto& a : projection->axes) {
      g.circles.push_back({.axis_along_view = a.is_mark != 0,
                           .center = a.center,
                           .a = a.start,
                           .b = a.end,
                           .radius = a.radius,
                           .hole = a.hole != 0,
                           .thru = a.through != 0,
                           .depth = a.length,
                           .edge = a.circle_id,
                           .full = a.full != 0});
    }
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace lv::document
