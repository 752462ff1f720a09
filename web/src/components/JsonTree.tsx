import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { Check, ChevronDown, ChevronRight, Copy, Pencil, Trash2 } from "lucide-react";

import { isRawJson, type JsonValue } from "../lib/types";

export interface JsonTreeProps {
  data: JsonValue;
  editable?: boolean;
  /** Receives the node's key path and the text exactly as typed; the native side decides its type. */
  onEdit?: (keyPath: string, newValue: string) => void;
  /** Called only after the user has confirmed the removal. */
  onDelete?: (keyPath: string) => void;
  searchHighlight?: string;
}

export interface JsonTreeNodeProps {
  keyName: string;
  value: JsonValue;
  depth: number;
  editable: boolean;
  onEdit?: (keyPath: string, newValue: string) => void;
  onDelete?: (keyPath: string) => void;
  searchHighlight?: string;
  /** The parent's key path; empty for the root and its direct children. */
  keyPath: string;
}

const COPIED_MS = 1500;

export function formatLeafValue(value: unknown): { text: string; className: string } {
  if (typeof value === "string") return { text: `"${value}"`, className: "text-green-300" };
  if (typeof value === "number")
    return { text: JSON.stringify(value), className: "text-orange-300" };
  if (isRawJson(value)) return { text: value.rawJSON, className: "text-orange-300" };
  if (typeof value === "boolean")
    return { text: value ? "true" : "false", className: "text-purple-300" };
  if (value === null) return { text: "null", className: "text-red-300 italic" };
  return { text: compactJson(value), className: "text-vault-300" };
}

function compactJson(value: unknown): string {
  // JSON.stringify answers undefined (not a string) for values JSON cannot hold.
  const text = JSON.stringify(value);
  return typeof text === "string" ? text : String(value);
}

/** The text a leaf contributes to the clipboard and to its edit box: strings bare, all else as JSON. */
function plainText(value: JsonValue): string {
  if (typeof value === "string") return value;
  if (isRawJson(value)) return value.rawJSON;
  return compactJson(value);
}

// A member's key path as the flattened form writes it. An empty name still adds its ":" under a
// parent ("db:"), so an edit or delete of that member never addresses the whole parent object.
function joinKeyPath(parent: string, name: string): string {
  if (parent === "") return name;
  return `${parent}:${name}`;
}

// A big integer kept as its JSON text is an object to JavaScript but a number leaf of the document.
function isContainer(value: JsonValue): value is JsonValue[] | { [key: string]: JsonValue } {
  return typeof value === "object" && value !== null && !isRawJson(value);
}

async function writeClipboard(text: string): Promise<void> {
  if (typeof navigator === "undefined" || !navigator.clipboard)
    throw new Error("clipboard unavailable");
  await navigator.clipboard.writeText(text);
}

/** Asks the native yes/no question; a dismissed or failed question counts as "no". */
async function confirmRemoval(keyPath: string): Promise<boolean> {
  try {
    const { ask } = await import("../plugins/dialog");
    const answer = await ask(`Remove "${keyPath}" from this config? This cannot be undone.`, {
      title: "Remove property",
      kind: "warning",
    });
    return answer === true;
  } catch {
    return false;
  }
}

export function JsonTree({
  data,
  editable = false,
  onEdit,
  onDelete,
  searchHighlight,
}: JsonTreeProps) {
  return (
    <div className="font-mono text-sm leading-relaxed">
      <JsonTreeNode
        keyName=""
        value={data}
        depth={0}
        editable={editable}
        onEdit={onEdit}
        onDelete={onDelete}
        searchHighlight={searchHighlight}
        keyPath=""
      />
    </div>
  );
}

