#include "commands/app_state.h"

#include <exception>
#include <mutex>
#include <utility>

namespace tarnwick {

AppState::SessionLock::SessionLock(AppState& state)
    : state_(state), lock_(state.mutex_), exceptions_at_start_(std::uncaught_exceptions()) {
  // An abnormal end nobody settled: nothing may build on what it left.
  if (std::exchange(state_.abandoned_, false)) state_.end_session();
}

AppState::SessionLock::~SessionLock() {
  // Leaving by an exception means the command stopped part-way through its work on the session;
  // only the catcher knows by which kind of failure.
  if (std::uncaught_exceptions() > exceptions_at_start_) state_.abandoned_ = true;
}

void AppState::settle_abnormal_end(bool allocation_failed) {
  std::lock_guard lock(mutex_);
  if (std::exchange(abandoned_, false) && !allocation_failed) end_session();
}

AppState::~AppState() { end_session(); }

void AppState::end_session() {
  if (!session_) return;
  // The passphrase wipes itself; the vault key text and the fingerprints are plain fields of the
  // records, so they are wiped here. Every heap block the session owned is wiped again as it is
  // freed.
  secure_wipe(session_->manifest.vault_key);
  for (User& user : session_->manifest.users) secure_wipe(user.passphrase_fingerprint);
  secure_wipe(session_->user.passphrase_fingerprint);
  session_.reset();
}

}  // namespace tarnwick
