// The file commands' arguments come from the page: any bytes must read as
// the arguments of the two file panels or give the argument error text; any
// text as a proposed path splits without touching the disk; any data URL is
// PNG bytes or a parse error; sniffing names a type only for its signature.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/args.hpp"
#include "bindings/desktop-plugin/file_dialog_commands.hpp"
#include "bindings/desktop-plugin/image_file_commands.hpp"
#include "bindings/desktop-plugin/shell/file_dialogs.hpp"

namespace dp = lv::desktop_plugin;

namespace {

template <class Read>
void check(std::string_view command, const Read& read) {
  if (read) return;
  if (!read.error().starts_with("invalid args `")) std::abort();
  if (read.error().find("for command `" + std::string(command) + "`") == std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::span<const std::uint8_t> bytes(data, size);

  if (const auto type = dp::sniff_image_type(bytes)) {
    const bool png = size >= 4 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G';
    if ((*type == "image/png") != png) std::abort();
  }
  if (auto png = dp::png_from_data_url(text)) {
    if (png->size() < 8 || (*png)[0] != 0x89 || !text.starts_with(dp::kPngDataUrlPrefix)) std::abort();
  } else if (png.error().kind != lv::document::ErrorKind::Parse) {
    std::abort();
  }

  const auto split = lv::shell::split_default_path(text);
  if (split.file_name && (split.file_name->empty() || split.file_name->find('/') != std::string::npos)) std::abort();

  const auto object = dp::parse_args("pick_save_file", text);
  if (!object) return 0;
  const auto save = dp::read_pick_save_file_args(dp::Args("pick_save_file", *object));
  check("pick_save_file", save);
  if (save) {
    const auto panel = dp::save_dialog_request(*save);
    if (panel.filters.size() != save->filters.size()) std::abort();
  }
  const auto open = dp::read_pick_open_file_args(dp::Args("pick_open_file", *object));
  check("pick_open_file", open);
  return 0;
}
