// The web service's answer and the cache file come from outside: any bytes
// give a record or an error text. A cleaned answer keeps its limits, and a
// cache record written out reads back as itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bindings/desktop-plugin/services/version/version_records.hpp"
#include "kernel/core/utf8.hpp"

namespace {

// The download-link rule is the shell's (fuzzed there); here any https text
// passes, so that cleaning is fuzzed with links kept and dropped.
std::optional<std::string> https_only(std::string_view url) {
  if (!url.starts_with("https://")) return std::nullopt;
  return std::string(url);
}

std::size_t chars(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) (void)lv::core::next_utf8_code_point(text, i);
  return n;
}

void check_text(const std::optional<std::string>& text, std::size_t limit) {
  if (!text) return;
  if (text->empty() || chars(*text) > limit) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lv::version;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto answer = read_check_response(text)) {
    const CheckResponse cleaned =
        clean_check_response(*answer, https_only);
    check_text(cleaned.reason, kMaxShortText);
    check_text(cleaned.latest, kMaxShortText);
    check_text(cleaned.min_supported, kMaxShortText);
    check_text(cleaned.message, kMaxMessage);
    check_text(cleaned.release_notes, kMaxReleaseNotes);
    if (cleaned.download_url && !cleaned.download_url->starts_with("https://")) std::abort();
    // Texts are trimmed before they are cut, so a cut may end in white
    // space; a second cleaning then only trims and cuts nothing.
    const CheckResponse again = clean_check_response(cleaned, https_only);
    if (again.status != cleaned.status || again.download_url != cleaned.download_url) std::abort();
  }
  if (const auto cached = parse_cached_check(text)) {
    const auto again = parse_cached_check(cached_check_text(*cached));
    if (!again || !(*again == *cached)) std::abort();
    (void)check_state_json(derive_check_state(cached->identity, true, CheckFailure{"x"}, std::optional<CachedCheck>(*cached)));
  }
  return 0;
}
