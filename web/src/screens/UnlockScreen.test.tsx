import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { loadRecentVault, STORAGE_KEYS } from "../lib/storage";
import { fakeIpc } from "../test/fakeIpc";
import { dialogModule } from "../test/fakePlugins";
import { makeSession, sessionInfo } from "../test/fixtures";
import { renderApp } from "../test/render";

vi.mock("../lib/ipc", () => import("../test/fakeIpc").then((m) => m.ipcModule));
vi.mock("../plugins/dialog", () => import("../test/fakePlugins").then((m) => m.dialogModule));

function remember(path: string, username: string) {
  localStorage.setItem(
    STORAGE_KEYS.recentVault,
    JSON.stringify({ path, username, lastUsed: "2024-01-01T00:00:00.000Z" }),
  );
}

const pathField = () => screen.getByPlaceholderText("/path/to/vault or shared folder");
const userField = () => screen.getByPlaceholderText("Enter your username");
const passField = () => document.getElementById("passphrase-input") as HTMLInputElement;
const confirmField = () => document.getElementById("confirm-input") as HTMLInputElement;
const alertText = () => screen.queryByRole("alert")?.textContent ?? "";

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

/** Opens the screen with nothing remembered and goes to create or unlock mode for `path`. */
async function enterMode(mode: "create" | "unlock", path = "/srv/vault") {
  const view = renderApp();
  fireEvent.change(pathField(), { target: { value: path } });
  if (mode === "create") {
    fireEvent.click(screen.getByRole("button", { name: "New Vault" }));
  } else {
    fakeIpc.reply("check_vault", true);
    fireEvent.click(screen.getByRole("button", { name: "Open Vault" }));
  }
  await screen.findByText(mode === "create" ? "Create New Vault" : "Unlock Vault");
  return view;
}

