import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { AUTO_LOCK_CHOICES } from "../lib/autoLock";
import { makeSession } from "../test/fixtures";
import { renderWithSession } from "../test/render";
import { SettingsPage } from "../screens/SettingsPage";
import { ROLE_CHOICES, UsersPage } from "../screens/UsersPage";
import { ChoiceField } from "./ChoiceField";

vi.mock("../lib/ipc", () => import("../test/fakeIpc").then((m) => m.ipcModule));

const CHOICES = AUTO_LOCK_CHOICES.map((c) => ({ value: c.minutes, label: c.label }));

function renderField(start = 15) {
  const changes: number[] = [];
  function Harness() {
    const [value, setValue] = useState(start);
    return (
      <ChoiceField
        label="Auto-lock after"
        value={value}
        choices={CHOICES}
        onChange={(v) => {
          changes.push(v);
          setValue(v);
        }}
        className=""
      />
    );
  }
  const { unmount } = render(<Harness />);
  const field = screen.getByRole("combobox", { name: "Auto-lock after" }) as HTMLButtonElement;
  const list = screen.getByRole("listbox", { hidden: true });
  const marked = () =>
    field.getAttribute("aria-activedescendant")
      ? document.getElementById(field.getAttribute("aria-activedescendant") ?? "")?.textContent
      : null;
  const key = (k: string, init: object = {}) => fireEvent.keyDown(field, { key: k, ...init });
  return { field, list, changes, marked, key, unmount };
}

describe("ChoiceField", () => {
  it("opens its own list (not the engine's pop-up) on a click, and takes a clicked entry", () => {
    const { field, list, changes } = renderField();
    expect(field.tagName).toBe("BUTTON");
    expect(list).not.toBeVisible();
    fireEvent.click(field);
    expect(list).toBeVisible();
    expect(field).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByRole("option", { name: "15 minutes" })).toHaveAttribute(
      "aria-selected",
      "true",
    );
    fireEvent.click(screen.getByRole("option", { name: "1 hour" }));
    expect(changes).toEqual([60]);
    expect(field).toHaveValue("60");
    expect(field).toHaveTextContent("1 hour");
    expect(list).not.toBeVisible();
    // A click on the field closes an open list without a change; so does leaving the field.
    fireEvent.click(field);
    fireEvent.click(field);
    expect(list).not.toBeVisible();
    fireEvent.click(field);
    fireEvent.blur(field);
    expect(list).not.toBeVisible();
    expect(changes).toEqual([60]);
  });

  it("answers the keys a select answers", () => {
    const cases: { name: string; keys: [string, object?][]; marked?: string; changes: number[] }[] =
      [
        {
          name: "arrows on the closed field",
          keys: [["ArrowDown"], ["ArrowDown"]],
          changes: [30, 60],
        },
        { name: "up at the first stays", keys: [["Home"], ["ArrowUp"]], changes: [5] },
        { name: "End on the closed field", keys: [["End"]], changes: [0] },
        { name: "type-ahead on the closed field", keys: [["n"]], changes: [0] },
        { name: "Enter opens at the choice", keys: [["Enter"]], marked: "15 minutes", changes: [] },
        {
          name: "arrows mark in the open list, Enter takes",
          keys: [[" "], ["ArrowDown"], ["ArrowDown"], ["Enter"]],
          changes: [60],
        },
        {
          name: "Home and End in the open list, Space takes",
          keys: [["ArrowDown", { altKey: true }], ["End"], ["Home"], [" "]],
          changes: [5],
        },
        {
          name: "Escape closes without a change",
          keys: [["Enter"], ["ArrowDown"], ["Escape"]],
          changes: [],
        },
        {
          name: "type-ahead in the open list",
          keys: [["Enter"], ["1"]],
          marked: "1 hour",
          changes: [],
        },
      ];
    for (const c of cases) {
      const { list, changes, marked, key, unmount } = renderField();
      for (const [k, init] of c.keys) key(k, init);
      expect(changes, c.name).toEqual(c.changes);
      if (c.marked !== undefined) {
        expect(list, c.name).toBeVisible();
        expect(marked(), c.name).toBe(c.marked);
      }
      unmount();
    }
  });

  it("is the field of the users' Role and of the settings' Auto-Lock choice", async () => {
    const { unmount } = renderWithSession(<SettingsPage />, { session: makeSession() });
    expect(screen.getByRole("combobox", { name: "Auto-lock after" }).tagName).toBe("BUTTON");
    unmount();
    renderWithSession(<UsersPage />, { session: makeSession({ role: "admin" }) });
    fireEvent.click(screen.getByRole("button", { name: "Add User" }));
    const role = screen.getByLabelText("Role");
    fireEvent.click(role);
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(
      ROLE_CHOICES.map((c) => c.label),
    );
  });
});
