// The service worker that makes the page cross-origin isolated on a static host that cannot send
// the headers itself: it passes every request of the site through and adds
// Cross-Origin-Opener-Policy and Cross-Origin-Embedder-Policy where the server left them out.
// The page registers it (leapwick-isolation.js) and reloads once; from then on the browser sees
// the headers on the page and on the module's workers, and lets them share memory.
'use strict';

// Responses that may not carry a body cannot be rebuilt with new headers; they pass unchanged.
const kNoBody = new Set([101, 103, 204, 205, 304]);

self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  // Chromium refuses this combination from a worker's own fetch; the browser handles it.
  if (request.cache === 'only-if-cached' && request.mode !== 'same-origin') return;
  // The site's own files only; other origins' responses are theirs to mark.
  if (new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(withIsolation(request));
});

async function withIsolation(request) {
  const response = await fetch(request);
  if (response.type !== 'basic' || kNoBody.has(response.status)) return response;
  const headers = new Headers(response.headers);
  if (!headers.has('Cross-Origin-Opener-Policy'))
    headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  if (!headers.has('Cross-Origin-Embedder-Policy'))
    headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  return new Response(response.body, {
    status: response.status,
    statusText: response.statusText,
    headers,
  });
}
