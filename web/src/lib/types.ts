// The shapes of the native side's replies, as the page reads them.

export type Role = 'admin' | 'editor' | 'viewer' | 'developer';

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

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
