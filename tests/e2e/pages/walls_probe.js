// What a page of another origin can reach of the shell: nothing. Tries the
// entry point, the message handler, and the transport's DOM event directly.
async function probeShell() {
  const replied = await new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), 1500);
    window.addEventListener('__tessaly_reply', () => {
      clearTimeout(timer);
      resolve(true);
    }, { once: true });
    window.dispatchEvent(new CustomEvent('__tessaly_call', {
      detail: JSON.stringify({ id: 1, command: 'open_external_url', args: '{"url":"https://example.com/"}' }),
    }));
  });
  const handlers = window.webkit && window.webkit.messageHandlers;
  return {
    bridge: typeof window.__TESSALY_BRIDGE__,
    handler: typeof (handlers && handlers.tessaly),
    transportReplied: replied,
  };
}