export function JsonTreeNode({
  keyName,
  value,
  depth,
  editable,
  onEdit,
  onDelete,
  searchHighlight,
  keyPath,
}: JsonTreeNodeProps) {
  const [open, setOpen] = useState(depth < 2);
  const [everOpened, setEverOpened] = useState(depth < 2);
  const [copied, setCopied] = useState(false);
  const [editing, setEditing] = useState(false);
  const [editText, setEditText] = useState("");
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const inputRef = useRef<HTMLInputElement | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    };
  }, []);

  useEffect(() => {
    if (editing) inputRef.current?.focus();
  }, [editing]);

  const ownPath = joinKeyPath(keyPath, keyName);
  const filter = searchHighlight ?? "";
  const marked = filter !== "" && ownPath.toLowerCase().includes(filter.toLowerCase());
  const canDelete = editable && onDelete !== undefined && ownPath !== "";
  const indent = depth > 0 ? "json-tree-indent ml-1" : "";

  const nameChip =
    keyName !== "" ? (
      <span
        className={`rounded px-0.5 text-blue-300 transition-colors ${marked ? "bg-accent/30 ring-1 ring-accent/50" : ""}`}
        data-marked={marked ? "true" : undefined}
      >
        {keyName}
      </span>
    ) : null;

  const requestDelete = async () => {
    if (!onDelete || ownPath === "") return;
    if (await confirmRemoval(ownPath)) onDelete(ownPath);
  };

  if (isContainer(value)) {
    const isArray = Array.isArray(value);
    const entries: [string, JsonValue][] = Array.isArray(value)
      ? value.map((v, i): [string, JsonValue] => [String(i), v])
      : Object.entries(value);
    const size = isArray ? `[${entries.length}]` : `{${entries.length}}`;
    const toggle = () => {
      setEverOpened(true);
      setOpen((o) => !o);
    };
    const onDeleteClick = (e: MouseEvent) => {
      e.stopPropagation();
      void requestDelete();
    };
    return (
      <div className={indent} data-keypath={ownPath}>
        <div
          role="button"
          tabIndex={0}
          aria-expanded={open}
          className="group flex cursor-pointer items-center gap-1.5 rounded-md px-1 py-0.5 hover:bg-vault-800/60"
          onClick={toggle}
          onKeyDown={(e) => {
            if (e.target === e.currentTarget && (e.key === "Enter" || e.key === " ")) {
              e.preventDefault();
              toggle();
            }
          }}
        >
          {open ? (
            <ChevronDown size={14} className="shrink-0 text-vault-500" aria-hidden="true" />
          ) : (
            <ChevronRight size={14} className="shrink-0 text-vault-500" aria-hidden="true" />
          )}
          {nameChip}
          <span className="text-xs text-vault-500">{size}</span>
          {canDelete && (
            <button
              type="button"
              title={`Remove ${keyName !== "" ? keyName : "node"} and all its children`}
              className="ml-auto rounded p-1 text-vault-500 opacity-0 transition-all hover:bg-danger/10 hover:text-danger focus-visible:opacity-100 group-hover:opacity-100"
              onClick={onDeleteClick}
            >
              <Trash2 size={13} aria-hidden="true" />
            </button>
          )}
        </div>
        {/* Children mount on first opening and then stay mounted while hidden, so closing and
            reopening a branch shows it as it was left. */}
        {everOpened && (
          <div hidden={!open}>
            {entries.map(([name, child]) => (
              <JsonTreeNode
                key={name}
                keyName={name}
                value={child}
                depth={depth + 1}
                editable={editable}
                onEdit={onEdit}
                onDelete={onDelete}
                searchHighlight={searchHighlight}
                keyPath={ownPath}
              />
            ))}
          </div>
        )}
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
    if (!mounted.current) return;
    setCopied(true);
    if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => {
      copiedTimer.current = null;
      setCopied(false);
    }, COPIED_MS);
  };

  const startEdit = () => {
    setEditText(plainText(value));
    setEditing(true);
  };

  const saveEdit = () => {
    onEdit?.(ownPath, editText);
    setEditing(false);
  };

  const onEditKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      saveEdit();
    } else if (e.key === "Escape") {
      e.preventDefault();
      setEditing(false);
    }
  };

  const actionClass =
    "rounded p-1 text-vault-500 transition-colors hover:bg-vault-700/60 hover:text-vault-100";

  return (
    <div className={indent} data-keypath={ownPath}>
      <div className="group flex min-h-[1.75rem] items-center gap-1.5 rounded-md px-1 py-0.5 hover:bg-vault-800/60">
        <span className="w-[14px] shrink-0" aria-hidden="true" />
        {keyName !== "" && (
          <span className="flex shrink-0 items-center">
            {nameChip}
            <span className="text-vault-500">:</span>
          </span>
        )}
        {editing ? (
          <div className="flex min-w-0 flex-1 items-center gap-1.5">
            <input
              ref={inputRef}
              type="text"
              aria-label={`New value for ${ownPath !== "" ? ownPath : "root"}`}
              spellCheck={false}
              value={editText}
              onChange={(e) => setEditText(e.target.value)}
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
              onClick={() => setEditing(false)}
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
            <span className="ml-auto flex shrink-0 items-center gap-0.5 opacity-0 transition-opacity focus-within:opacity-100 group-hover:opacity-100">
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
                  onClick={startEdit}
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
          </>
        )}
      </div>
    </div>
  );
}
