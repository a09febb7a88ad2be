// Hands links that would open a new window, and Ctrl- or Shift-clicks on any
// link, to the desktop's default handler instead of the web view. Ordinary
// clicks navigate in place.
(() => {
  const external = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node.nodeName && node.nodeName.toUpperCase() === 'A');
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!external.has(url.protocol)) return;
    event.preventDefault();
    window.__TESSALY_BRIDGE__.invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });
})();
