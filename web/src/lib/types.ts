// The shapes of the native side's replies, as the page reads them.

export type Role = "admin" | "editor" | "viewer" | "developer";

/**
 * An integer of a document that a JavaScript number cannot hold exactly (beyond 2^53), kept as its
 * JSON text by the engine (`JSON.rawJSON`): JSON.stringify writes those digits back verbatim, so
 * the native side gets the number it sent. Frozen, with no prototype: it has no toString.
 */
export interface RawJsonNumber {
  readonly rawJSON: string;
}

export type JsonValue =
  null | boolean | number | string | RawJsonNumber | JsonValue[] | { [key: string]: JsonValue };

// The engine's raw-JSON functions, newer than the TypeScript library; absent on older engines.
type RawJsonEngine = JSON & { isRawJSON?: (value: unknown) => boolean };

/** Whether a document value is an integer kept as its JSON text (see `RawJsonNumber`). */
export function isRawJson(value: unknown): value is RawJsonNumber {
  const engine = JSON as RawJsonEngine;
  return typeof engine.isRawJSON === "function" && engine.isRawJSON(value);
}

export interface User {
  id: string;
  username: string;
  role: Role;
  created_at: string;
  passphrase_fingerprint: string;
  assigned_projects: string[];
  assigned_environments: string[];
}

export interface EnvironmentMeta {
  name: string;
  property_count: number;
  stored_at: string;
  updated_at: string;
}

export interface ProjectMeta {
  name: string;
  environments: EnvironmentMeta[];
  created_at: string;
}

/** The reply of init_vault, unlock_vault and get_session. */
export interface SessionInfo {
  user: User;
  projects: ProjectMeta[];
}

/** The page's session while a vault is open. */
export interface PageSession {
  user: User;
  projects: ProjectMeta[];
  /** The vault folder exactly as it was sent to init_vault or unlock_vault. */
  vaultPath: string;
}

export interface ConfigView {
  project: string;
  environment: string;
  data: JsonValue;
  flattened: Record<string, JsonValue>;
  property_count: number;
  updated_at: string;
}

export interface StoreResult {
  project: string;
  environment: string;
  property_count: number;
}

export interface SearchHit {
  project: string;
  environment: string;
  key: string;
  value: JsonValue;
}

export interface UserList {
  users: User[];
}
