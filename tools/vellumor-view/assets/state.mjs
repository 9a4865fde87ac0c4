// The page's state and the server's API: which cycle is shown, its entries,
// and the fetches that bring the next one.
import { entriesOf, applyDelta } from './graph.mjs';

export const view = {
  status: null,
  shown: null,         // the last /api/graph answer drawn: {cycle, ts, changes}
  entries: new Map(),  // the shown cycle's entries by id
  follow: true,        // keep showing the newest cycle
  wanted: null,        // cycle asked for while a fetch runs
  fetching: false,
  selected: null,
  classes: null,       // what each entry is (classify), for the shown cycle
  options: null,       // what the picture shows (scene.mjs); set by the first cycle
  scene: null,         // the scene drawn last
  timings: { firstPicture: null, lastApply: null, applies: 0 },
  ready: false,
};

// What the page does with what arrives, set by main.mjs: `status()` after
// each /api/status, `picture(answer, previous)` with a new cycle's entries in
// view.entries and the labels of what it removed in `previous`.
const hooks = { status: () => {}, picture: () => {} };
export function connect(given) { Object.assign(hooks, given); }

export async function getJson(url) {
  const response = await fetch(url, { cache: 'no-store' });
  if (!response.ok) throw new Error(`${url}: ${response.status}`);
  return response.json();
}

// Labels of the entries shown now, for those the next cycle removes.
function labelsOf(entries, ids) {
  const labels = new Map();
  for (const id of ids) if (entries.has(id)) labels.set(id, entries.get(id).label);
  return labels;
}

// Shows `cycle` (or the newest while following); one fetch at a time, the
// latest wish wins.
export async function show(cycle) {
  view.wanted = cycle;
  if (view.fetching) return;
  view.fetching = true;
  try {
    while (view.wanted !== null) {
      const wanted = view.wanted;
      view.wanted = null;
      const started = performance.now();
      if (view.timings.firstFetch === undefined) view.timings.firstFetch = started;
      // With a cycle shown, only what differs from it is asked for.
      const query = [];
      if (wanted !== 'last') query.push('cycle=' + wanted);
      if (view.shown) query.push('since=' + view.shown.cycle);
      const answer = await getJson('/api/graph' + (query.length ? '?' + query.join('&') : ''));
      if (answer.cycle < 0) continue;
      const fetched = performance.now();
      const previous = labelsOf(view.entries, answer.changes.removed);
      if (answer.delta && view.shown && answer.since === view.shown.cycle) {
        applyDelta(view.entries, answer.delta);
      } else if (answer.graph) {
        view.entries = entriesOf(answer.graph);
      } else {
        view.shown = null;  // a delta from a cycle no longer shown: ask for the whole graph
        view.wanted = view.wanted === null ? wanted : view.wanted;
        continue;
      }
      view.shown = { cycle: answer.cycle, ts: answer.ts, changes: answer.changes };
      hooks.picture(answer, previous, started, fetched);
      view.ready = true;
    }
  } catch (e) {
    console.error(e);
  } finally {
    view.fetching = false;
  }
}

let lastRecords = -1;
export async function poll() {
  try {
    view.status = await getJson('/api/status');
    hooks.status();
    if (view.follow && view.status.records !== lastRecords) {
      lastRecords = view.status.records;
      await show('last');
    }
  } catch (e) {
    console.error(e);
  }
  setTimeout(poll, view.status && view.status.live && !view.status.ended ? 250 : 1000);
}

// Follows the newest cycle again.
export function followLive() {
  view.follow = true;
  lastRecords = -1;
  show('last');
}
