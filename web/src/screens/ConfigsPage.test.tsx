import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { ConfigsPage } from "./ConfigsPage";
import { getExportPath, setExportPath } from "../lib/storage";
import type { ConfigView, JsonValue, PageSession, Role } from "../lib/types";
import { makeProject, makeSession } from "../test/fixtures";
import { rawJsonEngine, withRawJson } from "../test/rawJson";
import { renderWithSession } from "../test/render";

vi.mock("../lib/ipc", () => import("../test/fakeIpc").then((m) => m.ipcModule));
vi.mock("../plugins/dialog", () => import("../test/fakePlugins").then((m) => m.dialogModule));
vi.mock("../plugins/fs", () => import("../test/fakePlugins").then((m) => m.fsModule));
import { fakeIpc } from "../test/fakeIpc";
import { dialogModule, fsModule } from "../test/fakePlugins";

const writeText = vi.fn(async (_text: string) => {});

function installClipboard() {
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
}

/** user-event puts a clipboard of its own in place; ours goes back on top of it. */
function setupUser() {
  const user = userEvent.setup();
  installClipboard();
  return user;
}

beforeAll(async () => {
  // Loaded once here so that the screen's own dynamic imports settle without file reads,
  // which fake timers could not wait for.
  await import("../plugins/dialog");
  await import("../plugins/fs");
});

