// Renders screens inside the page's router and session, the way the frame does.
import { render, type RenderResult } from "@testing-library/react";
import type { ReactElement } from "react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router-dom";
import { AppRoutes, ROUTER_FUTURE } from "../App";
import { SessionProvider, useSession, type SessionContextValue } from "../lib/session";
import type { PageSession } from "../lib/types";

export interface Probe {
  /** The session context as the page last rendered it. */
  context: SessionContextValue;
  /** The router's current path and query, e.g. "/configs?project=a&env=dev". */
  location: string;
}

function ProbeView({ probe }: { probe: Probe }) {
  probe.context = useSession();
  const location = useLocation();
  probe.location = location.pathname + location.search;
  return null;
}

function emptyProbe(): Probe {
  return { context: undefined as unknown as SessionContextValue, location: "" };
}

/** Renders `ui` at `route` with a session (or locked with null). Other paths render nothing. */
export function renderWithSession(
  ui: ReactElement,
  {
    session = null,
    route = "/",
    path = "*",
  }: { session?: PageSession | null; route?: string; path?: string } = {},
): RenderResult & { probe: Probe } {
  const probe = emptyProbe();
  const result = render(
    <MemoryRouter initialEntries={[route]} future={ROUTER_FUTURE}>
      <SessionProvider initialSession={session}>
        <Routes>
          <Route path={path} element={ui} />
        </Routes>
        <ProbeView probe={probe} />
      </SessionProvider>
    </MemoryRouter>,
  );
  return Object.assign(result, { probe });
}

/** Renders the whole page (routes, sidebar, every screen) at `route`. */
export function renderApp({
  session = null,
  route = "/",
}: { session?: PageSession | null; route?: string } = {}): RenderResult & { probe: Probe } {
  const probe = emptyProbe();
  const result = render(
    <MemoryRouter initialEntries={[route]} future={ROUTER_FUTURE}>
      <SessionProvider initialSession={session}>
        <AppRoutes />
        <ProbeView probe={probe} />
      </SessionProvider>
    </MemoryRouter>,
  );
  return Object.assign(result, { probe });
}
