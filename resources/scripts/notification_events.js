// Web notifications as a browser reports them. WebKitGTK fires a
// notification's "show" as soon as it has handed the notification to the
// shell, also when the shell then cannot show it (over the rate limit, no
// notification service). This holds every "show" back until the shell says
// whether the desktop took the notification, through
// window.__TESSALY_NOTIFICATIONS__.settle(title, body, shown), and fires
// "error" instead for one the desktop never got. And where the origin already
// holds the permission (the app's own), Notification.requestPermission()
// answers "granted" without asking again: WebKitGTK asks the shell anyway,
// whose refusal would then take the permission away.
(() => {
  const Native = window.Notification;
  if (typeof Native !== 'function' || Object.prototype.hasOwnProperty.call(window, '__TESSALY_NOTIFICATIONS__')) return;

  // Notifications waiting for the shell's answer, oldest first.
  const pending = [];

  class Notification extends Native {
    constructor(title, options) {
      super(title, options);
      const entry = { notification: this, title: this.title, body: this.body };
      pending.push(entry);
      // Listeners run in the order they were added: this one, added before
      // the page can add its own or set onshow, keeps WebKit's early "show"
      // from every other.
      this.addEventListener('show', (event) => {
        if (event.isTrusted) event.stopImmediatePropagation();
      });
      // WebKit's own "error" (no permission) means the shell never hears of it.
      this.addEventListener('error', (event) => {
        const index = event.isTrusted ? pending.indexOf(entry) : -1;
        if (index >= 0) pending.splice(index, 1);
      });
    }
  }

  const nativeRequest = Native.requestPermission;
  Object.defineProperty(Notification, 'requestPermission', {
    value: function requestPermission(callback) {
      if (Native.permission !== 'granted') return nativeRequest.call(Native, callback);
      if (typeof callback === 'function') Promise.resolve().then(() => callback('granted'));
      return Promise.resolve('granted');
    },
    writable: true,
    configurable: true,
  });

  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });
  Object.defineProperty(window, '__TESSALY_NOTIFICATIONS__', {
    value: Object.freeze({
      settle(title, body, shown) {
        const index = pending.findIndex((entry) => entry.title === title && entry.body === body);
        if (index < 0) return;
        const [entry] = pending.splice(index, 1);
        entry.notification.dispatchEvent(new Event(shown ? 'show' : 'error'));
      },
    }),
  });
})();
