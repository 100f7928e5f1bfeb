// The web host in headless Chromium: a game started and played with the page's own inputs shows,
// tick for tick, the frames and tones of the headless host for the same script, and its sound
// synthesis matches the desktop's; the options saved in the page survive a reload. All of it
// behind serve.mjs and behind a plain static server that sends no special headers: the page
// needs no cross-origin isolation, no worker and no reload. As an app: its manifest and icons,
// playing offline once visited, a game controller.
//
// Needs the site (host/web/build.sh), the native program (cmake --preset default && cmake --build
// build/default) and a Chromium on PATH. LEAPWICK_SITE, LEAPWICK_PROGRAM and LEAPWICK_CHROMIUM
// (browser.mjs) override where they are looked for.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { deflateSync } from 'node:zlib';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { startServer } from '../../host/web/serve.mjs';
import { launchChromium } from './browser.mjs';
import { difference, frameFromScreenshot, readPbm, readPng } from './pictures.mjs';
import { startPlainServer } from './plain_server.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = process.env.LEAPWICK_SITE ?? path.join(root, 'build/web/site');
const program = process.env.LEAPWICK_PROGRAM ?? path.join(root, 'build/default/host/leapwick');
const scratch = mkdtempSync(path.join(tmpdir(), 'leapwick-web-'));

// The headless host on a script: its shots as frames, and its tone log.
let runs = 0;
function headless(script, extra = []) {
  const dir = path.join(scratch, `run-${++runs}`);
  const file = `${dir}.txt`;
  writeFileSync(file, script);
  const tones = `${dir}-tones.txt`;
  const wav = `${dir}.wav`;
  const result = spawnSync(
    program,
    [
      '--host',
      'headless',
      '--script',
      file,
      '--frames',
      dir,
      '--tones',
      tones,
      '--wav',
      wav,
      ...extra,
    ],
    { encoding: 'utf8' },
  );
  assert.equal(result.status, 0, `headless host failed: ${result.stderr}`);
  const frame = (name) => readPbm(readFileSync(path.join(dir, `${name}.pbm`)));
  const toneLog = readFileSync(tones, 'utf8')
    .trim()
    .split('\n')
    .filter(Boolean)
    .map((line) => line.split(' ').map(Number));
  return { frame, tones: toneLog, sound: readWav(readFileSync(wav)) };
}

// 16-bit mono PCM, as the headless host writes it, as samples in [-1, 1].
function readWav(bytes) {
  const samples = new Float32Array((bytes.length - 44) / 2);
  for (let i = 0; i < samples.length; ++i) samples[i] = bytes.readInt16LE(44 + 2 * i) / 32767;
  return samples;
}

// The page's synthesis of `tones` (the speaker's log, with volume and duty), rendered offline at
// the headless host's rate through the page's speaker.
function renderInPage(page, tones, count) {
  return page.evaluate(
    async ({ tones, count }) => {
      const rate = 44100;
      const audio = new OfflineAudioContext(1, count, rate);
      const speaker = LeapwickAudio.speaker(audio, audio.destination);
      for (const [start, frequency, length, volume, duty] of tones)
        LeapwickAudio.scheduleTone(audio, speaker, start / 1000, frequency, length, volume, duty);
      return Array.from((await audio.startRendering()).getChannelData(0));
    },
    { tones, count },
  );
}

// How alike two sounds are: their correlation, and the ratio of their loudness.
function likeness(a, b) {
  let ab = 0,
    aa = 0,
    bb = 0;
  for (let i = 0; i < Math.min(a.length, b.length); ++i) {
    ab += a[i] * b[i];
    aa += a[i] * a[i];
    bb += b[i] * b[i];
  }
  return { correlation: ab / Math.sqrt(aa * bb), loudness: Math.sqrt(aa / bb) };
}

// The two kinds of server; `base` is set once each listens.
const withHeaders = { name: 'serve.mjs', base: null, close: null };
const plain = { name: 'a plain static server', base: null, close: null };
let browser;
before(async () => {
  const server = await startServer(site, 0);
  withHeaders.base = `http://127.0.0.1:${server.address().port}/`;
  withHeaders.close = () => server.close();
  Object.assign(plain, await startPlainServer(site));
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  withHeaders.close?.();
  plain.close?.();
  rmSync(scratch, { recursive: true, force: true });
});

// Waits until the module runs; on a plain server that is after the page's one reload, which
// takes the page being waited on away, so the wait starts again in the new one.
async function waitReady(page) {
  const deadline = Date.now() + 30000;
  for (;;) {
    try {
      await page.waitForFunction(
        () => window.leapwick?.frame !== null && window.leapwick?.ready,
        null,
        { timeout: Math.max(1, deadline - Date.now()) },
      );
      return;
    } catch (error) {
      if (!/context was destroyed|navigat/i.test(error.message) || Date.now() > deadline)
        throw error;
    }
  }
}

// A page of the site; `loads` counts the documents it has shown.
async function openPage(context, url, { ready = true } = {}) {
  const page = await context.newPage({ viewport: { width: 800, height: 800 } });
  const problems = [];
  const opened = { page, problems, loads: 0 };
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('framenavigated', (frame) => frame === page.mainFrame() && ++opened.loads);
  await page.goto(url);
  if (ready) await waitReady(page);
  return opened;
}

