// vellumor-view on real graphs, in a real browser at 1400x900: a fleet of 10
// robots running a navigation stack, a ring of 200 nodes, and 200 nodes that
// all live in one namespace, recorded here
// with scripts/record-graph. The first picture must be readable; a group
// opened, a search and a focus must show what they name, readable; stepping
// through time must not move the picture. Each test keeps a screenshot in the
// build folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, tearDown, startViewer, readToEnd, openPage, moveSlider, record, shots } from './support.mjs';
import { fleetCommands, ringCommands, namespacedRingCommands } from '../view/fixtures.mjs';

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumor-view-graphs-'));
const fleet = path.join(dir, 'fleet.jsonl');
const ring = path.join(dir, 'ring.jsonl');
const rg = path.join(dir, 'rg.jsonl');
const viewers = {};

before(async () => {
  record(ringCommands(200), ring);
  record(namespacedRingCommands(200), rg);
  // The fleet; then /robot3/amcl gone; then back: three settled cycles at least.
  const amcl = fleetCommands(10).split('\n').find((l) => l.startsWith('node /robot3/amcl '));
  record(`${fleetCommands(10)}---\ndel /robot3/amcl\n---\n${amcl}\n`, fleet);
  await launchBrowser();
  viewers.ring = (await startViewer([ring])).url;
  viewers.rg = (await startViewer([rg])).url;
  viewers.fleet = (await startViewer([fleet])).url;
  for (const url of Object.values(viewers)) await readToEnd(url);
}, { timeout: 450000 });

after(async () => {
  await tearDown();
  fs.rmSync(dir, { recursive: true, force: true });
});

// The labels a person can read: text at least 10 px high (its font size on
// the screen) whose box lies inside the picture's area.
async function readableLabels(page, selector = '#entries text, #groups text') {
  return page.evaluate((sel) => {
    const area = document.getElementById('graph').getBoundingClientRect();
    const found = [];
    for (const text of document.querySelectorAll(sel)) {
      const px = parseFloat(getComputedStyle(text).fontSize) * text.getScreenCTM().a;
      const r = text.getBoundingClientRect();
      if (px >= 10 && r.width > 0 && r.left >= area.left && r.right <= area.right && r.top >= area.top &&
        r.bottom <= area.bottom) found.push(text.closest('[data-id]').dataset.id + ' ' + text.textContent);
    }
    return found;
  }, selector);
}

// How much of the picture's area the drawing covers, across and down.
async function span(page) {
  return page.evaluate(() => {
    const area = document.getElementById('graph').getBoundingClientRect();
    const drawn = document.getElementById('viewport').getBoundingClientRect();
    const across = Math.min(area.right, drawn.right) - Math.max(area.left, drawn.left);
    const down = Math.min(area.bottom, drawn.bottom) - Math.max(area.top, drawn.top);
    return { across: across / area.width, down: down / area.height };
  });
}

async function firstPictureRule(page, name) {
  await page.screenshot({ path: path.join(shots, name) });
  const labels = await readableLabels(page);
  assert.ok(labels.length >= 20, `${labels.length} readable labels: ${labels.join(', ')}`);
  const { across, down } = await span(page);
  assert.ok(across >= 0.5 || down >= 0.5, `the drawing spans ${across} across, ${down} down`);
}

const shape = (page, id) => page.locator(`[data-id="${id}"]:not(.removed)`);
test('the 10-robot fleet: the first picture can be read', { timeout: 120000 }, async () => {
  const page = await openPage(viewers.fleet);
  await firstPictureRule(page, 'fleet-first.png');
  // One group a robot, closed; services hidden.
  for (let k = 1; k <= 10; k++) assert.equal(await shape(page, `g:/robot${k}`).count(), 1);
  assert.equal(await page.isChecked('#services'), false);
  assert.deepEqual(page.foreign, []);
  await page.close();
});

test('the fleet: a click opens /robot3, its nodes readable; stepping back in time moves nothing', { timeout: 120000 }, async () => {
  const page = await openPage(viewers.fleet);
  const others = [];
  for (const id of ['g:/robot1', 'g:/robot2']) others.push([id, await shape(page, id).getAttribute('transform')]);
  await shape(page, 'g:/robot3').click();
  await shape(page, 'n:/robot3/amcl').waitFor();
  await page.screenshot({ path: path.join(shots, 'fleet-robot3.png') });
  const labels = await readableLabels(page, '#entries [data-id^="n:/robot3/"] text');
  assert.ok(labels.length >= 10, labels.join(', '));
  // The other robots above /robot3 keep their places.
  for (const [id, place] of others) assert.equal(await shape(page, id).getAttribute('transform'), place, id);
  // The cycle before the last had /robot3/amcl gone: it fades where it
  // stood; everything else stays put.
  const last = Number(await page.evaluate(() => document.body.dataset.cycle));
  const places = async () => new Map(await page.locator('#entries > .entry:not(.removed)').evaluateAll((gs) =>
    gs.map((g) => [g.dataset.id, g.getAttribute('transform')])));
  const now = await places();
  const amcl = now.get('n:/robot3/amcl');
  let cycle = last;
  while (cycle > 0 && await shape(page, 'n:/robot3/amcl').count() === 1) await moveSlider(page, --cycle);
  assert.ok(cycle > 0, 'a cycle without /robot3/amcl');
  const then = await places();
  for (const [id, place] of then) if (now.has(id)) assert.equal(place, now.get(id), id);
  await moveSlider(page, last);
  assert.equal(await shape(page, 'n:/robot3/amcl').getAttribute('transform'), amcl);
  // A click on its title closes it: the first picture again.
  await page.locator('[data-id="g:/robot3"] .group-title').click();
  await page.locator('#entries > .group.collapsed[data-id="g:/robot3"]').waitFor();
  assert.equal(await shape(page, 'n:/robot3/amcl').count(), 0);
  for (const [id, place] of others) assert.equal(await shape(page, id).getAttribute('transform'), place, id);
  await page.close();
});

