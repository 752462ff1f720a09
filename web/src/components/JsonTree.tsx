import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";

import type { JsonValue } from "../lib/types";
import { fixedRowsAt, useRowsInView } from "../lib/useRowsInView";
import { JsonTreeRow, ROW_HEIGHT } from "./tree/JsonTreeRow";
import { plainText, rowsInRange, slotKeys, type TreeRow } from "./tree/rowModel";

export { formatLeafValue } from "./tree/rowModel";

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
// Rows either side of the view, so that a small scroll finds its rows already there.
const MARGIN_ROWS = 8;
const rowsAt = fixedRowsAt(ROW_HEIGHT, MARGIN_ROWS);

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

  const range = useRowsInView(treeRef, rowsAt);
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
