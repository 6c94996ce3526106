/*
 * Moves mates between JSON and the Mate struct, with two reading paths and one writer. The text
 * path gets each member's index from a TextReader and switches on it; the value path asks a
 * RecordReader for members by name. Both share mate_spec, so a new member needs an entry there, a
 * case in read_mate and a line in both mate_from_value and write_mate_text. Neither reader checks
 * that a mate has the members its kind needs.
 */
#include "core/assembly/mate.hpp"

#include <utility>

#include "core/part/record_helpers.hpp"
#include "core/part/values/expr_json.hpp"
#include "kernel/json/record.hpp"

namespace lv::assembly {

using json::JsonValue;
using json::TextReader;

namespace {

// A member's position here is the index read_mate switches on: `type` is 2, `a` is 3, `flip` is
// 11. The array form follows the same order, so moving an entry changes both which case reads it
// and what a stored array means.
const json::RecordSpec& mate_spec() {
  static const json::RecordSpec spec{.name = "Mate",
                                     .members = {{"id", false},
                                                 {"name", false},
                                                 {"type"},
                                                 {"a"},
                                                 {"b", false},
                                                 {"value", false},
                                                 {"min", false},
                                                 {"max", false},
                                                 {"ratio", false},
                                                 {"c", false},
                                                 {"d", false},
                                                 {"flip", false},
                                                 {"suppressed", false}},
                                     .too_long = json::TooLongArray::FewerElementsInArray,
                                     .length_names_missing_member = true};
  return spec;
}

// An explicit null clears the reference, which leaves it as if the member had been left out.
Status read_opt_ref(TextReader& r, HeapOptional<MateRef>& out) {
  LV_ASM_TRY(null, r.skip_null());
  if (*null) {
    out.reset();
    return {};
  }
  LV_ASM_TRY(ref, read_mate_ref(r));
  out = std::move(*ref);
  return {};
}

}  // namespace

std::string_view mate_kind_text(MateKind kind) { return mate_kind_word(kind); }

// The index in kMateKindWords is cast straight to the enum, so the words must stand in the order
// of MateKind's values; the two readers below depend on the same match.
Read<MateKind> mate_kind_id(std::string_view name) {
  for (std::size_t i = 0; i < kMateKindWords.size(); ++i) {
    if (kMateKindWords[i] == name) return static_cast<MateKind>(i);
  }
  return std::unexpected(json::json_error(json::unknown_variant(name, json::expected_list(kMateKindWords))));
}

Read<MateKind> read_mate_kind(TextReader& r) {
  LV_ASM_TRY(i, json::read_text_word(r, kMateKindWords));
  return static_cast<MateKind>(*i);
}

Read<MateKind> mate_kind_from_value(const JsonValue& v) {
  LV_ASM_TRY(i, json::read_unit_word(v, kMateKindWords));
  return static_cast<MateKind>(*i);
}

Read<Mate> read_mate(TextReader& r) {
  Mate mate;
  LV_ASM_CHECK(json::read_text_record(r, mate_spec(), [&](std::size_t i) -> Status {
    switch (i) {
      case 0: {
        LV_ASM_TRY(s, r.read_string());
        mate.id = std::move(*s);
        return {};
      }
      case 1: {
        LV_ASM_TRY(s, read_opt_string_text(r));
        mate.name = std::move(*s);
        return {};
      }
      case 2: {
        LV_ASM_TRY(kind, read_mate_kind(r));
        mate.type = *kind;
        return {};
      }
      case 3: {
        LV_ASM_TRY(ref, read_mate_ref(r));
        mate.a = std::move(*ref);
        return {};
      }
      case 4: return read_opt_ref(r, mate.b);
      // The four expressions share one case and the index picks the target: 6 stores into min, 8
      // into ratio.
      case 5:
      case 6:
      case 7:
      case 8: {
        LV_ASM_TRY(e, read_opt_expr_text(r));
        (i == 5 ? mate.value : i == 6 ? mate.min : i == 7 ? mate.max : mate.ratio) = std::move(*e);
        return {};
      }
      case 9: return read_opt_ref(r, mate.c);
      case 10: return read_opt_ref(r, mate.d);
      // Indexes 11 and 12 land here. A member appended to the spec would be read as a boolean into
      // suppressed until it gets its own case.
      default: {
        LV_ASM_TRY(b, r.read_bool());
        (i == 11 ? mate.flip : mate.suppressed) = *b;
        return {};
      }
    }
  }));
  return mate;
}

Read<Mate> mate_from_value(const JsonValue& v) {
  const json::RecordSpec& spec = mate_spec();
  json::RecordReader r(v, spec);
  const auto string = [](const JsonValue& m) { return json::read_string(m); };
  const auto flag = [](const JsonValue& m) { return json::read_bool(m); };
  Mate mate;
  // id, flip and suppressed are plain values in Mate, not optionals, so they are read with a
  // fallback (empty text or false) for an absent member.
  mate.id = part::detail::optional_not_null<std::string>(r, v, spec, "id", "a string", std::string(), string);
  mate.name = r.optional<std::string>("name");
  mate.type = r.field_with<MateKind>("type", mate_kind_from_value);
  mate.a = r.field_with<MateRef>("a", mate_ref_from_value);
  mate.b = r.optional_with<MateRef>("b", mate_ref_from_value);
  mate.value = r.optional_with<part::Expr>("value", part::read_expr);
  mate.min = r.optional_with<part::Expr>("min", part::read_expr);
  mate.max = r.optional_with<part::Expr>("max", part::read_expr);
  mate.ratio = r.optional_with<part::Expr>("ratio", part::read_expr);
  mate.c = r.optional_with<MateRef>("c", mate_ref_from_value);
  mate.d = r.optional_with<MateRef>("d", mate_ref_from_value);
  mate.flip = part::detail::optional_not_null<bool>(r, v, spec, "flip", "a boolean", false, flag);
  mate.suppressed = part::detail::optional_not_null<bool>(r, v, spec, "suppressed", "a boolean", false, flag);
  // The member calls above are not checked one by one; their failures come out through finish, so
  // the mate has to be returned by way of it.
  return r.finish(std::move(mate));
}

Read<std::vector<Mate>> read_mates(TextReader& r) {
  std::vector<Mate> mates;
  LV_ASM_CHECK(json::read_text_sequence(r, [&](std::size_t) -> Status {
    LV_ASM_TRY(mate, read_mate(r));
    mates.push_back(std::move(*mate));
    return {};
  }));
  return mates;
}

Read<std::vector<Mate>> mates_from_value(const JsonValue& v) {
  return json::read_sequence<Mate>(v, mate_from_value);
}

// Unset members are left out rather than written as null, and a false flag can be dropped because
// its absence reads back as false.
void write_mate_text(json::JsonWriter& w, const Mate& mate) {
  w.begin_object();
  w.member("id", std::string_view(mate.id));
  if (mate.name) w.member("name", std::string_view(*mate.name));
  w.member("type", mate_kind_text(mate.type));
  write_mate_ref_text(w.key("a"), mate.a);
  if (mate.b) write_mate_ref_text(w.key("b"), *mate.b);
  if (mate.value) part::write_expr(w.key("value"), *mate.value);
  if (mate.min) part::write_expr(w.key("min"), *mate.min);
  if (mate.max) part::write_expr(w.key("max"), *mate.max);
  if (mate.ratio) part::write_expr(w.key("ratio"), *mate.ratio);
  if (mate.c) write_mate_ref_text(w.key("c"), *mate.c);
  if (mate.d) write_mate_ref_text(w.key("d"), *mate.d);
  if (mate.flip) w.member("flip", true);
  if (mate.suppressed) w.member("suppressed", true);
  w.end_object();
}

}  // namespace lv::assembly
