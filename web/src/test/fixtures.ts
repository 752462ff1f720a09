// Small builders of native replies for tests.
import type { EnvironmentMeta, PageSession, ProjectMeta, Role, User } from "../lib/types";

export function makeUser(username = "alice", role: Role = "admin"): User {
  return {
    id: "6f1c2a9e-3b7d-4c55-9a1e-0d2f4b6c8e10",
    username,
    role,
    created_at: "2024-03-01T10:00:00Z",
    passphrase_fingerprint: "AAAAAAAAAAAAAAAAAAAAAAAA",
    assigned_projects: [],
    assigned_environments: [],
  };
}

export function makeEnv(name: string, property_count = 0): EnvironmentMeta {
  return {
    name,
    property_count,
    stored_at: "2024-03-01T10:00:00Z",
    updated_at: "2024-03-02T10:00:00Z",
  };
}

/** A project with environments given as [name, property count] pairs. */
export function makeProject(name: string, environments: [string, number][] = []): ProjectMeta {
  return {
    name,
    environments: environments.map(([env, count]) => makeEnv(env, count)),
    created_at: "2024-03-01T10:00:00Z",
  };
}

export function makeSession(
  options: { role?: Role; username?: string; projects?: ProjectMeta[]; vaultPath?: string } = {},
): PageSession {
  return {
    user: makeUser(options.username ?? "alice", options.role ?? "admin"),
    projects: options.projects ?? [],
    vaultPath: options.vaultPath ?? "/home/alice/vault",
  };
}

/** The reply of init_vault / unlock_vault / get_session for a session. */
export function sessionInfo(session: PageSession): { user: User; projects: ProjectMeta[] } {
  return { user: session.user, projects: session.projects };
}
