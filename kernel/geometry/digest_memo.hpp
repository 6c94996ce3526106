#pragma once
// A process-wide store of values keyed by 128-bit content digests: what a
// pure computation gave for some content, so that the same content met again
// takes that value instead of computing it anew. Bounded by a byte budget,
// the least recently used entry going first. The keys are split over shards,
// each behind its own lock, so that the workers of one parallel step rarely
// wait on each other; a lock is held only to look up, to move an entry to
// the front or to insert one, never while a value is computed or copied.
//
// Include it only in source files: it pulls in the standard containers.

#include <array>
#include <cstdint>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/geometry/geometry_hash.hpp"

namespace lv::geometry {

// Forgets what every digest memo of the process holds (benchmarks that time
// cold runs).
void forget_digest_memos();

// How many times forget_digest_memos has run. A memory of content kept
// apart from these memos (one of each thread's own) compares it with the
// count it was filled under and forgets itself once it has moved.
[[nodiscard]] std::uint64_t digest_memos_forgotten() noexcept;

namespace detail {
// Every memo is listed while it lives, so that forget_digest_memos reaches it.
void list_digest_memo(void* memo, void (*clear)(void*));
void unlist_digest_memo(const void* memo);
}  // namespace detail

template <class Value, std::size_t Shards = 16>
class DigestMemo {
 public:
  // At most `budget` bytes over all shards, as the caller counts them.
  explicit DigestMemo(std::size_t budget) : shard_budget_(budget / Shards) {
    detail::list_digest_memo(this, [](void* memo) { static_cast<DigestMemo*>(memo)->clear(); });
  }
  ~DigestMemo() { detail::unlist_digest_memo(this); }
  DigestMemo(const DigestMemo&) = delete;
  DigestMemo& operator=(const DigestMemo&) = delete;

  [[nodiscard]] std::optional<Value> find(const WideDigest& key) {
    std::shared_ptr<const Value> found;
    {
      Shard& s = shard(key);
      const std::lock_guard lock(s.mutex);
      const auto it = s.index.find(key);
      if (it == s.index.end()) return std::nullopt;
      s.entries.splice(s.entries.begin(), s.entries, it->second);
      found = it->second->value;
    }
    // Copied outside the lock: a face mesh is thousands of points, and the
    // workers of a warm step all ask at once.
    return *found;
  }

  // Keeps the value unless the key is known already or the value alone
  // would take more than a quarter of its shard.
  void store(const WideDigest& key, const Value& value, std::size_t bytes) {
    if (bytes > shard_budget_ / 4) return;
    auto kept = std::make_shared<const Value>(value);  // copied before the lock is taken
    // Dropped values are freed after the lock is released.
    std::vector<std::shared_ptr<const Value>> dropped;
    Shard& s = shard(key);
    const std::lock_guard lock(s.mutex);
    if (s.index.contains(key)) return;
    s.entries.push_front(Entry{key, std::move(kept), bytes});
    s.index.emplace(key, s.entries.begin());
    s.bytes += bytes;
    while (s.bytes > shard_budget_ && !s.entries.empty()) {
      s.bytes -= s.entries.back().bytes;
      s.index.erase(s.entries.back().key);
      dropped.push_back(std::move(s.entries.back().value));
      s.entries.pop_back();
    }
  }

  void clear() {
    for (Shard& s : shards_) {
      const std::lock_guard lock(s.mutex);
      s.index.clear();
      s.entries.clear();
      s.bytes = 0;
    }
  }

 private:
  // Values are shared so that a lookup holds the lock only to take a
  // reference; an entry dropped meanwhile lives on in the reader's copy.
  struct Entry {
    WideDigest key;
    std::shared_ptr<const Value> value;
    std::size_t bytes = 0;
  };
  struct Shard {
    std::mutex mutex;
    std::list<Entry> entries;
    std::unordered_map<WideDigest, typename std::list<Entry>::iterator, WideDigestHash> index;
    std::size_t bytes = 0;
  };

  Shard& shard(const WideDigest& key) { return shards_[static_cast<std::size_t>(key.high % Shards)]; }

  std::size_t shard_budget_;
  std::array<Shard, Shards> shards_;
};

}  // namespace lv::geometry
