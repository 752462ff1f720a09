// The page's session: who is signed in, to which vault, and which projects exist. It lives only in
// memory and only on the main thread of the page; every run starts locked.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import { useNavigate } from "react-router-dom";
import { lockVault } from "./commands";
import type { PageSession, ProjectMeta } from "./types";

export interface SessionContextValue {
  session: PageSession | null;
  setSession: (session: PageSession | null) => void;
  updateProjects: (projects: ProjectMeta[]) => void;
  isLocked: boolean;
}

export const SessionContext = createContext<SessionContextValue>({
  session: null,
  setSession: () => {},
  updateProjects: () => {},
  isLocked: true,
});

export function SessionProvider({
  children,
  initialSession = null,
}: {
  children: ReactNode;
  /** Only for tests and harnesses: the page itself always starts locked. */
  initialSession?: PageSession | null;
}) {
  const [session, setSessionState] = useState<PageSession | null>(initialSession);

  const setSession = useCallback((next: PageSession | null) => setSessionState(next), []);

  const updateProjects = useCallback((projects: ProjectMeta[]) => {
    setSessionState((current) => (current ? { ...current, projects } : current));
  }, []);

  const value = useMemo<SessionContextValue>(
    () => ({ session, setSession, updateProjects, isLocked: session === null }),
    [session, setSession, updateProjects],
  );

  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>;
}

export function useSession(): SessionContextValue {
  return useContext(SessionContext);
}

/**
 * Locks the page: closes the native session (without waiting for its answer, so the page locks at
 * once whatever the bridge does), drops the page's session and returns to the unlock screen.
 */
export function useLockPage(): () => void {
  const { setSession } = useSession();
  const navigate = useNavigate();
  return useCallback(() => {
    lockVault().catch(() => {
      // The page is locked either way; a native session left open closes with the next unlock.
    });
    setSession(null);
    navigate("/");
  }, [setSession, navigate]);
}
