/*
 * Resolves the styles of finished bodies by gathering their handles and ids into two lists and
 * passing the ids, with face queries over the handles, to apply_body_styles. Index i must mean the
 * same body in both lists.
 */
#include "core/part/regen/outcome_styles.hpp"

#include <string>
#include <vector>

#include "core/part/regen/kernel_face_queries.hpp"

namespace lv::part {

BodyStylesResult style_finished_bodies(const interface::Modeler& modeler, const PartDocument& document,
                                       std::span<const FinishedBody> bodies, const ParameterScope& parameters) {
  std::vector<api::BodyHandle> handles;
  std::vector<std::string> ids;
  handles.reserve(bodies.size());
  ids.reserve(bodies.size());
  for (const FinishedBody& body : bodies) {
    handles.push_back(body.handle);
    ids.push_back(body.id);
  }
  // The queries refer to the storage of handles, so that vector must stay alive and unchanged
  // until the styles are applied.
  const BodyFaceQueries queries = modeler_face_queries(modeler, handles);
  return apply_body_styles(queries, document.material, document.appearance, document.body_styles, ids, parameters);
}

}  // namespace lv::part
