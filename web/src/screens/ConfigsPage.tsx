import { useCallback, useEffect, useRef, useState } from "react";
import { useSearchParams } from "react-router-dom";
import { Check, FolderKey, RefreshCw } from "lucide-react";
import { JsonTree } from "../components/JsonTree";
import { Notice } from "../components/Notice";
import { PageHeader } from "../components/PageHeader";
import { useSession } from "../lib/session";
import { deleteEnvironment, deleteProperty, getConfig, updateProperty } from "../lib/commands";
import { writeClipboard } from "../lib/clipboard";
import { confirmAction } from "../lib/confirm";
import { getExportPath } from "../lib/storage";
import { runCommand, useCommand } from "../lib/useCommand";
import { useTimedValue } from "../lib/useTimedValue";
import type { ConfigView } from "../lib/types";
import { AdvancedEditor } from "./configs/AdvancedEditor";
import { DocumentPanel } from "./configs/DocumentPanel";
import { ProjectPicker } from "./configs/ProjectPicker";
import { useAdvancedEdit } from "./configs/useAdvancedEdit";
import { useDocumentExport } from "./configs/useDocumentExport";

const TOAST_MS = 4000;
const COPIED_MS = 2000;

export function ConfigsPage() {
  const { session, updateProjects } = useSession();
  const [searchParams, setSearchParams] = useSearchParams();

  // The address is read once on entry; later address changes that the screen did not make
  // (the navigation's Configs entry) keep the current choice.
  const [project, setProject] = useState(() => searchParams.get("project") ?? "");
  const [environment, setEnvironment] = useState(() => searchParams.get("env") ?? "");
  const [config, setConfig] = useState<ConfigView | null>(null);
  const [error, setError] = useState("");
  const { busy: loading, run: runLoad } = useCommand(setError);
  const deleteCommand = useCommand(setError);
  const deleting = deleteCommand.busy;
  const [filter, setFilter] = useState("");
  // A new value builds the tree afresh (first two levels open); edit replies keep it.
  const [treeGeneration, setTreeGeneration] = useState(0);
  const [toast, showToast] = useTimedValue("", TOAST_MS);
  const [copied, setCopied] = useTimedValue(false, COPIED_MS);
  const markCopied = useCallback(() => setCopied(true), [setCopied]);

  const showDocument = useCallback((view: ConfigView) => {
    setConfig(view);
    setTreeGeneration((g) => g + 1);
  }, []);
  const advanced = useAdvancedEdit(showDocument);
  const { download, exportDocument } = useDocumentExport({
    showToast,
    markCopied,
    showError: setError,
  });

  const lastLoadedChoice = useRef<string | null>(null);

  const load = useCallback(
    async (p: string, e: string) => {
      if (p === "" || e === "") return;
      setError("");
      await runLoad(() => getConfig(p, e), {
        fallback: "Failed to load config",
        onSuccess: showDocument,
        onFailure: () => setConfig(null),
      });
    },
    [showDocument, runLoad],
  );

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
  const exportFileName = `appsettings.${environment}.json`;
  // The document's text is written out only when it is copied or exported: at a few thousand keys
  // it costs more than the rest of a render.
  const exportText = () => (config ? JSON.stringify(config.data, null, 2) : "");

  const chooseProject = (name: string) => {
    setProject(name);
    setEnvironment("");
    setConfig(null);
    advanced.close();
    setSearchParams({ project: name });
  };

  const chooseEnvironment = (name: string) => {
    if (name !== environment) advanced.close();
    setEnvironment(name);
    setSearchParams({ project, env: name });
  };

  const copyAll = async () => {
    if (!config) return;
    try {
      await writeClipboard(exportText());
    } catch {
      return;
    }
    markCopied();
  };

  const removeEnvironment = async () => {
    if (!isAdmin || project === "" || environment === "") return;
    const p = project;
    const e = environment;
    const question = `Delete the entire "${e}" config for "${p}"?\n\nThis cannot be undone.`;
    if (!(await confirmAction(question, "Delete environment"))) return;
    setError("");
    await deleteCommand.run(() => deleteEnvironment(p, e), {
      fallback: "Failed to delete environment",
      onSuccess: (projects) => {
        updateProjects(projects);
        setConfig(null);
        setEnvironment("");
        advanced.close();
        setSearchParams({ project: p });
        showToast(`Deleted ${p} / ${e}`);
      },
    });
  };

  const editProperty = async (keyPath: string, newValue: string) => {
    if (!config) return;
    await runCommand(() => updateProperty(project, environment, keyPath, newValue), {
      showError: setError,
      fallback: "Failed to update property",
      onSuccess: setConfig,
    });
  };

  const removeProperty = async (keyPath: string) => {
    if (!config) return;
    setError("");
    await runCommand(() => deleteProperty(project, environment, keyPath), {
      showError: setError,
      fallback: "Failed to delete property",
      onSuccess: setConfig,
    });
  };

  const showPrompt = !config && !loading && error === "" && (project === "" || environment === "");
  const documentShown = config !== null && !loading;

  // The toast floats under the action row, over the top of the tree; with no document on screen
  // (after deleting the environment) it floats at the top of the empty area, so the confirmation
  // is still seen. It takes no room of its own, so nothing moves when it comes and goes.
  const toastLine =
    toast !== "" ? (
      <div className="absolute inset-x-0 top-0 z-20 animate-fade-in rounded-lg bg-vault-950 shadow-lg shadow-black/20">
        <div
          role="status"
          className="flex items-center gap-2 rounded-lg border border-success/30 bg-success/10 px-3 py-2 text-sm text-success"
        >
          <Check size={15} className="shrink-0" aria-hidden="true" />
          <span className="min-w-0 truncate font-mono text-xs" title={toast}>
            {toast}
          </span>
        </div>
      </div>
    ) : null;

  return (
    // The pane does not scroll: the picker keeps its height and the document (the tree or the
    // editor) takes what is left, scrolling inside itself. The pane only scrolls when the window is
    // too short for even the least height of the document.
    <div className="flex h-full min-w-0 flex-1 flex-col overflow-hidden">
      <PageHeader title="Configs" />

      <div className="flex min-h-0 flex-1 flex-col gap-6 overflow-y-auto px-8 py-6">
        <ProjectPicker
          projects={session.projects}
          project={project}
          environment={environment}
          role={role}
          onProject={chooseProject}
          onEnvironment={chooseEnvironment}
        />

        {/* The tree scrolls inside its box, which takes the height left; the editor has a least
            height of its own, and under it a short window scrolls the pane instead. */}
        <div className={`relative flex flex-1 flex-col gap-6 ${advanced.open ? "" : "min-h-0"}`}>
          {loading && (
            <div
              className="flex shrink-0 items-center justify-center py-20"
              role="status"
              aria-label="Loading config"
            >
              <RefreshCw size={24} className="animate-spin text-accent" />
            </div>
          )}

          {error !== "" && (
            <Notice tone="error" className="shrink-0 animate-fade-in">
              {error}
            </Notice>
          )}

          {!documentShown && !loading && toastLine}

          {config && documentShown && (
            <DocumentPanel
              config={config}
              environment={environment}
              filter={filter}
              onFilter={setFilter}
              copied={copied}
              rememberedFolder={project !== "" ? getExportPath(project) : null}
              deleting={deleting}
              toast={toastLine}
              actions={{
                onAdvanced: mayEdit
                  ? () => advanced.start(project, environment, config.data)
                  : undefined,
                advancedOpen: advanced.open,
                onCopy: () => void copyAll(),
                onDownload: () => void download(project, exportFileName, exportText()),
                onExport: () => void exportDocument(project, exportFileName, exportText()),
                onRefresh: () => void load(project, environment),
                onDelete: isAdmin ? () => void removeEnvironment() : undefined,
              }}
            >
              {advanced.open ? (
                <AdvancedEditor edit={advanced} project={project} environment={environment} />
              ) : (
                // The pane's painting is kept to its own box: its content is as tall as every row
                // of the document, and without that the panel's fade-in paints it whole.
                <div className="min-h-[8rem] flex-1 overflow-auto rounded-xl border border-vault-800 bg-vault-900/60 p-4 [contain:paint]">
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
            </DocumentPanel>
          )}

          {showPrompt && (
            <div className="flex flex-col items-center justify-center gap-3 py-20 text-center text-vault-500">
              <FolderKey size={36} className="text-vault-700" aria-hidden="true" />
              <p className="text-sm">Select a project and environment to view configs</p>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
