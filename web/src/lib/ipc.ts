// The page's one way to reach the native side. The native message handler lives in a script world
// of its own that the page cannot touch; a bridge injected into that world (top frame of
// app://localhost only) listens for request events on the document and answers with reply events.
// A request carries JSON text; its reply comes as the event "tarnwick:ipc-reply:<id>" whose detail
// is the native reply text as it arrived, one mark character and the JSON of {ok} or {err}. A
// string crosses the world boundary as it is, so the reply is neither copied nor wrapped again.

const REQUEST_EVENT = "tarnwick:ipc-request";
const REPLY_EVENT = "tarnwick:ipc-reply";
const BRIDGE_MISSING = "IPC bridge unavailable";

type Pending = { resolve: (value: unknown) => void; reject: (reason: unknown) => void };

let nextId = 1;

// The mark before a reply's JSON: whether it holds an integer beyond ±(2^53 − 1). The native shell
// scans each reply text for one before sending it, so the page reads every other reply with the
// plain parser.
const PLAIN_MARK = "0";
const EXACT_MARK = "1";

// The engine's source-text access for JSON.parse and its raw-JSON values, newer than the
// TypeScript library. An engine without them parses replies as plain JSON.
type ParseContext = { source?: string };
type RawJsonEngine = Pick<JSON, "parse"> & { rawJSON?: (text: string) => unknown };

const INTEGER_TEXT = /^-?[0-9]+$/;

/**
 * Parses a reply's JSON text. The native side keeps every integer it reads exactly (64-bit), but a
 * JavaScript number holds integers exactly only up to 2^53: past that, plain parsing would round an
 * id to a neighbour, and the page would show, copy, export and even store the wrong number. So an
 * integer beyond that range stays its own JSON text (a raw-JSON value), which JSON.stringify writes
 * back digit for digit. Every other number, fractions and exponents included, reads the same either
 * way and stays a plain number.
 */
export function parseReply(text: string, engine: RawJsonEngine = JSON): unknown {
  const rawJSON = engine.rawJSON;
  if (typeof rawJSON !== "function") return engine.parse(text);
  return engine.parse(text, (_key: string, value: unknown, context?: ParseContext) => {
    if (typeof value !== "number" || Number.isSafeInteger(value)) return value;
    const source = context?.source;
    if (typeof source !== "string" || !INTEGER_TEXT.test(source)) return value;
    return rawJSON.call(engine, source);
  });
}

/** Settles a call with the reply text of its event: the mark, then the JSON of {ok} or {err}. */
function settle(detail: unknown, call: Pending): void {
  if (typeof detail !== "string") {
    call.reject(BRIDGE_MISSING);
    return;
  }
  const mark = detail.slice(0, 1);
  const text = detail.slice(1);
  let reply: { ok?: unknown; err?: unknown };
  try {
    if (mark === PLAIN_MARK) reply = JSON.parse(text) as typeof reply;
    else if (mark === EXACT_MARK) reply = parseReply(text) as typeof reply;
    else throw new SyntaxError("unmarked reply");
  } catch {
    call.reject(mark === PLAIN_MARK || mark === EXACT_MARK ? text : detail);
    return;
  }
  if (reply !== null && typeof reply === "object" && "ok" in reply) call.resolve(reply.ok);
  else
    call.reject(reply !== null && typeof reply === "object" && "err" in reply ? reply.err : reply);
}

function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

/**
 * Calls a native command (or a shell plug-in command, "plugin:<name>|<command>").
 * Resolves with the parsed reply; rejects with the error value itself — a string for every
 * application error and every refusal of the shell — never with an Error object.
 */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    if (typeof document === "undefined") {
      reject(BRIDGE_MISSING);
      return;
    }
    const id = nextId++;
    const payload: Record<string, unknown> = { id, cmd };
    const raw: unknown = args;
    if (raw instanceof ArrayBuffer || ArrayBuffer.isView(raw)) {
      const view =
        raw instanceof ArrayBuffer
          ? new Uint8Array(raw)
          : new Uint8Array(raw.buffer, raw.byteOffset, raw.byteLength);
      payload.bytes = bytesToBase64(view);
    } else {
      payload.args = JSON.stringify(args ?? {});
    }
    const replyEvent = `${REPLY_EVENT}:${id}`;
    const onReply = (event: Event) =>
      settle((event as CustomEvent<unknown>).detail, {
        resolve: resolve as (value: unknown) => void,
        reject,
      });
    document.addEventListener(replyEvent, onReply, { once: true });
    const event = new CustomEvent(REQUEST_EVENT, {
      detail: JSON.stringify(payload),
      cancelable: true,
    });
    // The bridge cancels the event when it takes the request; an uncancelled event means no bridge.
    if (document.dispatchEvent(event)) {
      document.removeEventListener(replyEvent, onReply);
      reject(BRIDGE_MISSING);
    }
  });
}

/** Maximizes the window, or restores it when it is maximized. */
export function toggleMaximize(): Promise<void> {
  return invoke<void>("plugin:window|toggle_maximize");
}
