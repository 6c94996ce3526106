/*
 * Type-erases live memos into one mutex-guarded list, so that memos of different value types can
 * be emptied together by a single call.
 */
#include "kernel/geometry/digest_memo.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

namespace lv::geometry {
namespace {

struct Listed {
  void* memo;
  void (*clear)(void*);
};

struct MemoList {
  std::mutex mutex;
  std::vector<Listed> memos;
};

std::atomic<std::uint64_t> forgotten{0};

// Made at the first memo's construction, so it outlives every memo.
MemoList& memo_list() {
  static MemoList list;
  return list;
}

}  // namespace

namespace detail {

void list_digest_memo(void* memo, void (*clear)(void*)) {
  MemoList& list = memo_list();
  const std::lock_guard lock(list.mutex);
  list.memos.push_back(Listed{memo, clear});
}

void unlist_digest_memo(const void* memo) {
  MemoList& list = memo_list();
  // Waits out a running forget_digest_memos, so a memo's shards are not destroyed while they are
  // being cleared.
  const std::lock_guard lock(list.mutex);
  std::erase_if(list.memos, [memo](const Listed& l) { return l.memo == memo; });
}

}  // namespace detail

void forget_digest_memos() {
  MemoList& list = memo_list();
  const std::lock_guard lock(list.mutex);
  // Each clear takes shard locks while the list's mutex is held, so it must not construct or
  // destroy a memo, which would lock that mutex again.
  for (const Listed& l : list.memos) l.clear(l.memo);
  // Relaxed order makes this a bare count: reading a new value does not synchronize other memory.
  forgotten.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t digest_memos_forgotten() noexcept { return forgotten.load(std::memory_order_relaxed); }

}  // namespace lv::geometry
