#pragma once
// The kernel's unwind model.
//
// Inside a kernel operation an internal fault is thrown as KernelFault and
// turned into an error value by the operation's guard. Cancellation unwinds
// with Cancelled, which deliberately does not derive from std::exception so
// that no `catch (const std::exception&)` on the way can swallow it.

#include <stdexcept>
#include <string>

namespace lv::core {

// An internal fault of a kernel operation; what() is the fault text. A fault
// without text (default-constructed) is reported as "unknown panic".
class KernelFault : public std::runtime_error {
 public:
  KernelFault() : std::runtime_error("") {}
  explicit KernelFault(const std::string& text) : std::runtime_error(text) {}
  explicit KernelFault(const char* text) : std::runtime_error(text) {}
};

// The unwinding marker of a cancelled operation.
struct Cancelled {};

}  // namespace lv::core
