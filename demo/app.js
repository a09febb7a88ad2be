'use strict';

// A stand-in for the service's web app: a tone player driven by its own
// buttons and by the desktop shell's DOM events. It is loaded from <head>
// without defer so that the window listeners exist before the shell can
// dispatch anything; everything that touches the DOM waits for it.
(() => {
  const TRACKS = [
    { title: 'Low Drift', artist: 'Sine Ensemble', frequency: 196.0, wave: 'sine', pulse: 0.25, duration: 24, hue: 205 },
    { title: 'Amber Hum', artist: 'Triangle Club', frequency: 261.63, wave: 'triangle', pulse: 0.5, duration: 20, hue: 32 },
    { title: 'Glass Tide', artist: 'Sine Ensemble', frequency: 329.63, wave: 'sine', pulse: 1.0, duration: 28, hue: 170 },
    { title: 'Night Signal', artist: 'Triangle Club', frequency: 392.0, wave: 'triangle', pulse: 2.0, duration: 22, hue: 265 },
    { title: 'High Lantern', artist: 'The Harmonics', frequency: 523.25, wave: 'sine', pulse: 4.0, duration: 18, hue: 340 },
  ];

  const ALBUM = 'Tessaly Demo Tones';
  // The cover every track shows in the desktop's media controls.
  const COVER = { src: new URL('cover.png', document.baseURI).href, sizes: '96x96', type: 'image/png' };

  // Going back within this many seconds of a track's start goes to the
  // previous track; later, it restarts the current one.
  const RESTART_THRESHOLD = 3;
  const EVENT_LOG_SIZE = 8;
  const VERSION_POLL_MS = 500;

  const state = {
    hasTrack: false,
    isPlaying: false,
    shuffleEnabled: false,
    repeatEnabled: false,
  };

  let current = -1;
  // Play order over TRACKS: identity, or a permutation while shuffling.
  let order = TRACKS.map((_, index) => index);
  let orderPos = 0;
  // Position in the current track: `position` seconds as of `positionAt`
  // (performance.now()), advancing only while playing. Kept apart from the
  // audio clock so the player behaves the same when there is no audio output.
  let position = 0;
  let positionAt = 0;

  let ui = null;
  let lastReported = null;
  let audioNote = '';
  let desktopVersion;
  let deepLink = null;
  let updateVersion = null;
  let changelogVisible = false;
  const eventLog = [];

  // ---- audio -------------------------------------------------------------

  const audio = {
    context: null,
    master: null,
    voice: null,
    failed: false,

    ensureContext() {
      if (this.context || this.failed)
        return this.context;
      const AudioContextClass = window.AudioContext || window.webkitAudioContext;
      if (!AudioContextClass) {
        this.failed = true;
        setAudioNote('Web Audio is not available here; playback is silent.');
        return null;
      }
      try {
        this.context = new AudioContextClass();
      } catch (error) {
        this.failed = true;
        setAudioNote(`Audio could not start (${error.message}); playback is silent.`);
        return null;
      }
      this.master = this.context.createGain();
      this.master.gain.value = 0.12;
      this.master.connect(this.context.destination);
      return this.context;
    },

    start(track) {
      this.stop();
      const context = this.ensureContext();
      if (!context)
        return;
      const now = context.currentTime;
      const oscillator = context.createOscillator();
      oscillator.type = track.wave;
      oscillator.frequency.value = track.frequency;

      // A slow swell on the amplitude, so each track sounds a little different
      // from a plain test tone.
      const swell = context.createGain();
      swell.gain.value = 0.75;
      const lfo = context.createOscillator();
      lfo.frequency.value = track.pulse;
      const lfoDepth = context.createGain();
      lfoDepth.gain.value = 0.25;
      lfo.connect(lfoDepth).connect(swell.gain);

      // Ramps in and out avoid the click of a hard start or stop.
      const envelope = context.createGain();
      envelope.gain.setValueAtTime(0, now);
      envelope.gain.linearRampToValueAtTime(1, now + 0.08);

      oscillator.connect(swell).connect(envelope).connect(this.master);
      oscillator.start(now);
      lfo.start(now);
      this.voice = { oscillator, lfo, envelope };

      if (context.state !== 'running') {
        context.resume().then(
          () => setAudioNote(context.state === 'running' ? '' : 'Audio is blocked until you click Play.'),
          () => setAudioNote('Audio is blocked until you click Play.'));
      } else {
        setAudioNote('');
      }
    },

    stop() {
      const voice = this.voice;
      if (!voice)
        return;
      this.voice = null;
      const now = this.context.currentTime;
      voice.envelope.gain.cancelScheduledValues(now);
      voice.envelope.gain.setValueAtTime(voice.envelope.gain.value, now);
      voice.envelope.gain.linearRampToValueAtTime(0, now + 0.06);
      voice.oscillator.stop(now + 0.08);
      voice.lfo.stop(now + 0.08);
    },
  };

  function setAudioNote(text) {
    if (audioNote === text)
      return;
    audioNote = text;
    render();
  }

  // ---- playback ----------------------------------------------------------

  function elapsed() {
    if (!state.isPlaying)
      return position;
    return position + (performance.now() - positionAt) / 1000;
  }

  function seek(seconds) {
    position = seconds;
    positionAt = performance.now();
  }

  // A seek asked for from outside the page (the desktop's media controls):
  // the tone goes on, the position jumps.
  function seekTo(seconds) {
    if (!state.hasTrack || !Number.isFinite(seconds))
      return;
    seek(Math.min(Math.max(seconds, 0), TRACKS[current].duration));
    reportPosition();
    renderProgress();
  }

  function shuffled(items) {
    const copy = items.slice();
    for (let i = copy.length - 1; i > 0; i--) {
      const j = Math.floor(Math.random() * (i + 1));
      [copy[i], copy[j]] = [copy[j], copy[i]];
    }
    return copy;
  }

  // Rebuilds the play order. A shuffled order starts with the current track
  // so that toggling shuffle never interrupts what is playing.
  function rebuildOrder() {
    const all = TRACKS.map((_, index) => index);
    if (state.shuffleEnabled) {
      const rest = shuffled(all.filter((index) => index !== current));
      order = current >= 0 ? [current, ...rest] : rest;
    } else {
      order = all;
    }
    orderPos = Math.max(0, order.indexOf(current));
  }

  function load(index, play) {
    current = index;
    orderPos = Math.max(0, order.indexOf(index));
    state.hasTrack = true;
    seek(0);
    state.isPlaying = play;
    if (play)
      audio.start(TRACKS[index]);
    else
      audio.stop();
    commit();
  }

  function play() {
    if (!state.hasTrack) {
      load(order[0], true);
      return;
    }
    if (state.isPlaying)
      return;
    seek(position);
    state.isPlaying = true;
    audio.start(TRACKS[current]);
    commit();
  }

  function pause() {
    if (!state.isPlaying)
      return;
    seek(elapsed());
    state.isPlaying = false;
    audio.stop();
    commit();
  }

  function togglePlay() {
    if (state.isPlaying)
      pause();
    else
      play();
  }

  // Skipping always plays, as a skip from the dock or a media key is a
  // request to hear the next track.
  function next() {
    if (!state.hasTrack) {
      load(order[0], true);
      return;
    }
    if (orderPos + 1 < order.length) {
      load(order[orderPos + 1], true);
      return;
    }
    if (state.shuffleEnabled)
      reshuffleForWrap();
    load(order[0], true);
  }

  function previous() {
    if (!state.hasTrack) {
      load(order[0], true);
      return;
    }
    if (elapsed() > RESTART_THRESHOLD) {
      load(current, true);
      return;
    }
    load(order[(orderPos - 1 + order.length) % order.length], true);
  }

  // A new round of shuffle should not open with the track that just ended.
  function reshuffleForWrap() {
    const last = current;
    do {
      order = shuffled(TRACKS.map((_, index) => index));
    } while (order.length > 1 && order[0] === last);
    orderPos = 0;
  }

  function trackEnded() {
    if (orderPos + 1 < order.length) {
      load(order[orderPos + 1], true);
    } else if (state.repeatEnabled) {
      if (state.shuffleEnabled)
        reshuffleForWrap();
      load(order[0], true);
    } else {
      // End of the list: back to the top, stopped.
      if (state.shuffleEnabled)
        reshuffleForWrap();
      load(order[0], false);
    }
  }

  function toggleShuffle() {
    state.shuffleEnabled = !state.shuffleEnabled;
    rebuildOrder();
    commit();
  }

  function toggleRepeat() {
    state.repeatEnabled = !state.repeatEnabled;
    commit();
  }

  function selectTrack(index) {
    if (index === current && state.hasTrack) {
      togglePlay();
      return;
    }
    load(index, true);
  }

  function tick() {
    if (state.isPlaying && elapsed() >= TRACKS[current].duration)
      trackEnded();
    renderProgress();
  }

  // ---- shell integration -------------------------------------------------

  // The one place the playback state leaves the player. Called with a fresh
  // copy whenever any of its fields changes (and once at start); the desktop
  // shell's Dock menu and media controls follow it.
  function reportPlaybackState(playbackState) {
    if (!ui)
      return;
    syncWithShell(playbackState);
    ui.playbackState.replaceChildren(...Object.entries(playbackState).map(([key, value]) => {
      const item = document.createElement('li');
      item.className = value ? 'on' : 'off';
      const name = document.createElement('span');
      name.textContent = key;
      const shown = document.createElement('strong');
      shown.textContent = String(value);
      item.append(name, shown);
      return item;
    }));
    document.body.dataset.hasTrack = String(playbackState.hasTrack);
    document.body.dataset.playing = String(playbackState.isPlaying);
    document.body.dataset.shuffle = String(playbackState.shuffleEnabled);
    document.body.dataset.repeat = String(playbackState.repeatEnabled);
  }

  function syncWithShell(playbackState) {
    const bridge = window.__TESSALY_BRIDGE__;
    if (!bridge)
      return; // In a plain browser.
    bridge.invoke('sync_dock_playback_state', { state: playbackState }).catch((error) => {
      logEvent('sync failed', String(error));
    });
  }

  // With "?soak" in the address the page reports its state ten times a second,
  // flipping "playing" each time, for long runs that watch the shell's memory.
  function startSoak() {
    let playing = false;
    setInterval(() => {
      playing = !playing;
      syncWithShell({ ...state, hasTrack: true, isPlaying: playing });
    }, 100);
  }

  // ---- media session -----------------------------------------------------

  // What a music service tells the browser, and so the desktop's media
  // controls, about what plays: the track with its cover, whether it plays,
  // where it is, and what the controls may ask for.
  const session = 'mediaSession' in navigator ? navigator.mediaSession : null;
  let sessionTrack = -1;

  function reportPosition() {
    if (!session || !state.hasTrack || typeof session.setPositionState !== 'function')
      return;
    const duration = TRACKS[current].duration;
    session.setPositionState({ duration, playbackRate: 1, position: Math.min(elapsed(), duration) });
  }

  function updateMediaSession() {
    if (!session)
      return;
    if (state.hasTrack && current !== sessionTrack && typeof MediaMetadata === 'function') {
      const track = TRACKS[current];
      session.metadata = new MediaMetadata({ title: track.title, artist: track.artist, album: ALBUM, artwork: [COVER] });
      sessionTrack = current;
    }
    session.playbackState = !state.hasTrack ? 'none' : state.isPlaying ? 'playing' : 'paused';
    reportPosition();
  }

  function setupMediaSession() {
    if (!session)
      return;
    const handlers = {
      play,
      pause,
      previoustrack: previous,
      nexttrack: next,
      seekto: (details) => seekTo(details.seekTime),
    };
    for (const [action, handler] of Object.entries(handlers)) {
      try {
        session.setActionHandler(action, handler);
      } catch {
        // An engine without this action: the others still work.
      }
    }
  }

  function commit() {
    render();
    updateMediaSession();
    const snapshot = { ...state };
    if (!ui)
      return; // Reported on DOMContentLoaded, when there is a UI to update.
    if (lastReported && Object.keys(snapshot).every((key) => snapshot[key] === lastReported[key]))
      return;
    lastReported = snapshot;
    reportPlaybackState(snapshot);
  }

  const MEDIA_ACTIONS = {
    play_pause: togglePlay,
    next,
    previous,
    toggle_shuffle: toggleShuffle,
    toggle_repeat: toggleRepeat,
  };

  function logEvent(name, detail) {
    eventLog.unshift({ time: new Date(), name, detail });
    eventLog.length = Math.min(eventLog.length, EVENT_LOG_SIZE);
    renderEventLog();
  }

  function describe(value) {
    if (value === undefined)
      return '';
    try {
      return JSON.stringify(value);
    } catch {
      return String(value);
    }
  }

  window.addEventListener('dock-media-control', (event) => {
    const action = event.detail ? event.detail.action : undefined;
    const handler = typeof action === 'string' && Object.hasOwn(MEDIA_ACTIONS, action) ? MEDIA_ACTIONS[action] : null;
    logEvent('dock-media-control', handler ? action : `${describe(action)} (ignored)`);
    if (handler)
      handler();
  });

  window.addEventListener('update-available', (event) => {
    const version = event.detail ? event.detail.version : undefined;
    updateVersion = version === undefined || version === null ? 'a new version' : String(version);
    logEvent('update-available', describe(version));
    render();
  });

  window.addEventListener('show-changelog', () => {
    changelogVisible = true;
    logEvent('show-changelog', '');
    render();
    if (ui)
      ui.changelog.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
  });

  window.addEventListener('deep-link', (event) => {
    const url = event.detail ? event.detail.url : undefined;
    deepLink = url === undefined || url === null ? '' : String(url);
    logEvent('deep-link', describe(url));
    render();
  });

  // The shell sets the global after each load, possibly after this script
  // ran, so it is read again and again rather than once.
  function readDesktopVersion() {
    const value = window.__DESKTOP_VERSION__;
    if (value === desktopVersion)
      return;
    desktopVersion = value;
    renderDesktopVersion();
  }

  // ---- rendering ---------------------------------------------------------

  function formatTime(seconds) {
    const whole = Math.max(0, Math.floor(seconds));
    return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
  }

  function formatClock(date) {
    return [date.getHours(), date.getMinutes(), date.getSeconds()]
      .map((part) => String(part).padStart(2, '0'))
      .join(':');
  }

  function renderDesktopVersion() {
    if (!ui)
      return;
    let text = 'browser';
    if (typeof desktopVersion === 'string')
      text = desktopVersion === '' ? 'unknown version' : desktopVersion;
    else if (desktopVersion !== undefined && desktopVersion !== null)
      text = String(desktopVersion);
    ui.desktopVersion.textContent = text;
    document.body.dataset.desktop = String(desktopVersion !== undefined && desktopVersion !== null);
  }

  function renderProgress() {
    if (!ui)
      return;
    const track = state.hasTrack ? TRACKS[current] : null;
    const total = track ? track.duration : 0;
    const now = track ? Math.min(elapsed(), total) : 0;
    ui.elapsed.textContent = formatTime(now);
    ui.total.textContent = formatTime(total);
    ui.barFill.style.width = total ? `${(now / total) * 100}%` : '0%';
  }

  function renderEventLog() {
    if (!ui)
      return;
    const items = eventLog.map((entry) => {
      const item = document.createElement('li');
      const time = document.createElement('span');
      time.className = 'log-time';
      time.textContent = formatClock(entry.time);
      const name = document.createElement('span');
      name.className = 'log-name';
      name.textContent = entry.name;
      item.append(time, name);
      if (entry.detail) {
        const detail = document.createElement('span');
        detail.className = 'log-detail';
        detail.textContent = entry.detail;
        item.append(detail);
      }
      return item;
    });
    if (!items.length) {
      const empty = document.createElement('li');
      empty.className = 'empty';
      empty.textContent = 'No events yet';
      items.push(empty);
    }
    ui.eventLog.replaceChildren(...items);
  }

  function renderTrackList() {
    ui.trackList.replaceChildren(...TRACKS.map((track, index) => {
      const item = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'track';
      button.dataset.index = String(index);
      button.style.setProperty('--hue', String(track.hue));

      const number = document.createElement('span');
      number.className = 'track-number';
      number.textContent = String(index + 1);
      const text = document.createElement('span');
      text.className = 'track-text';
      const title = document.createElement('span');
      title.className = 'track-title';
      title.textContent = track.title;
      const detail = document.createElement('span');
      detail.className = 'track-detail';
      detail.textContent = `${track.artist} · ${Math.round(track.frequency)} Hz`;
      text.append(title, detail);
      const length = document.createElement('span');
      length.className = 'track-length';
      length.textContent = formatTime(track.duration);

      button.append(number, text, length);
      button.addEventListener('click', () => selectTrack(index));
      item.append(button);
      return item;
    }));
  }

  function render() {
    if (!ui)
      return;
    const track = state.hasTrack ? TRACKS[current] : null;

    ui.title.textContent = track ? track.title : 'No track selected';
    ui.subtitle.textContent = track
      ? `${track.artist} · ${track.wave} ${track.frequency.toFixed(2)} Hz`
      : 'Press play or pick a track';
    ui.status.textContent = !track ? 'Nothing playing' : state.isPlaying ? 'Now playing' : 'Paused';
    ui.art.style.setProperty('--hue', String(track ? track.hue : 220));
    ui.art.classList.toggle('playing', state.isPlaying);

    ui.playPause.setAttribute('aria-label', state.isPlaying ? 'Pause' : 'Play');
    ui.playPause.title = state.isPlaying ? 'Pause' : 'Play';
    ui.playPause.classList.toggle('playing', state.isPlaying);
    ui.shuffle.setAttribute('aria-pressed', String(state.shuffleEnabled));
    ui.repeat.setAttribute('aria-pressed', String(state.repeatEnabled));

    for (const button of ui.trackList.querySelectorAll('.track')) {
      const active = state.hasTrack && Number(button.dataset.index) === current;
      button.classList.toggle('active', active);
      button.classList.toggle('playing', active && state.isPlaying);
      if (active)
        button.setAttribute('aria-current', 'true');
      else
        button.removeAttribute('aria-current');
    }

    ui.audioNote.hidden = !audioNote;
    ui.audioNote.textContent = audioNote;

    ui.updateBanner.hidden = updateVersion === null;
    ui.updateVersion.textContent = updateVersion || '';
    ui.changelog.hidden = !changelogVisible;
    ui.deepLink.textContent = deepLink === null ? 'none' : deepLink || '(empty)';

    renderProgress();
  }

  function start() {
    const byId = (id) => document.getElementById(id);
    ui = {
      desktopVersion: byId('desktop-version'),
      title: byId('track-title'),
      subtitle: byId('track-subtitle'),
      status: byId('status-text'),
      art: byId('art'),
      elapsed: byId('time-elapsed'),
      total: byId('time-total'),
      barFill: byId('bar-fill'),
      playPause: byId('play-pause'),
      previous: byId('previous'),
      next: byId('next'),
      shuffle: byId('shuffle'),
      repeat: byId('repeat'),
      audioNote: byId('audio-note'),
      trackList: byId('track-list'),
      updateBanner: byId('update-banner'),
      updateVersion: byId('update-version'),
      updateDismiss: byId('update-dismiss'),
      changelog: byId('changelog'),
      changelogClose: byId('changelog-close'),
      deepLink: byId('deep-link-url'),
      playbackState: byId('playback-state'),
      eventLog: byId('event-log'),
    };

    ui.playPause.addEventListener('click', togglePlay);
    ui.previous.addEventListener('click', previous);
    ui.next.addEventListener('click', next);
    ui.shuffle.addEventListener('click', toggleShuffle);
    ui.repeat.addEventListener('click', toggleRepeat);
    ui.updateDismiss.addEventListener('click', () => {
      updateVersion = null;
      render();
    });
    ui.changelogClose.addEventListener('click', () => {
      changelogVisible = false;
      render();
    });

    setupMediaSession();
    renderTrackList();
    renderEventLog();
    renderDesktopVersion();
    readDesktopVersion();
    commit();

    setInterval(readDesktopVersion, VERSION_POLL_MS);
    setInterval(tick, 250);
    if (new URLSearchParams(window.location.search).has('soak'))
      startSoak();
  }

  // Read-only view for tests driving the page through the shell.
  window.tessalyDemo = Object.freeze({
    get state() {
      return { ...state };
    },
    get currentTrack() {
      return state.hasTrack ? TRACKS[current].title : null;
    },
    get eventLog() {
      return eventLog.map((entry) => ({ name: entry.name, detail: entry.detail }));
    },
  });

  if (document.readyState === 'loading')
    document.addEventListener('DOMContentLoaded', start, { once: true });
  else
    start();
})();
