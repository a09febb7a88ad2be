// The page's one entry point into the shell, window.__TESSALY_BRIDGE__, run
// at the start of every top-level document. Calls travel as DOM events to the
// backend's transport, which lives in a script world of its own that pages
// cannot reach; subframes cannot reach this document's events either.
(() => {
  if (Object.prototype.hasOwnProperty.call(window, '__TESSALY_BRIDGE__')) return;

  const CALL_EVENT = '__tessaly_call';
  // What one call may carry (the shell's page_call_limits.h): the command
  // name's length, and its arguments as JSON in UTF-8 bytes.
  const MAX_COMMAND_BYTES = 256;
  const MAX_ARGUMENT_BYTES = 4194304;
  const IMAGE_COMMAND = 'plugin:image|new';
  const MAX_IMAGE_ARGUMENT_BYTES = 8388608;
  const encoder = new TextEncoder();
  // Whether the text is longer than `limit` bytes in UTF-8: every UTF-16
  // unit is one to three bytes, so only a text in between is encoded.
  const longerThan = (text, limit) =>
    text.length > limit || (text.length * 3 > limit && encoder.encode(text).length > limit);
  const REPLY_EVENT = '__tessaly_reply';
  const pending = new Map();
  const listeners = new Map();
  const channels = new Map();
  let nextId = 1;

  window.addEventListener(REPLY_EVENT, (event) => {
    if (typeof event.detail !== 'string') return;
    let reply;
    try {
      reply = JSON.parse(event.detail);
    } catch {
      return;
    }
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value);
    else call.reject(reply.error);
  });

  const isPlainObject = (value) =>
    value !== null && typeof value === 'object' && !Array.isArray(value);

  function invoke(command, args = {}) {
    return new Promise((resolve, reject) => {
      if (typeof command !== 'string') {
        reject('the command name must be a string');
        return;
      }
      if (!isPlainObject(args)) {
        reject('the arguments must be an object');
        return;
      }
      if (longerThan(command, MAX_COMMAND_BYTES)) {
        reject(`the command name is longer than ${MAX_COMMAND_BYTES} bytes`);
        return;
      }
      let text;
      try {
        text = JSON.stringify(args);
      } catch (error) {
        reject(`the arguments cannot be sent: ${error}`);
        return;
      }
      const limit = command === IMAGE_COMMAND ? MAX_IMAGE_ARGUMENT_BYTES : MAX_ARGUMENT_BYTES;
      if (longerThan(text, limit)) {
        reject(`the arguments of ${command} exceed the limit of ${limit} bytes of JSON`);
        return;
      }
      const id = nextId++;
      pending.set(id, { resolve, reject });
      window.dispatchEvent(
        new CustomEvent(CALL_EVENT, { detail: JSON.stringify({ id, command, args: text }) }),
      );
    });
  }

  // A channel carries a stream of messages from the shell to one handler; it
  // is passed to a service as one of a call's arguments.
  class Channel {
    constructor(onmessage) {
      this.id = nextId++;
      this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
      channels.set(this.id, this);
    }
    close() {
      channels.delete(this.id);
    }
    toJSON() {
      return { __channel__: this.id };
    }
  }

  async function listen(event, handler) {
    if (typeof handler !== 'function') throw 'the handler must be a function';
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    try {
      await invoke('plugin:event|listen', { event, handler: id });
    } catch (error) {
      listeners.get(event).delete(id);
      throw error;
    }
    return () => unlisten(event, id);
  }

  function unlisten(event, id) {
    const handlers = listeners.get(event);
    if (!handlers || !handlers.delete(id)) return Promise.resolve(null);
    return invoke('plugin:event|unlisten', { event, id });
  }

  const api = {
    invoke,
    listen,
    emit: (event, payload) => invoke('plugin:event|emit', { event, payload }),
    emitTo: (target, event, payload) => invoke('plugin:event|emit_to', { target, event, payload }),
    Channel,
    // Called by the shell.
    __emit(event, payload) {
      const handlers = listeners.get(event);
      if (!handlers) return;
      for (const [id, handler] of [...handlers]) {
        try {
          handler({ event, id, payload });
        } catch (error) {
          setTimeout(() => {
            throw error;
          });
        }
      }
    },
    __channel(id, message) {
      const channel = channels.get(id);
      if (channel) channel.onmessage(message);
    },
  };

  Object.defineProperty(window, '__TESSALY_BRIDGE__', {
    value: Object.freeze(api),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
