/*
 * Decides what a shortened surface report shows first and how its numbers look. Issues, faces and
 * edges are put in order of urgency with stable sorts, so entries that tie keep the order of the
 * report. The ranking helpers read members of the reply leniently: a missing or mistyped member
 * gets a default rank or measure instead of an error. The number helpers share one decimal
 * exponent, used both to round values inside JSON and to write them as text.
 */
#include "ai/mcp-server/src/surface/surface_order.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ai/mcp-server/src/format/reply_members.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::mcp::surface {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

// Five significant digits: the scale is 10^(kKeptDigitsAfterLead - e).
constexpr int kKeptDigitsAfterLead = 4;
// The text form keeps four significant digits in fixed notation for
// exponents kFixedLow ..= kFixedHigh, else three decimals in exponent form.
constexpr int kTextDigitsAfterLead = 3;
constexpr int kFixedLow = -4;
// At exponent 5 no decimals are left and the whole integer part is written, so 123456 stays
// "123456", while 1234567 goes to exponent form.
constexpr int kFixedHigh = 5;

bool is_text(const JsonValue& v, std::string_view name, std::string_view text) {
  const std::string* s = format::text_member(v, name);
  return s != nullptr && *s == text;
}

bool not_smooth_inside(const JsonValue& face) {
  const std::string* c = format::text_member(face, "internalContinuity");
  // A face without this member, or with a word not listed here, does not count as a finding.
  return c != nullptr && (*c == "none" || *c == "G0" || *c == "G1");
}

std::size_t list_size(const JsonValue& v, std::string_view name) {
  const JsonValue* list = v.find(name);
  return list != nullptr && list->is_array() ? list->as_array()->size() : 0;
}

// Needs a finite, non-zero x, because log10(0) is minus infinity; both callers rule these out
// first. For 0.00123 the logarithm is about -2.9, and floor gives -3.
int decimal_exponent(double x) { return core::saturating_cast<std::int32_t>(std::floor(std::log10(std::fabs(x)))); }

// 10^n by repeated squaring; a negative power is 1 / 10^-n.
double power_of_ten(int n) {
  const bool negative = n < 0;
  // Widened before the sign is changed, since negating the smallest int would overflow.
  std::int64_t k = negative ? -static_cast<std::int64_t>(n) : n;
  double result = 1.0;
  double base = 10.0;
  while (k > 0) {
    // For n = 5, binary 101, the result takes 10 in the first round and 10^4 in the third, giving
    // 10^5.
    if (k & 1) result *= base;
    base *= base;
    k >>= 1;
  }
  return negative ? 1.0 / result : result;
}

}  // namespace

unsigned severity_level(const JsonValue& issue) {
  if (is_text(issue, "severity", "error")) return 0;
  if (is_text(issue, "severity", "warning")) return 1;
  // An unknown or missing severity ranks behind the warnings, so such issues are kept but come
  // last.
  return 2;
}

void sort_issues_by_severity(std::vector<JsonValue>& issues) {
  std::stable_sort(issues.begin(), issues.end(),
                   [](const JsonValue& a, const JsonValue& b) { return severity_level(a) < severity_level(b); });
}

bool face_has_finding(const JsonValue& face) {
  // Guards the member lookups below; an entry that is no object has no finding.
  if (!face.is_object()) return false;
  return format::true_member(face, "sliver") || not_smooth_inside(face) || list_size(face, "ripples") > 0 ||
         list_size(face, "singularities") > 0;
}

void sort_notable_faces(std::vector<const JsonValue*>& faces) {
  std::stable_sort(faces.begin(), faces.end(), [](const JsonValue* a, const JsonValue* b) {
    const bool fa = face_has_finding(*a);
    const bool fb = face_has_finding(*b);
    // Three keys in turn: faces with a finding first, then those not smooth inside, then those
    // with more ripples. A sliver with no ripples thus comes after a G1 face, and also after a
    // face with two ripples.
    if (fa != fb) return fa;
    const bool sa = not_smooth_inside(*a);
    const bool sb = not_smooth_inside(*b);
    if (sa != sb) return sa;
    return list_size(*a, "ripples") > list_size(*b, "ripples");
  });
}

unsigned edge_order_class(const JsonValue& edge) {
  const std::string* achieved = format::text_member(edge, "achieved");
  // An edge with no achieved level, or an unknown one, shares class 0 with "none" and is listed
  // among the worst.
  if (achieved == nullptr) return 0;
  if (*achieved == "G2") return 3;
  if (*achieved == "G1") return 2;
  if (*achieved == "G0") return 1;
  return 0;
}

