#include "core/part/model_values.hpp"

#include <string>
#include <utility>

#include "core/part/sketch/sketch_json.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {

namespace {

// The value is read back from the written text, the one form that the text
// and the value must agree on (number kinds included). The text of these
// records is shallow and always well formed, so reading it cannot fail.
template <class Write>
json::JsonValue value_of_written(Write&& write) {
  std::string text;
  json::JsonWriter w(text);
  write(w);
  auto value = json::read_raw_json_value(text);
  if (!value) throw core::KernelFault("written sketch record is not JSON: " + value.error().message);
  return std::move(*value);
}

}  // namespace

json::JsonValue sketch_entity_value(const SketchEntity& entity) {
  return value_of_written([&](json::JsonWriter& w) { write_sketch_entity(w, entity); });
}

json::JsonValue sketch_entities_value(const std::vector<SketchEntity>& entities) {
  return value_of_written([&](json::JsonWriter& w) { write_sketch_entities(w, entities); });
}

json::JsonValue path_segments_value(const std::vector<ProfileSegment>& segments) {
  return value_of_written([&](json::JsonWriter& w) { write_profile_segments(w, segments); });
}

}  // namespace lv::part
