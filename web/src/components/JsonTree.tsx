import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
  type MouseEvent,
  type RefObject,
} from "react";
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

const COPIED_MS = 1500;

// Every row has the same height, so the rows in view follow from the scroll position alone and a
// document of any size puts only a screenful of rows (and a margin) into the page.
const ROW_HEIGHT = 28;
const MARGIN_ROWS = 8;
// Where the page has no layout to measure (a hidden pane), as many rows as a tall window shows.
const FALLBACK_VIEW_HEIGHT = 1000;
const INDENT_REM = 1.5;
// The guide line of each level above a row, where the nested branches draw their left border: one
// pixel in the palette's 700, a quarter rem into each level's indent. Drawn as the row's own
// background, so a row deep down has no more elements than one at the top.
const GUIDE_LINES = `repeating-linear-gradient(to right, transparent 0 0.25rem, rgb(var(--vault-700)) 0.25rem calc(0.25rem + 1px), transparent calc(0.25rem + 1px) ${INDENT_REM}rem)`;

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

/** One row of the tree as shown: a node whose every ancestor is open. */
interface TreeRow {
  /**
   * The node's place: the names from the root down, each with its length, so that no two places
   * share an id (key paths can: "a:b" the member and b inside a). A node's open, copied and editing
   * state is kept under this id, so it lasts as long as a node of that name stands there.
   */
  id: string;
  name: string;
  value: JsonValue;
  depth: number;
  keyPath: string;
  container: boolean;
  open: boolean;
  size: string;
}

function opensByDefault(depth: number): boolean {
  return depth < 2;
}

/** The rows of the tree between `start` and `end`, and how many rows the whole tree has. */
interface RowsInRange {
  total: number;
  rows: TreeRow[];
}

/**
 * The rows on screen are every node whose ancestors are all open, in document order; this answers
 * those from `start` to `end` and counts the rest. Only the rows answered get their names, key
 * paths and objects: a row outside them is counted, and a container outside them works out just
 * its place, which its open state is kept under. So a screenful costs the same at any size, and
 * the rest of the document only a count.
 */
function rowsInRange(
  data: JsonValue,
  toggled: ReadonlyMap<string, boolean>,
  start: number,
  end: number,
): RowsInRange {
  const rows: TreeRow[] = [];
  let index = 0;
  const leafRow = (value: JsonValue, name: string, depth: number, keyPath: string, id: string) => {
    rows.push({ id, name, value, depth, keyPath, container: false, open: false, size: "" });
  };
  const visit = (value: JsonValue, name: string, depth: number, keyPath: string, id: string) => {
    const at = index;
    index += 1;
    if (!isContainer(value)) {
      if (at >= start && at < end) leafRow(value, name, depth, keyPath, id);
      return;
    }
    const open = toggled.get(id) ?? opensByDefault(depth);
    const names = Array.isArray(value) ? null : Object.keys(value);
    const count = names ? names.length : (value as JsonValue[]).length;
    if (at >= start && at < end) {
      rows.push({
        id,
        name,
        value,
        depth,
        keyPath,
        container: true,
        open,
        size: names ? `{${count}}` : `[${count}]`,
      });
    }
    if (!open) return;
    for (let i = 0; i < count; i += 1) {
      const child = names
        ? (value as { [key: string]: JsonValue })[names[i]]
        : (value as JsonValue[])[i];
      if (!isContainer(child) && (index < start || index >= end)) {
        index += 1;
        continue;
      }
      const childName = names ? names[i] : String(i);
      visit(child, childName, depth + 1, joinKeyPath(keyPath, childName), childId(id, childName));
    }
  };
  visit(data, "", 0, "", "");
  return { total: index, rows };
}

function childId(parent: string, name: string): string {
  return `${parent}${name.length}:${name}/`;
}

/** Whether the element's focus came by the keyboard (the engine shows its focus ring). */
function focusVisible(element: Element): boolean {
  try {
    return element.matches(":focus-visible");
  } catch {
    return true;
  }
}

