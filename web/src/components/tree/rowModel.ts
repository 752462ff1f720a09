import { isRawJson, type JsonValue } from "../../lib/types";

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
export function plainText(value: JsonValue): string {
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

/** One row of the tree as shown: a node whose every ancestor is open. */
export interface TreeRow {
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
export interface RowsInRange {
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
export function rowsInRange(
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

/**
 * The keys of the rows on screen. The n-th row takes the n-th slot's key, so when the screen's
 * rows change (a branch closes, the view scrolls) the elements stay and take the new rows'
 * content: a screenful of rows changes its text rather than a screenful of new rows being built,
 * at any size of document. A row holding the focus or an edit box keeps the key it had, and so its
 * element, wherever it moves; the other rows take the slots left.
 */
export function slotKeys(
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
