#pragma once
// The small checks every drawing record shares: the id rule, ids unique
// within their kind, the lookups of a dimension or an annotation by id, the
// prefix that ties a dimension's failure to it, and a failure's form.

#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/drawing/document.hpp"

namespace lv::drawing {

// A check's or an edit's failure with its message.
inline std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

// 1 to 64 bytes, each an ASCII letter, digit, "_" or "-"; else "invalid id
// '{}': use 1-64 letters, digits, '_' or '-'" with the text unchanged.
std::expected<void, std::string> validate_id(std::string_view id);

// The ids of one kind seen so far during a validation.
class IdSet {
 public:
  // Adds the id; true when it was there already.
  bool insert_seen(std::string_view id) { return !ids_.emplace(id).second; }

 private:
  std::set<std::string, std::less<>> ids_;
};

bool has_dimension(const std::vector<Dimension>& dimensions, std::string_view id);
bool has_annotation(const std::vector<Annotation>& annotations, std::string_view id);

// The id rule and uniqueness over the four kinds, in the order sheets,
// views, dimensions, annotations, each in list order: the first id that
// breaks the rule, or the second record of a used id ("duplicate sheet id
// '{}'", "duplicate view id '{}'", "duplicate dimension id '{}'",
// "duplicate annotation id '{}'"), ends the check.
std::expected<void, std::string> check_record_ids(const DrawingDocument& doc);

// "dimension '{id}': {message}".
std::string dimension_failure(const Dimension& dimension, std::string_view message);

}  // namespace lv::drawing
