#pragma once
// Applying one part operation to a part document in place. Each operation
// either changes the document and names the feature or reference it touched,
// or fails with a message and leaves the document as it was (two operations
// may leave an early change behind: "edit_sketch" keeps a sketch it solved,
// "set_appearance" keeps a body entry it created or face styles it cleared).
//
// Only the operation itself is checked here: that the ids it names exist,
// that new ids and names are well formed and free, that its values read and
// pass their tests. The document as a whole, the regeneration and the commit
// are the transaction's business. The assembly operations use the same
// parameter operations on a document that holds the assembly's parameters.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/document.hpp"
#include "core/part/ops/part_op.hpp"
#include "kernel/json/value.hpp"

namespace lv::part {

// The id of the feature or reference the operation touched (none for
// parameter, name, material and appearance operations, and for a rollback to
// the start or the end), or the operation's message.
using PartOpResult = std::expected<std::optional<std::string>, std::string>;

PartOpResult apply_part_op(PartDocument& document, Op op);

// What uses a parameter, in this order: "parameter '{}'" for each other
// parameter whose expression names it, "feature '{}'" for each feature with
// any text that reads as an expression naming it, "reference '{}'" for each
// reference whose plane does.
std::vector<std::string> parameter_users(const PartDocument& document, std::string_view name);

// The look "set_appearance" stores: none for an absent or null value; for an
// object, the current look (or nothing, with `replace` or without a current
// look) with the value's members laid over it, read, checked, its colour in
// hexadecimal form and a blank name dropped; none when nothing is left set.
std::expected<std::optional<Appearance>, std::string> merge_appearance(const std::optional<json::JsonValue>& value,
                                                                       const std::optional<Appearance>& current,
                                                                       bool replace);

// A reference image record from a value whose missing or null "id" reads as
// the empty text.
std::expected<Reference, std::string> reference_from_value(json::JsonValue value);

// Scales the placement about p1 so that the stored calibration holds.
void apply_calibration(Reference& reference);

// A reference whose image is a file must name an existing regular file.
std::optional<std::string> check_reference_image_file(const Reference& reference);

// 1 to 64 ASCII letters, digits, '-', '.' or '_'.
std::optional<std::string> check_body_id(std::string_view body);

}  // namespace lv::part
