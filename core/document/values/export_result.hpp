#pragma once
// What a file export answers: the path written (with the extension it was
// given), the bytes written, and any warnings and further files.

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/json/writer.hpp"

namespace lv::document {

struct ExportResult {
  std::string path{};
  std::uint64_t bytes = 0;
  std::vector<std::string> warnings{};
  std::vector<std::string> files{};
  friend bool operator==(const ExportResult&, const ExportResult&) = default;
};

// {"path", "bytes"}, then "warnings" and "files" only when not empty.
void write_export_result(json::JsonWriter& w, const ExportResult& result);

}  // namespace lv::document