test('the fleet: a picture asked for while another is laid out makes that one stale, never drawn', { timeout: 120000 }, async () => {
  const page = await openPage(viewers.fleet);
  await shape(page, 'g:/robot3').click();
  await shape(page, 'n:/robot3/amcl').waitFor();
  // Expand all and, before its layout comes back, Collapse all: only the second is drawn.
  const expandedDrawn = await page.evaluate(async () => {
    let drawn = false;
    const observer = new MutationObserver(() => {
      if (document.querySelector('#entries [data-id="n:/robot5/amcl"]')) drawn = true;
    });
    observer.observe(document.getElementById('viewport'), { childList: true, subtree: true });
    document.getElementById('expand-all').click();
    document.getElementById('collapse-all').click();
    while (!document.querySelector('#entries > .group.collapsed[data-id="g:/robot3"]')) {
      await new Promise((done) => setTimeout(done, 10));
    }
    observer.disconnect();
    return drawn;
  });
  assert.equal(expandedDrawn, false);
  assert.equal(await shape(page, 'n:/robot3/amcl').count(), 0);
  await page.close();
});

test('the fleet: searching /robot3/amcl and Enter shows that node, readable, with its details', { timeout: 120000 }, async () => {
  const page = await openPage(viewers.fleet);
  await page.fill('#search', '/robot3/amcl');
  await page.press('#search', 'Enter');
  await shape(page, 'n:/robot3/amcl').waitFor();
  await page.locator('#details').waitFor({ state: 'visible' });
  await page.screenshot({ path: path.join(shots, 'fleet-search-amcl.png') });
  assert.ok((await readableLabels(page, '[data-id="n:/robot3/amcl"] text')).length === 1);
  const details = await page.locator('#details').innerText();
  assert.match(details, /node \/robot3\/amcl/);
  // Its services are listed, though the picture hides services.
  assert.match(details, /\/robot3\/amcl\/change_state/);
  await page.close();
});

test('the fleet: focus on /robot3/controller_server shows its neighbours and nothing else; Back returns', { timeout: 120000 }, async () => {
  const page = await openPage(viewers.fleet);
  await page.fill('#search', '/robot3/controller_server');
  await page.press('#search', 'Enter');
  await page.locator('#details button[data-focus="1"]').click();
  await page.locator('#focus-bar').waitFor({ state: 'visible' });
  await page.screenshot({ path: path.join(shots, 'fleet-focus.png') });
  const centre = 'n:/robot3/controller_server';
  const { ids, edges } = await page.evaluate(() => ({
    ids: [...document.querySelectorAll('#entries > [data-id], #groups > [data-id]')].map((g) => g.dataset.id),
    edges: [...document.querySelectorAll('#edges > .edge')].map((e) => [e.dataset.from, e.dataset.to]),
  }));
  // Every shape is the node, or a topic or action it uses, or a node on one of those.
  const next = new Map(ids.map((id) => [id, new Set()]));
  for (const [a, b] of edges) { next.get(a).add(b); next.get(b).add(a); }
  const near = new Set([centre, ...next.get(centre)]);
  for (const id of ids) {
    assert.ok(near.has(id) || [...next.get(id)].some((n) => next.get(centre).has(n)), id);
    assert.ok(id.startsWith('n:/robot3/') || id.startsWith('t:/robot3/') || id.startsWith('a:/robot3/'), id);
  }
  for (const id of ['t:/robot3/odom', 'n:/robot3/base_controller', 'a:/robot3/follow_path', 'n:/robot3/bt_navigator']) {
    assert.ok(ids.includes(id), id);
  }
  assert.ok(!ids.includes('n:/robot3/lidar_driver'));
  assert.ok((await readableLabels(page)).length >= ids.length / 2);
  await page.click('#back');
  await shape(page, 'g:/robot1').waitFor();
  await page.close();
});

test('a ring of 200 nodes: the first picture can be read', { timeout: 120000 }, async () => {
  const page = await openPage(viewers.ring);
  await firstPictureRule(page, 'ring-first.png');
  await page.close();
});

test('200 nodes in one namespace: the first picture opens it and can be read', { timeout: 120000 }, async () => {
  const page = await openPage(viewers.rg);
  await firstPictureRule(page, 'rg-first.png');
  assert.equal(await page.locator('#entries > .group.collapsed[data-id="g:/rg"]').count(), 0);
  await page.close();
});
