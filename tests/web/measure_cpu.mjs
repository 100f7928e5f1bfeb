// Measures the CPU that Chromium (every process of it) spends on the web host: ten seconds on the
// title, then ten seconds walking in level 1-1 with Right held. Not a test: a figure to compare.
// Usage: node tests/web/measure_cpu.mjs   (the site built, a chromium on PATH; see the README)
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startServer } from '../../host/web/serve.mjs';
import { launchChromium } from './browser.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = process.env.LEAPWICK_SITE ?? path.join(root, 'build/web/site');
const ticksPerSecond = 100; // /proc's clock ticks

// CPU seconds of this process and everything under it.
function cpuSeconds() {
  const table = new Map();
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      table.set(Number(pid), {
        parent: Number(fields[1]),
        cpu: Number(fields[11]) + Number(fields[12]),
      });
    } catch {} // gone meanwhile
  }
  let total = 0;
  const todo = [process.pid];
  while (todo.length > 0) {
    const pid = todo.pop();
    total += table.get(pid)?.cpu ?? 0;
    for (const [child, entry] of table) if (entry.parent === pid) todo.push(child);
  }
  return total / ticksPerSecond;
}

const server = await startServer(site, 0);
const browser = await launchChromium();
const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await page.waitForFunction(() => window.leapwick?.frame);
await page.waitForTimeout(2000);

let start = cpuSeconds();
await page.waitForTimeout(10000);
console.log(`title:   ${(cpuSeconds() - start).toFixed(2)} CPU s in 10 s`);

await page.keyboard.press('Enter');
await page.waitForTimeout(300);
await page.keyboard.press('Enter');
await page.waitForTimeout(1500); // the world screen
await page.keyboard.down('ArrowRight');
start = cpuSeconds();
await page.waitForTimeout(10000);
console.log(`walking: ${(cpuSeconds() - start).toFixed(2)} CPU s in 10 s`);
await page.keyboard.up('ArrowRight');

await browser.close();
server.close();
