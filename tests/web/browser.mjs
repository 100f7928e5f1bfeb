// Starting Debian's Chromium (or the one LEAPWICK_CHROMIUM names) headless through playwright-core,
// which never downloads a browser of its own.
import { accessSync, constants } from 'node:fs';
import path from 'node:path';

import { chromium } from 'playwright-core';

export function findChromium() {
  if (process.env.LEAPWICK_CHROMIUM) return process.env.LEAPWICK_CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {}
    }
  }
  throw new Error('no chromium on PATH (set LEAPWICK_CHROMIUM)');
}

// Without the background-networking switches Chromium keeps calling home, and a closed network
// refuses it again and again.
export function launchChromium() {
  return chromium.launch({
    executablePath: findChromium(),
    args: [
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}
