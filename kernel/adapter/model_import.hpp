#pragma once
// Model import: the bytes of a STEP file as display bodies (one named
// triangle mesh with its enclosed volume per placed shell), the editable
// kernel bodies behind them, and two reports (what the display shows, what
// editing the model as a part keeps). Every visible B-rep shell goes through
// conversion, kernel geometry, healing, the solid (with its cavities where
// they stay inside) and tessellation; a shell that gives no exact solid is
// displayed as a mesh-only body. One bad shell never costs the whole file.
// With LUMOVESSA_PROFILE_IMPORT set, each phase writes its time to standard
// error ("  [import] {phase}: {seconds}s").

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/import_notice.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/api/mesh_buffers.hpp"

namespace lv::adapter {

inline constexpr std::string_view kParserCrashedMessage = "STEP parser crashed";
inline constexpr std::string_view kModelNoShellsHint = "The file may contain only tessellated or wireframe geometry";
inline constexpr std::string_view kNothingDisplayedMessage = "no shell in this file could be displayed";

// One display body: its mesh and, when every face meshed, its volume.
struct ModelDisplayBody {
  bool has_volume = false;
  double volume = 0.0;
  std::string name;
  api::MeshBuffers mesh;
};

struct EditableBody {
  std::string name;
  api::BodyHandle body;
  bool exact = false;
};

struct EditableImport {
  std::vector<EditableBody> bodies;
  api::ImportReport report;
  // Some shell (or cavity) is scaled or moved by the file's layout.
  bool placed = false;
};

struct ImportedModel {
  std::vector<ModelDisplayBody> bodies;
  api::ImportReport report;
  // Present when it holds at least one body.
  std::optional<EditableImport> editable;
};

// `tolerance` is the chord tolerance of the display meshes.
[[nodiscard]] std::expected<ImportedModel, api::KernelError> import_model(std::string_view data, double tolerance);

}  // namespace lv::adapter
