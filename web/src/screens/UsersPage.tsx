import { LoaderCircle, Trash2, UserPlus, Users } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { AdminRequired } from "../components/AdminRequired";
import { ChoiceField } from "../components/ChoiceField";
import { PassphraseField } from "../components/PassphraseField";
import { fieldClass, labelClass, TextField } from "../components/TextField";
import { Notice } from "../components/Notice";
import { Page } from "../components/Page";
import { RoleBadge } from "../components/RoleBadge";
import { addUser, listUsers, removeUser } from "../lib/commands";
import { useSession } from "../lib/session";
import { runCommand, useCommand } from "../lib/useCommand";
import type { Role, User } from "../lib/types";

export const ROLE_CHOICES: readonly { value: Role; label: string }[] = [
  { value: "admin", label: "Admin — Full control" },
  { value: "editor", label: "Editor — Can update any config" },
  { value: "viewer", label: "Viewer — Read-only, all environments" },
  { value: "developer", label: "Developer — Read-only, Dev + UAT only" },
];

const ROLE_NOTES: Record<string, string> = {
  developer: " · Dev + UAT only",
  viewer: " · All environments (read-only)",
  editor: " · Can update configs",
};

const MIN_PASSPHRASE = 8;

/** The first two characters (not code units, so a letter outside the BMP stays whole), in capitals. */
function initials(username: string): string {
  return Array.from(username).slice(0, 2).join("").toUpperCase();
}

/**
 * The creation date in the viewer's locale. The native side writes up to nine fraction digits,
 * more than the engine's date parser is bound to accept, so the fraction is cut to milliseconds.
 */
export function addedDate(createdAt: string): string {
  const date = new Date(createdAt.replace(/(\.\d{3})\d+/, "$1"));
  return Number.isNaN(date.getTime()) ? createdAt : date.toLocaleDateString();
}

const primaryButton =
  "inline-flex items-center justify-center gap-2 rounded-lg bg-gradient-to-br from-accent to-accent-dark px-4 py-2 text-sm font-semibold text-vault-950 shadow-lg shadow-accent/20 transition-all hover:from-accent-light hover:to-accent disabled:cursor-not-allowed disabled:opacity-60 disabled:shadow-none";

