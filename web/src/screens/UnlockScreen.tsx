import { ArrowLeft, Clock, FolderOpen, Loader2, Plus, X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useNavigate } from "react-router-dom";
import { PassphraseField } from "../components/PassphraseField";
import { ProductMark } from "../components/ProductMark";
import { TextField } from "../components/TextField";
import { Notice } from "../components/Notice";
import { checkVault, initVault, unlockVault } from "../lib/commands";
import { useCommand } from "../lib/useCommand";
import { useSession } from "../lib/session";
import {
  forgetRecentVault,
  loadRecentVault,
  saveRecentVault,
  type RecentVault,
} from "../lib/storage";

type Mode = "select" | "unlock" | "create";

const labelClass = "mb-1.5 block text-xs font-medium text-vault-300";

const secondaryButton =
  "flex items-center justify-center gap-2 rounded-lg border border-vault-700 bg-vault-800/60 px-4 py-2.5 text-sm font-medium text-vault-100 transition-all hover:border-vault-600 hover:bg-vault-800";

export function UnlockScreen() {
  const { setSession } = useSession();
  const navigate = useNavigate();

  const [mode, setMode] = useState<Mode>("select");
  const [folderPath, setFolderPath] = useState("");
  const [username, setUsername] = useState("");
  const [passphrase, setPassphrase] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [showPassphrase, setShowPassphrase] = useState(false);
  const [error, setError] = useState("");
  const { busy, run: runOpen } = useCommand(setError);
  const [recent, setRecent] = useState<RecentVault | null>(null);

  const usernameRef = useRef<HTMLInputElement>(null);
  const passphraseRef = useRef<HTMLInputElement>(null);
  const confirmRef = useRef<HTMLInputElement>(null);

  // A remembered vault that still exists opens straight in unlock mode; one that is gone is
  // forgotten quietly. A failed check changes nothing.
  useEffect(() => {
    const record = loadRecentVault();
    if (!record) return undefined;
    setRecent(record);
    let current = true;
    checkVault(record.path)
      .then((exists) => {
        if (!current) return;
        if (exists) {
          setFolderPath(record.path);
          setUsername(record.username);
          setMode("unlock");
        } else {
          forgetRecentVault();
          setRecent(null);
        }
      })
      .catch(() => {});
    return () => {
      current = false;
    };
  }, []);

  // Focus follows the mode: the user name when it is still empty, the passphrase otherwise.
  useEffect(() => {
    if (mode === "select") return;
    if (usernameRef.current && usernameRef.current.value.trim() === "") usernameRef.current.focus();
    else passphraseRef.current?.focus();
    // Only entering a mode moves the focus, not typing: the fields are read through their refs.
  }, [mode]);

  const openRecent = async (record: RecentVault) => {
    try {
      const exists = await checkVault(record.path);
      if (exists) {
        setFolderPath(record.path);
        setUsername(record.username);
        setMode("unlock");
        setError("");
      } else {
        forgetRecentVault();
        setRecent(null);
        setError("That vault folder no longer exists");
      }
    } catch {
      setError("Unable to check vault");
    }
  };

  const browse = async () => {
    try {
      const { open } = await import("../plugins/dialog");
      // The picker starts in the typed folder; the shell falls back to the home folder when
      // nothing is typed or the folder does not exist.
      const typed = folderPath.trim();
      const picked = await open({
        directory: true,
        multiple: false,
        ...(typed !== "" ? { defaultPath: typed } : {}),
      });
      const path = Array.isArray(picked) ? picked[0] : picked;
      if (path === null || path === undefined) return;
      setFolderPath(path);
      const exists = await checkVault(path);
      setMode(exists ? "unlock" : "create");
      setError("");
    } catch {
      console.log("Dialog not available, using manual entry");
    }
  };

  const openVault = async () => {
    if (folderPath.trim() === "") {
      setError("Select a vault folder first");
      return;
    }
    let exists: boolean;
    try {
      exists = await checkVault(folderPath);
    } catch {
      // The unlock request will say what is wrong with the folder.
      exists = true;
    }
    if (exists) {
      setMode("unlock");
      setError("");
    } else {
      setError("No vault found at this path");
    }
  };

  const newVault = () => {
    if (folderPath.trim() === "") {
      setError("Select a folder for the new vault first");
      return;
    }
    setMode("create");
    setError("");
  };

  const back = () => {
    setMode("select");
    setError("");
  };

  const differentVault = () => {
    forgetRecentVault();
    setRecent(null);
    setFolderPath("");
    setUsername("");
    setPassphrase("");
    setMode("select");
    setError("");
  };

  const submit = async () => {
    const name = username.trim();
    if (name === "" || passphrase === "") {
      setError("Username and passphrase are required");
      return;
    }
    const creating = mode === "create";
    if (creating) {
      if (passphrase.length < 8) {
        setError("Passphrase must be at least 8 characters");
        return;
      }
      if (passphrase !== confirmation) {
        setError("Passphrases do not match");
        return;
      }
    }
    setError("");
    await runOpen(
      () =>
        creating
          ? initVault(folderPath, name, passphrase)
          : unlockVault(folderPath, name, passphrase),
      {
        fallback: creating ? "Failed to create vault" : "Invalid passphrase or username",
        onSuccess: (session) => {
          saveRecentVault(folderPath, name.toLowerCase());
          setSession(session);
          navigate("/dashboard");
        },
        onSettled: () => {
          // The native side has answered: the page keeps no typed passphrase beyond that.
          setPassphrase("");
          setConfirmation("");
        },
      },
    );
  };

  const onEnter = (action: () => void) => (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      action();
    }
  };

  return (
    <div className="relative flex h-screen w-screen items-center justify-center overflow-hidden bg-vault-950">
      <div
        aria-hidden="true"
        className="pointer-events-none absolute inset-0 bg-[radial-gradient(circle,rgb(var(--vault-50)/0.03)_1px,transparent_1px)] bg-[length:24px_24px]"
      />
      {/* The accent glow: a 600 px disc at 5 % under a 120 px blur, drawn as the gradient that blur
          gives, since the engine's software blur paints so wide a filter slowly and in coarse blocks. */}
      <div
        aria-hidden="true"
        className="pointer-events-none absolute left-1/2 top-1/3 h-[840px] w-[840px] -translate-x-1/2 -translate-y-1/2 bg-[radial-gradient(circle_closest-side,rgb(232_168_56/0.05)_40%,rgb(232_168_56/0)_100%)]"
      />

      <div className="relative z-10 w-full max-w-md animate-fade-in px-6">
        <div className="mb-8 flex flex-col items-center text-center">
          <ProductMark size="md" />
          <h1 className="mt-5 text-3xl font-bold tracking-tight text-vault-50">Tarnwick</h1>
          <p className="mt-1.5 text-sm text-vault-400">Encrypted configuration manager</p>
        </div>

        <div className="rounded-2xl border border-vault-800 bg-vault-900/80 p-6 shadow-2xl shadow-black/20 backdrop-blur-sm">
          {mode === "select" ? (
            <div className="space-y-5">
              <h2 className="text-lg font-semibold text-vault-50">Open or Create a Vault</h2>

              {recent && (
                <button
                  type="button"
                  onClick={() => void openRecent(recent)}
                  className="group w-full rounded-xl border border-accent/20 bg-accent/5 px-4 py-3 text-left transition-all hover:border-accent/40 hover:bg-accent/10"
                >
                  <span className="flex items-center gap-1.5 text-[10px] font-semibold uppercase tracking-wider text-accent">
                    <Clock size={12} aria-hidden="true" />
                    Recent
                  </span>
                  <span className="mt-1 block text-sm font-medium text-vault-50">
                    {recent.username}
                  </span>
                  <span
                    className="mt-0.5 block truncate font-mono text-xs text-vault-400"
                    title={recent.path}
                  >
                    {recent.path}
                  </span>
                </button>
              )}

              <div>
                <label htmlFor="vault-path-input" className={labelClass}>
                  Vault Folder Path
                </label>
                <div className="flex gap-2">
                  <TextField
                    id="vault-path-input"
                    type="text"
                    value={folderPath}
                    onChange={(e) => setFolderPath(e.target.value)}
                    placeholder="/path/to/vault or shared folder"
                    spellCheck={false}
                    autoComplete="off"
                    className="font-mono"
                  />
                  <button
                    type="button"
                    onClick={() => void browse()}
                    title="Browse"
                    aria-label="Browse"
                    className="flex shrink-0 items-center justify-center rounded-lg border border-vault-700 bg-vault-800/60 px-3 text-vault-300 transition-all hover:border-accent/40 hover:text-accent"
                  >
                    <FolderOpen size={18} aria-hidden="true" />
                  </button>
                </div>
              </div>

              <div className="grid grid-cols-2 gap-3">
                <button type="button" onClick={() => void openVault()} className={secondaryButton}>
                  <FolderOpen size={16} aria-hidden="true" />
                  Open Vault
                </button>
                <button type="button" onClick={newVault} className={secondaryButton}>
                  <Plus size={16} aria-hidden="true" />
                  New Vault
                </button>
              </div>

              {error && (
                <Notice tone="error" icon={false}>
                  {error}
                </Notice>
              )}
            </div>
          ) : (
            <div className="space-y-4">
              <div className="flex items-center justify-between">
                <h2 className="text-lg font-semibold text-vault-50">
                  {mode === "unlock" ? "Unlock Vault" : "Create New Vault"}
                </h2>
                <button
                  type="button"
                  onClick={back}
                  className="flex items-center gap-1 rounded-md px-2 py-1 text-xs font-medium text-vault-400 transition-all hover:bg-vault-800 hover:text-vault-100"
                >
                  <ArrowLeft size={14} aria-hidden="true" />
                  Back
                </button>
              </div>

              <div className="flex items-center gap-2 rounded-lg border border-vault-800 bg-vault-950/50 px-3 py-2">
                <FolderOpen size={14} className="shrink-0 text-vault-500" aria-hidden="true" />
                <span
                  className="min-w-0 flex-1 truncate font-mono text-xs text-vault-300"
                  title={folderPath}
                >
                  {folderPath}
                </span>
                {mode === "unlock" && recent && recent.path === folderPath && (
                  <button
                    type="button"
                    onClick={differentVault}
                    title="Forget this vault and pick a different one"
                    className="flex shrink-0 items-center gap-1 rounded-md px-1.5 py-0.5 text-[11px] font-medium text-vault-400 transition-all hover:bg-vault-800 hover:text-vault-100"
                  >
                    <X size={12} aria-hidden="true" />
                    Different vault
                  </button>
                )}
              </div>

              <div>
                <label htmlFor="username-input" className={labelClass}>
                  Username
                </label>
                <TextField
                  id="username-input"
                  ref={usernameRef}
                  type="text"
                  value={username}
                  onChange={(e) => setUsername(e.target.value)}
                  onKeyDown={onEnter(() => passphraseRef.current?.focus())}
                  placeholder="Enter your username"
                  spellCheck={false}
                  autoComplete="username"
                />
              </div>

              <div>
                <label htmlFor="passphrase-input" className={labelClass}>
                  Passphrase
                </label>
                <PassphraseField
                  id="passphrase-input"
                  ref={passphraseRef}
                  shown={showPassphrase}
                  onToggle={() => setShowPassphrase((shown) => !shown)}
                  toggleLabel={{ show: "Show passphrase", hide: "Hide passphrase" }}
                  value={passphrase}
                  onChange={(e) => setPassphrase(e.target.value)}
                  onKeyDown={onEnter(() => {
                    if (mode === "unlock") void submit();
                    else confirmRef.current?.focus();
                  })}
                  placeholder={
                    mode === "create"
                      ? "Set a strong passphrase (min 8 chars)"
                      : "Enter your passphrase"
                  }
                  autoComplete={mode === "create" ? "new-password" : "current-password"}
                />
              </div>

              {mode === "create" && (
                <div>
                  <label htmlFor="confirm-input" className={labelClass}>
                    Confirm Passphrase
                  </label>
                  <TextField
                    id="confirm-input"
                    ref={confirmRef}
                    type={showPassphrase ? "text" : "password"}
                    value={confirmation}
                    onChange={(e) => setConfirmation(e.target.value)}
                    onKeyDown={onEnter(() => void submit())}
                    placeholder="Confirm your passphrase"
                    spellCheck={false}
                    autoComplete="new-password"
                  />
                </div>
              )}

              {error && (
                <Notice tone="error" icon={false}>
                  {error}
                </Notice>
              )}

              <button
                type="button"
                onClick={() => void submit()}
                disabled={busy}
                className={
                  busy
                    ? "flex w-full cursor-wait items-center justify-center gap-2 rounded-lg bg-vault-700 px-4 py-2.5 text-sm font-semibold text-vault-400"
                    : "flex w-full items-center justify-center gap-2 rounded-lg bg-gradient-to-r from-accent to-accent-dark px-4 py-2.5 text-sm font-semibold text-slate-950 shadow-lg shadow-accent/20 transition-all hover:from-accent-light hover:to-accent"
                }
              >
                {busy && <Loader2 size={16} className="animate-spin" aria-hidden="true" />}
                {busy ? "Decrypting..." : mode === "unlock" ? "Unlock" : "Create Vault"}
              </button>

              {mode === "create" && (
                <p className="text-center text-xs text-vault-500">
                  Remember your passphrase — there is no recovery.
                </p>
              )}
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
