#pragma once
// The bridge between the page and the native message handler. It is injected into a script world
// of its own ("appworld"), only into the top frame, only for app://localhost/*: the page's own
// scripts, and any frame inside it, cannot reach the handler, only the bridge through document
// events. A request carries JSON text; the reply goes back as the event "tarnwick:ipc-reply:<id>"
// with the native reply text as its detail: one mark character ("1" when it holds an integer
// beyond what a JavaScript number holds exactly, else "0") and the JSON of {ok} or {err}.
//
// Between the bridge and the native side every request and its reply travel sealed
// (bridge_cipher.h): the bridge agrees a key for each request between its own key pair and a
// one-use ticket the native side issued (ECDH on P-256, then SHA-256), seals the request with
// AES-GCM and opens the reply with the same key; each reply brings the ticket for a later request.
// A plain string reply is a refusal made before any key was agreed.

namespace tarnwick {

inline constexpr const char* kBridgeWorld = "appworld";
inline constexpr const char* kMessageHandler = "ipc";

inline constexpr const char* kBridgeScript = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.ipc;
  if (!handler) return;
  const subtle = crypto.subtle;
  const curve = { name: 'ECDH', namedCurve: 'P-256' };
  const tickets = [];
  // Bytes travel as Base64 in strings; a native reply says what it holds with its first character.
  const toBase64 = (bytes) => {
    if (typeof bytes.toBase64 === 'function') return bytes.toBase64();
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(binary);
  };
  const fromBase64 = (text) => {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  };
  const readTicket = (bytes) => ({
    id: bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (bytes[3] << 24),
    key: bytes.slice(4, 69),
  });
  const takeTicket = async () => {
    if (tickets.length > 0) return tickets.pop();
    const reply = await handler.postMessage({ ticket: true });
    if (typeof reply !== 'string' || reply[0] !== 'T') throw new Error('Malformed reply');
    return readTicket(fromBase64(reply.slice(1)));
  };
  // The bridge's own key pair lives as long as the page: this process holds the page's texts in
  // any case. Each ticket is new, so each request still gets a key of its own.
  let ours = null;
  const ownKey = () => (ours = ours || subtle.generateKey(curve, false, ['deriveBits']).then(async (pair) =>
    ({ pair, public: toBase64(new Uint8Array(await subtle.exportKey('raw', pair.publicKey))) }),
    (error) => { ours = null; throw error; }));
  const call = async (text) => {
    const [ticket, own] = await Promise.all([takeTicket(), ownKey()]);
    const mine = own.pair;
    const theirs = await subtle.importKey('raw', ticket.key, curve, false, []);
    const shared = await subtle.deriveBits({ name: 'ECDH', public: theirs }, mine.privateKey, 256);
    const key = await subtle.importKey('raw', await subtle.digest('SHA-256', shared), 'AES-GCM', false,
      ['encrypt', 'decrypt']);
    const iv = crypto.getRandomValues(new Uint8Array(12));
    const sealed = await subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(text));
    const reply = await handler.postMessage({
      t: ticket.id,
      k: own.public,
      iv: toBase64(iv),
      c: toBase64(new Uint8Array(sealed)),
    });
    if (typeof reply !== 'string') throw new Error('Malformed reply');
    if (reply[0] !== 'S') return reply;
    const bytes = fromBase64(reply.slice(1));
    if (bytes.length < 69 + 12 + 16) throw new Error('Malformed reply');
    tickets.push(readTicket(bytes));
    const plain = await subtle.decrypt({ name: 'AES-GCM', iv: bytes.subarray(69, 81) }, key, bytes.subarray(81));
    return new TextDecoder().decode(plain);
  };
  document.addEventListener('tarnwick:ipc-request', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    let request;
    try { request = JSON.parse(text); } catch (_) { return; }
    if (!request || typeof request.id !== 'number' || typeof request.cmd !== 'string') return;
    event.preventDefault();
    const message = { cmd: request.cmd };
    if (typeof request.bytes === 'string') message.bytes = request.bytes;
    else message.args = typeof request.args === 'string' ? request.args : '{}';
    const answer = (reply) => document.dispatchEvent(
      new CustomEvent('tarnwick:ipc-reply:' + request.id, { detail: reply }));
    call(JSON.stringify(message)).then(
      (reply) => answer(typeof reply === 'string' ? reply : '0' + JSON.stringify({ err: 'Malformed reply' })),
      (error) => answer('0' + JSON.stringify({ err: String(error && error.message ? error.message : error) })));
  });
})();)JS";

}  // namespace tarnwick
