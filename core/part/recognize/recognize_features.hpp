#pragma once
// Feature recognition of an open part or imported STEP model: the holes,
// bosses, fillets, chamfers and planar faces of each body, so that geometry
// without a feature history can be edited by face. Exact kernel solids are
// read where they can be had (a part's bodies; an imported model's source
// file imported again); an imported model whose source cannot be loaded is
// read from its display meshes, which gives holes and planar faces only.
// Recognition changes no document and keeps nothing between calls.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/lumovessa_state.hpp"
#include "core/document/values/command_error.hpp"
#include "core/part/recognize/recognized_features.hpp"

namespace lv::part::recognize {

struct RecognitionResult {
  std::string model_id;
  std::optional<std::uint64_t> revision;  // parts only
  bool exact = false;                     // false for the display-mesh reading
  std::vector<BodyFeatures> bodies;       // model order
  std::vector<std::string> notes;
  friend bool operator==(const RecognitionResult&, const RecognitionResult&) = default;
};

// The features of the model's bodies, or of the one named. Errors: an
// unknown model or body (not_found), a drawing or assembly (bad_request), a
// stored mesh that does not decode (internal), a kernel without modeller or
// face classification (unsupported), a kernel query's own failure, and a
// crash while a body is read ("feature recognition crashed: {}", panic; no
// partial result). The registry's lock is held only while the bodies are
// taken.
[[nodiscard]] std::expected<RecognitionResult, document::CommandError> recognize_features_in_analysis(
    const document::LumovessaState& state, std::string_view model_id, const std::optional<std::string>& body_id);

}  // namespace lv::part::recognize
