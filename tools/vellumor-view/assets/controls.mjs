// The controls: the header's time slider, time field, Live, modes, groups,
// filters, search and Fit; clicks on shapes, focus and back.
import { view, show, api, followLive } from './state.mjs';
import { INFRASTRUCTURE } from './graph.mjs';
import { classify, optionsFor, buildScene, rankMatches, optionsShowing } from './scene.mjs';
import { draw } from './draw.mjs';
import { forgetLayout } from './layout_client.mjs';
import { showDetails, showProblemDetails } from './details.mjs';
import { loadProblems, decorate, setUpProblems } from './problems.mjs';
import { camera, screen, fit, fitReadable, centreOn, showShapes, saveCamera, restoreCamera } from './camera.mjs';

const $ = (id) => document.getElementById(id);

function isoTime(ms) {
  return new Date(ms).toISOString().replace('.000Z', 'Z');
}

function problemText(p) {
  return `record ${p.record} at byte offset ${p.offset}: ${p.message}`;
}

export function showStatus() {
  const s = view.status || {};
  const error = $('error');
  const problem = view.problem || s.unavailable;
  error.hidden = !s.error && !problem;
  if (s.error) error.textContent = 'Bad input, the graph stops before it: ' + problemText(s.error);
  else if (problem) error.textContent = problem;
  if (!view.status) return;
  const warning = $('warning');
  warning.hidden = !s.warning;
  if (s.warning) warning.textContent = 'The stream was cut, read up to the record before: ' + problemText(s.warning);
  const slider = $('slider');
  slider.max = Math.max(0, s.cycles - 1);
  $('live').hidden = !s.live;
  $('live').disabled = view.follow;
  // Time goes on while a live stream is quiet: the problems at its last cycle with it.
  if (view.follow && s.live && !s.ended && view.shown) loadProblems(view.shown.cycle);
  const mode = $('mode');
  if (s.db) {
    // A stored source may still grow: following shows its newest cycle.
    mode.textContent = view.follow ? 'STORED, LATEST' : 'STORED, PAST';
    mode.className = 'mode ' + (view.follow ? 'live' : 'past');
  } else if (s.live) {
    mode.textContent = view.follow ? (s.ended ? 'LIVE (ended)' : 'LIVE') : 'PAST';
    mode.className = 'mode ' + (view.follow ? 'live' : 'past');
  } else {
    mode.textContent = 'RECORDING';
    mode.className = 'mode';
  }
}

