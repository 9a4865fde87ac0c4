// What the browser tests share: Debian's chromium (headless, driven by
// playwright-core, a new empty profile), the viewer on a free port, a page
// that may ask nothing of anyone but the viewer, and recordings made with
// scripts/record-graph.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

export const source = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
export const build = process.env.VELLUMOR_BUILD_DIR || path.join(source, 'build');
export const shots = path.join(build, 'tests/browser/screenshots');
fs.mkdirSync(shots, { recursive: true });

const children = [];
let browser;
let profile;

export async function launchBrowser() {
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumor-view-chromium-'));
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1400, height: 900 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  return browser;
}

// Stops every child started here, and the browser.
export async function tearDown() {
  for (const child of children) if (child.exitCode === null) child.kill('SIGTERM');
  if (browser) await browser.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
}

export function track(child) {
  children.push(child);
  return child;
}

// Starts the viewer on a free port; resolves with its address once printed.
export function startViewer(args, stdin = 'ignore') {
  const child = track(spawn(path.join(build, 'tools/vellumor-view/vellumor-view'), ['--listen', '127.0.0.1:0', ...args],
    { stdio: [stdin, 'pipe', 'inherit'] }));
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.on('line', (line) => {
      const match = line.match(/(http:\/\/127\.0\.0\.1:\d+\/)/);
      if (match) resolve({ child, url: match[1] });
    });
    child.on('exit', (code) => reject(new Error(`vellumor-view ended with ${code}`)));
  });
}

// Resolves once the viewer has read its whole recording: the page's first
// picture is of the last cycle read, and a slow reader (a sanitizer build, a
// loaded machine) would otherwise show a fleet still arriving.
export async function readToEnd(url) {
  for (;;) {
    const status = await (await fetch(url + 'api/status')).json();
    if (status.ended) return;
    await new Promise((done) => setTimeout(done, 50));
  }
}

// A new page that notes every request for anything but the viewer at `url` (in page.foreign).
export async function openBlank(url) {
  const page = await browser.newPage();
  page.foreign = [];
  page.on('request', (request) => { if (!request.url().startsWith(url)) page.foreign.push(request.url()); });
  return page;
}

// The viewer's page, once it shows its first picture.
export async function openPage(url) {
  const page = await openBlank(url);
  await page.goto(url);
  await page.waitForFunction(() => window.vellumorView && window.vellumorView.ready, null, { timeout: 60000 });
  return page;
}

export async function moveSlider(page, cycle) {
  await page.evaluate((c) => {
    const slider = document.getElementById('slider');
    slider.value = c;
    slider.dispatchEvent(new Event('input'));
  }, cycle);
  await page.waitForFunction((c) => document.body.dataset.cycle === String(c), cycle);
}

// Records graph-peer commands with scripts/record-graph into `file`.
export function record(commands, file) {
  execFileSync(path.join(source, 'scripts/record-graph'), ['--build', build, file],
    { input: commands, stdio: ['pipe', 'inherit', 'inherit'], timeout: 240000 });
}
