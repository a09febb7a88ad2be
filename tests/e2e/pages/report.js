// Shared by the test pages: sends what the page saw to the test server.
function report(kind, data) {
  return fetch('/report', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ kind, ...data }),
  });
}

// Resolves once the shell's load scripts have run in this document. They run
// in order, so once the version is set the hardening script follows at once.
function shellScriptsRan() {
  return new Promise((resolve) => {
    const check = () => {
      if (typeof window.__DESKTOP_VERSION__ !== 'undefined') setTimeout(resolve, 200);
      else setTimeout(check, 50);
    };
    check();
  });
}

// Plays the scene the test names at /scene, and each one it names later, once
// per change: `scenes` maps a name to an async function that plays it. Each
// scene is reported by name once played, or, with reportFirst, as it starts
// (for a scene that goes on for long): then the report has reached the test
// before the scene begins, so that none of the scene's own reports can come
// first and be passed over by a test waiting for the scene.
async function followScenes(scenes, { reportFirst = false } = {}) {
  await shellScriptsRan();
  let played = null;
  for (;;) {
    const scene = await (await fetch('/scene', { cache: 'no-store' })).text();
    if (scene !== played && scenes[scene]) {
      played = scene;
      if (reportFirst) await report('scene', { scene });
      await scenes[scene]();
      if (!reportFirst) await report('scene', { scene });
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}
