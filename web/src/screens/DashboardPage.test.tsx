import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Role } from "../lib/types";
import { fakeIpc } from "../test/fakeIpc";
import { makeProject, makeSession } from "../test/fixtures";
import { renderWithSession } from "../test/render";
import { CARDS_PER_SLICE, DashboardPage } from "./DashboardPage";

vi.mock("../lib/ipc", () => import("../test/fakeIpc").then((m) => m.ipcModule));

const twoProjects = () => [
  makeProject("Payments", [
    ["production", 10],
    ["dev", 5],
    ["staging", 1],
  ]),
  makeProject("Billing & Co", [
    ["qa env", 7],
    ["uat", 0],
  ]),
];

function renderDashboard(role: Role = "admin", projects = twoProjects()) {
  return renderWithSession(<DashboardPage />, {
    session: makeSession({ role, projects }),
    route: "/dashboard",
  });
}

const stat = (label: string) => screen.getByTestId(`stat-${label}`).textContent;
const cards = () => screen.queryAllByTestId("project-card");
const cardOf = (name: string) => cards().find((c) => within(c).queryByText(name))!;

describe("DashboardPage", () => {
  it("renders nothing without a session", () => {
    const { container } = renderWithSession(<DashboardPage />, { route: "/dashboard" });
    expect(container).toBeEmptyDOMElement();
  });

  it("counts projects, environments and properties from the session", () => {
    renderDashboard();
    expect([stat("Projects"), stat("Configs"), stat("Properties")]).toEqual(["2", "5", "23"]);
    expect(cards().map((c) => within(c).getByRole("heading").textContent)).toEqual([
      "Payments",
      "Billing & Co",
    ]);
  });

  it("orders badges, shows counts and delays each card by 50 ms", () => {
    const projects = Array.from({ length: 8 }, (_, i) => makeProject(`p${i}`));
    projects[0] = twoProjects()[0];
    renderDashboard("admin", projects);
    const badges = within(cardOf("Payments"))
      .getAllByRole("button")
      .filter((b) => b.title !== "Rename project");
    expect(badges.map((b) => b.textContent)).toEqual(["dev(5)", "staging(1)", "production(10)"]);
    expect(cards().map((c) => c.style.animationDelay)).toEqual([
      "0ms",
      "50ms",
      "100ms",
      "150ms",
      "200ms",
      "250ms",
      "300ms",
      "350ms",
    ]);
  });

  it("caps the delay after the first screenful: no card waits more than half a second", () => {
    const projects = Array.from({ length: 45 }, (_, i) => makeProject(`p${i}`));
    renderDashboard("admin", projects);
    expect(cards().map((c) => c.style.animationDelay)).toEqual(
      projects.map((_, i) => `${50 * Math.min(i, 8)}ms`),
    );
  });

  it("draws a big vault's cards a slice at a time as they come near the view", () => {
    // The observer the screen makes, driven by hand: a slice is drawn when it is reported near.
    const observed = new Set<Element>();
    let report: IntersectionObserverCallback = () => {};
    class FakeObserver {
      constructor(callback: IntersectionObserverCallback) {
        report = callback;
      }
      observe(e: Element) {
        observed.add(e);
      }
      unobserve(e: Element) {
        observed.delete(e);
      }
      disconnect() {
        observed.clear();
      }
    }
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    try {
      const projects = Array.from({ length: 5 * CARDS_PER_SLICE - 3 }, (_, i) =>
        makeProject(`p${i}`, [
          ["dev", i],
          ["uat", 1],
        ]),
      );
      const { probe } = renderDashboard("admin", projects);
      expect([stat("Projects"), stat("Configs")]).toEqual([
        `${projects.length}`,
        `${2 * projects.length}`,
      ]);
      const names = () => cards().map((c) => within(c).getByRole("heading").textContent);
      expect(names()).toEqual(projects.slice(0, CARDS_PER_SLICE).map((p) => p.name));
      expect(screen.getAllByTestId("cards-not-drawn")).toHaveLength(4);

      // The last slice first (a jump to the end), then the second: each in its place, in order.
      const near = (slice: number) => {
        const target = [...observed].find((e) => (e as HTMLElement).dataset.slice === `${slice}`)!;
        act(() =>
          report([{ isIntersecting: true, target } as IntersectionObserverEntry], {} as never),
        );
      };
      near(4);
      near(1);
      const shown = [
        ...projects.slice(0, 2 * CARDS_PER_SLICE),
        ...projects.slice(4 * CARDS_PER_SLICE),
      ];
      expect(names()).toEqual(shown.map((p) => p.name));
      expect(cards().map((c) => c.style.animationDelay)).toEqual(
        shown.map((p) => `${50 * Math.min(projects.indexOf(p), 8)}ms`),
      );
      expect(observed.size).toBe(2);

      // A card drawn late behaves as any other.
      const last = cardOf(projects[projects.length - 1].name);
      expect(within(last).getByTitle("Rename project")).toBeInTheDocument();
      fireEvent.click(within(last).getByRole("button", { name: /uat/ }));
      expect(probe.location).toBe(`/configs?project=p${projects.length - 1}&env=uat`);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("locks for a developer what the role may not open", () => {
    const { probe } = renderDashboard("developer");
    const staging = within(cardOf("Payments")).getByRole("button", { name: /staging/ });
    expect(staging).toBeDisabled();
    expect(staging.textContent).toBe("staging");
    fireEvent.click(staging);
    expect(probe.location).toBe("/dashboard");
    const uat = within(cardOf("Billing & Co")).getByRole("button", { name: /uat/ });
    expect(uat).toBeEnabled();
    expect(uat.textContent).toBe("uat(0)");
  });

  it("opens an environment with both names URI-encoded", () => {
    const { probe } = renderDashboard("viewer");
    fireEvent.click(within(cardOf("Billing & Co")).getByRole("button", { name: /qa env/ }));
    expect(probe.location).toBe("/configs?project=Billing%20%26%20Co&env=qa%20env");
    const url = new URL(`app://localhost${probe.location}`);
    expect([url.searchParams.get("project"), url.searchParams.get("env")]).toEqual([
      "Billing & Co",
      "qa env",
    ]);
  });

  const empty: { role: Role; text: string; button: boolean }[] = [
    { role: "admin", text: "Import your first config file to get started.", button: true },
    { role: "editor", text: "Your admin hasn't stored any configs yet.", button: false },
    { role: "viewer", text: "Your admin hasn't stored any configs yet.", button: false },
    { role: "developer", text: "Your admin hasn't stored any configs yet.", button: false },
  ];
  for (const c of empty) {
    it(`shows the empty state to ${c.role}`, () => {
      const { probe } = renderDashboard(c.role, []);
      expect([stat("Projects"), stat("Configs"), stat("Properties")]).toEqual(["0", "0", "0"]);
      expect(screen.getByText("No configs yet")).toBeInTheDocument();
      expect(screen.getByText(c.text)).toBeInTheDocument();
      const button = screen.queryByRole("button", { name: "Import Config" });
      expect(button !== null).toBe(c.button);
      if (button) {
        fireEvent.click(button);
        expect(probe.location).toBe("/import");
      }
    });
  }

  it("offers renaming to an admin only", () => {
    for (const role of ["editor", "viewer", "developer"] as const) {
      const { unmount } = renderDashboard(role);
      expect(screen.queryByTitle("Rename project")).toBeNull();
      unmount();
    }
    renderDashboard("admin");
    expect(screen.getAllByTitle("Rename project")).toHaveLength(2);
  });
});

describe("renaming a project", () => {
  function startRename(name = "Payments") {
    fireEvent.click(within(cardOf(name)).getByTitle("Rename project"));
    const box = screen.getByRole("textbox", { name: "Project name" });
    expect(box).toHaveFocus();
    expect(box).toHaveValue(name);
    return box;
  }

  it("sends nothing for the same name with blanks, an empty name, or Escape", () => {
    renderDashboard();
    for (const [typed, key] of [
      ["  Payments  ", "Enter"],
      ["   ", "Enter"],
      ["Other", "Escape"],
    ] as const) {
      const box = startRename();
      fireEvent.change(box, { target: { value: typed } });
      fireEvent.keyDown(box, { key });
      expect(screen.queryByRole("textbox")).toBeNull();
    }
    fireEvent.change(startRename(), { target: { value: "Other" } });
    fireEvent.click(screen.getByTitle("Cancel"));
    expect(startRename()).toHaveValue("Payments");
    expect(fakeIpc.commands()).toEqual([]);
  });

  it("renames on a change of case and puts the reply into the session", async () => {
    const { probe } = renderDashboard();
    const renamed = [makeProject("payments", [["dev", 5]]), twoProjects()[1]];
    fakeIpc.reply("rename_project", renamed);
    fireEvent.change(startRename(), { target: { value: " payments " } });
    fireEvent.click(screen.getByTitle("Save"));
    await waitFor(() => expect(probe.context.session?.projects).toEqual(renamed));
    expect(fakeIpc.calls("rename_project")).toEqual([{ oldName: "Payments", newName: "payments" }]);
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(cards().map((c) => within(c).getByRole("heading").textContent)).toEqual([
      "payments",
      "Billing & Co",
    ]);
  });

  it("keeps the box open with the refusal above the cards; a new try clears it first", async () => {
    const { probe } = renderDashboard();
    const pending = fakeIpc.defer("rename_project");
    const box = startRename();
    fireEvent.change(box, { target: { value: "billing & co" } });
    fireEvent.keyDown(box, { key: "Enter" });
    await waitFor(() => expect(box).toBeDisabled());
    expect(screen.getByTitle("Save")).toBeDisabled();
    expect(screen.getByTitle("Cancel")).toBeDisabled();
    pending.reject("Access denied: A project named billing & co already exists");
    await screen.findByText("Access denied: A project named billing & co already exists");
    expect(box).toBeEnabled();
    expect(box).toHaveValue("billing & co");
    expect(probe.context.session?.projects).toEqual(twoProjects());

    const second = fakeIpc.defer("rename_project");
    fireEvent.change(box, { target: { value: "Ledger" } });
    fireEvent.keyDown(box, { key: "Enter" });
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    second.reject({ not: "a text" });
    await screen.findByText("Failed to rename project");
    expect(screen.getByRole("textbox", { name: "Project name" })).toHaveValue("Ledger");
  });
});
