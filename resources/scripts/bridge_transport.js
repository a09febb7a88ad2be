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
  // The bridge's limits (the shell's page_call_limits.h), held here too for
  // a page that sends its own call events: nothing larger is posted.
  const MAX_COMMAND_BYTES = 256;
  const MAX_ARGUMENT_BYTES = 4194304;
  const IMAGE_COMMAND = 'plugin:image|new';
  const MAX_IMAGE_ARGUMENT_BYTES = 8388608;
  // A call event escapes its texts, at most six characters for one.
  const MAX_EVENT_LENGTH = 6 * (MAX_COMMAND_BYTES + MAX_IMAGE_ARGUMENT_BYTES) + 64;
  const encoder = new TextEncoder();
  const longerThan = (text, limit) =>
    text.length > limit || (text.length * 3 > limit && encoder.encode(text).length > limit);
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

  const refuse = (id, error) => reply(id, JSON.stringify({ ok: false, error }));

  window.addEventListener('__tessaly_call', (event) => {
    if (typeof event.detail !== 'string') return;
    // Too long to hold a call within the limits: not even read.
    if (event.detail.length > MAX_EVENT_LENGTH) return;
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
    if (longerThan(call.command, MAX_COMMAND_BYTES)) {
      refuse(id, `the command name is longer than ${MAX_COMMAND_BYTES} bytes`);
      return;
    }
    const limit = call.command === IMAGE_COMMAND ? MAX_IMAGE_ARGUMENT_BYTES : MAX_ARGUMENT_BYTES;
    if (longerThan(call.args, limit)) {
      refuse(id, `the arguments of ${call.command} exceed the limit of ${limit} bytes of JSON`);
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
          (error) => refuse(id, String(error)),
        );
    if (windowKey === null) waiting.push(send);
    else send();
  });
})();
