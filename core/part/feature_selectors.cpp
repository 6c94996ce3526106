/*
 * Walks the face and edge selectors of a feature and keeps the names of their picks in step with
 * the picked points. One visitor knows which feature kinds hold selectors, and the filling,
 * dropping and lookup code all reach selectors through it. Filling copies names from regeneration
 * records into picks that have none; dropping compares a document with its earlier state and
 * clears names that no longer belong to their point. Projected sketch entities carry their name on
 * a reference instead of a selector, so both operations treat them in a separate step.
 */
#include "core/part/feature_selectors.hpp"

#include <algorithm>

namespace lv::part {

namespace {

// F deduces to Feature or const Feature, so one body serves both overloads of for_each_selector. A
// kind without a branch here compiles and is passed over in silence, so a new kind that holds
// selectors needs its own branch. The visiting order also matters, since drop_moved_pick_names
// pairs selectors by position.
template <class F, class OnFace, class OnEdge>
void visit_selectors(F& feature, const OnFace& on_face, const OnEdge& on_edge) {
  const auto plane = [&](auto& p) {
    if (p.face) on_face(*p.face);
  };
  std::visit(
      [&](auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, Fillet> || std::is_same_v<K, Chamfer>) {
          on_edge(kind.edges);
        } else if constexpr (std::is_same_v<K, Shell>) {
          if (kind.open_faces) on_face(*kind.open_faces);
        } else if constexpr (std::is_same_v<K, Draft> || std::is_same_v<K, DeleteFace> ||
                             std::is_same_v<K, OffsetFace> || std::is_same_v<K, MoveFace> ||
                             std::is_same_v<K, ResizeHole> || std::is_same_v<K, Thread>) {
          on_face(kind.faces);
        } else if constexpr (std::is_same_v<K, Hole>) {
          plane(kind.plane);
          if (kind.up_to) on_face(*kind.up_to);
        } else if constexpr (std::is_same_v<K, Sketch> || std::is_same_v<K, Mirror>) {
          plane(kind.plane);
        } else if constexpr (std::is_same_v<K, PlaneFeature>) {
          plane(kind);
        }
      },
      feature.kind);
}

// Resizes the names to run parallel to `near`, then fills only the gaps. With three points, names
// {A} and recorded {X, B, none}, the result is {A, B, none}: A stays, although the record says X.
template <class S>
void fill_names(S& selector, const PickNames& recorded) {
  if (!selector.near || selector.near->empty()) return;
  const std::size_t n = selector.near->size();
  PickNames names = selector.names.value_or(PickNames{});
  names.resize(n);
  bool changed = false;
  for (std::size_t i = 0; i < n && i < recorded.size(); ++i) {
    if (names[i] || !recorded[i]) continue;
    names[i] = recorded[i];
    changed = true;
  }
  // Stored only when something was filled, so a selector that gains nothing does not end up with a
  // list of empty entries.
  if (changed) selector.names = std::move(names);
}

// Clears a name only when its point changed and the name did not. A name that differs from the
// earlier one was given since then and stays, even at a new point. An index outside either point
// list counts as a changed point.
template <class S>
void drop_moved(S& now, const S& was) {
  if (!now.names || !now.near) return;
  PickNames& names = *now.names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!names[i]) continue;
    const bool same_point = was.near && i < was.near->size() && i < now.near->size() && (*was.near)[i] == (*now.near)[i];
    const bool same_name = was.names && i < was.names->size() && (*was.names)[i] == names[i];
    if (!same_point && same_name) names[i].reset();
  }
  while (!names.empty() && !names.back()) names.pop_back();
  // Trailing empty entries are gone by now: {A, none, none} has become {A}, and {none, none} ends
  // as no list at all.
  if (names.empty()) now.names.reset();
}

}  // namespace

void for_each_selector(Feature& feature, const std::function<void(FaceSelector&)>& on_face,
                       const std::function<void(EdgeSelector&)>& on_edge) {
  visit_selectors(feature, on_face, on_edge);
}

void for_each_selector(const Feature& feature, const std::function<void(const FaceSelector&)>& on_face,
                       const std::function<void(const EdgeSelector&)>& on_edge) {
  visit_selectors(feature, on_face, on_edge);
}

bool feature_holds_selector(const Feature& feature, const AnySelector& selector) {
  bool held = false;
  for_each_selector(
      feature,
      [&](const FaceSelector& s) {
        // Selectors of the other type are never compared, so a face selector can only match a
        // face.
        if (const auto* f = std::get_if<FaceSelector>(&selector)) held = held || *f == s;
      },
      [&](const EdgeSelector& s) {
        if (const auto* e = std::get_if<EdgeSelector>(&selector)) held = held || *e == s;
      });
  return held;
}

