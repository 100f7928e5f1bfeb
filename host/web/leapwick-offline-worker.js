// The service worker that lets the page play offline once it has been visited: it keeps the
// site's files in a cache of this version's own and answers from the network while there is one,
// from the cache when there is not. The page registers it once it runs (leapwick-page.js). The
// build fills in the version.
'use strict';

const kCache = 'leapwick-@PROJECT_VERSION@';
// Everything the page loads; the module's files are the largest.
const kFiles = [
  './',
  'index.html',
  'leapwick.css',
  'leapwick-page.js',
  'leapwick-audio.js',
  'leapwick-gamepad.js',
  'leapwick.js',
  'leapwick.wasm',
  'leapwick.webmanifest',
  'icons/icon-192.png',
  'icons/icon-512.png',
  'icons/icon-maskable-512.png',
];

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(kCache)
      .then((cache) => cache.addAll(kFiles))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  // An older version's files go; the page in front is served by this worker at once.
  event.waitUntil(
    caches
      .keys()
      .then((keys) =>
        Promise.all(
          keys
            .filter((key) => key !== kCache && key.startsWith('leapwick-'))
            .map((key) => caches.delete(key)),
        ),
      )
      .then(() => self.clients.claim()),
  );
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  // Chromium refuses this combination from a worker's own fetch; the browser handles it.
  if (request.cache === 'only-if-cached' && request.mode !== 'same-origin') return;
  // The site's own files only; other origins' responses are theirs to mark.
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(fromNetworkOrCache(request));
});

// The network's answer, kept for later; without a network, the kept one (the page's address
// with any query, ?device=small, is the one page).
async function fromNetworkOrCache(request) {
  try {
    const response = await fetch(request);
    if (response.ok && response.type === 'basic') {
      const copy = response.clone();
      caches.open(kCache).then((cache) => cache.put(request, copy));
    }
    return response;
  } catch (error) {
    const kept = await caches.match(request, { ignoreSearch: true });
    if (kept) return kept;
    throw error;
  }
}
