/*
 * Reads an assembly document along two paths, straight from text or from an already parsed JSON
 * value, with the same record specs behind both. The text path is driven by member positions and
 * stops at the first error, while the value path fetches members by name and leaves the verdict to
 * the record reader's finish. Members left out keep the same defaults on both paths. The remaining
 * functions look up member positions and word the errors for users.
 */
#include "core/assembly/document.hpp"

#include <utility>

#include <fmt/format.h>

#include "core/part/record_helpers.hpp"
#include "kernel/json/record.hpp"

namespace lv::assembly {

using json::JsonError;
using json::JsonValue;
using json::TextReader;

namespace {

// The order here is a contract: a member's position is what assembly_field_id returns, what the
// switch in read_assembly_document selects on, and its place in the array form. For example,
// "mates" is 5 and "explodedView" is 6. Adding or moving a member means changing that switch too.
// Members marked false may be left out.
const json::RecordSpec& document_spec() {
  static const json::RecordSpec spec{.name = "AssemblyDocument",
                                     .members = {{"schema"},
                                                 {"name"},
                                                 {"units", false},
                                                 {"parameters", false},
                                                 {"components", false},
                                                 {"mates", false},
                                                 {"explodedView", false}},
                                     .too_long = json::TooLongArray::FewerElementsInArray,
                                     .length_names_missing_member = true};
  return spec;
}

const json::RecordSpec& exploded_spec() {
  static const json::RecordSpec spec{.name = "ExplodedView",
                                     .members = {{"scale"}},
                                     .too_long = json::TooLongArray::FewerElementsInArray};
  return spec;
}

}  // namespace

std::expected<std::size_t, std::string> assembly_field_id(std::string_view name) {
  if (auto i = document_spec().index_of(name)) return *i;
  return std::unexpected(json::unknown_field(name, document_spec().expected_members()));
}

Read<std::optional<ExplodedView>> read_exploded_view(TextReader& r) {
  // Null has to be consumed before the record reader runs, since that expects an object or an
  // array.
  LV_ASM_TRY(null, r.skip_null());
  if (*null) return std::optional<ExplodedView>{};
  ExplodedView view;
  // The position is ignored because the spec has a single member, so the callback can only be
  // called for `scale`.
  LV_ASM_CHECK(json::read_text_record(r, exploded_spec(), [&](std::size_t) -> Status {
    LV_ASM_TRY(scale, read_expr_text(r));
    view.scale = std::move(*scale);
    return {};
  }));
  return std::optional<ExplodedView>(std::move(view));
}

Read<std::optional<ExplodedView>> exploded_view_from_value(const JsonValue& v) {
  if (v.is_null()) return std::optional<ExplodedView>{};
  json::RecordReader r(v, exploded_spec());
  ExplodedView view;
  view.scale = r.field_with<part::Expr>("scale", part::read_expr);
  LV_ASM_TRY(done, r.finish(std::move(view)));
  return std::optional<ExplodedView>(std::move(*done));
}

std::expected<AssemblyDocument, JsonError> read_assembly_document(std::string_view text) {
  TextReader r(text);
  AssemblyDocument doc;
  // The callback runs only for members that are present, so an absent one keeps the initial value
  // from AssemblyDocument: "mm" for the units, empty lists, no exploded view.
  LV_ASM_CHECK(json::read_text_record(r, document_spec(), [&](std::size_t i) -> Status {
    switch (i) {
      case 0:
      case 1:
      // The three strings share one case, with the position choosing the destination; they are
      // stored as read.
      case 2: {
        LV_ASM_TRY(s, r.read_string());
        (i == 0 ? doc.schema : i == 1 ? doc.name : doc.units) = std::move(*s);
        return {};
      }
      case 3: {
        LV_ASM_TRY(list, read_parameter_list(r));
        doc.parameters = std::move(*list);
        return {};
      }
      case 4: {
        LV_ASM_TRY(list, read_component_list(r));
        doc.components = std::move(*list);
        return {};
      }
      case 5: {
        LV_ASM_TRY(list, read_mates(r));
        doc.mates = std::move(*list);
        return {};
      }
      // Position 6, `explodedView`, is the only one left for the default. A null there leaves the
      // document without a view.
      default: {
        LV_ASM_TRY(view, read_exploded_view(r));
        doc.exploded_view = std::move(*view);
        return {};
      }
    }
  }));
  // Anything but whitespace after the document is an error, so a valid record followed by more
  // text is refused.
  LV_ASM_CHECK(r.finish());
  return doc;
}

// A bad member does not end the function: the reader remembers the problem, the remaining members
// are still visited, and finish returns either the document or an error. Until then `doc` may be
// only partly filled and must not be used.
std::expected<AssemblyDocument, JsonError> assembly_document_from_value(const JsonValue& v) {
  const json::RecordSpec& spec = document_spec();
  json::RecordReader r(v, spec);
  const auto string = [](const JsonValue& m) { return json::read_string(m); };
  AssemblyDocument doc;
  doc.schema = r.field<std::string>("schema");
  doc.name = r.field<std::string>("name");
  // The fallback repeats the struct's default, because the assignment overwrites `doc.units` even
  // when the member is absent.
  doc.units = part::detail::optional_not_null<std::string>(r, v, spec, "units", "a string",
                                                           std::string(kAssemblyUnits), string);
  doc.parameters = part::detail::optional_not_null<std::vector<part::Parameter>>(
      r, v, spec, "parameters", "a sequence", {}, part::read_parameters);
  doc.components = part::detail::optional_not_null<std::vector<Component>>(r, v, spec, "components", "a sequence",
                                                                            {}, component_list_from_value);
  doc.mates =
      part::detail::optional_not_null<std::vector<Mate>>(r, v, spec, "mates", "a sequence", {}, mates_from_value);
  // Read by hand because null is a valid value here, meaning no view; a failure is handed to the
  // reader under the member's name, so that finish sees it.
  if (const JsonValue* view = r.member("explodedView")) {
    auto read = exploded_view_from_value(*view);
    if (read) {
      doc.exploded_view = std::move(*read);
    } else {
      r.report("explodedView", std::move(read.error()));
    }
  }
  return r.finish(std::move(doc));
}

std::string invalid_assembly_message(std::string_view path, const JsonError& error) {
  return fmt::format("{} is not a valid Lumovessa assembly: {}", path, json::describe_json_error(error));
}

std::string invalid_snapshot_message(const JsonError& error) {
  return fmt::format("the recovery snapshot is not a valid Lumovessa assembly: {}", json::to_string(error));
}

}  // namespace lv::assembly
