#pragma once
// The bridge between the page and the native message handler. It is injected into a script world
// of its own ("appworld"), only into the top frame, only for app://localhost/*: the page's own
// scripts, and any frame inside it, cannot reach the handler, only the bridge through document
// events. Each event carries JSON text, which crosses between worlds as a plain string.

namespace tarnwick {

inline constexpr const char* kBridgeWorld = "appworld";
inline constexpr const char* kMessageHandler = "ipc";

inline constexpr const char* kBridgeScript = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.ipc;
  if (!handler) return;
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
    const answer = (reply) => document.dispatchEvent(new CustomEvent('tarnwick:ipc-reply',
      { detail: JSON.stringify({ id: request.id, reply: reply }) }));
    handler.postMessage(message).then(
      (reply) => answer(typeof reply === 'string' ? reply : JSON.stringify({ err: 'Malformed reply' })),
      (error) => answer(JSON.stringify({ err: String(error && error.message ? error.message : error) })));
  });
})();)JS";

}  // namespace tarnwick
