// Shared by the playback benchmark's pages: plays what the page asks for and
// tells the benchmark when playback runs, where it is, and whether the page
// is visible. Reports go to the benchmark's server as small POSTs, every few
// seconds, the same for every program measured.

function report(kind, details) {
  const audio = document.querySelector('audio');
  const body = {
    kind,
    position: audio ? audio.currentTime : 0,
    paused: audio ? audio.paused : true,
    visibility: document.visibilityState,
    ...details,
  };
  return fetch('/report', { method: 'POST', body: JSON.stringify(body) }).catch(() => {});
}

function fail(error) {
  report('error', { message: String(error && error.message || error) });
}

function watch(audio) {
  audio.addEventListener('error', () => fail(audio.error ? `media error ${audio.error.code}` : 'media error'));
  let started = false;
  audio.addEventListener('timeupdate', () => {
    if (!started && audio.currentTime > 0.5) {
      started = true;
      report('playing');
    }
  });
  document.addEventListener('visibilitychange', () => report('visibility'));
  setInterval(() => report('progress'), 5000);
}

// A file, as an <audio> element's source.
function playFile(url) {
  const audio = document.createElement('audio');
  audio.loop = true;
  audio.src = url;
  document.body.appendChild(audio);
  watch(audio);
  audio.play().catch(fail);
  return audio;
}

// A stream fed through Media Source Extensions in pieces, as a music
// service's player does.
function playStream(url, type) {
  const audio = document.createElement('audio');
  document.body.appendChild(audio);
  watch(audio);
  const source = new MediaSource();
  audio.src = URL.createObjectURL(source);
  source.addEventListener('sourceopen', async () => {
    try {
      const buffer = source.addSourceBuffer(type);
      const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
      const piece = 256 * 1024;
      let offset = 0;
      const next = () => {
        if (offset >= bytes.length) {
          source.endOfStream();
          return;
        }
        buffer.appendBuffer(bytes.subarray(offset, offset + piece));
        offset += piece;
      };
      buffer.addEventListener('updateend', next);
      next();
    } catch (error) {
      fail(error);
    }
  }, { once: true });
  audio.play().catch(fail);
  return audio;
}

// What music services do with Media Session: the metadata once, the action
// handlers, and the position state on every time update.
function driveMediaSession(audio) {
  navigator.mediaSession.metadata = new MediaMetadata({
    title: 'Benchmark Tone', artist: 'Tessaly', album: 'Playback', artwork: [],
  });
  navigator.mediaSession.setActionHandler('play', () => audio.play());
  navigator.mediaSession.setActionHandler('pause', () => audio.pause());
  navigator.mediaSession.setActionHandler('seekto', (details) => { audio.currentTime = details.seekTime; });
  navigator.mediaSession.setActionHandler('nexttrack', () => {});
  navigator.mediaSession.setActionHandler('previoustrack', () => {});
  audio.addEventListener('play', () => { navigator.mediaSession.playbackState = 'playing'; });
  audio.addEventListener('pause', () => { navigator.mediaSession.playbackState = 'paused'; });
  audio.addEventListener('timeupdate', () => {
    if (Number.isFinite(audio.duration)) {
      navigator.mediaSession.setPositionState({
        duration: audio.duration, playbackRate: audio.playbackRate, position: audio.currentTime,
      });
    }
  });
}