// The fleet's overview, one row a source: its graph now, its problems, whether it still reports.
const SILENT_AFTER_MS = 5 * 60 * 1000;
function ago(ms) {
  const s = Math.max(0, Math.round((Date.now() - ms) / 1000));
  if (s < 120) return `${s} s`;
  if (s < 7200) return `${Math.floor(s / 60)} min`;
  if (s < 172800) return `${Math.floor(s / 3600)} h`;
  return `${Math.floor(s / 86400)} d`;
}
function worstOf(p) {
  if (!p) return null;
  return p.error ? 'error' : p.warning ? 'warning' : null;
}
// Worst first: errors, then warnings, then the silent, then by name.
function fleetOrder(sources) {
  const silent = (s) => (s.last_ts !== null && Date.now() - s.last_ts > SILENT_AFTER_MS ? 1 : 0);
  const p = (s, k) => (s.problems ? s.problems[k] : 0);
  return [...sources].sort((a, b) => p(b, 'error') - p(a, 'error') || p(b, 'warning') - p(a, 'warning') ||
    silent(b) - silent(a) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}
function graphNow(s) {
  return s.nodes === null || s.nodes === undefined ? '' : `${s.nodes} nodes, ${s.topics} topics`;
}
function problemCells(p) {
  const cell = document.createElement('span');
  cell.className = 'fleet-problems';
  if (!p) {
    cell.textContent = '?';
    return cell;
  }
  for (const k of ['error', 'warning', 'info']) {
    const span = document.createElement('span');
    span.className = `count sev-${k}` + (p[k] ? '' : ' none');
    span.dataset.severity = k;
    span.textContent = `${p[k]} ${k === 'info' ? 'info' : k + (p[k] === 1 ? '' : 's')}`;
    cell.append(span);
  }
  return cell;
}
function reporting(s) {
  if (s.last_ts === null) return 'nothing yet';
  const silentFor = Date.now() - s.last_ts;
  return silentFor > SILENT_AFTER_MS ? `silent since ${isoTime(s.last_ts)} (${ago(s.last_ts)})`
    : `reports: last record ${ago(s.last_ts)} ago`;
}

// The sources of a database: the picker in the header and, before one is
// chosen, the list in place of the picture. A choice is kept in the address
// (?source=NAME), so that a link opens it.
export function showSources({ sources }) {
  const picker = $('source');
  picker.hidden = false;
  picker.replaceChildren(new Option(view.source === null ? 'choose a source' : '(sources)', ''));
  for (const s of sources) picker.add(new Option(s.name, s.name, false, s.name === view.source));
  if (view.source !== null) return;
  $('sources').hidden = false;
  $('graph').style.display = 'none';
  for (const id of ['when', 'slider', 'live']) $(id).hidden = true;
  $('mode').textContent = 'DATABASE';
  $('cycle').textContent = `${sources.length} source${sources.length === 1 ? '' : 's'}`;
  const rows = fleetOrder(sources).map((s) => {
    const row = document.createElement('tr');
    const link = document.createElement('a');
    link.href = '?source=' + encodeURIComponent(s.name);
    link.textContent = s.name;
    row.dataset.source = s.name;
    row.className = 'sev-' + (worstOf(s.problems) || 'healthy');
    row.append(...[link, graphNow(s), problemCells(s.problems), reporting(s),
      s.last_change === null || s.last_change === undefined ? '' : `${isoTime(s.last_change)} (${ago(s.last_change)} ago)`,
      String(s.records), String(s.streams)].map((content) => {
      const cell = document.createElement('td');
      cell.append(content);
      return cell;
    }));
    return row;
  });
  $('source-rows').replaceChildren(...rows);
}

// The layouts of every way of showing the graph are each kept on their own
// (in the layout worker), so that switching back returns the same picture:
// the key of the one `options` show.
function layoutKey(options, scene) {
  const o = options;
  return scene.focused ? `focus ${o.focus.id} ${o.focus.hops} ${o.mode} ${o.services} ${JSON.stringify(o.show)}`
    : `${o.mode} ${o.services} ${o.depth} ${o.namespace} ${JSON.stringify(o.show)}`;
}

// The controls as the options say.
function showOptions() {
  const o = view.options;
  $('view-mode').value = o.mode;
  $('services').checked = o.services;
  $('depth').value = String(o.depth);
  for (const kind of INFRASTRUCTURE) $('show-' + kind).checked = o.show[kind];
  $('focus-bar').hidden = !o.focus;
  if (o.focus) $('focus-text').textContent = `Focus on ${o.focus.id.slice(2)} and what lies within ${o.focus.hops} hop${o.focus.hops > 1 ? 's' : ''}`;
}

// The base items whose name holds the search text, and the shapes that show them.
function matched(scene, search) {
  const shapes = new Set();
  if (!search) return shapes;
  for (const [id, shape] of scene.represent) {
    const label = id.slice(2).toLowerCase();
    if (label.includes(search)) shapes.add(shape);
  }
  return shapes;
}

// Draws the shown cycle (`marks.fresh`: with its changes marked). The
// layout runs in the worker, so the picture is drawn later: resolves once it
// is, or once the newest picture asked for since is.
let newest = Promise.resolve();
export function render(marks = {}) {
  if (!view.shown) return newest;
  const scene = buildScene(view.entries, view.classes, view.options);
  const search = $('search').value.trim().toLowerCase();
  const shapes = matched(scene, search);
  const found = shapes.size;
  const changes = view.shown.changes;
  const drawn = draw(scene, layoutKey(view.options, scene), screen, {
    added: new Set(marks.fresh ? changes.added : []),
    changed: new Set(marks.fresh ? changes.changed : []),
    removed: new Set(marks.fresh ? changes.removed : []),
    selected: view.selected,
    search,
    matched: shapes,
  }).then((layoutTime) => {
    if (layoutTime === null) return newest;
    view.timings.lastLayout = layoutTime;
    view.scene = scene;
    decorate();
    const counts = { node: 0, topic: 0, service: 0 };
    for (const e of view.entries.values()) counts[e.kind]++;
    $('counts').textContent = `${counts.node} nodes, ${counts.topic} topics, ${counts.service} services; ` +
      `${scene.items.size} shapes shown` + (search ? `, ${found} of them match` : '');
    document.body.dataset.shapes = scene.items.size;
    if (view.selected) showDetails(view.selected);
    return undefined;
  });
  newest = drawn;
  return drawn;
}

// A new cycle arrived: draws it, fits it unless the reader moved the
// camera, and shows where in the stream it is.
export async function present(answer, previous, started, fetched) {
  view.classes = classify(view.entries, view.classes);
  if (!view.options) {
    view.options = optionsFor(view.entries, view.classes);
    showOptions();
  }
  const drawn = render({ fresh: true });
  loadProblems(answer.cycle);
  await drawn;
  view.timings.lastFetch = fetched - started;
  view.timings.lastDraw = performance.now() - fetched;
  view.timings.lastApply = performance.now() - started;
  view.timings.applies++;
  if (view.timings.firstPicture === null) view.timings.firstPicture = performance.now();
  const fitting = performance.now();
  if (!camera.moved) fitReadable();
  view.timings.lastFit = performance.now() - fitting;
  $('slider').value = answer.cycle;
  if (document.activeElement !== $('when')) $('when').value = isoTime(answer.ts);
  $('cycle').textContent = `cycle ${answer.cycle + 1} of ${view.status ? view.status.cycles : '?'}`;
  document.body.dataset.cycle = answer.cycle;
}

// Changes the options and draws again; resolves once drawn.
function change(options) {
  view.options = options;
  showOptions();
  return render();
}

function groupPaths() {
  const paths = new Set();
  for (const ns of view.classes.namespaces) paths.add(ns);
  return paths;
}

// Opens or closes the group `id`; an opened one fills the window.
async function toggleGroup(id) {
  const path = id.slice(2);
  const o = view.options;
  const expanded = new Set(o.expanded || groupPaths());
  const opening = !expanded.has(path);
  if (opening) expanded.add(path);
  else expanded.delete(path);
  await change({ ...o, expanded });
  if (opening) showShapes([id]);
}

export function select(id) {
  if (id && id.startsWith('g:')) {
    toggleGroup(id);
    return;
  }
  view.selected = id;
  render();
  if (!id) $('details').hidden = true;
}

// Shows the node `id` and what lies within `hops` of it, alone, large.
let cameraBeforeFocus = null;
export async function focus(id, hops) {
  if (!view.options.focus) cameraBeforeFocus = saveCamera();
  $('search').value = '';
  // The picture gets the whole window; the bar above it names the node.
  view.selected = null;
  $('details').hidden = true;
  await change({ ...view.options, focus: { id, hops } });
  showShapes(view.scene.items.keys(), 2, 0.7);
}
async function back() {
  const before = cameraBeforeFocus;
  cameraBeforeFocus = null;
  await change({ ...view.options, focus: null });
  if (before) restoreCamera(before);
}

// A problem chosen in the list: the entries it names shown (their groups
// opened), readable, and its sentence with their details beside.
async function focusOnProblem(ids, problem) {
  if (!view.shown) return;
  let options = view.options;
  for (const id of ids) options = optionsShowing(id, view.entries, view.classes, options, view.scene);
  view.selected = null;
  await change(options);
  showProblemDetails(problem, ids);
  if (ids.length) showShapes(ids.map((id) => view.scene.represent.get(id) || id));
}

// Enter in the search box: the best match shown, its groups opened, centred
// at a readable scale, its details open.
async function goToMatch() {
  if (!view.shown) return;
  const [best] = rankMatches(view.entries, view.classes, $('search').value);
  if (!best) return;
  await change(optionsShowing(best, view.entries, view.classes, view.options, view.scene));
  const shape = view.scene.represent.get(best) || best;
  view.selected = shape;
  await render();
  centreOn(shape);
}

export function setUpControls() {
  $('source').addEventListener('change', () => {
    const name = $('source').value;
    if (name) location.search = '?source=' + encodeURIComponent(name);
  });
  $('slider').addEventListener('input', () => {
    const cycle = Number($('slider').value);
    view.follow = view.status && view.status.live && cycle === Number($('slider').max);
    showStatus();
    show(cycle);
  });
  $('live').addEventListener('click', () => {
    followLive();
    showStatus();
  });
  $('when').addEventListener('keydown', async (ev) => {
    if (ev.key !== 'Enter') return;
    try {
      const { cycle } = await api('cycle', { at: $('when').value.trim() });
      view.follow = false;
      showStatus();
      $('when').blur();
      show(cycle);
    } catch (e) {
      $('when').classList.add('bad');
    }
  });
  const option = (id, set) => $(id).addEventListener('change', () => {
    if (view.options) change(set({ ...view.options, show: { ...view.options.show } }, $(id)));
  });
  option('view-mode', (o, el) => ({ ...o, mode: el.value }));
  option('services', (o, el) => ({ ...o, services: el.checked }));
  option('depth', (o, el) => ({ ...o, depth: Number(el.value) }));
  for (const kind of INFRASTRUCTURE) option('show-' + kind, (o, el) => { o.show[kind] = el.checked; return o; });
  // What is shown after these is framed anew, not left at the old zoom:
  // everything opened is shown whole (its corner alone may hold nothing),
  // everything closed at a readable scale if it can be.
  const reframe = (whole) => {
    camera.moved = false;
    camera.whole = whole;
    if (whole) fit();
    else fitReadable();
  };
  $('expand-all').addEventListener('click', async () => {
    if (view.options) await change({ ...view.options, expanded: null });
    reframe(true);
  });
  $('collapse-all').addEventListener('click', async () => {
    if (view.options) await change({ ...view.options, expanded: new Set() });
    reframe(false);
  });
  $('namespace').addEventListener('input', () => {
    if (view.options) change({ ...view.options, namespace: $('namespace').value.trim().replace(/\/+$/, '') });
  });
  $('search').addEventListener('input', () => render());
  $('search').addEventListener('keydown', (ev) => { if (ev.key === 'Enter') goToMatch(); });
  $('fit').addEventListener('click', () => { camera.moved = false; camera.whole = true; fit(); });
  // Changes keep every shape where it stood, which over a long watch can
  // cross more than a new layout would: Tidy gives the kept places up.
  $('tidy').addEventListener('click', async () => {
    if (!view.scene) return;
    forgetLayout(layoutKey(view.options, view.scene));
    await render();
    reframe(camera.whole);
  });
  $('back').addEventListener('click', back);
  setUpProblems(focusOnProblem);
  $('details').addEventListener('click', (ev) => {
    if (ev.target.classList.contains('close')) select(null);
    if (ev.target.dataset.focus) focus(ev.target.dataset.node, Number(ev.target.dataset.focus));
    if (ev.target.dataset.go) {
      $('search').value = ev.target.dataset.go.slice(2);
      goToMatch();
    }
  });
}
