import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { saveAutoLockMinutes } from "./lib/autoLock";
import { STORAGE_KEYS } from "./lib/storage";
import type { Role } from "./lib/types";
import { fakeIpc } from "./test/fakeIpc";
import { makeProject, makeSession } from "./test/fixtures";
import { renderApp } from "./test/render";

vi.mock("./lib/ipc", () => import("./test/fakeIpc").then((m) => m.ipcModule));

afterEach(() => {
  vi.useRealTimers();
});

function navLabels(): string[] {
  const nav = screen.getByRole("navigation", { name: "Main" });
  return within(nav)
    .getAllByRole("button")
    .map((b) => b.textContent ?? "");
}

describe("routes", () => {
  it("shows the unlock screen on every path while locked", () => {
    for (const route of ["/", "/users", "/dashboard", "/nowhere"]) {
      const { unmount, probe } = renderApp({ route });
      expect(screen.getByText("Open or Create a Vault")).toBeInTheDocument();
      expect(screen.queryByRole("navigation")).toBeNull();
      expect(probe.location).toBe(route);
      unmount();
    }
  });

  it("replaces an unknown path by /dashboard while unlocked", () => {
    const { probe } = renderApp({ route: "/nowhere", session: makeSession() });
    expect(probe.location).toBe("/dashboard");
    expect(screen.getByRole("heading", { name: "Dashboard" })).toBeInTheDocument();
  });

  it("updateProjects while locked changes nothing", () => {
    const { probe } = renderApp();
    act(() => probe.context.updateProjects([makeProject("p")]));
    expect(probe.context.session).toBeNull();
    expect(probe.context.isLocked).toBe(true);
  });

  it("updateProjects replaces only the projects of an open session", () => {
    const session = makeSession({ projects: [makeProject("old")] });
    const { probe } = renderApp({ route: "/dashboard", session });
    act(() => probe.context.updateProjects([makeProject("new", [["dev", 2]])]));
    expect(probe.context.session).toEqual({
      ...session,
      projects: [makeProject("new", [["dev", 2]])],
    });
    expect(screen.getByText("new")).toBeInTheDocument();
  });
});

