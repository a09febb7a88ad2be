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
