/*
 * Reads the parts of an assembly file that use part records straight from a TextReader:
 * expressions, parameters, selectors, materials, styles and whole embedded parts. Records with a
 * fixed set of members are read member by member as the text goes by. Where the part code has only
 * a reader for JSON values, the value is first captured or read whole, and an error found in it is
 * given the reader's position. How repeated names are treated differs from record to record, so
 * the choice between capture_value_text and read_value matters.
 */
#include "core/assembly/record_text.hpp"

#include <cstdint>
#include <set>

#include <fmt/format.h>

#include "core/part/reference.hpp"
#include "core/part/values/appearance.hpp"
#include "core/part/values/expr_json.hpp"
#include "core/part/values/styles.hpp"

namespace lv::assembly {

using json::JsonError;
using json::JsonValue;
using json::RecordSpec;
using json::TextReader;
using json::TokenKind;

namespace detail {
// Completes "expected ..." messages for arrays of fixed length; for 3 it gives "an array of length
// 3".
std::string array_of_length_text(std::size_t n) { return fmt::format("an array of length {}", n); }
}  // namespace detail

// Keeps only the message of an error found in a value already taken from the text, and gives it
// the reader's current position, which by then lies past that value.
JsonError at_reader(const TextReader& r, const JsonError& error) { return r.error_here(error.message); }

// ---- Expressions and numbers ------------------------------------------------

Read<part::Expr> read_expr_text(TextReader& r) {
  // The kind is only peeked at, so the read chosen below still gets the whole token. The number
  // 12.5 becomes a numeric Expr and the string "w/2" a text one, which is not evaluated here.
  LV_ASM_TRY(kind, r.peek_value());
  if (*kind == TokenKind::Number) {
    LV_ASM_TRY(x, r.read_f64());
    return part::Expr(*x);
  }
  if (*kind == TokenKind::String) {
    LV_ASM_TRY(text, r.read_string());
    return part::Expr(std::move(*text));
  }
  // The untagged choice looks at the whole value before it refuses it.
  LV_ASM_CHECK(r.skip_value());
  // Reached only when the skipped value was well formed; broken JSON inside it returns its own
  // error first. The position is therefore after the value, not at its start.
  return std::unexpected(r.error_here(json::untagged_mismatch("Expr")));
}

// A null is consumed and gives no expression; anything else is left for read_expr_text.
Read<std::optional<part::Expr>> read_opt_expr_text(TextReader& r) {
  LV_ASM_TRY(null, r.skip_null());
  if (*null) return std::optional<part::Expr>{};
  LV_ASM_TRY(e, read_expr_text(r));
  return std::optional<part::Expr>(std::move(*e));
}

Read<part::ExprPoint3> read_expr_triple_text(TextReader& r) {
  // Filled by index from the callback and turned into a point only after the tuple has been read
  // without error. Numbers and text may be mixed, as in [0, 0, "depth"].
  std::array<part::Expr, 3> values;
  LV_ASM_CHECK(json::read_text_tuple(r, 3, detail::array_of_length_text(3), [&](std::size_t i) -> Status {
    LV_ASM_TRY(e, read_expr_text(r));
    values[i] = std::move(*e);
    return {};
  }));
  return part::ExprPoint3{std::move(values[0]), std::move(values[1]), std::move(values[2])};
}

// The same triple for a value already captured; the extra argument selects the wording used when
// the array is too long.
Read<part::ExprPoint3> expr_triple_from_value(const JsonValue& v) {
  return part::read_expr_point3(v, json::TooLongArray::FewerElementsInArray);
}

Read<std::optional<std::string>> read_opt_string_text(TextReader& r) {
  LV_ASM_TRY(null, r.skip_null());
  if (*null) return std::optional<std::string>{};
  LV_ASM_TRY(s, r.read_string());
  return std::optional<std::string>(std::move(*s));
}

// ---- Captured values ------------------------------------------------------------

namespace {

// Builds a JsonValue by recursion, one call for each nested value. All levels share `repeated`,
// which is only ever set and never cleared, so a repeat at any depth reaches the outermost caller.
Status capture(TextReader& r, RepeatedMembers repeats, JsonValue& out, bool& repeated) {
  LV_ASM_TRY(kind, r.peek_value());
  if (*kind == TokenKind::Array) {
    LV_ASM_CHECK(r.begin_array(json::kFoundSequence));
    json::JsonArray items;
    for (;;) {
      LV_ASM_TRY(more, r.next_element());
      if (!*more) break;
      JsonValue item;
      LV_ASM_CHECK(capture(r, repeats, item, repeated));
      items.push_back(std::move(item));
    }
    LV_ASM_CHECK(r.end_array());
    out = JsonValue(std::move(items));
    return {};
  }
  if (*kind == TokenKind::Object) {
    LV_ASM_CHECK(r.begin_object(json::kFoundMap));
    std::vector<json::JsonMember> members;
    // One set for each object, so only names in the same object clash: {"a":{"a":1}} has no
    // repeat, {"a":1,"a":2} has one.
    std::set<std::string, std::less<>> seen;
    for (;;) {
      LV_ASM_TRY(key, r.next_key());
      if (!*key) break;
      // Copied because the name is still needed after the reader has moved on through the member's
      // value.
      std::string name(**key);
      if (!seen.insert(name).second) {
        // Refusing happens before the repeated member's value is read, so the error stands right
        // after the second key.
        if (repeats == RepeatedMembers::Refuse) return std::unexpected(r.error_after_key(json::duplicate_field(name)));
        repeated = true;
      }
      JsonValue item;
      LV_ASM_CHECK(capture(r, repeats, item, repeated));
      // When repeats are only noted, both occurrences are handed on, and the caller decides by the
      // flag.
      members.push_back(json::JsonMember{std::move(name), std::move(item)});
    }
    LV_ASM_CHECK(r.end_object());
    out = JsonValue(json::JsonObject::from_members(std::move(members)));
    return {};
  }
  LV_ASM_TRY(scalar, r.read_value());
  out = std::move(*scalar);
  return {};
}

// A part record read from assembly text: captured with repeated names
// refused, then read by the part's value reader.
template <class T, class F>
Read<T> read_captured(TextReader& r, F&& read) {
  // The reader is past the whole value once this succeeds, so a problem in the text itself comes
  // before any problem with the record's members.
  LV_ASM_TRY(captured, capture_value_text(r, RepeatedMembers::Refuse));
  auto record = read(captured->value);
  if (!record) return std::unexpected(at_reader(r, record.error()));
  return std::move(*record);
}

}  // namespace

// With Refuse the flag stays unset in any result, since the first repeat ends the reading; it has
// meaning only with Note.
Read<CapturedValue> capture_value_text(TextReader& r, RepeatedMembers repeats) {
  CapturedValue out;
  LV_ASM_CHECK(capture(r, repeats, out.value, out.repeated));
  return out;
}

// ---- Part records inside assembly text --------------------------------------------

Read<part::Parameter> read_parameter_text(TextReader& r) {
  // The place of a member in this list is the index given to the callback, so the list and the
  // switch must change together. Members marked false may be missing; here only name and value are
  // required.
  static const RecordSpec spec{.name = "Parameter",
                               .members = {{"name"},
                                           {"value"},
                                           {"unit", false},
                                           {"min", false},
                                           {"max", false},
                                           {"description", false}}};
  part::Parameter p;
  LV_ASM_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    switch (i) {
      case 0: {
        LV_ASM_TRY(s, r.read_string());
        p.name = std::move(*s);
        return {};
      }
      case 1: {
        LV_ASM_TRY(e, read_expr_text(r));
        p.value = std::move(*e);
        return {};
      }
      case 2:
      case 5: {
        LV_ASM_TRY(s, read_opt_string_text(r));
        (i == 2 ? p.unit : p.description) = std::move(*s);
        return {};
      }
      // Indices 3 and 4, the two bounds. A null clears the bound, which is not the same as a bound
      // of 0.
      default: {
        LV_ASM_TRY(null, r.skip_null());
        std::optional<double>& bound = i == 3 ? p.min : p.max;
        if (*null) {
          bound.reset();
          return {};
        }
        LV_ASM_TRY(x, r.read_f64());
        bound = *x;
        return {};
      }
    }
  }));
  return p;
}

