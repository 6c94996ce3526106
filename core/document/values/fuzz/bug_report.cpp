// Bug-report drafts are composed from what users and AI clients write: any
// bytes in any piece must give a bounded draft whose texts are UTF-8, and
// the mail encoders must take any bytes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/values/bug_report.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/json/writer.hpp"

namespace {

// The input split at NUL bytes into the pieces of a draft.
std::vector<std::string> pieces_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at = text.find('\0'); at != std::string_view::npos; at = text.find('\0', from)) {
    out.emplace_back(text.substr(from, at - from));
    from = at + 1;
  }
  out.emplace_back(text.substr(from));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lv::document;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> p = pieces_of(text);
  auto piece = [&](std::size_t i) { return i < p.size() ? p[i] : std::string(); };

  BugReportInput input{.title = piece(0), .what_happened = piece(1), .expected = piece(2),
                       .include_model_info = size % 2 == 0};
  for (std::size_t i = 5; i < p.size(); ++i) input.steps_to_reproduce.push_back(p[i]);
  if (p.size() > 3) input.tool_calls = piece(3);
  const std::optional<std::string> home = p.size() > 4 ? std::optional(piece(4)) : std::nullopt;
  const BugReportModelInfo model{.name = piece(1), .kind = piece(2), .features = p};
  const BugReportDraft d = compose_bug_report(input, {piece(0), piece(1), piece(2), piece(3)}, p, model, home,
                                              std::chrono::system_clock::time_point(std::chrono::seconds(size)));
  if (!lv::core::valid_utf8(d.title) || !lv::core::valid_utf8(d.report_text) || !lv::core::valid_utf8(d.mail_text)) {
    std::abort();
  }
  (void)lv::json::to_pretty_text(d.record);

  (void)percent_encode_mail_text(text);
  (void)mail_link_piece("body=", text, piece(0));
  (void)redact_home_paths(text, piece(0));
  (void)fence_text(text);
  (void)collapse_whitespace(text);
  (void)cut_text(text, 1 + size % 7);
  return 0;
}
