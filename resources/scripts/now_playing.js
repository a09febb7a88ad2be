// Follows the page's Media Session (navigator.mediaSession: its metadata,
// playback state, position state and the actions it has handlers for) and
// reports it to the shell with the command sync_now_playing, so that the
// desktop's media controls can show the track. Only what the shell cannot
// derive is reported: a change of metadata, state, rate, duration or actions,
// or a position that is off by more than a second from the one the shell
// derives from the last report and the time since; a page that sets its
// position state on every time update costs nothing between changes. The
// shell seeks through window.__TESSALY_NOW_PLAYING__.seekTo(seconds), which
// calls the page's "seekto" handler. A page that never touches its Media
// Session sends nothing.
(() => {
  if (Object.prototype.hasOwnProperty.call(window, '__TESSALY_NOW_PLAYING__')) return;
  const session = navigator.mediaSession;
  const Session = window.MediaSession;
  if (!session || !Session) return;

  const sessionProto = Session.prototype;
  const metadataProperty = Object.getOwnPropertyDescriptor(sessionProto, 'metadata');
  const stateProperty = Object.getOwnPropertyDescriptor(sessionProto, 'playbackState');
  const setActionHandler = sessionProto.setActionHandler;
  const setPositionState = sessionProto.setPositionState;
  if (!metadataProperty || !stateProperty || !setActionHandler) return;

  const handlers = new Map();
  let position = null;
  let scheduled = false;
  // What the shell was last told, and when (for the position it derives).
  let sent = null;
  let sentAt = 0;
  let lastSend = -Infinity;

  // A desktop shows no more of a title than this; the shell cuts there too.
  const MAX_CHARACTERS = 1024;
  // More than this off the derived position counts as a seek or a jump.
  const JUMP_SECONDS = 1;
  // Reports a page makes faster than this go out as one.
  const MIN_INTERVAL_MS = 200;

  const wellFormed = String.prototype.toWellFormed;
  // A string the bridge can carry: lone surrogates become U+FFFD (JSON
  // cannot carry them), cut on a character boundary.
  function text(value) {
    let string = typeof value === 'string' ? value : String(value ?? '');
    if (string.length > MAX_CHARACTERS * 2) string = string.slice(0, MAX_CHARACTERS * 2);
    string = wellFormed
      ? wellFormed.call(string)
      : string.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
    let characters = 0;
    for (let i = 0; i < string.length; i += 1) {
      if (characters === MAX_CHARACTERS) return string.slice(0, i);
      const code = string.charCodeAt(i);
      if (code >= 0xd800 && code <= 0xdbff) i += 1;
      characters += 1;
    }
    return string;
  }

  function snapshot() {
    const metadata = metadataProperty.get.call(session);
    return {
      metadata: metadata
        ? {
            title: text(metadata.title),
            artist: text(metadata.artist),
            album: text(metadata.album),
            artwork: Array.from(metadata.artwork || [], (image) => ({
              src: text(image.src),
              sizes: text(image.sizes),
              type: text(image.type),
            })),
          }
        : null,
      playbackState: text(stateProperty.get.call(session)),
      position,
      actions: Array.from(handlers.keys()),
    };
  }

  // Where the shell puts the track `seconds` after the last report: moving
  // at the reported rate while playing, within the track.
  function derivedPosition(seconds) {
    const at = sent.position;
    let derived = at.position;
    if (sent.playbackState === 'playing') derived += seconds * at.playbackRate;
    derived = Math.max(derived, 0);
    if (at.duration !== null) derived = Math.min(derived, at.duration);
    return derived;
  }

  // Whether the shell needs `next`: all but the position are compared as
  // they are; the position only when it is off the derived one.
  function differs(next, now) {
    if (!sent) return true;
    const { position: nextPosition, ...nextRest } = next;
    const { position: sentPosition, ...sentRest } = sent;
    if (JSON.stringify(nextRest) !== JSON.stringify(sentRest)) return true;
    if ((nextPosition === null) !== (sentPosition === null)) return true;
    if (nextPosition === null) return false;
    if (nextPosition.duration !== sentPosition.duration) return true;
    if (nextPosition.playbackRate !== sentPosition.playbackRate) return true;
    return Math.abs(nextPosition.position - derivedPosition((now - sentAt) / 1000)) > JUMP_SECONDS;
  }

  function send() {
    scheduled = false;
    const bridge = window.__TESSALY_BRIDGE__;
    if (!bridge) return;
    const next = snapshot();
    const now = performance.now();
    if (!differs(next, now)) return;
    sent = next;
    sentAt = now;
    lastSend = now;
    bridge.invoke('sync_now_playing', { nowPlaying: next }).catch(() => {});
  }

  // Changes made together (metadata, then state, then position) go out as
  // one report, and a burst of reports as few.
  function changed() {
    if (scheduled) return;
    scheduled = true;
    const wait = Math.max(0, lastSend + MIN_INTERVAL_MS - performance.now());
    setTimeout(send, wait);
  }

  // The property keeps its own getter and setter; setting it on the page's
  // session also reports the change.
  function reportWhenSet(name, property) {
    Object.defineProperty(sessionProto, name, {
      configurable: true,
      enumerable: property.enumerable,
      get: property.get,
      set(value) {
        property.set.call(this, value);
        if (this === session) changed();
      },
    });
  }
  reportWhenSet('metadata', metadataProperty);
  reportWhenSet('playbackState', stateProperty);
  sessionProto.setActionHandler = function (action, handler) {
    setActionHandler.call(this, action, handler);
    if (this !== session) return;
    if (typeof handler === 'function') handlers.set(String(action), handler);
    else handlers.delete(String(action));
    changed();
  };
  if (setPositionState) {
    sessionProto.setPositionState = function (state) {
      setPositionState.call(this, state);
      if (this !== session) return;
      if (!state || state.duration === undefined) {
        position = null;
      } else {
        position = {
          duration: Number.isFinite(state.duration) ? Number(state.duration) : null,
          position: Number(state.position ?? 0),
          playbackRate: Number(state.playbackRate ?? 1),
        };
      }
      changed();
    };
  }

  // A change to the metadata object the page already handed over counts too.
  const Metadata = window.MediaMetadata;
  if (Metadata) {
    for (const name of ['title', 'artist', 'album', 'artwork']) {
      const property = Object.getOwnPropertyDescriptor(Metadata.prototype, name);
      if (!property || !property.set) continue;
      Object.defineProperty(Metadata.prototype, name, {
        configurable: true,
        enumerable: property.enumerable,
        get: property.get,
        set(value) {
          property.set.call(this, value);
          if (metadataProperty.get.call(session) === this) changed();
        },
      });
    }
  }

  Object.defineProperty(window, '__TESSALY_NOW_PLAYING__', {
    value: Object.freeze({
      seekTo(seconds) {
        const handler = handlers.get('seekto');
        if (handler) handler({ action: 'seekto', seekTime: seconds });
      },
    }),
  });
})();
