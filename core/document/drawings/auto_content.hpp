#pragma once
// Generated content of a drawing held in memory: automatic dimensions and
// hole callouts of its orthographic views, and item balloons of an
// assembly's bill of materials on one view, placed around it. Both work on
// the document and the drawing's source snapshot and commit nothing; on
// failure the caller discards the document.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/drawings/source_snapshot.hpp"
#include "core/document/values/command_error.hpp"
#include "core/drawing/document.hpp"
#include "core/drawing/drawing_op.hpp"

namespace lv::document {

inline constexpr std::string_view kBalloonsNeedAssembly = "balloons need an assembly drawing";
inline constexpr double kMaxBalloonSpacing = 100.0;

// Adds the proposed dimensions (and hole callouts) of the listed views
// (every view when absent, none when empty); `replace` removes the listed
// views' dimensions first. An assembly gets overall sizes only. Answers the
// number of items added.
std::expected<std::size_t, CommandError> auto_dimension_view(drawing::DrawingDocument& doc,
                                                             DrawingSourceSnapshot& snapshot,
                                                             const std::optional<std::vector<std::string>>& views,
                                                             bool replace, bool assembly);

// Adds a balloon for every bill-of-materials item that has a visible edge
// in the view (the given one, else the first iso view, else the first) and
// no balloon there yet, placed around the view. Answers the number added.
std::expected<std::size_t, std::string> auto_balloon_view(drawing::DrawingDocument& doc,
                                                          DrawingSourceSnapshot& snapshot,
                                                          const std::optional<std::string>& view, bool replace,
                                                          std::optional<double> spacing,
                                                          std::optional<drawing::BalloonSide> side);

}  // namespace lv::document
