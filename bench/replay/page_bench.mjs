// vellumor-view on the synthetic 1,000-node recording: the viewer's memory,
// the page's time to its first picture, and the time to apply one cycle
// (fetch, lay out, draw, and two animation frames so the picture is painted).
//
//   node bench/replay/page_bench.mjs [BUILD_DIR]
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

const source = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const build = path.resolve(process.argv[2] || path.join(source, 'build'));
const { chromium } = createRequire(path.join(source, 'tests/browser/package.json'))('playwright-core');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumor-page-bench-'));
const recording = path.join(dir, 'synthetic.bin');
console.log(execFileSync(path.join(build, 'bench/replay/make-recording'), ['binary', recording]).toString().trim());

const viewer = spawn(path.join(build, 'tools/vellumor-view/vellumor-view'), ['--listen', '127.0.0.1:0', recording],
  { stdio: ['ignore', 'pipe', 'inherit'] });
const url = await new Promise((resolve) => {
  createInterface({ input: viewer.stdout }).on('line', (line) => {
    const m = line.match(/(http:\/\/\S+\/)/);
    if (m) resolve(m[1]);
  });
});
const loadStart = performance.now();
let status;
for (;;) {
  status = await (await fetch(url + 'api/status')).json();
  if (status.ended) break;
  await new Promise((r) => setTimeout(r, 50));
}
console.log(`viewer: ${status.records} records, ${status.cycles} cycles read in ${(performance.now() - loadStart).toFixed(0)} ms`);
const memory = () => {
  const s = fs.readFileSync(`/proc/${viewer.pid}/status`, 'utf8');
  return `VmRSS ${s.match(/VmRSS:\s+(\d+)/)[1] / 1024 | 0} MiB, VmHWM ${s.match(/VmHWM:\s+(\d+)/)[1] / 1024 | 0} MiB`;
};
console.log(`viewer memory after reading: ${memory()}`);

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumor-page-bench-chromium-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium', headless: true, viewport: { width: 1600, height: 1000 },
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const firsts = [];
for (let run = 0; run < 3; run++) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.vellumorView && window.vellumorView.ready, null, { timeout: 60000 });
  firsts.push(await page.evaluate(async (p) => {
    const t = window.vellumorView.timings;
    const parts = [t.firstFetch, t.lastFetch, t.lastLayout, t.lastDraw - t.lastLayout, t.lastFit];
    await eval(p)();
    return [performance.now(), ...parts];
  }, painted.toString()));
  if (run < 2) await page.close();
  else {
    const counts = await page.locator('#counts').innerText();
    console.log(`page shows: ${counts}; ${await page.locator('.entry').count()} shapes, ${await page.locator('.edge').count()} edges`);
    await page.screenshot({ path: path.join(build, 'bench/replay/page-1000-nodes.png') });
    const last = status.cycles - 1;
    const applies = [];
    for (let i = 0; i < 20; i++) {
      const cycle = last - 1 - (i % 2);  // step back and forth between neighbouring cycles
      applies.push(await page.evaluate(async ([c, p]) => {
        const t0 = performance.now();
        const slider = document.getElementById('slider');
        slider.value = c;
        slider.dispatchEvent(new Event('input'));
        while (document.body.dataset.cycle !== String(c)) await new Promise((r) => setTimeout(r, 1));
        await eval(p)();
        const t = window.vellumorView.timings;
        return [performance.now() - t0, t.lastFetch, t.lastDraw, t.lastFit];
      }, [cycle, painted.toString()]));
    }
    const median = (k) => applies.map((a) => a[k]).sort((a, b) => a - b)[10].toFixed(0);
    const least = (k) => Math.min(...applies.map((a) => a[k])).toFixed(0);
    console.log(`apply one cycle: median ${median(0)} ms, least ${least(0)} ms (medians: fetch ${median(1)} ms, ` +
      `lay out and draw ${median(2)} ms, fit ${median(3)} ms, the rest painting)`);
    // A jump far back: the server's index at work, then the whole picture.
    const jump = await page.evaluate(async ([c, p]) => {
      const t0 = performance.now();
      const slider = document.getElementById('slider');
      slider.value = c;
      slider.dispatchEvent(new Event('input'));
      while (document.body.dataset.cycle !== String(c)) await new Promise((r) => setTimeout(r, 1));
      await eval(p)();
      return performance.now() - t0;
    }, [Math.floor(status.cycles / 3), painted.toString()]);
    console.log(`jump to cycle ${Math.floor(status.cycles / 3)} in the page: ${jump.toFixed(0)} ms`);
  }
}
firsts.sort((a, b) => a[0] - b[0]);
console.log(`first picture: ${firsts.map((t) => t[0].toFixed(0)).join(', ')} ms (median ${firsts[1][0].toFixed(0)}); ` +
  'the median run: ' + ['page loaded and status asked', 'graph fetched', 'laid out', 'shapes made', 'fitted']
    .map((what, i) => `${what} ${firsts[1][i + 1].toFixed(0)} ms`).join(', ') + ', the rest painting');
console.log(`viewer memory at the end: ${memory()}`);
await browser.close();
viewer.kill('SIGTERM');
fs.rmSync(dir, { recursive: true, force: true });
fs.rmSync(profile, { recursive: true, force: true });
