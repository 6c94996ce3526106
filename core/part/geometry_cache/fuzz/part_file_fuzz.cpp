// Part files are outside input: any bytes must load into a document or an
// error text, validate or be refused, and regenerate into an outcome, all
// without a crash. Inputs are capped in size, and a watchdog cancels a
// regeneration that outruns a fixed budget (the run then unwinds with the
// cancellation marker, which is the runner's to catch).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/operations/operation_context.hpp"
#include "core/part/part_file.hpp"
#include "core/part/regen/regen_driver.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace {

constexpr std::size_t kMaxInputBytes = 16 * 1024;
constexpr auto kRegenBudget = std::chrono::seconds(2);

// Sets the token once the budget is spent, unless stopped first.
class Watchdog {
 public:
  explicit Watchdog(lv::cancel::CancelToken token)
      : thread_([this, token] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_for(lock, kRegenBudget, [this] { return done_; })) token.cancel();
        }) {}
  ~Watchdog() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInputBytes) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto loaded = lv::part::load_part_file(text);
  if (!loaded) {
    if (loaded.error().empty()) std::abort();
    return 0;
  }
  if (lv::part::validate_part_document(loaded->document)) return 0;

  static const lv::interface::KernelObject kernel;
  lv::part::RegenEnv env;
  env.import.embedded = &loaded->embedded;
  lv::cancel::CancelToken token;
  const lv::cancel::ScopedCancelToken scope(token);
  const Watchdog watchdog(token);
  try {
    const auto outcome = lv::part::regen_part_threaded(kernel, loaded->document, {}, env);
    if (outcome.features.size() != loaded->document.features.size()) std::abort();
  } catch (...) {
    // Only the watchdog's cancellation may leave the driver.
    if (!lv::operations::classify_unwinding(std::current_exception()).cancelled) std::abort();
  }
  return 0;
}
