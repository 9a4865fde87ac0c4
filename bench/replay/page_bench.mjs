// vellumor-view on the synthetic 1,000-node recording and on a fleet of 25
// robots running a navigation stack (recorded with scripts/record-graph): the
// viewer's memory, the page's time to its first picture, and the time to
// apply one cycle (fetch, lay out, draw, and two animation frames so the
// picture is painted).
//
//   node bench/replay/page_bench.mjs [BUILD_DIR] [--robots N]   (N = 25; 0 leaves the fleet out)
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fleetCommands } from '../../tests/view/fixtures.mjs';

const source = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const args = process.argv.slice(2);
const robotsAt = args.indexOf('--robots');
const robots = robotsAt >= 0 ? Number(args.splice(robotsAt, 2)[1]) : 25;
const build = path.resolve(args[0] || path.join(source, 'build'));
const { chromium } = createRequire(path.join(source, 'tests/browser/package.json'))('playwright-core');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumor-page-bench-'));
console.log(`machine load (uptime): ${execFileSync('uptime').toString().trim()}`);

const synthetic = path.join(dir, 'synthetic.bin');
console.log(execFileSync(path.join(build, 'bench/replay/make-recording'), ['binary', synthetic]).toString().trim());
let fleet = null;
if (robots > 0) {
  // The fleet; a robot's localisation node gone, then back: cycles to step between.
  const commands = fleetCommands(robots);
  const amcl = commands.split('\n').find((l) => l.startsWith('node /robot7/amcl '));
  fleet = path.join(dir, 'fleet.bin');
  const started = performance.now();
  execFileSync(path.join(source, 'scripts/record-graph'), ['--format', 'bitcode', '--build', build, fleet],
    { input: `${commands}---\ndel /robot7/amcl\n---\n${amcl}\n---\ndel /robot7/amcl\n---\n${amcl}\n`,
      stdio: ['pipe', 'inherit', 'inherit'] });
  console.log(`fleet of ${robots} robots recorded in ${((performance.now() - started) / 1000).toFixed(0)} s`);
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumor-page-bench-chromium-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium', headless: true, viewport: { width: 1600, height: 1000 },
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));

// Goes to cycle `c` with the slider and waits until it is painted.
async function step(page, c) {
  return page.evaluate(async ([cycle, p]) => {
    const t0 = performance.now();
    const slider = document.getElementById('slider');
    slider.value = cycle;
    slider.dispatchEvent(new Event('input'));
    while (document.body.dataset.cycle !== String(cycle)) await new Promise((r) => setTimeout(r, 1));
    await eval(p)();
    const t = window.vellumorView.timings;
    return [performance.now() - t0, t.lastFetch, t.lastDraw, t.lastFit, t.lastLayout];
  }, [c, painted.toString()]);
}

async function bench(name, recording, screenshot, applyBetween, expandAll = false) {
  console.log(`--- ${name}`);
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
    if (run < 2) {
      await page.close();
      continue;
    }
    const counts = await page.locator('#counts').innerText();
    console.log(`page shows: ${counts}; ${await page.locator('.entry, .group').count()} shapes, ${await page.locator('.edge').count()} edges`);
    await page.screenshot({ path: path.join(build, 'bench/replay', screenshot) });
    const [a, b] = applyBetween(status.cycles);
    const applies = [];
    for (let i = 0; i < 20; i++) applies.push(await step(page, i % 2 ? a : b));
    const median = (k) => applies.map((x) => x[k]).sort((x, y) => x - y)[10].toFixed(0);
    const least = (k) => Math.min(...applies.map((x) => x[k])).toFixed(0);
    console.log(`apply one cycle (${a} and ${b} in turn): median ${median(0)} ms, least ${least(0)} ms (medians: fetch ${median(1)} ms, ` +
      `lay out and draw ${median(2)} ms, of which the layout ${median(4)} ms, fit ${median(3)} ms, the rest painting)`);
    // A jump far back: the server's index at work, then the whole picture.
    const far = Math.floor(status.cycles / 3);
    console.log(`jump to cycle ${far} in the page: ${(await step(page, far))[0].toFixed(0)} ms`);
    // Expand all: every group opened, a big layout. How long until it is drawn, and the longest
    // the page's thread was busy meanwhile (a click, a pan or a frame waits that long).
    if (!expandAll) {
      await page.close();
      continue;
    }
    const [expanded, longest, shapes] = await page.evaluate(async (p) => {
      const tasks = [];
      const observer = new PerformanceObserver((list) => { for (const e of list.getEntries()) tasks.push(e.duration); });
      observer.observe({ type: 'longtask' });
      const before = document.body.dataset.shapes;
      const t0 = performance.now();
      document.getElementById('expand-all').click();
      while (document.body.dataset.shapes === before) await new Promise((r) => setTimeout(r, 5));
      await eval(p)();
      const t = performance.now() - t0;
      await new Promise((r) => setTimeout(r, 50));
      observer.disconnect();
      return [t, Math.max(0, ...tasks), document.body.dataset.shapes];
    }, painted.toString());
    console.log(`expand all (${shapes} shapes): drawn in ${expanded.toFixed(0)} ms, the page's longest task meanwhile ${longest.toFixed(0)} ms`);
    await page.close();
  }
  firsts.sort((x, y) => x[0] - y[0]);
  console.log(`first picture: ${firsts.map((t) => t[0].toFixed(0)).join(', ')} ms (median ${firsts[1][0].toFixed(0)}); ` +
    'the median run: ' + ['page loaded and status asked', 'graph fetched', 'laid out', 'shapes made', 'fitted']
      .map((what, i) => `${what} ${firsts[1][i + 1].toFixed(0)} ms`).join(', ') + ', the rest painting');
  console.log(`viewer memory at the end: ${memory()}`);
  viewer.kill('SIGTERM');
}

// The synthetic graph: neighbouring cycles near the end.
await bench('synthetic, 1,000 nodes', synthetic, 'page-1000-nodes.png', (cycles) => [cycles - 2, cycles - 3]);
// The fleet: the last cycle (the node back) and the one before (gone).
if (fleet) await bench(`fleet of ${robots} robots`, fleet, `page-fleet-${robots}.png`, (cycles) => [cycles - 1, cycles - 2], true);
console.log(`machine load (uptime): ${execFileSync('uptime').toString().trim()}`);
await browser.close();
fs.rmSync(dir, { recursive: true, force: true });
fs.rmSync(profile, { recursive: true, force: true });
