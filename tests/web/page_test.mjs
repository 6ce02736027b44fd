// The browser build played as a phone's player would: headless Chromium opens the page from a
// static server on 127.0.0.1, taps through the title and the menu to Classic level 1 with
// real touch events, flicks a pawn with a touch drag, and checks that the saved progress
// survives a reload and that the frame shows the board. Prints what it measured (time to
// first frame, download size, frames per second at two screen sizes) as one JSON line.
//
//   node tests/web/page_test.mjs [build/web]
// Exits 0 when every check holds, 1 with the failed check otherwise.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const site = resolve(process.argv[2] || join(root, 'build/web'));
const deadline = Date.now() + 240_000;  // the whole test, whatever happens

function fail(message) {
  console.error(`web test: FAILED: ${message}`);
  process.exitCode = 1;
  throw new Error(message);
}
function check(condition, message) {
  if (!condition) fail(message);
}
function findChromium() {
  if (process.env.PAWNFLICK_CHROMIUM) return process.env.PAWNFLICK_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      try {
        const p = join(dir, name);
        if (statSync(p).isFile()) return p;
      } catch {}
    }
  }
  fail('no chromium on PATH (Debian package chromium; or set PAWNFLICK_CHROMIUM)');
}

// ---- the static server, on a free loopback port -------------------------------------------
function startServer() {
  return new Promise((resolvePort, reject) => {
    const server = spawn(process.execPath, [join(root, 'web/serve.mjs'), site, '0'],
                         { stdio: ['ignore', 'pipe', 'inherit'] });
    server.stdout.on('data', (chunk) => {
      const m = String(chunk).match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m) resolvePort({ server, port: Number(m[1]) });
    });
    server.on('exit', (code) => reject(new Error(`static server exited (${code})`)));
  });
}

// ---- touches through the browser's own input pipeline --------------------------------------
async function touch(cdp, type, x, y) {
  await cdp.send('Input.dispatchTouchEvent', {
    type, touchPoints: type === 'touchEnd' ? [] : [{ x, y, id: 1, radiusX: 4, radiusY: 4 }],
  });
}
// Waits until the game has drawn `n` more frames (it runs in the page's animation frame, and
// a software-rendered frame can take longer than any fixed pause).
const frames = (page, n = 2) => page.evaluate((count) => new Promise((done) => {
  let left = count + 1;
  const step = () => (--left > 0 ? requestAnimationFrame(step) : done());
  requestAnimationFrame(step);
}), n);
async function tap(page, cdp, x, y) {
  await touch(cdp, 'touchStart', x, y);
  await frames(page);
  await touch(cdp, 'touchEnd', x, y);
  await frames(page);
}
async function drag(page, cdp, from, to, steps = 8) {
  await touch(cdp, 'touchStart', from[0], from[1]);
  await frames(page);
  for (let i = 1; i <= steps; ++i) {
    const t = i / steps;
    await touch(cdp, 'touchMove', from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t);
    await frames(page, 1);
  }
  await touch(cdp, 'touchEnd', to[0], to[1]);
  await frames(page);
}

const drive = (page, command) => page.evaluate((c) => Module.drive(c), command);

async function waitFor(page, what, predicate, seconds) {
  const until = Date.now() + seconds * 1000;
  for (;;) {
    const state = await drive(page, 'state');
    if (predicate(state)) return state;
    if (Date.now() > until) fail(`${what} (after ${seconds} s; scene ${state.scene})`);
    await page.waitForTimeout(100);
  }
}

// A shown, usable button whose caption or path matches, from the driver's list of what the
// player sees.
function findButton(state, match) {
  return (state.ui || []).find((e) => e.control && e.interactable && e.at &&
                                      (match(String(e.text || '')) || match(String(e.path))));
}
async function tapButton(page, cdp, match, what) {
  const state = await drive(page, 'state');
  const e = findButton(state, match);
  check(e, `${what}: no such button on "${state.scene}"`);
  await tap(page, cdp, e.at[0], e.at[1]);
}

