// kmesh request URIs come from the page: any bytes must decode to valid
// UTF-8 and be answered 200 with a stored mesh (or a mesh set of stored
// meshes) or 404, never anything else.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "bindings/desktop-plugin/shell/kmesh.hpp"
#include "core/document/open_part.hpp"
#include "core/part/part_file.hpp"
#include "core/part/regen/regen_state.hpp"

namespace {

// An imported model m1 with the body b0, and a part m2 with revision 1 and
// preview 1 holding the body f1.
const lv::document::LumovessaState& state() {
  static const std::shared_ptr<lv::document::LumovessaState> made = [] {
    auto s = lv::document::make_lumovessa_state(nullptr);
    auto mesh = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{'K', 'D', 'M', '1'});
    lv::part::ModelSummary imported;
    imported.model_id = s->registry.next_model_id();
    imported.kind = lv::part::ModelKind::Imported;
    imported.bodies.push_back({.body_id = "b0"});
    s->registry.add(lv::document::ImportedModel{imported, {mesh}});
    auto outcome = std::make_shared<lv::part::RegenOutcome>();
    outcome->bodies.push_back({.id = "f1", .mesh = mesh});
    auto st = lv::document::new_part_state(lv::part::empty_part_document("P"), outcome, 1);
    st.previews.push_back({1, outcome});
    s->registry.add(std::make_shared<lv::document::OpenPart>(s->registry.next_model_id(), std::move(st)));
    return s;
  }();
  return *made;
}

std::uint32_t word_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// A mesh set whose every entry is the stored 4-byte mesh under a body id
// the state holds, with nothing after the last entry.
bool is_mesh_set_of_stored(const std::vector<std::uint8_t>& b) {
  if (b.size() < 16 || word_at(b, 0) != lv::shell::kMeshSetMagic || word_at(b, 4) != 1 || word_at(b, 12) != 0) return false;
  std::size_t at = 16;
  for (std::uint32_t i = 0, n = word_at(b, 8); i < n; ++i) {
    if (at + 8 > b.size() || word_at(b, at) != 2 || word_at(b, at + 4) != 4) return false;
    at += 8;
    if (at + 8 > b.size()) return false;
    const std::string_view id(reinterpret_cast<const char*>(&b[at]), 2);
    if ((id != "b0" && id != "f1") || b[at + 2] != 0 || b[at + 3] != 0) return false;
    at += 4;
    if (b[at] != 'K' || b[at + 3] != '1') return false;
    at += 4;
  }
  return at == b.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view uri(reinterpret_cast<const char*>(data), size);
  const std::string path = lv::shell::decode_kmesh_path(uri);
  if (!lv::part::is_valid_utf8(path)) std::abort();
  const lv::shell::KmeshResponse response = lv::shell::serve_kmesh_blocking(state(), path);
  if (response.status == 200) {
    if (response.headers.size() != 3) std::abort();
    if (response.body.size() != 4 && !is_mesh_set_of_stored(response.body)) std::abort();
  } else if (response.status != 404 || response.headers.size() != 1 || !response.body.empty()) {
    std::abort();
  }
  return 0;
}
