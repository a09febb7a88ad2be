// The bridge's transport on WebKitGTK. Runs only in the top frame, in a
// script world of its own: pages cannot call the message handler, and a
// subframe cannot send events to the top document, so every call that arrives
// comes from the top document, whose address is read here where the page
// cannot change it. Each call also carries the key of the window the document
// is shown in, which the shell hands to this world of each document once it
// is committed and no page can read or change: a pop-up shares its opener's
// scripts and handler, and the key tells the shell which window really
// called, whatever address the page shows.
(() => {
  const handler = window.webkit.messageHandlers.tessaly;
  let windowKey = null;
  const waiting = [];
  const takeKey = (key) => {
    if (windowKey !== null || typeof key !== 'string') return;
    windowKey = key;
    for (const send of waiting.splice(0)) send();
  };
  Object.defineProperty(window, '__tessalyWindowKey', { value: takeKey });
  if (typeof window.__tessalyEarlyKey === 'string') takeKey(window.__tessalyEarlyKey);
  const reply = (id, envelope) =>
    window.dispatchEvent(
      new CustomEvent('__tessaly_reply', { detail: `{"id":${id},${envelope.slice(1)}` }),
    );

  window.addEventListener('__tessaly_call', (event) => {
    if (typeof event.detail !== 'string') return;
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    const id = Number.isSafeInteger(call.id) ? call.id : 0;
    if (typeof call.command !== 'string' || typeof call.args !== 'string') {
      reply(id, '{"ok":false,"error":"malformed bridge call"}');
      return;
    }
    const send = () =>
      handler
        .postMessage({
          command: call.command,
          args: call.args,
          url: window.location.href,
          key: windowKey,
        })
        .then(
          (envelope) => reply(id, envelope),
          (error) => reply(id, JSON.stringify({ ok: false, error: String(error) })),
        );
    if (windowKey === null) waiting.push(send);
    else send();
  });
})();
