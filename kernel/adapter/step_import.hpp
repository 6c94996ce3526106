#pragma once
// STEP import: the bytes of a file into kernel bodies and a report. Every
// B-rep shell of the file goes through conversion (with its unit scale),
// kernel geometry, the split of pass-through edges and the exact-solid
// checks, keeping the cavities of its solid where it can; a shell that gives
// no exact solid becomes a mesh-only body of its healed faces, or is skipped
// with a notice. Each body is placed once per placement of the file's
// product structure. One shell never fails the whole import: only a file
// that cannot be loaded, holds no B-rep shell or yields no body at all.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/import_notice.hpp"
#include "kernel/api/kernel_error.hpp"

// The loaded file's tables stay out of this header: the kernel interface
// includes it everywhere, and only the import itself reads them.
namespace lv::io {
struct StepModel;
}  // namespace lv::io

namespace lv::adapter {

inline constexpr std::string_view kStepImportLabel = "STEP import";
inline constexpr std::string_view kStepConversionLabel = "STEP conversion";
inline constexpr std::string_view kNoBrepShellsMessage = "no B-rep shells in this STEP file";
inline constexpr std::string_view kNoBrepShellsHint = "the file may contain only tessellated or wireframe geometry";
inline constexpr std::string_view kNothingConvertedMessage = "no shell in this STEP file could be converted or displayed";
// The chord tolerance the mesh-only fallback asks for.
inline constexpr double kFallbackTolerance = 0.05;

struct ImportedBody {
  std::string name;
  api::BodyHandle body;
  bool exact = false;
};

struct ImportResult {
  std::vector<ImportedBody> bodies;
  std::vector<std::string> warnings;
  std::vector<api::ImportNotice> notices;
  // Some listed shell (or cavity shell) is scaled or placed by the layout.
  bool moved_by_layout = false;
};

// The visible shells of the file (select_import_shells), placed by the
// layout: opening a file.
[[nodiscard]] std::expected<ImportResult, api::KernelError> import_step(std::string_view bytes);
// Every shell of the file, hidden ones included, each with the cavity shells
// its solid keeps (see step_shell_work_items); placed by the layout unless
// `unplaced`.
[[nodiscard]] std::expected<ImportResult, api::KernelError> import_step_flagged(std::string_view bytes);
[[nodiscard]] std::expected<ImportResult, api::KernelError> import_step_with_options(std::string_view bytes,
                                                                                   bool include_hidden, bool unplaced);

// One unit of the conversion queue: a shell and the cavity shells kept with
// it.
struct ShellWorkItem {
  std::uint64_t id = 0;
  std::vector<std::uint64_t> cavities;
};

// The shells of the shell table in ascending id, claimed cavity shells left
// out, each with the cavities its solid keeps: a solid keeps its cavities
// only when every one is an oriented shell of a distinct table shell that is
// no solid's outer shell and no earlier solid's cavity.
[[nodiscard]] std::vector<ShellWorkItem> step_shell_work_items(const io::StepModel& model);

// The faceted-shell notices of the model's counters ("facets_split",
// "facets_not_flat"), singular words for counts of 1.
[[nodiscard]] std::vector<api::ImportNotice> faceted_shell_notices(const io::StepModel& model);

struct ImportShellSelection {
  std::vector<ShellWorkItem> items;
  // The hidden-body notice, if any, then the faceted-shell notices.
  std::vector<api::ImportNotice> notices;
};

// The work items without the bodies the file marks invisible (directly,
// through a layer or a styled item, through the solids and surface models
// that hold a shell, or through all its faces); all of them, with a warning,
// when every one is hidden.
[[nodiscard]] ImportShellSelection select_import_shells(const io::StepModel& model);

// "Shell #{id}", or "Shell #{id} ({k} of {n})" for one of several placements.
[[nodiscard]] std::string placed_body_name(std::uint64_t shell, std::size_t k, std::size_t n);

}  // namespace lv::adapter
