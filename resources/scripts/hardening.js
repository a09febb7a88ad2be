// Run by the shell in every page on every load. Stops the developer-tool
// shortcuts before any handler of the page sees them, and the context menu.
(() => {
  const blocked = (event) =>
    (event.metaKey && event.shiftKey && event.key === 'I') ||
    (event.metaKey && event.altKey && ['i', 'c', 'j'].includes(event.key)) ||
    event.key === 'F12';

  document.addEventListener(
    'keydown',
    (event) => {
      if (blocked(event)) {
        event.preventDefault();
        event.stopPropagation();
      }
    },
    true,
  );

  document.addEventListener('contextmenu', (event) => event.preventDefault());
})();
