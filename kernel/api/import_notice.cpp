/*
 * Condenses an importer's notices into short summaries for the user. Notices are grouped by code
 * and warning flag, and a group becomes its single message, a heading with count and names, or its
 * messages joined, depending on its size and on whether all its notices name a subject. The
 * warning texts are the same summaries filtered by flag, so both agree in wording and order.
 */
#include "kernel/api/import_notice.hpp"

#include <fmt/core.h>

#include <map>
#include <utility>

namespace lv::api {
namespace {

constexpr std::size_t kMaxNamesShown = 5;
constexpr std::string_view kShellPrefix = "Shell ";

struct Heading {
  std::string_view code;
  std::string_view text;
};

constexpr Heading kHeadings[] = {
    {"all_hidden_imported", "Every body is hidden in the source file, imported anyway"},
    {"surface_body", "Surface bodies kept as surfaces (not solids in the source file)"},
    {"mesh_only_body", "Could not be converted to an exact solid; Edit as Part keeps them as mesh-only bodies"},
    {"lost_entities", "STEP entities could not be converted"},
    {"faces_dropped", "Faces could not be tessellated"},
    {"no_triangles", "Produced no triangles"},
    {"tessellation", "Tessellation crashed"},
    {"shell_skipped", "Skipped, nothing could be displayed"},
    {"voids_released", "Cavities could not be kept in the solid; imported as separate bodies"},
    {"mesh_invalid", "Skipped, invalid mesh"},
    {"mesh_repaired", "Mesh repaired"},
    {"hidden_bodies", "Bodies hidden in the source file were not imported"},
};

// "Shell 1, 2, 7" when every name is a shell label, else the names joined;
// at most five names, then ", ... and {} more".
std::string name_list(const std::vector<std::string>& names, std::size_t count) {
  // The scan covers all names, not just the five shown, so a sixth name without the prefix still
  // switches the list to full names.
  bool all_shells = true;
  for (const auto& name : names) {
    if (!name.starts_with(kShellPrefix)) all_shells = false;
  }
  std::string list;
  const std::size_t shown = std::min(names.size(), kMaxNamesShown);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) list += ", ";
    if (all_shells) {
      if (i == 0) list += kShellPrefix;
      list += std::string_view(names[i]).substr(kShellPrefix.size());
    } else {
      list += names[i];
    }
  }
  // With 7 names this adds ", ... and 2 more"; with exactly 5 it adds nothing.
  if (count > kMaxNamesShown) list += fmt::format(", ... and {} more", count - kMaxNamesShown);
  return list;
}

}  // namespace

// For a code without a heading the result is the argument's own view, so it lives only as long as
// the caller's string.
std::string_view import_notice_heading(std::string_view code) noexcept {
  for (const auto& h : kHeadings) {
    if (h.code == code) return h.text;
  }
  return code;
}

std::vector<ImportNoticeSummary> import_notice_text(const std::vector<ImportNotice>& notices) {
  // Groups in the order of their first notice; each keeps its notices in order.
  std::vector<std::vector<const ImportNotice*>> groups;
  // The keys view the code strings inside `notices`, which outlive this map. The map sorts by key,
  // so it stores indices into `groups`, which keeps the order of first appearance.
  std::map<std::pair<std::string_view, bool>, std::size_t> group_of;
  for (const auto& notice : notices) {
    const auto [it, inserted] = group_of.try_emplace({notice.code, notice.warning}, groups.size());
    if (inserted) groups.emplace_back();
    groups[it->second].push_back(&notice);
  }

  std::vector<ImportNoticeSummary> out;
  out.reserve(groups.size());
  for (const auto& group : groups) {
    ImportNoticeSummary s;
    s.code = group.front()->code;
    s.warning = group.front()->warning;
    s.count = group.size();
    for (const auto* n : group) {
      if (n->subject) s.body_names.push_back(*n->subject);
    }
    if (group.size() == 1) {
      s.summary = group.front()->message;
    } else if (s.body_names.size() == group.size()) {
      // Here `s.count` counts notices, so a subject named twice is reported as two bodies.
      s.summary = fmt::format("{}: {} bodies ({})", import_notice_heading(s.code), s.count,
                              name_list(s.body_names, s.count));
    } else {
      // Some notice has no subject, so a name list would leave it out; the full messages are
      // joined instead.
      for (std::size_t i = 0; i < group.size(); ++i) {
        if (i > 0) s.summary += "; ";
        s.summary += group[i]->message;
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::string> import_warning_texts(const std::vector<ImportNotice>& notices) {
  std::vector<std::string> out;
  for (auto& s : import_notice_text(notices)) {
    if (s.warning) out.push_back(std::move(s.summary));
  }
  return out;
}

bool has_hidden_bodies_notice(const std::vector<ImportNotice>& notices) {
  for (const auto& n : notices) {
    if (n.code == "hidden_bodies") return true;
  }
  return false;
}

}  // namespace lv::api
