// The page around the web host: it boots the module with the options of the address, draws the
// LCD when the device's display changed (and a race's ghost beside it), turns keys, the wheel and the on-screen buttons into
// device input, plays the speaker, keeps the record databases in the browser's storage, and saves,
// loads and rewinds the handheld's state.
'use strict';

(() => {
  const kDataDir = '/data';
  const kPale = [0xc7, 0xcf, 0xa8]; // the desktop window's LCD colours
  const kDark = [0x23, 0x2a, 0x1e];
  const kGhostDark = [0x7d, 0x85, 0x69]; // the ghost's dark pixels: a grey, as in the window
  const kGhostGap = 8; // px between the two screens (#screen's gap)
  const kNarrowPage = 520; // a phone: the ghost goes under the screen (leapwick.css's breakpoint)
  // The runs a page can race (race_files.h): the shipped routes and the player's best.
  const kRaces = ['fastest', 'fastest-1-1', 'fastest-1-2', 'fastest-1-3', 'best'];
  const kRollRepeatMs = 50; // a held roll repeats this often, starting at once
  const kWheelPixelsPerRoll = 100; // one notch of a usual mouse wheel
  const kNoteMs = 3000; // how long a command's answer stays in the status line
  // One handheld has one state: the tab that holds this lock keeps it in the browser's storage.
  const kLockName = 'leapwick-handheld';
  const kLockWaitMs = 1000; // a reloaded tab's old document may hold it a moment longer
  const Input = { RollDown: 0, RollUp: 1, Click: 2, Key: 3, Home: 4 };
  // The host's commands, through the same ring as the input so that they keep its order.
  const Command = {
    Save: 5,
    Load: 6,
    RewindStep: 7,
    RewindEnd: 8,
    FrameAdvance: 9,
    NextFrame: 10,
    Slower: 11,
    FastForward: 12,
  };

  const params = new URLSearchParams(location.search);
  const deviceName = params.get('device') === 'small' ? 'small' : 'large';
  // ?clock=stepped: the virtual clock, advanced by leapwick.runUntil (for tests); silent.
  const stepped = params.get('clock') === 'stepped';
  // ?race=fastest, ?race=best...: a ghost of that run plays beside the screen.
  const race = kRaces.includes(params.get('race')) ? params.get('race') : '';
  // #run=DATA: a run sent as an address (leapwick --link): its file deflated, in base64url. The
  // host checks its checksum and identity before it races it.
  const kLinkPrefix = '#run=';
  const kLinkedRunFile = '/linked-run.txt'; // outside the kept data: a link is not stored
  const kMaxRunBytes = 4 << 20;
  let linkedRun = null; // its text once read

  const status = document.getElementById('status');
  const canvas = document.getElementById('lcd');
  const context = canvas.getContext('2d', { alpha: false });
  const picture = document.createElement('canvas'); // the LCD at 1:1, scaled onto `canvas`
  const pictureContext = picture.getContext('2d', { alpha: false });
  let image = null;
  let scale = 1;
  // The race's ghost: its canvas, its picture at 1:1, and what was last drawn of it.
  const ghostBox = document.getElementById('ghost-box');
  const ghostCanvas = document.getElementById('ghost');
  const ghostContext = ghostCanvas.getContext('2d', { alpha: false });
  const ghostPicture = document.createElement('canvas');
  const ghostPictureContext = ghostPicture.getContext('2d', { alpha: false });
  let ghostImage = null;
  let ghostSerial = 0;
  let drawnSerial = 0;
  let tonesSeen = 0;
  let ready = false;
  let messageSerial = 0;
  let generation = 0;
  let realTime = true;

  function say(text) {
    status.textContent = text;
    status.hidden = text === '';
    fit();
  }
  // What the player must know for the whole visit (the host's warnings, storage that fails): one
  // line each under the picture.
  const notices = [];
  function tell(text) {
    notices.push(text.charAt(0).toUpperCase() + text.slice(1));
    say(notices.join(' '));
  }
  // The latest trouble after them, in place of the one before.
  function sayNow(text) {
    say([...notices, text].join(' '));
  }
  // A command's answer, for a few seconds, over the top of the screen: coming and going, it
  // moves nothing and never costs the picture a scale.
  const noteLine = document.getElementById('note');
  let noteTimer = null;
  function note(text) {
    noteLine.textContent = text;
    noteLine.hidden = false;
    clearTimeout(noteTimer);
    noteTimer = setTimeout(() => {
      noteLine.hidden = true;
    }, kNoteMs);
  }

  // The data folder's files (the record databases, the sleeping handheld, the slots, the kept
  // runs) in the browser's IndexedDB, one record each under its name: read in before the module
  // starts, written back whenever a file changed. IndexedDB takes a file of any size the quota
  // allows, where localStorage stops at about five million characters a key. Pages before it kept
  // each file as base64 in localStorage: those are moved over once, on the first visit.
  const kDatabase = 'leapwick';
  const kFiles = 'files';
  const kOldPrefix = 'leapwick:data:';
  const kAsidePrefix = 'leapwick:damaged:'; // an old value that was no base64, kept as it was
  let database = null;
  const stored = new Map(); // name: the bytes last written for it
  let storageWarning = '';
  let keeping = true; // false: another tab holds the handheld, and this one writes nothing
  const sessionName = deviceName === 'small' ? 'session-small.lws' : 'session.lws';
  const isSession = (name) => /^session(-small)?\.lws$/.test(name);
  const isDataName = (name) => /^(runs\/)?[\w.-]+$/.test(name);
  function decode(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }
  function sameBytes(a, b) {
    if (a === undefined || a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }
  const settled = (request) =>
    new Promise((resolve, reject) => {
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  const committed = (transaction) =>
    new Promise((resolve, reject) => {
      transaction.oncomplete = () => resolve();
      transaction.onabort = () =>
        reject(transaction.error ?? new DOMException('the write was cut off', 'AbortError'));
    });
  function openDatabase() {
    const opening = indexedDB.open(kDatabase, 1);
    opening.onupgradeneeded = () => opening.result.createObjectStore(kFiles);
    return settled(opening);
  }
  // Every stored file; one that is not bytes (not written by this page) is said and left out, and
  // stays where it is until the file of that name is written.
  async function readDatabase() {
    const files = new Map();
    const store = database.transaction(kFiles, 'readonly').objectStore(kFiles);
    const [names, values] = await Promise.all([
      settled(store.getAllKeys()),
      settled(store.getAll()),
    ]);
    names.forEach((name, i) => {
      if (typeof name !== 'string' || !isDataName(name)) return;
      if (values[i] instanceof Uint8Array) files.set(name, values[i]);
      else tell(`The stored ${name} is not a file: it is left out.`);
    });
    return files;
  }
  // The files of an older page, moved from localStorage into the database once they are safely
  // there. A value that is no base64 is said and set aside under a key of its own, never
  // overwritten; a file the database already holds is newer than the old copy.
  async function moveOldStorage(files) {
    let old;
    try {
      old = Object.keys(localStorage).filter((key) => key.startsWith(kOldPrefix));
    } catch {
      return;
    }
    const moved = [];
    for (const key of old) {
      const name = key.slice(kOldPrefix.length);
      if (!isDataName(name)) continue;
      if (files.has(name)) {
        moved.push(key);
        continue;
      }
      const value = localStorage.getItem(key);
      let bytes;
      try {
        bytes = decode(value);
      } catch {
        tell(
          `The stored ${name} is damaged (not base64): it is set aside in the browser's ` +
            `storage as ${kAsidePrefix}${name}, and the game goes on without it.`,
        );
        if (!keeping) continue;
        try {
          localStorage.setItem(kAsidePrefix + name, value);
          localStorage.removeItem(key);
        } catch {} // no room for the copy: it stays under its old key, still untouched
        continue;
      }
      files.set(name, bytes);
      moved.push(key);
    }
    if (!keeping || database === null || moved.length === 0) return;
    const transaction = database.transaction(kFiles, 'readwrite');
    const store = transaction.objectStore(kFiles);
    for (const key of moved) {
      const name = key.slice(kOldPrefix.length);
      store.put(files.get(name), name);
    }
    try {
      await committed(transaction);
    } catch {
      return; // not moved (the storage is full?): the old copies stay and are read next time
    }
    for (const key of moved) localStorage.removeItem(key);
  }
  // Read before the module starts, so that its preRun finds every file.
  async function readStorage() {
    let files = new Map();
    try {
      database = await openDatabase();
      files = await readDatabase();
    } catch (error) {
      // Storage switched off (some private windows): the game runs, and forgets at the end.
      database = null;
      storageWarning = `The browser's storage is not available, so options will not be kept (${error?.message ?? error}).`;
    }
    await moveOldStorage(files);
    return files;
  }
  let readFiles = new Map();
  function loadData(FS) {
    FS.mkdir(kDataDir);
    for (const [name, bytes] of readFiles) {
      if (name.startsWith('runs/') && !FS.analyzePath(`${kDataDir}/runs`).exists)
        FS.mkdir(`${kDataDir}/runs`);
      FS.writeFile(`${kDataDir}/${name}`, bytes);
      stored.set(name, bytes);
    }
    if (storageWarning !== '') say(storageWarning);
    else if (keeping && !stepped && !params.has('fresh')) sayIfBehind();
  }
  // A session the storage could not take: the one that wakes is older than the play the player
  // remembers, and the page says so, on this visit or a later one (the mark is in localStorage,
  // which the files no longer fill; sessionStorage only where that refuses it).
  const kBehindPrefix = 'leapwick:behind:';
  function behindSince() {
    for (const storage of ['localStorage', 'sessionStorage']) {
      try {
        const value = window[storage].getItem(kBehindPrefix + sessionName);
        if (value !== null) return Number(value);
      } catch {}
    }
    return null;
  }
  function sayIfBehind() {
    const since = behindSince();
    if (since === null) return;
    const full = "the browser's storage was full";
    if (stored.has(sessionName)) {
      // The time is known when this page kept it before the storage filled up.
      const when = since > 0 ? `at ${new Date(since).toLocaleTimeString()}` : 'last';
      tell(`The handheld wakes as it was kept ${when}: the play after it was not kept (${full}).`);
    } else {
      tell(`The last play was not kept (${full}): the handheld starts afresh.`);
    }
  }
  const keptAt = new Map();
  let troubleSaid = false;
  function markBehind(name) {
    const value = String(keptAt.get(name) ?? 0);
    for (const storage of ['localStorage', 'sessionStorage']) {
      try {
        if (window[storage].getItem(kBehindPrefix + name) === null)
          window[storage].setItem(kBehindPrefix + name, value);
        return;
      } catch {}
    }
  }
  function clearBehind(name) {
    for (const storage of ['localStorage', 'sessionStorage']) {
      try {
        window[storage].removeItem(kBehindPrefix + name);
      } catch {}
    }
  }
  // One file written, or removed (bytes null), in a transaction of its own: a file too large for
  // the quota leaves the others kept. Resolves with the reason it was not kept, or null.
  async function writeFile(name, bytes) {
    try {
      const transaction = database.transaction(kFiles, 'readwrite');
      const store = transaction.objectStore(kFiles);
      if (bytes === null) store.delete(name);
      else store.put(bytes, name);
      transaction.commit?.(); // at once: the page may be going away
      await committed(transaction);
      return null;
    } catch (error) {
      return error?.name === 'QuotaExceededError'
        ? "the browser's storage is full"
        : (error?.message ?? String(error));
    }
  }
  // Writes the changed files into the browser's storage; resolves with the names it could not
  // keep, each with its reason. What it writes is chosen at once, so a page going away has its
  // last files on their way.
  function saveData() {
    const unkept = new Map();
    const FS = window.Module && window.Module.FS;
    if (!FS || !keeping || database === null) return Promise.resolve(unkept);
    let names;
    try {
      // Every damaged file the device set aside is kept too (NAME.damaged, NAME.damaged.1, ...):
      // nothing is lost. The sleeping handheld's session too, so that the next visit wakes it.
      names = FS.readdir(kDataDir).filter((n) => /\.(db|lws)(\.damaged(\.\d+)?)?$/.test(n));
    } catch {
      return Promise.resolve(unkept);
    }
    // The finished games, runs/best.txt among them: what ?race=best races on the next visit.
    try {
      for (const n of FS.readdir(`${kDataDir}/runs`))
        if (/^[\w.-]+\.txt$/.test(n)) names.push(`runs/${n}`);
    } catch {}
    const writes = [];
    for (const name of names) {
      const bytes = FS.readFile(`${kDataDir}/${name}`);
      if (sameBytes(stored.get(name), bytes)) continue;
      stored.set(name, bytes);
      writes.push(
        writeFile(name, bytes).then((why) => {
          if (why === null) {
            if (isSession(name)) {
              keptAt.set(name, Date.now());
              clearBehind(name);
            }
            return;
          }
          // Tried again at the next round, unless a newer write took its place meanwhile.
          if (stored.get(name) === bytes) stored.delete(name);
          unkept.set(name, why);
          if (isSession(name)) markBehind(name);
        }),
      );
    }
    for (const name of [...stored.keys()]) {
      if (names.includes(name)) continue;
      stored.delete(name);
      writes.push(writeFile(name, null));
    }
    return Promise.all(writes).then(() => {
      // Every file that is not kept, said until all are.
      if (unkept.size > 0) {
        const [why] = unkept.values();
        sayNow(`Cannot keep ${[...unkept.keys()].join(', ')} in the browser's storage: ${why}.`);
      } else if (troubleSaid && writes.length > 0) {
        say(notices.join(' '));
      }
      if (writes.length > 0) troubleSaid = unkept.size > 0;
      return unkept;
    });
  }

  // Integer scaling in device pixels, so each LCD pixel is a whole square on any screen; only a
  // window narrower than the LCD's own pixels gets a smaller, uneven picture, so that the page
  // never scrolls sideways.
  function fit() {
    if (image === null) return;
    const ratio = window.devicePixelRatio || 1;
    const screen = document.getElementById('screen');
    const racing = ghostImage !== null;
    // A race on a phone: the ghost under the screen, else beside it.
    const below = racing && window.innerWidth <= kNarrowPage;
    screen.classList.toggle('below', below);
    const bezel = canvas.offsetWidth - canvas.clientWidth; // the canvas's border, both sides
    const wide = screen.clientWidth - 16 - bezel; // 8 px of padding each side
    // The height of everything but the picture stays; the picture takes what the window leaves.
    let rest = document.body.getBoundingClientRect().height - canvas.clientHeight;
    // The ghost's frame and caption, in CSS pixels; under the screen its height is the picture's.
    const ghostBezel = racing ? ghostCanvas.offsetWidth - ghostCanvas.clientWidth : 0;
    const ghostExtra = racing ? ghostBox.offsetHeight - ghostCanvas.clientHeight : 0;
    if (below) rest -= ghostBox.offsetHeight + kGhostGap;
    const room = window.innerHeight - rest - 8;
    const fits = Math.min((wide * ratio) / image.width, (room * ratio) / image.height);
    scale = Math.max(1, Math.floor(fits));
    // The ghost at the same scale up to 2x, one smaller above, as the window draws it.
    const ghostScaleOf = (s) => (s > 2 ? s - 1 : s);
    // Both screens' width in device pixels, and whether they fit at the player's scale `s`.
    const bothWidth = (s) =>
      below
        ? Math.max(
            s * image.width,
            ghostScaleOf(s) * ghostImage.width + (ghostBezel - bezel) * ratio,
          )
        : s * image.width + ghostScaleOf(s) * ghostImage.width + (ghostBezel + kGhostGap) * ratio;
    const bothFit = (s) =>
      bothWidth(s) <= wide * ratio &&
      (below
        ? s * image.height + ghostScaleOf(s) * ghostImage.height + (ghostExtra + kGhostGap) * ratio
        : Math.max(s * image.height, ghostScaleOf(s) * ghostImage.height + ghostExtra * ratio)) <=
        room * ratio;
    if (racing) while (scale > 1 && !bothFit(scale)) --scale;
    canvas.width = image.width * scale;
    canvas.height = image.height * scale;
    const needed = racing ? bothWidth(scale) : canvas.width;
    const shrink = wide * ratio < needed ? (wide * ratio) / needed : 1;
    canvas.style.width = `${(canvas.width * shrink) / ratio}px`;
    canvas.style.height = `${(canvas.height * shrink) / ratio}px`;
    if (racing) {
      const ghostScale = ghostScaleOf(scale);
      ghostCanvas.width = ghostImage.width * ghostScale;
      ghostCanvas.height = ghostImage.height * ghostScale;
      ghostCanvas.style.width = `${(ghostCanvas.width * shrink) / ratio}px`;
      ghostCanvas.style.height = `${(ghostCanvas.height * shrink) / ratio}px`;
    }
    paint();
  }
  function paint() {
    if (image === null) return;
    context.imageSmoothingEnabled = false;
    context.drawImage(picture, 0, 0, canvas.width, canvas.height);
    if (ghostImage === null) return;
    ghostContext.imageSmoothingEnabled = false;
    ghostContext.drawImage(ghostPicture, 0, 0, ghostCanvas.width, ghostCanvas.height);
  }

  // A frame is taken when its serial moved on.
  function readFrame() {
    const serial = Module._leapwick_frame_serial();
    if (serial === drawnSerial) return;
    const width = Module._leapwick_frame_width();
    const height = Module._leapwick_frame_height();
    const at = Module._leapwick_frame_pixels();
    const bits = Module.HEAPU8.slice(at, at + width * height);
    showBits(width, height, bits);
    drawnSerial = serial;
    api.frame = { serial, width, height, bits };
  }

  function showBits(width, height, bits) {
    if (image === null || image.width !== width || image.height !== height) {
      image = new ImageData(width, height);
      picture.width = width;
      picture.height = height;
      fit();
    }
    colour(image, bits, kDark);
    pictureContext.putImageData(image, 0, 0);
    paint();
  }
  function colour(target, bits, dark) {
    const rgba = target.data;
    for (let i = 0; i < target.width * target.height; ++i) {
      const c = bits[i] ? dark : kPale;
      rgba[4 * i] = c[0];
      rgba[4 * i + 1] = c[1];
      rgba[4 * i + 2] = c[2];
      rgba[4 * i + 3] = 255;
    }
  }

  // The ghost's picture, taken like a frame; the first one shows its screen.
  function readGhost() {
    const serial = Module._leapwick_ghost_serial();
    if (serial === ghostSerial) return;
    const width = Module._leapwick_ghost_width();
    const height = Module._leapwick_ghost_height();
    const at = Module._leapwick_ghost_pixels();
    const bits = Module.HEAPU8.slice(at, at + width * height);
    ghostSerial = serial;
    if (ghostImage === null || ghostImage.width !== width || ghostImage.height !== height) {
      ghostImage = new ImageData(width, height);
      ghostPicture.width = width;
      ghostPicture.height = height;
      ghostBox.hidden = false;
      fit();
    }
    colour(ghostImage, bits, kGhostDark);
    ghostPictureContext.putImageData(ghostImage, 0, 0);
    paint();
    api.ghost = { serial, width, height, bits };
  }

  function readTones() {
    const count = Module._leapwick_tone_count();
    if (count - tonesSeen > 256) tonesSeen = count - 256; // fell behind: the ring kept these
    for (; tonesSeen < count; ++tonesSeen) {
      const at = Module._leapwick_tone(tonesSeen) >> 2;
      const t = Module.HEAP32.subarray(at, at + 5);
      if (stepped) api.tones.push(Array.from(t));
      else if (realTime) LeapwickAudio.play(t[0], t[1], t[2], t[3], t[4]);
    }
  }

  // The host calls this at the end of a step when a frame or a tone was published: tones go to the speaker at
  // once, the picture at the next display refresh. Nothing runs while nothing changes.
  let drawPending = false;
  function changed() {
    if (!ready) return;
    // A load or a rewind: the device's clock jumped, so its tones are placed afresh.
    const nextGeneration = Module._leapwick_generation();
    if (nextGeneration !== generation) {
      generation = nextGeneration;
      if (!stepped) LeapwickAudio.resync();
    }
    // Slow, fast or stepped play is silent; back at real time its tones are placed afresh.
    const nowReal = Module._leapwick_real_time() !== 0;
    if (nowReal !== realTime) {
      realTime = nowReal;
      if (realTime && !stepped) LeapwickAudio.resync();
    }
    readTones();
    readInputs();
    // The count first: the answers it counts are then published too.
    const done = Module._leapwick_commands_done();
    const answered = readMessage();
    // Published in order, each once its answer is shown (a saved slot's, after the write).
    answers = answers
      .then(() => answered)
      .then(() => {
        api.commandsDone = Math.max(api.commandsDone, done);
      });
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(() => {
      drawPending = false;
      readFrame();
      readGhost();
    });
  }

  // The host runs on this thread: it is stepped at once after input or a command, and otherwise
  // when it says its next event is due (a tenth of a second at most).
  let pumpTimer = null;
  function pump() {
    pumpTimer = null;
    const wait = Module._leapwick_step();
    pumpTimer = setTimeout(pump, wait);
  }
  function pumpSoon() {
    if (!ready) return;
    clearTimeout(pumpTimer);
    pumpTimer = setTimeout(pump, 0);
  }

  function post(kind, character = 0) {
    if (!ready) return;
    Module._leapwick_post(kind, character);
    pumpSoon();
    ++api.posted;
  }

  // The host's answer to a command: taken when its serial moved on, like a frame.
  let answers = Promise.resolve();
  async function readMessage() {
    const serial = Module._leapwick_message_serial();
    if (serial === messageSerial) return;
    const at = Module._leapwick_message();
    let end = at;
    while (Module.HEAPU8[end] !== 0) ++end;
    const text = new TextDecoder().decode(Module.HEAPU8.slice(at, end));
    messageSerial = serial;
    // A saved slot goes into the browser's storage at once, not at the next round; the note says
    // only what was kept.
    const unkept = await saveData();
    let said = text;
    const saved = /^saved in slot (\d+)$/.exec(text);
    if (saved && !keeping) {
      said = `${text}, for this tab only`;
    } else if (saved) {
      const slotFile = new RegExp(`^slot-(small-)?${saved[1]}\\.lws$`);
      const failed = [...unkept].find(([name]) => slotFile.test(name));
      if (failed) said = `slot ${saved[1]} is not kept: ${failed[1]}`;
    }
    api.message = said;
    note(said.charAt(0).toUpperCase() + said.slice(1));
  }

  // The input display under the screen, on its checkbox; and the sound only at real time.
  const inputsLine = document.getElementById('inputs');
  let inputsSerial = 0;
  function readInputs() {
    const serial = Module._leapwick_inputs_serial();
    if (serial === inputsSerial) return;
    const at = Module._leapwick_inputs();
    let end = at;
    while (Module.HEAPU8[end] !== 0) ++end;
    const text = new TextDecoder().decode(Module.HEAPU8.slice(at, end));
    inputsSerial = serial;
    api.inputs = text;
    inputsLine.textContent = text === '' ? '\u00a0' : text; // the line keeps its height
  }
  // Fast forward lasts while any of its sources is held, like a rewind.
  const fast = new Set();
  function pressFast(source) {
    if (fast.has(source)) return;
    fast.add(source);
    if (fast.size === 1) command(Command.FastForward, 1);
  }
  function releaseFast(source) {
    if (!fast.delete(source) || fast.size > 0) return;
    command(Command.FastForward, 0);
  }

  // Slots and rewind. The slot chosen is shown on its button; Save and Load act on it.
  let slot = 1;
  function command(kind, value = 0) {
    if (!ready) return;
    Module._leapwick_post(kind, value);
    pumpSoon();
    ++api.commands;
  }
  function chooseSlot(step) {
    // As many slots as the host keeps.
    const slots = Module._leapwick_slot_count();
    slot = ((slot - 1 + step + slots) % slots) + 1;
    const button = document.querySelector('#buttons button[data-input=slot]');
    button.textContent = `Slot ${slot}`;
    note(`Slot ${slot} chosen`);
  }
  // A held rewind: held while any of its sources stays down (the host steps it back a second
  // every quarter second); when the last goes up, play goes on from there. In stepped time the
  // host's clock stands, so a press is one step.
  const rewinding = new Set();
  function pressRewind(source) {
    if (rewinding.has(source)) return;
    rewinding.add(source);
    releaseRolls();
    if (rewinding.size === 1) command(Command.RewindStep);
  }
  function releaseRewind(source) {
    if (!rewinding.delete(source) || rewinding.size > 0) return;
    command(Command.RewindEnd);
  }

  // Held rolls: the first at once, then one every 50 ms while the source stays down; when
  // several are held, the one pressed last rolls.
  const held = [];
  let repeatTimer = null;
  function pressRoll(source, kind) {
    if (held.some((h) => h.source === source)) return;
    post(kind);
    // In stepped time a held roll would repeat with no tick passing: one roll a press.
    if (stepped) return;
    held.push({ source, kind });
    clearInterval(repeatTimer);
    repeatTimer = setInterval(() => post(held[held.length - 1].kind), kRollRepeatMs);
  }
  function releaseRoll(source) {
    const at = held.findIndex((h) => h.source === source);
    if (at >= 0) held.splice(at, 1);
    if (held.length === 0) {
      clearInterval(repeatTimer);
      repeatTimer = null;
    }
  }
  function releaseRolls() {
    held.length = 0;
    clearInterval(repeatTimer);
    repeatTimer = null;
  }
  function releaseAll() {
    releaseRolls();
    for (const source of [...rewinding]) releaseRewind(source);
    for (const source of [...fast]) releaseFast(source);
  }

  const kRollKeys = {
    ArrowRight: Input.RollDown,
    ArrowDown: Input.RollDown,
    ArrowLeft: Input.RollUp,
    ArrowUp: Input.RollUp,
  };
  function onKeyDown(event) {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    LeapwickAudio.start();
    const roll = kRollKeys[event.key];
    if (roll !== undefined) {
      event.preventDefault();
      if (!(stepped && event.repeat)) pressRoll(event.key, roll);
      return;
    }
    let handled = true;
    if (event.key === 'Enter') {
      if (!event.repeat) post(Input.Click);
    } else if (event.key === 'Escape') {
      if (!event.repeat) post(Input.Key, 27);
    } else if (event.key === 'Backspace') {
      if (!event.repeat) post(Input.Key, 8);
    } else if (event.key === 'F10') {
      if (!event.repeat) post(Input.Home);
    } else if (event.key === 'F2') {
      if (!event.repeat) command(Command.Save, slot);
    } else if (event.key === 'F3') {
      if (!event.repeat) chooseSlot(event.shiftKey ? -1 : 1);
    } else if (event.key === 'F4') {
      if (!event.repeat) command(Command.Load, slot);
    } else if (event.key === 'F8') {
      pressRewind(event.key);
    } else if (event.key === 'F7') {
      if (!event.repeat) command(Command.FrameAdvance);
    } else if (event.key === 'F9') {
      command(Command.NextFrame); // held, it steps on the key's repeats
    } else if (event.key === 'F6') {
      if (!event.repeat) command(Command.Slower);
    } else if (event.key === 'Tab') {
      pressFast(event.key);
    } else if (event.key.length === 1 && event.key >= ' ' && event.key <= '~') {
      // Printable ASCII only, in the keyboard's own layout: the handheld has nothing else.
      if (!event.repeat) post(Input.Key, event.key.charCodeAt(0));
    } else {
      handled = false;
    }
    if (handled) event.preventDefault();
  }
  function onKeyUp(event) {
    if (kRollKeys[event.key] !== undefined) releaseRoll(event.key);
    if (event.key === 'F8') releaseRewind(event.key);
    if (event.key === 'Tab') releaseFast(event.key);
  }

  let wheelPixels = 0;
  function onWheel(event) {
    event.preventDefault();
    if (event.deltaY === 0) return;
    if (event.deltaMode !== 0) {
      // lines or pages: one roll a step
      post(event.deltaY > 0 ? Input.RollDown : Input.RollUp);
      return;
    }
    if (Math.sign(event.deltaY) !== Math.sign(wheelPixels)) wheelPixels = 0;
    wheelPixels += event.deltaY;
    while (Math.abs(wheelPixels) >= kWheelPixelsPerRoll) {
      post(wheelPixels > 0 ? Input.RollDown : Input.RollUp);
      wheelPixels -= Math.sign(wheelPixels) * kWheelPixelsPerRoll;
    }
  }

  // On-screen buttons: rolls repeat while held, like the keys; the rest act once a press.
  function wireButtons() {
    for (const button of document.querySelectorAll('#buttons button')) {
      const what = button.dataset.input;
      const source = `button-${what}`;
      button.addEventListener('pointerdown', (event) => {
        event.preventDefault();
        LeapwickAudio.start();
        button.setPointerCapture?.(event.pointerId);
        if (what === 'up') pressRoll(source, Input.RollUp);
        else if (what === 'down') pressRoll(source, Input.RollDown);
        else if (what === 'click') post(Input.Click);
        else if (what === 'pause') post(Input.Key, 'P'.charCodeAt(0));
        else if (what === 'escape') post(Input.Key, 27);
        else if (what === 'home') post(Input.Home);
        else if (what === 'save') command(Command.Save, slot);
        else if (what === 'load') command(Command.Load, slot);
        else if (what === 'slot') chooseSlot(1);
        else if (what === 'rewind') pressRewind(source);
        else if (what === 'frame') command(Command.FrameAdvance);
        else if (what === 'step') command(Command.NextFrame);
        else if (what === 'slower') command(Command.Slower);
        else if (what === 'fast') pressFast(source);
      });
      const end = () => {
        releaseRoll(source);
        releaseRewind(source);
        releaseFast(source);
      };
      button.addEventListener('pointerup', end);
      button.addEventListener('pointercancel', end);
      button.addEventListener('lostpointercapture', end);
      // A tap on a touch screen must not also zoom or scroll the page.
      button.addEventListener('contextmenu', (event) => event.preventDefault());
    }
  }

  function setFrozen(frozen) {
    if (!ready || stepped) return;
    if (frozen) releaseAll();
    Module._leapwick_set_frozen(frozen ? 1 : 0);
    pumpSoon();
    if (!frozen) LeapwickAudio.resync();
  }

  // What tests use: the stepped clock, and the last frame drawn.
  const api = {
    device: deviceName,
    stepped,
    frame: null,
    ghost: null, // a race's ghost as last drawn, like `frame`
    race,
    posted: 0, // input events handed to the device
    commands: 0, // saves, loads and rewind steps and ends handed to the host
    message: '', // the host's last answer to a command
    inputs: '', // the input display's text
    commandsDone: 0, // of those, carried out by the host and their answer shown
    get slot() {
      return slot;
    },
    tones: [], // stepped clock: every tone as [start ms, frequency, length ms, volume, duty]
    get ready() {
      return ready;
    },
    get tick() {
      return ready && stepped ? Module._leapwick_done_tick() : -1;
    },
    // Stepped clock: runs the device until `tick` and waits for the frame of that instant.
    runUntil(tick) {
      if (!stepped) return Promise.reject(new Error('runUntil needs ?clock=stepped'));
      Module._leapwick_run_until(tick);
      pumpSoon();
      return new Promise((resolve) => {
        const check = () => {
          if (Module._leapwick_done_tick() >= tick) {
            readFrame();
            readGhost();
            readTones();
            resolve(Module._leapwick_done_tick());
          } else {
            setTimeout(check, 2);
          }
        };
        check();
      });
    },
    saveData,
    // The run the address sent, as read from it (null: none, or not readable).
    linkedRun: () => linkedRun,
  };
  window.leapwick = api;

  // The handheld's lock, held while this page lives; false when another tab holds it.
  function holdHandheld() {
    if (!navigator.locks) return Promise.resolve(true);
    return new Promise((resolve) => {
      navigator.locks
        .request(kLockName, { signal: AbortSignal.timeout(kLockWaitMs) }, () => {
          resolve(true);
          return new Promise(() => {});
        })
        // Waited for in vain: another tab plays. Any other failure leaves the page as it was.
        .catch((error) => resolve(!['TimeoutError', 'AbortError'].includes(error.name)));
    });
  }

  // Base64url to bytes and back (no padding), as --link writes it.
  function fromBase64Url(text) {
    const plain = atob(text.replaceAll('-', '+').replaceAll('_', '/'));
    return Uint8Array.from(plain, (c) => c.charCodeAt(0));
  }
  function toBase64Url(bytes) {
    let plain = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      plain += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(plain).replaceAll('+', '-').replaceAll('/', '_').replace(/=+$/, '');
  }
  // The run in the address, inflated with a bound on its size; null with a notice when it is not
  // one.
  async function readLinkedRun() {
    if (!location.hash.startsWith(kLinkPrefix)) return null;
    try {
      const bytes = fromBase64Url(location.hash.slice(kLinkPrefix.length));
      const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
      const reader = stream.getReader();
      const parts = [];
      let size = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        size += value.length;
        if (size > kMaxRunBytes) throw new Error('too long');
        parts.push(value);
      }
      return new TextDecoder('utf-8', { fatal: true }).decode(await new Blob(parts).arrayBuffer());
    } catch {
      tell('the run in the address cannot be read: the game plays alone.');
      return null;
    }
  }
  // A run's file as an address on this page: what an imported file becomes.
  async function linkOf(text) {
    const stream = new Blob([text]).stream().pipeThrough(new CompressionStream('deflate'));
    const bytes = new Uint8Array(await new Response(stream).arrayBuffer());
    return `${location.origin}${location.pathname}${location.search}${kLinkPrefix}${toBase64Url(bytes)}`;
  }
  // An imported run (the file picker, or a file dropped on the page) is raced as a link is.
  async function importRun(file) {
    if (file.size > kMaxRunBytes) {
      sayNow(`${file.name}: too large for a run.`);
      return;
    }
    const next = await linkOf(await file.text());
    await saveData();
    location.href = next;
    location.reload();
  }
  // The kept best, downloaded as a file.
  function exportBest() {
    const path = `${kDataDir}/runs/best.txt`;
    if (!ready || !Module.FS.analyzePath(path).exists) {
      sayNow('No best run yet: finish a game from 1-1 by hand and it is kept.');
      return;
    }
    const url = URL.createObjectURL(new Blob([Module.FS.readFile(path)], { type: 'text/plain' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = 'leapwick-best.txt';
    a.click();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  async function boot() {
    const select = document.getElementById('device');
    select.value = deviceName;
    select.addEventListener('change', async () => {
      await saveData();
      const next = new URLSearchParams(location.search);
      next.set('device', select.value);
      location.search = next.toString();
    });
    // The race chosen reloads the page with it: the ghost is filmed before the handheld wakes.
    const raceSelect = document.getElementById('race');
    raceSelect.value = race;
    document.body.classList.toggle('racing', race !== '' || location.hash.startsWith(kLinkPrefix));
    document.getElementById('ghost-name').textContent = location.hash.startsWith(kLinkPrefix)
      ? 'ghost: the run in the link'
      : `ghost: ${raceSelect.selectedOptions[0]?.textContent ?? race}`;
    const importInput = document.getElementById('import');
    importInput.addEventListener('change', () => {
      if (importInput.files.length > 0) importRun(importInput.files[0]);
    });
    document.getElementById('export').addEventListener('click', exportBest);
    window.addEventListener('dragover', (event) => event.preventDefault());
    window.addEventListener('drop', (event) => {
      event.preventDefault();
      const file = event.dataTransfer?.files?.[0];
      if (file) importRun(file);
    });
    // A new link in the address (pasted over this one) is raced as the page loads it.
    window.addEventListener('hashchange', () => {
      if (location.hash.startsWith(kLinkPrefix)) location.reload();
    });
    raceSelect.addEventListener('change', async () => {
      await saveData();
      const next = new URLSearchParams(location.search);
      if (raceSelect.value === '') next.delete('race');
      else next.set('race', raceSelect.value);
      location.search = next.toString();
    });
    const mute = document.getElementById('mute');
    mute.addEventListener('change', () => {
      LeapwickAudio.setMuted(mute.checked);
      mute.blur(); // the space bar is the game's again
    });
    const showInputs = document.getElementById('show-inputs');
    showInputs.addEventListener('change', () => {
      inputsLine.hidden = !showInputs.checked;
      showInputs.blur(); // the space bar is the game's again
      fit();
    });
    const volume = document.getElementById('volume');
    volume.value = String(LeapwickAudio.volume());
    volume.addEventListener('input', () => LeapwickAudio.setVolume(Number(volume.value)));
    volume.addEventListener('change', () => volume.blur()); // the keys are the game's again

    // A blank LCD of the right shape until the device draws.
    if (deviceName === 'small') showBits(132, 65, new Uint8Array(132 * 65));
    else showBits(160, 160, new Uint8Array(160 * 160));
    // A browser reads no module from a file: the folder has to be served.
    if (location.protocol === 'file:') {
      say(
        'Leapwick cannot run from a file: a browser loads its module only from a web server. ' +
          'Serve the folder, for example with python3 -m http.server, and open that address.',
      );
      return;
    }
    say('Loading…');
    keeping = await holdHandheld();
    readFiles = await readStorage();
    const args = ['--device', deviceName];
    if (!keeping) {
      args.push('--unkept');
      storageWarning =
        'The handheld is in use in another tab: this one plays a fresh handheld that is not kept.';
    }
    if (stepped) args.push('--clock', 'stepped');
    if (params.has('home')) args.push('--home');
    if (params.has('fresh')) args.push('--fresh');
    linkedRun = await readLinkedRun();
    if (linkedRun !== null) args.push('--link', kLinkedRunFile);
    else if (race !== '') args.push('--race', race);

    window.Module = {
      arguments: args,
      preRun: [
        () => {
          loadData(Module.FS);
          if (linkedRun !== null) Module.FS.writeFile(kLinkedRunFile, linkedRun);
        },
      ],
      print: (text) => console.log(text),
      // The host's one-line warnings (a stored session set aside) are the player's to read.
      printErr: (text) => {
        console.warn(text);
        if (text.startsWith('leapwick: ')) tell(text.slice(10).replaceAll(`${kDataDir}/`, ''));
      },
      onAbort: (what) => say(`Leapwick stopped: ${what}`),
    };
    const waitReady = () => {
      if (Module._leapwick_ready && Module._leapwick_ready()) {
        ready = true;
        if (storageWarning !== '') notices.push(storageWarning);
        say(notices.join(' '));
        // Once it runs, its files are kept so that it plays offline (leapwick-offline-worker.js).
        navigator.serviceWorker?.register('leapwick-offline-worker.js').catch(() => {});
        Module.leapwickChanged = changed;
        changed();
        pump();
      } else {
        setTimeout(waitReady, 10);
      }
    };
    Module.onRuntimeInitialized = waitReady;
    const script = document.createElement('script');
    script.src = 'leapwick.js';
    script.onerror = () => say('Cannot load leapwick.js: build the site first.');
    document.body.appendChild(script);

    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('keyup', onKeyUp);
    window.addEventListener('blur', releaseAll);
    canvas.addEventListener('wheel', onWheel, { passive: false });
    canvas.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      LeapwickAudio.start();
      post(Input.Click);
    });
    wireButtons();
    LeapwickGamepad.start({
      roll: (source, forward, down) =>
        down ? pressRoll(source, forward ? Input.RollDown : Input.RollUp) : releaseRoll(source),
      click: () => post(Input.Click),
      key: (code) => post(Input.Key, code),
    });
    window.addEventListener('resize', fit);
    // A hidden page stops the handheld's clock, as the desktop window does when it loses focus,
    // so a game does not go on unseen; the files are written back before the page may go away.
    document.addEventListener('visibilitychange', () => {
      setFrozen(document.hidden);
      if (document.hidden) saveData();
    });
    window.addEventListener('pagehide', saveData);
    setInterval(() => ready && saveData(), 1000);
  }

  boot();
})();
