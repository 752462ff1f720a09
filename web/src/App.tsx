import { StrictMode } from "react";
import { BrowserRouter, Navigate, Route, Routes } from "react-router-dom";
import { Sidebar } from "./components/Sidebar";
import { useAutoLockMinutes } from "./lib/autoLock";
import { useDragRegionMaximize } from "./lib/dragRegion";
import { useInactivityTimeout } from "./lib/inactivity";
import { SessionProvider, useLockPage, useSession } from "./lib/session";
import { AboutPage } from "./screens/AboutPage";
import { ConfigsPage } from "./screens/ConfigsPage";
import { DashboardPage } from "./screens/DashboardPage";
import { ImportPage } from "./screens/ImportPage";
import { SearchPage } from "./screens/SearchPage";
import { SettingsPage } from "./screens/SettingsPage";
import { UnlockScreen } from "./screens/UnlockScreen";
import { UsersPage } from "./screens/UsersPage";

/** Opts in to the router's next behaviour now, so an upgrade changes nothing. */
export const ROUTER_FUTURE = { v7_startTransition: true, v7_relativeSplatPath: true } as const;

export function AppRoutes() {
  const { isLocked } = useSession();
  const lockPage = useLockPage();
  const autoLockMinutes = useAutoLockMinutes();
  useInactivityTimeout(autoLockMinutes, !isLocked, lockPage);
  useDragRegionMaximize();

  if (isLocked) {
    return (
      <Routes>
        <Route path="*" element={<UnlockScreen />} />
      </Routes>
    );
  }

  return (
    <div className="flex h-screen w-screen overflow-hidden bg-vault-950">
      <Sidebar />
      <main className="flex min-w-0 flex-1 flex-col overflow-hidden">
        <Routes>
          <Route path="/dashboard" element={<DashboardPage />} />
          <Route path="/configs" element={<ConfigsPage />} />
          <Route path="/search" element={<SearchPage />} />
          <Route path="/import" element={<ImportPage />} />
          <Route path="/users" element={<UsersPage />} />
          <Route path="/settings" element={<SettingsPage />} />
          <Route path="/about" element={<AboutPage />} />
          <Route path="*" element={<Navigate to="/dashboard" replace />} />
        </Routes>
      </main>
    </div>
  );
}

export function App() {
  return (
    <StrictMode>
      <BrowserRouter future={ROUTER_FUTURE}>
        <SessionProvider>
          <AppRoutes />
        </SessionProvider>
      </BrowserRouter>
    </StrictMode>
  );
}
