#pragma once
// The bridge between the page and the native message handler. It is injected into a script world
// of its own ("appworld"), only into the top frame, only for app://localhost/*: the page's own
// scripts, and any frame inside it, cannot reach the handler, only the bridge through document
// events. A request carries JSON text; the reply goes back as the event "tarnwick:ipc-reply:<id>"
// with the native reply text as its detail, untouched: a string crosses between worlds as it is,
// so even a reply of a hundred megabytes is neither copied nor parsed here. That text is one mark
// character ("1" when it holds an integer beyond what a JavaScript number holds exactly, else "0")
// and the JSON of {ok} or {err}.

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
    const answer = (reply) => document.dispatchEvent(
      new CustomEvent('tarnwick:ipc-reply:' + request.id, { detail: reply }));
    handler.postMessage(message).then(
      (reply) => answer(typeof reply === 'string' ? reply : '0' + JSON.stringify({ err: 'Malformed reply' })),
      (error) => answer('0' + JSON.stringify({ err: String(error && error.message ? error.message : error) })));
  });
})();)JS";

}  // namespace tarnwick
