// How soon the page shows its first picture: opens it RUNS times (default 10) in headless
// Chromium behind a plain static server and prints the median and the longest time from the
// navigation's start to the first frame of the handheld's on the page.
//   node measure_first_picture.mjs [RUNS]
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startServer } from '../../host/web/serve.mjs';
import { launchChromium } from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = process.env.LEAPWICK_SITE ?? path.join(here, '../../build/web/site');
const runs = Number(process.argv[2] ?? 10);
const server = await startServer(site, 0);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await launchChromium();
const times = [];
for (let i = 0; i < runs; ++i) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${base}?fresh`);
  await page.waitForFunction(() => (window.leapwick?.frame?.serial ?? 0) > 0, null, {
    timeout: 30000,
  });
  times.push(await page.evaluate(() => performance.now()));
  await context.close();
}
times.sort((a, b) => a - b);
const median = runs % 2 ? times[(runs - 1) / 2] : (times[runs / 2 - 1] + times[runs / 2]) / 2;
console.log(
  `page: ${runs} runs: median ${median.toFixed(1)} ms, max ${times.at(-1).toFixed(1)} ms`,
);
await browser.close();
server.close();
