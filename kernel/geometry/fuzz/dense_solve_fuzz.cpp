// Arbitrary augmented matrices (ragged rows included) for the dense solve, and
// arbitrary part lists for the partition walk: neither may crash or read out
// of bounds.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/geometry/composite_derivatives.hpp"
#include "kernel/geometry/dense_solve.hpp"
#include "kernel/geometry/fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lv::geometry::fuzz::FuzzBytes in{data, size};
  const std::size_t n = in.byte() % 9;
  std::vector<std::vector<double>> matrix(n);
  for (auto& row : matrix) {
    const std::uint8_t shape = in.byte();
    // Mostly well-formed rows, sometimes one entry short or long.
    const std::size_t len = shape < 200 ? n + 1 : n + (shape % 3);
    row.resize(len);
    for (auto& v : row) v = (shape & 1) ? in.raw_double() : double(static_cast<std::int8_t>(in.byte()));
  }
  (void)lv::geometry::gaussian_elimination(matrix);

  std::vector<std::size_t> parts(in.byte() % 12);
  for (auto& p : parts) p = in.byte() % 40;
  lv::geometry::fuzz::guarded([&] { (void)lv::geometry::set_partition_count(parts); });
  for (int step = 0; step < 4096 && lv::geometry::next_partition(parts); ++step) {
  }
  return 0;
}
