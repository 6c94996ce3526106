/*
 * Turns the raw parts of a problem report into one draft holding a title, a Markdown report, a
 * JSON record and a mail text. Free text passes through a shared cleaning path first: it is
 * decoded to valid UTF-8, trimmed, stripped of home folders and cut to a character limit.
 * Composition then builds the three outputs from the same cleaned values, so they agree with each
 * other. The helpers keep no state between calls. Cutting and collapsing recognise characters by
 * their UTF-8 lead bytes, so decoding has to come first.
 */
#include "core/document/values/bug_report.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/part/values/text_util.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/core/utf8.hpp"

namespace lv::document {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

// Limits of the pieces of a draft, in characters (and counts of items).
constexpr std::size_t kTitleRawLimit = 480;
constexpr std::size_t kTitleLimit = 120;
constexpr std::size_t kTextLimit = 4000;  // whatHappened, expected
constexpr std::size_t kStepRawLimit = 1000;
constexpr std::size_t kStepLimit = 500;
constexpr std::size_t kMaxSteps = 30;
constexpr std::size_t kToolCallsLimit = 8000;
constexpr std::size_t kErrorLineLimit = 300;
constexpr std::size_t kMaxErrorLines = 20;
constexpr std::size_t kModelNameLimit = 200;
constexpr std::size_t kFeatureLimit = 160;
constexpr std::size_t kMaxFeatures = 100;
constexpr std::size_t kMailWhatLimit = 600;
constexpr std::size_t kMailExpectedLimit = 300;
constexpr std::size_t kMailSteps = 5;
constexpr std::size_t kMailStepLimit = 150;

constexpr std::string_view kNotProvided = "(not provided)";
constexpr std::string_view kUnknown = "unknown";

// UTF-8 continuation bytes have the form 10xxxxxx; counting all other bytes counts the characters
// of valid text.
bool is_char_start(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }

bool blank(std::string_view text) { return part::trim_unicode(text).empty(); }

// Only the end is trimmed, so the indentation of a first line survives. The subtraction needs the
// trimmed view to point into the same buffer: for "  ab \n" it starts at byte 2 with size 2, and
// the first 4 bytes are kept. Blank text returns before that arithmetic.
std::string_view trim_end(std::string_view text) {
  const std::string_view trimmed = part::trim_unicode(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// Trim, redact, trim, cut: the cleaning every piece starts with.
std::string clean(std::string_view raw, const std::optional<std::string>& home, std::size_t limit) {
  const std::string text = core::lossy_utf8(raw);
  // Redaction has to precede the cut: a cut through the middle of the given home folder would
  // leave a fragment that no longer matches it.
  const std::string redacted = redact_home_paths(part::trim_unicode(text), home);
  return cut_text(part::trim_unicode(redacted), limit);
}

// A one-line piece: cleaned, cut, collapsed and cut again.
std::string clean_line(std::string_view raw, const std::optional<std::string>& home, std::size_t raw_limit,
                       std::size_t limit) {
  // The first cut bounds the work of collapsing. Its ellipsis stays in the result when the
  // collapsed text fits the second limit.
  return cut_text(collapse_whitespace(clean(raw, home, raw_limit)), limit);
}

// Only the text is lowered, so the word must be given in lower case.
bool starts_with_ci(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (core::ascii_lower(text[i]) != word[i]) return false;
  }
  return true;
}

bool is_separator(char c) noexcept { return c == '/' || c == '\\'; }

// The length of a home-folder prefix at the start of the text ("/Users/",
// "/home/", "C:\Users\" in either separator and any case), or 0.
std::size_t home_prefix_length(std::string_view rest) {
  for (const std::string_view p : {std::string_view("/Users/"), std::string_view("/home/")}) {
    if (rest.starts_with(p)) return p.size();
  }
  constexpr std::size_t kDrivePrefix = 9;  // "C:\Users\"
  // The size test comes first because indexes up to 8 are read: the drive letter at 0, the colon
  // at 1, a separator at 2, "users" at 3 to 7 and a separator at 8.
  if (rest.size() >= kDrivePrefix && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) &&
      rest[1] == ':' && is_separator(rest[2]) && starts_with_ci(rest.substr(3), "users") && is_separator(rest[8])) {
    return kDrivePrefix;
  }
  return 0;
}

// Both separators end a name, so the rest of a path survives: "/home/ann/a.txt" becomes "~/a.txt".
// A dot does not, so "ann.lee" is replaced whole.
bool ends_user_name(char c) noexcept {
  constexpr std::string_view kEnds = "\t\n\f\r \"'`),/;<>\\]";
  return kEnds.find(c) != std::string_view::npos;
}

// The searched text must not be empty, or the search position would never advance. Replacements
// are not searched again, because the scan runs over the source and not the output.
std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
    out.append(text.substr(from, at - from)).append(with);
    from = at + what.size();
  }
  out.append(text.substr(from));
  return out;
}

