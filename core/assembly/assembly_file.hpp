#pragma once
// Writing assembly files: the exact text of a document, the file text with
// component paths made relative to the file's folder, and saving to a path.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/assembly/document.hpp"
#include "kernel/json/writer.hpp"

namespace lv::assembly {

// Appends the pretty text of the document (two-space indentation, members
// in declaration order, absent members, false flags and defaults left out,
// expression numbers whole where they are whole) without a final line feed.
// Cannot fail; a number that is not finite is written null, which is why
// serialize_assembly_file refuses such a document first.
void write_assembly_document_text(const AssemblyDocument& doc, std::string& out);

// The same document as compact JSON text (no white space anywhere, embedded
// parts included), as command replies carry it.
void write_assembly_document_compact(const AssemblyDocument& doc, std::string& out);

// The path of the first number of the document that has no JSON form (NaN
// or an infinity), such as "components[2].transform.position[1]" or
// "mates[0].value"; nothing when every number is finite.
std::optional<std::string> find_non_finite_member(const AssemblyDocument& doc);

// The file text: a copy of the document whose absolute `path` and `step`
// sources that lie inside `base_folder` (both made canonical where they
// exist) are rewritten relative to it with "/" between names, written out,
// and one line feed appended. A document holding a number that is not
// finite is refused, naming the member: no reader would take it back.
std::expected<std::string, std::string> serialize_assembly_file(
    const AssemblyDocument& doc, const std::optional<std::filesystem::path>& base_folder);

struct SavedAssembly {
  // The path written: the requested one with the extension "lvasm" unless
  // it already carries it in any letter case.
  std::filesystem::path path{};
  // The document with the relative sources of the previous folder joined to
  // it, as the open assembly keeps it when it moves to another folder.
  AssemblyDocument document{};
  // The text written.
  std::string text{};
};

// Saves a document to `output`. `previous_folder` is the folder of the file
// the document was last opened from or saved to: its empty and relative
// `path` and `step` sources are joined to it first, so that they stay right
// wherever the new file lands. The text is written to "<path>.tmp" and moved
// over the path; a failure leaves any existing file untouched.
std::expected<SavedAssembly, std::string> save_assembly_file(
    const AssemblyDocument& doc, const std::filesystem::path& output,
    const std::optional<std::filesystem::path>& previous_folder);

}  // namespace lv::assembly