// The first Classic level explains the flick (until it is first cleared) over a paused game.
async function dismissTutorial(page, cdp) {
  await frames(page, 10);
  const gotIt = (t) => /bTutorialOk$/.test(t);
  if (findButton(await drive(page, 'state'), gotIt)) {
    await tapButton(page, cdp, gotIt, 'the tutorial\'s button');
    await frames(page, 5);
  }
}

async function framesPerSecond(page) {
  return page.evaluate(() => new Promise((done) => {
    let frames = 0;
    const start = performance.now();
    function tick(now) {
      frames += 1;
      if (now - start < 3000) requestAnimationFrame(tick);
      else done(frames * 1000 / (now - start));
    }
    requestAnimationFrame(tick);
  }));
}

// Chromium as this closed network needs it: software WebGL, nothing fetched from outside.
function browserArgs() {
  const args = ['--enable-unsafe-swiftshader', '--use-angle=swiftshader', '--ignore-gpu-blocklist',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--no-first-run', '--disable-quic'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return args;
}

// Every AudioContext starts suspended, as on a phone until the first touch: the page must
// resume it from a touch for the game's sound to run at all.
function holdAudioUntilTouched() {
  const Real = window.AudioContext || window.webkitAudioContext;
  window.__audioContexts = [];
  window.AudioContext = window.webkitAudioContext = class extends Real {
    constructor(...args) {
      super(...args);
      this.suspend();
      window.__audioContexts.push(this);
    }
  };
}

// A browser with a profile of its own (a fresh player), the page loaded and its first frame
// shown. `close()` ends it and removes the profile.
async function openFresh(url, viewport) {
  const dir = mkdtempSync(join(tmpdir(), 'pawnflick-web-fresh-'));
  const context = await chromium.launchPersistentContext(dir, {
    executablePath: findChromium(), headless: true, args: browserArgs(),
    viewport, hasTouch: true, isMobile: false,
  });
  await context.addInitScript(holdAudioUntilTouched);
  const page = context.pages()[0] || await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(url);
  await page.waitForFunction(() => window.Module && Module.firstFrameAt, null, { timeout: 60_000 });
  const cdp = await context.newCDPSession(page);
  return {
    page, cdp, errors,
    close: async () => {
      await context.close().catch(() => {});
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Game time moves on: the page's loop is alive.
async function timeMoves(page, what) {
  const before = (await drive(page, 'state')).time;
  await page.waitForTimeout(400);  // a still game runs a frame at least every tenth of a second
  const after = (await drive(page, 'state')).time;
  check(after > before, `${what}: game time stands at ${before}`);
}

// Title → Start → main menu, closing the first arrival's interstitial.
async function startToMenu(page, cdp) {
  await tapButton(page, cdp, (t) => t === 'Start', 'Start');
  await waitFor(page, 'the main menu after Start', (s) => s.scene === 'MainMenu', 10);
  await frames(page, 30);
  const close = (t) => t === 'Close' || /bAdClose$/.test(t);
  const state = await waitFor(page, 'the interstitial\'s close button', (s) => findButton(s, close) ||
                              !(s.ui || []).some((e) => /AdInterstitial/.test(e.path)), 8);
  if (findButton(state, close)) {
    await tapButton(page, cdp, close, 'the interstitial\'s close button');
    await frames(page, 10);
  }
}

// With sound running (resumed by the first touch): a battle, one flick, Pause, Menu. The
// page's sound layer once threw out of the frame there and the game froze for good.
async function battlePauseMenuWithSound(url) {
  const fresh = await openFresh(url, { width: 390, height: 844 });
  const { page, cdp, errors } = fresh;
  try {
    check((await drive(page, 'get SFX_ON')).value === 1, 'a fresh player has sound on');
    await startToMenu(page, cdp);
    const audio = await page.evaluate(() => window.__audioContexts.map((c) => c.state));
    check(audio.length > 0 && audio.every((s) => s === 'running'),
          `the first touch starts the sound (contexts: ${audio.join(', ') || 'none'})`);
    await tapButton(page, cdp, (t) => /Main\/bBattle$/.test(t), 'the battle page');
    await frames(page, 30);
    await tapButton(page, cdp, (t) => /Standard\/bBattleNewGame$/.test(t), 'New game');
    await frames(page, 5);
    await tapButton(page, cdp, (t) => /DifficulityStandard\/bBattleNormal$/.test(t), 'Normal');
    await waitFor(page, 'the battle', (s) => s.scene === 'Battle', 10);
    const turn = await drive(page, 'wait-turn 30');
    check(turn.reason === 'turn', `the player's turn in the battle (${turn.reason})`);
    const own = (await drive(page, 'state')).objects.find((o) => o.tag === 'Player' && o.active);
    check(own, 'the battle has a pawn of the player\'s');
    const aim = await drive(page, `aim ${own.name} 0 1.5`);
    check(aim.ok, `aim ${own.name}: ${aim.error}`);
    await drag(page, cdp, aim.from, aim.to);
    await frames(page, 20);
    await tapButton(page, cdp, (t) => /HUD\/bPause$/.test(t), 'Pause');
    await frames(page, 5);
    await tapButton(page, cdp, (t) => /PauseMenu\/Panel\/bMenu$/.test(t), 'the pause menu\'s Menu');
    await waitFor(page, 'the main menu after the pause menu', (s) => s.scene === 'MainMenu', 10);
    await timeMoves(page, 'after Battle → Pause → Menu');
    check(errors.length === 0, `no page errors after Battle → Pause → Menu (${errors.join('; ')})`);
    return true;
  } finally {
    await fresh.close();
  }
}

// A page cannot close its own tab: the title offers no Exit there, and the back key on the
// title leaves the game running (it once stopped the loop and left a dead picture).
async function titleHasNoDeadExit(url) {
  const fresh = await openFresh(url, { width: 844, height: 390 });
  const { page, cdp, errors } = fresh;
  try {
    const state = await drive(page, 'state');
    check(state.scene === 'Title', `starts on the title, not "${state.scene}"`);
    check(!state.ui.some((e) => e.control && /bExit$/.test(e.path)), 'the page\'s title shows no Exit');
    await page.keyboard.press('Escape');
    await page.waitForTimeout(1500);  // longer than the desktop's exit takes
    await timeMoves(page, 'after the back key on the title');
    await startToMenu(page, cdp);
    check(errors.length === 0, `no page errors on the title (${errors.join('; ')})`);
    return true;
  } finally {
    await fresh.close();
  }
}

// The share of one core the page's main thread was busy over `seconds` (the game's frames,
// its drawing calls, the browser's own work for the page).
async function busyShare(page, cdp, seconds) {
  const busy = async () => (await cdp.send('Performance.getMetrics')).metrics
    .find((m) => m.name === 'TaskDuration').value;
  const before = await busy();
  await page.waitForTimeout(seconds * 1000);
  return ((await busy()) - before) / seconds;
}

// Still screens cost next to nothing: the title, the main menu and a table waiting for a
// flick, each left alone; a touch on a sleeping page is answered on the next refresh; a hidden
// page runs no frames and plays no sound, and carries on when shown.
async function idleScreens(url) {
  const fresh = await openFresh(url, { width: 390, height: 844 });
  const { page, cdp, errors } = fresh;
  const out = {};
  try {
    await cdp.send('Performance.enable');
    await page.evaluate(() => {
      window.__frames = [];
      Module.pawnflickFrameDone = (start, end, slept) => {
        window.__frames.push({ start, end, slept });
        if (window.__frames.length > 600) window.__frames.shift();
      };
      addEventListener('touchstart', () => { window.__touchAt = performance.now(); }, true);
    });
    await page.waitForTimeout(1500);
    out.titleCpu = await busyShare(page, cdp, 3);

    // A tap on the sleeping title: the first frame after it starts within a refresh or so.
    const music = findButton(await drive(page, 'state'), (t) => t === 'Music');
    check(music, 'the title shows the music toggle');
    await touch(cdp, 'touchStart', music.at[0], music.at[1]);
    await page.waitForTimeout(200);
    await touch(cdp, 'touchEnd', music.at[0], music.at[1]);
    const answer = await page.evaluate(() => {
      const f = window.__frames.find((x) => x.start >= window.__touchAt);
      return f && { wait: f.start - window.__touchAt, draw: f.end - f.start };
    });
    check(answer, 'a frame ran after the touch');
    out.touchToFrameMs = Number(answer.wait.toFixed(1));
    out.touchFrameMs = Number(answer.draw.toFixed(1));
    // One refresh, with a second one's room for a loaded machine.
    check(answer.wait <= 34, `the touch waited ${answer.wait.toFixed(1)} ms for a frame`);
    await page.waitForTimeout(300);
    check((await drive(page, 'get Music_ON')).value === 0, 'the tap on the sleeping title took');

    await startToMenu(page, cdp);
    await page.waitForTimeout(2500);
    out.menuCpu = await busyShare(page, cdp, 3);

    await tapButton(page, cdp, (t) => t === 'Classic', 'the Classic page');
    await page.waitForTimeout(800);
    await tapButton(page, cdp, (t) => /mClassic\/.*Button_1$/.test(t), 'Classic level 1');
    await waitFor(page, 'Classic level 1', (s) => s.scene === 'Classic', 10);
    await dismissTutorial(page, cdp);
    check((await drive(page, 'wait-turn 30')).reason === 'turn', 'the table waits for a flick');
    await page.waitForTimeout(2500);
    out.tableCpu = await busyShare(page, cdp, 3);
    for (const [screen, share] of [['title', out.titleCpu], ['menu', out.menuCpu],
                                   ['table', out.tableCpu]]) {
      check(share < 0.05, `the still ${screen} keeps ${(share * 100).toFixed(1)} % of a core busy`);
    }

    // Hidden: no frames, no sound; shown again: both go on.
    const setHidden = (hidden) => page.evaluate((h) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
      Object.defineProperty(document, 'visibilityState', { configurable: true,
                                                           get: () => (h ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    const audio = () => page.evaluate(() => window.__audioContexts.map((c) => c.state).join());
    await setHidden(true);
    await page.waitForTimeout(300);
    const framesHidden = await page.evaluate(() => window.__frames.length);
    await page.waitForTimeout(1000);
    check(await page.evaluate(() => window.__frames.length) === framesHidden,
          'a hidden page runs no frames');
    check(/^(suspended,?)+$/.test(await audio()), `a hidden page is silent (${await audio()})`);
    await setHidden(false);
    await page.waitForTimeout(500);
    await timeMoves(page, 'the page shown again');
    check(/^(running,?)+$/.test(await audio()), `the sound is back (${await audio()})`);
    check((await drive(page, 'state')).scene === 'Classic', 'the page picks up where it was');
    check(errors.length === 0, `no page errors on still screens (${errors.join('; ')})`);
    for (const k of ['titleCpu', 'menuCpu', 'tableCpu']) out[k] = Number(out[k].toFixed(4));
    return out;
  } finally {
    await fresh.close();
  }
}

// ---- a browser that keeps nothing ---------------------------------------------------------
// No IndexedDB at all, one that cannot be opened, one over its quota: the page still plays,
// shows the notice the desktop shows when progress cannot be saved, and saved() rejects
// with the reason.
const blockedStorage = {
  'no IndexedDB': () => { Object.defineProperty(window, 'indexedDB', { value: undefined }); },
  'IndexedDB that cannot be opened': () => {
    IDBFactory.prototype.open = () => { throw new DOMException('blocked', 'SecurityError'); };
  },
  'IndexedDB over its quota': () => {
    IDBObjectStore.prototype.put = () => {
      throw new DOMException('over quota', 'QuotaExceededError');
    };
  },
};
async function storageBlocked(url) {
  const seen = {};
  for (const [what, block] of Object.entries(blockedStorage)) {
    const dir = mkdtempSync(join(tmpdir(), 'pawnflick-web-blocked-'));
    const context = await chromium.launchPersistentContext(dir, {
      executablePath: findChromium(), headless: true, args: browserArgs(),
      viewport: { width: 844, height: 390 }, hasTouch: true, isMobile: false,
    });
    const page = context.pages()[0] || await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.addInitScript(block);
    await page.goto(url);
    await page.waitForFunction(() => window.Module && Module.firstFrameAt, null,
                               { timeout: 60_000 });
    check((await drive(page, 'state')).scene === 'Title', `${what}: the page starts on the title`);
    await drive(page, 'set StorageCheck 1');
    const notice = await waitFor(page, `${what}: the notice that progress cannot be saved`,
                                 (s) => (s.ui || []).some((e) => /cannot be saved/.test(e.text)),
                                 10);
    const text = notice.ui.find((e) => /cannot be saved/.test(e.text)).text;
    const saved = await page.evaluate(() => Module.saved().then(() => 'resolved',
                                                                (e) => 'rejected: ' + e.message));
    check(saved.startsWith('rejected: ') && saved.length > 12, `${what}: saved() ${saved}`);
    check((await drive(page, 'get StorageCheck')).value === 1, `${what}: the game still keeps the value`);
    check(errors.length === 0, `${what}: no page errors (${errors.join('; ')})`);
    seen[what] = { notice: text, saved };
    await context.close();
    rmSync(dir, { recursive: true, force: true });
  }
  return seen;
}

// Every control shown on each page and HUD, from the driver's `ui` list, at the phone's two
// ways round, a desktop window and the smallest screen laid out for: at least a fingertip
// (44 CSS px) across and 8 px clear of the next. Answers the smallest control per screen.
async function fingerSizedControls(url) {
  const fresh = await openFresh(url, { width: 390, height: 844 });
  const { page, errors } = fresh;
  const table = {};
  try {
    const ok = async (command) => {
      const r = await drive(page, command);
      check(r.ok, `${command}: ${r.error}`);
      return r;
    };
    const screens = [
      ['title', ['load Title', 'run 0.1']],
      ['main menu', ['load MainMenu', 'run 0.1']],
      ['Classic page', ['press Menu/Main/bClassic', 'run 0.4']],
      ['battle page', ['back', 'run 0.4', 'press Menu/Main/bBattle', 'run 0.4',
                       'press Menu/mBattle/Standard/bBattleNewGame', 'run 0.1']],
      ['Classic', ['load Classic 1', 'run 0.3']],
      ['Classic paused', ['back', 'run 0.1']],
      ['Battle', ['load Battle 11', 'run 0.3']],
      ['Quest', ['load Quest_1', 'run 0.3']],
    ];
    await ok('set Classic_1 2');  // no tutorial over the table
    // The first arrival's advertising card, closed (it would cover every screen after it).
    await ok('load MainMenu');
    await ok('run 2.2');
    await ok('press ADSManager/AdCards/AdInterstitial/Card/bAdClose');
    for (const [w, h] of [[390, 844], [844, 390], [1280, 720], [360, 640]]) {
      await page.setViewportSize({ width: w, height: h });
      // The canvas follows the page's size when the browser reports the resize.
      await page.waitForFunction((width) => document.getElementById('canvas').width ===
                                 Math.round(width * (window.devicePixelRatio || 1)), w);
      const ratio = await page.evaluate(() => window.devicePixelRatio || 1);
      for (const [name, commands] of screens) {
        for (const c of commands) await ok(c);
        const controls = (await drive(page, 'state')).ui
          .filter((e) => e.control && e.rect && !e.covered)
          .map((e) => ({ path: e.path, r: e.rect.map((v) => v / ratio) }));
        check(controls.length > 0, `${name} at ${w}x${h} shows controls`);
        let smallest = null;
        for (const [i, a] of controls.entries()) {
          const side = Math.min(a.r[2], a.r[3]);
          if (!smallest || side < smallest.side) smallest = { side, path: a.path };
          check(side >= 43.5, `${a.path} at ${w}x${h} is ${side.toFixed(1)} px across`);
          for (const b of controls.slice(i + 1)) {
            const gap = Math.max(b.r[0] - (a.r[0] + a.r[2]), a.r[0] - (b.r[0] + b.r[2]),
                                 b.r[1] - (a.r[1] + a.r[3]), a.r[1] - (b.r[1] + b.r[3]));
            check(gap >= 7.5, `${a.path} and ${b.path} at ${w}x${h} are ${gap.toFixed(1)} px apart`);
          }
        }
        (table[name] ??= {})[`${w}x${h}`] = Number(smallest.side.toFixed(1));
      }
    }
    check(errors.length === 0, `no page errors in the control walk (${errors.join('; ')})`);
    return table;
  } finally {
    await fresh.close();
  }
}

// Installed and offline: after one visit (the worker has kept every file of the build), the
// page's server goes away; a reload still starts the game, the stored progress is there, and a
// level plays by touch.
async function playsOffline() {
  const own = await startServer();  // a server of its own, stopped halfway
  const url = `http://127.0.0.1:${own.port}/`;
  let fresh;
  try {
    fresh = await openFresh(url, { width: 844, height: 390 });
    const { page, cdp, errors } = fresh;
    const manifest = await page.evaluate(async () => {
      const link = document.querySelector('link[rel=manifest]');
      return link && (await fetch(link.href)).json();
    });
    check(manifest && manifest.name && manifest.icons.length > 0 && manifest.orientation,
          'the page links a manifest with a name, icons and an orientation');
    await page.waitForFunction(() => navigator.serviceWorker && navigator.serviceWorker.controller,
                               null, { timeout: 30_000 });
    const kept = await page.evaluate(async () => {
      const names = (await caches.keys()).filter((n) => n.startsWith('pawnflick-'));
      const files = names.length ? (await (await caches.open(names[0])).keys()).length : 0;
      return { names, files };
    });
    check(kept.names.length === 1 && kept.files >= 8,
          `one cache holds the build's files (${JSON.stringify(kept)})`);

    await tapButton(page, cdp, (t) => t === 'Music', 'the music toggle');
    await drive(page, 'set WebOfflineCheck 77');
    await page.evaluate(() => Module.saved());
    own.server.kill();
    await new Promise((done) => own.server.once('exit', done));
    check(await page.evaluate(() => fetch('/nothing-here', { cache: 'no-store' })
      .then(() => false, () => true)), 'the server is gone');

    await page.reload();
    await page.waitForFunction(() => window.Module && Module.firstFrameAt, null,
                               { timeout: 60_000 });
    check((await drive(page, 'get WebOfflineCheck')).value === 77,
          'a stored value is there after an offline reload');
    check((await drive(page, 'get Music_ON')).value === 0, 'the setting is there offline');
    await startToMenu(page, cdp);
    await tapButton(page, cdp, (t) => t === 'Classic', 'the Classic page');
    await page.waitForTimeout(600);
    await tapButton(page, cdp, (t) => /mClassic\/.*Button_1$/.test(t), 'Classic level 1');
    await waitFor(page, 'Classic level 1 offline', (s) => s.scene === 'Classic', 10);
    await dismissTutorial(page, cdp);
    check((await drive(page, 'wait-turn 30')).reason === 'turn', 'the player may flick offline');
    const pawnAt = (s) => (s.objects.find((o) => o.name === 'Player1') || {}).pos;
    const before = pawnAt(await drive(page, 'state'));
    const aim = await drive(page, 'aim Player1 0 1.5');
    check(aim.ok, `aim Player1: ${aim.error}`);
    await drag(page, cdp, aim.from, aim.to);
    await waitFor(page, 'Player1 moves offline', (s) => {
      const now = pawnAt(s);
      return now && Math.hypot(now[0] - before[0], now[2] - before[2]) > 0.5;
    }, 5);
    check(errors.length === 0, `no page errors offline (${errors.join('; ')})`);
    return { cache: kept.names[0], files: kept.files };
  } finally {
    if (fresh) await fresh.close();
    own.server.kill();
  }
}

// ---- the test -------------------------------------------------------------------------------
const report = {};
let browser, server;
const profile = mkdtempSync(join(tmpdir(), 'pawnflick-web-'));
const timer = setTimeout(() => { console.error('web test: FAILED: timed out'); process.exit(1); },
                         deadline - Date.now());
try {
  let sizes = { wasm: 0, data: 0, js: 0, html: 0 };
  for (const f of readdirSync(site)) {
    const kind = f.split('.').pop();
    if (kind in sizes && f.startsWith('pawnflick')) sizes[kind] += gzipSync(readFileSync(join(site, f))).length;
  }
  report.downloadGzipBytes = sizes.wasm + sizes.data + sizes.js + sizes.html;
  report.gzip = sizes;

  ({ server, port: report.port } = await startServer());
  const url = `http://127.0.0.1:${report.port}/`;
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(), headless: true, args: browserArgs(),
    viewport: { width: 1280, height: 720 }, hasTouch: true, isMobile: false,
  });
  browser = context;
  const page = context.pages()[0] || await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  // Every file the page asks for exists (a missing icon shows as a 404 in the page's log).
  const missing = [];
  page.on('response', (r) => { if (r.status() >= 400) missing.push(`${r.status()} ${r.url()}`); });

  const t0 = Date.now();
  await page.goto(url);
  await page.waitForFunction(() => window.Module && Module.firstFrameAt, null, { timeout: 60_000 });
  report.firstFrameMs = Date.now() - t0;
  const cdp = await context.newCDPSession(page);

  // Title → main menu → Classic page → level 1, by touch.
  let state = await drive(page, 'state');
  check(state.scene === 'Title', `starts on the title, not "${state.scene}"`);
  // A setting changed by touch, to find again after a reload.
  await tapButton(page, cdp, (t) => t === 'Music', 'the music toggle');
  check((await drive(page, 'get Music_ON')).value === 0, 'the music toggle stores Music_ON = 0');
  await tapButton(page, cdp, (t) => t === 'Start', 'Start');
  state = await waitFor(page, 'the main menu after Start', (s) => s.scene === 'MainMenu', 10);
  await frames(page, 30);  // the menu fades in
  // A fresh player's first arrival brings the house interstitial; its close button shows after
  // two seconds.
  const close = (t) => t === 'Close' || /bAdClose$/.test(t);
  state = await waitFor(page, 'the interstitial\'s close button', (s) => findButton(s, close) ||
                        !(s.ui || []).some((e) => /AdInterstitial/.test(e.path)), 8);
  if (findButton(state, close)) {
    await tapButton(page, cdp, close, 'the interstitial\'s close button');
    await frames(page, 10);
  }
  await tapButton(page, cdp, (t) => t === 'Classic', 'the Classic page');
  await frames(page, 30);  // the page slides in
  state = await drive(page, 'state');
  if (state.scene === 'MainMenu') {
    await tapButton(page, cdp, (t) => /mClassic\/.*Button_1$/.test(t), 'Classic level 1');
    state = await waitFor(page, 'Classic level 1', (s) => s.scene === 'Classic', 10);
  }
  check(state.scene === 'Classic' && state.controller.round === 1, 'Classic level 1 is open');
  await dismissTutorial(page, cdp);
  report.reachedClassicByTouch = true;

  // The stored solution's flicks, aimed by the driver and made with a finger.
  const solution = readFileSync(join(root, 'assets/solutions/Classic_1.txt'), 'utf8')
    .split('\n').filter((l) => l.startsWith('flick '));
  check(solution.length > 0, 'Classic level 1 has a stored solution');
  let firstMove = null;
  for (const line of solution) {
    const [, name, dx, dz] = line.split(/\s+/);
    const turn = await drive(page, 'wait-turn 30');
    if (turn.reason !== 'turn') break;
    const before = await drive(page, 'state');
    const aim = await drive(page, `aim ${name} ${dx} ${dz}`);
    check(aim.ok, `aim ${name}: ${aim.error}`);
    await drag(page, cdp, aim.from, aim.to);
    const pawnAt = (s) => (s.objects.find((o) => o.name === name) || {}).pos;
    const moved = await waitFor(page, `${name} moves after the touch drag`, (s) => {
      const a = pawnAt(before), b = pawnAt(s);
      return a && b && Math.hypot(a[0] - b[0], a[2] - b[2]) > 0.5;
    }, 5);
    firstMove ??= { name, from: pawnAt(before), to: pawnAt(moved) };
    const after = await waitFor(page, 'the board at rest', (s) => s.globals.nextTurn ||
                                s.controller.round !== 1 || s.controller.gameOver, 20);
    report.scores = [...(report.scores || []), after.controller.score];
  }
  check(firstMove, 'a pawn moved under the finger');
  check(Math.max(...report.scores) >= 100, 'a black pawn fell off the board');
  report.flick = firstMove;
  // The page's physics is its own build of the engine, so the desktop's stored solution is
  // not replayed to the bit here: whether the level clears is reported, not required.
  report.classic1AfterPlay = (await drive(page, 'get Classic_1')).value;

  // What is stored survives a reload.
  const keys = ['Classic_1', 'Classic_2', 'SFX_ON', 'Music_ON'];
  const marker = 'WebReloadCheck';
  await drive(page, `set ${marker} 4242`);
  const stored = {};
  for (const k of keys) stored[k] = (await drive(page, `get ${k}`)).value;
  await page.evaluate(() => Module.saved());
  await page.reload();
  await page.waitForFunction(() => window.Module && Module.firstFrameAt, null, { timeout: 60_000 });
  check((await drive(page, `get ${marker}`)).value === 4242, 'a stored value is kept across a reload');
  for (const k of keys) {
    const v = (await drive(page, `get ${k}`)).value;
    check(v === stored[k], `${k} is ${stored[k]} before the reload and ${v} after`);
  }
  const music = findButton(await drive(page, 'state'), (t) => t === 'Music');
  check(music && music.on === false, 'the title shows the music off after the reload');
  report.storedAcrossReload = stored;

  // The frame is the board: not blank, the board's wood and the table's felt present.
  await drive(page, 'load Classic 1');
  await dismissTutorial(page, cdp);
  await frames(page, 30);
  const png = await page.screenshot({ path: join(tmpdir(), 'pawnflick-web.png') });
  const colours = await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    let wood = 0, felt = 0, distinct = new Set();
    for (let i = 0; i < d.length; i += 16) {
      const [r, gr, b] = [d[i], d[i + 1], d[i + 2]];
      if (r > 120 && r > gr + 20 && gr > b + 10) wood++;          // warm brown-orange
      if (gr > r + 8 && gr > b - 10 && gr < 140) felt++;           // dark green
      distinct.add((r >> 4) << 8 | (gr >> 4) << 4 | (b >> 4));
    }
    const n = d.length / 16;
    return { wood: wood / n, felt: felt / n, distinct: distinct.size };
  }, png.toString('base64'));
  report.screenshot = colours;
  check(colours.distinct > 50, 'the frame is not blank');
  check(colours.wood > 0.15, 'the wooden board fills part of the frame');
  check(colours.felt > 0.05, 'the felt table shows around the board');

  report.fps1280x720 = Number((await framesPerSecond(page)).toFixed(1));
  await page.setViewportSize({ width: 540, height: 960 });
  await frames(page, 10);
  report.fps540x960 = Number((await framesPerSecond(page)).toFixed(1));
  const portrait = await drive(page, 'state');
  check(portrait.ok, 'the game runs on after turning to portrait');

  check(errors.length === 0, `no page errors (${errors.join('; ')})`);
  check(missing.length === 0, `every file the page asked for was there (${missing.join('; ')})`);
  await browser.close();
  browser = null;

  report.battlePauseMenuWithSound = await battlePauseMenuWithSound(url);
  report.titleWithoutDeadExit = await titleHasNoDeadExit(url);
  report.idle = await idleScreens(url);
  report.storageBlocked = await storageBlocked(url);
  report.smallestControl = await fingerSizedControls(url);
  report.offline = await playsOffline();
  console.log(JSON.stringify(report));
} catch (e) {
  if (!process.exitCode) {
    console.error(`web test: FAILED: ${e.message}`);
    process.exitCode = 1;
  }
} finally {
  clearTimeout(timer);
  if (browser) await browser.close().catch(() => {});
  if (server) server.kill();
  rmSync(profile, { recursive: true, force: true });
}