// Stops at the first bad parameter and returns its error; the parameters read before it are
// dropped.
Read<std::vector<part::Parameter>> read_parameter_list(TextReader& r) {
  std::vector<part::Parameter> out;
  LV_ASM_CHECK(json::read_text_sequence(r, [&](std::size_t) -> Status {
    LV_ASM_TRY(p, read_parameter_text(r));
    out.push_back(std::move(*p));
    return {};
  }));
  return out;
}

// A null means no material and is taken before the capture.
Read<std::optional<part::MaterialSpec>> read_opt_material_spec(TextReader& r) {
  LV_ASM_TRY(null, r.skip_null());
  if (*null) return std::optional<part::MaterialSpec>{};
  // The choice between a library id and a custom material looks at the
  // whole value; a custom material that repeats a member is no choice.
  LV_ASM_TRY(captured, capture_value_text(r, RepeatedMembers::Note));
  // Repeats are noted and not refused at once, so that the message is the mismatch of the whole
  // choice and not a duplicate field. The flag covers nested objects too.
  if (captured->repeated) return std::unexpected(r.error_here(json::untagged_mismatch("MaterialSpec")));
  auto spec = part::read_material_spec(captured->value);
  if (!spec) return std::unexpected(at_reader(r, spec.error()));
  return std::move(*spec);
}

