#pragma once
// Whether a drawing is structurally sound: ids well formed and unique per
// kind, every reference to a sheet, a parent view, a view or a dimension
// resolvable, and each view, dimension and annotation carrying what its
// kind needs. Geometry is not looked at; references to model edges are
// checked when the views are regenerated.

#include <expected>
#include <string>
#include <vector>

#include "core/drawing/document.hpp"

namespace lv::drawing {

// Nothing, or the first violation's message.
std::expected<void, std::string> validate_drawing(const DrawingDocument& doc);

// "n" and the smallest number from 1 that no annotation carries.
std::string next_annotation_id(const std::vector<Annotation>& annotations);

}  // namespace lv::drawing
