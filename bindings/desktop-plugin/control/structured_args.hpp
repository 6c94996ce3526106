#pragma once
// Control parameters given as small records or words: the assembly drag of
// solve_assembly, the bill-of-materials structure of assembly_bom, the
// component list of check_interference, the mate references of
// mate_options and the section setting of render_views and set_view.
//
// Records follow the record rules of the JSON layer: an object's members in
// key byte order (the first faulty one is reported), no member beyond the
// record's own, a missing required member named after the last one read,
// and the positional array form of the members in declaration order. Words
// are a string or an object whose single member names the word with the
// value null, matched exactly. Numbers take any JSON number; a numeric
// string is no number.
//
// The sketch drag of solve_sketch is read by document::read_drag_spec under
// the same rules; the mate reference by assembly::mate_ref_from_value, the
// reader of assembly documents, so that a reference an assembly file may
// hold is accepted here in the same form.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/desktop-plugin/assembly_drag.hpp"
#include "bindings/desktop-plugin/control/control_params.hpp"
#include "core/assembly/mate_ref.hpp"
#include "core/drawing/annotation_records.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/json/value.hpp"

namespace lv::desktop_plugin::control {

// The drag reader is the page's own (one reader for both roads).
using desktop_plugin::AssemblyDrag;
using desktop_plugin::read_assembly_drag;

using drawing::BomStructure;

// "top", "indented" or "flat" as a word.
std::expected<BomStructure, std::string> read_bom_structure(const json::JsonValue& value);

// An array of strings, kept in order with any repeats.
std::expected<std::vector<std::string>, std::string> read_component_list(const json::JsonValue& value);

// The mate reference `key` ("a" or "b") of `params`: "missing object
// parameter '{key}' (a mate reference)" unless it is an object; "invalid
// mate reference '{key}': {reader's text}" when the object does not read.
std::expected<assembly::MateRef, ControlError> mate_ref_param(const json::JsonValue& params, std::string_view key);

// "off", or {axis: "x"|"y"|"z", offset?: finite number, flip?: boolean}
// with any further members ignored. Refusals read "invalid section: " and
// "axis must be "x", "y" or "z"", "offset must be a number (mm)", "flip
// must be a boolean" or "use "off" or {axis, offset?, flip?}", checked in
// that order.
std::expected<void, ControlError> validate_section(const json::JsonValue& value);

}  // namespace lv::desktop_plugin::control
