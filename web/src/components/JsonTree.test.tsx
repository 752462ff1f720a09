import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { JsonTree, formatLeafValue } from "./JsonTree";
import { parseReply } from "../lib/ipc";
import type { JsonValue } from "../lib/types";
import { rawJsonEngine, withRawJson } from "../test/rawJson";

vi.mock("../plugins/dialog", () => import("../test/fakePlugins").then((m) => m.dialogModule));
import { dialogModule } from "../test/fakePlugins";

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

beforeEach(() => {
  writeText.mockReset();
  writeText.mockResolvedValue(undefined);
  installClipboard();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** The element of the node whose own key path is `path`. */
function node(container: HTMLElement, path: string): HTMLElement {
  const el = container.querySelector<HTMLElement>(`[data-keypath="${path}"]`);
  if (!el) throw new Error(`no node ${path}`);
  return el;
}

/** Whether the node is on screen: present and not inside a closed branch. */
function hasNode(container: HTMLElement, path: string): boolean {
  const el = container.querySelector(`[data-keypath="${path}"]`);
  return el !== null && el.closest("[hidden]") === null;
}

/** The node's own row (its head row for a container), without its children. */
function row(container: HTMLElement, path: string): HTMLElement {
  return node(container, path).firstElementChild as HTMLElement;
}

/** A row's action as a person reaches it: pointing at the row brings its actions. */
function action(container: HTMLElement, path: string, title: string): HTMLElement {
  fireEvent.mouseOver(row(container, path));
  return within(row(container, path)).getByTitle(title);
}

/** Whether pointing at the row offers the action. */
function offers(container: HTMLElement, path: string, title: string): boolean {
  fireEvent.mouseOver(row(container, path));
  return within(row(container, path)).queryByTitle(title) !== null;
}

function markedPaths(container: HTMLElement): string[] {
  return [...container.querySelectorAll('[data-marked="true"]')]
    .filter((chip) => chip.closest("[hidden]") === null)
    .map((chip) => chip.closest<HTMLElement>("[data-keypath]")!.dataset.keypath!);
}

const nested: JsonValue = {
  a: { x: { p: 1 }, y: { q: 2 } },
  b: 3,
};

const settings: JsonValue = {
  database: { host: "db.local", port: 5432 },
  servers: [{ host: "a" }, { host: "b" }],
  name: "payments",
};

describe("formatLeafValue", () => {
  it("gives text and colour per kind of value", () => {
    const cases: { value: unknown; text: string; className: string }[] = [
      { value: 'say "hi"', text: '"say "hi""', className: "text-green-300" },
      { value: "", text: '""', className: "text-green-300" },
      { value: 8080, text: "8080", className: "text-orange-300" },
      { value: 0.1, text: "0.1", className: "text-orange-300" },
      { value: 1e21, text: "1e+21", className: "text-orange-300" },
      { value: false, text: "false", className: "text-purple-300" },
      { value: null, text: "null", className: "text-red-300 italic" },
      { value: [1, "a"], text: '[1,"a"]', className: "text-vault-300" },
    ];
    for (const c of cases) {
      expect(formatLeafValue(c.value), JSON.stringify(c.value)).toEqual({
        text: c.text,
        className: c.className,
      });
    }
  });
});

describe("JsonTree open state", () => {
  it("opens the root and its children; deeper containers start closed and toggle on their own", async () => {
    const user = setupUser();
    const { container } = render(<JsonTree data={nested} />);

    expect(row(container, "")).toHaveTextContent("{2}");
    expect(hasNode(container, "a:x")).toBe(true);
    expect(hasNode(container, "a:y")).toBe(true);
    expect(row(container, "a:x")).toHaveTextContent("{1}");
    expect(hasNode(container, "a:x:p")).toBe(false);
    expect(hasNode(container, "a:y:q")).toBe(false);

    await user.click(row(container, "a:x"));
    expect(hasNode(container, "a:x:p")).toBe(true);
    expect(hasNode(container, "a:y:q")).toBe(false);

    await user.click(row(container, "a"));
    expect(hasNode(container, "a:x")).toBe(false);
    await user.click(row(container, "a"));
    // Reopening a parent shows its children as they were left.
    expect(hasNode(container, "a:x:p")).toBe(true);
    expect(hasNode(container, "a:y:q")).toBe(false);
  });

  it("names array elements by index and gives them key paths through the array", async () => {
    const user = setupUser();
    const { container } = render(
      <JsonTree data={settings} editable onEdit={vi.fn()} onDelete={vi.fn()} />,
    );

    expect(row(container, "servers")).toHaveTextContent("servers[2]");
    expect(row(container, "servers:0")).toHaveTextContent("0{1}");
    expect(row(container, "servers:1")).toHaveTextContent("1{1}");
    await user.click(row(container, "servers:0"));
    expect(row(container, "servers:0:host")).toHaveTextContent('host:"a"');
  });
});

describe("JsonTree marks", () => {
  it("marks every node whose key path holds the filter, ignoring case, without opening or hiding any", () => {
    const cases: { filter: string; marked: string[] }[] = [
      // servers:0:host holds it too, but stays closed and unseen inside servers:0.
      { filter: "host", marked: ["database:host"] },
      { filter: "HOST", marked: ["database:host"] },
      { filter: "database", marked: ["database", "database:host", "database:port"] },
      { filter: "servers:1", marked: ["servers:1"] },
      { filter: "", marked: [] },
    ];
    const { container, rerender } = render(<JsonTree data={settings} />);
    const shownCount = () =>
      [...container.querySelectorAll("[data-keypath]")].filter((el) => !el.closest("[hidden]"))
        .length;
    const shown = shownCount();
    for (const c of cases) {
      rerender(<JsonTree data={settings} searchHighlight={c.filter} />);
      expect(markedPaths(container), c.filter).toEqual(c.marked);
      expect(shownCount(), c.filter).toBe(shown);
      expect(hasNode(container, "servers:0:host"), c.filter).toBe(false);
    }
  });
});

describe("JsonTree actions", () => {
  it("offers only Copy value and no delete buttons when not editable", () => {
    const { container } = render(<JsonTree data={settings} onEdit={vi.fn()} onDelete={vi.fn()} />);
    expect(offers(container, "database:host", "Copy value")).toBe(true);
    expect(offers(container, "database:host", "Edit value")).toBe(false);
    expect(offers(container, "database:host", "Delete property")).toBe(false);
    expect(offers(container, "database", "Remove database and all its children")).toBe(false);
  });

  it("brings a row's actions to the pointer and to the keyboard, one row at a time", async () => {
    const user = setupUser();
    const onEdit = vi.fn();
    const { container } = render(
      <JsonTree data={settings} editable onEdit={onEdit} onDelete={vi.fn()} />,
    );
    const titled = () =>
      [...container.querySelectorAll<HTMLElement>("button[title]")].map((b) => b.title);
    expect(titled()).toEqual([]);

    await user.hover(row(container, "database:host"));
    expect(titled()).toEqual(["Copy value", "Edit value", "Delete property"]);
    await user.hover(row(container, "database"));
    expect(titled()).toEqual(["Remove database and all its children"]);
    await user.unhover(row(container, "database"));
    expect(titled()).toEqual([]);

    // Tab: the root, "database", its delete, then the line of "database:host" and its actions.
    await user.tab();
    await user.tab();
    expect(row(container, "database")).toHaveFocus();
    await user.tab();
    await user.tab();
    expect(row(container, "database:host")).toHaveFocus();
    expect(titled()).toEqual(["Copy value", "Edit value", "Delete property"]);
    await user.tab();
    await user.tab();
    expect(screen.getByTitle("Edit value")).toHaveFocus();
    await user.keyboard("{Enter}");
    expect(within(row(container, "database:host")).getByRole("textbox")).toHaveFocus();
    await user.keyboard("{Control>}a{/Control}x{Enter}");
    expect(onEdit).toHaveBeenCalledWith("database:host", "x");
    expect(titled()).toEqual([]);
  });

  it("gives containers a delete button except the root", () => {
    const { container } = render(
      <JsonTree data={settings} editable onEdit={vi.fn()} onDelete={vi.fn()} />,
    );
    fireEvent.mouseOver(row(container, ""));
    expect(row(container, "").querySelector('[title^="Remove"]')).toBeNull();
    expect(
      action(container, "database", "Remove database and all its children"),
    ).toBeInTheDocument();
    expect(action(container, "servers:1", "Remove 1 and all its children")).toBeInTheDocument();
  });

  it("addresses a nested member with an empty name by its own key path, never its parent", async () => {
    const user = setupUser();
    const onEdit = vi.fn();
    const { container } = render(
      <JsonTree data={{ db: { "": 1, host: "x" } }} editable onEdit={onEdit} onDelete={vi.fn()} />,
    );
    expect(hasNode(container, "db:")).toBe(true);
    await user.click(action(container, "db:", "Edit value"));
    await user.keyboard("{Control>}a{/Control}2{Enter}");
    expect(onEdit).toHaveBeenCalledWith("db:", "2");
  });

  it("shows a root leaf as one nameless row that can be edited but not deleted", async () => {
    const user = setupUser();
    const onEdit = vi.fn();
    const { container } = render(
      <JsonTree data={42} editable onEdit={onEdit} onDelete={vi.fn()} />,
    );
    expect(container.querySelectorAll("[data-keypath]")).toHaveLength(1);
    expect(row(container, "").textContent).toBe("42");
    expect(offers(container, "", "Delete property")).toBe(false);
    await user.click(action(container, "", "Edit value"));
    await user.keyboard("{Control>}a{/Control}7{Enter}");
    expect(onEdit).toHaveBeenCalledWith("", "7");
  });

  it("copies strings bare and other values as JSON; the check mark lasts 1,500 ms", async () => {
    vi.useFakeTimers();
    const { container } = render(<JsonTree data={{ s: 'say "hi"', n: 8080, z: null }} />);
    const cases: [string, string][] = [
      ["s", 'say "hi"'],
      ["n", "8080"],
      ["z", "null"],
    ];
    for (const [path, text] of cases) {
      const copy = action(container, path, "Copy value");
      await act(async () => {
        fireEvent.click(copy);
      });
      expect(writeText).toHaveBeenLastCalledWith(text);
    }
    const copyN = action(container, "n", "Copy value");
    expect(copyN.querySelector(".text-success")).not.toBeNull();
    act(() => vi.advanceTimersByTime(1499));
    expect(copyN.querySelector(".text-success")).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(copyN.querySelector(".text-success")).toBeNull();
  });

  it("keeps the copy icon when the clipboard write fails", async () => {
    writeText.mockRejectedValue(new Error("denied"));
    const { container } = render(<JsonTree data={{ s: "x" }} />);
    const button = action(container, "s", "Copy value");
    await act(async () => {
      fireEvent.click(button);
    });
    expect(writeText).toHaveBeenCalled();
    expect(button.querySelector(".text-success")).toBeNull();
  });
});

describe("JsonTree edit", () => {
  it("fills the box with the bare value and focuses it", async () => {
    const user = setupUser();
    const data = { str: "8080", num: 8080, nil: null, quoted: 'a "b"', flag: true };
    const cases: [string, string][] = [
      ["str", "8080"],
      ["num", "8080"],
      ["nil", "null"],
      ["quoted", 'a "b"'],
      ["flag", "true"],
    ];
    const { container } = render(<JsonTree data={data} editable onEdit={vi.fn()} />);
    for (const [path, text] of cases) {
      await user.click(action(container, path, "Edit value"));
      const box = within(row(container, path)).getByRole("textbox");
      expect(box, path).toHaveValue(text);
      expect(box, path).toHaveFocus();
    }
  });

  it("sends the typed text unparsed on Enter and on Save, and nothing on Escape or Esc", async () => {
    const user = setupUser();
    const onEdit = vi.fn();
    const { container } = render(<JsonTree data={settings} editable onEdit={onEdit} />);
    const open = async (path: string) => {
      await user.click(row(container, path));
    };
    await open("servers:0");

    const edit = async (
      path: string,
      typed: string,
      finish: "enter" | "save" | "escape" | "esc",
    ) => {
      await user.click(action(container, path, "Edit value"));
      const box = within(row(container, path)).getByRole("textbox");
      await user.clear(box);
      await user.type(box, typed);
      if (finish === "enter") await user.keyboard("{Enter}");
      if (finish === "escape") await user.keyboard("{Escape}");
      if (finish === "save")
        await user.click(within(row(container, path)).getByRole("button", { name: "Save" }));
      if (finish === "esc")
        await user.click(within(row(container, path)).getByRole("button", { name: "Esc" }));
      expect(within(row(container, path)).queryByRole("textbox")).toBeNull();
    };

    await edit("database:port", " 5433 ", "enter");
    await edit("servers:0:host", '"quoted"', "save");
    expect(onEdit.mock.calls).toEqual([
      ["database:port", " 5433 "],
      ["servers:0:host", '"quoted"'],
    ]);

    await edit("database:host", "changed", "escape");
    await edit("name", "changed", "esc");
    expect(onEdit).toHaveBeenCalledTimes(2);
    expect(row(container, "database:host")).toHaveTextContent('"db.local"');
    expect(row(container, "name")).toHaveTextContent('"payments"');
  });
});

describe.skipIf(!withRawJson)("JsonTree big integers", () => {
  // As the window's engine reads a reply: integers past 2^53 stay their JSON text.
  function bigDocument(): JsonValue {
    const engine = rawJsonEngine();
    vi.stubGlobal("JSON", engine);
    return parseReply(
      '{"id":9007199254740993,"ids":[-9223372036854775808],"port":5432}',
      engine,
    ) as JsonValue;
  }

  it("shows them as number leaves with their exact digits", () => {
    const data = bigDocument();
    const id = (data as { [key: string]: JsonValue }).id;
    expect(formatLeafValue(id)).toEqual({ text: "9007199254740993", className: "text-orange-300" });

    const { container } = render(
      <JsonTree data={data} editable onEdit={vi.fn()} onDelete={vi.fn()} />,
    );
    expect(row(container, "")).toHaveTextContent("{3}");
    expect(row(container, "id")).toHaveTextContent(/^id:9007199254740993$/);
    expect(row(container, "id").querySelector("[aria-expanded]")).toBeNull();
    expect(container.querySelector('[data-keypath="id:rawJSON"]')).toBeNull();
    expect(row(container, "ids")).toHaveTextContent("ids[1]");
    expect(row(container, "ids:0")).toHaveTextContent(/^0:-9223372036854775808$/);
    expect(row(container, "ids:0").querySelector(".text-orange-300")).not.toBeNull();
  });

  it("copies the digits and offers them for editing, so an unchanged save sends them back", async () => {
    const data = bigDocument();
    const user = setupUser();
    const onEdit = vi.fn();
    const { container } = render(<JsonTree data={data} editable onEdit={onEdit} />);

    await user.click(action(container, "ids:0", "Copy value"));
    expect(writeText).toHaveBeenLastCalledWith("-9223372036854775808");

    await user.click(action(container, "id", "Edit value"));
    expect(within(row(container, "id")).getByRole("textbox")).toHaveValue("9007199254740993");
    await user.keyboard("{Enter}");
    expect(onEdit.mock.calls).toEqual([["id", "9007199254740993"]]);
  });
});

describe("JsonTree delete", () => {
  it("asks with the key path and removes only on a confirming answer", async () => {
    const user = setupUser();
    const onDelete = vi.fn();
    const { container } = render(
      <JsonTree data={settings} editable onEdit={vi.fn()} onDelete={onDelete} />,
    );

    const answers: { name: string; answer: () => Promise<boolean> }[] = [
      { name: "cancel", answer: async () => false },
      { name: "failed question", answer: async () => Promise.reject("dialog gone") },
    ];
    for (const a of answers) {
      dialogModule.ask.mockImplementationOnce(a.answer);
      await user.click(action(container, "database:host", "Delete property"));
      await waitFor(() => expect(dialogModule.ask).toHaveBeenCalled());
      expect(onDelete, a.name).not.toHaveBeenCalled();
      dialogModule.ask.mockClear();
    }

    dialogModule.ask.mockResolvedValueOnce(true);
    await user.click(action(container, "database:host", "Delete property"));
    await waitFor(() => expect(onDelete).toHaveBeenCalledWith("database:host"));
    expect(dialogModule.ask.mock.calls[0][0]).toBe(
      'Remove "database:host" from this config? This cannot be undone.',
    );

    // A container's delete does not toggle it, and names its whole path.
    dialogModule.ask.mockResolvedValueOnce(true);
    await user.click(action(container, "servers:1", "Remove 1 and all its children"));
    await waitFor(() => expect(onDelete).toHaveBeenLastCalledWith("servers:1"));
    expect(hasNode(container, "servers:1:host")).toBe(false);
    expect(onDelete).toHaveBeenCalledTimes(2);
  });
});

describe("JsonTree across documents", () => {
  const deep: JsonValue = { a: { b: { c: { leaf: 1, other: 2 } } }, d: { e: { f: 3 } } };

  it("keeps open, closed and editing nodes when the document is replaced, and starts afresh when rebuilt", async () => {
    const user = setupUser();
    const props = { editable: true, onEdit: vi.fn(), onDelete: vi.fn() };
    const { container, rerender } = render(<JsonTree key="load-1" data={deep} {...props} />);

    await user.click(row(container, "a:b"));
    await user.click(row(container, "a:b:c"));
    await user.click(row(container, "d"));
    await user.click(action(container, "a:b:c:other", "Edit value"));
    await user.type(within(row(container, "a:b:c:other")).getByRole("textbox"), "9");

    // The reply of deleting a:b:c:leaf, three levels deep.
    rerender(
      <JsonTree
        key="load-1"
        data={{ a: { b: { c: { other: 2 } } }, d: { e: { f: 3 } } }}
        {...props}
      />,
    );
    expect(hasNode(container, "a:b:c:leaf")).toBe(false);
    expect(hasNode(container, "a:b:c:other")).toBe(true);
    expect(hasNode(container, "d:e")).toBe(false);
    expect(within(row(container, "a:b:c:other")).getByRole("textbox")).toHaveValue("29");

    // A fresh load builds the tree anew.
    rerender(
      <JsonTree
        key="load-2"
        data={{ a: { b: { c: { other: 2 } } }, d: { e: { f: 3 } } }}
        {...props}
      />,
    );
    expect(hasNode(container, "a:b")).toBe(true);
    expect(hasNode(container, "a:b:c")).toBe(false);
    expect(hasNode(container, "d:e")).toBe(true);
    expect(screen.queryByRole("textbox")).toBeNull();
  });
});

describe("JsonTree rows moving on screen", () => {
  it("keeps the focus, and the edit box with its focus, on their node when the rows above change", async () => {
    const user = setupUser();
    const { container } = render(
      <JsonTree data={settings} editable onEdit={vi.fn()} onDelete={vi.fn()} />,
    );
    const focusedPath = () =>
      document.activeElement?.closest<HTMLElement>("[data-keypath]")?.dataset.keypath;

    row(container, "name").focus();
    fireEvent.click(row(container, "database"));
    expect(hasNode(container, "database:host")).toBe(false);
    expect(focusedPath()).toBe("name");
    expect(row(container, "name")).toHaveFocus();

    await user.click(action(container, "name", "Edit value"));
    await user.keyboard("{Control>}a{/Control}typed");
    fireEvent.click(row(container, "database"));
    expect(hasNode(container, "database:host")).toBe(true);
    const box = within(row(container, "name")).getByRole("textbox");
    expect(box).toHaveFocus();
    expect(box).toHaveValue("typed");
  });
});

describe("JsonTree empty member names", () => {
  it('shows an empty name as "" before the ":", so the row reads as a member', () => {
    const { container } = render(<JsonTree data={{ "": 1, db: { "": { x: 2 } } }} />);
    expect(row(container, "")).toHaveTextContent(/^\{2\}$/);
    // The root's own member "" shares the root's key path; the second row is that member.
    const rows = [...container.querySelectorAll<HTMLElement>("[data-keypath]")];
    expect(rows.map((r) => [r.dataset.keypath, r.firstElementChild!.textContent])).toEqual([
      ["", "{2}"],
      ["", '"":1'],
      ["db", "db{1}"],
      ["db:", '""{1}'],
    ]);
  });
});

describe("JsonTree at size", () => {
  // 50 sections of 100 leaves: 5,051 rows with the first two levels open.
  const big: JsonValue = Object.fromEntries(
    Array.from({ length: 50 }, (_, s) => [
      `s${s}`,
      Object.fromEntries(Array.from({ length: 100 }, (_, k) => [`k${k}`, `${s}-${k}`])),
    ]),
  );
  const ROW = 28;

  /** The tree in a pane of ten rows' height whose scroll position the test sets. */
  function renderInPane(props: Partial<Parameters<typeof JsonTree>[0]> = {}) {
    const view = render(
      <div data-testid="pane" style={{ overflowY: "auto" }}>
        <JsonTree data={big} {...props} />
      </div>,
    );
    const pane = view.getByTestId("pane");
    const tree = pane.firstElementChild as HTMLElement;
    Object.defineProperty(pane, "clientHeight", { value: 10 * ROW, configurable: true });
    const scrollTo = (top: number) => {
      tree.getBoundingClientRect = () => ({ top: -top }) as DOMRect;
      fireEvent.scroll(pane);
    };
    scrollTo(0);
    return { ...view, pane, tree, scrollTo };
  }

  const paths = (container: HTMLElement) =>
    [...container.querySelectorAll<HTMLElement>("[data-keypath]")].map((r) => r.dataset.keypath);

  it("puts only the rows in view and a margin into the page, and keeps the full height", () => {
    const { container, tree, scrollTo } = renderInPane();
    const shown = paths(container);
    expect(shown.slice(0, 3)).toEqual(["", "s0", "s0:k0"]);
    expect(shown.length).toBeLessThan(100);

    // Row 1,000 is s9:k88 (root, then 101 rows per section).
    scrollTo(1000 * ROW);
    const later = paths(container);
    expect(later).toContain("s9:k88");
    expect(later).not.toContain("s0:k0");
    expect(later.length).toBeLessThan(100);
    const padding = parseFloat(tree.style.paddingTop) + parseFloat(tree.style.paddingBottom);
    expect(padding + later.length * ROW).toBe(5051 * ROW);
  }, 20_000);

  it("keeps a node's state while its row is out of view", () => {
    const { container, scrollTo } = renderInPane({ editable: true, onEdit: vi.fn() });
    fireEvent.click(action(container, "s0:k1", "Edit value"));
    const typed = within(row(container, "s0:k1")).getByRole("textbox");
    expect(typed).toHaveFocus();
    fireEvent.change(typed, { target: { value: "0-1x" } });
    scrollTo(90 * ROW);
    fireEvent.click(row(container, "s1"));

    scrollTo(3000 * ROW);
    expect(hasNode(container, "s0:k1")).toBe(false);
    scrollTo(0);
    const box = within(row(container, "s0:k1")).getByRole("textbox");
    expect(box).toHaveValue("0-1x");
    // Coming back into view does not take the focus from where the user has put it.
    expect(box).not.toHaveFocus();
    scrollTo(90 * ROW);
    expect(row(container, "s1")).toHaveAttribute("aria-expanded", "false");
    expect(hasNode(container, "s1:k0")).toBe(false);
    expect(hasNode(container, "s2:k0")).toBe(true);
  }, 20_000);
});
