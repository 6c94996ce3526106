/*
 * Reads dimensions and tolerances from JSON text or from a parsed value, writes them back, and
 * checks that a tolerance is complete for its type. Both read paths share one member table per
 * record: the text path picks the field by position in that table, the value path by name. Reading
 * does not apply the completeness rule; a caller runs that check separately on the finished
 * tolerance.
 */
#include "core/drawing/dimension_records.hpp"

#include <cmath>
#include <utility>

#include "core/drawing/fits.hpp"
#include "core/part/values/text_util.hpp"
#include "kernel/json/record.hpp"

namespace lv::drawing {

using json::JsonValue;
using json::TextReader;

namespace {

// Fit classes are checked at this nominal size: only whether the class can
// be evaluated matters here.
constexpr double kFitCheckSize = 10.0;

// The order of the members is part of the contract: read_dimension_into switches on the index into
// this list, so moving or inserting an entry means renumbering its cases. The names must also
// match those used in dimension_from_value and write_dimension.
const json::RecordSpec& dimension_spec() {
  static const json::RecordSpec spec{.name = "Dimension",
                                     .members = {{"id", false},
                                                 {"view"},
                                                 {"kind"},
                                                 {"refs"},
                                                 {"value", false},
                                                 {"text", false},
                                                 {"position", false},
                                                 {"decimals", false},
                                                 {"axis", false},
                                                 {"tolerance", false}},
                                     .too_long = json::TooLongArray::FewerElementsInArray,
                                     .length_names_missing_member = true};
  return spec;
}

// The same tie holds here between this order and the cases of read_tolerance. Only "type" is
// required, because which of the other members are needed depends on the type, and check_tolerance
// decides that.
const json::RecordSpec& tolerance_spec() {
  static const json::RecordSpec spec{.name = "Tolerance",
                                     .members = {{"type"},
                                                 {"value", false},
                                                 {"upper", false},
                                                 {"lower", false},
                                                 {"fit", false},
                                                 {"show", false},
                                                 {"decimals", false}},
                                     .too_long = json::TooLongArray::FewerElementsInArray,
                                     .length_names_missing_member = true};
  return spec;
}

}  // namespace

Read<Tolerance> read_tolerance(TextReader& r) {
  Tolerance t;
  // The callback runs with the reader placed at the value of member i and must consume that value;
  // each case therefore reads exactly one.
  LV_DRW_CHECK(json::read_text_record(r, tolerance_spec(), [&](std::size_t i) -> Status {
    switch (i) {
      case 0: {
        LV_DRW_TRY(type, read_word<ToleranceType>(r));
        t.type = *type;
        return {};
      }
      case 1: return read_nullable_number(r, t.value);
      case 2: return read_nullable_number(r, t.upper);
      case 3: return read_nullable_number(r, t.lower);
      case 4: return read_nullable_string(r, t.fit);
      case 5: return read_nullable(r, t.show, read_word<ToleranceShow>);
      // The default stands for index 6, "decimals", the last entry of the table. A member added
      // after it would land here unnoticed unless it gets its own case.
      default: return read_nullable(r, t.decimals, read_u8);
    }
  }));
  return t;
}

namespace {

// Reads into a record in place, so that a long list grows without moving
// each record through temporaries.
Status read_dimension_into(TextReader& r, Dimension& d) {
  // Members that do not occur in the text leave the field as the caller passed it, so the record
  // should come in freshly constructed.
  return json::read_text_record(r, dimension_spec(), [&](std::size_t i) -> Status {
    switch (i) {
      // Both are plain strings and share the read; index 0 goes to the id and index 1 to the view.
      case 0:
      case 1: {
        LV_DRW_TRY(s, r.read_string());
        (i == 0 ? d.id : d.view) = std::move(*s);
        return {};
      }
      case 2: {
        LV_DRW_TRY(kind, read_word<DimensionKind>(r));
        d.kind = *kind;
        return {};
      }
      case 3: {
        LV_DRW_TRY(refs, read_string_list(r));
        d.refs = std::move(*refs);
        return {};
      }
      case 4: return read_nullable_number(r, d.value);
      case 5: return read_nullable_string(r, d.text);
      case 6: return read_nullable(r, d.position, read_point2);
      case 7: return read_nullable(r, d.decimals, read_u8);
      case 8: return read_nullable(r, d.axis, read_word<DimensionAxis>);
      // Index 9, the tolerance, is a nested record and goes through read_tolerance with its own
      // table.
      default: return read_nullable(r, d.tolerance, read_tolerance);
    }
  });
}

}  // namespace

Read<Dimension> read_dimension(TextReader& r) {
  Dimension d;
  LV_DRW_CHECK(read_dimension_into(r, d));
  return d;
}

Read<std::vector<Dimension>> read_dimensions(TextReader& r) {
  std::vector<Dimension> dimensions;
  // Each record is appended first and then filled. The reference from emplace_back is used only
  // until that record is read, since the next append may move the storage.
  LV_DRW_CHECK(json::read_text_sequence(r, [&](std::size_t) { return read_dimension_into(r, dimensions.emplace_back()); }));
  return dimensions;
}

// The fields are gathered without a test after each one; finish then gives either the tolerance or
// the failure.
Read<Tolerance> tolerance_from_value(const JsonValue& v) {
  json::RecordReader r(v, tolerance_spec());
  Tolerance t;
  t.type = r.field_with<ToleranceType>("type", word_from_value<ToleranceType>);
  t.value = r.optional<double>("value");
  t.upper = r.optional<double>("upper");
  t.lower = r.optional<double>("lower");
  t.fit = r.optional<std::string>("fit");
  t.show = r.optional_with<ToleranceShow>("show", word_from_value<ToleranceShow>);
  t.decimals = r.optional_with<std::uint8_t>("decimals", u8_from_value);
  return r.finish(std::move(t));
}

Read<Dimension> dimension_from_value(const JsonValue& v) {
  json::RecordReader r(v, dimension_spec());
  Dimension d;
  // A missing id becomes an empty string here instead of a failure. validate_id refuses empty ids,
  // so such a record needs an id before check_record_ids can pass.
  d.id = r.defaulted<std::string>("id", std::string());
  d.view = r.field<std::string>("view");
  d.kind = r.field_with<DimensionKind>("kind", word_from_value<DimensionKind>);
  d.refs = r.field_with<std::vector<std::string>>("refs", string_list_from_value);
  d.value = r.optional<double>("value");
  d.text = r.optional<std::string>("text");
  d.position = r.optional_with<core::Point2>("position", point2_from_value);
  d.decimals = r.optional_with<std::uint8_t>("decimals", u8_from_value);
  d.axis = r.optional_with<DimensionAxis>("axis", word_from_value<DimensionAxis>);
  d.tolerance = r.optional_with<Tolerance>("tolerance", tolerance_from_value);
  return r.finish(std::move(d));
}

std::expected<Dimension, std::string> decode_dimension_value(const JsonValue& v) {
  auto d = dimension_from_value(v);
  if (!d) return std::unexpected(invalid_record_text("dimension", d.error()));
  return std::move(*d);
}

void write_tolerance(json::JsonWriter& w, const Tolerance& t) {
  w.begin_object();
  w.member("type", word_text(t.type));
  // The conditions test whether a member is present, not whether it is zero: an upper deviation of
  // 0.0 is written, and an absent one leaves no key.
  if (t.value) w.key("value").float_number(*t.value);
  if (t.upper) w.key("upper").float_number(*t.upper);
  if (t.lower) w.key("lower").float_number(*t.lower);
  if (t.fit) w.member("fit", std::string_view(*t.fit));
  if (t.show) w.member("show", word_text(*t.show));
  if (t.decimals) w.key("decimals").unsigned_integer(*t.decimals);
  w.end_object();
}

// Writes the members in the order of dimension_spec, leaving out absent ones.
void write_dimension(json::JsonWriter& w, const Dimension& d) {
  w.begin_object();
  w.member("id", std::string_view(d.id));
  w.member("view", std::string_view(d.view));
  w.member("kind", word_text(d.kind));
  write_string_list(w.key("refs"), d.refs);
  if (d.value) w.key("value").float_number(*d.value);
  if (d.text) w.member("text", std::string_view(*d.text));
  if (d.position) write_point2(w.key("position"), *d.position);
  if (d.decimals) w.key("decimals").unsigned_integer(*d.decimals);
  if (d.axis) w.member("axis", word_text(*d.axis));
  if (d.tolerance) write_tolerance(w.key("tolerance"), *d.tolerance);
  w.end_object();
}

void write_dimensions(json::JsonWriter& w, const std::vector<Dimension>& dimensions) {
  w.key("dimensions").begin_array();
  for (const Dimension& d : dimensions) write_dimension(w, d);
  w.end_array();
}

// Goes through write_dimension, so the value form and the text form cannot drift apart in their
// members.
json::JsonValue encode_dimension_value(const Dimension& dimension) { return value_form(dimension, write_dimension); }

std::optional<std::string> check_tolerance(const Tolerance& t) {
  // Runs for all types, even on members the type does not use: a basic tolerance with an infinite
  // upper fails. It also keeps NaN out of the comparisons below.
  for (const auto& member : {t.value, t.upper, t.lower}) {
    if (member && !std::isfinite(*member)) return std::string("tolerance values must be finite numbers");
  }
  switch (t.type) {
    case ToleranceType::Symmetric:
      // Zero fails as well as a negative amount; 0.1 passes.
      if (!(t.value && *t.value > 0.0)) {
        return std::string("a symmetric tolerance needs 'value' > 0 (e.g. 0.1 for \u00b10.1)");
      }
      return std::nullopt;
    case ToleranceType::Deviation:
    case ToleranceType::Limits:
      if (!t.upper || !t.lower) {
        return std::string(
            "deviation / limits tolerances need 'upper' and 'lower' (signed, mm), e.g. upper 0.1, lower -0.05");
      }
      // Equal bounds are allowed. The signs are free: upper -0.01 with lower -0.03 passes, upper
      // -0.05 with lower 0.1 does not.
      if (!(*t.upper >= *t.lower)) return std::string("tolerance 'upper' must be \u2265 'lower'");
      return std::nullopt;
    case ToleranceType::Fit: {
      // Trimming serves only this test for blank text; the pieces looked up below keep their white
      // space.
      if (!t.fit || part::trim_unicode(*t.fit).empty()) {
        return std::string("a fit tolerance needs 'fit', e.g. \"H7\", \"g6\" or \"H7/g6\"");
      }
      // Every piece between slashes, an empty last one included, must be a
      // class that can be evaluated.
      std::string_view rest = *t.fit;
      // "H7/g6" gives "H7", then "g6", where no slash is left and the loop ends. "H7/" gives "H7"
      // and then an empty piece, which is looked up too.
      for (;;) {
        const std::size_t slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        // Only success matters; the deviations found are dropped, and a failed lookup passes its
        // own message on.
        if (auto lookup = iso286_deviation(piece, kFitCheckSize); !lookup) return std::move(lookup.error());
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
      }
      return std::nullopt;
    }
    case ToleranceType::Basic:
    case ToleranceType::Reference: return std::nullopt;
  }
  // Each listed type returns above, so this is reached only by a value outside the enumeration.
  return std::nullopt;
}

}  // namespace lv::drawing
