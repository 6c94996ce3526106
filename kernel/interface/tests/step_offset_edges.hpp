// A STEP file of this kernel's writer with its spline edges moved off their
// faces, as other systems' files bring them: every inner control point of a
// B_SPLINE_CURVE_WITH_KNOTS in space (not those of the curves in a face's
// parameters, and not the ends, which are the edge's vertices) moved by
// `relative` times the diagonal of the box of the file's points, each in a
// direction of its own drawn from its record number (the same file on every
// run). The records must be as the writer puts them, one to a line.
#pragma once

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace lv::interface::testing {

namespace offset_edges_detail {

inline std::optional<long> record_number(std::string_view line) {
  if (line.empty() || line.front() != '#') return std::nullopt;
  long n = 0;
  const auto [end, ec] = std::from_chars(line.data() + 1, line.data() + line.size(), n);
  if (ec != std::errc{}) return std::nullopt;
  return n;
}

// The numbers of a list: record numbers (after '#') with marker '#', else
// every number.
inline std::vector<double> numbers_in(std::string_view text, char marker) {
  std::vector<double> out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (marker == '#' && text[at] != '#') continue;
    if (marker != '#' && !(text[at] == '-' || (text[at] >= '0' && text[at] <= '9'))) continue;
    const std::size_t from = marker == '#' ? at + 1 : at;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data() + from, text.data() + text.size(), v);
    if (ec != std::errc{}) continue;
    out.push_back(v);
    at = static_cast<std::size_t>(end - text.data());
  }
  return out;
}

inline std::uint64_t mixed(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

}  // namespace offset_edges_detail

inline std::string offset_spline_edges(const std::string& text, double relative) {
  using namespace offset_edges_detail;
  if (relative == 0.0) return text;
  constexpr std::string_view kPoint = "= CARTESIAN_POINT('', (";
  constexpr std::string_view kSpline = "= B_SPLINE_CURVE_WITH_KNOTS('', ";
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  std::map<long, std::vector<double>> points;
  for (const std::string& line : lines) {
    const auto n = record_number(line);
    const std::size_t at = line.find(kPoint);
    if (n && at != std::string::npos) points[*n] = numbers_in(std::string_view(line).substr(at + kPoint.size()), 'x');
  }
  std::set<long> moved;
  for (const std::string& line : lines) {
    const std::size_t at = line.find(kSpline);
    if (at == std::string::npos) continue;
    const std::string_view rest = std::string_view(line).substr(at + kSpline.size());
    const std::size_t open = rest.find('(');
    const std::size_t close = rest.find(')', open);
    if (open == std::string_view::npos || close == std::string_view::npos) continue;
    const std::vector<double> ids = numbers_in(rest.substr(open, close - open), '#');
    if (ids.size() < 3 || points[static_cast<long>(ids.front())].size() != 3) continue;
    for (std::size_t k = 1; k + 1 < ids.size(); ++k) moved.insert(static_cast<long>(ids[k]));
  }
  double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  std::numeric_limits<double>::infinity()};
  double hi[3] = {-lo[0], -lo[1], -lo[2]};
  for (const auto& [n, p] : points) {
    if (p.size() != 3) continue;
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::fmin(lo[i], p[static_cast<std::size_t>(i)]);
      hi[i] = std::fmax(hi[i], p[static_cast<std::size_t>(i)]);
    }
  }
  const double size = std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
  const double step = relative * size;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const std::string& line : lines) {
    const auto n = record_number(line);
    if (n && moved.contains(*n) && line.find(kPoint) != std::string::npos) {
      const std::vector<double>& p = points[*n];
      double d[3];
      double length = 0.0;
      std::uint64_t h = static_cast<std::uint64_t>(*n);
      do {
        length = 0.0;
        for (double& c : d) {
          h = mixed(h);
          c = 2.0 * static_cast<double>(h >> 11) / 9007199254740992.0 - 1.0;
          length += c * c;
        }
      } while (!(length > 1e-4 && length <= 1.0));
      length = std::sqrt(length);
      out += fmt::format("#{} = CARTESIAN_POINT('', ({:.17g}, {:.17g}, {:.17g}));\n", *n, p[0] + step * d[0] / length,
                         p[1] + step * d[1] / length, p[2] + step * d[2] / length);
      continue;
    }
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace lv::interface::testing
