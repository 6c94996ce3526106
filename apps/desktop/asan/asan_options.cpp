// The sanitizers' settings of the desktop programs, linked into them only in
// a build with AddressSanitizer: what the outside libraries of the window
// (the web engine, the software OpenGL driver, the system's font, device and
// message-bus libraries) report of themselves, each found with symbolised
// stacks holding no frame of ours.
//
// - The web engine deletes one of its own objects with a sized delete of
//   another size when a page goes away: allocated as 88 bytes and deleted as
//   24, every frame of both inside libQt6WebEngineCore, under
//   QtWebEngineCore::WebContentsAdapter::~WebContentsAdapter. The sanitizer
//   has no suppression of that report by library, so these programs alone
//   leave the size check of sized deletes off; the test programs of the
//   libraries they are made of keep it, and every other check stays on.
// - Blocks the web engine and the system libraries it and Qt use keep until
//   the process ends are leaks by the leak checker's count: suppressed by
//   those libraries' names. A leak with a frame of ours and none of theirs is
//   still reported.
// - The software OpenGL driver (Mesa's swrast_dri.so, opened by the GL
//   library under Xvfb) keeps a block in its own globals and is closed before
//   the leak check, which then sees the block unreferenced from a library it
//   can no longer name. Opened once more here and never closed, the driver
//   stays loaded to the end: its globals are seen and nothing is reported.
// - With no session bus named (DBUS_SESSION_BUS_ADDRESS unset) and none in
//   the runtime folder, the message-bus library launches one through a
//   helper it forks, and that copy of the program frees memory before it
//   runs the launcher. This compiler's sanitizer runtime keeps none of its
//   locks across a fork: where another thread held the lock of its stack
//   store at that moment, the copy waits for it forever, and so does the
//   program's first bus call (the accessibility bridge's, as the page's view
//   first takes its size), before the window shows. These programs name the
//   absent bus themselves before anything runs: the bus calls fail at once,
//   as they do without a bus anywhere, and nothing is forked.

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6WebEngineCore.so\nleak:libudev.so\nleak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace {

// Absent where the driver is not installed: then nothing is kept.
[[maybe_unused]] const void* const kept_gl_driver =
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);

// A path in a bus address, its bytes outside the address syntax's plain set
// escaped as %XX.
std::string bus_address_path(const std::string& path) {
  std::string out;
  for (const unsigned char c : path) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
    if (plain) {
      out += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", unsigned(c));
      out += hex;
    }
  }
  return out;
}

// The address of the runtime folder's bus (where the library would look
// itself), named only while neither an address nor that bus is there.
bool name_absent_session_bus() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return false;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string folder = runtime != nullptr && runtime[0] == '/' ? runtime : "/nonexistent";
  const std::string bus = folder + "/bus";
  struct stat status {};
  if (::stat(bus.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) return false;
  return ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus_address_path(bus)).c_str(), 0) == 0;
}

[[maybe_unused]] const bool named_absent_session_bus = name_absent_session_bus();

}  // namespace
