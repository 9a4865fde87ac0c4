// vellumor-view --db in a real browser at 1400x900: robots recorded with
// scripts/record-graph, stored with vellumor-store in a PostgreSQL server of
// the test's own; the list of sources, a robot picked, the slider and a moment
// taking it back in time, and the choice kept in the address.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { source, build, shots, launchBrowser, tearDown, startViewer, openBlank, moveSlider, record } from './support.mjs';
import { fleetCommands } from '../view/fixtures.mjs';

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumor-view-db-'));
// The server's own folder: reachable by the user it runs as, and a short Unix socket path.
const server = `/tmp/vellumor-pg-browser-${process.pid}`;
const postgres = path.join(source, 'scripts/postgres-server');
let url;
let page;

// The store keeps the problems it finds with its grace: the recording's cycles are a second or two
// apart, so a fault must count before the next (the overview's view is given the same).
function store(name, file) {
  execFileSync(path.join(build, 'tools/vellumor-store/vellumor-store'),
    ['--db', `host=${server} user=vellumor dbname=postgres`, '--source', name, '--grace', '0.5', file],
    { stdio: 'inherit' });
}

before(async () => {
  execFileSync(postgres, ['start', server], { stdio: 'inherit' });
  process.env.PGPASSWORD = fs.readFileSync(path.join(server, 'password'), 'utf8').trim();
  // Each robot its own agent: robot1 as it starts; robot2 loses amcl for a while.
  const robot = (k) => fleetCommands(1).replaceAll('/robot1', `/robot${k}`);
  const amcl = robot(2).split('\n').find((l) => l.startsWith('node /robot2/amcl '));
  record(robot(1), path.join(dir, 'robot1.jsonl'));
  record(`${robot(2)}---\ndel /robot2/amcl\n---\n${amcl}\n`, path.join(dir, 'robot2.jsonl'));
  store('robot1', path.join(dir, 'robot1.jsonl'));
  store('robot2', path.join(dir, 'robot2.jsonl'));
  await launchBrowser();
  ({ url } = await startViewer(['--db', `host=${server} user=vellumor dbname=postgres`]));
  // A third robot whose amcl asks a reliable scan of its best-effort lidar, in a database of its own.
  record(`${robot(3)}---\ndel /robot3/amcl sub scan\nadd /robot3/amcl sub scan sensor_msgs/msg/LaserScan reliable,keep_last=5\n` +
    '---\nnode /observer srv /observer/ping std_srvs/srv/Empty\n', path.join(dir, 'robot3.jsonl'));
  store('robot3', path.join(dir, 'robot3.jsonl'));
}, { timeout: 300000 });

after(async () => {
  await tearDown();
  execFileSync(postgres, ['stop', server], { stdio: 'inherit' });
  fs.rmSync(dir, { recursive: true, force: true });
});

const shape = (id) => page.locator(`[data-id="${id}"]:not(.removed)`);

test('the sources are listed; robot2 picked shows its graph, and the slider takes it back in time', { timeout: 180000 }, async () => {
  page = await openBlank(url);
  await page.goto(url);
  await page.locator('#source-rows a').first().waitFor();
  // Worst first: robot3's error is the store's, whatever grace this view was given.
  assert.deepEqual(await page.locator('#source-rows a').allTextContents(), ['robot3', 'robot1', 'robot2']);
  assert.equal(await page.locator('#mode').textContent(), 'DATABASE');
  await page.screenshot({ path: path.join(shots, 'db-sources.png') });

  await page.locator('#source-rows a', { hasText: 'robot2' }).click();
  await page.waitForFunction(() => window.vellumorView && window.vellumorView.ready, null, { timeout: 60000 });
  assert.equal(new URL(page.url()).searchParams.get('source'), 'robot2');
  assert.equal(await page.locator('#mode').textContent(), 'STORED, LATEST');
  assert.equal(await page.locator('#source').inputValue(), 'robot2');
  // Its amcl, found by a search; the newest cycle has it back.
  await page.fill('#search', '/robot2/amcl');
  await page.press('#search', 'Enter');
  await shape('n:/robot2/amcl').waitFor();
  await page.screenshot({ path: path.join(shots, 'db-robot2-latest.png') });
  const last = Number(await page.evaluate(() => document.body.dataset.cycle));
  let cycle = last;
  while (cycle > 0 && await shape('n:/robot2/amcl').count() === 1) await moveSlider(page, --cycle);
  assert.ok(cycle > 0, 'a stored cycle without /robot2/amcl');
  assert.equal(await page.locator('#mode').textContent(), 'STORED, PAST');
  await page.screenshot({ path: path.join(shots, 'db-robot2-past.png') });
  // A moment typed in: the first cycle, whole.
  const first = await page.evaluate(async () => (await (await fetch('/api/status?source=robot2')).json()).first_ts);
  await page.fill('#when', new Date(first).toISOString());
  await page.press('#when', 'Enter');
  await page.waitForFunction(() => document.body.dataset.cycle === '0');
  assert.equal(await page.locator('#error').isHidden(), true);
  assert.deepEqual(page.foreign, []);
});

test('a link with ?source= opens that robot; an unknown one says so', { timeout: 60000 }, async () => {
  await page.goto(url + '?source=robot1');
  await page.waitForFunction(() => window.vellumorView && window.vellumorView.ready, null, { timeout: 60000 });
  assert.equal(await page.locator('#source').inputValue(), 'robot1');
  await page.goto(url + '?source=robot9');
  await page.locator('#error').filter({ hasText: 'no source named robot9' }).waitFor();
  await page.screenshot({ path: path.join(shots, 'db-unknown-source.png') });
});

test('the fleet overview: the faulty robot first, with its error; each robot\'s graph now', { timeout: 120000 }, async () => {
  // The recording's cycles are a second or two apart: the fault must stand before the next.
  const { url: overview } = await startViewer(['--grace', '0.5', '--db', `host=${server} user=vellumor dbname=postgres`]);
  const sources = await openBlank(overview);
  await sources.goto(overview);
  await sources.locator('#source-rows a').first().waitFor();
  await sources.screenshot({ path: path.join(shots, 'db-fleet-overview.png') });
  assert.deepEqual(await sources.locator('#source-rows a').allTextContents(), ['robot3', 'robot1', 'robot2']);
  const first = sources.locator('#source-rows tr').first();
  assert.equal(await first.locator('.sev-error').textContent(), '1 error');
  assert.match(await first.textContent(), /\d+ nodes, \d+ topics/);
  assert.match(await first.textContent(), /reports: last record|silent since/);
  for (const row of await sources.locator('#source-rows tr').all()) {
    if ((await row.locator('a').textContent()) !== 'robot3') assert.equal(await row.locator('.sev-error').textContent(), '0 errors');
  }
});
