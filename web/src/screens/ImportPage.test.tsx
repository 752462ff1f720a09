import { fireEvent, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { fakeIpc } from "../test/fakeIpc";
import { dialogModule, fsModule } from "../test/fakePlugins";
import { makeProject, makeSession, sessionInfo } from "../test/fixtures";
import { renderWithSession } from "../test/render";
import type { Role } from "../lib/types";
import { ImportPage, importSuggestions } from "./ImportPage";

vi.mock("../lib/ipc", () => import("../test/fakeIpc").then((m) => m.ipcModule));
vi.mock("../plugins/dialog", () => import("../test/fakePlugins").then((m) => m.dialogModule));
vi.mock("../plugins/fs", () => import("../test/fakePlugins").then((m) => m.fsModule));

function setup(projects = [makeProject("PaymentAPI", [["development", 3]])]) {
  const user = userEvent.setup();
  const result = renderWithSession(<ImportPage />, { session: makeSession({ projects }) });
  return {
    user,
    probe: result.probe,
    project: screen.getByRole("combobox", { name: "Project Name" }) as HTMLInputElement,
    environment: screen.getByRole("combobox", { name: "Environment" }) as HTMLInputElement,
    json: screen.getByRole("textbox", { name: "JSON content" }) as HTMLTextAreaElement,
    store: () => user.click(screen.getByRole("button", { name: /Store Config|Encrypting/ })),
    pick: () =>
      user.click(screen.getByRole("button", { name: /Click to select a JSON file|\.json$/ })),
  };
}

const alertText = () => screen.queryByRole("alert")?.textContent ?? "";

describe("importSuggestions", () => {
  it("lists names once in order of appearance, then the usual four that are missing (letter case counts)", () => {
    const s = importSuggestions([
      makeProject("PaymentAPI", [
        ["development", 1],
        ["UAT", 2],
      ]),
      makeProject("Shop", [
        ["qa", 0],
        ["UAT", 1],
      ]),
      makeProject("PaymentAPI", [["Staging", 0]]),
    ]);
    expect(s.projects).toEqual(["PaymentAPI", "Shop"]);
    expect(s.environments).toEqual([
      "development",
      "UAT",
      "qa",
      "Staging",
      "Development",
      "Production",
    ]);
  });

  it("offers them in the page's own list under each box, narrowed to what is typed", () => {
    setup([makeProject("Billing", [["uat", 1]])]);
    const options = (id: string) =>
      Array.from(document.querySelectorAll(`#${id} [role="option"]`)).map((o) => o.textContent);
    const projectBox = screen.getByRole("combobox", { name: "Project Name" });
    const envBox = screen.getByRole("combobox", { name: "Environment" });
    expect(projectBox).toHaveAttribute("aria-controls", "project-suggestions");
    expect(envBox).toHaveAttribute("aria-controls", "env-suggestions");
    // No engine pop-up: the boxes name no datalist.
    expect(projectBox).not.toHaveAttribute("list");
    expect(document.querySelector("datalist")).toBeNull();

    fireEvent.focus(projectBox);
    expect(options("project-suggestions")).toEqual(["Billing"]);
    fireEvent.blur(projectBox);
    fireEvent.focus(envBox);
    expect(screen.getByRole("listbox", { name: "Environment" })).toBeVisible();
    expect(options("env-suggestions")).toEqual([
      "uat",
      "Development",
      "UAT",
      "Staging",
      "Production",
    ]);
    // Any letter case narrows the list; a name typed in full is not offered again.
    fireEvent.change(envBox, { target: { value: "Ua" } });
    expect(options("env-suggestions")).toEqual(["uat", "UAT"]);
    fireEvent.change(envBox, { target: { value: "uat" } });
    expect(options("env-suggestions")).toEqual(["UAT"]);
  });

  it("takes a name from the list by keyboard or pointer, and still takes any other text", () => {
    setup([makeProject("Billing", [["uat", 1]])]);
    const envBox = screen.getByRole("combobox", { name: "Environment" });
    fireEvent.focus(envBox);
    fireEvent.change(envBox, { target: { value: "st" } });
    fireEvent.keyDown(envBox, { key: "ArrowDown" });
    expect(screen.getByRole("option", { name: "Staging" })).toHaveAttribute(
      "aria-selected",
      "true",
    );
    fireEvent.keyDown(envBox, { key: "Enter" });
    expect(envBox).toHaveValue("Staging");
    expect(screen.queryByRole("listbox", { name: "Environment" })).toBeNull();

    fireEvent.change(envBox, { target: { value: "pro" } });
    fireEvent.click(screen.getByRole("option", { name: "Production" }));
    expect(envBox).toHaveValue("Production");

    fireEvent.change(envBox, { target: { value: "Perf" } });
    fireEvent.keyDown(envBox, { key: "Escape" });
    expect(envBox).toHaveValue("Perf");
    expect(screen.queryByRole("listbox", { name: "Environment" })).toBeNull();
  });
});

describe("ImportPage", () => {
  it("shows only the admin notice to every other role", () => {
    for (const role of ["editor", "viewer", "developer"] as Role[]) {
      const { unmount } = renderWithSession(<ImportPage />, { session: makeSession({ role }) });
      expect(screen.getByText("Admin access required")).toBeInTheDocument();
      expect(screen.getByText("Only admins can import config files")).toBeInTheDocument();
      expect(screen.queryByRole("button")).toBeNull();
      expect(screen.queryByText("Import Config")).toBeNull();
      unmount();
    }
  });

  it("checks the fields in order and sends nothing while one fails", async () => {
    const cases: {
      name: string;
      project: string;
      environment: string;
      json: string;
      want: string;
    }[] = [
      {
        name: "blank project first",
        project: "  ",
        environment: "",
        json: "",
        want: "Project name is required",
      },
      {
        name: "blank environment before empty text",
        project: "Pay",
        environment: " ",
        json: "",
        want: "Environment name is required",
      },
      {
        name: "blank text",
        project: "Pay",
        environment: "dev",
        json: " \n ",
        want: "Paste or select a JSON config file",
      },
      {
        name: "text that does not parse",
        project: "Pay",
        environment: "dev",
        json: '{"a":',
        want: "Invalid JSON",
      },
    ];
    const form = setup();
    for (const c of cases) {
      fireEvent.change(form.project, { target: { value: c.project } });
      fireEvent.change(form.environment, { target: { value: c.environment } });
      fireEvent.change(form.json, { target: { value: c.json } });
      await form.store();
      expect(alertText(), c.name).toBe(c.want);
    }
    expect(fakeIpc.commands()).toEqual([]);
  });

  it("stores the trimmed names with the text as typed, reports the reply and refreshes the session", async () => {
    const stored = fakeIpc.defer("store_config");
    const after = makeSession({
      projects: [
        makeProject("PaymentAPI", [["development", 3]]),
        makeProject("Billing", [["Production", 0]]),
      ],
    });
    fakeIpc.reply("get_session", sessionInfo(after));
    const form = setup();

    await form.user.type(form.project, "  billing ");
    await form.user.type(form.environment, " Production");
    fireEvent.change(form.json, { target: { value: " [1, 2] " } });
    await form.store();

    const busy = screen.getByRole("button", { name: "Encrypting & Storing..." });
    expect(busy).toBeDisabled();
    expect(fakeIpc.calls("store_config")).toEqual([
      { project: "billing", environment: "Production", jsonContent: " [1, 2] " },
    ]);

    stored.resolve({ project: "Billing", environment: "Production", property_count: 0 });
    expect(await screen.findByRole("status")).toHaveTextContent(
      "Stored 0 properties for Billing / Production",
    );
    await waitFor(() =>
      expect(form.probe.context.session?.projects.map((p) => p.name)).toEqual([
        "PaymentAPI",
        "Billing",
      ]),
    );
    expect(fakeIpc.commands()).toEqual(["store_config", "get_session"]);
    expect(form.json.value).toBe("");
    expect(form.project.value).toBe("  billing ");
    expect(form.environment.value).toBe(" Production");
    expect(screen.getByRole("button", { name: "Store Config" })).toBeEnabled();
  });

  it("keeps the project list when the refresh fails", async () => {
    fakeIpc.reply("store_config", { project: "Pay", environment: "dev", property_count: 2 });
    fakeIpc.fail("get_session", "Vault is locked");
    const form = setup();
    fireEvent.change(form.project, { target: { value: "Pay" } });
    fireEvent.change(form.environment, { target: { value: "dev" } });
    fireEvent.change(form.json, { target: { value: '{"a":1,"b":{"c":2}}' } });
    await form.store();
    expect(await screen.findByRole("status")).toHaveTextContent(
      "Stored 2 properties for Pay / dev",
    );
    expect(alertText()).toBe("");
    expect(form.probe.context.session?.projects.map((p) => p.name)).toEqual(["PaymentAPI"]);
  });

  it("shows the failure and keeps the fields", async () => {
    const cases: { error: unknown; want: string }[] = [
      {
        error: "Access denied: Only Admin can store configs",
        want: "Access denied: Only Admin can store configs",
      },
      { error: { code: 7 }, want: "Failed to store config" },
    ];
    const form = setup();
    fireEvent.change(form.project, { target: { value: "Pay" } });
    fireEvent.change(form.environment, { target: { value: "dev" } });
    fireEvent.change(form.json, { target: { value: '{"a":1}' } });
    for (const c of cases) {
      fakeIpc.fail("store_config", c.error);
      await form.store();
      await waitFor(() => expect(alertText()).toBe(c.want));
      expect(form.json.value).toBe('{"a":1}');
      expect(screen.queryByRole("status")).toBeNull();
    }
    expect(fakeIpc.commands()).toEqual(["store_config", "store_config"]);
  });

  it("checks the text area as it is typed, leaving the error alone for blank text", () => {
    const form = setup();
    fireEvent.change(form.json, { target: { value: '{"a":' } });
    expect(alertText()).toBe("Invalid JSON — please fix before importing");
    fireEvent.change(form.json, { target: { value: "   " } });
    expect(alertText()).toBe("Invalid JSON — please fix before importing");
    fireEvent.change(form.json, { target: { value: "42" } });
    expect(alertText()).toBe("");
  });

  it("reads a chosen JSON file into the text area and names it", async () => {
    dialogModule.open.mockResolvedValueOnce("C:\\configs\\appsettings.Production.json");
    fsModule.readTextFile.mockResolvedValueOnce('{"Logging":{"Level":"Warn"}}');
    const form = setup();
    fireEvent.change(form.json, { target: { value: "{" } });
    await form.pick();

    await waitFor(() => expect(form.json.value).toBe('{"Logging":{"Level":"Warn"}}'));
    expect(dialogModule.open).toHaveBeenCalledWith({
      multiple: false,
      filters: [{ name: "JSON", extensions: ["json"] }],
    });
    expect(fsModule.readTextFile).toHaveBeenCalledWith("C:\\configs\\appsettings.Production.json");
    expect(screen.getByText("appsettings.Production.json")).toBeInTheDocument();
    expect(alertText()).toBe("");
  });

  it("refuses a file that is not JSON and keeps what was there", async () => {
    dialogModule.open.mockResolvedValueOnce("/home/a/notes.json");
    fsModule.readTextFile.mockResolvedValueOnce("not json");
    const form = setup();
    fireEvent.change(form.json, { target: { value: '{"kept":true}' } });
    await form.pick();
    await waitFor(() => expect(alertText()).toBe("File is not valid JSON"));
    expect(form.json.value).toBe('{"kept":true}');
    expect(screen.getByText("Click to select a JSON file")).toBeInTheDocument();
  });

  it("does nothing on cancel and only logs a failing dialog or read", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    try {
      const form = setup();
      fireEvent.change(form.json, { target: { value: '{"kept":true}' } });

      dialogModule.open.mockResolvedValueOnce(null);
      await form.pick();
      expect(fsModule.readTextFile).not.toHaveBeenCalled();

      dialogModule.open.mockRejectedValueOnce("no dialog");
      await form.pick();
      dialogModule.open.mockResolvedValueOnce("/x/a.json");
      fsModule.readTextFile.mockRejectedValueOnce("read failed");
      await form.pick();

      await waitFor(() => expect(log).toHaveBeenCalledTimes(2));
      expect(log.mock.calls).toEqual([
        ["File dialog not available"],
        ["File dialog not available"],
      ]);
      expect(form.json.value).toBe('{"kept":true}');
      expect(alertText()).toBe("");
      expect(screen.getByText("Click to select a JSON file")).toBeInTheDocument();
    } finally {
      log.mockRestore();
    }
  });
});