describe("entering the screen", () => {
  it("with nothing remembered opens in select with an empty path and checks nothing", () => {
    renderApp();
    expect(screen.getByText("Open or Create a Vault")).toBeInTheDocument();
    expect(pathField()).toHaveValue("");
    expect(screen.queryByText("Recent")).toBeNull();
    expect(fakeIpc.commands()).toEqual([]);
  });

  it("with a remembered vault that exists opens in unlock, filled in, focus on the passphrase", async () => {
    remember("/srv/vault ", "alice");
    fakeIpc.reply("check_vault", true);
    renderApp();
    await screen.findByText("Unlock Vault");
    expect(fakeIpc.calls("check_vault")).toEqual([{ vaultPath: "/srv/vault " }]);
    expect(userField()).toHaveValue("alice");
    await waitFor(() => expect(passField()).toHaveFocus());
    expect(screen.getByRole("button", { name: "Different vault" })).toBeInTheDocument();
  });

  it("with a remembered vault that is gone forgets it without a message", async () => {
    remember("/gone", "alice");
    fakeIpc.reply("check_vault", false);
    renderApp();
    await waitFor(() => expect(localStorage.getItem(STORAGE_KEYS.recentVault)).toBeNull());
    expect(screen.queryByText("Recent")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Open or Create a Vault")).toBeInTheDocument();
  });

  it("keeps the card when the check fails", async () => {
    remember("/srv/vault", "alice");
    fakeIpc.fail("check_vault", "boom");
    renderApp();
    await settle();
    expect(screen.getByText("Recent")).toBeInTheDocument();
    expect(screen.getByText("Open or Create a Vault")).toBeInTheDocument();
    expect(loadRecentVault()).not.toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("select mode", () => {
  it("asks for a folder before opening or creating", () => {
    renderApp();
    fireEvent.change(pathField(), { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Open Vault" }));
    expect(alertText()).toBe("Select a vault folder first");
    fireEvent.click(screen.getByRole("button", { name: "New Vault" }));
    expect(alertText()).toBe("Select a folder for the new vault first");
    expect(fakeIpc.commands()).toEqual([]);
  });

  const openCases: {
    name: string;
    answer: "true" | "false" | "fail";
    mode: string;
    error: string;
  }[] = [
    { name: "a vault", answer: "true", mode: "Unlock Vault", error: "" },
    {
      name: "no vault",
      answer: "false",
      mode: "Open or Create a Vault",
      error: "No vault found at this path",
    },
    { name: "a failed check", answer: "fail", mode: "Unlock Vault", error: "" },
  ];
  for (const c of openCases) {
    it(`Open Vault on ${c.name}`, async () => {
      renderApp();
      if (c.answer === "fail") fakeIpc.fail("check_vault", "x");
      else fakeIpc.reply("check_vault", c.answer === "true");
      fireEvent.change(pathField(), { target: { value: "/srv/vault  " } });
      fireEvent.click(screen.getByRole("button", { name: "New Vault" }));
      fireEvent.click(screen.getByRole("button", { name: "Back" }));
      fireEvent.click(screen.getByRole("button", { name: "Open Vault" }));
      await settle();
      expect(fakeIpc.calls("check_vault")).toEqual([{ vaultPath: "/srv/vault  " }]);
      expect(screen.getByText(c.mode)).toBeInTheDocument();
      expect(alertText()).toBe(c.error);
    });
  }

  const recentCases: {
    name: string;
    answer: "true" | "false" | "fail";
    error: string;
    kept: boolean;
  }[] = [
    { name: "exists", answer: "true", error: "", kept: true },
    { name: "is gone", answer: "false", error: "That vault folder no longer exists", kept: false },
    { name: "cannot be checked", answer: "fail", error: "Unable to check vault", kept: true },
  ];
  for (const c of recentCases) {
    it(`the recent card when the vault ${c.name}`, async () => {
      remember("/srv/vault", "alice");
      fakeIpc.fail("check_vault", "x");
      renderApp();
      await settle();
      if (c.answer === "fail") fakeIpc.fail("check_vault", "x");
      else fakeIpc.reply("check_vault", c.answer === "true");
      fireEvent.click(screen.getByText("Recent"));
      await settle();
      expect(alertText()).toBe(c.error);
      expect(loadRecentVault() !== null).toBe(c.kept);
      if (c.answer === "true") {
        expect(screen.getByText("Unlock Vault")).toBeInTheDocument();
        expect(userField()).toHaveValue("alice");
      } else {
        expect(screen.getByText("Open or Create a Vault")).toBeInTheDocument();
        expect(screen.queryByText("Recent") !== null).toBe(c.kept);
      }
    });
  }

  const browseCases: {
    name: string;
    picked: string | null;
    exists: boolean | "fail";
    mode: string;
    path: string;
  }[] = [
    {
      name: "a vault folder",
      picked: "/home/a/vault",
      exists: true,
      mode: "Unlock Vault",
      path: "/home/a/vault",
    },
    {
      name: "an empty folder",
      picked: "/home/a/new",
      exists: false,
      mode: "Create New Vault",
      path: "/home/a/new",
    },
    { name: "cancel", picked: null, exists: true, mode: "Open or Create a Vault", path: "/typed" },
    {
      name: "a failed check",
      picked: "/home/a/x",
      exists: "fail",
      mode: "Open or Create a Vault",
      path: "/home/a/x",
    },
  ];
  for (const c of browseCases) {
    it(`Browse picking ${c.name}`, async () => {
      const log = vi.spyOn(console, "log").mockImplementation(() => {});
      renderApp();
      fireEvent.change(pathField(), { target: { value: "/typed" } });
      dialogModule.open.mockResolvedValueOnce(c.picked);
      if (c.exists === "fail") fakeIpc.fail("check_vault", "x");
      else fakeIpc.reply("check_vault", c.exists);
      fireEvent.click(screen.getByRole("button", { name: "Browse" }));
      await waitFor(() => expect(screen.getByText(c.mode)).toBeInTheDocument());
      await settle();
      expect(dialogModule.open).toHaveBeenCalledWith({
        directory: true,
        multiple: false,
        defaultPath: "/typed",
      });
      if (c.mode === "Open or Create a Vault") expect(pathField()).toHaveValue(c.path);
      else expect(screen.getByTitle(c.path)).toBeInTheDocument();
      expect(log.mock.calls.length > 0).toBe(c.exists === "fail");
      if (c.exists === "fail")
        expect(log).toHaveBeenCalledWith("Dialog not available, using manual entry");
      log.mockRestore();
    });
  }

  it("a failing dialog leaves everything as it was but the console line", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    renderApp();
    dialogModule.open.mockRejectedValueOnce("Command plugin:dialog|open not allowed by ACL");
    fireEvent.click(screen.getByRole("button", { name: "Browse" }));
    await waitFor(() =>
      expect(log).toHaveBeenCalledWith("Dialog not available, using manual entry"),
    );
    expect(screen.queryByRole("alert")).toBeNull();
    expect(pathField()).toHaveValue("");
    log.mockRestore();
  });
});

describe("unlock and create", () => {
  it("unlocks with the path as typed and the name trimmed, and remembers the name lower-cased", async () => {
    const { probe } = await enterMode("unlock", "/srv/vault  ");
    expect(userField()).toHaveFocus();
    const session = makeSession({ username: "alice", vaultPath: "/srv/vault  " });
    fakeIpc.reply("unlock_vault", sessionInfo(session));
    const user = userEvent.setup();
    await user.type(userField(), "  Alice  {Enter}");
    expect(passField()).toHaveFocus();
    await user.type(passField(), " secret {Enter}");
    await waitFor(() => expect(probe.location).toBe("/dashboard"));
    expect(fakeIpc.calls("unlock_vault")).toEqual([
      { vaultPath: "/srv/vault  ", username: "Alice", passphrase: " secret " },
    ]);
    expect(loadRecentVault()).toMatchObject({ path: "/srv/vault  ", username: "alice" });
    expect(probe.context.session).toEqual(session);
  });

  const failures: { name: string; mode: "unlock" | "create"; error: unknown; shown: string }[] = [
    {
      name: "unlock, native text",
      mode: "unlock",
      error: "Invalid passphrase",
      shown: "Invalid passphrase",
    },
    {
      name: "unlock, not a text",
      mode: "unlock",
      error: { message: "bridge" },
      shown: "Invalid passphrase or username",
    },
    {
      name: "create, native text",
      mode: "create",
      error: "Vault already exists at: /srv/vault/.vault",
      shown: "Vault already exists at: /srv/vault/.vault",
    },
    {
      name: "create, not a text",
      mode: "create",
      error: undefined,
      shown: "Failed to create vault",
    },
  ];
  for (const c of failures) {
    it(`shows a failed ${c.name} and stays, leaving the recent vault alone`, async () => {
      remember("/other", "bob");
      fakeIpc.reply("check_vault", false);
      const { probe } = await enterMode(c.mode);
      localStorage.setItem(STORAGE_KEYS.recentVault, '{"path":"/other","username":"bob"}');
      fakeIpc.fail(c.mode === "create" ? "init_vault" : "unlock_vault", c.error);
      fireEvent.change(userField(), { target: { value: "alice" } });
      fireEvent.change(passField(), { target: { value: "long enough" } });
      if (c.mode === "create")
        fireEvent.change(confirmField(), { target: { value: "long enough" } });
      fireEvent.click(
        screen.getByRole("button", { name: c.mode === "create" ? "Create Vault" : "Unlock" }),
      );
      await waitFor(() => expect(alertText()).toBe(c.shown));
      expect(probe.context.isLocked).toBe(true);
      expect(localStorage.getItem(STORAGE_KEYS.recentVault)).toBe(
        '{"path":"/other","username":"bob"}',
      );
      expect(
        screen.getByRole("button", { name: c.mode === "create" ? "Create Vault" : "Unlock" }),
      ).toBeEnabled();
    });
  }

  const validation: {
    name: string;
    mode: "unlock" | "create";
    user: string;
    pass: string;
    confirm?: string;
    error: string;
  }[] = [
    {
      name: "blank user name",
      mode: "unlock",
      user: "   ",
      pass: "x",
      error: "Username and passphrase are required",
    },
    {
      name: "empty passphrase",
      mode: "unlock",
      user: "alice",
      pass: "",
      error: "Username and passphrase are required",
    },
    {
      name: "empty passphrase on create",
      mode: "create",
      user: "alice",
      pass: "",
      error: "Username and passphrase are required",
    },
    {
      name: "seven characters",
      mode: "create",
      user: "alice",
      pass: "abcdefg",
      confirm: "abcdefg",
      error: "Passphrase must be at least 8 characters",
    },
    {
      name: "a mismatch in case",
      mode: "create",
      user: "alice",
      pass: "Abcdefgh",
      confirm: "abcdefgh",
      error: "Passphrases do not match",
    },
  ];
  for (const c of validation) {
    it(`refuses ${c.name} without a request`, async () => {
      await enterMode(c.mode);
      fakeIpc.invoke.mockClear();
      fireEvent.change(userField(), { target: { value: c.user } });
      fireEvent.change(passField(), { target: { value: c.pass } });
      if (c.confirm !== undefined)
        fireEvent.change(confirmField(), { target: { value: c.confirm } });
      fireEvent.click(
        screen.getByRole("button", { name: c.mode === "create" ? "Create Vault" : "Unlock" }),
      );
      expect(alertText()).toBe(c.error);
      expect(fakeIpc.commands()).toEqual([]);
    });
  }

  it("creates with eight blanks as passphrase; Enter walks the fields and submits from the last", async () => {
    const { probe } = await enterMode("create", "/srv/new ");
    expect(passField()).toHaveAttribute("placeholder", "Set a strong passphrase (min 8 chars)");
    expect(
      screen.getByText("Remember your passphrase — there is no recovery."),
    ).toBeInTheDocument();
    fakeIpc.reply("init_vault", sessionInfo(makeSession({ vaultPath: "/srv/new " })));
    const user = userEvent.setup();
    await user.type(userField(), " Root {Enter}");
    await user.type(passField(), "        {Enter}");
    expect(confirmField()).toHaveFocus();
    expect(fakeIpc.commands()).toEqual([]);
    await user.type(confirmField(), "        {Enter}");
    await waitFor(() => expect(probe.location).toBe("/dashboard"));
    expect(fakeIpc.calls("init_vault")).toEqual([
      { vaultPath: "/srv/new ", username: "Root", passphrase: "        " },
    ]);
    expect(loadRecentVault()).toMatchObject({ path: "/srv/new ", username: "root" });
  });

  it("is busy while the request runs; Enter still sends it again", async () => {
    await enterMode("unlock");
    const pending = fakeIpc.defer("unlock_vault");
    fireEvent.change(userField(), { target: { value: "alice" } });
    fireEvent.change(passField(), { target: { value: "pw" } });
    fireEvent.click(screen.getByRole("button", { name: "Unlock" }));
    const busy = await screen.findByRole("button", { name: "Decrypting..." });
    expect(busy).toBeDisabled();
    fireEvent.click(busy);
    fireEvent.keyDown(passField(), { key: "Enter" });
    expect(fakeIpc.calls("unlock_vault")).toHaveLength(2);
    pending.reject("Invalid passphrase");
    await waitFor(() => expect(alertText()).toBe("Invalid passphrase"));
    expect(screen.getByRole("button", { name: "Unlock" })).toBeEnabled();
  });

  it("shows and hides both passphrase fields together", async () => {
    await enterMode("create");
    expect(passField()).toHaveAttribute("type", "password");
    expect(confirmField()).toHaveAttribute("type", "password");
    fireEvent.click(screen.getByRole("button", { name: "Show passphrase" }));
    expect(passField()).toHaveAttribute("type", "text");
    expect(confirmField()).toHaveAttribute("type", "text");
    fireEvent.click(screen.getByRole("button", { name: "Hide passphrase" }));
    expect(passField()).toHaveAttribute("type", "password");
  });

  it("Back keeps what was typed; Different vault clears all but the confirmation", async () => {
    remember("/srv/vault", "alice");
    fakeIpc.reply("check_vault", true);
    renderApp();
    await screen.findByText("Unlock Vault");
    fireEvent.change(passField(), { target: { value: "pw1" } });
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(pathField()).toHaveValue("/srv/vault");
    fireEvent.click(screen.getByRole("button", { name: "New Vault" }));
    expect(userField()).toHaveValue("alice");
    expect(passField()).toHaveValue("pw1");
    fireEvent.change(confirmField(), { target: { value: "pw2" } });
    // Only unlock mode offers to forget the vault.
    expect(screen.queryByRole("button", { name: "Different vault" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    fireEvent.click(screen.getByRole("button", { name: "Open Vault" }));
    await screen.findByText("Unlock Vault");

    fireEvent.click(screen.getByRole("button", { name: "Different vault" }));
    expect(screen.getByText("Open or Create a Vault")).toBeInTheDocument();
    expect(loadRecentVault()).toBeNull();
    expect(screen.queryByText("Recent")).toBeNull();
    expect(pathField()).toHaveValue("");
    fireEvent.change(pathField(), { target: { value: "/x" } });
    fireEvent.click(screen.getByRole("button", { name: "New Vault" }));
    expect(userField()).toHaveValue("");
    expect(passField()).toHaveValue("");
    expect(confirmField()).toHaveValue("pw2");
  });
});