namespace {

// Reads a member that is one word of an enum; the type of the target picks the word list. A null
// clears the target.
template <class E>
Status read_opt_word(TextReader& r, std::optional<E>& out) {
  LV_ASM_TRY(null, r.skip_null());
  if (*null) {
    out.reset();
    return {};
  }
  LV_ASM_TRY(word, read_word_text_of<E>(r));
  out = *word;
  return {};
}

Status read_opt_expr(TextReader& r, std::optional<part::Expr>& out) {
  LV_ASM_TRY(e, read_opt_expr_text(r));
  out = std::move(*e);
  return {};
}

// Keeps three states apart: null or a missing member leaves the optional empty, while false is a
// value that was given.
Status read_opt_bool(TextReader& r, std::optional<bool>& out) {
  LV_ASM_TRY(null, r.skip_null());
  if (*null) {
    out.reset();
    return {};
  }
  LV_ASM_TRY(b, r.read_bool());
  out = *b;
  return {};
}

Status read_opt_points(TextReader& r, std::optional<std::vector<part::ExprPoint3>>& out) {
  LV_ASM_TRY(null, r.skip_null());
  if (*null) {
    out.reset();
    return {};
  }
  // Collected apart and moved into `out` at the end, so a bad point leaves `out` untouched. An
  // empty array gives a present but empty list, unlike null.
  std::vector<part::ExprPoint3> points;
  LV_ASM_CHECK(json::read_text_sequence(r, [&](std::size_t) -> Status {
    LV_ASM_TRY(p, read_expr_triple_text(r));
    points.push_back(std::move(*p));
    return {};
  }));
  out = std::move(points);
  return {};
}

Status read_opt_ids(TextReader& r, std::optional<std::vector<std::uint32_t>>& out) {
  LV_ASM_TRY(null, r.skip_null());
  if (*null) {
    out.reset();
    return {};
  }
  std::vector<std::uint32_t> ids;
  LV_ASM_CHECK(json::read_text_sequence(r, [&](std::size_t) -> Status {
    // The upper limit passed here makes the narrowing cast below exact: 4294967295 is the largest
    // id accepted.
    LV_ASM_TRY(n, r.read_unsigned("u32", UINT32_MAX));
    ids.push_back(static_cast<std::uint32_t>(*n));
    return {};
  }));
  out = std::move(ids);
  return {};
}

Status read_opt_names(TextReader& r, std::optional<part::PickNames>& out) {
  LV_ASM_TRY(null, r.skip_null());
  if (*null) {
    out.reset();
    return {};
  }
  // Taken with read_value and not with the refusing capture, so the duplicate rule of capture does
  // not apply inside names.
  LV_ASM_TRY(value, r.read_value());
  auto names = part::read_pick_names(*value);
  if (!names) return std::unexpected(at_reader(r, names.error()));
  out = std::move(*names);
  return {};
}

}  // namespace

