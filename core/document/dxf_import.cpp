/*
 * Turns a DXF file into one new sketch feature of a part. The options are checked first, then the
 * file is read and converted, and only then is a part chosen or made, so a bad option or an
 * unreadable file fails before any document is touched. The sketch is built as a JSON feature
 * record and goes in through a single `add_feature` transaction. From the moment a new part
 * exists, each later failure closes it again before the error is returned; a part named by the
 * caller is left open.
 */
#include "core/document/dxf_import.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <shared_mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/document/open_part.hpp"
#include "core/document/part_loading.hpp"
#include "core/document/registry.hpp"
#include "core/document/values/source_file.hpp"
#include "core/part/model_values.hpp"
#include "kernel/json/record.hpp"

namespace lv::document {
namespace {

constexpr std::string_view kDefaultStem = "DXF";
constexpr std::string_view kSketchIdPrefix = "dxf";

// Built once, on first use, from the same field list that the unknown-member check uses, so the
// two can't drift apart. Unknown members are skipped here because `read_dxf_import_options` has
// already refused them with a hint listing the known fields.
const json::RecordSpec& options_spec() {
  static const json::RecordSpec spec = [] {
    json::RecordSpec s{.name = "DxfImportOptions", .unknown = json::UnknownMembers::Skip};
    for (std::string_view name : kDxfImportFields) s.members.push_back({name});
    return s;
  }();
  return spec;
}

CommandError options_error(std::string_view reason) { return bad_request(fmt::format("import_dxf: {}", reason)); }

// Null both for a missing member and for one that isn't a string, so callers treat `"name": 5` as
// if no name were given. The pointer refers into `options` and is good only while that object
// lives.
const std::string* text_member(const json::JsonObject& options, std::string_view name) {
  const json::JsonValue* v = options.find(name);
  return v == nullptr ? nullptr : v->as_string();
}

// The first "dxf{n}" (n from 1) that no feature of the part has as its id.
std::expected<std::string, CommandError> free_sketch_id(const LumovessaState& state, std::string_view model_id) {
  auto part = part_document_by_id(state.registry, model_id);
  if (!part) return std::unexpected(std::move(part.error()));
  std::set<std::string, std::less<>> taken;
  {
    // The shared lock covers just the copying of the ids; the search below works on the copy. With
    // features `dxf1` and `dxf3` it returns `dxf2`, so gaps are filled before the numbering grows.
    const std::shared_lock lock((*part)->state_mutex);
    for (const part::Feature& f : (*part)->state.document.features) taken.insert(f.id);
  }
  // A part has fewer features than the counter has values, so one is free.
  for (std::uint32_t n = 1; n < std::numeric_limits<std::uint32_t>::max(); ++n) {
    std::string id = fmt::format("{}{}", kSketchIdPrefix, n);
    if (!taken.contains(id)) return id;
  }
  return std::unexpected(bad_request("no free sketch id"));
}

json::JsonValue default_plane() {
  json::JsonObject plane;
  plane.insert("base", json::JsonValue("XY"));
  return json::JsonValue(std::move(plane));
}

}  // namespace

std::expected<dxf::DxfImportOptions, CommandError> read_dxf_import_options(const json::JsonValue& options) {
  const json::JsonObject* object = options.as_object();
  if (object == nullptr) return std::unexpected(bad_request(std::string(kDxfImportNotObject)));
  // Runs ahead of the typed reads, so an unknown member is reported even when a known one also has
  // the wrong type. `modelId`, `featureId`, `name`, `plane` and `path` pass here but their types
  // are not looked at.
  for (const json::JsonMember& member : *object) {
    if (std::find(kDxfImportFields.begin(), kDxfImportFields.end(), member.key) == kDxfImportFields.end()) {
      return std::unexpected(bad_request(fmt::format("import_dxf: unknown field '{}'", member.key),
                                         fmt::format("known fields: {}", fmt::join(kDxfImportFields, ", "))));
    }
  }
  json::RecordReader r(options, options_spec());
  dxf::DxfImportOptions out;
  out.layers = r.optional<std::vector<std::string>>("layers");
  out.units = r.optional<std::string>("units");
  out.scale = r.optional<double>("scale");
  out.origin = r.optional<std::string>("origin");
  out.tolerance = r.optional<double>("tolerance");
  out.text = r.optional<bool>("text");
  out.points = r.optional<bool>("points");
  out.construction_layers = r.optional<std::vector<std::string>>("constructionLayers");
  // The reads above return no error themselves; a member of the wrong type comes out here, and
  // `out` is handed on only when all of them were good.
  auto done = r.finish(std::move(out));
  if (!done) return std::unexpected(options_error(done.error().message));
  return std::move(*done);
}

std::string dxf_file_stem(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  // A path ending in a separator has an empty file name and takes the default. Only the last
  // extension is dropped: `plans/gear.v2.dxf` gives `gear.v2`.
  if (name.empty() || name == "." || name == "..") return std::string(kDefaultStem);
  return name.stem().string();
}

std::expected<DxfImportOutcome, CommandError> import_dxf_into_part(LumovessaState& state, std::string_view path,
                                                                   const json::JsonValue& options) {
  auto importer_options = read_dxf_import_options(options);
  if (!importer_options) return std::unexpected(std::move(importer_options.error()));
  // The dereference relies on the check above, which has already refused options that aren't an
  // object.
  const json::JsonObject& object = *options.as_object();

  auto bytes = read_source_file(std::filesystem::path(path));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto imported = dxf::import_dxf_sketch(**bytes, *importer_options);
  if (!imported) return std::unexpected(bad_request(std::move(imported.error())));
  // The file's bytes aren't needed past the conversion, so they are let go before the part work
  // starts.
  bytes->reset();

  const std::string stem = dxf_file_stem(std::filesystem::path(path));
  const json::JsonValue* plane = object.find("plane");

  DxfImportOutcome out;
  if (const std::string* model_id = text_member(object, "modelId")) {
    out.model_id = *model_id;  // the transaction checks it
  } else {
    const std::string* name = text_member(object, "name");
    auto created = new_part_document(state, name ? std::optional<std::string>(*name) : std::optional<std::string>(stem),
                                      std::nullopt);
    if (!created) return std::unexpected(std::move(created.error()));
    out.model_id = std::move(created->model_id);
    out.new_part = true;
  }
  // Undoes only what this call made: `new_part` is set just after a part is created, so for a part
  // given by `modelId` this does nothing. The close's own result is dropped so that the caller
  // gets the first error.
  const auto close_new_part = [&] {
    if (out.new_part) (void)close_document(state, out.model_id);
  };

  if (const std::string* feature_id = text_member(object, "featureId")) {
    out.sketch_id = *feature_id;  // a duplicate is the transaction's to refuse
  } else {
    // This also looks up the part, so an unknown `modelId` without a `featureId` fails here,
    // before the transaction.
    auto free_id = free_sketch_id(state, out.model_id);
    if (!free_id) {
      close_new_part();
      return std::unexpected(std::move(free_id.error()));
    }
    out.sketch_id = std::move(*free_id);
  }

  json::JsonObject feature;
  feature.insert("id", json::JsonValue(out.sketch_id));
  feature.insert("type", json::JsonValue("sketch"));
  feature.insert("name", json::JsonValue(fmt::format("DXF {}", stem)));
  feature.insert("plane", plane != nullptr ? *plane : default_plane());
  // The entities are read here, so `imported` may be moved into the summary only after this point.
  feature.insert("entities", part::sketch_entities_value(imported->entities));
  json::JsonObject op;
  op.insert("op", json::JsonValue("add_feature"));
  op.insert("feature", json::JsonValue(std::move(feature)));
  std::vector<json::JsonValue> ops;
  ops.emplace_back(std::move(op));

  auto committed = apply_part_transaction(state, out.model_id, std::move(ops), /*dry_run=*/false, /*strict=*/true);
  if (!committed) {
    close_new_part();
    return std::unexpected(std::move(committed.error()));
  }
  out.transaction = std::move(*committed);
  out.summary = std::move(*imported);
  return out;
}

}  // namespace lv::document
