// kmesh request URIs come from the page: any bytes must decode to valid
// UTF-8 and be answered 200 with a stored mesh or 404, never anything else.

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view uri(reinterpret_cast<const char*>(data), size);
  const std::string path = lv::shell::decode_kmesh_path(uri);
  if (!lv::part::is_valid_utf8(path)) std::abort();
  const lv::shell::KmeshResponse response = lv::shell::serve_kmesh_blocking(state(), path);
  if (response.status == 200) {
    if (response.headers.size() != 3 || response.body.size() != 4) std::abort();
  } else if (response.status != 404 || response.headers.size() != 1 || !response.body.empty()) {
    std::abort();
  }
  return 0;
}