export function UsersPage() {
  const { session } = useSession();
  const [users, setUsers] = useState<User[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");
  const [formOpen, setFormOpen] = useState(false);
  const [newUsername, setNewUsername] = useState("");
  const [newRole, setNewRole] = useState<Role>("viewer");
  const [newPassphrase, setNewPassphrase] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [showPassphrases, setShowPassphrases] = useState(false);
  const addCommand = useCommand(setError);
  const adding = addCommand.busy;
  const [pendingRemoval, setPendingRemoval] = useState<string | null>(null);

  const load = useCallback(async () => {
    await runCommand(listUsers, {
      showError: setError,
      fallback: "Failed to load users",
      onSuccess: setUsers,
      // Only the first list shows the busy mark; later ones replace the rows when they come.
      onSettled: () => setLoading(false),
    });
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  if (!session) return null;

  if (session.user.role !== "admin") return <AdminRequired />;

  const submit = async () => {
    setError("");
    setSuccess("");
    const username = newUsername.trim();
    if (username === "") return setError("Username is required");
    if (newPassphrase.length < MIN_PASSPHRASE)
      return setError("Passphrase must be at least 8 characters");
    if (newPassphrase !== confirmation) return setError("Passphrases do not match");

    await addCommand.run(() => addUser(username, newRole, newPassphrase), {
      fallback: "Failed to add user",
      onSuccess: async () => {
        setSuccess(`User "${username}" added as ${newRole}`);
        setNewUsername("");
        setNewPassphrase("");
        setConfirmation("");
        setFormOpen(false);
        await load();
      },
      onFailure: () => {
        // Answered, even if with a refusal: the typed passphrase is not kept.
        setNewPassphrase("");
        setConfirmation("");
      },
    });
  };

  const confirmRemoval = async (username: string) => {
    setError("");
    const removed = await runCommand(() => removeUser(username), {
      showError: setError,
      fallback: "Failed to remove user",
    });
    if (!removed) return;
    setPendingRemoval(null);
    await load();
  };

  const passphraseType = showPassphrases ? "text" : "password";

  return (
    <Page
      title="Users"
      actions={
        <button
          type="button"
          onClick={() => setFormOpen((open) => !open)}
          className={primaryButton}
        >
          <UserPlus size={16} aria-hidden="true" />
          Add User
        </button>
      }
    >
      <div className="space-y-5">
        {error !== "" && <Notice tone="error">{error}</Notice>}
        {success !== "" && <Notice tone="success">{success}</Notice>}

        {formOpen && (
          <section
            aria-label="New User"
            className="animate-slide-up rounded-2xl border border-vault-800 bg-vault-900/60 p-6 shadow-xl shadow-black/10"
          >
            <h2 className="mb-5 text-base font-semibold text-vault-50">New User</h2>
            <div className="grid grid-cols-1 gap-5 md:grid-cols-2">
              <div>
                <label htmlFor="new-username" className={labelClass}>
                  Username
                </label>
                <TextField
                  id="new-username"
                  type="text"
                  autoComplete="off"
                  spellCheck={false}
                  value={newUsername}
                  onChange={(e) => setNewUsername(e.target.value)}
                  placeholder="e.g. sarah"
                />
              </div>
              <div>
                <label htmlFor="new-role" className={labelClass}>
                  Role
                </label>
                <ChoiceField
                  id="new-role"
                  value={newRole}
                  choices={ROLE_CHOICES}
                  onChange={setNewRole}
                  className={`${fieldClass} pr-10`}
                />
              </div>
              <div>
                <label htmlFor="new-passphrase" className={labelClass}>
                  Passphrase
                </label>
                <PassphraseField
                  id="new-passphrase"
                  shown={showPassphrases}
                  onToggle={() => setShowPassphrases((shown) => !shown)}
                  toggleLabel={{ show: "Show passphrases", hide: "Hide passphrases" }}
                  autoComplete="new-password"
                  value={newPassphrase}
                  onChange={(e) => setNewPassphrase(e.target.value)}
                  placeholder="Min 8 characters"
                />
              </div>
              <div>
                <label htmlFor="new-confirmation" className={labelClass}>
                  Confirm Passphrase
                </label>
                <TextField
                  id="new-confirmation"
                  type={passphraseType}
                  autoComplete="new-password"
                  value={confirmation}
                  onChange={(e) => setConfirmation(e.target.value)}
                  placeholder="Confirm"
                />
              </div>
            </div>
            <div className="mt-6 flex justify-end gap-3">
              <button
                type="button"
                onClick={() => setFormOpen(false)}
                className="rounded-lg border border-vault-700 px-4 py-2 text-sm font-medium text-vault-300 transition-colors hover:bg-vault-800 hover:text-vault-100"
              >
                Cancel
              </button>
              <button
                type="button"
                onClick={() => void submit()}
                disabled={adding}
                className={primaryButton}
              >
                {adding ? (
                  <LoaderCircle size={16} className="animate-spin" aria-hidden="true" />
                ) : (
                  <UserPlus size={16} aria-hidden="true" />
                )}
                Add User
              </button>
            </div>
          </section>
        )}

        {loading ? (
          <div
            className="flex items-center justify-center py-20"
            role="status"
            aria-label="Loading users"
          >
            <LoaderCircle size={24} className="animate-spin text-accent" aria-hidden="true" />
          </div>
        ) : users.length === 0 ? (
          <div className="flex flex-col items-center py-16 text-center">
            <div className="mb-4 flex h-14 w-14 items-center justify-center rounded-2xl border border-vault-800 bg-vault-900/60">
              <Users size={24} className="text-vault-500" aria-hidden="true" />
            </div>
            <p className="text-sm font-medium text-vault-300">No users yet</p>
          </div>
        ) : (
          <ul
            className="overflow-hidden rounded-2xl border border-vault-800 bg-vault-900/60"
            aria-label="Users"
          >
            {users.map((user, index) => {
              const own = user.username === session.user.username;
              const asking = pendingRemoval === user.username;
              return (
                <li
                  key={user.id}
                  data-username={user.username}
                  className={`flex items-center gap-4 px-5 py-4 transition-colors hover:bg-vault-800/30 ${
                    index > 0 ? "border-t border-vault-800" : ""
                  }`}
                >
                  <div
                    aria-hidden="true"
                    className="flex h-10 w-10 shrink-0 items-center justify-center rounded-full border border-accent/30 bg-gradient-to-br from-accent/20 to-accent-dark/10 text-sm font-semibold text-accent"
                  >
                    {initials(user.username)}
                  </div>
                  <div className="min-w-0 flex-1">
                    <div className="flex flex-wrap items-center gap-2">
                      <span className="truncate text-sm font-semibold text-vault-50">
                        {user.username}
                      </span>
                      <RoleBadge role={user.role} size="sm" />
                      {own && <span className="text-xs text-vault-500">(you)</span>}
                    </div>
                    <p className="mt-1 text-xs text-vault-500">
                      {`Added ${addedDate(user.created_at)}${ROLE_NOTES[user.role] ?? ""}`}
                    </p>
                  </div>
                  {!own &&
                    (asking ? (
                      <div className="flex shrink-0 items-center gap-2">
                        <span className="text-sm font-medium text-danger">Remove?</span>
                        <button
                          type="button"
                          onClick={() => void confirmRemoval(user.username)}
                          className="rounded-md bg-danger/15 px-3 py-1 text-xs font-semibold text-danger transition-colors hover:bg-danger/25"
                        >
                          Yes
                        </button>
                        <button
                          type="button"
                          onClick={() => setPendingRemoval(null)}
                          className="rounded-md border border-vault-700 px-3 py-1 text-xs font-medium text-vault-300 transition-colors hover:bg-vault-800"
                        >
                          No
                        </button>
                      </div>
                    ) : (
                      <button
                        type="button"
                        title="Remove user"
                        onClick={() => setPendingRemoval(user.username)}
                        className="shrink-0 rounded-lg p-2 text-vault-500 transition-colors hover:bg-danger/10 hover:text-danger"
                      >
                        <Trash2 size={16} aria-hidden="true" />
                      </button>
                    ))}
                </li>
              );
            })}
          </ul>
        )}
      </div>
    </Page>
  );
}
