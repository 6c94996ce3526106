/*
 * Gives out model ids, keeps the list of open models and turns an id into the shared object of the
 * kind asked for, or into an error. Two locks split the state: id_mutex_ guards the counter and
 * its file, mutex_ guards the entries, and no function here takes both. A caller takes an id from
 * next_model_id, builds its model and adds it; the lookups by kind then go through document_by_id.
 * The first id of the run is also kept process-wide, so that unknown_model_error, which is given
 * no registry, can recognise an id from an earlier run.
 */
#include "core/document/registry.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "core/document/open_assembly.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "core/part/atomic_write.hpp"
#include "kernel/core/overloaded.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::document {
namespace {

using core::Overloaded;

// The first id of the run whose registry keeps an id file; 0 while none
// does. One per process: the ids belong to the user's data, not to one
// registry.
std::atomic<std::uint64_t> g_first_id_of_run{0};

// The number of an id of the form "m" and digits without a leading zero.
std::optional<std::uint64_t> model_id_number(std::string_view id) {
  // "m17" gives 17, while "m", "m0" and "m017" give nothing, as next_model_id never writes an id
  // in those forms.
  if (id.size() < 2 || id.front() != 'm' || id[1] == '0') return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(id.data() + 1, id.data() + id.size(), n);
  // The digits must reach the end of the id: "m17x" stops early and is refused, and a number too
  // large for 64 bits comes back as an error code.
  if (ec != std::errc{} || end != id.data() + id.size()) return std::nullopt;
  return n;
}

// The count an id file keeps: {"next": n} with n at least 1.
std::optional<std::uint64_t> read_id_count(const std::filesystem::path& file, bool& missing) {
  std::error_code ec;
  // exists() also gives false when the check itself fails, so the file counts as missing only
  // without an error. keep_ids_in depends on the difference: a missing file starts the count at 1,
  // an unreadable one at the clock.
  missing = !std::filesystem::exists(file, ec) && !ec;
  if (missing) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string text;
  constexpr std::size_t kMaxBytes = 4096;
  // One byte more than the limit is asked for, so a file that is too long shows itself by filling
  // the extra byte and is refused without being read whole.
  text.resize(kMaxBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxBytes) return std::nullopt;
  auto value = json::read_raw_json_value(text);
  const json::JsonValue* next = value ? value->find("next") : nullptr;
  if (next == nullptr) return std::nullopt;
  const auto n = json::read_u64(*next);
  if (!n || *n == 0) return std::nullopt;
  return *n;
}

// The lookups of one kind: the shared object when the entry is of that
// kind, else the wrong-kind error the `refuse` table gives for the entry.
template <class Object, class Refuse>
std::expected<std::shared_ptr<Object>, CommandError> document_by_id(const DocumentRegistry& registry,
                                                                    std::string_view model_id, Refuse&& refuse) {
  using Result = std::expected<std::shared_ptr<Object>, CommandError>;
  // The result has two layers: an empty optional means that no entry has the id, and the inner
  // expected carries the object or the wrong-kind error. The shared pointer is copied while the
  // read lock is held, so the object stays alive for the caller even if remove drops its entry
  // right afterwards.
  auto found = registry.with_entry(model_id, [&](const OpenDocument& entry) -> Result {
    if (const auto* object = std::get_if<std::shared_ptr<Object>>(&entry)) return *object;
    return std::unexpected(refuse(kind_of(entry)));
  });
  if (!found) return std::unexpected(unknown_model_error(model_id));
  return std::move(*found);
}

}  // namespace

// The reference points into the state's own outcome and holds only as long as that outcome does. A
// state without one gets a shared empty outcome, so callers need no null check.
const part::RegenOutcome& current_outcome(const PartState& state) {
  static const part::RegenOutcome kNoOutcome{};
  return state.outcome ? *state.outcome : kNoOutcome;
}

PartState new_part_state(part::PartDocument document, part::SharedRegenOutcome outcome,
                         std::optional<std::uint64_t> saved_revision) {
  PartState state;
  state.saved_revision = saved_revision;
  state.document = std::move(document);
  // The outcome is copied into revision 1 before it is moved into the state; the other way round,
  // the revision would record a moved-from pointer.
  state.revisions.push_back({1, outcome});
  state.outcome = std::move(outcome);
  return state;
}

const std::string& model_id_of(const OpenDocument& entry) {
  // Both lambdas spell out a reference as return type. Without it they would return copies, and
  // the function would hand out a reference to a temporary.
  return std::visit(Overloaded{[](const ImportedModel& m) -> const std::string& { return m.summary.model_id; },
                               [](const auto& shared) -> const std::string& { return shared->model_id; }},
                    entry);
}

// The variant's index is the kind, so the alternatives of OpenDocument and the values of ModelKind
// must keep the same order; an OpenDrawing entry, for one, has index 2.
part::ModelKind kind_of(const OpenDocument& entry) { return static_cast<part::ModelKind>(entry.index()); }

DocumentRegistry::~DocumentRegistry() {
  // Zero switches off the earlier-run hint in unknown_model_error.
  if (id_file_) g_first_id_of_run.store(0, std::memory_order_relaxed);
}

