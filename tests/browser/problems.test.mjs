// The graph's problems on the page, in a real browser at 1400x900, on a fleet
// of 10 robots four of which have a fault (robot_fleet.py --faults): the first
// picture marks the faulty robots' closed groups and no other, the header
// counts what vellumor-check counts, a problem chosen in the list shows what
// it names, and the slider moved back before a fault takes it away.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, tearDown, startViewer, readToEnd, openPage, moveSlider, record, shots, build } from './support.mjs';
import { faultyFleetCommands } from '../view/fixtures.mjs';

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumor-view-problems-'));
const fleet = path.join(dir, 'faulty-fleet.jsonl');
let url;

before(async () => {
  record(faultyFleetCommands(10), fleet);
  await launchBrowser();
  url = (await startViewer([fleet])).url;
  await readToEnd(url);
}, { timeout: 300000 });

after(async () => {
  await tearDown();
  fs.rmSync(dir, { recursive: true, force: true });
});

const shape = (page, id) => page.locator(`#entries [data-id="${id}"]`);
const ROBOT3 = '/robot3/scan -> /robot3/amcl';

// The last line of vellumor-check's table: "N problems at ...: E errors, W warnings, I info."
function checkCounts() {
  const run = spawnSync(path.join(build, 'tools/vellumor-check/vellumor-check'), [fleet], { encoding: 'utf8' });
  assert.equal(run.status, 1, run.stderr);
  const match = run.stdout.match(/: (\d+) errors, (\d+) warnings, (\d+) info\.\n$/);
  assert.ok(match, run.stdout);
  return { error: Number(match[1]), warning: Number(match[2]), info: Number(match[3]), table: run.stdout };
}

async function headerCounts(page) {
  return page.evaluate(() => {
    const counts = {};
    for (const span of document.querySelectorAll('#problem-counts .count')) counts[span.dataset.severity] = parseInt(span.textContent, 10);
    return counts;
  });
}

test('the first picture: badges on the faulty robots\' groups and no other; the header counts as vellumor-check', { timeout: 120000 }, async () => {
  const page = await openPage(url);
  await page.locator('.problem-badge').first().waitFor();
  await page.screenshot({ path: path.join(shots, 'problems-first.png') });
  for (let k = 1; k <= 10; k++) assert.equal(await shape(page, `g:/robot${k}`).count(), 1, `g:/robot${k} closed`);
  const badges = await page.$$eval('.problem-badge', (els) => els.map((e) => e.dataset.group).sort());
  assert.deepEqual(badges, ['g:/robot3', 'g:/robot5', 'g:/robot7', 'g:/robot8']);
  // Robot 3's and robot 7's faults are errors, robot 5's and robot 8's warnings.
  const colours = Object.fromEntries(await page.$$eval('.problem-badge',
    (els) => els.map((e) => [e.dataset.group, e.classList.contains('sev-error') ? 'error' : 'warning'])));
  assert.deepEqual(colours, { 'g:/robot3': 'error', 'g:/robot5': 'warning', 'g:/robot7': 'error', 'g:/robot8': 'warning' });
  const expected = checkCounts();
  const { table, ...counts } = expected;
  assert.deepEqual(await headerCounts(page), counts, table);
  assert.equal(await page.locator('#problem-list li').count(), counts.error + counts.warning + counts.info);
});

test('robot 3\'s problem chosen in the list: amcl, the scan and the red dashed edge labelled with the policy', { timeout: 120000 }, async () => {
  const page = await openPage(url);
  await page.locator(`#problem-list li[data-subject="${ROBOT3}"]`).click();
  await shape(page, 'n:/robot3/amcl').waitFor();
  await shape(page, 't:/robot3/scan').waitFor();
  const edge = page.locator('.problem-edge[data-to="n:/robot3/amcl"][data-from="n:/robot3/lidar_driver"]');
  await edge.waitFor();
  await page.screenshot({ path: path.join(shots, 'problems-robot3.png') });
  assert.equal(await edge.getAttribute('data-policies'), 'reliability');
  assert.equal(await edge.locator('text').textContent(), 'best effort \u2192 reliable');
  assert.equal(await edge.locator('path').evaluate((p) => getComputedStyle(p).strokeDasharray !== 'none'), true);
  // Both ends in view, and the details of what the problem names.
  const inView = await page.evaluate(() => {
    const area = document.getElementById('graph').getBoundingClientRect();
    return ['n:/robot3/amcl', 't:/robot3/scan'].every((id) => {
      const r = document.querySelector(`#entries [data-id="${id}"]`).getBoundingClientRect();
      return r.left >= area.left && r.right <= area.right && r.top >= area.top && r.bottom <= area.bottom;
    });
  });
  assert.ok(inView, 'amcl and the scan in the window');
  const details = await page.locator('#details').textContent();
  assert.match(details, /receives nothing on \/robot3\/scan/);
  assert.match(details, /node \/robot3\/amcl/);
  assert.match(details, /topic \/robot3\/scan/);
});

test('the slider moved back before the fault: robot 3\'s entry and badge go; the slider marks where errors stood', { timeout: 120000 }, async () => {
  const page = await openPage(url);
  await page.locator(`#problem-list li[data-subject="${ROBOT3}"]`).waitFor();
  assert.ok(await page.locator('#slider-marks span').count() >= 1);
  const { errors } = await (await fetch(url + 'api/problems')).json();
  const first = Math.min(...errors.map((e) => e.from));
  assert.ok(first > 0, 'the faults begin after the first cycle');
  await moveSlider(page, first - 1);
  await page.waitForFunction((subject) => !document.querySelector(`#problem-list li[data-subject="${subject}"]`) &&
    !document.querySelector('.problem-badge[data-group="g:/robot3"]'), ROBOT3);
  await page.screenshot({ path: path.join(shots, 'problems-before.png') });
  await moveSlider(page, first);
  await page.locator(`#problem-list li[data-subject="${ROBOT3}"]`).waitFor();
});
