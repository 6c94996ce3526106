#pragma once
// The JSON layer of the system: one value type, one text reader, the record
// reading rules and the writers. Every reader and writer of JSON in the
// system goes through this module.
//
// Reading a document from text:
//
//   auto value = lv::json::read_raw_json_value(text);      // positions kept
//   if (!value) return describe_json_error(value.error());
//
// A record reader from a value (members by key byte order, unknown members
// refused, array form accepted, first error by the ordering rules):
//
//   std::expected<Axis2, JsonError> read_axis2(const JsonValue& v) {
//     static const RecordSpec spec{.name = "Axis2", .members = {{"origin"}, {"direction"}}};
//     RecordReader r(v, spec);
//     Axis2 a{.origin = r.field<std::array<double, 3>>("origin"),
//             .direction = r.optional<std::array<double, 3>>("direction")};
//     return r.finish(std::move(a));
//   }
//
//   Words of a closed set: read_word(v, kWords); tags: read_tag(v, kKinds);
//   untagged alternatives: json_error(untagged_mismatch("Expr")).
//
// A record reader from text (body text; members in text order, positions):
//
//   read_text_record(reader, spec, [&](std::size_t i) { ... reader.read_f64() ... });
//
// Writing a record (members in declaration order, absent ones left out):
//
//   std::string out;
//   JsonWriter w(out);                       // or JsonWriter w(out, Layout::Pretty)
//   w.begin_object().member("type", "box");
//   w.key("width").model_number(10.0);       // 10
//   if (fillet) w.key("fillet").model_number(*fillet);
//   w.end_object();                           // {"type":"box","width":10}
//
// Writing a value: to_compact_text(v), to_pretty_text(v).
//
// The numeric records of the body text (Point2 ... Matrix4):
// numeric_records.hpp.

#include "kernel/json/base64.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/numeric_records.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"
