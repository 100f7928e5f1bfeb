// A game controller through the browser's Gamepad API, mapped as the desktop window maps one:
// the d-pad and the left stick roll (right and down forward, left and up back) and repeat while
// held, A clicks, Start is P (pause) and Back is Escape. Only controllers with the standard
// mapping are read, polled once a frame while one is connected.
'use strict';

window.LeapwickGamepad = (() => {
  // The standard mapping's button numbers.
  const kA = 0;
  const kBack = 8;
  const kStart = 9;
  const kUp = 12;
  const kDown = 13;
  const kLeft = 14;
  const kRight = 15;
  // The stick counts as a button past half way and lets go under a quarter, as in the window.
  const kStickPress = 0.5;
  const kStickRelease = 0.25;

  // `actions`: { roll(source, forward, down), click(), key(code) }.
  function start(actions) {
    // What each controller held when last read: button number or stick direction -> true.
    const seen = new Map();
    let polling = false;

    function read() {
      const pads = navigator.getGamepads ? [...navigator.getGamepads()] : [];
      let any = false;
      for (const pad of pads) {
        if (!pad || !pad.connected || pad.mapping !== 'standard') continue;
        any = true;
        const before = seen.get(pad.index) ?? {};
        const now = {};
        const pressed = (i) => pad.buttons[i]?.pressed === true;
        for (const i of [kA, kBack, kStart, kUp, kDown, kLeft, kRight]) now[i] = pressed(i);
        // The left stick: each axis a button at either end, with the window's hysteresis.
        for (const [axis, low, high] of [
          [0, 'stickLeft', 'stickRight'],
          [1, 'stickUp', 'stickDown'],
        ]) {
          const value = pad.axes[axis] ?? 0;
          now[low] = value <= -kStickPress || (before[low] === true && value < -kStickRelease);
          now[high] = value >= kStickPress || (before[high] === true && value > kStickRelease);
        }
        const source = (what) => `gamepad-${pad.index}-${what}`;
        for (const what of Object.keys(now)) {
          if (now[what] === (before[what] === true)) continue;
          const down = now[what];
          const forward = [String(kDown), String(kRight), 'stickDown', 'stickRight'].includes(what);
          const back = [String(kUp), String(kLeft), 'stickUp', 'stickLeft'].includes(what);
          if (forward || back) actions.roll(source(what), forward, down);
          else if (down && what === String(kA)) actions.click();
          else if (down && what === String(kStart)) actions.key('P'.charCodeAt(0));
          else if (down && what === String(kBack)) actions.key(27);
        }
        seen.set(pad.index, now);
      }
      for (const index of [...seen.keys()]) {
        if (!pads.some((pad) => pad && pad.index === index && pad.connected)) release(index);
      }
      if (any) requestAnimationFrame(read);
      else polling = false;
    }
    function release(index) {
      for (const what of Object.keys(seen.get(index) ?? {}))
        actions.roll(`gamepad-${index}-${what}`, true, false);
      seen.delete(index);
    }
    function poll() {
      if (polling) return;
      polling = true;
      requestAnimationFrame(read);
    }
    window.addEventListener('gamepadconnected', poll);
    window.addEventListener('gamepaddisconnected', (event) => release(event.gamepad.index));
    // A controller already connected before the page loaded shows up at its first button.
    poll();
  }

  return { start };
})();