std::size_t fill_pick_names(PartDocument& document, const std::vector<PickRecord>& records,
                            const std::function<bool(const Feature&)>& take) {
  std::size_t named = 0;
  for (Feature& feature : document.features) {
    // An empty `take` accepts every feature.
    if (take && !take(feature)) continue;
    if (auto* sketch = std::get_if<Sketch>(&feature.kind)) {
      for (SketchEntity& entity : sketch->entities) {
        auto* ref = projected_ref(entity);
        if (ref == nullptr || !*ref || (*ref)->name) continue;
        for (const PickRecord& r : records) {
          // Only references without a name get this far, which is what lets them equal the
          // record's reference, stored without one. The emptiness test has to come before front().
          if (r.feature != feature.id || r.entity != entity_id(entity) || r.projected != *ref || r.names.empty() ||
              !r.names.front()) {
            continue;
          }
          (*ref)->name = r.names.front();
          ++named;
          break;
        }
      }
    }
    const auto count = [](const auto& s) {
      std::size_t n = 0;
      if (s.names) {
        for (const auto& e : *s.names) n += e.has_value() ? 1 : 0;
      }
      return n;
    };
    for_each_selector(
        feature,
        [&](FaceSelector& s) {
          for (const PickRecord& r : records) {
            const auto* recorded = std::get_if<FaceSelector>(&r.selector);
            // Records with an entity id belong to sketch projections and their selector is unused,
            // so they are skipped before it could match by chance. The first matching record
            // settles the selector, even if it adds no name.
            if (r.feature != feature.id || !r.entity.empty() || recorded == nullptr || *recorded != s) continue;
            const std::size_t before = count(s);
            fill_names(s, r.names);
            named += count(s) - before;
            break;
          }
        },
        [&](EdgeSelector& s) {
          for (const PickRecord& r : records) {
            const auto* recorded = std::get_if<EdgeSelector>(&r.selector);
            if (r.feature != feature.id || !r.entity.empty() || recorded == nullptr || *recorded != s) continue;
            const std::size_t before = count(s);
            fill_names(s, r.names);
            named += count(s) - before;
            break;
          }
        });
  }
  return named;
}

void drop_moved_pick_names(PartDocument& document, const PartDocument& before) {
  for (Feature& feature : document.features) {
    const auto was = std::find_if(before.features.begin(), before.features.end(),
                                  [&](const Feature& f) { return f.id == feature.id; });
    // A feature that is new since `before` has nothing to compare with and keeps its names.
    if (was == before.features.end()) continue;
    auto* sketch = std::get_if<Sketch>(&feature.kind);
    const auto* sketch_was = std::get_if<Sketch>(&was->kind);
    if (sketch != nullptr && sketch_was != nullptr) {
      for (SketchEntity& entity : sketch->entities) {
        auto* ref = projected_ref(entity);
        if (ref == nullptr || !*ref || !(*ref)->name) continue;
        const auto old = std::find_if(sketch_was->entities.begin(), sketch_was->entities.end(),
                                      [&](const SketchEntity& e) { return entity_id(e) == entity_id(entity); });
        const std::optional<ProjectedRef>* old_ref =
            old == sketch_was->entities.end() ? nullptr : projected_ref(*old);
        // The name survives only if the same entity id referred to the same edge and body before.
        // An entity the earlier sketch lacks fails this test too and loses its name.
        if (old_ref != nullptr && *old_ref && (*old_ref)->edge == (*ref)->edge && (*old_ref)->body == (*ref)->body) {
          continue;
        }
        (*ref)->name.reset();
      }
    }
    // These pointers refer into `before`, which stays unmodified while they are used.
    std::vector<const FaceSelector*> faces;
    std::vector<const EdgeSelector*> edges;
    for_each_selector(
        *was, [&](const FaceSelector& s) { faces.push_back(&s); }, [&](const EdgeSelector& s) { edges.push_back(&s); });
    // Faces and edges are counted separately, so the second face selector is compared with the
    // earlier second face selector, however many edges lie between. Selectors beyond the earlier
    // count are left alone.
    std::size_t f = 0;
    std::size_t e = 0;
    for_each_selector(
        feature,
        [&](FaceSelector& s) {
          if (f < faces.size()) drop_moved(s, *faces[f]);
          ++f;
        },
        [&](EdgeSelector& s) {
          if (e < edges.size()) drop_moved(s, *edges[e]);
          ++e;
        });
  }
}

}  // namespace lv::part
