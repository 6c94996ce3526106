#include "core/document/values/source_file.hpp"

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "kernel/core/errno_text.hpp"

namespace lv::document {
namespace {

constexpr std::string_view kTooLarge = "the file is larger than 512 MB";

}  // namespace

std::expected<part::SharedBytes, CommandError> read_source_file(const std::filesystem::path& path) {
  auto bytes = part::read_file_limited(path);
  if (bytes) return std::move(*bytes);
  if (bytes.error() == kTooLarge) return std::unexpected(bad_request(std::string(kTooLarge)));
  // The limited reader hands back the system's text only; a missing file
  // is told apart by that text, which is the one of ENOENT.
  const bool missing = bytes.error() == core::errno_text(ENOENT);
  return std::unexpected(command_error(missing ? ErrorKind::NotFound : ErrorKind::Io,
                                       fmt::format("cannot read {}: {}", path.string(), bytes.error())));
}

}  // namespace lv::document
