import { describe, expect, it, vi } from "vitest";
import { fakeIpc } from "../test/fakeIpc";
import { makeSession, sessionInfo } from "../test/fixtures";
import * as commands from "./commands";

vi.mock("./ipc", () => import("../test/fakeIpc").then((m) => m.ipcModule));

describe("command wrappers", () => {
  // Each wrapper, the command it sends and the arguments, passed through untouched (blanks, case).
  const cases: {
    name: string;
    call: () => Promise<unknown>;
    cmd: string;
    args: Record<string, unknown>;
  }[] = [
    {
      name: "checkVault",
      call: () => commands.checkVault(" /v "),
      cmd: "check_vault",
      args: { vaultPath: " /v " },
    },
    {
      name: "getConfig",
      call: () => commands.getConfig("P ", "Dev"),
      cmd: "get_config",
      args: { project: "P ", environment: "Dev" },
    },
    {
      name: "storeConfig",
      call: () => commands.storeConfig("p", "dev", " {} "),
      cmd: "store_config",
      args: { project: "p", environment: "dev", jsonContent: " {} " },
    },
    {
      name: "updateProperty",
      call: () => commands.updateProperty("p", "dev", "a:b", '"x"'),
      cmd: "update_property",
      args: { project: "p", environment: "dev", propertyKey: "a:b", newValue: '"x"' },
    },
    {
      name: "deleteProperty",
      call: () => commands.deleteProperty("p", "dev", "a:b"),
      cmd: "delete_property",
      args: { project: "p", environment: "dev", propertyKey: "a:b" },
    },
    {
      name: "updateConfigRaw",
      call: () => commands.updateConfigRaw("p", "dev", "[]"),
      cmd: "update_config_raw",
      args: { project: "p", environment: "dev", jsonContent: "[]" },
    },
    {
      name: "renameProject",
      call: () => commands.renameProject("Old", " New "),
      cmd: "rename_project",
      args: { oldName: "Old", newName: " New " },
    },
    {
      name: "deleteEnvironment",
      call: () => commands.deleteEnvironment("p", "uat"),
      cmd: "delete_environment",
      args: { project: "p", environment: "uat" },
    },
    {
      name: "searchConfigs",
      call: () => commands.searchConfigs(""),
      cmd: "search_configs",
      args: { query: "" },
    },
    {
      name: "addUser",
      call: () => commands.addUser(" Bob", "Editor", "pw"),
      cmd: "add_user",
      args: { username: " Bob", role: "Editor", newPassphrase: "pw" },
    },
    {
      name: "removeUser",
      call: () => commands.removeUser("bob"),
      cmd: "remove_user",
      args: { username: "bob" },
    },
    { name: "lockVault", call: () => commands.lockVault(), cmd: "lock_vault", args: {} },
  ];

  for (const c of cases) {
    it(`${c.name} sends ${c.cmd} and passes its reply and its failure through`, async () => {
      fakeIpc.reply(c.cmd, { answer: c.cmd });
      await expect(c.call()).resolves.toEqual({ answer: c.cmd });
      expect(fakeIpc.invoke).toHaveBeenLastCalledWith(c.cmd, c.args);

      fakeIpc.fail(c.cmd, "Access denied: Vault is locked");
      await expect(c.call()).rejects.toBe("Access denied: Vault is locked");

      const notText = { code: 1 };
      fakeIpc.fail(c.cmd, notText);
      await expect(c.call()).rejects.toBe(notText);
    });
  }

  it("builds the page session from init and unlock replies with the path as sent", async () => {
    const session = makeSession({ vaultPath: " /v " });
    for (const [wrapper, cmd] of [
      [commands.initVault, "init_vault"],
      [commands.unlockVault, "unlock_vault"],
    ] as const) {
      fakeIpc.reply(cmd, sessionInfo(session));
      await expect(wrapper(" /v ", " Alice ", " pass ")).resolves.toEqual(session);
      expect(fakeIpc.calls(cmd)).toEqual([
        { vaultPath: " /v ", username: " Alice ", passphrase: " pass " },
      ]);
      fakeIpc.fail(cmd, "Invalid passphrase");
      await expect(wrapper("/v", "a", "b")).rejects.toBe("Invalid passphrase");
    }
  });

  it("getSession yields a session without a path, and null on any failure", async () => {
    const session = makeSession();
    fakeIpc.reply("get_session", sessionInfo(session));
    await expect(commands.getSession()).resolves.toEqual({ ...session, vaultPath: "" });
    expect(fakeIpc.calls("get_session")).toEqual([{}]);
    fakeIpc.fail("get_session", "Vault is locked");
    await expect(commands.getSession()).resolves.toBeNull();
    fakeIpc.fail("get_session", new Error("bridge"));
    await expect(commands.getSession()).resolves.toBeNull();
  });

  it("listUsers yields the users member of the reply", async () => {
    const users = [makeSession().user];
    fakeIpc.reply("list_users", { users });
    await expect(commands.listUsers()).resolves.toEqual(users);
    expect(fakeIpc.calls("list_users")).toEqual([{}]);
  });
});
