// The bridge's transport on WebKitGTK. Runs only in the top frame, in a
// script world of its own: pages cannot call the message handler, and a
// subframe cannot send events to the top document, so every call that arrives
// comes from the top document, whose address is read here where the page
// cannot change it.
(() => {
  const handler = window.webkit.messageHandlers.tessaly;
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
    handler
      .postMessage({ command: call.command, args: call.args, url: window.location.href })
      .then(
        (envelope) => reply(id, envelope),
        (error) => reply(id, JSON.stringify({ ok: false, error: String(error) })),
      );
  });
})();
