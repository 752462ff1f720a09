import { FileJson, FolderOpen, LoaderCircle, Upload } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { AdminRequired } from "../components/AdminRequired";
import { fieldClass, labelClass } from "../components/TextField";
import { Notice } from "../components/Notice";
import { Page } from "../components/Page";
import { SuggestedField } from "../components/SuggestedField";
import { getSession, storeConfig } from "../lib/commands";
import { useSession } from "../lib/session";
import { runCommand, useCommand } from "../lib/useCommand";
import type { ProjectMeta } from "../lib/types";

const STANDARD_ENVIRONMENTS = ["Development", "UAT", "Staging", "Production"];

const JSON_PLACEHOLDER = `{
  "appsettings": {
    "ConnectionString": "Server=db.internal;Database=payments",
    "ClientId": "payments-api",
    "LogLevel": "Information"
  }
}`;

/**
 * What the two name boxes offer: the vault's project names, and its environment names followed by
 * the usual four, each text once (letter case counts, so "development" does not hide "Development").
 */
export function importSuggestions(projects: readonly ProjectMeta[]): {
  projects: string[];
  environments: string[];
} {
  const projectNames = [...new Set(projects.map((p) => p.name))];
  const environments = new Set<string>();
  for (const project of projects) {
    for (const env of project.environments) environments.add(env.name);
  }
  for (const name of STANDARD_ENVIRONMENTS) environments.add(name);
  return { projects: projectNames, environments: [...environments] };
}

function parses(text: string): boolean {
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}

/** The last part of a path after its last "/" or "\" (empty when the path ends in one). */
function fileNameOf(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(cut + 1);
}

export function ImportPage() {
  const { session, updateProjects } = useSession();
  const [project, setProject] = useState("");
  const [environment, setEnvironment] = useState("");
  const [jsonText, setJsonText] = useState("");
  const [fileName, setFileName] = useState("");
  const [error, setError] = useState("");
  const storeCommand = useCommand(setError);
  const busy = storeCommand.busy;
  const [success, setSuccess] = useState("");
  const storeButton = useRef<HTMLButtonElement | null>(null);

  // The success box appears above the button; the pane follows so the button stays in view, with
  // the card's padding and border and the pane's own padding under it (the button's scroll margin).
  useEffect(() => {
    if (success !== "") storeButton.current?.scrollIntoView?.({ block: "nearest" });
  }, [success]);

  if (!session) return null;

  if (session.user.role !== "admin")
    return <AdminRequired detail="Only admins can import config files" />;

  const suggestions = importSuggestions(session.projects);

  const chooseFile = async () => {
    let path: string;
    let text: string;
    try {
      const { open } = await import("../plugins/dialog");
      const selected = await open({
        multiple: false,
        filters: [{ name: "JSON", extensions: ["json"] }],
      });
      const chosen = Array.isArray(selected) ? selected[0] : selected;
      if (typeof chosen !== "string") return;
      path = chosen;
      const { readTextFile } = await import("../plugins/fs");
      text = await readTextFile(path);
    } catch {
      console.error("File dialog not available");
      return;
    }
    if (!parses(text)) {
      setError("File is not valid JSON");
      return;
    }
    setJsonText(text);
    setFileName(fileNameOf(path));
    setError("");
  };

  const onJsonInput = (text: string) => {
    setJsonText(text);
    if (parses(text)) setError("");
    else if (text.trim() !== "") setError("Invalid JSON — please fix before importing");
  };

  const store = async () => {
    const projectName = project.trim();
    const environmentName = environment.trim();
    if (projectName === "") return setError("Project name is required");
    if (environmentName === "") return setError("Environment name is required");
    if (jsonText.trim() === "") return setError("Paste or select a JSON config file");
    if (!parses(jsonText)) return setError("Invalid JSON");

    setError("");
    setSuccess("");
    await storeCommand.run(() => storeConfig(projectName, environmentName, jsonText), {
      fallback: "Failed to store config",
      onSuccess: async (result) => {
        setSuccess(
          `Stored ${result.property_count} properties for ${result.project} / ${result.environment}`,
        );
        // The document is stored; a list that could not be refreshed only shows it later.
        await runCommand(getSession, {
          onSuccess: (refreshed) => {
            if (refreshed) updateProjects(refreshed.projects);
          },
        });
        setJsonText("");
        setFileName("");
      },
    });
  };

  return (
    <Page title="Import Config">
      <div className="mx-auto max-w-2xl">
        <div className="space-y-6 rounded-2xl border border-vault-800 bg-vault-900/60 p-7 shadow-xl shadow-black/10">
          <SuggestedField
            id="import-project"
            label="Project Name"
            listId="project-suggestions"
            value={project}
            onChange={setProject}
            placeholder="e.g. PaymentAPI"
            suggestions={suggestions.projects}
          />

          <SuggestedField
            id="import-environment"
            label="Environment"
            listId="env-suggestions"
            value={environment}
            onChange={setEnvironment}
            placeholder="e.g. Production, Development, UAT, Staging"
            suggestions={suggestions.environments}
          />

          <div>
            <span className={labelClass}>Config File</span>
            <button
              type="button"
              onClick={() => void chooseFile()}
              className="group flex w-full items-center justify-center gap-3 rounded-xl border-2 border-dashed border-vault-700 bg-vault-950/40 px-4 py-6 text-sm text-vault-300 transition-all hover:border-accent/50 hover:bg-accent/5 hover:text-vault-100"
            >
              {fileName !== "" ? (
                <>
                  <FileJson size={22} className="text-accent" aria-hidden="true" />
                  <span className="truncate font-mono text-vault-100">{fileName}</span>
                </>
              ) : (
                <>
                  <FolderOpen
                    size={22}
                    className="text-vault-500 transition-colors group-hover:text-accent"
                    aria-hidden="true"
                  />
                  Click to select a JSON file
                </>
              )}
            </button>
            <p className="my-3 text-center text-xs text-vault-500">— or paste JSON directly —</p>
            <textarea
              aria-label="JSON content"
              rows={10}
              spellCheck={false}
              // JSON reads line by line: a long value scrolls sideways rather than breaking in two.
              wrap="off"
              value={jsonText}
              onChange={(e) => onJsonInput(e.target.value)}
              placeholder={JSON_PLACEHOLDER}
              className={`${fieldClass} resize-y overflow-auto whitespace-pre font-mono text-[13px] leading-relaxed`}
            />
          </div>

          {error !== "" && <Notice tone="error">{error}</Notice>}
          {success !== "" && <Notice tone="success">{success}</Notice>}

          <button
            ref={storeButton}
            type="button"
            onClick={() => void store()}
            disabled={busy}
            className="flex w-full scroll-mb-16 items-center justify-center gap-2 rounded-xl bg-gradient-to-br from-accent to-accent-dark px-4 py-3 text-sm font-semibold text-vault-950 shadow-lg shadow-accent/20 transition-all hover:from-accent-light hover:to-accent disabled:cursor-not-allowed disabled:opacity-60 disabled:shadow-none"
          >
            {busy ? (
              <LoaderCircle size={18} className="animate-spin" aria-hidden="true" />
            ) : (
              <Upload size={18} aria-hidden="true" />
            )}
            {busy ? "Encrypting & Storing..." : "Store Config"}
          </button>
        </div>
      </div>
    </Page>
  );
}
