// Cross-origin isolation for the page, which the module's threads need for their shared memory.
// A server that sends the COOP and COEP headers (host/web/serve.mjs) gives it at once. On any
// other static host the page registers leapwick-isolation-worker.js, a service worker that adds
// the headers, and reloads itself once, isolated. Where that cannot work (a file:// page, a
// browser without service workers or one that refuses them or the isolation) the page says why.
//
// window.leapwickIsolation resolves to { isolated: true } or to { isolated: false, reason }.
'use strict';

window.leapwickIsolation = (() => {
  // Set just before the one reload, cleared once isolated: a page that comes back from that
  // reload still not isolated does not reload again.
  const kReloadKey = 'leapwick:isolation-reload';
  const session = (() => {
    try {
      return window.sessionStorage;
    } catch {
      return null; // storage switched off: the controller check alone stops a second reload
    }
  })();
  const refused = (reason) => Promise.resolve({ isolated: false, reason });
  const howToServe =
    'Serve the folder over http://localhost or https, for example with ' +
    '"python3 -m http.server" or "node host/web/serve.mjs".';

  if (window.crossOriginIsolated) {
    session?.removeItem(kReloadKey);
    return Promise.resolve({ isolated: true });
  }
  if (location.protocol === 'file:') {
    return refused(
      'Leapwick cannot run from a file: its threads need a cross-origin isolated ' +
        'page, which a browser gives only to a page from a web server. ' +
        howToServe,
    );
  }
  if (!window.isSecureContext) {
    return refused(
      'Leapwick needs a secure page (https, or http on localhost) to make itself ' +
        'cross-origin isolated for its threads. ' +
        howToServe,
    );
  }
  if (!('serviceWorker' in navigator)) {
    return refused(
      'This browser has no service workers (a private window may switch them ' +
        'off), and the server does not send the COOP and COEP headers, so Leapwick ' +
        'cannot get the cross-origin isolation its threads need.',
    );
  }
  if (navigator.serviceWorker.controller || session?.getItem(kReloadKey)) {
    session?.removeItem(kReloadKey);
    return refused(
      'This browser does not let the page become cross-origin isolated, which ' +
        "Leapwick's threads need. A recent Chromium, Firefox or Safari does; or " +
        'serve the site with the COOP and COEP headers (host/web/serve.mjs).',
    );
  }
  // A worker that never becomes active (a browser or an extension that blocks it quietly) must
  // not leave the page loading for ever.
  const kStartMs = 8000;
  const started = new Promise((resolve, reject) => {
    setTimeout(() => reject(new Error(`it did not start within ${kStartMs / 1000} s`)), kStartMs);
    navigator.serviceWorker.ready.then(resolve);
  });
  return navigator.serviceWorker
    .register('leapwick-isolation-worker.js')
    .then(() => started)
    .then(
      () => {
        session?.setItem(kReloadKey, '1');
        location.reload();
        return new Promise(() => {}); // the page goes away
      },
      (error) => ({
        isolated: false,
        reason:
          'The browser refused the service worker that makes the page cross-origin ' +
          `isolated for Leapwick's threads (${error.message}). Serve the site with the ` +
          'COOP and COEP headers (host/web/serve.mjs), or allow service workers.',
      }),
    );
})();
