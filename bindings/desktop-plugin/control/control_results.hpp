#pragma once
// The results of the model methods: the answer of a core operation as the
// JSON value of a control reply. Each carries the members of the page's
// command of the same name; as a value, every object lists its members in
// byte order of their names, and a number that is not finite is null.
//
// The part state ({document, report}) is written by one pair of value
// writers wherever it occurs (part::part_document_value and
// part::part_state_value), so new_part, convert_to_part, get_document,
// rebuild_part, undo, redo, import_dxf and apply_operations carry identical
// members for the same part. Records whose only writer is the page's text
// writer (sketch solves, DXF summaries, written files) are written by it and
// read back as a value, so that both roads keep one writer.

#include <string>
#include <string_view>

#include "core/document/dxf_import.hpp"
#include "core/document/part_transaction.hpp"
#include "core/document/sketch_session.hpp"
#include "core/document/summaries.hpp"
#include "core/document/values/export_result.hpp"
#include "core/document/values/saved_file.hpp"
#include "core/dxf/inspect.hpp"
#include "core/measure/measure_report.hpp"
#include "core/part/recognize/recognize_features.hpp"
#include "kernel/json/value.hpp"

namespace lv::desktop_plugin::control {

// The value of a text one of the page's writers produced; null when the
// text does not read (the result of a builder that failed).
json::JsonValue value_of_text(std::string_view text);

// {document, report}: get_document, rebuild_part, undo, redo.
json::JsonValue part_state_result(const document::PartStateReply& state);
// {modelId, document, report}: new_part, convert_to_part.
json::JsonValue new_part_result(std::string_view model_id, const document::PartStateReply& state);
// Part state and {applied, opErrors (always, maybe empty), committed,
// dryRun}: apply_operations.
json::JsonValue transaction_result(const document::PartTransactionResult& result);
// {path, revision?, bytes?, sha256?}: save_part.
json::JsonValue saved_file_result(const document::SavedFile& file);
// {path, bytes, warnings (when any), files (when any)}: export_model,
// export_sketch_dxf.
json::JsonValue export_result(const document::ExportResult& result);
// {modelId, sketchId, newPart, document, report, import}: import_dxf.
json::JsonValue dxf_import_result(const document::DxfImportOutcome& outcome);
// The DXF summary: inspect_dxf.
json::JsonValue dxf_inspection_result(const dxf::DxfInspection& inspection);
// The sketch solve state: solve_sketch.
json::JsonValue sketch_solve_result(const document::PartSketchSolve& solve);
// Solve state with constraints, dimensions, created and notes: edit_sketch.
json::JsonValue sketch_edit_result(const document::PartSketchEdit& edit);
// mass_properties.
json::JsonValue mass_properties_result(const measure::MassPropertiesReport& report);
// recognize_features.
json::JsonValue recognition_result(const part::recognize::RecognitionResult& result);

}  // namespace lv::desktop_plugin::control
