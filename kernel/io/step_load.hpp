#pragma once
// Loading a STEP file into a `StepModel`.
//
// `load_step` takes the file's bytes: UTF-8 when they are valid UTF-8,
// otherwise every byte read as one Latin-1 character; parameter lists
// nested deeper than 256 levels are refused before parsing; a file without
// a DATA section is a syntax error; the instances of the first DATA section
// go, in file order, through the unit and representation pass (`step_units`)
// and the typed dispatch (`insert_entity_instance`). An instance that cannot
// be read is written to standard error as one line and left out; it never
// fails the load.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/io/step_errors.hpp"
#include "kernel/io/step_model.hpp"
#include "kernel/io/step_parser.hpp"

namespace lv::io {

inline constexpr std::uint64_t kStepNestingLimit = 256;

std::expected<StepModel, StepLoadError> load_step(std::string_view bytes);

// The nesting scan (of a text the parser refused: one it reads whole
// passes): nothing when the text passes, else the `TooDeep`
// error with the line of the 257th open parenthesis. Parentheses inside
// string literals and comments do not count; lines count every line feed.
std::optional<StepLoadError> check_step_nesting(std::string_view text);

// Converts the instances of one DATA section, in order; never fails.
StepModel convert_step_model(std::span<const EntityInstance> instances);

// A parser failure as a `Syntax` error, with the line, column and context
// its first frame names.
StepLoadError step_parse_error(const RecordReadError& error);

// ---- The entity dispatch ----------------------------------------------------------

// Runs `step_units` over the instance, then files it in its table by entity
// name; a typed reader's refusal is returned (what `step_units` recorded,
// and an OPEN_SHELL's entry in `open_shells`, stay).
std::expected<void, RecordReadError> insert_entity_instance(StepModel& model, const EntityInstance& instance);

// Length units, unit contexts, measures, representations and mapped items
// from every partial record of the instance; never fails, records nothing
// for a record of another shape.
void step_units(StepModel& model, const EntityInstance& instance);

// Appends the ids of all entity references in `value`, depth first, typed
// values unwrapped and lists walked.
void collect_entity_refs(Parameter value, std::vector<std::uint64_t>& ids);

// A real, an integer as a real, or the same of a typed value's inner value.
std::optional<double> numeric_parameter(Parameter value);

// FACETED_BREP, POLY_LOOP and FACE: stores the record when its parameters
// are a list of exactly two readable entries and answers true; otherwise
// stores nothing and answers false.
bool store_faceted_record(StepModel& model, std::uint64_t id, const PartialRecord& record);

// Notes a record the dispatch skipped for its shape: "expected {}, got {}"
// with `expected` and "a list of {}" or "a non-list parameter". The first
// note of a name keeps its id and text, later ones only count.
void note_skipped_entity(std::map<std::string, SkippedEntityNote, std::less<>>& notes, std::string_view entity_name,
                         std::uint64_t id, std::string_view expected, Parameter parameter);

}  // namespace lv::io
