import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { fakeIpc } from "../test/fakeIpc";
import { makeSession, makeUser } from "../test/fixtures";
import { choiceEntries, choose } from "../test/choice";
import { renderWithSession } from "../test/render";
import type { Role, User } from "../lib/types";
import { addedDate, UsersPage } from "./UsersPage";

vi.mock("../lib/ipc", () => import("../test/fakeIpc").then((m) => m.ipcModule));

function member(username: string, role: Role, n: number): User {
  return { ...makeUser(username, role), id: `00000000-0000-4000-8000-00000000000${n}` };
}

/** A vault whose list the add and remove commands change, as the native side would. */
function fakeVault(initial: User[]) {
  const users = [...initial];
  fakeIpc.on("list_users", () => ({ users: structuredClone(users) }));
  fakeIpc.on("add_user", (args) => {
    const added = member(String(args.username).toLowerCase(), args.role as Role, users.length + 1);
    users.push(added);
    return added;
  });
  fakeIpc.on("remove_user", (args) => {
    users.splice(
      users.findIndex((u) => u.username === args.username),
      1,
    );
    return null;
  });
  return users;
}

async function openAdminPage(
  users: User[] = [member("alice", "admin", 1), member("bob", "viewer", 2)],
) {
  fakeVault(users);
  const user = userEvent.setup();
  renderWithSession(<UsersPage />, { session: makeSession({ username: "alice", role: "admin" }) });
  await screen.findByRole("list", { name: "Users" });
  return user;
}

const row = (username: string) =>
  document.querySelector(`li[data-username="${username}"]`) as HTMLElement;
const alertText = () => screen.queryByRole("alert")?.textContent ?? "";

function form() {
  const box = screen.getByRole("region", { name: "New User" });
  return {
    box,
    username: within(box).getByLabelText("Username") as HTMLInputElement,
    role: within(box).getByLabelText("Role") as HTMLButtonElement,
    passphrase: within(box).getByLabelText("Passphrase") as HTMLInputElement,
    confirmation: within(box).getByLabelText("Confirm Passphrase") as HTMLInputElement,
    add: within(box).getByRole("button", { name: "Add User" }),
    cancel: within(box).getByRole("button", { name: "Cancel" }),
  };
}

function fill(
  f: ReturnType<typeof form>,
  values: { username?: string; role?: Role; passphrase?: string; confirmation?: string },
) {
  if (values.username !== undefined)
    fireEvent.change(f.username, { target: { value: values.username } });
  if (values.role !== undefined) choose(f.role, values.role);
  if (values.passphrase !== undefined)
    fireEvent.change(f.passphrase, { target: { value: values.passphrase } });
  if (values.confirmation !== undefined)
    fireEvent.change(f.confirmation, { target: { value: values.confirmation } });
}

const headerAddButton = () =>
  within(screen.getByRole("banner")).getByRole("button", { name: "Add User" });