Read<part::FaceSelector> read_face_selector_text(TextReader& r) {
  // No member is required, so {} reads as a selector with nothing set. The order of this list
  // gives the case numbers below, and the last entry, names, falls to the default case.
  static const RecordSpec spec{
      .name = "FaceSelector",
      .members = {{"near", false}, {"plane", false}, {"normal", false}, {"ids", false}, {"surface", false},
                  {"radius", false}, {"diameter", false}, {"concave", false}, {"axis", false}, {"names", false}}};
  part::FaceSelector s;
  LV_ASM_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return read_opt_points(r, s.near);
      case 1: return read_opt_word(r, s.plane);
      case 2: return read_opt_word(r, s.normal);
      case 3: return read_opt_ids(r, s.ids);
      case 4: return read_opt_word(r, s.surface);
      case 5: return read_opt_expr(r, s.radius);
      case 6: return read_opt_expr(r, s.diameter);
      case 7: return read_opt_bool(r, s.concave);
      case 8: return read_opt_word(r, s.axis);
      default: return read_opt_names(r, s.names);
    }
  }));
  return s;
}

Read<part::EdgeSelector> read_edge_selector_text(TextReader& r) {
  // The same scheme as for faces but with its own numbering: near is 0 there and 5 here, so cases
  // cannot be copied from one switch to the other.
  static const RecordSpec spec{.name = "EdgeSelector",
                               .members = {{"all", false},
                                           {"parallel", false},
                                           {"type", false},
                                           {"plane", false},
                                           {"radius", false},
                                           {"near", false},
                                           {"ids", false},
                                           {"names", false}}};
  part::EdgeSelector s;
  LV_ASM_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return read_opt_bool(r, s.all);
      case 1: return read_opt_word(r, s.parallel);
      case 2: return read_opt_word(r, s.type);
      case 3: return read_opt_word(r, s.plane);
      case 4: return read_opt_expr(r, s.radius);
      case 5: return read_opt_points(r, s.near);
      case 6: return read_opt_ids(r, s.ids);
      default: return read_opt_names(r, s.names);
    }
  }));
  return s;
}

namespace {

// A body style from assembly text: its own members refused when repeated,
// its material by the MaterialSpec rule, its looks captured.
Read<part::BodyStyle> read_body_style_text(TextReader& r) {
  // All three members may be missing, so {} gives a style without material, appearance or faces.
  static const RecordSpec spec{.name = "BodyStyle",
                               .members = {{"material", false}, {"appearance", false}, {"faces", false}}};
  part::BodyStyle style;
  LV_ASM_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    switch (i) {
      case 0: {
        LV_ASM_TRY(m, read_opt_material_spec(r));
        style.material = std::move(*m);
        return {};
      }
      case 1: {
        LV_ASM_TRY(null, r.skip_null());
        if (*null) {
          style.appearance.reset();
          return {};
        }
        LV_ASM_TRY(a, read_captured<part::Appearance>(r, part::read_appearance));
        style.appearance = std::move(*a);
        return {};
      }
      default: {
        style.faces.clear();
        return json::read_text_sequence(r, [&](std::size_t) -> Status {
          // Each face style is captured on its own, so a repeated name inside one is refused,
          // while the sequence itself goes on element by element.
          LV_ASM_TRY(f, read_captured<part::FaceStyle>(r, part::read_face_style));
          style.faces.push_back(std::move(*f));
          return {};
        });
      }
    }
  }));
  return style;
}

