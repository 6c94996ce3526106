#pragma once
// Work of one face spread over the worker pool in blocks of consecutive
// indices, for the stages whose items are independent (surface samples,
// inside tests, verdicts).

#include <algorithm>
#include <cstddef>
#include <utility>

#include "kernel/pool/worker_pool.hpp"

namespace lv::meshing {

// Runs f(first, last) over [0, n) cut into blocks of `block` (at least 1),
// in parallel on the worker pool when there is more than one block, else on
// the calling thread. Every block must write only its own slots, so that the
// results do not depend on the thread count.
template <typename F>
void for_blocks(std::size_t n, std::size_t block, F&& f) {
  block = std::max<std::size_t>(block, 1);
  const std::size_t blocks = (n + block - 1) / block;
  if (blocks <= 1) {
    if (n > 0) f(std::size_t{0}, n);
    return;
  }
  pool::parallel_for(blocks, [&](std::size_t b) { f(b * block, std::min(n, (b + 1) * block)); });
}

// Runs f(first_row, last_row) over the rows of a grid of `rows` rows of
// `row_length` points, in blocks of whole rows of about `block_points`
// points (at least one row a block), as for_blocks does.
template <typename F>
void for_row_blocks(std::size_t rows, std::size_t row_length, std::size_t block_points, F&& f) {
  for_blocks(rows, block_points / std::max<std::size_t>(1, row_length), std::forward<F>(f));
}

}  // namespace lv::meshing
