#pragma once
// Orderings and number forms of a surface-analysis reply: the worst
// failing edges, the most telling faces and the most severe issues first
// (so that a cut at the listing limit drops the mildest), one example issue
// per issue group, five significant digits for the compact result and four
// for the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/json/value.hpp"

namespace lv::mcp::surface {

// 0 for an issue of severity "error", 1 for "warning", 2 for anything else.
unsigned severity_level(const json::JsonValue& issue);
// Stable: errors, then warnings, then the rest, each in input order.
void sort_issues_by_severity(std::vector<json::JsonValue>& issues);

// A face that is a sliver, not smooth inside (continuity "none", "G0" or
// "G1") or has ripples or singularities.
bool face_has_finding(const json::JsonValue& face);
// Stable: faces with a finding, then those not smooth inside, then more
// ripples first.
void sort_notable_faces(std::vector<const json::JsonValue*>& faces);

// The continuity an edge reached, worst first: 0 none, 1 G0, 2 G1, 3 G2.
unsigned edge_order_class(const json::JsonValue& edge);
// How far the edge misses its next level: the gap for class 0, the angle
// for G0, the relative curvature difference for G1 and G2; 0 when missing.
double edge_miss_measure(const json::JsonValue& edge);
// Stable: ascending class, then descending measure (total order).
void sort_failing_edges(std::vector<const json::JsonValue*>& edges);

// Copies of at most `limit` example issues: the first issue index of each
// group that names an element of `issues`, groups in order.
std::vector<json::JsonValue> group_examples(const json::JsonValue& groups, const json::JsonArray& issues,
                                            std::size_t limit);

// Every floating-point number inside the value rounded to five significant
// digits (halves away from zero); integers and zeros untouched.
void round_significant_floats(json::JsonValue& value);

// A measured number with four significant digits: "3.142", "0.0001235",
// "1235", and outside 0.0001 .. 999999 the exponent form "2.500e6".
std::string significant_number_text(double x);

}  // namespace lv::mcp::surface
