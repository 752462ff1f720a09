// The engine's raw-JSON values for tests. The window's engine has JSON.rawJSON and source-text
// access in JSON.parse; Node 20 has them only behind a V8 flag, which takes effect in contexts made
// after it is set. So the tests borrow the JSON object of such a fresh context: the page's code,
// given that object as its global JSON, behaves as it does in the window.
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

let engine: RawJsonEngine | null = null;

function hasRawJson(json: JSON): json is RawJsonEngine {
  const candidate = json as Partial<RawJsonEngine>;
  return typeof candidate.rawJSON === "function" && typeof candidate.isRawJSON === "function";
}

export function rawJsonEngine(): RawJsonEngine {
  if (engine) return engine;
  if (hasRawJson(JSON)) {
    engine = JSON;
    return engine;
  }
  setFlagsFromString("--harmony-json-parse-with-source");
  const borrowed = runInNewContext("JSON") as JSON;
  if (!hasRawJson(borrowed)) throw new Error("this Node has no JSON.rawJSON, even behind its flag");
  engine = borrowed;
  return engine;
}