double edge_miss_measure(const JsonValue& edge) {
  const unsigned order = edge_order_class(edge);
  // The measure is the one for the next level the edge would have to reach: the gap for class 0,
  // the angle for G0 and the curvature for G1. G2 edges use the curvature too. Units differ
  // between classes, so values compare only within one class.
  const JsonValue* m = edge.find(order >= 2 ? "maxCurvatureRel" : order == 1 ? "maxAngleDeg" : "maxGapMm");
  // An edge without a numeric measure counts as 0, so it ranks behind the edges of its class that
  // have a positive one.
  return m != nullptr && m->is_number() ? *m->as_f64() : 0.0;
}

void sort_failing_edges(std::vector<const JsonValue*>& edges) {
  std::stable_sort(edges.begin(), edges.end(), [](const JsonValue* a, const JsonValue* b) {
    const unsigned ca = edge_order_class(*a);
    const unsigned cb = edge_order_class(*b);
    if (ca != cb) return ca < cb;
    // The arguments are swapped to put the largest miss first. A plain < on doubles is no valid
    // sort order once a NaN appears, hence the total order.
    return core::total_order_less(edge_miss_measure(*b), edge_miss_measure(*a));
  });
}

std::vector<JsonValue> group_examples(const JsonValue& groups, const JsonArray& issues, std::size_t limit) {
  std::vector<JsonValue> out;
  const JsonArray* list = groups.as_array();
  if (list == nullptr) return out;
  for (const JsonValue& group : *list) {
    // The limit counts examples actually taken; groups skipped below do not use it up.
    if (out.size() >= limit) break;
    const JsonValue* own = group.is_object() ? group.find("issues") : nullptr;
    if (own == nullptr || !own->is_array() || own->as_array()->empty()) continue;
    // A group's `issues` holds indices into the `issues` array, and its first index picks the
    // example. That array must therefore still be in the order the indices refer to, not sorted by
    // severity.
    const JsonValue& first = own->as_array()->at(0);
    const json::JsonNumber* n = first.as_number();
    if (n == nullptr) continue;
    std::optional<std::uint64_t> index;
    if (const auto* u = std::get_if<std::uint64_t>(n)) index = *u;
    // The number may be held as signed or unsigned. A negative one leaves the index unset and the
    // group is skipped, rather than wrapping to a huge index.
    if (const auto* i = std::get_if<std::int64_t>(n); i != nullptr && *i >= 0) index = static_cast<std::uint64_t>(*i);
    if (!index || *index >= issues.size()) continue;
    out.push_back(issues.at(static_cast<std::size_t>(*index)));
  }
  return out;
}

void round_significant_floats(JsonValue& value) {
  if (JsonArray* a = value.as_array()) {
    for (JsonValue& e : *a) round_significant_floats(e);
    return;
  }
  if (JsonObject* o = value.as_object()) {
    for (json::JsonMember& m : *o) round_significant_floats(m.value);
    return;
  }
  const json::JsonNumber* n = value.as_number();
  if (n == nullptr) return;
  const double* d = std::get_if<double>(n);
  // Integers are left exact, so ids and counts do not change. Zero is left out because it has no
  // decimal exponent.
  if (d == nullptr || !std::isfinite(*d) || *d == 0.0) return;
  // For 1234.567 the exponent is 3 and the scale 10, so 12345.67 rounds to 12346 and gives 1234.6.
  const double scale = power_of_ten(kKeptDigitsAfterLead - decimal_exponent(*d));
  const double rounded = std::round(*d * scale) / scale;
  // For a tiny value such as 1e-310 the scale overflows to infinity and the quotient is NaN; the
  // value then stays as it was.
  if (std::isfinite(rounded)) value = JsonValue(rounded);
}

std::string significant_number_text(double x) {
  if (x == 0.0) return "0";
  if (!std::isfinite(x)) return core::format_fixed(x, 0);
  const int e = decimal_exponent(x);
  if (e < kFixedLow || e > kFixedHigh) return core::format_exp(x, kTextDigitsAfterLead);
  // Fewer decimals for larger numbers: 0.00123456 has exponent -3 and gets six, giving "0.001235",
  // while 2.5 gets three, giving "2.500" before trimming.
  std::string text = core::format_fixed(x, std::max(kTextDigitsAfterLead - e, 0));
  // Zeros are trimmed only after a decimal point; without this test "1200" would shrink to "12".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    // "2.000" has become "2." by now and ends as "2".
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace lv::mcp::surface
