/*
 * Steps three resumable generators that keep their position in members: ids substituted by the
 * edge expansions are not looked up again, and a finished generator keeps returning nullopt.
 */
#include "kernel/geometry/edge_expansion.hpp"

namespace lv::geometry::detail {

std::optional<OrientedEdge> SplitExpansion::next() {
  if (pending_) return std::exchange(pending_, std::nullopt);
  if (index_ >= edges_.size()) return std::nullopt;
  const OrientedEdge e = edges_[index_++];
  const auto it = map_->find(e.id);
  if (it == map_->end()) return e;
  const OrientedEdge second{it->second, e.forward};
  if (e.forward) {
    pending_ = second;
    return e;
  }
  // Walked backward, the second half is met first, so the original id waits for the next call.
  pending_ = e;
  return second;
}

std::optional<OrientedEdge> ReplacementExpansion::next() {
  while (true) {
    if (run_ != nullptr) {
      if (run_pos_ < run_->size()) {
        // With three replacements, a backward run reads indices 2, 1, 0.
        const std::size_t k = run_forward_ ? run_pos_ : run_->size() - 1 - run_pos_;
        ++run_pos_;
        return OrientedEdge{(*run_)[k], run_forward_};
      }
      // A spent or empty run moves on to the next edge within this call, so it never ends the
      // sequence early.
      run_ = nullptr;
    }
    if (index_ >= edges_.size()) return std::nullopt;
    const OrientedEdge e = edges_[index_++];
    const auto it = map_->find(e.id);
    if (it == map_->end()) return e;
    run_ = &it->second;
    run_forward_ = e.forward;
    run_pos_ = 0;
  }
}

namespace {

std::size_t offsets(std::optional<double> h, std::array<double, 5>& out) {
  if (!h) {
    out[0] = 0.0;
    return 1;
  }
  out = {-2.0 * *h, -*h, 0.0, *h, 2.0 * *h};
  return 5;
}

}  // namespace

OffsetGrid::OffsetGrid(std::optional<double> hu, std::optional<double> hv, double u, double v) : u_(u), v_(v) {
  nu_ = offsets(hu, du_);
  nv_ = offsets(hv, dv_);
}

std::optional<std::pair<double, double>> OffsetGrid::next() {
  if (i_ >= nu_) return std::nullopt;
  const std::pair<double, double> p{u_ + du_[i_], v_ + dv_[j_]};
  // v restarts for each u; both counts are at least 1, so j_ stays valid.
  if (++j_ == nv_) {
    j_ = 0;
    ++i_;
  }
  return p;
}

}  // namespace lv::geometry::detail
