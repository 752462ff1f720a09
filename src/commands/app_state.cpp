#include "commands/app_state.h"

#include <exception>

namespace tarnwick {

AppState::SessionLock::SessionLock(AppState& state)
    : state_(state), lock_(state.mutex_), exceptions_at_start_(std::uncaught_exceptions()) {}

AppState::SessionLock::~SessionLock() {
  // Leaving by an exception means the command stopped part-way through its work on the session.
  if (std::uncaught_exceptions() > exceptions_at_start_) state_.session_.reset();
}

}  // namespace tarnwick
