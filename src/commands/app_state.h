#pragma once
// The application's one managed state: the session of the unlocked vault behind one mutex.
//
// AppState owns the optional Session; a SessionLock gives exclusive access to it for as long as
// the lock lives. Any thread may take the lock; the program only ever uses the GTK main thread,
// so it is never contended, but every command takes and releases it all the same.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "vault/records.h"
#include "vault/secure_memory.h"
#include "vault/vault_store.h"

namespace tarnwick {

// One open vault: the store of the folder given at init or unlock, its decrypted manifest, and who
// opened it. Only the manifest changes while the session is open (the vault operations change it in
// place); `user` is a copy taken at opening and never refreshed. The passphrase, the vault key and
// the fingerprints are wiped when the session ends (AppState::SessionLock::end_session).
struct Session {
  VaultStore store;
  VaultManifest manifest;
  std::string username;     // stored (lower-case) name of the session user
  SecureString passphrase;  // as typed; finds the acting user and seals his manifest file
  User user;
};

class AppState {
 public:
  // Exclusive access to the session field. If the holder leaves by an exception, the session is
  // marked abandoned: a command that ended half-way may have left the manifest in a state no file
  // reflects, so unless the end is settled as a failed allocation (settle_abnormal_end), the next
  // lock drops it and later commands answer as when locked rather than build on it.
  class SessionLock {
   public:
    explicit SessionLock(AppState& state);
    ~SessionLock();
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

    std::optional<Session>& session() { return state_.session_; }
    // Drops the open session, if any, wiping its secrets first. Every end of a session goes
    // through here: lock, replacement, a command that ended abnormally, the end of the process.
    void end_session() { state_.end_session(); }
    Session* operator->() { return &*state_.session_; }
    explicit operator bool() const { return state_.session_.has_value(); }

   private:
    AppState& state_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_start_;
  };

  AppState() = default;
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  SessionLock lock() { return SessionLock(*this); }

  // Called once a command has ended by an exception, after its lock is gone. A failed allocation
  // keeps the session: every change of the manifest is one step that either happened or did not
  // (an element added or removed, a name assigned), so what is left is what a failed save leaves.
  // Any other exception drops it.
  void settle_abnormal_end(bool allocation_failed);

 private:
  void end_session();

  std::mutex mutex_;
  std::optional<Session> session_;
  bool abandoned_ = false;  // a holder of the lock left by an exception, not yet settled
};

}  // namespace tarnwick
