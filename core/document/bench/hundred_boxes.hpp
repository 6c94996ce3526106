#pragma once
// The part the editing benchmarks work on: a row of 100 boxes, each its own
// body, all sized by the one parameter "w".

#include <fmt/format.h>

#include <string>

#include "core/part/document.hpp"
#include "kernel/json/json.hpp"

namespace lv::document::bench {

inline constexpr int kBenchFeatures = 100;

inline part::PartDocument hundred_boxes() {
  std::string features;
  for (int i = 0; i < kBenchFeatures; ++i) {
    if (i > 0) features += ",";
    features += fmt::format(
        R"({{"id": "f{}", "type": "box", "size": ["w", 4, 4], "center": [{}, 0, 0], "operation": "new"}})", i + 1,
        i * 12);
  }
  part::PartDocument doc = *part::read_part_document(*json::read_raw_json_value(fmt::format(
      R"({{"schema": "lumovessa.part/1", "name": "bench", "parameters": [{{"name": "w", "value": 10}}], "features": [{}]}})",
      features)));
  (void)part::validate_part_document(doc);
  return doc;
}

}  // namespace lv::document::bench