std::string or_unknown(const std::string& text) { return blank(text) ? std::string(kUnknown) : text; }

json::JsonValue texts_value(const std::vector<std::string>& texts) {
  json::JsonArray out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.emplace_back(t);
  return out;
}

// The model information as it enters the draft.
struct CleanModel {
  std::string name;
  std::string kind;
  std::vector<std::string> features;
};

}  // namespace

std::string cut_text(std::string_view text, std::size_t limit) {
  std::size_t chars = 0;
  std::size_t keep = 0;  // bytes of the first limit - 1 characters
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_char_start(text[i])) continue;
    // Remembers where character number `limit` starts, in case a further one follows. With limit
    // 4, "abcde" sets keep to 3 and gives "abc…", while "abcd" reaches the end and is returned
    // whole.
    if (chars + 1 == limit) keep = i;
    if (++chars > limit) return std::string(text.substr(0, keep)) + std::string(kEllipsis);
  }
  return std::string(text);
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  bool space_pending = false;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = part::leading_white_space_length(text.substr(i)); n > 0) {
      // A space is owed only once something has been written, which drops leading white space;
      // trailing white space is dropped because the owed space is written only before a next
      // character.
      space_pending = !out.empty();
      i += n;
      continue;
    }
    if (space_pending) out += ' ';
    space_pending = false;
    std::size_t end = i + 1;
    while (end < text.size() && !is_char_start(text[end])) ++end;
    out.append(text.substr(i, end - i));
    i = end;
  }
  return out;
}

std::string redact_home_paths(std::string_view text, const std::optional<std::string>& home) {
  std::string work(text);
  if (home) {
    // Without its trailing separators the folder also matches where a text names it bare, and the
    // separator after it is kept: home "/srv/ann/" turns "/srv/ann/x" into "~/x".
    std::string_view h = *home;
    while (!h.empty() && is_separator(h.back())) h.remove_suffix(1);
    constexpr std::size_t kShortestHome = 3;
    // Keeps very short or separator-free values from replacing ordinary text. A home of "/" is
    // empty by now and must not reach replace_all.
    if (h.size() >= kShortestHome && h.find_first_of("/\\") != std::string_view::npos) {
      work = replace_all(work, h, "~");
      std::string twin(h);
      const bool has_backslash = twin.find('\\') != std::string::npos;
      // The twin swaps one kind of separator for the other, so home "C:\Work\ann" is also found
      // when written "C:/Work/ann".
      std::ranges::replace(twin, has_backslash ? '\\' : '/', has_backslash ? '/' : '\\');
      if (twin != h) work = replace_all(work, twin, "~");
    }
  }
  // The second pass runs even without a given home and catches the folders of other users. It
  // tests each position, so paths inside a sentence are found too.
  std::string out;
  out.reserve(work.size());
  const std::string_view w = work;
  for (std::size_t i = 0; i < w.size();) {
    if (const std::size_t prefix = home_prefix_length(w.substr(i)); prefix > 0) {
      std::size_t end = i + prefix;
      while (end < w.size() && !ends_user_name(w[end])) ++end;
      // A prefix with no name after it, such as "/home/" at the end of the text, is copied
      // unchanged.
      if (end > i + prefix) {
        out += '~';
        i = end;
        continue;
      }
    }
    out += w[i++];
  }
  return out;
}

std::string format_utc_timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Rounding goes down to whole seconds before the comparison, so half a second before 1970
  // becomes -1 and is then raised to 0.
  const auto seconds = std::max(floor<std::chrono::seconds>(time), sys_seconds{});
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  // What is left after removing the whole days is the time of day: 90061 seconds are day 1 plus
  // 3661 seconds, giving 1970-01-02T01:01:01Z.
  const hh_mm_ss clock{seconds - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count());
}

