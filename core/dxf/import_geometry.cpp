#include "core/dxf/import_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "kernel/core/numeric.hpp"

namespace lv::dxf {

using part::Vec2;

std::vector<ImportShape> translate_dxf_shapes(std::vector<ImportShape> shapes, double dx, double dy) {
  const Vec2 d{dx, dy};
  for (ImportShape& s : shapes) {
    if (auto* c = std::get_if<part::SketchCurve>(&s.geometry)) {
      std::visit(
          [&](auto& k) {
            using T = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<T, part::LineCurve>) {
              k.start = k.start + d;
              k.end = k.end + d;
            } else if constexpr (std::is_same_v<T, part::ArcCurve>) {
              const Vec2 start = k.center + k.radius * Vec2{std::cos(k.start_angle), std::sin(k.start_angle)} + d;
              k.center = k.center + d;
              k.start_angle = std::atan2(start.y - k.center.y, start.x - k.center.x);
            } else if constexpr (std::is_same_v<T, part::EllipseCurve>) {
              k.center = k.center + d;
            } else {
              for (auto& segment : k.segments) {
                for (part::Homog& h : segment) {
                  h.x = (h.x / h.w + dx) * h.w;
                  h.y = (h.y / h.w + dy) * h.w;
                }
              }
            }
          },
          *c);
    } else if (auto* p = std::get_if<DxfPoint>(&s.geometry)) {
      p->x += dx;
      p->y += dy;
    } else {
      auto& t = std::get<DxfText>(s.geometry);
      t.x += dx;
      t.y += dy;
    }
  }
  return shapes;
}

namespace {

// Union-find over point numbers; the root of a group is its lowest number.
struct Groups {
  std::vector<std::uint32_t> parent;
  explicit Groups(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
  std::uint32_t find(std::uint32_t i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];  // path halving
      i = parent[i];
    }
    return i;
  }
  void join(std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (a < b) parent[b] = a;
    else parent[a] = b;
  }
};

// The welding works on the distinct finite positions in a k-d tree, and
// decides the joins between two boxes of points at once where their
// distances all lie on one side of the tolerance (with a relative margin
// against rounding); only boxes straddling it are divided, down to pairs of
// points, which the exact rule decides. A box no wider than the tolerance
// holds one group.
class Welder {
 public:
  struct Point {
    double x, y;
    std::uint32_t id;
  };

  Welder(std::vector<Point> points, double tol) : pts_(std::move(points)), tol_(tol), groups_(pts_.size()) {
    sure_in_ = tol * (1.0 - 1e-12);
    sure_out_ = tol * (1.0 + 1e-12);
    nodes_.reserve(2 * pts_.size() / kLeafSize + 2);
    if (!pts_.empty()) root_ = build(0, static_cast<std::uint32_t>(pts_.size()), false);
  }

  Groups& run() {
    if (root_ >= 0) self_pairs(root_);
    return groups_;
  }

 private:
  static constexpr std::uint32_t kLeafSize = 8;

  struct Node {
    double min_x, min_y, max_x, max_y;
    std::uint32_t begin, end;
    std::int32_t left = -1, right = -1;
    bool one_group = false;  // every point of the box is in one group
    bool leaf() const { return left < 0; }
  };

  static double dist(const Point& p, const Point& q) { return std::hypot(p.x - q.x, p.y - q.y); }