describe("sidebar", () => {
  const cases: { role: Role; want: string[] }[] = [
    { role: "viewer", want: ["Dashboard", "Configs", "Search"] },
    { role: "developer", want: ["Dashboard", "Configs", "Search"] },
    { role: "editor", want: ["Dashboard", "Configs", "Search", "Import"] },
    { role: "admin", want: ["Dashboard", "Configs", "Search", "Import", "Users"] },
  ];
  for (const c of cases) {
    it(`shows ${c.role} the entries of the role`, () => {
      renderApp({ route: "/dashboard", session: makeSession({ role: c.role }) });
      expect(navLabels()).toEqual(c.want);
    });
  }

  it("marks the entry whose path the location begins with, and none on /settings", () => {
    const { unmount } = renderApp({ route: "/configs?project=a&env=dev", session: makeSession() });
    expect(screen.getByRole("button", { name: "Configs" })).toHaveAttribute("aria-current", "page");
    expect(screen.getByRole("button", { name: "Dashboard" })).not.toHaveAttribute("aria-current");
    unmount();

    renderApp({ route: "/settings", session: makeSession() });
    const nav = screen.getByRole("navigation", { name: "Main" });
    expect(
      within(nav)
        .queryAllByRole("button")
        .filter((b) => b.hasAttribute("aria-current")),
    ).toEqual([]);
  });

  it('navigates, and shows the vault path or "Local vault"', () => {
    const { probe, unmount } = renderApp({
      route: "/dashboard",
      session: makeSession({ vaultPath: "/srv/team vault" }),
    });
    expect(screen.getByText("/srv/team vault")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Search" }));
    expect(probe.location).toBe("/search");
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(probe.location).toBe("/settings");
    fireEvent.click(screen.getByRole("button", { name: "About" }));
    expect(probe.location).toBe("/about");
    unmount();

    renderApp({ route: "/dashboard", session: makeSession({ vaultPath: "" }) });
    expect(screen.getAllByText("Local vault").length).toBeGreaterThan(0);
  });

  it("Lock Vault sends lock_vault and locks at once without waiting for the answer", () => {
    localStorage.setItem(STORAGE_KEYS.recentVault, '{"path":"/v","username":"alice"}');
    fakeIpc.defer("lock_vault");
    fakeIpc.defer("check_vault");
    const { probe } = renderApp({ route: "/users", session: makeSession() });
    fireEvent.click(screen.getByRole("button", { name: "Lock Vault" }));
    expect(fakeIpc.calls("lock_vault")).toEqual([{}]);
    expect(probe.context.session).toBeNull();
    expect(probe.location).toBe("/");
    expect(screen.getByText("Open or Create a Vault")).toBeInTheDocument();
    // Locking leaves the recent vault alone, and the unlock screen checks it again.
    expect(localStorage.getItem(STORAGE_KEYS.recentVault)).not.toBeNull();
    expect(fakeIpc.calls("check_vault")).toEqual([{ vaultPath: "/v" }]);
  });

  it("a failed lock_vault still locks the page", async () => {
    fakeIpc.fail("lock_vault", "IPC bridge unavailable");
    const { probe } = renderApp({ route: "/dashboard", session: makeSession() });
    fireEvent.click(screen.getByRole("button", { name: "Lock Vault" }));
    await act(async () => {});
    expect(probe.context.isLocked).toBe(true);
  });

  it("a double-click on a drag region toggles maximize, one on a button inside it does not", () => {
    renderApp({ route: "/dashboard", session: makeSession() });
    const regions = document.querySelectorAll("[data-drag-region]");
    expect(regions.length).toBeGreaterThanOrEqual(2);
    fireEvent.doubleClick(regions[0]);
    expect(fakeIpc.toggleMaximize).toHaveBeenCalledTimes(1);
    fireEvent.doubleClick(within(regions[0] as HTMLElement).getByText("Tarnwick"));
    expect(fakeIpc.toggleMaximize).toHaveBeenCalledTimes(2);
    fireEvent.doubleClick(screen.getByRole("button", { name: "Lock Vault" }));
    expect(fakeIpc.toggleMaximize).toHaveBeenCalledTimes(2);
  });
});

describe("auto-lock", () => {
  const MINUTE = 60_000;

  function unlockedApp() {
    vi.useFakeTimers();
    fakeIpc.reply("lock_vault", null);
    return renderApp({ route: "/dashboard", session: makeSession() });
  }

  it("locks after 15 minutes without activity by default, as Lock Vault does", () => {
    const { probe } = unlockedApp();
    act(() => vi.advanceTimersByTime(15 * MINUTE - 1));
    expect(probe.context.isLocked).toBe(false);
    act(() => vi.advanceTimersByTime(1));
    expect(probe.context.isLocked).toBe(true);
    expect(fakeIpc.calls("lock_vault")).toEqual([{}]);
    expect(probe.location).toBe("/");
  });

  it("keyboard and pointer activity push the lock back", () => {
    const { probe } = unlockedApp();
    act(() => vi.advanceTimersByTime(10 * MINUTE));
    fireEvent.keyDown(document.body, { key: "a" });
    act(() => vi.advanceTimersByTime(10 * MINUTE));
    fireEvent.pointerMove(document.body);
    act(() => vi.advanceTimersByTime(14 * MINUTE));
    expect(probe.context.isLocked).toBe(false);
    act(() => vi.advanceTimersByTime(1 * MINUTE));
    expect(probe.context.isLocked).toBe(true);
  });

  it("follows the stored choice, and Never never locks", () => {
    localStorage.setItem(STORAGE_KEYS.autoLock, "5");
    const { probe, unmount } = unlockedApp();
    act(() => vi.advanceTimersByTime(5 * MINUTE));
    expect(probe.context.isLocked).toBe(true);
    unmount();

    act(() => saveAutoLockMinutes(0));
    const second = unlockedApp();
    act(() => vi.advanceTimersByTime(24 * 60 * MINUTE));
    expect(second.probe.context.isLocked).toBe(false);
    expect(fakeIpc.calls("lock_vault")).toHaveLength(1);
  });

  it("a new choice applies at once to the running page", () => {
    const { probe } = unlockedApp();
    act(() => vi.advanceTimersByTime(4 * MINUTE));
    act(() => saveAutoLockMinutes(5));
    act(() => vi.advanceTimersByTime(5 * MINUTE - 1));
    expect(probe.context.isLocked).toBe(false);
    act(() => vi.advanceTimersByTime(1));
    expect(probe.context.isLocked).toBe(true);
  });

  it("does not run while locked", () => {
    vi.useFakeTimers();
    renderApp({ route: "/" });
    act(() => vi.advanceTimersByTime(120 * MINUTE));
    expect(fakeIpc.calls("lock_vault")).toEqual([]);
  });
});
