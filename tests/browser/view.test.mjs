// vellumor-view in a real browser (Debian's chromium, headless, driven by
// playwright-core): a recording of the demo graph, time travel, a click on a
// topic, a garbled record, and a live graph that grows. Each test keeps a
// screenshot in the build folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { source, build, shots, launchBrowser, tearDown, track, startViewer, openPage, moveSlider } from './support.mjs';

const agent = path.join(build, 'src/vellumor-bin');
const peer = path.join(build, 'tools/graph-peer/graph-peer');
const recording = path.join(source, 'tests/replay/demo-recording.jsonl');

// The demo recording's cycles: 2 has the blinker, 3 has it gone.
const BLINKER_ON = 2;
const BLINKER_OFF = 3;

before(launchBrowser);
after(tearDown);

const entry = (page, id) => page.locator(`[data-id="${id}"]:not(.removed)`);

test('a recording of the demo graph shows its nodes, topics and services', async () => {
  const { child, url } = await startViewer([recording]);
  const page = await openPage(url);
  for (const id of ['n:/demo/talker', 'n:/demo/listener', 'n:/demo/adder', 'n:/demo/caller', 'n:/demo/blinker',
    'n:/_discovery/tarnwick', 't:/chatter', 't:/blink', 's:/add_two_ints']) {
    assert.equal(await entry(page, id).count(), 1, id);
  }
  // /rosout is hidden until asked for.
  assert.equal(await entry(page, 't:/rosout').count(), 0);
  await page.click('#show-rosout');
  await entry(page, 't:/rosout').waitFor();  // laid out in the worker, then drawn
  // Publisher -> topic -> subscriber.
  assert.equal(await page.locator('.edge[data-from="n:/demo/talker"][data-to="t:/chatter"]').count(), 1);
  assert.equal(await page.locator('.edge[data-from="t:/chatter"][data-to="n:/demo/listener"]').count(), 1);
  assert.equal(await page.locator('.edge[data-from="n:/demo/caller"][data-to="s:/add_two_ints"]').count(), 1);
  assert.equal(await page.locator('.edge[data-from="s:/add_two_ints"][data-to="n:/demo/adder"]').count(), 1);
  await page.screenshot({ path: path.join(shots, 'recording.png') });
  assert.deepEqual(page.foreign, []);
  await page.close();
  child.kill('SIGTERM');
});

test('moving the slider back shows the graph of that moment, and the blinker keeps its place', async () => {
  const { child, url } = await startViewer([recording]);
  const page = await openPage(url);
  await moveSlider(page, BLINKER_ON);
  assert.equal(await entry(page, 'n:/demo/blinker').count(), 1);
  const place = await entry(page, 'n:/demo/blinker').getAttribute('transform');
  const talker = await entry(page, 'n:/demo/talker').getAttribute('transform');
  await page.screenshot({ path: path.join(shots, 'slider-blinker-present.png') });
  await moveSlider(page, BLINKER_OFF);
  assert.equal(await entry(page, 'n:/demo/blinker').count(), 0);
  assert.equal(await entry(page, 'n:/demo/talker').getAttribute('transform'), talker);
  await page.screenshot({ path: path.join(shots, 'slider-blinker-absent.png') });
  // The time field goes to a moment too.
  await page.fill('#when', '2026-12-15T10:21:52Z');
  await page.press('#when', 'Enter');
  await page.waitForFunction(() => document.body.dataset.cycle === '2');
  assert.equal(await entry(page, 'n:/demo/blinker').getAttribute('transform'), place);
  await page.close();
  child.kill('SIGTERM');
});

// The shapes and edges a page shows, as sorted lines of ids and classes.
async function picture(page) {
  return page.evaluate(() => [
    ...[...document.querySelectorAll('#entries > g')].map((g) => `${g.dataset.id} ${g.getAttribute('class')}`),
    ...[...document.querySelectorAll('#edges > .edge')].map((p) => `${p.dataset.from} > ${p.dataset.to}`),
  ].sort());
}

