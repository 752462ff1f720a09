import { fireEvent, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { STORAGE_KEYS } from "../lib/storage";
import { fakeIpc } from "../test/fakeIpc";
import { makeSession } from "../test/fixtures";
import { choiceEntries, choose } from "../test/choice";
import { renderApp, renderWithSession } from "../test/render";
import { AboutPage } from "./AboutPage";
import { SettingsPage } from "./SettingsPage";

vi.mock("../lib/ipc", () => import("../test/fakeIpc").then((m) => m.ipcModule));

const autoLock = () =>
  screen.getByRole("combobox", { name: "Auto-lock after" }) as HTMLButtonElement;

describe("SettingsPage", () => {
  it("renders nothing without a session", () => {
    const { container } = renderWithSession(<SettingsPage />, { route: "/settings" });
    expect(container).toBeEmptyDOMElement();
  });

  it('shows the vault path as opened, or "Local vault"', () => {
    const { unmount } = renderWithSession(<SettingsPage />, {
      session: makeSession({ vaultPath: "C:\\Team Share\\vault " }),
    });
    expect(
      screen.getByText("C:\\Team Share\\vault ", { normalizer: (t) => t }),
    ).toBeInTheDocument();
    expect(
      screen.getByText(
        "Point this to a SharePoint, OneDrive, or Google Drive synced folder for team access.",
      ),
    ).toBeInTheDocument();
    unmount();
    renderWithSession(<SettingsPage />, { session: makeSession({ vaultPath: "" }) });
    expect(screen.getByText("Local vault")).toBeInTheDocument();
  });

  it("offers the five auto-lock choices, 15 minutes by default, and remembers a choice", () => {
    const { unmount } = renderWithSession(<SettingsPage />, { session: makeSession() });
    expect(choiceEntries(autoLock())).toEqual([
      ["5", "5 minutes"],
      ["15", "15 minutes"],
      ["30", "30 minutes"],
      ["60", "1 hour"],
      ["0", "Never"],
    ]);
    expect(autoLock().value).toBe("15");
    expect(screen.getByText("of inactivity")).toBeInTheDocument();
    choose(autoLock(), "0");
    expect(localStorage.getItem(STORAGE_KEYS.autoLock)).toBe("0");
    unmount();
    renderWithSession(<SettingsPage />, { session: makeSession() });
    expect(autoLock().value).toBe("0");
  });

  it("reads an unknown stored auto-lock value as 15 minutes", () => {
    for (const stored of ["7", "abc", "-5", "15.0", ""]) {
      localStorage.setItem(STORAGE_KEYS.autoLock, stored);
      const { unmount } = renderWithSession(<SettingsPage />, { session: makeSession() });
      expect(autoLock().value).toBe("15");
      unmount();
    }
  });

  it("switches the theme at once, remembers it, and marks the current one", () => {
    const { unmount } = renderWithSession(<SettingsPage />, { session: makeSession() });
    expect(screen.getByRole("button", { name: "Dark" })).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(screen.getByRole("button", { name: "Light" }));
    expect(document.documentElement.classList.contains("light")).toBe(true);
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(localStorage.getItem(STORAGE_KEYS.theme)).toBe("light");
    expect(screen.getByRole("button", { name: "Light" })).toHaveAttribute("aria-pressed", "true");
    unmount();

    renderWithSession(<SettingsPage />, { session: makeSession() });
    expect(screen.getByRole("button", { name: "Light" })).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(screen.getByRole("button", { name: "Dark" }));
    expect(document.documentElement.classList.contains("light")).toBe(false);
    expect(localStorage.getItem(STORAGE_KEYS.theme)).toBe("dark");
  });

  it("names the version, the ciphers and what it is built with", () => {
    renderWithSession(<SettingsPage />, { session: makeSession() });
    for (const text of [
      "Tarnwick v1.0.0",
      "AES-256-GCM encryption · Argon2id key derivation",
      "Built with C++, GTK/WebKitGTK, React, TypeScript and Tailwind CSS",
    ]) {
      expect(screen.getByText(text)).toBeInTheDocument();
    }
  });

  it("sends no command", () => {
    renderApp({ route: "/settings", session: makeSession() });
    fireEvent.click(screen.getByRole("button", { name: "Light" }));
    choose(autoLock(), "60");
    expect(fakeIpc.commands()).toEqual([]);
  });
});

describe("AboutPage", () => {
  it("shows the product texts and the three feature cards in order", () => {
    renderWithSession(<AboutPage />, { session: makeSession() });
    expect(screen.getByText("Encrypted configuration manager · v1.0.0")).toBeInTheDocument();
    expect(
      screen.getByText(
        (_, el) =>
          el?.tagName === "P" &&
          el.textContent ===
            "Tarnwick is a cross-platform desktop vault that keeps your appsettings and environment configs encrypted at rest, shareable across a team, and controlled by role-based permissions. No server. No cloud lock-in. Just a folder you point anywhere.",
      ),
    ).toBeInTheDocument();
    expect(screen.getByText("Why this exists")).toBeInTheDocument();
    expect(screen.getByText(/^Config files have a habit of leaking\./)).toBeInTheDocument();
    expect(screen.getByText(/^Tarnwick is the middle path:/)).toBeInTheDocument();
    expect(
      screen
        .getAllByRole("heading", { level: 3 })
        .map((h) => [h.textContent, h.nextElementSibling?.textContent]),
    ).toEqual([
      ["Encrypted at rest", "AES-256-GCM with Argon2id key derivation. Passphrase never stored."],
      ["Role-based access", "Admin, Editor, Viewer, Developer. Environments gated per role."],
      ["No server required", "Point the vault at any folder. Sync via whatever you already use."],
    ]);
    expect(
      screen.getByText("GTK/WebKitGTK · C++ · React · TypeScript · Tailwind CSS"),
    ).toBeInTheDocument();
  });
});