// Body id to style; a body id named twice keeps its last style, as a map
// does.
Read<part::BodyStyles> read_body_styles_text(TextReader& r) {
  // The keys are body ids and not a known set of members, so the object is walked by hand and not
  // through a RecordSpec.
  LV_ASM_CHECK(r.begin_object("a map"));
  part::BodyStyles styles;
  for (;;) {
    LV_ASM_TRY(key, r.next_key());
    if (!*key) break;
    // The id has to outlive the reading of its style, which moves the reader on, so it is copied
    // first.
    std::string id(**key);
    LV_ASM_TRY(style, read_body_style_text(r));
    // For {"b1":X,"b1":Y} the style Y replaces X. Both must still read correctly, as an error in X
    // returns before Y is reached.
    styles.insert_or_assign(std::move(id), std::move(*style));
  }
  LV_ASM_CHECK(r.end_object());
  return styles;
}

}  // namespace

// Reads a part stored inside an assembly. The reading rule changes by member: parameters and body
// styles are read from the text, references and appearance are captured with repeats refused, and
// features go through plain JSON values. Moving a member from one way to another changes which
// input is accepted.
Read<part::PartDocument> read_embedded_part_text(TextReader& r) {
  // Only schema and name are required. The callback gets the index in this list, with bodyStyles
  // last as the default case.
  static const RecordSpec spec{.name = "PartDocument",
                               .members = {{"schema"},
                                           {"name"},
                                           {"units", false},
                                           {"parameters", false},
                                           {"features", false},
                                           {"rollback", false},
                                           {"references", false},
                                           {"material", false},
                                           {"appearance", false},
                                           {"bodyStyles", false}}};
  part::PartDocument doc;
  LV_ASM_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    switch (i) {
      // The three plain strings share one read, and the index picks the target. The schema text is
      // stored here without being compared with anything.
      case 0:
      case 1:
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
        doc.features.clear();
        return json::read_text_sequence(r, [&](std::size_t) -> Status {
          // A feature is read as a part file reads it: from its value, in
          // which a repeated member keeps its last occurrence.
          LV_ASM_TRY(value, r.read_value());
          auto feature = part::read_feature_header(*value);
          // Unlike the other part readers used here, this one's error is passed on directly as the
          // message, so it does not go through at_reader.
          if (!feature) return std::unexpected(r.error_here(feature.error()));
          doc.features.push_back(std::move(*feature));
          return {};
        });
      }
      case 5: {
        // A null rollback is accepted and leaves it empty.
        LV_ASM_TRY(s, read_opt_string_text(r));
        doc.rollback = std::move(*s);
        return {};
      }
      case 6: {
        doc.references.clear();
        return json::read_text_sequence(r, [&](std::size_t) -> Status {
          // References go through the refusing capture, so a name repeated at any depth inside one
          // is an error, in contrast to features.
          LV_ASM_TRY(ref, read_captured<part::Reference>(r, part::read_reference));
          doc.references.push_back(std::move(*ref));
          return {};
        });
      }
      case 7: {
        LV_ASM_TRY(m, read_opt_material_spec(r));
        doc.material = std::move(*m);
        return {};
      }
      case 8: {
        // read_captured has no null case of its own, so null is taken here first and means no
        // appearance.
        LV_ASM_TRY(null, r.skip_null());
        if (*null) {
          doc.appearance.reset();
          return {};
        }
        LV_ASM_TRY(a, read_captured<part::Appearance>(r, part::read_appearance));
        doc.appearance = std::move(*a);
        return {};
      }
      default: {
        LV_ASM_TRY(styles, read_body_styles_text(r));
        doc.body_styles = std::move(*styles);
        return {};
      }
    }
  }));
  return doc;
}

}  // namespace lv::assembly