test('stepping through the cycles updates the picture in place: a removed node fades where it stood, then goes', async () => {
  const { child, url } = await startViewer([recording]);
  const page = await openPage(url);
  const last = Number(await page.evaluate(() => document.body.dataset.cycle));
  const whole = await picture(page);  // the last cycle, drawn from the whole graph
  for (let cycle = 0; cycle <= BLINKER_ON; cycle++) await moveSlider(page, cycle);
  const blinker = page.locator('[data-id="n:/demo/blinker"]');
  const place = await blinker.getAttribute('transform');
  const talker = await entry(page, 'n:/demo/talker').getAttribute('transform');
  await moveSlider(page, BLINKER_OFF);
  assert.equal(await blinker.count(), 1);
  assert.match(await blinker.getAttribute('class'), /\bremoved\b/);
  assert.equal(await blinker.getAttribute('transform'), place);
  assert.equal(await entry(page, 'n:/demo/talker').getAttribute('transform'), talker);
  await page.screenshot({ path: path.join(shots, 'step-blinker-fading.png') });
  for (let cycle = BLINKER_OFF + 1; cycle <= last; cycle++) await moveSlider(page, cycle);
  // Back at the last cycle: the blinker is added again in its old place, the
  // fading shape is gone, and the picture is the one drawn from the whole graph.
  assert.equal(await blinker.count(), 1);
  assert.match(await blinker.getAttribute('class'), /\badded\b/);
  assert.equal(await blinker.getAttribute('transform'), place);
  assert.deepEqual(await picture(page), whole);
  // Tidy lays the same shapes and edges out afresh.
  await moveSlider(page, BLINKER_OFF);
  const kept = (await picture(page)).filter((line) => !line.endsWith(' removed'));
  await page.click('#tidy');
  // Laid out in the worker, then drawn without the marks of the cycle's changes.
  await page.waitForFunction(() => !document.querySelector('#viewport .removed'));
  assert.deepEqual(await picture(page), kept);
  assert.deepEqual(page.foreign, []);
  await page.close();
  child.kill('SIGTERM');
});

test('a click on a topic shows its endpoints with their full QoS', async () => {
  const { child, url } = await startViewer([recording]);
  const page = await openPage(url);
  await entry(page, 't:/chatter').click();
  const details = page.locator('#details');
  // The endpoints are asked for when the panel opens.
  await details.locator('.endpoint').first().waitFor();
  const text = await details.innerText();
  assert.match(text, /publishers \(1\)/);
  assert.match(text, /\/demo\/talker/);
  assert.match(text, /subscribers \(1\)/);
  assert.match(text, /\/demo\/listener/);
  // The listener subscribes best effort, keep last 5.
  assert.match(text, /BestEffort/);
  assert.match(text, /depth\s+5/);
  assert.match(text, /liveliness lease/);
  await page.screenshot({ path: path.join(shots, 'click-qos.png') });
  await page.close();
  child.kill('SIGTERM');
});

test('a garbled record shows the error line and the graph as it stood before', async () => {
  const text = fs.readFileSync(recording, 'utf8');
  const at = text.indexOf('"type":"node_added","name":"blinker"');
  const garbled = text.slice(0, at + 8) + '#' + text.slice(at + 9);
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vellumor-view-')), 'garbled.jsonl');
  fs.writeFileSync(file, garbled);
  const { child, url } = await startViewer([file]);
  const page = await openPage(url);
  const error = page.locator('#error');
  await error.waitFor({ state: 'visible' });
  assert.match(await error.innerText(), /record 9 at byte offset \d+/);
  assert.equal(await entry(page, 'n:/demo/talker').count(), 1);
  assert.equal(await entry(page, 'n:/demo/blinker').count(), 0);
  await page.screenshot({ path: path.join(shots, 'garbled-record.png') });
  // The server is still there.
  const status = await (await fetch(url + 'api/status')).json();
  assert.equal(status.error.record, 9);
  await page.close();
  child.kill('SIGTERM');
});

test('live: a node added by a graph peer appears, the slider scrolls back and Live returns', async () => {
  const env = {
    ...process.env,
    CYCLONEDDS_URI: `file://${path.join(source, 'scripts/cyclonedds-loopback.xml')}`,
    ROS_DOMAIN_ID: execFileSync(path.join(source, 'scripts/cyclonedds-domain')).toString().trim(),
  };
  const graphPeer = spawn(peer, ['node', '/live/talker', 'pub', '/chatter', 'std_msgs/msg/String'],
    { env, stdio: ['pipe', 'pipe', 'inherit'] });
  track(graphPeer);
  const peerLines = createInterface({ input: graphPeer.stdout });
  const answers = [];
  peerLines.on('line', (line) => answers.push(line));
  const watcher = spawn(agent, ['-i', '300'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  track(watcher);
  const { url } = await startViewer([], watcher.stdout);
  const page = await openPage(url);
  await entry(page, 'n:/live/talker').waitFor({ timeout: 30000 });
  assert.equal(await page.locator('#mode').innerText(), 'LIVE');
  graphPeer.stdin.write('node /live/newcomer sub /chatter std_msgs/msg/String\n');
  await entry(page, 'n:/live/newcomer').waitFor({ timeout: 30000 });
  await page.screenshot({ path: path.join(shots, 'live-node-added.png') });
  // Back to the first cycle: no newcomer; then Live again shows it.
  await moveSlider(page, 0);
  assert.equal(await page.locator('#mode').innerText(), 'PAST');
  assert.equal(await entry(page, 'n:/live/newcomer').count(), 0);
  await page.click('#live');
  await entry(page, 'n:/live/newcomer').waitFor({ timeout: 30000 });
  assert.equal(await page.locator('#mode').innerText(), 'LIVE');
  await page.close();
  graphPeer.stdin.end();
  graphPeer.kill('SIGTERM');
  watcher.kill('SIGTERM');
});
