#pragma once
// The assembly members of command replies, written as compact JSON text in
// declaration order (the change payloads carry the same records as values,
// core/assembly/regen/assembly_report.hpp), and the replies of the assembly
// commands.

#include <string>
#include <string_view>

#include "core/assembly/regen/assembly_report.hpp"
#include "core/document/assembly_documents.hpp"
#include "kernel/json/writer.hpp"

namespace lv::document {

// Each writes one member, key and value, into the open reply object.
void write_transform(json::JsonWriter& w, const assembly::Transform& transform);
void write_assembly_report(json::JsonWriter& w, const assembly::AssemblyReport& report);
void write_assembly_document_value(json::JsonWriter& w, const assembly::AssemblyDocument& document);

// {document, report}.
std::string get_assembly_reply(const AssemblyView& view);
// {modelId, document, report}.
std::string new_assembly_reply(const NewAssembly& created);
// {transforms, solve, moved}.
std::string solve_assembly_reply(const SolveAssemblyResult& result);
// {a, b, types}.
std::string mate_options_reply(const MateOptions& options);

}  // namespace lv::document
