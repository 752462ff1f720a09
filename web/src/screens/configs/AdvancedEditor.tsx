import { CodeXml, Save, X } from "lucide-react";
import { Button } from "../../components/Button";
import { Notice } from "../../components/Notice";
import type { AdvancedEdit } from "./useAdvancedEdit";

/** The editor that replaces the tree while Advanced Edit is open: the whole document as JSON. */
export function AdvancedEditor({
  edit,
  project,
  environment,
}: {
  edit: AdvancedEdit;
  project: string;
  environment: string;
}) {
  return (
    // The box is at least as tall as its content, so that a short window scrolls the pane to the
    // editor's full height rather than squeezing the text area.
    <div className="flex flex-1 flex-col gap-3 rounded-xl border border-accent/40 bg-vault-900/80 p-4 shadow-[0_0_24px_rgba(232,168,56,0.08)]">
      <div className="flex shrink-0 flex-col gap-1">
        {/* The heading and its two buttons keep one line at the narrowest window; the note under
            them may wrap. */}
        <div className="flex items-center justify-between gap-3">
          <div className="flex min-w-0 items-center gap-2 whitespace-nowrap text-sm">
            <CodeXml size={16} className="shrink-0 text-accent" aria-hidden="true" />
            <span className="font-semibold text-vault-50">Advanced Edit</span>
          </div>
          <div className="flex shrink-0 items-center gap-2">
            <Button variant="secondary" disabled={edit.saving} onClick={edit.cancel}>
              <X size={15} aria-hidden="true" />
              Cancel
            </Button>
            <Button variant="primary" disabled={edit.saving} onClick={() => void edit.save()}>
              <Save size={15} aria-hidden="true" />
              {edit.saving ? "Saving..." : "Save"}
            </Button>
          </div>
        </div>
        <p className="text-sm text-vault-500">
          — full JSON replace. Add, rename, restructure, or bulk-remove properties.
        </p>
      </div>
      {edit.error !== "" && (
        <Notice tone="error" line className="shrink-0">
          {edit.error}
        </Notice>
      )}
      <textarea
        aria-label="Config JSON"
        value={edit.text}
        onChange={(e) => edit.setText(e.target.value)}
        spellCheck={false}
        // JSON reads line by line: a long value scrolls sideways rather than breaking in two.
        wrap="off"
        className="min-h-[240px] w-full flex-1 resize-none overflow-auto whitespace-pre rounded-lg border border-vault-700 bg-vault-950 p-4 font-mono text-sm leading-relaxed text-vault-100 outline-none transition-all focus:border-accent/60 focus:ring-2 focus:ring-accent/15"
      />
      <p className="shrink-0 text-xs text-vault-500">
        Tip: the root must be a JSON object. Changes apply to{" "}
        <span className="text-vault-300">
          {project} / {environment}
        </span>
        .
      </p>
    </div>
  );
}