beforeEach(() => {
  writeText.mockReset();
  writeText.mockResolvedValue(undefined);
  installClipboard();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const DOC: JsonValue = { database: { host: "db.local", port: 5432 }, name: "payments" };

function view(data: JsonValue, environment = "development", count = 3): ConfigView {
  return {
    project: "payments",
    environment,
    data,
    flattened: {},
    property_count: count,
    updated_at: "2024-05-01T12:00:00+00:00",
  };
}

function session(role: Role = "admin"): PageSession {
  return makeSession({
    role,
    projects: [
      makeProject("payments", [
        ["production", 5],
        ["development", 3],
        ["staging", 1],
      ]),
      makeProject("billing", [["uat", 2]]),
    ],
  });
}

function renderConfigs(
  route = "/configs?project=payments&env=development",
  s: PageSession = session(),
) {
  return renderWithSession(<ConfigsPage />, { session: s, route, path: "/configs" });
}

async function renderLoaded(role: Role = "admin") {
  fakeIpc.reply("get_config", view(DOC));
  const result = renderConfigs(undefined, session(role));
  await screen.findByText(COUNT);
  return result;
}

/** The tree's own line for a key path (a container's head). */
function treeRow(path: string): HTMLElement {
  return document.querySelector(`[data-keypath="${path}"]`)!.firstElementChild as HTMLElement;
}

/** Lets pending promises (replies, dynamic imports of loaded modules) settle under fake timers. */
async function settle() {
  for (let i = 0; i < 10; i++) {
    await act(async () => {
      await Promise.resolve();
    });
  }
}

/** Matches the count line of the action row, e.g. "3 properties" (the count is set in bold). */
const countLine =
  (pattern: RegExp) =>
  (_content: string, el: Element | null): boolean =>
    el?.tagName === "SPAN" &&
    pattern.test(el.textContent ?? "") &&
    el.querySelector(".font-bold") !== null;
const COUNT = countLine(/^\d+ properties$/);
const EXPORT_TEXT = JSON.stringify(DOC, null, 2);

describe("choosing a project and an environment", () => {
  it("starts with the prompt, then lists environments, then loads the chosen one", async () => {
    const user = setupUser();
    fakeIpc.reply("get_config", view(DOC));
    const { probe } = renderConfigs("/configs");

    expect(screen.getByRole("button", { name: "payments" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "billing" })).toBeInTheDocument();
    expect(
      screen.getByText("Select a project and environment to view configs"),
    ).toBeInTheDocument();
    expect(screen.queryByText("Environment")).toBeNull();

    await user.click(screen.getByRole("button", { name: "payments" }));
    expect(probe.location).toBe("/configs?project=payments");
    const badges = within(screen.getByText("Environment").parentElement!).getAllByRole("button");
    expect(badges.map((b) => b.textContent)).toEqual([
      "development(3)",
      "staging(1)",
      "production(5)",
    ]);
    expect(
      screen.getByText("Select a project and environment to view configs"),
    ).toBeInTheDocument();
    expect(fakeIpc.calls("get_config")).toEqual([]);

    await user.click(screen.getByRole("button", { name: /^development/ }));
    expect(await screen.findByText(COUNT)).toBeInTheDocument();
    expect(probe.location).toBe("/configs?project=payments&env=development");
    expect(fakeIpc.calls("get_config")).toEqual([
      { project: "payments", environment: "development" },
    ]);

    // The environment already chosen loads nothing again.
    await user.click(screen.getByRole("button", { name: /^development/ }));
    expect(fakeIpc.calls("get_config")).toHaveLength(1);
  });

  it("loads from the address at once, and reports a project the session does not list", async () => {
    fakeIpc.reply("get_config", view({ only: 1 }, "development", 1));
    renderConfigs();
    expect(await screen.findByText(COUNT)).toHaveTextContent("1 properties");

    fakeIpc.fail("get_config", "Config not found: ghost/dev");
    renderConfigs("/configs?project=ghost&env=dev");
    expect(await screen.findByRole("alert")).toHaveTextContent("Config not found: ghost/dev");
    expect(screen.getAllByText("Environment")).toHaveLength(1);
  });

  it("locks what a developer may not open and shows the refusal for an address that names it", async () => {
    fakeIpc.fail("get_config", "Access denied: Developer role cannot access production");
    renderConfigs("/configs?project=payments&env=production", session("developer"));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Access denied: Developer role cannot access production",
    );
    const production = screen.getByRole("button", { name: /production/ });
    expect(production).toBeDisabled();
    expect(production).not.toHaveTextContent("(5)");
    expect(screen.getByRole("button", { name: /^development/ })).toBeEnabled();
  });

  it("shows the actions each role may use", async () => {
    const cases: { role: Role; advanced: boolean; deleteEnv: boolean; treeEdit: boolean }[] = [
      { role: "admin", advanced: true, deleteEnv: true, treeEdit: true },
      { role: "editor", advanced: true, deleteEnv: false, treeEdit: true },
      { role: "viewer", advanced: false, deleteEnv: false, treeEdit: false },
      { role: "developer", advanced: false, deleteEnv: false, treeEdit: false },
    ];
    for (const c of cases) {
      const { unmount } = await renderLoaded(c.role);
      expect(
        !!screen.queryByTitle("Advanced edit — replace the whole config at once"),
        c.role,
      ).toBe(c.advanced);
      expect(
        !!screen.queryByTitle('Delete entire "development" config — cannot be undone'),
        c.role,
      ).toBe(c.deleteEnv);
      // A row offers its actions while pointed at.
      fireEvent.mouseOver(treeRow("name"));
      expect(!!screen.queryByTitle("Copy value"), c.role).toBe(true);
      expect(!!screen.queryByTitle("Edit value"), c.role).toBe(c.treeEdit);
      fireEvent.mouseOver(treeRow("database"));
      expect(!!screen.queryByTitle("Remove database and all its children"), c.role).toBe(
        c.treeEdit,
      );
      unmount();
    }
  });

  it("keeps the choice when the address changes from outside, and a new project clears the document", async () => {
    const user = setupUser();
    const { probe } = await renderLoaded();
    await user.click(screen.getByRole("button", { name: "billing" }));
    expect(probe.location).toBe("/configs?project=billing");
    expect(screen.queryByText(COUNT)).toBeNull();
    expect(screen.getByRole("button", { name: /^uat/ })).toBeInTheDocument();
    expect(
      screen.getByText("Select a project and environment to view configs"),
    ).toBeInTheDocument();
  });
});

describe("toasts", () => {
  it("shows each toast for 4,000 ms from its own setting; a newer one replaces the older", async () => {
    setExportPath("payments", "/out");
    await renderLoaded();
    vi.useFakeTimers();

    fireEvent.click(screen.getByTitle("Download (quick save to /out)"));
    await settle();
    expect(screen.getByText("Downloaded to /out/appsettings.development.json")).toBeInTheDocument();

    act(() => vi.advanceTimersByTime(3000));
    dialogModule.save.mockResolvedValueOnce("/elsewhere/b.json");
    fireEvent.click(screen.getByTitle("Export — choose folder and filename"));
    await settle();
    expect(screen.queryByText(/^Downloaded to/)).toBeNull();
    expect(screen.getByText("Exported to /elsewhere/b.json")).toBeInTheDocument();

    // The first toast's timer runs out here and must not take the second one with it.
    act(() => vi.advanceTimersByTime(3999));
    expect(screen.getByText("Exported to /elsewhere/b.json")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText("Exported to /elsewhere/b.json")).toBeNull();
  });

  it("shows the Copy all check mark for 2,000 ms and nothing when the clipboard refuses", async () => {
    await renderLoaded();
    vi.useFakeTimers();
    const button = screen.getByTitle("Copy all as JSON");
    fireEvent.click(button);
    await settle();
    expect(writeText).toHaveBeenCalledWith(EXPORT_TEXT);
    expect(button.querySelector(".text-success")).not.toBeNull();
    act(() => vi.advanceTimersByTime(2000));
    expect(button.querySelector(".text-success")).toBeNull();

    writeText.mockRejectedValueOnce(new Error("denied"));
    fireEvent.click(button);
    await settle();
    expect(button.querySelector(".text-success")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("download and export", () => {
  const filters = [{ name: "JSON", extensions: ["json"] }];

  it("exports on first use, remembers the folder, then downloads there without a dialog", async () => {
    const user = setupUser();
    await renderLoaded();
    expect(screen.getByTitle("Download — pick a save location on first use")).toBeInTheDocument();

    dialogModule.save.mockResolvedValueOnce("/home/a/out/mine.json");
    await user.click(screen.getByTitle("Download — pick a save location on first use"));
    expect(await screen.findByText("Exported to /home/a/out/mine.json")).toBeInTheDocument();
    expect(dialogModule.save).toHaveBeenCalledWith({
      defaultPath: "appsettings.development.json",
      filters,
    });
    expect(fsModule.writeTextFile).toHaveBeenCalledWith("/home/a/out/mine.json", EXPORT_TEXT);
    expect(getExportPath("payments")).toBe("/home/a/out");

    fakeIpc.reply("get_config", view({ other: true }, "production", 1));
    await user.click(screen.getByRole("button", { name: /^production/ }));
    await screen.findByText(countLine(/^1 properties$/));
    await user.click(screen.getByTitle("Download (quick save to /home/a/out)"));
    expect(
      await screen.findByText("Downloaded to /home/a/out/appsettings.production.json"),
    ).toBeInTheDocument();
    expect(fsModule.writeTextFile).toHaveBeenLastCalledWith(
      "/home/a/out/appsettings.production.json",
      '{\n  "other": true\n}',
    );
    expect(dialogModule.save).toHaveBeenCalledTimes(1);
  });

  it("falls back from a failed quick download to Export with the remembered folder", async () => {
    const user = setupUser();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    setExportPath("payments", "C:\\Exports\\");
    await renderLoaded();
    fsModule.writeTextFile.mockRejectedValueOnce("disk full");
    dialogModule.save.mockResolvedValueOnce("C:\\Exports\\picked.json");

    await user.click(screen.getByTitle("Download (quick save to C:\\Exports\\)"));
    expect(await screen.findByText("Exported to C:\\Exports\\picked.json")).toBeInTheDocument();
    expect(fsModule.writeTextFile.mock.calls[0][0]).toBe(
      "C:\\Exports\\appsettings.development.json",
    );
    expect(warn).toHaveBeenCalledWith("Quick download failed, falling back to Export", "disk full");
    expect(dialogModule.save).toHaveBeenCalledWith({
      defaultPath: "C:\\Exports\\appsettings.development.json",
      filters,
    });
    expect(getExportPath("payments")).toBe("C:\\Exports");
  });

  it("writes nothing when the dialog is cancelled and keeps the folder for a path without one", async () => {
    const user = setupUser();
    setExportPath("payments", "/kept");
    await renderLoaded();
    const exportButton = screen.getByTitle("Export — choose folder and filename");

    dialogModule.save.mockResolvedValueOnce(null);
    await user.click(exportButton);
    await waitFor(() => expect(dialogModule.save).toHaveBeenCalledTimes(1));
    expect(fsModule.writeTextFile).not.toHaveBeenCalled();
    expect(screen.queryByRole("status")).toBeNull();

    dialogModule.save.mockResolvedValueOnce("bare.json");
    await user.click(exportButton);
    expect(await screen.findByText("Exported to bare.json")).toBeInTheDocument();
    expect(getExportPath("payments")).toBe("/kept");
  });

  it("falls back to the clipboard, and shows the failure only when that fails too", async () => {
    const cases: { name: string; failure: unknown; clipboardFails: boolean; error?: string }[] = [
      { name: "clipboard works", failure: "IO error: read-only", clipboardFails: false },
      {
        name: "both fail, text",
        failure: "IO error: read-only",
        clipboardFails: true,
        error: "IO error: read-only",
      },
      {
        name: "both fail, no text",
        failure: new Error("x"),
        clipboardFails: true,
        error: "Unable to export — file system error",
      },
    ];
    for (const c of cases) {
      const user = setupUser();
      const { unmount } = await renderLoaded();
      dialogModule.save.mockResolvedValueOnce("/out/a.json");
      fsModule.writeTextFile.mockRejectedValueOnce(c.failure);
      if (c.clipboardFails) writeText.mockRejectedValueOnce(new Error("denied"));
      await user.click(screen.getByTitle("Export — choose folder and filename"));
      await waitFor(() => expect(writeText, c.name).toHaveBeenCalledWith(EXPORT_TEXT));
      if (c.error) {
        expect(await screen.findByRole("alert"), c.name).toHaveTextContent(c.error);
        expect(
          screen.queryByText("Copied to clipboard (file system unavailable)"),
          c.name,
        ).toBeNull();
      } else {
        expect(
          await screen.findByText("Copied to clipboard (file system unavailable)"),
          c.name,
        ).toBeInTheDocument();
        expect(screen.queryByRole("alert"), c.name).toBeNull();
      }
      expect(getExportPath("payments"), c.name).toBeNull();
      unmount();
      writeText.mockReset();
    }
  });
});

describe("deleting the environment", () => {
  it("does nothing when the question is cancelled or fails", async () => {
    const user = setupUser();
    await renderLoaded();
    const button = screen.getByTitle('Delete entire "development" config — cannot be undone');
    dialogModule.ask.mockResolvedValueOnce(false);
    await user.click(button);
    dialogModule.ask.mockRejectedValueOnce("gone");
    await user.click(button);
    await waitFor(() => expect(dialogModule.ask).toHaveBeenCalledTimes(2));
    expect(dialogModule.ask.mock.calls[0][0]).toBe(
      'Delete the entire "development" config for "payments"?\n\nThis cannot be undone.',
    );
    expect(fakeIpc.calls("delete_environment")).toEqual([]);
    expect(screen.getByText(COUNT)).toBeInTheDocument();
  });

  it("removes the environment, updates the projects and drops a project left empty", async () => {
    const user = setupUser();
    fakeIpc.reply("get_config", view({ k: 1 }, "uat", 1));
    const { probe } = renderConfigs("/configs?project=billing&env=uat");
    await screen.findByText(COUNT);
    fakeIpc.reply("delete_environment", [session().projects[0]]);
    dialogModule.ask.mockResolvedValueOnce(true);

    await user.click(screen.getByTitle('Delete entire "uat" config — cannot be undone'));
    expect(await screen.findByText("Deleted billing / uat")).toBeInTheDocument();
    expect(fakeIpc.calls("delete_environment")).toEqual([
      { project: "billing", environment: "uat" },
    ]);
    expect(probe.context.session?.projects.map((p) => p.name)).toEqual(["payments"]);
    // The notice can show a render before the router commits the new address.
    await waitFor(() => expect(probe.location).toBe("/configs?project=billing"));
    expect(screen.queryByRole("button", { name: "billing" })).toBeNull();
    expect(screen.queryByText("Environment")).toBeNull();
    expect(
      screen.getByText("Select a project and environment to view configs"),
    ).toBeInTheDocument();
  });

  it("shows the refusal and keeps the document", async () => {
    const user = setupUser();
    await renderLoaded();
    fakeIpc.fail("delete_environment", "Access denied: Only Admin can delete environments");
    dialogModule.ask.mockResolvedValueOnce(true);
    await user.click(screen.getByTitle('Delete entire "development" config — cannot be undone'));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Access denied: Only Admin can delete environments",
    );
    expect(screen.getByText(COUNT)).toBeInTheDocument();
  });
});

describe("property edits from the tree", () => {
  it("sends edits and deletes, shows the reply in the same tree and rebuilds it on Refresh", async () => {
    const user = setupUser();
    const deep = { a: { b: { c: 1 } }, z: 0 };
    fakeIpc.reply("get_config", view(deep));
    const { container } = renderConfigs();
    await screen.findByText(COUNT);
    const row = (path: string) =>
      container.querySelector<HTMLElement>(`[data-keypath="${path}"]`)!
        .firstElementChild as HTMLElement;
    // A row's actions, as a person reaches them: pointing at the row first.
    const rowAction = (path: string, title: string) => {
      fireEvent.mouseOver(row(path));
      return within(row(path)).getByTitle(title);
    };

    await user.click(row("a:b"));
    fakeIpc.reply("update_property", view({ a: { b: { c: 2 } }, z: 0 }));
    await user.click(rowAction("a:b:c", "Edit value"));
    await user.keyboard("{Control>}a{/Control}2{Enter}");
    await waitFor(() => expect(row("a:b:c")).toHaveTextContent("c:2"));
    expect(fakeIpc.calls("update_property")).toEqual([
      { project: "payments", environment: "development", propertyKey: "a:b:c", newValue: "2" },
    ]);

    fakeIpc.fail("delete_property", { code: 1 });
    dialogModule.ask.mockResolvedValueOnce(true);
    await user.click(rowAction("z", "Delete property"));
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to delete property");

    // A failed edit keeps the earlier error; a delete clears it first.
    fakeIpc.fail("update_property", "Access denied: Viewer role cannot update configs");
    await user.click(rowAction("z", "Edit value"));
    await user.keyboard("5{Enter}");
    await waitFor(() =>
      expect(screen.getByRole("alert")).toHaveTextContent(
        "Access denied: Viewer role cannot update configs",
      ),
    );
    fakeIpc.reply("delete_property", view({ a: { b: { c: 2 } } }, "development", 1));
    dialogModule.ask.mockResolvedValueOnce(true);
    await user.click(rowAction("z", "Delete property"));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(fakeIpc.calls("delete_property").at(-1)).toEqual({
      project: "payments",
      environment: "development",
      propertyKey: "z",
    });
    expect(row("a:b:c")).toBeVisible();

    fakeIpc.reply("get_config", view({ a: { b: { c: 2 } } }, "development", 1));
    await user.click(screen.getByTitle("Refresh"));
    await waitFor(() => expect(fakeIpc.calls("get_config")).toHaveLength(2));
    await screen.findByText(COUNT);
    expect(container.querySelector('[data-keypath="a:b:c"]')).toBeNull();
  });
});

describe("Advanced Edit", () => {
  async function openEditor() {
    const user = setupUser();
    const result = await renderLoaded();
    await user.click(screen.getByTitle("Advanced edit — replace the whole config at once"));
    const editor = screen.getByRole("textbox", { name: "Config JSON" });
    return { user, editor, ...result };
  }

  it("refuses text that is not a JSON object without sending it", async () => {
    const { user, editor } = await openEditor();
    expect(editor).toHaveValue(EXPORT_TEXT);
    expect(screen.getByText(/Changes apply to/)).toHaveTextContent(
      "Tip: the root must be a JSON object. Changes apply to payments / development.",
    );
    const cases: { text: string; error: RegExp }[] = [
      { text: "[1, 2]", error: /^Top-level must be a JSON object$/ },
      { text: '"just text"', error: /^Top-level must be a JSON object$/ },
      { text: "null", error: /^Top-level must be a JSON object$/ },
      { text: '{"a": ', error: /^Invalid JSON: .+/ },
    ];
    for (const c of cases) {
      fireEvent.change(editor, { target: { value: c.text } });
      await user.click(screen.getByRole("button", { name: "Save" }));
      expect(screen.getByRole("alert"), c.text).toHaveTextContent(c.error);
    }
    expect(fakeIpc.calls("update_config_raw")).toEqual([]);
  });

  it("saves the text exactly as typed and shows the reply in a fresh tree", async () => {
    const { user, editor } = await openEditor();
    const text = '{ "fresh": { "deep": { "x": 1 } } }\n';
    fireEvent.change(editor, { target: { value: text } });
    const saved = fakeIpc.defer("update_config_raw");
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(screen.getByRole("button", { name: "Saving..." })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Cancel" })).toBeDisabled();
    await act(async () => saved.resolve(view({ fresh: { deep: { x: 1 } } }, "development", 1)));

    expect(fakeIpc.calls("update_config_raw")).toEqual([
      { project: "payments", environment: "development", jsonContent: text },
    ]);
    expect(screen.queryByRole("textbox", { name: "Config JSON" })).toBeNull();
    expect(screen.getByText(COUNT)).toHaveTextContent("1 properties");
    expect(document.querySelector('[data-keypath="fresh:deep"]')).not.toBeNull();
    expect(document.querySelector('[data-keypath="fresh:deep:x"]')).toBeNull();
  });

  it("shows a failed save in the editor", async () => {
    const cases: { failure: unknown; text: string }[] = [
      {
        failure: "Access denied: Only Admin or Editor can update configs",
        text: "Access denied: Only Admin or Editor can update configs",
      },
      { failure: undefined, text: "Failed to save config" },
    ];
    for (const c of cases) {
      const { user, unmount } = await openEditor();
      fakeIpc.fail("update_config_raw", c.failure);
      await user.click(screen.getByRole("button", { name: "Save" }));
      expect(await screen.findByRole("alert")).toHaveTextContent(c.text);
      expect(screen.getByRole("textbox", { name: "Config JSON" })).toBeInTheDocument();
      unmount();
    }
  });

  it("keeps its text across Refresh and drops it when another environment is chosen", async () => {
    const { user, editor } = await openEditor();
    fireEvent.change(editor, { target: { value: '{"draft": 1}' } });
    await user.click(screen.getByTitle("Refresh"));
    await waitFor(() => expect(fakeIpc.calls("get_config")).toHaveLength(2));
    expect(await screen.findByRole("textbox", { name: "Config JSON" })).toHaveValue('{"draft": 1}');

    fakeIpc.reply("get_config", view({ staged: 1 }, "staging", 1));
    await user.click(screen.getByRole("button", { name: /^staging/ }));
    await screen.findByText(countLine(/^1 properties$/));
    expect(screen.queryByRole("textbox", { name: "Config JSON" })).toBeNull();

    // Reopened, it holds the staging document; choosing a project closes it as well.
    await user.click(screen.getByTitle("Advanced edit — replace the whole config at once"));
    expect(screen.getByRole("textbox", { name: "Config JSON" })).toHaveValue('{\n  "staged": 1\n}');
    await user.click(screen.getByRole("button", { name: "payments" }));
    fakeIpc.reply("get_config", view({ back: 1 }, "staging", 1));
    await user.click(screen.getByRole("button", { name: /^staging/ }));
    await screen.findByText(countLine(/^1 properties$/));
    expect(screen.queryByRole("textbox", { name: "Config JSON" })).toBeNull();
    expect(fakeIpc.calls("update_config_raw")).toEqual([]);
  });
});

describe.skipIf(!withRawJson)("integers beyond 2^53", () => {
  // The document text as the native side sends it, and the page's text of it: every digit kept.
  const REPLY_DATA =
    '{"id":9007199254740993,"limits":{"max":18446744073709551615,"ratio":0.5},"name":"x"}';
  const DOCUMENT_TEXT =
    '{\n  "id": 9007199254740993,\n  "limits": {\n    "max": 18446744073709551615,\n    "ratio": 0.5\n  },\n  "name": "x"\n}';

  async function renderBig() {
    const engine = rawJsonEngine();
    vi.stubGlobal("JSON", engine);
    const { parseReply } = await vi.importActual<typeof import("../lib/ipc")>("../lib/ipc");
    const data = parseReply(REPLY_DATA, engine) as JsonValue;
    fakeIpc.on("get_config", () => view(data));
    const user = setupUser();
    renderConfigs();
    await screen.findByText(COUNT);
    return user;
  }

  it("shows them and keeps their digits in Copy all, Export and Download", async () => {
    const user = await renderBig();
    expect(document.querySelector('[data-keypath="id"]')).toHaveTextContent(
      /^id:9007199254740993$/,
    );
    expect(document.querySelector('[data-keypath="limits:max"]')).toHaveTextContent(
      /^max:18446744073709551615$/,
    );

    await user.click(screen.getByTitle("Copy all as JSON"));
    await waitFor(() => expect(writeText).toHaveBeenCalledWith(DOCUMENT_TEXT));

    dialogModule.save.mockResolvedValueOnce("/out/big.json");
    await user.click(screen.getByTitle("Export — choose folder and filename"));
    await screen.findByText("Exported to /out/big.json");
    await user.click(screen.getByTitle("Download (quick save to /out)"));
    await screen.findByText("Downloaded to /out/appsettings.development.json");
    expect(fsModule.writeTextFile.mock.calls).toEqual([
      ["/out/big.json", DOCUMENT_TEXT],
      ["/out/appsettings.development.json", DOCUMENT_TEXT],
    ]);
  });

  it("opens Advanced Edit on the exact digits, so saving it unchanged stores them unchanged", async () => {
    const user = await renderBig();
    await user.click(screen.getByTitle("Advanced edit — replace the whole config at once"));
    expect(screen.getByRole("textbox", { name: "Config JSON" })).toHaveValue(DOCUMENT_TEXT);
    fakeIpc.reply("update_config_raw", view({ saved: 1 }, "development", 1));
    await user.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Config JSON" })).toBeNull());
    expect(fakeIpc.calls("update_config_raw")).toEqual([
      { project: "payments", environment: "development", jsonContent: DOCUMENT_TEXT },
    ]);
  });
});
