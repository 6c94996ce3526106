#pragma once
// The memo of the shell operation: the last four successful results for the
// whole process, so that regenerating a part whose shell did not change is
// answered at once. Entries are keyed by the compact JSON text of the input
// solid's compressed form, the open-face list (in the caller's order) and
// the thickness bit for bit; results are kept compressed, never as bodies.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kernel/topology/elements.hpp"

namespace lv::adapter {

inline constexpr std::size_t kShellMemoEntries = 4;

// The solid of the oldest matching entry, expanded outside the memo's lock;
// none without a match or when the stored form does not expand.
[[nodiscard]] std::optional<topology::Solid> shell_memo_lookup(std::string_view key,
                                                               std::span<const std::uint32_t> open_faces,
                                                               double thickness);

// Appends an entry (dropping the oldest of four first); an equal entry
// already there is kept.
void shell_memo_store(std::string key, std::span<const std::uint32_t> open_faces, const topology::Solid& result,
                      double thickness);

// The memo key of a solid: the compact JSON text of its compressed form;
// none when that text contains "null" (a value that does not print).
[[nodiscard]] std::optional<std::string> shell_memo_key(const topology::Solid& solid);

}  // namespace lv::adapter
