// Wrappers of the native commands. Arguments go out exactly as the caller gives them: trimming and
// checking belong to the screens, the rules to the native side. Failures pass through unchanged
// (a command's error arrives as its display text), except for getSession, which yields null.
import { invoke } from "./ipc";
import type {
  ConfigView,
  PageSession,
  ProjectMeta,
  SearchHit,
  SessionInfo,
  StoreResult,
  User,
  UserList,
} from "./types";

function toPageSession(info: SessionInfo, vaultPath: string): PageSession {
  return { user: info.user, projects: info.projects, vaultPath };
}

export function checkVault(vaultPath: string): Promise<boolean> {
  return invoke<boolean>("check_vault", { vaultPath });
}

export async function initVault(
  vaultPath: string,
  username: string,
  passphrase: string,
): Promise<PageSession> {
  const info = await invoke<SessionInfo>("init_vault", { vaultPath, username, passphrase });
  return toPageSession(info, vaultPath);
}

export async function unlockVault(
  vaultPath: string,
  username: string,
  passphrase: string,
): Promise<PageSession> {
  const info = await invoke<SessionInfo>("unlock_vault", { vaultPath, username, passphrase });
  return toPageSession(info, vaultPath);
}

/** Closes the native session, so the passphrase does not outlive the page's lock. */
export function lockVault(): Promise<null> {
  return invoke<null>("lock_vault", {});
}

export async function getSession(): Promise<PageSession | null> {
  try {
    const info = await invoke<SessionInfo>("get_session", {});
    return toPageSession(info, "");
  } catch {
    return null;
  }
}

export function getConfig(project: string, environment: string): Promise<ConfigView> {
  return invoke<ConfigView>("get_config", { project, environment });
}

export function storeConfig(
  project: string,
  environment: string,
  jsonContent: string,
): Promise<StoreResult> {
  return invoke<StoreResult>("store_config", { project, environment, jsonContent });
}

export function updateProperty(
  project: string,
  environment: string,
  propertyKey: string,
  newValue: string,
): Promise<ConfigView> {
  return invoke<ConfigView>("update_property", { project, environment, propertyKey, newValue });
}

export function deleteProperty(
  project: string,
  environment: string,
  propertyKey: string,
): Promise<ConfigView> {
  return invoke<ConfigView>("delete_property", { project, environment, propertyKey });
}

export function updateConfigRaw(
  project: string,
  environment: string,
  jsonContent: string,
): Promise<ConfigView> {
  return invoke<ConfigView>("update_config_raw", { project, environment, jsonContent });
}

export function renameProject(oldName: string, newName: string): Promise<ProjectMeta[]> {
  return invoke<ProjectMeta[]>("rename_project", { oldName, newName });
}

export function deleteEnvironment(project: string, environment: string): Promise<ProjectMeta[]> {
  return invoke<ProjectMeta[]>("delete_environment", { project, environment });
}

export function searchConfigs(query: string): Promise<SearchHit[]> {
  return invoke<SearchHit[]>("search_configs", { query });
}

export function addUser(username: string, role: string, newPassphrase: string): Promise<User> {
  return invoke<User>("add_user", { username, role, newPassphrase });
}

export function removeUser(username: string): Promise<null> {
  return invoke<null>("remove_user", { username });
}

export async function listUsers(): Promise<User[]> {
  const reply = await invoke<UserList>("list_users", {});
  return reply.users;
}

/** The text a screen shows for a failed command: the command's own text, else the action's fallback. */
export function errorText(error: unknown, fallback: string): string {
  return typeof error === "string" ? error : fallback;
}
