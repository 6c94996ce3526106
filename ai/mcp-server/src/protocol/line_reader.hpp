#pragma once
// Cutting the client's byte stream into lines, in bounded memory: a line
// longer than the limit is dropped as it arrives and reported once, when its
// line feed (or the end of the stream) is reached.

#include <cstddef>
#include <string>
#include <string_view>

#include "ai/mcp-server/src/protocol/types.hpp"

namespace lv::mcp::protocol {

class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line_bytes = kMaxLineBytes) : max_(max_line_bytes) {}

  // Feeds the next bytes. For each complete line calls on_line(std::string_view)
  // with the line without its line feed, and for each line over the limit
  // on_oversized() instead.
  template <class OnLine, class OnOversized>
  void feed(std::string_view bytes, OnLine&& on_line, OnOversized&& on_oversized) {
    while (!bytes.empty()) {
      const std::size_t lf = bytes.find('\n');
      const std::string_view part = bytes.substr(0, lf);
      if (!discarding_) {
        if (pending_.size() + part.size() > max_) {
          discarding_ = true;
          pending_.clear();
          pending_.shrink_to_fit();
        } else if (lf != std::string_view::npos && pending_.empty()) {
          on_line(part);  // the whole line is in this chunk: no copy
        } else {
          pending_.append(part);
        }
      }
      if (lf == std::string_view::npos) return;
      end_line(on_line, on_oversized);
      bytes.remove_prefix(lf + 1);
    }
  }

  // The stream ended: a last line without line feed counts as a line.
  template <class OnLine, class OnOversized>
  void finish(OnLine&& on_line, OnOversized&& on_oversized) {
    end_line(on_line, on_oversized);
  }

  // Bytes held for the line being read (never more than the limit).
  std::size_t buffered() const noexcept { return pending_.size(); }

 private:
  // The line being read ended: report what it was.
  template <class OnLine, class OnOversized>
  void end_line(OnLine& on_line, OnOversized& on_oversized) {
    if (discarding_) {
      discarding_ = false;
      on_oversized();
    } else if (!pending_.empty()) {
      on_line(std::string_view(pending_));
      pending_.clear();
    }
  }

  std::size_t max_;
  std::string pending_;
  bool discarding_ = false;
};

}  // namespace lv::mcp::protocol
