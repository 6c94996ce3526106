/*
 * Passes a Job on the caller's stack to a POSIX thread, whose stack size can be set, and moves the
 * result out after joining it.
 */
#include "apps/desktop/context_thread.hpp"

#include <pthread.h>

namespace lv::desktop {
namespace {

struct Job {
  std::expected<setup::ShellContext, std::string> result = std::unexpected(std::string("not built"));
};

void* run(void* arg) {
  auto* job = static_cast<Job*>(arg);
  // An exception leaving a thread's start function would end the program, so it becomes the error
  // text.
  try {
    job->result = setup::build_shell_context();
  } catch (const std::exception& e) {
    job->result = std::unexpected(std::string(e.what()));
  }
  return nullptr;
}

}  // namespace

std::expected<setup::ShellContext, std::string> build_context_on_own_thread() {
  Job job;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::unexpected(std::string(kContextThreadFailure));
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attr, kContextThreadStack) == 0 &&
                       pthread_create(&thread, &attr, run, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return std::unexpected(std::string(kContextThreadFailure));
  // `job` may be read or destroyed only after this.
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace lv::desktop
