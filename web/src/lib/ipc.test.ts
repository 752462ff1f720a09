import { afterEach, describe, expect, it, vi } from "vitest";
import { rawJsonEngine, withRawJson } from "../test/rawJson";
import { invoke, parseReply } from "./ipc";

const plainJson = JSON;

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("parseReply", () => {
  it.skipIf(!withRawJson)(
    "keeps integers beyond 2^53 as their digits and every other number as a number",
    () => {
      const engine = rawJsonEngine();
      const cases: { name: string; source: string; raw: boolean; written?: string }[] = [
        { name: "2^53 + 1", source: "9007199254740993", raw: true },
        { name: "2^53 itself", source: "9007199254740992", raw: true },
        { name: "largest unsigned 64-bit", source: "18446744073709551615", raw: true },
        { name: "smallest signed 64-bit", source: "-9223372036854775808", raw: true },
        { name: "largest safe integer", source: "9007199254740991", raw: false },
        { name: "negative safe integer", source: "-42", raw: false },
        { name: "zero", source: "0", raw: false },
        { name: "fraction", source: "0.1", raw: false },
        // A double of integer value the native side writes with an exponent: a number like any other.
        { name: "double with exponent", source: "1e+300", raw: false },
        {
          name: "large double with fraction",
          source: "9007199254740993.5",
          raw: false,
          written: "9007199254740994",
        },
      ];
      for (const c of cases) {
        const text = `{"v":${c.source},"list":[${c.source}]}`;
        const parsed = parseReply(text, engine) as { v: unknown; list: unknown[] };
        expect(engine.isRawJSON(parsed.v), c.name).toBe(c.raw);
        expect(engine.isRawJSON(parsed.list[0]), c.name).toBe(c.raw);
        if (!c.raw) expect(typeof parsed.v, c.name).toBe("number");
        const written = c.written ?? c.source;
        expect(engine.stringify(parsed), c.name).toBe(`{"v":${written},"list":[${written}]}`);
      }
    },
  );

  it.skipIf(!withRawJson)(
    "leaves strings that look like big integers and the rest of the reply alone",
    () => {
      const engine = rawJsonEngine();
      const text = '{"id":"9007199254740993","n":null,"b":true,"o":{"x":[1,"2"]}}';
      expect(parseReply(text, engine)).toEqual({
        id: "9007199254740993",
        n: null,
        b: true,
        o: { x: [1, "2"] },
      });
    },
  );

  it("parses plainly on an engine without raw JSON or without source text", () => {
    const text = '{"id":9007199254740993,"port":5432}';
    // Node 20's own JSON has neither: the reply still parses, with the old rounding.
    expect(parseReply(text, plainJson)).toEqual({ id: 9007199254740992, port: 5432 });

    const rawJSON = vi.fn((source: string) => ({ rawJSON: source }));
    // An engine with raw JSON whose parse hands the reviver no source text.
    const halfway = {
      parse: (source: string, reviver?: (key: string, value: unknown) => unknown) =>
        plainJson.parse(source, reviver && ((key, value) => reviver(key, value))),
      rawJSON,
    };
    expect(parseReply(text, halfway)).toEqual({ id: 9007199254740992, port: 5432 });
    expect(rawJSON).not.toHaveBeenCalled();

    expect(() => parseReply('{"a":', plainJson)).toThrow(SyntaxError);
  });
});

describe("invoke", () => {
  /** A bridge that takes every request and answers it with `reply`, the native reply text. */
  function installBridge(reply: string): () => void {
    const onRequest = (event: Event) => {
      event.preventDefault();
      const { id } = plainJson.parse((event as CustomEvent<string>).detail) as { id: number };
      queueMicrotask(() =>
        document.dispatchEvent(new CustomEvent(`tarnwick:ipc-reply:${id}`, { detail: reply })),
      );
    };
    document.addEventListener("tarnwick:ipc-request", onRequest);
    return () => document.removeEventListener("tarnwick:ipc-request", onRequest);
  }

  async function outcome(reply: string): Promise<{ ok: unknown } | { err: unknown }> {
    const remove = installBridge(reply);
    try {
      return { ok: await invoke("get_config", { project: "p", environment: "dev" }) };
    } catch (err) {
      return { err };
    } finally {
      remove();
    }
  }

  it.skipIf(!withRawJson)(
    "reads the exact path only when the reply is marked as holding a wide integer",
    async () => {
      const engine = rawJsonEngine();
      vi.stubGlobal("JSON", engine);
      const text = '{"ok":{"data":{"id":9007199254740993,"port":5432},"property_count":2}}';

      const exact = (await outcome(`1${text}`)) as { ok: { data: { id: unknown; port: unknown } } };
      expect(engine.isRawJSON(exact.ok.data.id)).toBe(true);
      expect(exact.ok.data.port).toBe(5432);
      expect(engine.stringify(exact.ok.data, null, 2)).toBe(
        '{\n  "id": 9007199254740993,\n  "port": 5432\n}',
      );

      const plain = (await outcome(`0${text}`)) as { ok: { data: { id: unknown } } };
      expect(engine.isRawJSON(plain.ok.data.id)).toBe(false);
      expect(plain.ok.data.id).toBe(9007199254740992);
    },
  );

  it("resolves with ok, rejects with err, and rejects unreadable replies with their text", async () => {
    const cases: { name: string; reply: string; want: { ok: unknown } | { err: unknown } }[] = [
      { name: "result", reply: '0{"ok":[1,"a"]}', want: { ok: [1, "a"] } },
      { name: "null result", reply: '0{"ok":null}', want: { ok: null } },
      {
        name: "error text",
        reply: '0{"err":"Access denied: Vault is locked"}',
        want: { err: "Access denied: Vault is locked" },
      },
      { name: "marked exact, error", reply: '1{"err":"x"}', want: { err: "x" } },
      { name: "not JSON", reply: "0{oops", want: { err: "{oops" } },
      { name: "no mark", reply: '{"ok":1}', want: { err: '{"ok":1}' } },
      { name: "empty", reply: "", want: { err: "" } },
    ];
    for (const c of cases) expect(await outcome(c.reply), c.name).toEqual(c.want);
  });

  it("rejects at once when no bridge takes the request", async () => {
    await expect(invoke("get_session")).rejects.toBe("IPC bridge unavailable");
  });
});
