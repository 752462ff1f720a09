// The engine's raw-JSON values for tests. The window's engine has JSON.rawJSON and source-text
// access in JSON.parse; Node 20 has them only behind a V8 flag, which takes effect in contexts made
// after it is set. So the tests borrow the JSON object of such a fresh context: the page's code,
// given that object as its global JSON, behaves as it does in the window. Node 18 has neither, not
// even behind the flag: there the tests that need them are skipped (`withRawJson`), and they run
// on every newer Node.
//
//   const engine = rawJsonEngine();
//   vi.stubGlobal('JSON', engine);          // the page now parses and writes with it
//   const id = engine.rawJSON('9007199254740993');
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import type { RawJsonNumber } from "../lib/types";

export type RawJsonEngine = JSON & {
  rawJSON(text: string): RawJsonNumber;
  isRawJSON(value: unknown): boolean;
};

let engine: RawJsonEngine | null | undefined;

function hasRawJson(json: JSON): json is RawJsonEngine {
  const candidate = json as Partial<RawJsonEngine>;
  return typeof candidate.rawJSON === "function" && typeof candidate.isRawJSON === "function";
}

function findEngine(): RawJsonEngine | null {
  if (engine !== undefined) return engine;
  engine = null;
  if (hasRawJson(JSON)) {
    engine = JSON;
  } else if (Number(process.versions.node.split(".")[0]) >= 20) {
    setFlagsFromString("--harmony-json-parse-with-source");
    const borrowed = runInNewContext("JSON") as JSON;
    if (hasRawJson(borrowed)) engine = borrowed;
  }
  return engine;
}

// Whether this Node can give the tests the engine's raw-JSON values.
export const withRawJson = findEngine() !== null;

export function rawJsonEngine(): RawJsonEngine {
  const found = findEngine();
  if (!found) throw new Error("this Node has no JSON.rawJSON, even behind its flag");
  return found;
}