std::string fence_text(std::string_view text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (const char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  constexpr std::size_t kShortestFence = 3;
  // Markdown closes a fence only with one at least as long, so the text cannot end its own block:
  // a run of four backticks gets a fence of five.
  const std::string fence(std::max(kShortestFence, longest + 1), '`');
  return fmt::format("{}text\n{}\n{}\n", fence, trim_end(text), fence);
}

std::string percent_encode_mail_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed; the cast keeps bytes above 0x7F positive, so "é" encodes as
    // "%C3%A9".
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == '\r') {
      out += "%0D%0A";
      // Skipping the line feed of a CR LF pair keeps one line break from being encoded as two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "%0D%0A";
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string mail_link_piece(std::string_view prefix, std::string_view text, std::string_view suffix) {
  // Joining before encoding lets a carriage return ending the text and a line feed starting the
  // suffix count as one break. The prefix is not encoded, so it must already be in link form.
  std::string joined(text);
  joined.append(suffix);
  return std::string(prefix) + percent_encode_mail_text(joined);
}

BugReportDraft compose_bug_report(const BugReportInput& input, const BugReportEnvironment& environment,
                                  const std::vector<std::string>& recent_errors,
                                  const std::optional<BugReportModelInfo>& model_info,
                                  const std::optional<std::string>& home,
                                  std::chrono::system_clock::time_point created) {
  // The home folder is decoded like the texts it is searched in; otherwise one with invalid bytes
  // would never match their replaced form.
  const std::optional<std::string> home_text = home ? std::optional(core::lossy_utf8(*home)) : std::nullopt;
  const std::string title = clean_line(input.title, home_text, kTitleRawLimit, kTitleLimit);
  const std::string what = clean(input.what_happened, home_text, kTextLimit);
  const std::string expected = clean(input.expected, home_text, kTextLimit);

  std::vector<std::string> steps;
  for (const std::string& raw : input.steps_to_reproduce) {
    // The limit counts kept steps, so blank ones neither use up a place nor leave a gap in the
    // numbering.
    if (steps.size() == kMaxSteps) break;
    std::string step = clean_line(raw, home_text, kStepRawLimit, kStepLimit);
    if (!step.empty()) steps.push_back(std::move(step));
  }

  std::optional<std::string> tool_calls;
  if (input.tool_calls) {
    std::string kept = clean(*input.tool_calls, home_text, kToolCallsLimit);
    if (!kept.empty()) tool_calls = std::move(kept);
  }

  std::vector<std::string> errors;
  // Walking from the back keeps the last 20 usable lines: of 25 non-blank ones, numbers 6 to 25
  // remain. The reversal below restores their given order.
  for (auto line = recent_errors.rbegin(); line != recent_errors.rend() && errors.size() < kMaxErrorLines; ++line) {
    std::string kept = clean(*line, home_text, kErrorLineLimit);
    if (!kept.empty()) errors.push_back(std::move(kept));
  }
  std::ranges::reverse(errors);

  std::optional<CleanModel> model;
  // Having model information is not enough; the input must also ask for it.
  if (model_info && input.include_model_info) {
    CleanModel m{.name = clean(model_info->name, home_text, kModelNameLimit),
                 .kind = core::lossy_utf8(model_info->kind)};
    // Here the limit counts the given features, and empty ones are kept, unlike steps and error
    // lines.
    const std::size_t listed = std::min(model_info->features.size(), kMaxFeatures);
    for (std::size_t i = 0; i < listed; ++i) m.features.push_back(clean(model_info->features[i], home_text, kFeatureLimit));
    model = std::move(m);
  }

  const BugReportEnvironment env{core::lossy_utf8(environment.app_version), core::lossy_utf8(environment.os),
                                 core::lossy_utf8(environment.arch), core::lossy_utf8(environment.kernel)};
  const std::string created_text = format_utc_timestamp(created);

  std::string report;
  report += fmt::format("# {}\n\n", title.empty() ? std::string("Lumovessa bug report") : "Lumovessa bug: " + title);
  // The placeholder belongs to the report alone: the record stores an empty string and the mail
  // leaves the part out.
  report += fmt::format("## What happened\n\n{}\n\n", what.empty() ? kNotProvided : std::string_view(what));
  report += fmt::format("## Expected\n\n{}\n\n", expected.empty() ? kNotProvided : std::string_view(expected));
  report += "## Steps to reproduce\n\n";
  if (steps.empty()) {
    report += fmt::format("{}\n\n", kNotProvided);
  } else {
    for (std::size_t i = 0; i < steps.size(); ++i) report += fmt::format("{}. {}\n", i + 1, steps[i]);
    report += '\n';
  }
  // The fenced block already ends with a line feed, so the one added here makes the blank line
  // before the next heading.
  if (tool_calls) report += fmt::format("## Failing tool call\n\n{}\n", fence_text(*tool_calls));
  report += fmt::format("## Environment\n\n- Lumovessa {}\n- OS: {} {}\n- Kernel: {}\n- Created: {}\n\n",
                        or_unknown(env.app_version), or_unknown(env.os), env.arch, or_unknown(env.kernel),
                        created_text);
  report += "## Recent errors\n\n";
  if (errors.empty()) {
    report += "(none recorded)\n\n";
  } else {
    // The lines are joined before fencing so that one fence outlasts the longest backtick run in
    // any of them.
    report += fmt::format("{}\n", fence_text(fmt::format("{}", fmt::join(errors, "\n"))));
  }
  if (model) {
    report += "## Model (shared on request)\n\n";
    report += fmt::format("- Name: {}\n", model->name.empty() ? std::string("(unnamed)") : model->name);
    report += fmt::format("- Kind: {}\n", or_unknown(model->kind));
    report += fmt::format("- Features: {}\n",
                          model->features.empty() ? std::string("none") : fmt::format("{}", model->features.size()));
    for (const std::string& f : model->features) report += fmt::format("  - {}\n", f);
    report += '\n';
  }
  report += "---\nDrafted on this computer. Nothing is sent until you press Send in your mail app.\n";

  json::JsonObject record;
  record.insert("schema", "lumovessa.bugReport/1");
  record.insert("createdAt", created_text);
  record.insert("title", title);
  record.insert("whatHappened", what);
  record.insert("expected", expected);
  record.insert("stepsToReproduce", texts_value(steps));
  // "toolCalls" is present even without a call, as null, whereas "model" is left out entirely when
  // not shared.
  record.insert("toolCalls", tool_calls ? json::JsonValue(*tool_calls) : json::JsonValue(nullptr));
  json::JsonObject env_value;
  env_value.insert("appVersion", env.app_version);
  env_value.insert("os", env.os);
  env_value.insert("arch", env.arch);
  env_value.insert("kernel", env.kernel);
  record.insert("environment", std::move(env_value));
  record.insert("recentErrors", texts_value(errors));
  if (model) {
    json::JsonObject m;
    m.insert("name", model->name);
    m.insert("kind", model->kind);
    m.insert("features", texts_value(model->features));
    record.insert("model", std::move(m));
  }

  std::string mail;
  // The mail shortens the cleaned pieces further, which needs no second redaction.
  if (!what.empty()) mail += fmt::format("{}\n\n", cut_text(what, kMailWhatLimit));
  if (!expected.empty()) mail += fmt::format("Expected: {}\n\n", cut_text(expected, kMailExpectedLimit));
  if (!steps.empty()) {
    mail += "Steps:\n";
    for (std::size_t i = 0; i < std::min(steps.size(), kMailSteps); ++i) {
      mail += fmt::format("{}. {}\n", i + 1, cut_text(steps[i], kMailStepLimit));
    }
    // With 8 steps the mail lists five and adds "(+3 more in the report)".
    if (steps.size() > kMailSteps) mail += fmt::format("(+{} more in the report)\n", steps.size() - kMailSteps);
    mail += '\n';
  }
  // Written unconditionally, so the mail text is not empty even when every input is blank.
  mail += fmt::format("Lumovessa {} on {} {}", or_unknown(env.app_version), or_unknown(env.os), env.arch);

  return {.title = title, .report_text = std::move(report), .mail_text = std::move(mail), .record = std::move(record)};
}

}  // namespace lv::document
