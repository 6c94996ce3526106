#pragma once
// Regeneration's side of named picks (named_picks.hpp): the names and kinds
// of a body's faces and edges for a selector's resolution, and what a
// resolution leaves behind: the names of what its unnamed picks picked
// (written into the document after the run, so that the picks follow the
// geometry from then on) and a warning for every named pick that no longer
// found its own element ("edge pick 2 of Fillet 1 no longer found; using the
// nearest vertical edge").

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/part/feature_selectors.hpp"
#include "core/part/sketch/entity.hpp"
#include "core/part/values/named_picks.hpp"
#include "kernel/adapter/edge_shape.hpp"
#include "kernel/adapter/face_classification.hpp"
#include "kernel/adapter/listings.hpp"
#include "kernel/api/body_handle.hpp"

namespace lv::part {

struct RegenState;

// The names of one body's faces or edges by id, and how to describe one.
struct BodyPickNames {
  std::vector<std::string> names;
  std::function<PickName(std::uint32_t)> describe;
  [[nodiscard]] PickNaming naming() const { return PickNaming{names, describe}; }
};

// A body's faces as `faces` lists them (planar faces described by their
// normal; curved ones by the kernel's classification, asked once when first
// needed, unless `classification` is given); none where the kernel keeps no
// names.
[[nodiscard]] std::optional<BodyPickNames> face_pick_names(const RegenState& state, const api::BodyHandle& body,
                                                           std::span<const adapter::FaceOutline> faces,
                                                           const std::optional<adapter::FaceClassification>& classification);

// A body's edges as `edges` lists them; none where the kernel keeps no
// names.
[[nodiscard]] std::optional<BodyPickNames> edge_pick_names(const RegenState& state, const api::BodyHandle& body,
                                                           std::span<const adapter::EdgeDescription> edges);

// The name record a pick made on this face or edge stores.
[[nodiscard]] PickName describe_face(std::string name, const adapter::FaceOutline& face,
                                     const adapter::FaceClass* classified);
[[nodiscard]] PickName describe_edge(std::string name, const adapter::EdgeDescription& edge);

// The feature's name in messages: its own name, else its kind's label and
// its number among the features of that kind ("Fillet 1").
[[nodiscard]] std::string feature_display_name(const PartDocument& document, std::size_t index);

// After a selector of the feature being rebuilt resolved: records the names
// of what its unnamed `near` picks picked, and notes a warning for every
// named pick that did not find its own element. Selectors of other features
// (a pattern making a copy of a seed) leave nothing.
void note_resolved_picks(const RegenState& state, const AnySelector& selector, std::span<const PickResolution> picks,
                         const BodyPickNames& names);

// After the sketch being rebuilt projected its entities (edge_projection.hpp):
// records the names of the edges its unnamed projections took (matched later
// against `entities`, the sketch's own) and notes the projections' warnings.
struct ProjectionNaming;
void note_projected_picks(const RegenState& state, const std::string& sketch_id,
                          const std::vector<SketchEntity>& entities, const ProjectionNaming& naming);

}  // namespace lv::part
