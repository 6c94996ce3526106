/*
 * Keeps recent shell results in one process-wide queue behind a mutex. A store compresses the
 * solid into the queue; a lookup copies the compressed form out under the lock and expands it
 * afterwards. Both expect the key text made by shell_memo_key, which callers must obtain first.
 */
#include "kernel/adapter/shell_memo.hpp"

#include <algorithm>
#include <bit>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "kernel/topology/body_text.hpp"
#include "kernel/topology/compressed.hpp"

namespace lv::adapter {
namespace {

struct ShellMemoEntry {
  topology::CompressedSolid result;
  std::string key;
  std::vector<std::uint32_t> open_faces;
  double thickness = 0.0;
};

// A std::mutex is never poisoned: an unwinding that held it released it, and
// the entries stay as they were.
struct ShellMemo {
  std::mutex mutex;
  std::deque<ShellMemoEntry> entries;
};

ShellMemo& memo() {
  static ShellMemo instance;
  return instance;
}

}  // namespace

std::optional<topology::Solid> shell_memo_lookup(std::string_view key, std::span<const std::uint32_t> open_faces,
                                                 double thickness) {
  std::optional<topology::CompressedSolid> copy;
  {
    ShellMemo& m = memo();
    const std::lock_guard lock(m.mutex);
    // The oldest match wins. Since thickness is compared by its bits, 0.0 and -0.0 are different
    // inputs.
    for (const ShellMemoEntry& e : m.entries) {
      // The short fields first; the long key only for candidates.
      if (std::bit_cast<std::uint64_t>(e.thickness) != std::bit_cast<std::uint64_t>(thickness)) continue;
      if (!std::ranges::equal(e.open_faces, open_faces)) continue;
      if (e.key != key) continue;
      copy = e.result;
      break;
    }
  }
  if (!copy) return std::nullopt;
  auto solid = topology::extract_solid(std::move(*copy));
  if (!solid) return std::nullopt;
  return std::move(*solid);
}

void shell_memo_store(std::string key, std::span<const std::uint32_t> open_faces, const topology::Solid& result,
                      double thickness) {
  ShellMemo& m = memo();
  const std::lock_guard lock(m.mutex);
  // A hit does not move its entry, so the one dropped is the longest stored, not the longest
  // unused.
  if (m.entries.size() >= kShellMemoEntries) m.entries.pop_front();
  // The compression runs with the lock held, so other lookups and stores wait for it.
  m.entries.push_back(ShellMemoEntry{topology::compress_solid(result), std::move(key),
                                     std::vector<std::uint32_t>(open_faces.begin(), open_faces.end()), thickness});
}

std::optional<std::string> shell_memo_key(const topology::Solid& solid) {
  std::string text;
  topology::compressed_solid_to_json(topology::compress_solid(solid), text);
  // Different values that do not print would all read "null" and could give different solids the
  // same key.
  if (text.size() >= 4 && text.find("null") != std::string::npos) return std::nullopt;
  return text;
}

}  // namespace lv::adapter