/**
 * The keys of the rows on screen. The n-th row takes the n-th slot's key, so when the screen's
 * rows change (a branch closes, the view scrolls) the elements stay and take the new rows'
 * content: a screenful of rows changes its text rather than a screenful of new rows being built,
 * at any size of document. A row holding the focus or an edit box keeps the key it had, and so its
 * element, wherever it moves; the other rows take the slots left.
 */
function slotKeys(
  shown: readonly TreeRow[],
  pinned: (id: string) => boolean,
  last: ReadonlyMap<string, string>,
): string[] {
  const kept = new Map<number, string>();
  const taken = new Set<string>();
  shown.forEach((row, i) => {
    const key = pinned(row.id) ? last.get(row.id) : undefined;
    if (key !== undefined && !taken.has(key)) {
      kept.set(i, key);
      taken.add(key);
    }
  });
  let next = 0;
  return shown.map((_row, i) => {
    const key = kept.get(i);
    if (key !== undefined) return key;
    while (taken.has(`slot${next}`)) next += 1;
    const slot = `slot${next}`;
    next += 1;
    return slot;
  });
}

/** The nearest ancestor that scrolls, or null for the page itself. */
function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === "auto" || overflowY === "scroll" || overflowY === "overlay") return node;
  }
  return null;
}

interface RowRange {
  start: number;
  end: number;
}

/** The rows of the tree that lie in its scroll pane's view, with a margin either side. */
function useRowsInView(ref: RefObject<HTMLElement>): RowRange {
  const [range, setRange] = useState<RowRange>(() => ({
    start: 0,
    end: Math.ceil(FALLBACK_VIEW_HEIGHT / ROW_HEIGHT) + MARGIN_ROWS,
  }));
  useLayoutEffect(() => {
    const tree = ref.current;
    if (!tree) return;
    const pane = scrollParent(tree);
    const update = () => {
      const top = tree.getBoundingClientRect().top;
      const viewTop = pane ? pane.getBoundingClientRect().top : 0;
      let height = pane ? pane.clientHeight : window.innerHeight;
      if (!(height > 0)) height = FALLBACK_VIEW_HEIGHT;
      const from = viewTop - top;
      const start = Math.max(0, Math.floor(from / ROW_HEIGHT) - MARGIN_ROWS);
      const end = Math.ceil((from + height) / ROW_HEIGHT) + MARGIN_ROWS;
      setRange((r) => (r.start === start && r.end === end ? r : { start, end }));
    };
    update();
    const target: HTMLElement | Window = pane ?? window;
    target.addEventListener("scroll", update, { passive: true });
    window.addEventListener("resize", update);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(update) : null;
    if (observer && pane) observer.observe(pane);
    return () => {
      target.removeEventListener("scroll", update);
      window.removeEventListener("resize", update);
      observer?.disconnect();
    };
  }, [ref]);
  return range;
}

