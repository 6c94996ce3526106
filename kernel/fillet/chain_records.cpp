/*
 * Turns the edges' approximate lengths into a running parameter along the chain, from 0 to about
 * 1, and measures how directly one edge leads into the next.
 */
#include "kernel/fillet/chain_records.hpp"

#include "kernel/fillet/edge_services.hpp"

namespace lv::fillet {

namespace {

// Chords of an edge's length, and the chain length below which the shares are
// equal.
constexpr std::size_t kLengthChords = 10;
constexpr double kMinChainLength = 1e-6;

}  // namespace

std::optional<ChainParameters> chain_parameters(const FilletWire& wire) {
  if (wire.edges.empty()) return std::nullopt;
  std::vector<double> lengths;
  lengths.reserve(wire.edges.size());
  double total = 0.0;
  for (const FilletEdge& e : wire.edges) {
    lengths.push_back(fillet_curve_polyline_length(e.curve_cell, kLengthChords));
    total += lengths.back();
  }
  ChainParameters out;
  const double n = static_cast<double>(wire.edges.size());
  double start = 0.0;
  for (const double l : lengths) {
    // Lengths 3 and 1 give shares 0.75 and 0.25, starts 0 and 0.75; the equal split keeps a chain
    // of zero length from dividing by zero.
    const double share = total > kMinChainLength ? l / total : 1.0 / n;
    out.starts.push_back(start);
    out.shares.push_back(share);
    start += share;
  }
  return out;
}

std::vector<double> chain_edge_ends(const ChainParameters& parameters) {
  std::vector<double> out;
  out.reserve(parameters.starts.size());
  // This repeats the sum that made the next edge's start, so neighbours agree; the last end may
  // miss 1 by rounding.
  for (std::size_t i = 0; i < parameters.starts.size(); ++i) out.push_back(parameters.starts[i] + parameters.shares[i]);
  return out;
}

double junction_cosine(const FilletEdge& a, const FilletEdge& b) {
  const FilletCurve ca = a.oriented_curve();
  const FilletCurve cb = b.oriented_curve();
  // The order of a and b matters: 1 means b carries straight on from a, 0 a right angle, -1 a
  // reversal.
  const core::Vector3 ta = core::normalize(fillet_curve_der(ca, fillet_curve_range(ca).second));
  const core::Vector3 tb = core::normalize(fillet_curve_der(cb, fillet_curve_range(cb).first));
  return core::dot(ta, tb);
}

}  // namespace lv::fillet
