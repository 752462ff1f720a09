import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeIpc } from "../test/fakeIpc";
import { makeSession } from "../test/fixtures";
import { rawJsonEngine, withRawJson } from "../test/rawJson";
import { renderWithSession } from "../test/render";
import type { SearchHit } from "../lib/types";
import { groupHits, highlightMatch, SearchPage } from "./SearchPage";

vi.mock("../lib/ipc", () => import("../test/fakeIpc").then((m) => m.ipcModule));

function hit(
  project: string,
  environment: string,
  key: string,
  value: SearchHit["value"] = "x",
): SearchHit {
  return { project, environment, key, value };
}

/** The key as shown, with the marked part in brackets. */
function shown(node: HTMLElement): string {
  return Array.from(node.childNodes)
    .map((child) =>
      child instanceof HTMLElement && child.tagName === "MARK"
        ? `[${child.textContent}]`
        : child.textContent,
    )
    .join("");
}

describe("highlightMatch", () => {
  const cases: { name: string; key: string; query: string; want: string }[] = [
    {
      name: "any letter case",
      key: "Database:ConnectionString",
      query: "connection",
      want: "Database:[Connection]String",
    },
    {
      name: "first occurrence only",
      key: "connection:ConnectionString",
      query: "CONNECTION",
      want: "[connection]:ConnectionString",
    },
    { name: "empty query", key: "Api:Key", query: "", want: "Api:Key" },
    { name: "no occurrence", key: "Api:Key", query: "secret", want: "Api:Key" },
    {
      name: "blanks are part of the query",
      key: "Database:ConnectionString",
      query: " connection ",
      want: "Database:ConnectionString",
    },
    { name: "expression characters are plain text", key: "a.b:axb", query: "x.", want: "a.b:axb" },
    {
      name: "expression characters match themselves",
      key: "Logging:Level(*)",
      query: "(*)",
      want: "Logging:Level[(*)]",
    },
    // İ lower-cases to two code units; indexes taken from a lower-cased copy would be off by one.
    {
      name: "letters whose lower case is longer",
      key: "İstanbul:Host",
      query: "host",
      want: "İstanbul:[Host]",
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const { container } = render(<span>{highlightMatch(c.key, c.query)}</span>);
      const span = container.firstElementChild as HTMLElement;
      expect(span.textContent).toBe(c.key);
      expect(shown(span)).toBe(c.want);
    });
  }
});

describe("groupHits", () => {
  it("forms groups in order of first hit and keeps reply order within each", () => {
    const groups = groupHits([
      hit("Pay", "uat", "a"),
      hit("Pay", "production", "b"),
      hit("Shop", "uat", "c"),
      hit("Pay", "uat", "d"),
    ]);
    expect(groups.map((g) => [g.project, g.environment, g.hits.map((h) => h.key)])).toEqual([
      ["Pay", "uat", ["a", "d"]],
      ["Pay", "production", ["b"]],
      ["Shop", "uat", ["c"]],
    ]);
  });
});