export function JsonTree({
  data,
  editable = false,
  onEdit,
  onDelete,
  searchHighlight,
}: JsonTreeProps) {
  // Only the nodes the user has opened or closed; every other node keeps its default.
  const [toggled, setToggled] = useState<ReadonlyMap<string, boolean>>(() => new Map());
  const [editing, setEditing] = useState<ReadonlyMap<string, string>>(() => new Map());
  const [copied, setCopied] = useState<ReadonlySet<string>>(() => new Set());
  // A row's actions are in the page only while the pointer is over it or the focus is inside it;
  // the other rows carry none of those buttons and icons, so bringing a screenful of rows into
  // view stays cheap.
  const [hovered, setHovered] = useState<string | null>(null);
  // The row holding the focus, and whether that focus shows its actions (the keyboard's or an
  // action's own focus does; a click on the line does not).
  const [focused, setFocused] = useState<{ id: string; actions: boolean } | null>(null);
  const lastKeys = useRef<ReadonlyMap<string, string>>(new Map());
  const copiedTimers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const focusOnMount = useRef<string | null>(null);
  const mounted = useRef(true);
  const treeRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    mounted.current = true;
    const timers = copiedTimers.current;
    return () => {
      mounted.current = false;
      for (const timer of timers.values()) clearTimeout(timer);
      timers.clear();
    };
  }, []);

  // The screen hands new callbacks on every render; the rows get steady ones that call the latest,
  // so that a row whose content has not changed does not draw again.
  const handlers = useRef({ onEdit, onDelete });
  useLayoutEffect(() => {
    handlers.current = { onEdit, onDelete };
  });
  const edit = useCallback((keyPath: string, text: string) => {
    handlers.current.onEdit?.(keyPath, text);
  }, []);
  const remove = useCallback((keyPath: string) => {
    handlers.current.onDelete?.(keyPath);
  }, []);

  const range = useRowsInView(treeRef);
  const { total, rows: shown } = useMemo(
    () => rowsInRange(data, toggled, range.start, range.end),
    [data, toggled, range.start, range.end],
  );
  const start = Math.min(range.start, total);
  const end = start + shown.length;

  const toggle = useCallback((row: TreeRow) => {
    setToggled((prev) => new Map(prev).set(row.id, !row.open));
  }, []);

  const startEdit = useCallback((row: TreeRow) => {
    focusOnMount.current = row.id;
    setEditing((prev) => new Map(prev).set(row.id, plainText(row.value)));
  }, []);

  const setEditText = useCallback((id: string, text: string) => {
    setEditing((prev) => new Map(prev).set(id, text));
  }, []);

  const stopEdit = useCallback((id: string) => {
    setEditing((prev) => {
      const next = new Map(prev);
      next.delete(id);
      return next;
    });
    // The closing box took the focus with it; the row keeps its actions only while pointed at.
    setFocused((prev) => (prev?.id === id ? null : prev));
  }, []);

  const pointAt = useCallback((id: string, inside: boolean) => {
    setHovered((prev) => (inside ? id : prev === id ? null : prev));
  }, []);

  const focusWithin = useCallback((id: string, inside: boolean, actions: boolean) => {
    setFocused((prev) => {
      if (!inside) return prev?.id === id ? null : prev;
      return prev?.id === id && prev.actions === actions ? prev : { id, actions };
    });
  }, []);

  const markCopied = useCallback((id: string) => {
    if (!mounted.current) return;
    const timers = copiedTimers.current;
    const earlier = timers.get(id);
    if (earlier !== undefined) clearTimeout(earlier);
    setCopied((prev) => new Set(prev).add(id));
    timers.set(
      id,
      setTimeout(() => {
        timers.delete(id);
        setCopied((prev) => {
          const next = new Set(prev);
          next.delete(id);
          return next;
        });
      }, COPIED_MS),
    );
  }, []);

  const filter = (searchHighlight ?? "").toLowerCase();
  const keys = slotKeys(shown, (id) => id === focused?.id || editing.has(id), lastKeys.current);
  lastKeys.current = new Map(shown.map((row, i) => [row.id, keys[i]]));

  return (
    <div
      ref={treeRef}
      className="font-mono text-sm leading-relaxed"
      style={{ paddingTop: start * ROW_HEIGHT, paddingBottom: (total - end) * ROW_HEIGHT }}
    >
      {shown.map((row, i) => (
        <JsonTreeRow
          key={keys[i]}
          row={row}
          editable={editable}
          onEdit={onEdit ? edit : undefined}
          onDelete={onDelete ? remove : undefined}
          marked={filter !== "" && row.keyPath.toLowerCase().includes(filter)}
          editText={editing.get(row.id)}
          copied={copied.has(row.id)}
          active={row.id === hovered || (row.id === focused?.id && focused.actions)}
          focusOnMount={focusOnMount}
          onToggle={toggle}
          onStartEdit={startEdit}
          onEditText={setEditText}
          onStopEdit={stopEdit}
          onCopied={markCopied}
          onPoint={pointAt}
          onFocusWithin={focusWithin}
        />
      ))}
    </div>
  );
}

interface JsonTreeRowProps {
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
const JsonTreeRow = memo(function JsonTreeRow({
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
    if (await confirmRemoval(keyPath)) onDelete(keyPath);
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
