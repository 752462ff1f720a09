#include "commands/app_state.h"

#include <exception>

namespace tarnwick {

AppState::SessionLock::SessionLock(AppState& state)
    : state_(state), lock_(state.mutex_), exceptions_at_start_(std::uncaught_exceptions()) {}

AppState::SessionLock::~SessionLock() {
  // Leaving by an exception means the command stopped part-way through its work on the session.
  if (std::uncaught_exceptions() > exceptions_at_start_) state_.end_session();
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
