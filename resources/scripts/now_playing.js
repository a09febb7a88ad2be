// Follows the page's Media Session (navigator.mediaSession: its metadata,
// playback state, position state and the actions it has handlers for) and
// reports each change to the shell with the command sync_now_playing, so that
// the desktop's media controls can show the track. The shell seeks through
// window.__TESSALY_NOW_PLAYING__.seekTo(seconds), which calls the page's
// "seekto" handler. A page that never touches its Media Session sends nothing.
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

  const text = (value) => (typeof value === 'string' ? value : String(value ?? ''));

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

  // Changes made together (metadata, then state, then position) go out as one report.
  function changed() {
    if (scheduled) return;
    scheduled = true;
    setTimeout(() => {
      scheduled = false;
      const bridge = window.__TESSALY_BRIDGE__;
      if (!bridge) return;
      bridge.invoke('sync_now_playing', { nowPlaying: snapshot() }).catch(() => {});
    }, 0);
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
          duration: Number.isFinite(state.duration) ? state.duration : null,
          position: state.position ?? 0,
          playbackRate: state.playbackRate ?? 1,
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
