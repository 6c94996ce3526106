#pragma once
// The exact solids of an imported STEP model. An open imported model keeps
// only its display meshes and body entries; the analyses that need exact
// geometry (surface analysis, feature recognition, drawings) get it back by
// importing the model's source file again, through the program's shared
// import cache so that every user of one file shares one import.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/lumovessa_state.hpp"
#include "kernel/api/body_handle.hpp"

namespace lv::part::recognize {

struct ImportedSolid {
  std::string body_id;
  api::BodyHandle body;
};

// The solids of the model's source file in the file's order, each named by
// the id of the first stored body entry whose name equals the solid's name
// byte for byte, else "b" and its position. None when the model is not an
// open imported model, the kernel lacks a modeller or its extensions, or the
// file cannot be read or imported; callers then fall back to the display
// meshes. The registry's lock is held only to copy the path and the body
// entries; the file is read and imported without any lock.
[[nodiscard]] std::optional<std::vector<ImportedSolid>> load_imported_solids(const document::LumovessaState& state,
                                                                             std::string_view model_id);

}  // namespace lv::part::recognize