  // `joined`: an enclosing box is one group already.
  std::int32_t build(std::uint32_t begin, std::uint32_t end, bool joined) {
    Node n{};
    n.begin = begin;
    n.end = end;
    n.min_x = n.max_x = pts_[begin].x;
    n.min_y = n.max_y = pts_[begin].y;
    for (std::uint32_t k = begin + 1; k < end; ++k) {
      n.min_x = std::min(n.min_x, pts_[k].x);
      n.max_x = std::max(n.max_x, pts_[k].x);
      n.min_y = std::min(n.min_y, pts_[k].y);
      n.max_y = std::max(n.max_y, pts_[k].y);
    }
    const auto id = static_cast<std::int32_t>(nodes_.size());
    nodes_.push_back(n);
    if (joined || std::hypot(n.max_x - n.min_x, n.max_y - n.min_y) <= sure_in_) {
      // Within the tolerance of each other: one group. The box is still
      // divided, so that comparisons with a neighbouring box stay local.
      if (!joined) {
        for (std::uint32_t k = begin + 1; k < end; ++k) groups_.join(pts_[begin].id, pts_[k].id);
      }
      nodes_[id].one_group = true;
      joined = true;
    }
    if (end - begin <= kLeafSize) return id;
    const bool split_x = n.max_x - n.min_x >= n.max_y - n.min_y;
    const std::uint32_t mid = begin + (end - begin) / 2;
    // Positions are distinct, so the order is total and the split is the
    // same on every run.
    std::nth_element(pts_.begin() + begin, pts_.begin() + mid, pts_.begin() + end, [split_x](const Point& a, const Point& b) {
      return split_x ? (a.x < b.x || (a.x == b.x && a.y < b.y)) : (a.y < b.y || (a.y == b.y && a.x < b.x));
    });
    const std::int32_t l = build(begin, mid, joined);
    const std::int32_t r = build(mid, end, joined);
    nodes_[id].left = l;
    nodes_[id].right = r;
    return id;
  }

  std::uint32_t first_id(const Node& n) const { return pts_[n.begin].id; }

  void join_all(const Node& a, const Node& b) {
    const std::uint32_t first = first_id(a);
    for (std::uint32_t k = a.begin; k < a.end; ++k) groups_.join(first, pts_[k].id);
    for (std::uint32_t k = b.begin; k < b.end; ++k) groups_.join(first, pts_[k].id);
  }

  // Exact pairs; a node that is one group takes part through its points.
  void check_points(const Node& a, const Node& b) {
    for (std::uint32_t i = a.begin; i < a.end; ++i) {
      for (std::uint32_t j = b.begin; j < b.end; ++j) {
        if (dist(pts_[i], pts_[j]) <= tol_) groups_.join(pts_[i].id, pts_[j].id);
      }
    }
  }

  void self_pairs(std::int32_t id) {
    Node& n = nodes_[id];
    if (n.one_group) return;
    if (n.leaf()) {
      for (std::uint32_t i = n.begin; i < n.end; ++i) {
        for (std::uint32_t j = i + 1; j < n.end; ++j) {
          if (dist(pts_[i], pts_[j]) <= tol_) groups_.join(pts_[i].id, pts_[j].id);
        }
      }
      return;
    }
    self_pairs(n.left);
    self_pairs(n.right);
    cross_pairs(n.left, n.right);
    const Node& l = nodes_[n.left];
    const Node& r = nodes_[n.right];
    if (l.one_group && r.one_group && groups_.find(first_id(l)) == groups_.find(first_id(r))) {
      nodes_[id].one_group = true;
    }
  }

  void cross_pairs(std::int32_t ia, std::int32_t ib) {
    Node& a = nodes_[ia];
    Node& b = nodes_[ib];
    if (a.one_group && b.one_group && groups_.find(first_id(a)) == groups_.find(first_id(b))) return;
    const double gap_x = std::max({0.0, b.min_x - a.max_x, a.min_x - b.max_x});
    const double gap_y = std::max({0.0, b.min_y - a.max_y, a.min_y - b.max_y});
    if (std::hypot(gap_x, gap_y) > sure_out_) return;
    const double far_x = std::max(a.max_x - b.min_x, b.max_x - a.min_x);
    const double far_y = std::max(a.max_y - b.min_y, b.max_y - a.min_y);
    if (std::hypot(far_x, far_y) <= sure_in_) {
      // Every point of one box lies within the tolerance of every point of
      // the other: both are one group.
      join_all(a, b);
      a.one_group = true;
      b.one_group = true;
      return;
    }
    const bool a_end = a.leaf();
    const bool b_end = b.leaf();
    if (a_end && b_end) {
      check_points(a, b);
      return;
    }
    const double size_a = std::hypot(a.max_x - a.min_x, a.max_y - a.min_y);
    const double size_b = std::hypot(b.max_x - b.min_x, b.max_y - b.min_y);
    if (b_end || (!a_end && size_a >= size_b)) {
      const std::int32_t l = a.left, r = a.right;
      cross_pairs(l, ib);
      cross_pairs(r, ib);
    } else {
      const std::int32_t l = b.left, r = b.right;
      cross_pairs(ia, l);
      cross_pairs(ia, r);
    }
  }

