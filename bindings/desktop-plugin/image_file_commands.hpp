#pragma once
// read_image_file, save_image_file and save_text_file: the page's reference
// images read as data URLs, and rendered images and text exports written,
// only on paths the user handed over (a reference image of an open part
// may also be read). Writes replace the target in one step, so a write that
// fails part-way leaves the old file as it was.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/desktop-plugin/command.hpp"
#include "core/document/registry.hpp"
#include "core/document/values/command_error.hpp"

namespace lv::desktop_plugin {

// The largest image read: 25 MiB (the reply is a third larger).
inline constexpr std::uint64_t kMaxImageFileBytes = 26'214'400;
inline constexpr std::string_view kPngDataUrlPrefix = "data:image/png;base64,";

// "image/png" for content starting 89 50 4E 47, "image/jpeg" for FF D8 FF;
// nothing otherwise. The name of the file plays no part.
std::optional<std::string_view> sniff_image_type(std::span<const std::uint8_t> head);

// The PNG bytes of a data URL: "data:image/png;base64," exactly, then
// base64 (white space and "=" anywhere skipped); `parse` "expected a PNG
// data URL", "invalid base64" or "not a PNG image".
std::expected<std::vector<std::uint8_t>, document::CommandError> png_from_data_url(std::string_view data_url);

// Whether `path` may be read as an image: granted, or (normalised) the
// image path of a reference in an open part; else `bad_request` with the
// not-granted text.
std::expected<void, document::CommandError> check_image_read_access(const PathAccess& access,
                                                                    const document::DocumentRegistry& registry,
                                                                    std::string_view path);

// The image file as a data URL text (no JSON quotes): `not_found` "{}: {}"
// without metadata, `bad_request` "{} is larger than 25 MB", `io` "{}: {}",
// `unsupported` "{} is not a PNG or JPEG image".
std::expected<std::string, document::CommandError> read_image_data_url(const std::string& path);

void read_image_file_command(const std::shared_ptr<App>& app, CommandRequest& request);
void save_image_file_command(const std::shared_ptr<App>& app, CommandRequest& request);
void save_text_file_command(const std::shared_ptr<App>& app, CommandRequest& request);

}  // namespace lv::desktop_plugin
