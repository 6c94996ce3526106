#pragma once
// Reading a file that a command was asked to open or import (a DXF drawing,
// a STEP model): the whole file in memory, within the reader's size limit.

#include <expected>
#include <filesystem>

#include "core/document/values/command_error.hpp"
#include "core/part/part_file.hpp"

namespace lv::document {

// The file's bytes, or: `bad_request` "the file is larger than 512 MB";
// `not_found` "cannot read {path}: {system text}" when the file does not
// exist; `io` with the same message for any other failure.
std::expected<part::SharedBytes, CommandError> read_source_file(const std::filesystem::path& path);

}  // namespace lv::document
