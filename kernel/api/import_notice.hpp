#pragma once
// What an import changed: the notices an importer records in its report, and
// the short texts the user sees for them (one summary per kind of event).

#include <string>
#include <string_view>
#include <vector>
#include <optional>

namespace lv::api {

struct ImportNotice {
  std::string code;                    // "mesh_only_body", "faces_dropped", ... (other codes shown as they are)
  std::string message;                 // a full sentence about one body or shell
  std::optional<std::string> subject;  // the body or shell concerned, e.g. "Shell #12"
  bool warning = false;                // geometry lost or degraded
  friend bool operator==(const ImportNotice&, const ImportNotice&) = default;
};

struct ImportReport {
  std::vector<std::string> warnings;  // messages of the notices that are warnings
  std::vector<ImportNotice> notices;  // in the order the importer found them
  friend bool operator==(const ImportReport&, const ImportReport&) = default;
};

struct ImportNoticeSummary {
  std::string code;
  std::vector<std::string> body_names;  // of the group's notices that name one, in order
  std::string summary;
  std::size_t count = 0;
  bool warning = false;
  friend bool operator==(const ImportNoticeSummary&, const ImportNoticeSummary&) = default;
};

// Appends the notice to `report.notices` and, for a warning, a copy of its
// message to `report.warnings`. Serves every record that keeps these two
// lists.
template <typename Report>
void add_import_notice(Report& report, ImportNotice notice) {
  if (notice.warning) report.warnings.push_back(notice.message);
  report.notices.push_back(std::move(notice));
}

// The heading shown for a group of notices of `code` (the code itself for
// codes without a heading of their own).
std::string_view import_notice_heading(std::string_view code) noexcept;

// One summary per group of notices with equal code and warning flag, groups
// in the order of their first notice.
std::vector<ImportNoticeSummary> import_notice_text(const std::vector<ImportNotice>& notices);

// The summaries of the warning groups, in group order.
std::vector<std::string> import_warning_texts(const std::vector<ImportNotice>& notices);

// Whether some notice says that hidden bodies were left out.
bool has_hidden_bodies_notice(const std::vector<ImportNotice>& notices);

}  // namespace lv::api
