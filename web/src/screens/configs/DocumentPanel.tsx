import type { ReactNode } from "react";
import { Check, CodeXml, Copy, Download, RefreshCw, Search, Share2, Trash2 } from "lucide-react";
import { Button } from "../../components/Button";
import type { ConfigView } from "../../lib/types";

/** What the action row can do; each is shown as the user's role and the screen's state allow. */
export interface DocumentActions {
  onAdvanced?: () => void; // absent for roles that may not edit
  advancedOpen: boolean; // the editor is open: the Advanced button is not shown
  onCopy: () => void;
  onDownload: () => void;
  onExport: () => void;
  onRefresh: () => void;
  onDelete?: () => void; // admins only
}

/**
 * The loaded document: its action row (count, last update, filter and actions) and, under it, the
 * tree or the Advanced editor given as `children`, which takes the height left in the pane. The
 * toast floats over the top of that area, so nothing moves when it comes and goes.
 */
export function DocumentPanel({
  config,
  environment,
  filter,
  onFilter,
  copied,
  rememberedFolder,
  deleting,
  toast,
  actions,
  children,
}: {
  config: ConfigView;
  environment: string;
  filter: string;
  onFilter: (text: string) => void;
  copied: boolean;
  rememberedFolder: string | null;
  deleting: boolean;
  toast: ReactNode;
  actions: DocumentActions;
  children: ReactNode;
}) {
  return (
    <section
      className={`flex flex-1 animate-fade-in flex-col gap-3 ${actions.advancedOpen ? "" : "min-h-0"}`}
    >
      <div className="flex shrink-0 flex-wrap items-center justify-between gap-x-3 gap-y-2">
        <div className="flex items-baseline gap-3 whitespace-nowrap">
          <span className="text-sm text-vault-200">
            <span className="font-bold text-vault-50">{config.property_count}</span> properties
          </span>
          <span className="text-xs text-vault-500">
            Updated {new Date(config.updated_at).toLocaleString()}
          </span>
        </div>
        <div className="ml-auto flex min-w-0 items-center gap-2">
          <label className="relative flex min-w-[7rem] shrink items-center">
            <Search
              size={14}
              className="pointer-events-none absolute left-2.5 text-vault-500"
              aria-hidden="true"
            />
            <input
              type="text"
              value={filter}
              onChange={(e) => onFilter(e.target.value)}
              placeholder="Filter properties..."
              spellCheck={false}
              className="w-56 min-w-0 shrink rounded-lg border border-vault-700 bg-vault-900 py-1.5 pl-8 pr-3 text-sm text-vault-100 placeholder-vault-500 outline-none transition-all focus:border-accent/60 focus:ring-2 focus:ring-accent/15"
            />
          </label>
          {actions.onAdvanced &&
            (actions.advancedOpen ? (
              // While the editor is open the button is gone but keeps its room, so that the row
              // neither wraps nor unwraps and nothing under it moves.
              <span aria-hidden="true" className="invisible">
                <Button tabIndex={-1}>
                  <CodeXml size={15} />
                  <span>Advanced</span>
                </Button>
              </span>
            ) : (
              <Button
                title="Advanced edit — replace the whole config at once"
                onClick={actions.onAdvanced}
              >
                <CodeXml size={15} aria-hidden="true" />
                <span>Advanced</span>
              </Button>
            ))}
          <Button title="Copy all as JSON" onClick={actions.onCopy}>
            {copied ? (
              <Check size={15} className="text-success" aria-hidden="true" />
            ) : (
              <Copy size={15} aria-hidden="true" />
            )}
          </Button>
          <Button
            title={
              rememberedFolder
                ? `Download (quick save to ${rememberedFolder})`
                : "Download — pick a save location on first use"
            }
            onClick={actions.onDownload}
          >
            <Download size={15} aria-hidden="true" />
          </Button>
          <Button title="Export — choose folder and filename" onClick={actions.onExport}>
            <Share2 size={15} aria-hidden="true" />
            <span>Export</span>
          </Button>
          <Button title="Refresh" onClick={actions.onRefresh}>
            <RefreshCw size={15} aria-hidden="true" />
          </Button>
          {actions.onDelete && (
            <Button
              variant="danger"
              title={`Delete entire "${environment}" config — cannot be undone`}
              disabled={deleting}
              onClick={actions.onDelete}
            >
              <Trash2 size={15} aria-hidden="true" />
            </Button>
          )}
        </div>
      </div>

      <div className={`relative flex flex-1 flex-col ${actions.advancedOpen ? "" : "min-h-0"}`}>
        {toast}
        {children}
      </div>
    </section>
  );
}
