#pragma once
// What the part tools show of a part: one short digest per body (identity,
// size, counts, exactness, material, mass and look) and the part's summary
// (revision, name, errors, parameter and feature lines, body count, totals,
// mesh-only bodies, digests and, after a change, what the change did to
// each body). Pure functions of the desktop program's document and report;
// they take any JSON and never fail.

#include <optional>

#include "kernel/json/value.hpp"

namespace lv::mcp::format {

// The digest of one body of a regeneration report; a body that is no
// object comes back unchanged. Fractional numbers rounded to four decimals.
json::JsonValue body_digest(const json::JsonValue& body);

// The summary of a part from its document and report (null when a reply had
// none) and, after a change, the report from before it: then `changes`
// lists the body differences, or the one no-change line.
json::JsonValue part_summary(const json::JsonValue& document, const json::JsonValue& report,
                             const json::JsonValue* earlier_report = nullptr);

}  // namespace lv::mcp::format
