// The page's entries in the web view's local storage. Storage may be missing, full or refuse
// access, and entries may have been edited by hand: every access is guarded, an unreadable entry
// reads as absent and a failed write is dropped.

export const STORAGE_KEYS = {
  recentVault: "tarnwick:recent-vault",
  exportPaths: "tarnwick:export-paths",
  theme: "tarnwick:theme",
  autoLock: "tarnwick:auto-lock",
} as const;

export interface RecentVault {
  path: string;
  username: string;
  lastUsed: string;
}

export function readItem(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeItem(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Dropped on purpose: a setting that cannot be kept still applies for this run.
  }
}

export function removeItem(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // Nothing to do: the entry stays as it was.
  }
}

function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function loadRecentVault(): RecentVault | null {
  const value = parseJson(readItem(STORAGE_KEYS.recentVault));
  if (!isObject(value)) return null;
  const { path, username } = value;
  if (typeof path !== "string" || path === "" || typeof username !== "string" || username === "")
    return null;
  return value as unknown as RecentVault;
}

export function saveRecentVault(path: string, username: string): void {
  const record: RecentVault = { path, username, lastUsed: new Date().toISOString() };
  writeItem(STORAGE_KEYS.recentVault, JSON.stringify(record));
}

export function forgetRecentVault(): void {
  removeItem(STORAGE_KEYS.recentVault);
}

export function loadExportPaths(): Record<string, string> {
  const value = parseJson(readItem(STORAGE_KEYS.exportPaths));
  // A prototype-free copy, so that a project called "__proto__" is an ordinary entry.
  const map = Object.create(null) as Record<string, string>;
  if (isObject(value)) Object.assign(map, value);
  return map;
}

export function getExportPath(project: string): string | null {
  const map = loadExportPaths();
  const folder: unknown = map[project];
  return typeof folder === "string" && folder !== "" ? folder : null;
}

export function setExportPath(project: string, folder: string): void {
  const map = loadExportPaths();
  map[project] = folder;
  writeItem(STORAGE_KEYS.exportPaths, JSON.stringify(map));
}
