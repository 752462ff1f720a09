import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useSearchParams } from "react-router-dom";
import {
  Check,
  CircleAlert,
  CodeXml,
  Copy,
  Download,
  FolderKey,
  RefreshCw,
  Save,
  Search,
  Share2,
  Trash2,
  X,
} from "lucide-react";
import { JsonTree } from "../components/JsonTree";
import { EnvironmentBadge } from "../components/EnvironmentBadge";
import { PageHeader } from "../components/PageHeader";
import { useSession } from "../lib/session";
import {
  deleteEnvironment,
  deleteProperty,
  errorText,
  getConfig,
  updateConfigRaw,
  updateProperty,
} from "../lib/commands";
import { getExportPath, setExportPath } from "../lib/storage";
import { joinPath, splitPath } from "../lib/paths";
import { canOpenEnvironment, sortEnvironments } from "../lib/roles";
import type { ConfigView } from "../lib/types";

const TOAST_MS = 4000;
const COPIED_MS = 2000;
const JSON_FILTERS = [{ name: "JSON", extensions: ["json"] }];

async function writeClipboard(text: string): Promise<void> {
  if (typeof navigator === "undefined" || !navigator.clipboard)
    throw new Error("clipboard unavailable");
  await navigator.clipboard.writeText(text);
}

async function confirmEnvironmentDeletion(project: string, environment: string): Promise<boolean> {
  try {
    const { ask } = await import("../plugins/dialog");
    const answer = await ask(
      `Delete the entire "${environment}" config for "${project}"?\n\nThis cannot be undone.`,
      { title: "Delete environment", kind: "warning" },
    );
    return answer === true;
  } catch {
    return false;
  }
}

/** Where the Advanced Edit text came from: a save goes there and nowhere else. */
interface AdvancedOrigin {
  project: string;
  environment: string;
}