// The page's stored files, in IndexedDB (`leapwick`, store `files`, a record a file): one as
// base64, or null; one written (from base64); the names there.
function storage(page, act, name = '', base64 = '') {
  return page.evaluate(
    async ([act, name, base64]) => {
      const settled = (request) =>
        new Promise((resolve, reject) => {
          request.onsuccess = () => resolve(request.result);
          request.onerror = () => reject(request.error);
        });
      const opening = indexedDB.open('leapwick', 1);
      opening.onupgradeneeded = () => opening.result.createObjectStore('files');
      const db = await settled(opening);
      try {
        const store = db.transaction('files', 'readwrite').objectStore('files');
        if (act === 'names') return await settled(store.getAllKeys());
        if (act === 'put') {
          const raw = atob(base64);
          const bytes = new Uint8Array(raw.length);
          for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
          return await settled(store.put(bytes, name));
        }
        const value = await settled(store.get(name));
        if (value === undefined) return null;
        let text = '';
        for (const byte of value) text += String.fromCharCode(byte);
        return btoa(text);
      } finally {
        db.close();
      }
    },
    [act, name, base64],
  );
}
const storedFile = (page, name) => storage(page, 'get', name);
const storeFile = (page, name, base64) => storage(page, 'put', name, base64);
const storedNames = (page) => storage(page, 'names');
// Waits until `check` (async, in Node) is true.
async function until(check, what, ms = 10000) {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) assert.fail(`waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// A canvas's picture as the player sees it, read back into an LCD frame of the size the page's
// `picture` (frame, ghost) has; without the note that a command may have put over it for a
// moment.
async function canvasFrame(page, id, picture) {
  const { box, width, height } = await page.evaluate(
    ([id, picture]) => {
      const canvas = document.getElementById(id);
      const rect = canvas.getBoundingClientRect();
      return {
        box: {
          x: rect.left + canvas.clientLeft,
          y: rect.top + canvas.clientTop,
          width: canvas.clientWidth,
          height: canvas.clientHeight,
        },
        width: window.leapwick[picture].width,
        height: window.leapwick[picture].height,
      };
    },
    [id, picture],
  );
  const png = readPng(await page.screenshot({ clip: box, style: '#note { display: none; }' }));
  const read = frameFromScreenshot(png, width, height);
  assert.equal(read.error, undefined, read.error);
  return read.frame;
}

// The screen's picture.
function screenFrame(page) {
  return canvasFrame(page, 'lcd', 'frame');
}

async function canvasCentre(page) {
  const box = await page.locator('#lcd').boundingBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
}

// One input of the page and the script line that means the same to the headless host.
const inputs = {
  enter: { line: 'click', act: (page) => page.keyboard.press('Enter') },
  right: { line: 'down', act: (page) => page.keyboard.press('ArrowRight') },
  arrowDown: { line: 'down', act: (page) => page.keyboard.press('ArrowDown') },
  p: { line: 'key p', act: (page) => page.keyboard.press('p') },
  wheelDown: {
    line: 'down',
    act: async (page) => {
      await page.mouse.move(...(await canvasCentre(page)));
      await page.mouse.wheel(0, 100);
    },
  },
  canvasClick: {
    line: 'click',
    act: async (page) => page.mouse.click(...(await canvasCentre(page))),
  },
  buttonUp: { line: 'up', act: (page) => page.click('button[data-input=up]') },
  buttonDown: { line: 'down', act: (page) => page.click('button[data-input=down]') },
  buttonPause: { line: 'key P', act: (page) => page.click('button[data-input=pause]') },
  buttonEscape: { line: 'key esc', act: (page) => page.click('button[data-input=escape]') },
};

// The host's commands from the page and the script lines that do the same in the headless host.
// The page's slot is 1 unless a step chose another.
const commands = {
  saveKey: { line: 'save 1', act: (page) => page.keyboard.press('F2') },
  loadKey: { line: 'load 1', act: (page) => page.keyboard.press('F4') },
  saveButton: { line: 'save 1', act: (page) => page.click('button[data-input=save]') },
  loadButton: { line: 'load 1', act: (page) => page.click('button[data-input=load]') },
  // In stepped time a press is one step back, whether key or button.
  rewindKey: { line: 'rewind 1000', act: (page) => page.keyboard.press('F8') },
  rewindButton: { line: 'rewind 1000', act: (page) => page.click('button[data-input=rewind]') },
};

// `steps` ([tick, what, name]: an input of `inputs`, a command of `commands`, or a shot) as a
// headless script.
function scriptOf(steps) {
  return steps
    .map(
      ([tick, what, name]) =>
        `${tick} ${what === 'shot' ? `shot ${name}` : (inputs[what] ?? commands[what]).line}\n`,
    )
    .join('');
}

// Plays `steps` on a stepped page at the ticks of the headless script: a load or a rewind moves the
// device's clock, and the script's ticks go on counting as written. Returns the shots and the
// device's tick less the script's from each tone on.
async function playStepped(page, steps) {
  const runUntil = (tick) => page.evaluate((t) => window.leapwick.runUntil(t), tick);
  const frames = {};
  const segments = [{ from: 0, offset: 0 }];
  let offset = 0;
  for (const [tick, what, name] of steps) {
    if (what === 'shot') {
      await runUntil(tick + offset);
      frames[name] = await screenFrame(page);
    } else if (what in commands) {
      // The headless host runs to the tick first, then carries the command out.
      await runUntil(tick + offset);
      const [done, from] = await page.evaluate(() => [
        window.leapwick.commandsDone,
        window.leapwick.tones.length,
      ]);
      await commands[what].act(page);
      await page.waitForFunction((n) => window.leapwick.commandsDone > n, done);
      const now = await page.evaluate(() => window.leapwick.tick);
      if (now - tick !== offset) segments.push({ from, offset: (offset = now - tick) });
    } else {
      // Input given while the device stands at tick T - 1 reaches it at T.
      await runUntil(tick + offset - 1);
      const posted = await page.evaluate(() => window.leapwick.posted);
      await inputs[what].act(page);
      await page.waitForFunction((n) => window.leapwick.posted > n, posted);
    }
  }
  return { frames, segments };
}

// Every kind of input on the way: keys, the wheel, a click on the screen and the buttons.
const game = [
  [5, 'shot', 'title'],
  [10, 'enter'],
  [11, 'shot', 'menu'],
  [12, 'wheelDown'],
  [13, 'shot', 'menu-down'],
  [14, 'buttonUp'],
  [15, 'shot', 'menu-up'],
  [20, 'canvasClick'],
  [21, 'shot', 'world'],
  [130, 'right'],
  [135, 'enter'], // a jump, with its sound
  [140, 'buttonDown'],
  [150, 'arrowDown'],
  [160, 'shot', 'playing'],
  [200, 'p'],
  [201, 'shot', 'paused'],
  [210, 'buttonPause'],
  [230, 'shot', 'resumed'],
  [240, 'buttonEscape'],
  [250, 'shot', 'question'],
];

for (const host of [withHeaders, plain])
  describe(`behind ${host.name}`, () => {
    describe('the stepped clock', () => {
      for (const device of ['large', 'small']) {
        test(`the ${device} display shows the headless frames and tones, tick for tick`, async () => {
          const script = (device === 'small' ? 'device small\n' : '') + scriptOf(game);
          const expected = headless(script, ['--until', '250']);

          const context = await browser.newContext();
          const { page, problems } = await openPage(
            context,
            `${host.base}?clock=stepped&device=${device}`,
          );
          const { frames } = await playStepped(page, game);
          for (const [, what, name] of game) {
            if (what !== 'shot') continue;
            assert.equal(difference(frames[name], expected.frame(name)), null, `shot ${name}`);
          }
          assert.notEqual(difference(frames['menu-down'], frames.menu), null, 'the wheel moved');
          assert.notEqual(difference(frames.playing, frames.world), null, 'the game started');

          const tones = await page.evaluate(() => window.leapwick.tones);
          assert.ok(expected.tones.length > 0, 'the script makes sounds');
          assert.deepEqual(
            tones.map((t) => t.slice(0, 3)),
            expected.tones,
          );
          // The page's pulse waves (band-limited another way, so not sample for sample) against the
          // desktop synthesis: a wrong duty, pitch, volume, timing, ramp or low-pass drops the
          // correlation far below this.
          const sound = await renderInPage(page, tones, expected.sound.length);
          const { correlation, loudness } = likeness(sound, expected.sound);
          assert.ok(correlation > 0.99, `correlation ${correlation}`);
          assert.ok(Math.abs(loudness - 1) < 0.05, `loudness ratio ${loudness}`);
          assert.deepEqual(problems, []);
          await context.close();
        });
      }
    });

    // The real clock: each step waits until the screen shows what the headless host showed.
    async function waitShowing(page, expected, name) {
      const want = expected.frame(name);
      const deadline = Date.now() + 10000;
      for (;;) {
        const why = difference(await screenFrame(page), want);
        if (why === null) return;
        if (Date.now() > deadline) assert.fail(`waiting for ${name}: ${why}`);
        await page.waitForTimeout(50);
      }
    }

    // From the title to the options dialog, as the headless script below does it.
    const optionsScript =
      '10 click\n11 shot menu\n' +
      '12 down\n13 down\n14 down\n15 shot on-options\n' +
      '16 click\n20 shot options\n' +
      '21 key space\n22 shot changed\n' +
      '23 click\n24 shot save-menu\n';
    async function openOptions(page, expected) {
      await page.keyboard.press('Enter');
      await waitShowing(page, expected, 'menu');
      await page.mouse.move(...(await canvasCentre(page)));
      for (let i = 0; i < 3; ++i) await page.mouse.wheel(0, 100); // the wheel never repeats
      await waitShowing(page, expected, 'on-options');
      await page.keyboard.press('Enter');
    }

    async function reload(page) {
      await page.reload();
      await waitReady(page);
    }

    describe('the browser storage', () => {
      test('options saved in the page are there after a reload', async () => {
        const expected = headless(optionsScript);
        const context = await browser.newContext();
        // A powered-off handheld after the reload reads the stored options; a woken one would be
        // where it was, in the middle of saving them (the next test).
        const { page, problems } = await openPage(context, `${host.base}?fresh`);

        await openOptions(page, expected);
        await waitShowing(page, expected, 'options');
        await page.keyboard.press(' ');
        await waitShowing(page, expected, 'changed');
        await page.keyboard.press('Enter');
        await waitShowing(page, expected, 'save-menu');
        // The page writes the files back within a second of a change.
        const storedBefore = await storedFile(page, 'LeapwickOptions.db');
        await page.keyboard.press('Enter');
        await until(
          async () => (await storedFile(page, 'LeapwickOptions.db')) !== storedBefore,
          'the options kept',
        );

        await reload(page);
        await openOptions(page, expected);
        await waitShowing(page, expected, 'changed');
        assert.deepEqual(problems, []);
        await context.close();
      });

      test('a game left playing is there after a reload, paused, and goes on with P', async () => {
        const context = await browser.newContext();
        const { page, problems } = await openPage(context, host.base);
        const title = headless('1 shot title\n').frame('title');
        await waitShowing(page, { frame: () => title }, 'title');
        await page.keyboard.press('Enter');
        await page.waitForTimeout(200);
        await page.keyboard.press('Enter'); // Start Game
        await page.waitForTimeout(2500); // the world screen, then play
        await until(async () => (await storedFile(page, 'session.lws')) !== null, 'the session');
        await reload(page);
        await page.waitForTimeout(500);
        const woken = await screenFrame(page);
        assert.notEqual(difference(woken, title), null, 'not the title: the game');
        await page.waitForTimeout(700);
        assert.equal(difference(await screenFrame(page), woken), null, 'paused: nothing moves');
        await page.keyboard.press('p');
        await page.waitForTimeout(1500);
        assert.notEqual(difference(await screenFrame(page), woken), null, 'going on after P');
        assert.deepEqual(problems, []);
        await context.close();
      });

      test('damaged storage starts with the default options and keeps what was there', async () => {
        const expected = headless(optionsScript);
        const context = await browser.newContext();
        // A powered-off handheld, which reads its databases; a woken one holds its own.
        const { page, problems } = await openPage(context, `${host.base}?fresh`);
        const value = btoa('LWDB but nothing a database holds');
        await storeFile(page, 'LeapwickOptions.db', value);
        await reload(page);
        await openOptions(page, expected);
        await waitShowing(page, expected, 'options');
        // A file the device set aside stays in storage beside the new one, as on a disk.
        await until(
          async () => (await storedFile(page, 'LeapwickOptions.db.damaged')) === value,
          'the damaged database set aside',
        );
        assert.deepEqual(problems, []);
        await context.close();
      });

      test("an older page's files move from localStorage once; one that is no base64 is said and set aside", async () => {
        // The options as an older page kept them, in base64: a database with a changed option.
        const expected = headless(optionsScript);
        const maker = await browser.newContext();
        const made = await openPage(maker, `${host.base}?fresh`);
        const before = await storedFile(made.page, 'LeapwickOptions.db');
        await openOptions(made.page, expected);
        await waitShowing(made.page, expected, 'options');
        await made.page.keyboard.press(' ');
        await made.page.keyboard.press('Enter');
        await waitShowing(made.page, expected, 'save-menu');
        await made.page.keyboard.press('Enter');
        let options = before;
        await until(async () => {
          options = await storedFile(made.page, 'LeapwickOptions.db');
          return options !== before;
        }, 'the options kept');
        await maker.close();
        const context = await browser.newContext();
        // A page of the site that is not the game, to write what an older page left.
        const blank = await context.newPage();
        await blank.goto(`${host.base}leapwick.css`);
        await blank.evaluate((options) => {
          localStorage.setItem('leapwick:data:LeapwickOptions.db', options);
          localStorage.setItem('leapwick:data:slot-3.lws', '%%% not base64 %%%');
        }, options);
        await blank.close();

        const { page, problems } = await openPage(context, `${host.base}?fresh`);
        assert.match(
          await page.textContent('#status'),
          /The stored slot-3\.lws is damaged \(not base64\): it is set aside in the browser's storage as leapwick:damaged:slot-3\.lws/,
        );
        await openOptions(page, expected);
        await waitShowing(page, expected, 'changed');
        assert.equal(await storedFile(page, 'LeapwickOptions.db'), options);
        assert.deepEqual(
          await page.evaluate(() => Object.keys(localStorage).filter((k) => k.includes(':data:'))),
          [],
          'moved, not copied',
        );
        assert.equal(
          await page.evaluate(() => localStorage.getItem('leapwick:damaged:slot-3.lws')),
          '%%% not base64 %%%',
        );
        // Said once: the next visit reads the database alone.
        await reload(page);
        assert.doesNotMatch(await page.textContent('#status'), /damaged/);
        assert.deepEqual(problems, []);
        await context.close();
      });

      test('without the browser storage the game still starts, and says what it cannot keep', async () => {
        const context = await browser.newContext();
        await context.addInitScript(() => {
          for (const name of ['localStorage', 'indexedDB']) {
            Object.defineProperty(window, name, {
              get() {
                throw new DOMException('storage is switched off', 'SecurityError');
              },
            });
          }
        });
        const { page, problems } = await openPage(context, host.base);
        const expected = headless('1 shot title\n');
        await waitShowing(page, expected, 'title');
        assert.match(await page.textContent('#status'), /options will not be kept/);
        assert.deepEqual(problems, []);
        await context.close();
      });
    });

    describe('the real clock', () => {
      test('a hidden page stops the handheld until it is shown again', async () => {
        // The world screen stays for 100 ticks, one second, before the level starts.
        const expected = headless('10 click\n11 shot menu\n20 click\n21 shot world\n');
        const context = await browser.newContext();
        const { page, problems } = await openPage(context, host.base);
        const setHidden = (hidden) =>
          page.evaluate((h) => {
            Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
            document.dispatchEvent(new Event('visibilitychange'));
          }, hidden);

        await page.keyboard.press('Enter');
        await waitShowing(page, expected, 'menu');
        await page.keyboard.press('Enter');
        await waitShowing(page, expected, 'world');
        await setHidden(true);
        await page.waitForTimeout(1500);
        assert.equal(
          difference(await screenFrame(page), expected.frame('world')),
          null,
          'the game went on while the page was hidden',
        );
        await setHidden(false);
        await page.waitForFunction(
          (serial) => window.leapwick.frame.serial !== serial,
          await page.evaluate(() => window.leapwick.frame.serial),
          { timeout: 5000 },
        );
        assert.deepEqual(problems, []);
        await context.close();
      });
    });
  });

describe('any static server', () => {
  const state = (page) =>
    page.evaluate(async () => ({
      isolated: window.crossOriginIsolated,
      footer: document.querySelector('footer').textContent,
      status: document.getElementById('status').textContent,
      ready: window.leapwick.ready,
    }));

  test('a plain static server: the page plays at once, not isolated, with no reload', async () => {
    for (const host of [plain, withHeaders]) {
      const context = await browser.newContext();
      const { page, problems, loads } = await openPage(context, host.base);
      assert.equal(loads, 1, host.name);
      const seen = await state(page);
      if (host === plain) assert.equal(seen.isolated, false, 'no isolation is needed');
      assert.equal(seen.ready, true, host.name);
      // The footer's version is the program's.
      const version = spawnSync(program, ['--version'], { encoding: 'utf8' }).stdout.split('\n')[0];
      assert.match(version, /^leapwick \d+\.\d+\.\d+$/);
      assert.equal(seen.footer, version.replace('leapwick', 'Leapwick'));
      // The one service worker is the offline one, once the page runs.
      const workers = await page.evaluate(async () => {
        await navigator.serviceWorker.ready;
        return (await navigator.serviceWorker.getRegistrations()).map(
          (r) => new URL(r.active.scriptURL).pathname,
        );
      });
      assert.deepEqual(workers, ['/leapwick-offline-worker.js'], host.name);
      assert.deepEqual(problems, [], host.name);
      await context.close();
    }
  });

  test('a browser that refuses service workers still plays', async () => {
    const context = await browser.newContext({ serviceWorkers: 'block' });
    const { page, problems, loads } = await openPage(context, plain.base);
    assert.equal(loads, 1);
    assert.equal((await state(page)).ready, true);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a page opened as a file says how to serve it, in one line', async () => {
    const context = await browser.newContext();
    const url = pathToFileURL(path.join(site, 'index.html')).href;
    const { page, problems, loads } = await openPage(context, url, { ready: false });
    await page.waitForFunction(
      () => !/Loading/.test(document.getElementById('status').textContent),
    );
    const seen = await state(page);
    assert.match(seen.status, /cannot run from a file.*http\.server/);
    assert.equal(seen.ready, false);
    assert.equal(loads, 1);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('the volume', () => {
  const volume = (page) => page.evaluate(() => LeapwickAudio.volume());
  const setVolume = (page, v) => page.evaluate((x) => LeapwickAudio.setVolume(x), v);
  const reload = async (page) => {
    await page.reload();
    await waitReady(page);
  };

  test('a whole percent in range, remembered across a reload', async () => {
    const context = await browser.newContext();
    const { page, problems } = await openPage(context, withHeaders.base);
    assert.equal(await volume(page), 100);
    assert.equal(await setVolume(page, 30.4), 30);
    for (const bad of ['loud', null, true, '', NaN, Infinity]) {
      assert.equal(await setVolume(page, bad), 30, String(bad));
    }
    assert.equal(await setVolume(page, 250), 100);
    assert.equal(await setVolume(page, -5), 0);
    // The page's control sets it, and shows it after a reload.
    await page.$eval('#volume', (control) => {
      control.value = '45';
      control.dispatchEvent(new Event('input'));
    });
    assert.equal(await volume(page), 45);
    await reload(page);
    assert.equal(await volume(page), 45);
    assert.equal(await page.$eval('#volume', (control) => control.value), '45');
    // What is stored but is no volume gives the default, and so does storage that is refused.
    for (const stored of ['loud', '101', '-1', '4.5']) {
      await page.evaluate((v) => localStorage.setItem('leapwick:volume', v), stored);
      await reload(page);
      assert.equal(await volume(page), 100, stored);
    }
    assert.deepEqual(problems, []);
    await context.close();

    const refused = await browser.newContext();
    await refused.addInitScript(() => {
      Object.defineProperty(window, 'localStorage', {
        get() {
          throw new DOMException('storage is switched off', 'SecurityError');
        },
      });
    });
    const opened = await openPage(refused, withHeaders.base);
    assert.equal(await volume(opened.page), 100);
    assert.equal(await setVolume(opened.page, 20), 20);
    assert.equal(await volume(opened.page), 20);
    assert.deepEqual(opened.problems, []);
    await refused.close();
  });
});

describe('slots and rewind', () => {
  const state = (page) =>
    page.evaluate(() => ({
      tick: window.leapwick.tick,
      serial: window.leapwick.frame.serial,
      note: document.getElementById('note').textContent,
    }));
  // Carries out a command of the page and waits until the host has shown what it did.
  async function carryOut(page, act) {
    const done = await page.evaluate(() => window.leapwick.commandsDone);
    await act();
    await page.waitForFunction((n) => window.leapwick.commandsDone > n, done);
  }

  test('save, load and rewind show the headless pictures and sounds, and input goes on at once', async () => {
    const steps = [
      [10, 'enter'],
      [20, 'enter'], // Start Game: the world screen, then the level
      [130, 'right'],
      [140, 'enter'],
      [160, 'right'],
      [170, 'right'], // a prize block's chime
      [200, 'saveKey'],
      [200, 'shot', 'saved'],
      [210, 'right'],
      [220, 'right'],
      [230, 'enter'],
      [250, 'shot', 'moved'],
      [251, 'loadKey'],
      [251, 'shot', 'loaded'], // back at 200: the replay's chime is not heard
      ...[252, 262, 272, 282, 292, 302, 312, 322].map((tick) => [tick, 'right']),
      [332, 'enter'],
      [340, 'shot', 'before-rewind'],
      [340, 'rewindButton'],
      [340, 'shot', 'rewound'], // back at 189: the chime comes again
      [341, 'right'],
      [360, 'shot', 'after-rewind'],
      [400, 'rewindKey'],
      [400, 'rewindKey'],
      [400, 'shot', 'rewound-twice'], // the world screen
      [500, 'shot', 'after-rewinds'],
    ];
    const expected = headless(scriptOf(steps), ['--until', '500']);
    const context = await browser.newContext();
    const { page, problems } = await openPage(context, `${withHeaders.base}?clock=stepped`);
    const { frames, segments } = await playStepped(page, steps);
    for (const [, what, name] of steps) {
      if (what === 'shot') assert.equal(difference(frames[name], expected.frame(name)), null, name);
    }
    assert.notEqual(difference(frames.moved, frames.saved), null, 'moved after the save');
    assert.equal(difference(frames.loaded, frames.saved), null, 'the load shows the saved picture');
    assert.notEqual(difference(frames['before-rewind'], frames.loaded), null, 'walked on after it');
    assert.notEqual(difference(frames.rewound, frames['before-rewind']), null, 'went back');
    assert.notEqual(difference(frames['after-rewind'], frames.rewound), null, 'input after it');
    assert.notEqual(difference(frames['after-rewinds'], frames['rewound-twice']), null);
    // The page's clock is the session's, which goes on through loads and rewinds as the
    // script's ticks do.
    assert.deepEqual(
      segments.map((s) => s.offset),
      [0],
    );
    // The replays' tones are not played again: what the page played, in the script's time, is
    // what the headless run heard.
    const tones = await page.evaluate(() => window.leapwick.tones);
    const inRunTime = tones.map((tone, i) => {
      const { offset } = segments.findLast((s) => s.from <= i);
      return [tone[0] - 10 * offset, tone[1], tone[2]];
    });
    assert.equal(expected.tones.length, 4, 'the chime, and again after the rewind');
    assert.deepEqual(inRunTime, expected.tones);
    assert.match(await page.textContent('#note'), /^Back 1 s$/); // each press is a hold of its own
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('frame advance plays a game tick a step; the input display shows what was pressed', async () => {
    const expected = headless('10 click\n20 click\n131 down\n140 shot stepped\n', [
      '--until',
      '140',
    ]);
    const context = await browser.newContext();
    const { page, problems } = await openPage(context, `${withHeaders.base}?clock=stepped`);
    const runUntil = (tick) => page.evaluate((t) => window.leapwick.runUntil(t), tick);
    await runUntil(9);
    await page.keyboard.press('Enter');
    await runUntil(19);
    await page.keyboard.press('Enter');
    await runUntil(125);
    await carryOut(page, () => page.keyboard.press('F7'));
    assert.match(await page.textContent('#note'), /^Frame advance: the clock stands/);
    // The first step goes to the next game tick; a roll given there reaches the next one.
    await carryOut(page, () => page.click('button[data-input=step]'));
    assert.equal((await state(page)).tick, 130);
    await inputs.right.act(page);
    await carryOut(page, () => page.keyboard.press('F9'));
    assert.equal((await state(page)).tick, 140);
    assert.equal(difference(await screenFrame(page), expected.frame('stepped')), null);
    assert.match(await page.textContent('#note'), /^Frame advance: 1\.40 s$/);

    // Newest first; the menu's two clicks as one label with its count.
    await page.waitForFunction(() => window.leapwick.inputs === '>  CLK x2');
    assert.equal(await page.isVisible('#inputs'), false, 'only on its checkbox');
    await page.check('#show-inputs');
    assert.equal(await page.textContent('#inputs'), '>  CLK x2');
    if (process.env.LEAPWICK_WEB_SHOTS)
      await page.screenshot({ path: path.join(process.env.LEAPWICK_WEB_SHOTS, 'page-inputs.png') });
    await carryOut(page, () => page.keyboard.press('F6'));
    assert.match(await page.textContent('#note'), /^Speed: 1\/2 of real time$/);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a held rewind goes back a second every quarter second, and play goes on when let go', async () => {
    const context = await browser.newContext();
    const { page, problems } = await openPage(context, `${withHeaders.base}?fresh`);
    await page.keyboard.press('Enter');
    await page.waitForTimeout(200);
    await page.keyboard.press('Enter'); // Start Game
    await page.waitForTimeout(1500); // the world screen, then play
    await page.keyboard.down('ArrowRight');
    await page.waitForTimeout(2500);
    await page.keyboard.up('ArrowRight');
    const before = await screenFrame(page);
    const button = await page.locator('button[data-input=rewind]').boundingBox();
    await page.mouse.move(button.x + button.width / 2, button.y + button.height / 2);
    await page.mouse.down();
    await page.waitForTimeout(650); // steps at 0, 250 and 500 ms
    await page.mouse.up();
    const { note } = await state(page);
    const back = Number(/^Back (\d+) s$/.exec(note)?.[1]);
    assert.ok(back >= 2 && back <= 4, `note ${note}`);
    const rewound = await screenFrame(page);
    assert.notEqual(difference(rewound, before), null, 'an earlier picture');
    // Let go, the game runs on from there (its walkers move), and takes input at once: a pause
    // stops it now, not seconds later where the handheld stood before.
    await page.waitForFunction(
      (s) => window.leapwick.frame.serial !== s,
      (await state(page)).serial,
      { timeout: 5000 },
    );
    await page.keyboard.press('p');
    await page.waitForTimeout(400);
    const paused = await screenFrame(page);
    await page.waitForTimeout(800);
    assert.equal(difference(await screenFrame(page), paused), null, 'paused at once');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a slot is kept in the browser's storage and loads after a reload", async () => {
    const context = await browser.newContext();
    const { page, problems } = await openPage(context, `${withHeaders.base}?clock=stepped`);
    const slotButton = 'button[data-input=slot]';
    await page.click(slotButton);
    assert.equal(await page.textContent(slotButton), 'Slot 2');
    await playStepped(page, [
      [10, 'enter'],
      [20, 'enter'],
      [60, 'shot', 'world'],
    ]);
    const saved = await screenFrame(page);
    await carryOut(page, () => page.click('button[data-input=save]'));
    assert.match((await state(page)).note, /^Saved in slot 2$/);
    assert.notEqual(await storedFile(page, 'slot-2.lws'), null);

    await page.reload(); // a stepped page starts from a powered-off handheld: the title
    await waitReady(page);
    await page.evaluate(() => window.leapwick.runUntil(5));
    assert.notEqual(difference(await screenFrame(page), saved), null, 'the title first');
    await page.keyboard.press('F3');
    assert.equal(await page.textContent(slotButton), 'Slot 2');
    await carryOut(page, () => page.click('button[data-input=load]'));
    assert.equal((await state(page)).tick, 5, "the session's clock goes on");
    assert.equal(difference(await screenFrame(page), saved), null, 'the saved picture');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a slot that cannot be loaded changes nothing and says why in one line', async () => {
    const cases = [
      ['an empty slot', async () => {}, /^Slot 1: nothing saved there$/],
      [
        'a damaged slot',
        (page) => storeFile(page, 'slot-1.lws', btoa('not a session')),
        /^Slot 1: .*set aside as \/data\/slot-1\.lws\.damaged$/,
      ],
      // Each display keeps slots of its own.
      [
        "the small handheld's slot",
        async (page) => {
          await page.goto(`${withHeaders.base}?clock=stepped&device=small`);
          await waitReady(page);
          await carryOut(page, () => page.keyboard.press('F2'));
        },
        /^Slot 1: nothing saved there$/,
      ],
    ];
    for (const [what, prepare, message] of cases) {
      const context = await browser.newContext();
      const { page, problems } = await openPage(context, `${withHeaders.base}?clock=stepped`);
      await prepare(page);
      await page.goto(`${withHeaders.base}?clock=stepped`);
      await waitReady(page);
      await playStepped(page, [
        [10, 'enter'],
        [12, 'shot', 'menu'],
      ]);
      const frame = await screenFrame(page);
      const was = await state(page);
      await carryOut(page, () => page.keyboard.press('F4'));
      const now = await state(page);
      assert.match(now.note, message, what);
      assert.equal(now.tick, was.tick, what);
      assert.equal(now.serial, was.serial, `${what}: no new picture`);
      // The handheld goes on as it was: the menu takes the next roll.
      await playStepped(page, [
        [13, 'right'],
        [14, 'shot', 'next'],
      ]);
      assert.notEqual(difference(await screenFrame(page), frame), null, what);
      assert.deepEqual(problems, [], what);
      await context.close();
    }
  });
});

// A phone held upright: 360 CSS pixels wide, touch only. Two device pixels to each CSS pixel, so
// that the canvas's box is whole CSS pixels for the screenshot that reads it back.
// A race: the ghost's canvas beside the screen shows, tick for tick, the right half of the
// headless host's side-by-side shots; ?race=best races the run kept in the browser's storage.
describe('a race', () => {
  // The ghost's canvas read back like the screen's.
  function ghostFrame(page) {
    return canvasFrame(page, 'ghost', 'ghost');
  }
  // Columns [from, from + width) of a frame.
  function crop(frame, from, width) {
    const black = new Uint8Array(width * frame.height);
    for (let y = 0; y < frame.height; ++y)
      for (let x = 0; x < width; ++x)
        black[y * width + x] = frame.black[y * frame.width + from + x];
    return { width, height: frame.height, black };
  }

  test('?race=fastest: the ghost beside the screen starts with the game and is not the player', async () => {
    const steps = [
      [5, 'shot', 'title'],
      [10, 'enter'],
      [20, 'enter'], // Start Game
      [300, 'shot', 'playing'],
    ];
    const expected = headless(scriptOf(steps), ['--race', 'fastest', '--until', '300']);
    const context = await browser.newContext();
    const { page, problems } = await openPage(
      context,
      `${withHeaders.base}?clock=stepped&race=fastest`,
    );
    await page.waitForFunction(() => window.leapwick.ghost !== null);
    const ghosts = {};
    for (const [tick, what, name] of steps) {
      await playStepped(page, [[tick, what, name]]);
      if (what === 'shot') ghosts[name] = await ghostFrame(page);
    }
    const { frames } = await playStepped(page, [[300, 'shot', 'playing']]);
    for (const name of ['title', 'playing']) {
      const shot = expected.frame(name);
      assert.equal(difference(ghosts[name], crop(shot, 165, 160)), null, `ghost at ${name}`);
    }
    assert.equal(difference(frames.playing, crop(expected.frame('playing'), 0, 160)), null);
    assert.notEqual(difference(ghosts.playing, ghosts.title), null, 'the ghost ran');
    assert.notEqual(
      difference(ghosts.playing, frames.playing),
      null,
      'the ghost is not the player',
    );
    assert.ok(ghosts.playing.black.some(Boolean), 'the ghost shows pixels');
    // Beside the screen, not over it, and smaller or as large.
    const [screen, ghost] = await page.evaluate(() =>
      ['lcd', 'ghost'].map((id) => document.getElementById(id).getBoundingClientRect().toJSON()),
    );
    assert.ok(ghost.left >= screen.right, `ghost at ${ghost.left}, screen ends at ${screen.right}`);
    assert.ok(ghost.width <= screen.width);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('the race control reloads with it; best races the run kept in the browser', async () => {
    const context = await browser.newContext();
    const { page, problems } = await openPage(context, `${withHeaders.base}?fresh`);
    assert.equal(await page.isHidden('#ghost-box'), true, 'no race, no ghost');
    // Without a kept run, `best` says so in one line and the game plays alone.
    await page.selectOption('#race', 'best');
    await waitReady(page);
    assert.match(page.url(), /[?&]race=best\b/);
    assert.match(await page.textContent('#status'), /no best run yet/);
    assert.equal(await page.evaluate(() => window.leapwick.ghost), null);
    // A finished game, kept as runs/best.txt, is in the storage after a reload.
    const route = readFileSync(path.join(root, 'data/routes/fastest.txt'), 'utf8');
    await page.evaluate((text) => {
      const FS = window.Module.FS;
      if (!FS.analyzePath('/data/runs').exists) FS.mkdir('/data/runs');
      FS.writeFile('/data/runs/best.txt', text);
      window.leapwick.saveData();
    }, route);
    await page.reload();
    await waitReady(page);
    await page.waitForFunction(() => window.leapwick.ghost !== null);
    assert.equal(await page.isVisible('#ghost'), true);
    assert.equal(await page.textContent('#ghost-name'), 'ghost: your best');
    await page.selectOption('#race', '');
    await waitReady(page);
    assert.doesNotMatch(page.url(), /race=/);
    assert.equal(await page.isHidden('#ghost-box'), true);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('a run sent as a link', () => {
  // A kept run of the shipped route as the program keeps one: its claims on top, its identity
  // this program's (--version's second line), its checksum the CRC-32 of every other byte.
  function keptRun() {
    const [first, second] = spawnSync(program, ['--version'], { encoding: 'utf8' }).stdout.split(
      '\n',
    );
    const header =
      '# A Leapwick run: from 1-1 to the end in 1:55.10 of handheld time.\n' +
      '# run-ms: 115100\n# start-level: 1\n' +
      `# identity: ${first}, ${second}\n` +
      '# assists: replayed 0, loads 0, rewinds 0, slow 0, frame-advance 0, fast-forward 0\n';
    const route = readFileSync(path.join(root, 'data/routes/fastest.txt'), 'utf8');
    const sum = crc32(Buffer.from(header + route))
      .toString(16)
      .padStart(8, '0');
    return `${header}# checksum: ${sum}\n${route}`;
  }
  function crc32(bytes) {
    let crc = ~0;
    for (const byte of bytes) {
      crc ^= byte;
      for (let k = 0; k < 8; ++k) crc = crc & 1 ? 0xedb88320 ^ (crc >>> 1) : crc >>> 1;
    }
    return ~crc >>> 0;
  }

  test('--link gives an address whose page races the run it holds', async () => {
    const text = keptRun();
    const file = path.join(scratch, 'kept-run.txt');
    writeFileSync(file, text);
    const verified = spawnSync(program, ['--verify', file], { encoding: 'utf8' });
    assert.equal(verified.status, 0, verified.stdout);
    const linked = spawnSync(
      program,
      ['--link', file, '--site', `${withHeaders.base}?clock=stepped`],
      { encoding: 'utf8' },
    );
    assert.equal(linked.status, 0, linked.stderr);
    const link = linked.stdout.trim();
    assert.match(link, /^http:\/\/127\.0\.0\.1:\d+\/\?clock=stepped#run=[\w-]+$/);
    // The ghost is the headless race of the same file.
    const steps = [
      [10, 'enter'],
      [20, 'enter'], // Start Game
      [300, 'shot', 'playing'],
    ];
    const expected = headless(scriptOf(steps), ['--race', file, '--until', '300']);
    const context = await browser.newContext();
    const { page, problems } = await openPage(context, link);
    await page.waitForFunction(() => window.leapwick.ghost !== null);
    assert.equal(await page.evaluate(() => window.leapwick.linkedRun()), text);
    assert.equal(await page.textContent('#ghost-name'), 'ghost: the run in the link');
    await playStepped(page, steps);
    const ghost = await canvasFrame(page, 'ghost', 'ghost');
    const shot = expected.frame('playing');
    const black = new Uint8Array(160 * shot.height);
    for (let y = 0; y < shot.height; ++y)
      for (let x = 0; x < 160; ++x) black[y * 160 + x] = shot.black[y * shot.width + 165 + x];
    assert.equal(difference(ghost, { width: 160, height: shot.height, black }), null);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a link whose run was changed, or that is no run, is refused and the game plays alone', async () => {
    const changed = keptRun().replace('# run-ms: 115100', '# run-ms: 100000');
    const cases = [
      [
        `#run=${deflateSync(Buffer.from(changed)).toString('base64url')}`,
        /run in the address is refused: its checksum does not hold/,
      ],
      ['#run=not-a-deflated-run', /run in the address cannot be read/],
    ];
    for (const [fragment, message] of cases) {
      const context = await browser.newContext();
      const { page, problems } = await openPage(
        context,
        `${withHeaders.base}?clock=stepped${fragment}`,
      );
      assert.match(await page.textContent('#status'), message);
      assert.equal(await page.evaluate(() => window.leapwick.ghost), null);
      await page.evaluate(() => window.leapwick.runUntil(200));
      assert.equal(await page.evaluate(() => window.leapwick.ghost), null);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  test('a run file imported races as a link; the kept best is exported as a file', async () => {
    const text = keptRun();
    const file = path.join(scratch, 'imported-run.txt');
    writeFileSync(file, text);
    const context = await browser.newContext({ acceptDownloads: true });
    const { page, problems } = await openPage(context, `${withHeaders.base}?fresh`);
    // No best yet: said in one line.
    await page.click('#export');
    assert.match(await page.textContent('#status'), /No best run yet/);
    await page.setInputFiles('#import', file);
    await page.waitForURL(/#run=/);
    await waitReady(page);
    await page.waitForFunction(() => window.leapwick.ghost !== null);
    assert.equal(await page.evaluate(() => window.leapwick.linkedRun()), text);
    // A best kept in the browser comes out as the same bytes.
    await page.evaluate((run) => {
      const FS = window.Module.FS;
      if (!FS.analyzePath('/data/runs').exists) FS.mkdir('/data/runs');
      FS.writeFile('/data/runs/best.txt', run);
    }, text);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export')]);
    assert.equal(download.suggestedFilename(), 'leapwick-best.txt');
    assert.equal(readFileSync(await download.path(), 'utf8'), text);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('on a phone', () => {
  const phone = {
    viewport: { width: 360, height: 640 },
    deviceScaleFactor: 2,
    isMobile: true,
    hasTouch: true,
  };
  // LEAPWICK_WEB_SHOTS names a folder for the phone pages' screenshots, to look at.
  const shots = process.env.LEAPWICK_WEB_SHOTS;

  for (const device of ['large', 'small']) {
    test(`the ${device} display fills the width at a whole scale, and the buttons work by touch`, async () => {
      const expected = headless(
        `${device === 'small' ? 'device small\n' : ''}` +
          '5 shot title\n10 click\n11 shot menu\n12 down\n13 shot menu-down\n' +
          '14 up\n15 shot menu-up\n',
        ['--until', '15'],
      );
      const context = await browser.newContext(phone);
      const page = await context.newPage();
      const problems = [];
      page.on('pageerror', (error) => problems.push(error.message));
      await page.goto(`${withHeaders.base}?clock=stepped&device=${device}`);
      await waitReady(page);
      await page.evaluate(() => window.leapwick.runUntil(5));
      // screenFrame reads the canvas back at its own whole scale of device pixels.
      assert.equal(difference(await screenFrame(page), expected.frame('title')), null, 'title');
      if (shots) await page.screenshot({ path: path.join(shots, `phone-${device}.png`) });

      const layout = await page.evaluate(() => {
        const canvas = document.getElementById('lcd');
        return {
          scrollWidth: document.documentElement.scrollWidth,
          pictureWidth: canvas.clientWidth,
          deviceScale: canvas.width / window.leapwick.frame.width,
          buttons: [...document.querySelectorAll('#buttons button')]
            .filter((b) => b.getClientRects().length > 0) // shown at this size
            .map((b) => {
              const r = b.getBoundingClientRect();
              return {
                input: b.dataset.input,
                label: b.textContent,
                left: r.left,
                right: r.right,
                width: r.width,
                height: r.height,
              };
            }),
        };
      });
      assert.ok(layout.scrollWidth <= 360, `the page is ${layout.scrollWidth} px wide`);
      // The largest whole scale that fits: one more LCD pixel step would not.
      const width = device === 'small' ? 132 : 160;
      assert.ok(
        layout.pictureWidth <= 360 - 36 && ((layout.deviceScale + 1) * width) / 2 > 360 - 36,
        `the picture is ${layout.pictureWidth} px at ${layout.deviceScale} device pixels`,
      );
      assert.equal(layout.buttons.length, 10);
      for (const b of layout.buttons) {
        assert.ok(b.width >= 48 && b.height >= 48, `${b.input}: ${b.width} x ${b.height}`);
        assert.ok(b.left >= 0 && b.right <= 360, `${b.input} lies outside the page`);
      }
      // A side-scroller's rolls: back to the left, forward to the right.
      const label = (what) => layout.buttons.find((b) => b.input === what).label;
      assert.match(label('up'), /^◀/);
      assert.match(label('down'), /^▶/);

      const taps = [
        [10, 'click', 'menu'],
        [12, 'down', 'menu-down'],
        [14, 'up', 'menu-up'],
      ];
      for (const [tick, what, shot] of taps) {
        await page.evaluate((t) => window.leapwick.runUntil(t), tick - 1);
        const posted = await page.evaluate(() => window.leapwick.posted);
        await page.tap(`button[data-input=${what}]`);
        await page.waitForFunction((n) => window.leapwick.posted > n, posted);
        await page.evaluate((t) => window.leapwick.runUntil(t), tick + 1);
        assert.equal(difference(await screenFrame(page), expected.frame(shot)), null, shot);
      }
      assert.deepEqual(problems, []);
      await context.close();
    });
  }
});

// A narrow window with a mouse and a keyboard: the list of keys shows, and it says which of the
// buttons it names the narrow layout leaves out.
describe('a narrow window', () => {
  test('the key list says that the clock buttons and the race controls are left out', async () => {
    const context = await browser.newContext();
    const { page, problems } = await openPage(context, `${withHeaders.base}?clock=stepped`);
    assert.equal(await page.isVisible('#narrow-keys'), false, 'wide: everything is there');
    assert.equal(await page.isVisible('button[data-input=frame]'), true);
    await page.setViewportSize({ width: 360, height: 740 });
    assert.equal(await page.isVisible('#keys'), true);
    assert.equal(await page.isVisible('#narrow-keys'), true);
    const said = await page.textContent('#narrow-keys');
    for (const [what, selector] of [
      ['Frame', 'button[data-input=frame]'],
      ['Step', 'button[data-input=step]'],
      ['Slower', 'button[data-input=slower]'],
      ['Fast', 'button[data-input=fast]'],
      ['Race', '#race-choice'],
      ['Import', '#import-choice'],
      ['Export', '#export'],
      ['Inputs', '#inputs-choice'],
    ]) {
      assert.equal(await page.isVisible(selector), false, `${what} is left out`);
      assert.match(said, new RegExp(`\\b${what}\\b`), `${what} is said`);
    }
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('the volume slider', () => {
  test('let go, it hands the arrow keys back to the game', async () => {
    const context = await browser.newContext();
    const { page, problems } = await openPage(context, `${withHeaders.base}?clock=stepped`);
    const slider = page.locator('#volume');
    assert.equal(await slider.inputValue(), '100');
    // A click at a third of its length: the volume follows, and the focus is let go.
    const box = await slider.boundingBox();
    await page.mouse.click(box.x + box.width / 3, box.y + box.height / 2);
    const volume = await page.evaluate(() => LeapwickAudio.volume());
    assert.ok(volume > 10 && volume < 60, `volume ${volume}`);
    assert.equal(await slider.inputValue(), String(volume));
    assert.notEqual(await page.evaluate(() => document.activeElement?.id), 'volume');
    const posted = await page.evaluate(() => window.leapwick.posted);
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => window.leapwick.posted), posted + 1);
    assert.equal(await slider.inputValue(), String(volume));
    assert.equal(await page.evaluate(() => LeapwickAudio.volume()), volume);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

// The page as an app on a phone's home screen: its manifest and icons, playing with the network
// gone once it has been visited, and a game controller.
describe('as an app', () => {
  // The title, the menu after a click, and the menu's highlight a roll down and a roll up.
  const menuScript =
    '5 shot title\n10 click\n11 shot menu\n12 down\n13 shot menu-down\n' +
    '14 up\n15 shot menu-up\n';

  test('the manifest names the page and icons that are there, at their sizes', async () => {
    const context = await browser.newContext();
    const { page, problems } = await openPage(context, withHeaders.base);
    const found = await page.evaluate(async () => {
      const link = document.querySelector('link[rel=manifest]');
      const manifest = await (await fetch(link.href)).json();
      const icons = [];
      for (const icon of manifest.icons) {
        const response = await fetch(new URL(icon.src, link.href));
        icons.push({
          ...icon,
          ok: response.ok,
          bytes: [...new Uint8Array(await response.arrayBuffer())],
        });
      }
      return { manifest, icons };
    });
    assert.equal(found.manifest.name, 'Leapwick');
    assert.equal(found.manifest.display, 'standalone');
    assert.equal(found.manifest.start_url, './');
    assert.ok(found.icons.some((icon) => icon.purpose === 'maskable'));
    for (const icon of found.icons) {
      assert.ok(icon.ok, icon.src);
      const png = readPng(Uint8Array.from(icon.bytes));
      assert.equal(`${png.width}x${png.height}`, icon.sizes, icon.src);
      // One bit: every pixel the LCD's pale or its dark.
      const colours = new Set();
      for (let i = 0; i < png.rgb.length; i += 3)
        colours.add((png.rgb[i] << 16) | (png.rgb[i + 1] << 8) | png.rgb[i + 2]);
      assert.deepEqual(
        [...colours].sort((a, b) => a - b),
        [0x232a1e, 0xc7cfa8],
        icon.src,
      );
    }
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('once visited, the page reloads and plays with its server gone', async () => {
    const expected = headless(menuScript, ['--until', '15']);
    const server = await startServer(site, 0);
    const base = `http://127.0.0.1:${server.address().port}/`;
    const context = await browser.newContext();
    const { page, problems } = await openPage(context, `${base}?clock=stepped`);
    // Every file kept before the network goes.
    await page.waitForFunction(
      async () => {
        const registration = await navigator.serviceWorker.ready;
        return (
          registration.active?.state === 'activated' &&
          (await caches.match('leapwick.wasm')) !== undefined
        );
      },
      null,
      { polling: 100, timeout: 30000 },
    );
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
    await assert.rejects(fetch(base), 'the server is gone');

    await page.reload();
    await waitReady(page);
    await page.evaluate(() => window.leapwick.runUntil(5));
    assert.equal(difference(await screenFrame(page), expected.frame('title')), null, 'title');
    await page.evaluate(() => window.leapwick.runUntil(9));
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.leapwick.posted > 0);
    await page.evaluate(() => window.leapwick.runUntil(11));
    assert.equal(difference(await screenFrame(page), expected.frame('menu')), null, 'menu');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a game controller clicks and rolls as in the window: A, the d-pad and the stick', async () => {
    const expected = headless(menuScript, ['--until', '15']);
    const context = await browser.newContext();
    // A controller of the standard mapping whose buttons and stick the test moves.
    await context.addInitScript(() => {
      const pad = {
        index: 0,
        id: 'test pad',
        connected: true,
        mapping: 'standard',
        axes: [0, 0, 0, 0],
        buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })),
      };
      window.testPad = pad;
      navigator.getGamepads = () => [pad, null, null, null];
    });
    const { page, problems } = await openPage(context, `${withHeaders.base}?clock=stepped`);
    await page.evaluate(() => {
      const event = new Event('gamepadconnected');
      event.gamepad = window.testPad;
      window.dispatchEvent(event);
    });
    await page.evaluate(() => window.leapwick.runUntil(5));
    assert.equal(difference(await screenFrame(page), expected.frame('title')), null, 'title');
    // Each a press, seen by the page's poll, and a release; the handheld one tick on.
    const setPad = (change, down) =>
      page.evaluate(
        ([c, d]) => {
          if (c.button !== undefined) window.testPad.buttons[c.button].pressed = d;
          else window.testPad.axes[c.axis] = d ? c.value : 0;
        },
        [change, down],
      );
    const moves = [
      [10, { button: 0 }, 'menu'],
      [12, { button: 13 }, 'menu-down'],
      [14, { axis: 1, value: -0.9 }, 'menu-up'],
    ];
    for (const [tick, change, shot] of moves) {
      await page.evaluate((t) => window.leapwick.runUntil(t), tick - 1);
      const posted = await page.evaluate(() => window.leapwick.posted);
      await setPad(change, true);
      await page.waitForFunction((n) => window.leapwick.posted > n, posted);
      await setPad(change, false);
      await page.evaluate((t) => window.leapwick.runUntil(t), tick + 1);
      assert.equal(difference(await screenFrame(page), expected.frame(shot)), null, shot);
    }
    // Start is P and Back is Escape, one key a press.
    const posted = await page.evaluate(() => window.leapwick.posted);
    for (const [i, button] of [9, 8].entries()) {
      await setPad({ button }, true);
      await page.waitForFunction((n) => window.leapwick.posted > n, posted + i);
      await setPad({ button }, false);
    }
    assert.equal(await page.evaluate(() => window.leapwick.posted), posted + 2);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

// What the player has played is kept or the page says it is not: one tab keeps the handheld and
// a second plays one of its own that it keeps nowhere; a stored session the host sets aside and
// a storage that is full are said on the page, not only in the console.
describe("a player's progress", () => {
  const base = () => withHeaders.base;
  const stored = storedFile;
  const statusText = (page) => page.textContent('#status');
  async function showing(page, want, what) {
    const deadline = Date.now() + 10000;
    for (;;) {
      const why = difference(await screenFrame(page), want);
      if (why === null) return;
      if (Date.now() > deadline) assert.fail(`waiting for ${what}: ${why}`);
      await page.waitForTimeout(50);
    }
  }
  // Carries out a command of the page; the note it leaves.
  async function command(page, key) {
    const done = await page.evaluate(() => window.leapwick.commandsDone);
    await page.keyboard.press(key);
    await page.waitForFunction((n) => window.leapwick.commandsDone > n, done);
    return page.evaluate(() => window.leapwick.message);
  }
  let frames;
  before(() => {
    frames = headless('1 shot title\n10 click\n20 shot menu\n').frame;
  });

  test('a second tab plays a fresh handheld that is kept nowhere, and the first keeps its own', async () => {
    const context = await browser.newContext();
    const first = await openPage(context, base());
    await showing(first.page, frames('title'), 'the title');
    await first.page.keyboard.press('Enter');
    await showing(first.page, frames('menu'), 'the menu');
    await first.page.keyboard.press('Enter'); // Start Game
    await until(async () => (await stored(first.page, 'session.lws')) !== null, 'the session');

    const second = await openPage(context, base());
    assert.match(
      await statusText(second.page),
      /^The handheld is in use in another tab: this one plays a fresh handheld that is not kept\.$/,
    );
    await showing(second.page, frames('title'), 'a fresh handheld');
    await second.page.keyboard.press('Enter');
    await showing(second.page, frames('menu'), "the second tab's menu");
    assert.equal(await command(second.page, 'F2'), 'saved in slot 1, for this tab only');
    assert.equal(await stored(second.page, 'slot-1.lws'), null);

    await first.page.close();
    const kept = await stored(second.page, 'session.lws');
    assert.notEqual(kept, null);
    await second.page.keyboard.press('ArrowDown');
    await second.page.evaluate(() => window.leapwick.saveData());
    assert.equal(await stored(second.page, 'session.lws'), kept, "the first tab's session stays");
    await second.page.close();

    // Both gone, the next tab wakes the first one's game.
    const third = await openPage(context, base());
    await third.page.waitForTimeout(300);
    const woken = await screenFrame(third.page);
    assert.notEqual(difference(woken, frames('title')), null, 'not a fresh handheld');
    assert.notEqual(difference(woken, frames('menu')), null, "not the second tab's menu");
    assert.equal(await statusText(third.page), '');
    assert.deepEqual([...first.problems, ...second.problems, ...third.problems], []);
    await context.close();
  });

  test('a stored session that cannot be woken is said on the page and set aside, every one kept', async () => {
    const context = await browser.newContext();
    // A stepped page keeps no session of its own to write over the damaged one.
    const { page, problems } = await openPage(context, `${base()}?clock=stepped`);
    const damaged = ['not a session', 'nor this one'];
    for (const [i, text] of damaged.entries()) {
      await storeFile(page, 'session.lws', btoa(text));
      await page.goto(base());
      await waitReady(page);
      await showing(page, frames('title'), 'a fresh handheld');
      const aside = i === 0 ? 'session.lws.damaged' : `session.lws.damaged.${i}`;
      assert.match(
        await statusText(page),
        new RegExp(
          `^Session\\.lws: .*set aside as ${aside.replaceAll('.', '\\.')}; the handheld starts afresh$`,
        ),
      );
      await until(async () => (await stored(page, aside)) === btoa(text), `${aside} kept`);
      await page.goto(`${base()}?clock=stepped`);
      await waitReady(page);
    }
    // Both still there, the first not written over by the second.
    assert.equal(await stored(page, 'session.lws.damaged'), btoa(damaged[0]));
    assert.equal(await stored(page, 'session.lws.damaged.1'), btoa(damaged[1]));
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('with the storage full a save says it is not kept, and the next visit says what it woke', async () => {
    const context = await browser.newContext();
    const { page, problems } = await openPage(context, base());
    await until(async () => (await stored(page, 'session.lws')) !== null, 'the session');
    await page.evaluate(() => {
      IDBObjectStore.prototype.put = function () {
        throw new DOMException('the quota is used up', 'QuotaExceededError');
      };
    });
    assert.equal(await command(page, 'F2'), "slot 1 is not kept: the browser's storage is full");
    assert.equal(
      await page.textContent('#note'),
      "Slot 1 is not kept: the browser's storage is full",
    );
    assert.equal(await stored(page, 'slot-1.lws'), null);

    // Played on, the session changes and cannot be kept either.
    await page.keyboard.press('Enter');
    await showing(page, frames('menu'), 'the menu');
    await page.waitForFunction(() => localStorage.getItem('leapwick:behind:session.lws'));
    assert.match(
      await statusText(page),
      /Cannot keep .*session\.lws.* in the browser's storage: the browser's storage is full\./,
    );

    // The tab closed and the site opened again in another: the warning is still there.
    await page.close();
    const next = await openPage(context, base());
    assert.match(
      await statusText(next.page),
      /^The handheld wakes as it was kept at .+: the play after it was not kept \(the browser's storage was full\)\.$/,
    );
    await showing(next.page, frames('title'), 'the session kept before the storage was full');
    // With room again the play goes on and is kept, and the mark goes.
    await next.page.keyboard.press('Enter');
    await next.page.waitForFunction(
      () =>
        sessionStorage.getItem('leapwick:behind:session.lws') === null &&
        localStorage.getItem('leapwick:behind:session.lws') === null,
    );
    assert.deepEqual([...problems, ...next.problems], []);
    await context.close();
  });

  test("a file far over localStorage's five million characters a key is kept whole", async () => {
    // 73 hours of play make a session of about 4 MB; this one is 12 MB, kept and read back.
    const context = await browser.newContext();
    const { page, problems } = await openPage(context, `${base()}?fresh`);
    const size = 12 << 20;
    const sum = (bytes) => bytes.reduce((a, b, i) => (a + b * ((i % 251) + 1)) % 1000000007, 0);
    const written = await page.evaluate(
      async ([size, sumText]) => {
        const sum = new Function(`return ${sumText}`)();
        const bytes = new Uint8Array(size);
        for (let i = 0; i < size; ++i) bytes[i] = (i * 2654435761) >>> 24;
        window.Module.FS.writeFile('/data/slot-4.lws', bytes);
        const unkept = await window.leapwick.saveData();
        return { unkept: [...unkept], sum: sum(bytes) };
      },
      [size, sum.toString()],
    );
    assert.deepEqual(written.unkept, []);
    await page.close();
    const next = await openPage(context, `${base()}?fresh`);
    const read = await next.page.evaluate(
      ([sumText]) => {
        const bytes = window.Module.FS.readFile('/data/slot-4.lws');
        return { length: bytes.length, sum: new Function(`return ${sumText}`)()(bytes) };
      },
      [sum.toString()],
    );
    assert.deepEqual(read, { length: size, sum: written.sum });
    assert.deepEqual([...problems, ...next.problems], []);
    await context.close();
  });
});