describe("UsersPage", () => {
  it("shows a non-admin only the notice, though the list is still asked for", async () => {
    fakeIpc.fail("list_users", "Access denied: Only Admin can list users");
    renderWithSession(<UsersPage />, { session: makeSession({ role: "viewer" }) });
    expect(screen.getByText("Admin access required")).toBeInTheDocument();
    await waitFor(() => expect(fakeIpc.commands()).toEqual(["list_users"]));
    expect(screen.queryByText(/Only Admin can list users/)).toBeNull();
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("lists the users with avatar, badge, (you), date and role note; every row but the own can be removed", async () => {
    await openAdminPage([
      member("alice", "admin", 1),
      member("carol", "admin", 2),
      member("bob", "editor", 3),
      member("v", "viewer", 4),
      member("dana", "developer", 5),
    ]);
    const names = within(screen.getByRole("list", { name: "Users" }))
      .getAllByRole("listitem")
      .map((li) => li.dataset.username);
    expect(names).toEqual(["alice", "carol", "bob", "v", "dana"]);

    const date = addedDate("2024-03-01T10:00:00Z");
    const cases: { name: string; avatar: string; second: string; own: boolean }[] = [
      { name: "alice", avatar: "AL", second: `Added ${date}`, own: true },
      { name: "carol", avatar: "CA", second: `Added ${date}`, own: false },
      { name: "bob", avatar: "BO", second: `Added ${date} · Can update configs`, own: false },
      {
        name: "v",
        avatar: "V",
        second: `Added ${date} · All environments (read-only)`,
        own: false,
      },
      { name: "dana", avatar: "DA", second: `Added ${date} · Dev + UAT only`, own: false },
    ];
    for (const c of cases) {
      const r = row(c.name);
      expect(r.querySelector('[aria-hidden="true"]')?.textContent, c.name).toBe(c.avatar);
      expect(within(r).getByText(c.second)).toBeInTheDocument();
      expect(within(r).queryByText("(you)") !== null, c.name).toBe(c.own);
      expect(within(r).queryByTitle("Remove user") === null, c.name).toBe(c.own);
    }
    expect(within(row("dana")).getByText("Developer")).toBeInTheDocument();
  });

  it("reads dates with nine fraction digits", () => {
    expect(addedDate("2024-03-01T10:00:00.123456789Z")).toBe(
      new Date("2024-03-01T10:00:00.123Z").toLocaleDateString(),
    );
    expect(addedDate("garbage")).toBe("garbage");
  });

  it("spins while the first list loads, then shows a failure over an empty list", async () => {
    const cases: { error: unknown; want: string }[] = [
      { error: "Access denied: Vault is locked", want: "Access denied: Vault is locked" },
      { error: new Error("bridge"), want: "Failed to load users" },
    ];
    for (const c of cases) {
      const pending = fakeIpc.defer("list_users");
      const { unmount } = renderWithSession(<UsersPage />, { session: makeSession() });
      expect(screen.getByRole("status", { name: "Loading users" })).toBeInTheDocument();
      expect(screen.queryByText("No users yet")).toBeNull();
      pending.reject(c.error);
      expect(await screen.findByText("No users yet")).toBeInTheDocument();
      expect(alertText()).toBe(c.want);
      expect(screen.queryByRole("status", { name: "Loading users" })).toBeNull();
      unmount();
    }
  });

  it("checks the new user fields in order and sends nothing while one fails", async () => {
    const user = await openAdminPage();
    await user.click(headerAddButton());
    const f = form();
    const cases: {
      name: string;
      username: string;
      passphrase: string;
      confirmation: string;
      want: string;
    }[] = [
      {
        name: "blank name before short passphrase",
        username: "   ",
        passphrase: "short",
        confirmation: "",
        want: "Username is required",
      },
      {
        name: "7 characters",
        username: "sarah",
        passphrase: "1234567",
        confirmation: "1234567",
        want: "Passphrase must be at least 8 characters",
      },
      // Four characters outside the BMP are eight UTF-16 code units, which is long enough.
      {
        name: "length in code units",
        username: "sarah",
        passphrase: "😀😀😀😀",
        confirmation: "😀😀😀",
        want: "Passphrases do not match",
      },
      {
        name: "8 characters, other confirmation",
        username: "sarah",
        passphrase: "12345678",
        confirmation: "12345679",
        want: "Passphrases do not match",
      },
    ];
    for (const c of cases) {
      fill(f, c);
      await user.click(f.add);
      expect(alertText(), c.name).toBe(c.want);
    }
    expect(fakeIpc.calls("add_user")).toEqual([]);
  });

  it("adds a user with the trimmed name, reports it, closes the form and reloads the list", async () => {
    const user = await openAdminPage();
    await user.click(headerAddButton());
    let f = form();
    expect(f.role.value).toBe("viewer");
    expect(choiceEntries(f.role)).toEqual([
      ["admin", "Admin — Full control"],
      ["editor", "Editor — Can update any config"],
      ["viewer", "Viewer — Read-only, all environments"],
      ["developer", "Developer — Read-only, Dev + UAT only"],
    ]);
    fill(f, {
      username: "  Sarah  ",
      role: "editor",
      passphrase: " pass phrase ",
      confirmation: " pass phrase ",
    });
    await user.click(f.add);

    expect(await screen.findByRole("status")).toHaveTextContent('User "Sarah" added as editor');
    expect(fakeIpc.calls("add_user")).toEqual([
      { username: "Sarah", role: "editor", newPassphrase: " pass phrase " },
    ]);
    expect(screen.queryByRole("region", { name: "New User" })).toBeNull();
    await waitFor(() => expect(row("sarah")).not.toBeNull());
    expect(fakeIpc.commands()).toEqual(["list_users", "add_user", "list_users"]);

    await user.click(headerAddButton());
    f = form();
    expect([f.username.value, f.passphrase.value, f.confirmation.value]).toEqual(["", "", ""]);
    expect(f.role.value).toBe("editor");
  });

  it("keeps the form open with the name when adding fails, but not the passphrases", async () => {
    const user = await openAdminPage();
    fakeIpc.fail("add_user", "User already exists: Bob");
    await user.click(headerAddButton());
    const f = form();
    fill(f, { username: "Bob", passphrase: "12345678", confirmation: "12345678" });
    await user.click(f.add);
    await waitFor(() => expect(alertText()).toBe("User already exists: Bob"));
    expect([f.username.value, f.passphrase.value, f.confirmation.value]).toEqual(["Bob", "", ""]);
    expect(f.add).toBeEnabled();

    fakeIpc.fail("add_user", undefined);
    fill(f, { username: "Bob", passphrase: "12345678", confirmation: "12345678" });
    await user.click(f.add);
    await waitFor(() => expect(alertText()).toBe("Failed to add user"));
  });

  it("disables the add button while adding", async () => {
    const user = await openAdminPage();
    const pending = fakeIpc.defer("add_user");
    await user.click(headerAddButton());
    const f = form();
    fill(f, { username: "eve", passphrase: "12345678", confirmation: "12345678" });
    await user.click(f.add);
    expect(f.add).toBeDisabled();
    pending.resolve(member("eve", "viewer", 9));
    await waitFor(() => expect(screen.queryByRole("region", { name: "New User" })).toBeNull());
  });

  it("keeps typed values across Cancel and switches both passphrase boxes with the eye", async () => {
    const user = await openAdminPage();
    await user.click(headerAddButton());
    let f = form();
    fill(f, {
      username: "tom",
      role: "developer",
      passphrase: "secret-one",
      confirmation: "secret-two",
    });
    expect([f.passphrase.type, f.confirmation.type]).toEqual(["password", "password"]);
    await user.click(within(f.box).getByRole("button", { name: "Show passphrases" }));
    expect([f.passphrase.type, f.confirmation.type]).toEqual(["text", "text"]);

    await user.click(f.cancel);
    expect(screen.queryByRole("region", { name: "New User" })).toBeNull();
    await user.click(headerAddButton());
    f = form();
    expect([f.username.value, f.role.value, f.passphrase.value, f.confirmation.value]).toEqual([
      "tom",
      "developer",
      "secret-one",
      "secret-two",
    ]);
    expect(f.passphrase.type).toBe("text");
    await user.click(headerAddButton());
    expect(screen.queryByRole("region", { name: "New User" })).toBeNull();
    expect(fakeIpc.calls("add_user")).toEqual([]);
  });

  it("asks on one row at a time and removes on Yes", async () => {
    const user = await openAdminPage([
      member("alice", "admin", 1),
      member("bob", "viewer", 2),
      member("carol", "admin", 3),
    ]);
    await user.click(within(row("bob")).getByTitle("Remove user"));
    expect(within(row("bob")).getByText("Remove?")).toBeInTheDocument();

    await user.click(within(row("carol")).getByTitle("Remove user"));
    expect(within(row("bob")).queryByText("Remove?")).toBeNull();
    expect(within(row("bob")).getByTitle("Remove user")).toBeInTheDocument();
    await user.click(within(row("carol")).getByRole("button", { name: "No" }));
    expect(screen.queryByText("Remove?")).toBeNull();

    await user.click(within(row("carol")).getByTitle("Remove user"));
    await user.click(within(row("carol")).getByRole("button", { name: "Yes" }));
    await waitFor(() => expect(row("carol")).toBeNull());
    expect(fakeIpc.calls("remove_user")).toEqual([{ username: "carol" }]);
    expect(fakeIpc.commands()).toEqual(["list_users", "remove_user", "list_users"]);
    expect(screen.queryByText("Remove?")).toBeNull();
  });

  it("keeps the question and the success text when removing fails", async () => {
    const user = await openAdminPage();
    await user.click(headerAddButton());
    fill(form(), { username: "zed", passphrase: "12345678", confirmation: "12345678" });
    await user.click(form().add);
    await screen.findByText('User "zed" added as viewer');

    const cases: { error: unknown; want: string }[] = [
      {
        error: "Access denied: Cannot remove the last admin",
        want: "Access denied: Cannot remove the last admin",
      },
      { error: null, want: "Failed to remove user" },
    ];
    await user.click(within(row("bob")).getByTitle("Remove user"));
    for (const c of cases) {
      fakeIpc.fail("remove_user", c.error);
      await user.click(within(row("bob")).getByRole("button", { name: "Yes" }));
      await waitFor(() => expect(alertText()).toBe(c.want));
      expect(within(row("bob")).getByText("Remove?")).toBeInTheDocument();
      expect(screen.getByRole("status")).toHaveTextContent('User "zed" added as viewer');
    }
  });
});