export function ConfigsPage() {
  const { session, updateProjects } = useSession();
  const [searchParams, setSearchParams] = useSearchParams();

  // The address is read once on entry; later address changes that the screen did not make
  // (the navigation's Configs entry) keep the current choice.
  const [project, setProject] = useState(() => searchParams.get("project") ?? "");
  const [environment, setEnvironment] = useState(() => searchParams.get("env") ?? "");
  const [config, setConfig] = useState<ConfigView | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState("");
  const [filter, setFilter] = useState("");
  const [copied, setCopied] = useState(false);
  const [toast, setToast] = useState("");
  const [deleting, setDeleting] = useState(false);
  const [advanced, setAdvanced] = useState(false);
  const [advancedText, setAdvancedText] = useState("");
  const [advancedError, setAdvancedError] = useState("");
  const [saving, setSaving] = useState(false);
  // A new value builds the tree afresh (first two levels open); edit replies keep it.
  const [treeGeneration, setTreeGeneration] = useState(0);

  const toastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const advancedOrigin = useRef<AdvancedOrigin | null>(null);
  const lastLoadedChoice = useRef<string | null>(null);

  useEffect(
    () => () => {
      if (toastTimer.current !== null) clearTimeout(toastTimer.current);
      if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    },
    [],
  );

  const showToast = useCallback((text: string) => {
    if (toastTimer.current !== null) clearTimeout(toastTimer.current);
    setToast(text);
    toastTimer.current = setTimeout(() => {
      toastTimer.current = null;
      setToast("");
    }, TOAST_MS);
  }, []);

  const markCopied = useCallback(() => {
    if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    setCopied(true);
    copiedTimer.current = setTimeout(() => {
      copiedTimer.current = null;
      setCopied(false);
    }, COPIED_MS);
  }, []);

  const closeAdvanced = useCallback(() => {
    advancedOrigin.current = null;
    setAdvanced(false);
    setAdvancedText("");
    setAdvancedError("");
  }, []);

  const load = useCallback(async (p: string, e: string) => {
    if (p === "" || e === "") return;
    setLoading(true);
    setError("");
    try {
      const view = await getConfig(p, e);
      setConfig(view);
      setTreeGeneration((g) => g + 1);
    } catch (err) {
      setError(errorText(err, "Failed to load config"));
      setConfig(null);
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    // Keyed on the choice so a repeated effect run (strict mode) does not send a second request.
    const choice = JSON.stringify([project, environment]);
    if (lastLoadedChoice.current === choice) return;
    lastLoadedChoice.current = choice;
    void load(project, environment);
  }, [project, environment, load]);

  if (!session) return null;

  const role = session.user.role;
  const mayEdit = role === "admin" || role === "editor";
  const isAdmin = role === "admin";
  const projectEntry = session.projects.find((p) => p.name === project);
  const exportFileName = `appsettings.${environment}.json`;
  const exportText = config ? JSON.stringify(config.data, null, 2) : "";
  const rememberedFolder = project !== "" ? getExportPath(project) : null;

  const chooseProject = (name: string) => {
    setProject(name);
    setEnvironment("");
    setConfig(null);
    closeAdvanced();
    setSearchParams({ project: name });
  };

  const chooseEnvironment = (name: string) => {
    if (name !== environment) closeAdvanced();
    setEnvironment(name);
    setSearchParams({ project, env: name });
  };

  const copyAll = async () => {
    if (!config) return;
    try {
      await writeClipboard(exportText);
    } catch {
      return;
    }
    markCopied();
  };

  const exportDocument = async (p: string, fileName: string, text: string) => {
    const folder = getExportPath(p);
    const defaultPath = folder ? joinPath(folder, fileName) : fileName;
    try {
      const { save } = await import("../plugins/dialog");
      const chosen = await save({ defaultPath, filters: JSON_FILTERS });
      if (chosen === null || chosen === undefined) return;
      const { writeTextFile } = await import("../plugins/fs");
      await writeTextFile(chosen, text);
      const { folder: chosenFolder } = splitPath(chosen);
      if (chosenFolder !== "") setExportPath(p, chosenFolder);
      showToast(`Exported to ${chosen}`);
    } catch (failure) {
      try {
        await writeClipboard(text);
      } catch {
        setError(errorText(failure, "Unable to export — file system error"));
        return;
      }
      markCopied();
      showToast("Copied to clipboard (file system unavailable)");
    }
  };

  const download = async () => {
    if (!config) return;
    const p = project;
    const fileName = exportFileName;
    const text = exportText;
    const folder = getExportPath(p);
    if (!folder) {
      await exportDocument(p, fileName, text);
      return;
    }
    const target = joinPath(folder, fileName);
    try {
      const { writeTextFile } = await import("../plugins/fs");
      await writeTextFile(target, text);
      showToast(`Downloaded to ${target}`);
    } catch (failure) {
      console.warn("Quick download failed, falling back to Export", failure);
      await exportDocument(p, fileName, text);
    }
  };

  const removeEnvironment = async () => {
    if (!isAdmin || project === "" || environment === "") return;
    const p = project;
    const e = environment;
    if (!(await confirmEnvironmentDeletion(p, e))) return;
    setDeleting(true);
    setError("");
    try {
      const projects = await deleteEnvironment(p, e);
      updateProjects(projects);
      setConfig(null);
      setEnvironment("");
      closeAdvanced();
      setSearchParams({ project: p });
      showToast(`Deleted ${p} / ${e}`);
    } catch (err) {
      setError(errorText(err, "Failed to delete environment"));
    } finally {
      setDeleting(false);
    }
  };

  const editProperty = async (keyPath: string, newValue: string) => {
    if (!config) return;
    try {
      setConfig(await updateProperty(project, environment, keyPath, newValue));
    } catch (err) {
      setError(errorText(err, "Failed to update property"));
    }
  };

  const removeProperty = async (keyPath: string) => {
    if (!config) return;
    setError("");
    try {
      setConfig(await deleteProperty(project, environment, keyPath));
    } catch (err) {
      setError(errorText(err, "Failed to delete property"));
    }
  };

  const openAdvanced = () => {
    if (!config || !mayEdit) return;
    advancedOrigin.current = { project, environment };
    setAdvancedText(JSON.stringify(config.data, null, 2));
    setAdvancedError("");
    setAdvanced(true);
  };

  const cancelAdvanced = () => {
    advancedOrigin.current = null;
    setAdvanced(false);
    setAdvancedError("");
  };

  const saveAdvanced = async () => {
    setAdvancedError("");
    let parsed: unknown;
    try {
      parsed = JSON.parse(advancedText);
    } catch (err) {
      const message = err instanceof Error ? err.message : "";
      setAdvancedError(message ? `Invalid JSON: ${message}` : "Invalid JSON");
      return;
    }
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
      setAdvancedError("Top-level must be a JSON object");
      return;
    }
    const origin = advancedOrigin.current;
    if (!origin) return;
    setSaving(true);
    try {
      const view = await updateConfigRaw(origin.project, origin.environment, advancedText);
      // A new choice while the save was under way closed the editor; its reply belongs to a
      // document that is no longer on screen.
      if (advancedOrigin.current !== origin) return;
      advancedOrigin.current = null;
      setConfig(view);
      setTreeGeneration((g) => g + 1);
      setAdvanced(false);
    } catch (err) {
      if (advancedOrigin.current === origin)
        setAdvancedError(errorText(err, "Failed to save config"));
    } finally {
      setSaving(false);
    }
  };

  const showPrompt = !config && !loading && error === "" && (project === "" || environment === "");
  const documentShown = config !== null && !loading;

  // The toast sits under the action row; with no document on screen (after deleting the
  // environment) it stands on its own, so the confirmation is still seen.
  const toastLine =
    toast !== "" ? (
      <div
        role="status"
        className="flex animate-fade-in items-center gap-2 rounded-lg border border-success/30 bg-success/10 px-3 py-2 text-sm text-success"
      >
        <Check size={15} className="shrink-0" aria-hidden="true" />
        <span className="min-w-0 truncate font-mono text-xs" title={toast}>
          {toast}
        </span>
      </div>
    ) : null;

  return (
    <div className="flex h-full min-w-0 flex-1 flex-col overflow-y-auto">
      <PageHeader title="Configs" />

      <div className="flex flex-col gap-6 px-8 py-6">
        <section className="flex flex-col gap-4">
          <div>
            <div className="mb-2 text-xs font-semibold uppercase tracking-wider text-vault-500">
              Project
            </div>
            <div className="flex flex-wrap gap-2">
              {session.projects.map((p) => {
                const chosen = p.name === project;
                return (
                  <button
                    key={p.name}
                    type="button"
                    aria-pressed={chosen}
                    onClick={() => chooseProject(p.name)}
                    className={`rounded-lg border px-3.5 py-1.5 text-sm font-medium transition-all ${
                      chosen
                        ? "border-accent/40 bg-accent/15 text-accent shadow-[0_0_12px_rgba(232,168,56,0.15)]"
                        : "border-vault-700 bg-vault-900 text-vault-300 hover:border-vault-600 hover:text-vault-100"
                    }`}
                  >
                    {p.name}
                  </button>
                );
              })}
            </div>
          </div>

          {projectEntry && (
            <div>
              <div className="mb-2 text-xs font-semibold uppercase tracking-wider text-vault-500">
                Environment
              </div>
              <div className="flex flex-wrap gap-2">
                {sortEnvironments(projectEntry.environments).map((env) => (
                  <EnvironmentBadge
                    key={env.name}
                    name={env.name}
                    propertyCount={env.property_count}
                    selected={env.name === environment}
                    locked={!canOpenEnvironment(role, env.name)}
                    onClick={() => chooseEnvironment(env.name)}
                  />
                ))}
              </div>
            </div>
          )}
        </section>

        {loading && (
          <div
            className="flex items-center justify-center py-20"
            role="status"
            aria-label="Loading config"
          >
            <RefreshCw size={24} className="animate-spin text-accent" />
          </div>
        )}

        {error !== "" && (
          <div
            role="alert"
            className="flex animate-fade-in items-start gap-3 rounded-xl border border-danger/30 bg-danger/10 px-4 py-3 text-sm text-danger"
          >
            <CircleAlert size={18} className="mt-0.5 shrink-0" aria-hidden="true" />
            <span className="min-w-0 break-words">{error}</span>
          </div>
        )}

        {!documentShown && !loading && toastLine}

        {config && documentShown && (
          <section className="flex animate-fade-in flex-col gap-3">
            <div className="flex flex-wrap items-center justify-between gap-3">
              <div className="flex items-baseline gap-3">
                <span className="text-sm text-vault-200">
                  <span className="font-bold text-vault-50">{config.property_count}</span>{" "}
                  properties
                </span>
                <span className="text-xs text-vault-500">
                  Updated {new Date(config.updated_at).toLocaleString()}
                </span>
              </div>
              <div className="flex flex-wrap items-center gap-2">
                <label className="relative flex items-center">
                  <Search
                    size={14}
                    className="pointer-events-none absolute left-2.5 text-vault-500"
                    aria-hidden="true"
                  />
                  <input
                    type="text"
                    value={filter}
                    onChange={(e) => setFilter(e.target.value)}
                    placeholder="Filter properties..."
                    spellCheck={false}
                    className="w-56 rounded-lg border border-vault-700 bg-vault-900 py-1.5 pl-8 pr-3 text-sm text-vault-100 placeholder-vault-500 outline-none transition-all focus:border-accent/60 focus:ring-2 focus:ring-accent/15"
                  />
                </label>
                {mayEdit && !advanced && (
                  <ToolbarButton
                    title="Advanced edit — replace the whole config at once"
                    onClick={openAdvanced}
                  >
                    <CodeXml size={15} aria-hidden="true" />
                    <span>Advanced</span>
                  </ToolbarButton>
                )}
                <ToolbarButton title="Copy all as JSON" onClick={() => void copyAll()}>
                  {copied ? (
                    <Check size={15} className="text-success" aria-hidden="true" />
                  ) : (
                    <Copy size={15} aria-hidden="true" />
                  )}
                </ToolbarButton>
                <ToolbarButton
                  title={
                    rememberedFolder
                      ? `Download (quick save to ${rememberedFolder})`
                      : "Download — pick a save location on first use"
                  }
                  onClick={() => void download()}
                >
                  <Download size={15} aria-hidden="true" />
                </ToolbarButton>
                <ToolbarButton
                  title="Export — choose folder and filename"
                  onClick={() => void exportDocument(project, exportFileName, exportText)}
                >
                  <Share2 size={15} aria-hidden="true" />
                  <span>Export</span>
                </ToolbarButton>
                <ToolbarButton title="Refresh" onClick={() => void load(project, environment)}>
                  <RefreshCw size={15} aria-hidden="true" />
                </ToolbarButton>
                {isAdmin && (
                  <button
                    type="button"
                    title={`Delete entire "${environment}" config — cannot be undone`}
                    disabled={deleting}
                    onClick={() => void removeEnvironment()}
                    className="flex items-center gap-1.5 rounded-lg border border-danger/30 bg-danger/5 px-2.5 py-1.5 text-sm text-danger transition-all hover:bg-danger/15 disabled:cursor-not-allowed disabled:opacity-50"
                  >
                    <Trash2 size={15} aria-hidden="true" />
                  </button>
                )}
              </div>
            </div>

            {toastLine}

            {advanced ? (
              <div className="flex flex-col gap-3 rounded-xl border border-accent/40 bg-vault-900/80 p-4 shadow-[0_0_24px_rgba(232,168,56,0.08)]">
                <div className="flex flex-wrap items-center justify-between gap-3">
                  <div className="flex items-center gap-2 text-sm">
                    <CodeXml size={16} className="text-accent" aria-hidden="true" />
                    <span className="font-semibold text-vault-50">Advanced Edit</span>
                    <span className="text-vault-500">
                      — full JSON replace. Add, rename, restructure, or bulk-remove properties.
                    </span>
                  </div>
                  <div className="flex items-center gap-2">
                    <button
                      type="button"
                      disabled={saving}
                      onClick={cancelAdvanced}
                      className="flex items-center gap-1.5 rounded-lg border border-vault-700 px-3 py-1.5 text-sm text-vault-300 transition-all hover:bg-vault-800 hover:text-vault-100 disabled:cursor-not-allowed disabled:opacity-50"
                    >
                      <X size={15} aria-hidden="true" />
                      Cancel
                    </button>
                    <button
                      type="button"
                      disabled={saving}
                      onClick={() => void saveAdvanced()}
                      className="flex items-center gap-1.5 rounded-lg bg-gradient-to-r from-accent to-accent-dark px-3 py-1.5 text-sm font-semibold text-vault-950 shadow-lg shadow-accent/20 transition-all hover:from-accent-light hover:to-accent disabled:cursor-not-allowed disabled:opacity-60"
                    >
                      <Save size={15} aria-hidden="true" />
                      {saving ? "Saving..." : "Save"}
                    </button>
                  </div>
                </div>
                {advancedError !== "" && (
                  <div
                    role="alert"
                    className="rounded-lg border border-danger/30 bg-danger/10 px-3 py-2 font-mono text-xs text-danger"
                  >
                    {advancedError}
                  </div>
                )}
                <textarea
                  aria-label="Config JSON"
                  value={advancedText}
                  onChange={(e) => setAdvancedText(e.target.value)}
                  spellCheck={false}
                  className="h-[max(300px,calc(100vh-380px))] w-full resize-none rounded-lg border border-vault-700 bg-vault-950 p-4 font-mono text-sm leading-relaxed text-vault-100 outline-none transition-all focus:border-accent/60 focus:ring-2 focus:ring-accent/15"
                />
                <p className="text-xs text-vault-500">
                  Tip: the root must be a JSON object. Changes apply to{" "}
                  <span className="text-vault-300">
                    {project} / {environment}
                  </span>
                  .
                </p>
              </div>
            ) : (
              <div className="max-h-[calc(100vh-320px)] overflow-auto rounded-xl border border-vault-800 bg-vault-900/60 p-4">
                <JsonTree
                  key={treeGeneration}
                  data={config.data}
                  editable={mayEdit}
                  onEdit={(keyPath, text) => void editProperty(keyPath, text)}
                  onDelete={(keyPath) => void removeProperty(keyPath)}
                  searchHighlight={filter}
                />
              </div>
            )}
          </section>
        )}

        {showPrompt && (
          <div className="flex flex-col items-center justify-center gap-3 py-20 text-center text-vault-500">
            <FolderKey size={36} className="text-vault-700" aria-hidden="true" />
            <p className="text-sm">Select a project and environment to view configs</p>
          </div>
        )}
      </div>
    </div>
  );
}

function ToolbarButton({
  title,
  onClick,
  children,
}: {
  title: string;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={title}
      onClick={onClick}
      className="flex items-center gap-1.5 rounded-lg border border-vault-700 bg-vault-900 px-2.5 py-1.5 text-sm text-vault-300 transition-all hover:border-vault-600 hover:bg-vault-800 hover:text-vault-100"
    >
      {children}
    </button>
  );
}
