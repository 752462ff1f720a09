/*
 * Runs a context builder on a new POSIX thread with a chosen stack size, joins it, and returns the
 * context or an error that tells a failed thread start from a failed build. The job lives on the
 * caller's stack and stays valid because the join comes before it is read or dropped.
 */
#include "shell/context_thread.h"

#include <pthread.h>

#include <cstring>
#include <optional>

namespace tarnwick {
namespace {

// The result slot is still empty after the join if the thread never stored anything, and that
// reads as "no result".
struct ThreadJob {
  ContextBuilder build;
  std::optional<std::expected<AppContext, std::string>> result;
};

void* run_job(void* raw) {
  auto* job = static_cast<ThreadJob*>(raw);
  pthread_setname_np(pthread_self(), "app-context");
  // Nothing may escape the thread: a throw here would end the process without the start-up line.
  try {
    job->result = job->build();
  } catch (const std::exception& e) {
    job->result = std::unexpected(std::string(e.what()));
  } catch (...) {
    job->result = std::unexpected(std::string("unknown failure"));
  }
  return nullptr;
}

}  // namespace

std::expected<AppContext, ContextThreadError> build_context_on_thread(ContextBuilder build,
                                                                      std::size_t stack_size) {
  ThreadJob job{std::move(build), std::nullopt};
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  // Each step runs only if the earlier ones succeeded. A stack size the system rejects, such as
  // one below its minimum, is reported as ThreadCreation with the system's error text.
  if (error == 0) error = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attributes, run_job, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    return std::unexpected(ContextThreadError{
        ContextThreadError::Kind::ThreadCreation,
        std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")"});
  }
  pthread_join(thread, nullptr);
  // An empty slot and a builder's own error both map to Generation; only the builder's error
  // carries its text.
  if (!job.result || !*job.result) {
    return std::unexpected(ContextThreadError{ContextThreadError::Kind::Generation,
                                              job.result ? job.result->error() : "no result"});
  }
  return std::move(**job.result);
}

}  // namespace tarnwick
