#pragma once
// The linked-import cache: the six most recently stored import results, by
// key (the linked source and the import options, built by the caller).
// Regenerations, model opening, assembly regeneration and feature
// recognition share one cache by reference; each searches it before it
// imports and stores its fresh result after. Results are shared: one that
// leaves the cache stays alive for those that still hold it.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/adapter/step_import.hpp"

namespace lv::part {

inline constexpr std::size_t kImportCacheEntries = 6;

// Result is the kernel's import outcome; the cache only shares it.
template <class Result>
class ImportCacheOf {
 public:
  using SharedResult = std::shared_ptr<const Result>;

  // Stores `result` under `key` as the newest entry: an entry with the same
  // key is dropped first, and the oldest entries beyond six are dropped.
  void remember(std::string key, SharedResult result) {
    const std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.key == key; });
    entries_.push_back({std::move(key), std::move(result)});
    while (entries_.size() > kImportCacheEntries) entries_.erase(entries_.begin());
  }

  // The result stored under exactly `key`, or none; the order is unchanged.
  [[nodiscard]] SharedResult find(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
      if (e.key == key) return e.result;
    }
    return nullptr;
  }

  // The keys, oldest first.
  [[nodiscard]] std::vector<std::string> keys() const {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Entry& e : entries_) out.push_back(e.key);
    return out;
  }

 private:
  struct Entry {
    std::string key;
    SharedResult result;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;  // oldest first
};

// The cache of regenerations and model opening: results of the kernel's STEP
// import.
using ImportCache = ImportCacheOf<adapter::ImportResult>;

// remember_import_source: stores a fresh import result in a shared cache.
template <class Result>
void remember_import_source(ImportCacheOf<Result>& cache, std::string key,
                            typename ImportCacheOf<Result>::SharedResult result) {
  cache.remember(std::move(key), std::move(result));
}

}  // namespace lv::part
