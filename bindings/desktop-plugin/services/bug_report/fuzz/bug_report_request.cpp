// What an AI client sends as prepare_bug_report's params, and what the page
// answers for its active model: any bytes must read as a description or
// give "invalid bug report: …", never crash. The mail flag is false only
// for an exact false; the mail link stays within its limit, cut at a
// character boundary.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/desktop-plugin/services/bug_report/bug_report_request.hpp"
#include "bindings/desktop-plugin/services/bug_report/bug_report_writer.hpp"
#include "core/part/part_file.hpp"
#include "kernel/json/text_reader.hpp"

namespace br = lv::desktop_plugin::bug_report;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Any text as a title and a mail text.
  if (lv::part::is_valid_utf8(text)) {
    const std::string subject = br::bug_report_subject(text);
    if (!subject.starts_with(br::kSubjectPrefix) || subject.find("  ") != std::string::npos) std::abort();
    const std::string link = br::bug_report_mail_link("help@example.org", subject, text);
    // Over the limit only when nothing of the text fits: the marker and the
    // instruction alone.
    const std::string bare = "mailto:help@example.org?subject=" + lv::document::percent_encode_mail_text(subject) +
                             "&body=" +
                             lv::document::percent_encode_mail_text(std::string(br::kShortenedMarker) + "\n\n" +
                                                                    std::string(br::kAttachInstruction));
    if (link.size() > br::kMaxMailLinkBytes && link != bare) std::abort();
  }

  auto value = lv::json::read_raw_json_value(text);
  if (!value) return 0;
  const auto read = br::read_bug_report_request(*value);
  if (!read) {
    if (read.error().kind != lv::document::ErrorKind::BadRequest) std::abort();
    if (!read.error().message.starts_with("invalid bug report: ")) std::abort();
  } else {
    const lv::json::JsonValue* flag = value->find("openMailApp");
    const bool exactly_false = value->is_object() && flag != nullptr && flag->is_bool() && !*flag->as_bool();
    if (read->open_mail_app == exactly_false) std::abort();
  }
  // The same value as the page's answer to active_model.
  std::vector<lv::part::ModelSummary> open(1);
  open[0].model_id = "m1";
  const auto chosen = br::chosen_bug_report_model(*value, open);
  if (!chosen) std::abort();  // one model is open: always one is chosen
  return 0;
}
