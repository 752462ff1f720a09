import { memo, type FocusEvent, type KeyboardEvent, type MouseEvent } from "react";
import { Check, ChevronDown, ChevronRight, Copy, Pencil, Trash2 } from "lucide-react";

import { writeClipboard } from "../../lib/clipboard";
import { confirmAction } from "../../lib/confirm";
import { formatLeafValue, plainText, type TreeRow } from "./rowModel";

// Every row has the same height, so the rows in view follow from the scroll position alone and a
// document of any size puts only a screenful of rows (and a margin) into the page.
export const ROW_HEIGHT = 28;
const INDENT_REM = 1.5;
// The guide line of each level above a row, where the nested branches draw their left border: one
// pixel in the palette's 700, a quarter rem into each level's indent. Drawn as the row's own
// background, so a row deep down has no more elements than one at the top.
const GUIDE_LINES = `repeating-linear-gradient(to right, transparent 0 0.25rem, rgb(var(--vault-700)) 0.25rem calc(0.25rem + 1px), transparent calc(0.25rem + 1px) ${INDENT_REM}rem)`;

/** Whether the element's focus came by the keyboard (the engine shows its focus ring). */
function focusVisible(element: Element): boolean {
  try {
    return element.matches(":focus-visible");
  } catch {
    return true;
  }
}

export interface JsonTreeRowProps {
  row: TreeRow;
  editable: boolean;
  onEdit?: (keyPath: string, newValue: string) => void;
  onDelete?: (keyPath: string) => void;
  marked: boolean;
  /** The edit box's text while the box is open. */
  editText: string | undefined;
  copied: boolean;
  /** Pointed at or holding the focus: the row shows its actions. */
  active: boolean;
  focusOnMount: { current: string | null };
  onToggle: (row: TreeRow) => void;
  onStartEdit: (row: TreeRow) => void;
  onEditText: (id: string, text: string) => void;
  onStopEdit: (id: string) => void;
  onCopied: (id: string) => void;
  onPoint: (id: string, inside: boolean) => void;
  onFocusWithin: (id: string, inside: boolean, actions: boolean) => void;
}

// A row draws again only when what it shows has changed: the list of rows is made anew on every
// opening, closing or edit, but most rows of a screen stay as they were.
function sameRow(a: JsonTreeRowProps, b: JsonTreeRowProps): boolean {
  return (
    a.row.id === b.row.id &&
    a.row.value === b.row.value &&
    a.row.open === b.row.open &&
    a.row.size === b.row.size &&
    a.row.keyPath === b.row.keyPath &&
    a.row.depth === b.row.depth &&
    a.editable === b.editable &&
    a.onEdit === b.onEdit &&
    a.onDelete === b.onDelete &&
    a.marked === b.marked &&
    a.editText === b.editText &&
    a.copied === b.copied &&
    a.active === b.active &&
    a.focusOnMount === b.focusOnMount &&
    a.onToggle === b.onToggle &&
    a.onStartEdit === b.onStartEdit &&
    a.onEditText === b.onEditText &&
    a.onStopEdit === b.onStopEdit &&
    a.onCopied === b.onCopied &&
    a.onPoint === b.onPoint &&
    a.onFocusWithin === b.onFocusWithin
  );
}

