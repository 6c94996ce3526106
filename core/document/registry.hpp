#pragma once
// The open-documents registry: every model open in the running program, of
// whatever kind, under its model id ("m1", "m2", ...), in opening order. The
// front-end commands, the control server, the mesh scheme and background
// regeneration all find models here.
//
// Model ids are never given twice for the life of the user's data, not only
// of one run: with an id file (keep_ids_in, the application-data folder's
// model-ids.json) the count goes on from where earlier runs stopped, so an
// id an AI client kept from before a restart names no other model.
//
// Lock order: the registry's lock first, then a model's own lock. The write
// lock is held only to append or remove entries; lookups release the read
// lock before the caller touches the model they found. Nobody holds the
// registry's lock across file work, kernel work or a wait for another thread.
//
// The entries' own types are in open_part.hpp, open_drawing.hpp and
// open_assembly.hpp: this header only names them, so that a source that
// finds models here does not compile every kind of document.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/document/values/command_error.hpp"
#include "core/part/regen/model_summary.hpp"
#include "core/part/shared_bytes.hpp"

namespace lv::document {

class ImportedSolids;

// An imported STEP model: immutable once registered. Its summary carries
// its model id; one KDM1 display mesh per body, in the order of the body
// summaries, and the exact solids of the import at the same positions
// (imported_mass.hpp; none when the import held no exact body).
struct ImportedModel {
  part::ModelSummary summary;
  std::vector<part::SharedBytes> meshes;
  std::shared_ptr<const ImportedSolids> solids;
};

struct OpenPart;
struct OpenDrawing;
struct OpenAssembly;

// One registry entry; the alternatives follow part::ModelKind.
using OpenDocument = std::variant<ImportedModel, std::shared_ptr<OpenPart>, std::shared_ptr<OpenDrawing>,
                                  std::shared_ptr<OpenAssembly>>;

const std::string& model_id_of(const OpenDocument& entry);
part::ModelKind kind_of(const OpenDocument& entry);

class DocumentRegistry {
 public:
  DocumentRegistry() = default;
  // A registry that kept its ids in a file stops marking ids as earlier.
  ~DocumentRegistry();
  DocumentRegistry(const DocumentRegistry&) = delete;
  DocumentRegistry& operator=(const DocumentRegistry&) = delete;

  // "m" and the counter's value before it was raised: "m1" first. Ids are
  // never given twice in one run, also not after their model was closed;
  // with an id file, never twice across runs either.
  std::string next_model_id();

  // Continues the ids from the count `file` keeps and reserves them there
  // kReservedIds at a time before they are given, so a run that ends any
  // way leaves a count above every id it gave. A missing file starts at 1;
  // one that cannot be read starts at the clock's seconds, above any count a
  // file would hold. A reservation that cannot be written is reported by the
  // next call's return (the ids still go on). Call before the first id.
  std::expected<void, std::string> keep_ids_in(std::filesystem::path file);
  // The number of the first id of this run ("m17": 17); 1 without an id file.
  std::uint64_t first_id_of_run() const noexcept { return first_id_of_run_.load(std::memory_order_relaxed); }

  // Appends an entry whose id came from next_model_id.
  void add(OpenDocument entry);

  // Calls `visit(const OpenDocument&)` on the first entry with exactly this
  // id (same length, same bytes) under the read lock and gives its result;
  // nothing when no entry has the id.
  template <class Visit>
  auto with_entry(std::string_view model_id, Visit&& visit) const
      -> std::optional<std::invoke_result_t<Visit, const OpenDocument&>> {
    const std::shared_lock lock(mutex_);
    for (const OpenDocument& entry : entries_) {
      if (model_id_of(entry) == model_id) return visit(entry);
    }
    return std::nullopt;
  }

  // Calls `visit(const OpenDocument&)` on every entry, in opening order,
  // under one read lock.
  template <class Visit>
  void for_each(Visit&& visit) const {
    const std::shared_lock lock(mutex_);
    for (const OpenDocument& entry : entries_) visit(entry);
  }

  // Removes every entry with this id, keeping the order of the others, and
  // drops them after the write lock is released. Gives how many went.
  std::size_t remove(std::string_view model_id);

 private:
  mutable std::shared_mutex mutex_;
  std::vector<OpenDocument> entries_;  // opening order
  // The id count, apart from the entries: giving an id never waits for a
  // lookup, and the id file is written under this lock only.
  std::mutex id_mutex_;
  std::uint64_t next_id_ = 1;
  std::uint64_t reserved_until_ = 0;  // ids below it are on file as given
  std::optional<std::filesystem::path> id_file_;
  std::atomic<std::uint64_t> first_id_of_run_{1};
};

// How many ids one write of the id file reserves.
inline constexpr std::uint64_t kReservedIds = 16;
inline constexpr std::string_view kModelIdsFileName = "model-ids.json";

// "no open model with id '{}'"; for an id of an earlier run (below the
// first id of the run whose registry keeps an id file) the hint says so.
CommandError unknown_model_error(std::string_view model_id);

// The shared object of an open part, drawing or assembly; a model of
// another kind is a bad request with a hint naming the right commands, an
// unknown id is `not_found`.
std::expected<std::shared_ptr<OpenPart>, CommandError> part_document_by_id(const DocumentRegistry& registry,
                                                                           std::string_view model_id);
std::expected<std::shared_ptr<OpenDrawing>, CommandError> drawing_document_by_id(const DocumentRegistry& registry,
                                                                                 std::string_view model_id);
std::expected<std::shared_ptr<OpenAssembly>, CommandError> assembly_document_by_id(
    const DocumentRegistry& registry, std::string_view model_id);

}  // namespace lv::document
