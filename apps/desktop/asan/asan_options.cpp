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

#include <dlfcn.h>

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

}  // namespace