  std::vector<Point> pts_;
  double tol_;
  double sure_in_ = 0.0;
  double sure_out_ = 0.0;
  Groups groups_;
  std::vector<Node> nodes_;
  std::int32_t root_ = -1;
};

}  // namespace

std::vector<Vec2> weld_points(const std::vector<WeldPoint>& points, double tolerance) {
  const std::size_t n = points.size();
  std::vector<Vec2> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = {points[i].x, points[i].y};
  if (!(tolerance > 0.0) || n < 2) return out;
  // An infinite tolerance would join points whose distance overflows; the
  // largest finite one stands in for it.
  const double tol = std::min(tolerance, std::numeric_limits<double>::max());

  // Points at one position are one group (distance 0); points with a
  // coordinate that is not finite are never within a tolerance of anything.
  std::vector<Welder::Point> finite;
  finite.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (std::isfinite(points[i].x) && std::isfinite(points[i].y)) finite.push_back({points[i].x, points[i].y, i});
  }
  std::sort(finite.begin(), finite.end(), [](const Welder::Point& a, const Welder::Point& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.id < b.id;
  });
  std::vector<Welder::Point> distinct;
  std::vector<std::uint32_t> distinct_of(n, UINT32_MAX);
  for (std::size_t k = 0; k < finite.size(); ++k) {
    const Welder::Point& p = finite[k];
    if (k == 0 || p.x != finite[k - 1].x || p.y != finite[k - 1].y) {
      distinct.push_back({p.x, p.y, static_cast<std::uint32_t>(distinct.size())});
    }
    distinct_of[p.id] = static_cast<std::uint32_t>(distinct.size() - 1);
  }
  Welder welder(std::move(distinct), tol);
  Groups& g = welder.run();

  // Per group, in ascending point order: the first pinned point, or the sum
  // of the positions and their count.
  struct Target {
    double sx = 0.0, sy = 0.0;
    std::size_t count = 0;
    std::uint32_t pinned = UINT32_MAX;
  };
  std::vector<std::uint32_t> root(n, UINT32_MAX);
  std::vector<Target> targets(g.parent.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    if (distinct_of[i] == UINT32_MAX) continue;
    root[i] = g.find(distinct_of[i]);
    Target& t = targets[root[i]];
    t.sx += points[i].x;
    t.sy += points[i].y;
    ++t.count;
    if (points[i].pinned && t.pinned == UINT32_MAX) t.pinned = i;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    if (root[i] == UINT32_MAX) continue;
    const Target& t = targets[root[i]];
    if (t.count == 1) continue;
    if (t.pinned != UINT32_MAX) {
      out[i] = {points[t.pinned].x, points[t.pinned].y};
    } else {
      const double inv = 1.0 / static_cast<double>(t.count);
      out[i] = {t.sx * inv, t.sy * inv};
    }
  }
  return out;
}

std::string next_entity_id(EntityIdCounters& counters, std::string_view prefix) {
  auto it = counters.find(prefix);
  if (it == counters.end()) it = counters.emplace(std::string(prefix), 0).first;
  return fmt::format("{}{}", prefix, ++it->second);
}

std::string truncate_chars(std::string_view text, std::size_t count) {
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // A character starts at any byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == count) break;
      ++chars;
    }
    ++i;
  }
  return std::string(text.substr(0, i));
}

}  // namespace lv::dxf
