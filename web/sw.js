// The page's service worker: keeps every file of one build, so that after one visit the game
// starts and plays with the network gone. Each build has a cache of its own, named by the
// build's fingerprint (scripts/web writes it into BUILD below); a new build's worker fills its
// cache, takes over at once and drops the caches of older builds.
const BUILD = '@BUILD@';
const CACHE = `pawnflick-${BUILD}`;
const FILES = ['./', 'index.html', 'pawnflick.html', 'pawnflick.js', 'pawnflick.wasm',
               'pawnflick.data', 'manifest.webmanifest', 'icon.svg', 'icon-192.png',
               'icon-512.png'];

self.addEventListener('install', (event) => {
  // Every file or none: a half-kept game would start offline and then fail.
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names
      .filter((name) => name.startsWith('pawnflick-') && name !== CACHE)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The kept copy first (the files of a build never change), the network for anything else. The
// page's address may carry flags (?lang=ru): the page itself is the same file.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(request, { ignoreSearch: request.mode === 'navigate' }))
    .then((kept) => kept || fetch(request)));
});