describe("SearchPage", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  function setup() {
    const user = userEvent.setup();
    renderWithSession(<SearchPage />, { session: makeSession({ role: "viewer" }) });
    const box = screen.getByRole("textbox", { name: "Search property names" });
    const button = screen.getByRole("button", { name: "Search" });
    return { user, box, button };
  }

  it("renders nothing without a session", () => {
    const { container } = renderWithSession(<SearchPage />, { session: null });
    expect(container).toBeEmptyDOMElement();
  });

  it("sends the trimmed query and shows the hits grouped, marks sought with the text as typed", async () => {
    fakeIpc.reply("search_configs", [
      hit("PaymentAPI", "uat", "Database:ConnectionString", "Server=uat"),
      hit("PaymentAPI", "production", "Database:ConnectionString", "Server=prod"),
      hit("Shop", "development", "Cache:Connection:Port", 6379),
      hit("PaymentAPI", "uat", "Queue:Connection", { host: "q", tls: true }),
    ]);
    const { user, box, button } = setup();
    expect(box).toHaveFocus();
    expect(button).toBeDisabled();

    await user.type(box, "  connection  {Enter}");
    expect(fakeIpc.calls("search_configs")).toEqual([{ query: "connection" }]);

    const groups = await screen.findAllByRole("region");
    expect(groups.map((g) => g.getAttribute("aria-label"))).toEqual([
      "PaymentAPI / uat",
      "PaymentAPI / production",
      "Shop / development",
    ]);
    const firstRows = within(groups[0]).getAllByTestId("hit-key");
    expect(firstRows.map((k) => k.textContent)).toEqual([
      "Database:ConnectionString",
      "Queue:Connection",
    ]);
    // The box still holds the blanks, so no key shows a mark.
    expect(document.querySelector("mark")).toBeNull();
    expect(within(groups[0]).getByText('"Server=uat"')).toBeInTheDocument();
    expect(within(groups[0]).getByText('{"host":"q","tls":true}')).toBeInTheDocument();
    expect(within(groups[2]).getByText("6379")).toBeInTheDocument();

    await user.clear(box);
    await user.type(box, "CONNECTION");
    expect(document.querySelectorAll("mark")).toHaveLength(4);
    expect(shown(within(groups[2]).getByTestId("hit-key"))).toBe("Cache:[Connection]:Port");
  });

  it.skipIf(!withRawJson)(
    "shows integers beyond 2^53 with their exact digits, alone or inside a value",
    async () => {
      const engine = rawJsonEngine();
      vi.stubGlobal("JSON", engine);
      const { parseReply } = await vi.importActual<typeof import("../lib/ipc")>("../lib/ipc");
      const hits = parseReply(
        '[{"project":"P","environment":"dev","key":"Id","value":9007199254740993},' +
          '{"project":"P","environment":"dev","key":"Ids","value":[-9223372036854775807,1]}]',
        engine,
      );
      fakeIpc.on("search_configs", () => hits);
      const { user, box } = setup();
      await user.type(box, "id{Enter}");
      expect(await screen.findByText("9007199254740993")).toBeInTheDocument();
      expect(screen.getByText("[-9223372036854775807,1]")).toBeInTheDocument();
    },
  );

  it("shows the no-hit lines only after a successful search, following the box as typed", async () => {
    fakeIpc.fail("search_configs", "Access denied: Vault is locked");
    const { user, box, button } = setup();
    await user.type(box, "zzz");
    await user.click(button);
    await waitFor(() => expect(button).toBeEnabled());
    expect(screen.queryByText(/No properties matching/)).toBeNull();

    fakeIpc.reply("search_configs", []);
    await user.click(button);
    expect(await screen.findByText('No properties matching "zzz"')).toBeInTheDocument();
    expect(
      screen.getByText('Try a partial name like "Key", "Connection", or "Secret"'),
    ).toBeInTheDocument();

    await user.type(box, " q");
    expect(screen.getByText('No properties matching "zzz q"')).toBeInTheDocument();
  });

  it("empties the list on a failed search after hits were shown", async () => {
    fakeIpc.reply("search_configs", [hit("Pay", "dev", "ApiKey")]);
    const { user, box } = setup();
    await user.type(box, "key{Enter}");
    expect(shown(await screen.findByTestId("hit-key"))).toBe("Api[Key]");

    fakeIpc.fail("search_configs", "User not found: alice");
    await user.type(box, "{Enter}");
    expect(await screen.findByText('No properties matching "key"')).toBeInTheDocument();
    expect(screen.queryByRole("region")).toBeNull();
    expect(screen.queryByText("User not found: alice")).toBeNull();
  });

  it("is busy while searching, lets Enter start another search and shows the reply that arrives last", async () => {
    const first = fakeIpc.defer("search_configs");
    const { user, box } = setup();
    await user.type(box, "a{Enter}");
    const busy = screen.getByRole("button", { name: "Searching" });
    expect(busy).toBeDisabled();

    const second = fakeIpc.defer("search_configs");
    await user.type(box, "b{Enter}");
    expect(fakeIpc.calls("search_configs")).toEqual([{ query: "a" }, { query: "ab" }]);

    second.resolve([hit("P", "dev", "second")]);
    expect(await screen.findByText("second")).toBeInTheDocument();
    expect(busy).toBeDisabled();

    first.resolve([hit("P", "dev", "first")]);
    expect(await screen.findByText("first")).toBeInTheDocument();
    expect(screen.queryByText("second")).toBeNull();
    expect(screen.getByRole("button", { name: "Search" })).toBeEnabled();
  });

  it("stands at the height of every hit and puts only the hits in view into the page", async () => {
    // 10,000 hits in two groups: the second starts at hit 6,000.
    const many = Array.from({ length: 10_000 }, (_, i) =>
      hit("P", i < 6000 ? "dev" : "prod", `Key${i}`, i),
    );
    fakeIpc.reply("search_configs", many);
    const { user, box } = setup();
    await user.type(box, "key{Enter}");
    await screen.findAllByTestId("hit-key");
    const list = screen.getAllByRole("region")[0].parentElement as HTMLElement;
    const keys = () => screen.getAllByTestId("hit-key").map((k) => k.textContent);
    const regions = () => screen.getAllByRole("region").map((g) => g.getAttribute("aria-label"));
    /** The list as the pane shows it scrolled to `top` (the view is the window's height). */
    const scrollTo = (top: number) => {
      list.getBoundingClientRect = () => ({ top: -top }) as DOMRect;
      act(() => {
        window.dispatchEvent(new Event("scroll"));
      });
    };
    const standing = () => {
      const rows = [...list.querySelectorAll<HTMLElement>("section > div")];
      const heights = rows.reduce((sum, r) => sum + parseFloat(r.style.height), 0);
      return parseFloat(list.style.paddingTop) + heights + parseFloat(list.style.paddingBottom);
    };
    // Two heads (the second after the gap between groups) and 10,000 lines, each group's last
    // with its box's bottom border: the scroll bar spans every hit from the first reply on.
    const whole = 40 + (24 + 40) + 10_000 * 40 + 2;
    expect(standing()).toBe(whole);
    expect(keys()[0]).toBe("Key0");
    expect(keys().length).toBeLessThan(60);

    // The end (End, or the scroll bar dragged down) shows the last hit in its group at once.
    scrollTo(whole - window.innerHeight);
    expect(keys()).toContain("Key9999");
    expect(keys()).not.toContain("Key0");
    expect(keys().length).toBeLessThan(60);
    expect(regions()).toEqual(["P / prod"]);
    expect(shown(screen.getAllByTestId("hit-key").at(-1) as HTMLElement)).toBe("[Key]9999");
    expect(standing()).toBe(whole);

    // Half way down, where the groups meet, both show with the second one's head.
    scrollTo(40 + 6000 * 40 - 200);
    expect(regions()).toEqual(["P / dev", "P / prod"]);
    expect(keys()).toEqual(expect.arrayContaining(["Key5999", "Key6000"]));
    // A further keystroke marks the hits in view.
    await user.type(box, "599");
    expect(
      shown(
        within(screen.getAllByRole("region")[0]).getAllByTestId("hit-key").at(-1) as HTMLElement,
      ),
    ).toBe("[Key599]9");
  }, 20_000);
});