/** One node's row; its children, when open, are rows of their own below it. */
export const JsonTreeRow = memo(function JsonTreeRow({
  row,
  editable,
  onEdit,
  onDelete,
  marked,
  editText,
  copied,
  active,
  focusOnMount,
  onToggle,
  onStartEdit,
  onEditText,
  onStopEdit,
  onCopied,
  onPoint,
  onFocusWithin,
}: JsonTreeRowProps) {
  const { id, name, value, depth, keyPath } = row;
  const canDelete = editable && onDelete !== undefined && keyPath !== "";

  // Every node below the root is a member or an element, so it shows a name, "" when empty.
  const nameChip =
    depth > 0 ? (
      <span
        className={`shrink-0 rounded px-0.5 text-blue-300 transition-colors ${marked ? "bg-accent/30 ring-1 ring-accent/50" : ""}`}
        data-marked={marked ? "true" : undefined}
      >
        {name !== "" ? name : '""'}
      </span>
    ) : null;

  const requestDelete = async () => {
    if (!onDelete || keyPath === "") return;
    const question = `Remove "${keyPath}" from this config? This cannot be undone.`;
    if (await confirmAction(question, "Remove property")) onDelete(keyPath);
  };

  const outer = {
    className: "relative",
    style: {
      height: ROW_HEIGHT,
      paddingLeft: `${depth * INDENT_REM}rem`,
      ...(depth > 0 && {
        backgroundImage: GUIDE_LINES,
        backgroundSize: `${depth * INDENT_REM}rem 100%`,
        backgroundRepeat: "no-repeat",
      }),
    },
    "data-keypath": keyPath,
  };
  // The row's own line: pointing at it or moving the focus into it brings its actions.
  const line = {
    onMouseEnter: () => onPoint(id, true),
    onMouseLeave: () => onPoint(id, false),
    // A click on the line focuses it too; only the keyboard's focus there keeps the actions, as the
    // focus of an action itself does.
    onFocus: (e: FocusEvent) => {
      onFocusWithin(id, true, e.target !== e.currentTarget || focusVisible(e.currentTarget));
    },
    onBlur: (e: FocusEvent) => {
      if (!e.currentTarget.contains(e.relatedTarget as Node | null))
        onFocusWithin(id, false, false);
    },
  };

  if (row.container) {
    const onDeleteClick = (e: MouseEvent) => {
      e.stopPropagation();
      void requestDelete();
    };
    return (
      <div {...outer}>
        <div
          {...line}
          role="button"
          tabIndex={0}
          aria-expanded={row.open}
          className="flex h-full cursor-pointer items-center gap-1.5 rounded-md px-1 hover:bg-vault-800/60"
          onClick={() => onToggle(row)}
          onKeyDown={(e) => {
            if (e.target === e.currentTarget && (e.key === "Enter" || e.key === " ")) {
              e.preventDefault();
              onToggle(row);
            }
          }}
        >
          {row.open ? (
            <ChevronDown size={14} className="shrink-0 text-vault-500" aria-hidden="true" />
          ) : (
            <ChevronRight size={14} className="shrink-0 text-vault-500" aria-hidden="true" />
          )}
          {nameChip}
          <span className="text-xs text-vault-500">{row.size}</span>
          {canDelete && active && (
            <button
              type="button"
              title={`Remove ${name !== "" ? name : "node"} and all its children`}
              className="ml-auto animate-[fadeIn_150ms_ease-out] rounded p-1 text-vault-500 transition-all hover:bg-danger/10 hover:text-danger"
              onClick={onDeleteClick}
            >
              <Trash2 size={13} aria-hidden="true" />
            </button>
          )}
        </div>
      </div>
    );
  }

  const leaf = formatLeafValue(value);

  const copyValue = async () => {
    try {
      await writeClipboard(plainText(value));
    } catch {
      return;
    }
    onCopied(id);
  };

  const saveEdit = () => {
    onEdit?.(keyPath, editText ?? "");
    onStopEdit(id);
  };

  const onEditKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      saveEdit();
    } else if (e.key === "Escape") {
      e.preventDefault();
      onStopEdit(id);
    }
  };

  // The box takes the focus when its edit starts, not each time it scrolls back into view.
  const focusIfNew = (input: HTMLInputElement | null) => {
    if (input && focusOnMount.current === id) {
      focusOnMount.current = null;
      input.focus();
    }
  };

  const actionClass =
    "rounded p-1 text-vault-500 transition-colors hover:bg-vault-700/60 hover:text-vault-100";

  return (
    <div {...outer}>
      {/* The line takes the focus, so the keyboard reaches the actions that focusing it shows. */}
      <div
        {...line}
        tabIndex={0}
        className="flex h-full items-center gap-1.5 rounded-md pl-6 pr-1 hover:bg-vault-800/60"
      >
        {nameChip && (
          <span className="flex shrink-0 items-center">
            {nameChip}
            <span className="text-vault-500">:</span>
          </span>
        )}
        {editText !== undefined ? (
          <div className="flex min-w-0 flex-1 items-center gap-1.5">
            <input
              ref={focusIfNew}
              type="text"
              aria-label={`New value for ${keyPath !== "" ? keyPath : "root"}`}
              spellCheck={false}
              value={editText}
              onChange={(e) => onEditText(id, e.target.value)}
              onKeyDown={onEditKey}
              className="h-6 min-w-0 flex-1 rounded-md border border-accent/50 bg-vault-950 px-2 py-0 text-vault-50 outline-none focus:border-accent focus:ring-2 focus:ring-accent/20"
            />
            <button
              type="button"
              onClick={saveEdit}
              className="rounded-md bg-accent px-2 py-0.5 text-xs font-semibold text-vault-950 transition-colors hover:bg-accent-light"
            >
              Save
            </button>
            <button
              type="button"
              onClick={() => onStopEdit(id)}
              className="rounded-md border border-vault-700 px-2 py-0.5 text-xs text-vault-300 transition-colors hover:bg-vault-800"
            >
              Esc
            </button>
          </div>
        ) : (
          <>
            <span className={`min-w-0 truncate ${leaf.className}`} title={leaf.text}>
              {leaf.text}
            </span>
            {active && (
              <span className="ml-auto flex shrink-0 animate-[fadeIn_150ms_ease-out] items-center gap-0.5">
                <button
                  type="button"
                  title="Copy value"
                  className={actionClass}
                  onClick={() => void copyValue()}
                >
                  {copied ? (
                    <Check size={13} className="text-success" aria-hidden="true" />
                  ) : (
                    <Copy size={13} aria-hidden="true" />
                  )}
                </button>
                {editable && (
                  <button
                    type="button"
                    title="Edit value"
                    className={actionClass}
                    onClick={() => onStartEdit(row)}
                  >
                    <Pencil size={13} aria-hidden="true" />
                  </button>
                )}
                {canDelete && (
                  <button
                    type="button"
                    title="Delete property"
                    className="rounded p-1 text-vault-500 transition-colors hover:bg-danger/10 hover:text-danger"
                    onClick={() => void requestDelete()}
                  >
                    <Trash2 size={13} aria-hidden="true" />
                  </button>
                )}
              </span>
            )}
          </>
        )}
      </div>
    </div>
  );
}, sameRow);
