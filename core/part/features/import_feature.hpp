#pragma once
// The import feature: the bodies of a STEP file brought into a part, with
// where the data comes from, which bodies are kept and where they are placed.
// The records hold only names of data, never the file's bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/part/features/pattern.hpp"
#include "core/part/features/record_io.hpp"
#include "core/part/features/shared_members.hpp"

namespace lv::part {

struct ImportSource {
  std::optional<std::string> embedded;
  std::optional<std::string> path;
  std::optional<std::string> name;
  std::optional<bool> link;
  friend bool operator==(const ImportSource&, const ImportSource&) = default;
};

struct ImportRotate {
  Axis3 axis;
  Expr angle;
  friend bool operator==(const ImportRotate&, const ImportRotate&) = default;
};

struct ImportTransform {
  std::optional<ImportRotate> rotate;
  std::optional<ExprPoint3> translate;
  friend bool operator==(const ImportTransform&, const ImportTransform&) = default;
};

struct ImportFeature {
  ImportSource source;
  std::optional<std::vector<std::uint32_t>> bodies;
  std::optional<ImportTransform> transform;
  std::optional<SolidOperation> operation;
  std::optional<std::string> target;
  std::optional<bool> skip_hidden;
  std::optional<bool> placed;
  friend bool operator==(const ImportFeature&, const ImportFeature&) = default;
};

JsonResult<ImportFeature> read_import(const json::JsonValue& v);
void write_import_members(json::JsonWriter& w, const ImportFeature& f);

JsonResult<ImportSource> read_import_source(const json::JsonValue& v);
JsonResult<ImportTransform> read_import_transform(const json::JsonValue& v);
JsonResult<ImportRotate> read_import_rotate(const json::JsonValue& v);
void write_import_source(json::JsonWriter& w, const ImportSource& s);
void write_import_transform(json::JsonWriter& w, const ImportTransform& t);

}  // namespace lv::part
