// Shared by the test pages: plays audio as a music app does, on a fresh
// element each time, and says how far playback got.

function waitFor(target, name, timeoutMs) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${name} within ${timeoutMs} ms`)), timeoutMs);
    target.addEventListener(name, (event) => { clearTimeout(timer); resolve(event); }, { once: true });
  });
}

// Plays until currentTime has moved on by a second, or fails after the timeout.
async function playForASecond(audio, timeoutMs) {
  await audio.play();
  const start = audio.currentTime;
  const deadline = performance.now() + timeoutMs;
  while (audio.currentTime - start < 1.0) {
    if (audio.error) throw new Error(`media error ${audio.error.code}: ${audio.error.message}`);
    if (performance.now() > deadline) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return audio.currentTime - start;
}

function finish(audio) {
  audio.pause();
  audio.removeAttribute('src');
  audio.load();
}

async function playFile(url, timeoutMs = 10000) {
  const audio = new Audio();
  audio.src = url;
  try {
    return { advanced: await playForASecond(audio, timeoutMs) };
  } catch (error) {
    return { advanced: 0, error: `${error.name}: ${error.message}` };
  } finally {
    finish(audio);
  }
}

// Feeds the whole file through Media Source Extensions, as streaming
// services do with their segments.
async function playStream(url, type, timeoutMs = 10000) {
  const audio = new Audio();
  try {
    if (!window.MediaSource || !MediaSource.isTypeSupported(type))
      return { advanced: 0, error: `MediaSource does not take ${type}` };
    const source = new MediaSource();
    const opened = waitFor(source, 'sourceopen', timeoutMs);
    audio.src = URL.createObjectURL(source);
    await opened;
    const buffer = source.addSourceBuffer(type);
    const data = await (await fetch(url)).arrayBuffer();
    const appended = waitFor(buffer, 'updateend', timeoutMs);
    buffer.appendBuffer(data);
    await appended;
    source.endOfStream();
    return { advanced: await playForASecond(audio, timeoutMs) };
  } catch (error) {
    return { advanced: 0, error: `${error.name}: ${error.message}` };
  } finally {
    finish(audio);
  }
}
