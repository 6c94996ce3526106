#pragma once
// A drawing's source as read for projection: the bodies of the source part,
// assembly or STEP model, read once per source revision and kept in the
// drawing's snapshot slot, so that later requests reuse it while the source
// is unchanged and the drawing still shows its last known state once the
// source is closed. The snapshot also caches the exploded scenes and the
// view projections computed from it.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assembly/bom_row.hpp"
#include "core/assembly/document.hpp"
#include "core/assembly/regen/regen_state.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/document/registry.hpp"
#include "core/document/values/command_error.hpp"
#include "core/drawing/dims/source_features.hpp"
#include "core/drawing/layout/sheet_context.hpp"
#include "core/drawing/project/projection.hpp"
#include "core/drawing/project/scene.hpp"
#include "core/part/regen/cached_records.hpp"

namespace lv::document {

inline constexpr std::string_view kSourceClosedWarning =
    "the source model is not open; the drawing shows its last known state";
inline constexpr std::string_view kSourceNeverReadMessage = "the drawing's source model is not open";
inline constexpr std::string_view kSourceNeverReadHint = "open the part, assembly or STEP file the drawing was made from";
inline constexpr std::string_view kStepMeshFallbackWarning =
    "the STEP model's exact solids could not be read; views are projected from its display mesh";
inline constexpr std::string_view kStepNoBodiesMessage = "the STEP model has no bodies to project";
inline constexpr std::string_view kPartNoBodiesWarning = "the source part has no bodies yet";
inline constexpr std::string_view kAssemblyNoComponentsWarning = "the assembly has no visible components";

using SharedScene = std::shared_ptr<const drawing::project::ProjectionScene>;

// An exact body whose chamfers and pockets automatic dimensions may read.
struct FeatureBody {
  std::string name;  // its scene name
  api::BodyHandle body;
  std::shared_ptr<const drawing::project::BodyMeasurements> measurements;
};

// An extrude of the part that cuts from or adds to its bodies, as what a
// pocket, cut-out or boss must match to count as made by it: the sketch
// plane (its normal and origin) and the length.
struct ExtrudeHint {
  std::string feature;
  bool cut = false;
  core::Vector3 normal{};
  core::Point3 origin{};
  std::optional<double> distance;  // none: through
  bool symmetric = false;
};
using SharedProjection = std::shared_ptr<const drawing::project::ViewProjection>;

struct DrawingSourceSnapshot {
  std::string model_id;
  std::uint64_t revision = 0;
  std::vector<drawing::project::SceneBody> bodies;
  std::vector<part::CachedHole> holes;
  std::vector<part::CachedThread> threads;
  std::optional<drawing::layout::BillOfMaterials> bom;  // assemblies only
  SharedScene scene;                                     // not exploded
  std::array<double, 6> bounds{};                        // min xyz, max xyz; zeros when empty

  // What the chamfers and pockets are read from, on first use
  // (source_features): the kernel and the exact bodies (none when the
  // source's features make none), and for a part its extrudes and shells,
  // which a pocket must match (an imported model's pockets are not drawn).
  std::shared_ptr<const interface::Kernel> kernel;
  std::vector<FeatureBody> feature_bodies;
  std::vector<ExtrudeHint> extrudes;
  std::vector<std::string> shells;  // the shell features' ids
  bool pockets_from_features = false;

  // The two caches: they only grow while the snapshot lives. Each mutex is
  // held for a lookup or a store only, never while computing.
  std::mutex scenes_mutex;
  std::map<std::string, SharedScene, std::less<>> exploded_scenes;  // by explode key
  std::mutex projections_mutex;
  std::map<std::string, SharedProjection, std::less<>> projections;  // by projection key
  std::mutex features_mutex;
  std::optional<drawing::dims::SourceFeatures> features;  // set once
};
using SourceSnapshot = DrawingSourceSnapshot;
using SharedSnapshot = std::shared_ptr<DrawingSourceSnapshot>;

struct SourceRead {
  SharedSnapshot snapshot;
  std::vector<std::string> warnings;  // only when this read built the snapshot
};

// The drawing's source snapshot: the one in its slot while the source's
// revision is unchanged (no warnings), a new one when the source changed
// (stored in the slot), or the last one with the closed-source warning when
// the source is not open. A source never read and not open is `not_found`.
std::expected<SourceRead, CommandError> read_drawing_source(LumovessaState& state, OpenDrawing& drawing);

// A consistent copy of an open assembly for a drawing: its document, its
// revision and its shared regeneration, taken under its read lock.
struct AssemblySourceCopy {
  assembly::AssemblyDocument document;
  std::uint64_t revision = 0;
  assembly::SharedAssemblyRegenState regen;
};
std::expected<AssemblySourceCopy, CommandError> assembly_snapshot_by_id(const DocumentRegistry& registry,
                                                                       std::string_view model_id);

// The bill-of-materials rows of a drawing's assembly in one structure, with
// every file path shortened to its file name.
std::vector<assembly::BomRow> drawing_bom_rows(const assembly::AssemblyDocument& document,
                                               const assembly::AssemblyRegenState& regen,
                                               assembly::BomStructure structure);

// The chamfers of the snapshot's exact bodies and the pockets, cut-outs and
// bosses its part's extrudes made (and the cavity a shell opened), found on
// the first call (a body the
// kernel cannot classify adds none) and kept in the snapshot.
const drawing::dims::SourceFeatures& source_features(DrawingSourceSnapshot& snapshot);

// The drawing's source model id, under the drawing's lock.
std::optional<std::string> drawing_source_model_id(const OpenDrawing& drawing);

}  // namespace lv::document
