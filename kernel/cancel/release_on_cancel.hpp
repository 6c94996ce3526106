#pragma once
// What a cancelled operation leaves behind, freed on a thread of its own.
//
// A cancel is answered once the operation has unwound, and unwinding frees
// what the operation built: a plate of ten thousand holes with its copies
// and tool bodies takes a tenth of a second or more to take apart, longer
// than the check points take to stop the work. A scope that owns such values
// names them in a ReleaseOnCancel: when the scope is left by an unwinding
// while the thread's current token is set, the values are moved out and
// freed on the releaser thread instead, and the unwinding goes on at once.
// Left in any other way (a result, a fault) the scope frees them itself, as
// it always did.
//
// Only values that own what they hold may be handed over: nothing they free
// may refer to the unwinding scope's other locals. Shared and immutable
// geometry (bodies, solids, meshes held by value or by shared pointer) is
// what this is for.

#include <exception>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "kernel/cancel/cancel_token.hpp"

namespace lv::cancel {

// One value to free, type-erased.
class Released {
 public:
  virtual ~Released() = default;
};

// Queues `value` for the releaser thread (started at the first call), which
// frees the values one after another in the order they came.
void release_in_background(std::unique_ptr<Released> value);

// Waits until every value queued so far has been freed (for tests).
void wait_for_background_releases();

template <class... T>
class [[nodiscard]] ReleaseOnCancel {
  static_assert((!std::is_const_v<T> && ...), "a const value would be copied, not moved out");

 public:
  explicit ReleaseOnCancel(T&... values) : values_(values...), unwinding_(std::uncaught_exceptions()) {}
  ~ReleaseOnCancel() {
    if (std::uncaught_exceptions() <= unwinding_ || !is_cancelled()) return;
    // Moving out cannot fail for the values this is meant for; should one
    // throw while unwinding, the program would end, so nothing is tried that
    // might.
    std::apply([](T&... v) { release_in_background(std::make_unique<Held>(std::move(v)...)); }, values_);
  }
  ReleaseOnCancel(const ReleaseOnCancel&) = delete;
  ReleaseOnCancel& operator=(const ReleaseOnCancel&) = delete;

 private:
  struct Held final : Released {
    explicit Held(T&&... v) : held(std::move(v)...) {}
    std::tuple<T...> held;
  };
  std::tuple<T&...> values_;
  int unwinding_;
};

}  // namespace lv::cancel