std::string DocumentRegistry::next_model_id() {
  const std::lock_guard lock(id_mutex_);
  const std::uint64_t id = next_id_++;
  // The reservation is written before the id is returned. With a kept count of 17 the first call
  // writes 33 and gives "m17"; the ids up to "m32" need no write, and "m33" writes 49. A run that
  // stops at "m20" leaves 33 on file, so the next one skips the unused numbers.
  if (id_file_ && id >= reserved_until_) {
    reserved_until_ = id + kReservedIds;
    // A failed write loses only the promise across runs; this run's ids stay
    // unique. It is retried with the next reservation.
    if (!part::write_file_atomic(*id_file_, fmt::format("{{\"next\": {}}}\n", reserved_until_))) reserved_until_ = id + 1;
  }
  return fmt::format("m{}", id);
}

std::expected<void, std::string> DocumentRegistry::keep_ids_in(std::filesystem::path file) {
  const std::lock_guard lock(id_mutex_);
  bool missing = false;
  const std::optional<std::uint64_t> kept = read_id_count(file, missing);
  std::uint64_t start = 1;
  std::expected<void, std::string> outcome;
  if (kept) {
    start = *kept;
  } else if (!missing) {
    // The error returned here is a notice, not a refusal: the file is still adopted below, and the
    // next reservation replaces its content. The lower bound of 1 covers a clock set before the
    // epoch.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    start = static_cast<std::uint64_t>(std::max<std::int64_t>(1, seconds.count()));
    outcome = std::unexpected(fmt::format("{} cannot be read; model ids go on from {}", file.string(), start));
  }
  // The counter is only ever raised, so a lower count on file cannot bring back an id already
  // given. Clearing the reservation makes the next id write the file first.
  next_id_ = std::max(next_id_, start);
  reserved_until_ = 0;
  id_file_ = std::move(file);
  first_id_of_run_.store(next_id_, std::memory_order_relaxed);
  g_first_id_of_run.store(next_id_, std::memory_order_relaxed);
  return outcome;
}

void DocumentRegistry::add(OpenDocument entry) {
  // Appending may move the entries in memory, so no reference to an entry may be kept beyond the
  // lock it was found under.
  const std::unique_lock lock(mutex_);
  entries_.push_back(std::move(entry));
}

std::size_t DocumentRegistry::remove(std::string_view model_id) {
  std::vector<OpenDocument> removed;
  {
    const std::unique_lock lock(mutex_);
    // With m1, m2, m3 open, removing m2 leaves m1, m3, m2 with `kept` at m2. The partition moves
    // entries, so `model_id` must not view an id stored inside one of them.
    auto kept = std::stable_partition(entries_.begin(), entries_.end(),
                                      [&](const OpenDocument& e) { return model_id_of(e) != model_id; });
    // The entries are moved out before the erase, which then destroys only emptied shells under
    // the lock.
    removed.assign(std::make_move_iterator(kept), std::make_move_iterator(entries_.end()));
    entries_.erase(kept, entries_.end());
  }
  // Dropped here, outside the lock: an imported model's meshes are freed,
  // a shared object loses the registry's reference.
  return removed.size();
}

CommandError unknown_model_error(std::string_view model_id) {
  CommandError error = not_found(fmt::format("no open model with id '{}'", model_id));
  const std::uint64_t first = g_first_id_of_run.load(std::memory_order_relaxed);
  // With a first id of 17, "m5" gets the hint, while "m20" and "m05" get the plain error. A first
  // id of 0 or 1 gives no hint, as there is no earlier id to speak of.
  if (const auto n = model_id_number(model_id); n && first > 1 && *n < first) {
    error.hint = fmt::format(
        "'{}' is from before Lumovessa last started: model ids are never reused, so it names no model now. Call "
        "list_models for the models open now; lumovessa_status lists unsaved work that can be recovered.",
        model_id);
  }
  return error;
}

std::expected<std::shared_ptr<OpenPart>, CommandError> part_document_by_id(const DocumentRegistry& registry,
                                                                           std::string_view model_id) {
  // This runs only for an entry that is not a part, so the Part case is listed just to complete
  // the switch. The assembly answer stands after the switch so that every path returns an error.
  return document_by_id<OpenPart>(registry, model_id, [&](part::ModelKind kind) {
    switch (kind) {
      case part::ModelKind::Imported:
        return bad_request(fmt::format("model '{}' is an imported file, not an editable part", model_id),
                           "use new_part to start a parametric part");
      case part::ModelKind::Drawing:
        return bad_request(fmt::format("model '{}' is a drawing, not a part", model_id),
                           "use get_drawing / apply_drawing_operations for drawings");
      case part::ModelKind::Assembly:
      case part::ModelKind::Part:
        break;
    }
    return bad_request(fmt::format("model '{}' is an assembly, not a part", model_id),
                       "use get_assembly / apply_assembly_operations for assemblies");
  });
}

std::expected<std::shared_ptr<OpenDrawing>, CommandError> drawing_document_by_id(const DocumentRegistry& registry,
                                                                                 std::string_view model_id) {
  // The kind is ignored, since one message suits each of the other three kinds.
  return document_by_id<OpenDrawing>(registry, model_id, [&](part::ModelKind) {
    return bad_request(fmt::format("model '{}' is not a drawing", model_id),
                       "use new_drawing to make a drawing of a part, assembly or STEP model");
  });
}

std::expected<std::shared_ptr<OpenAssembly>, CommandError> assembly_document_by_id(
    const DocumentRegistry& registry, std::string_view model_id) {
  return document_by_id<OpenAssembly>(registry, model_id, [&](part::ModelKind) {
    return bad_request(fmt::format("model '{}' is not an assembly", model_id),
                       "use new_assembly to start one, or open a .lvasm file");
  });
}

}  // namespace lv::document
