// The page's state and the server's API: which cycle is shown, its entries,
// and the fetches that bring the next one.
import { entriesOf, applyDelta } from './graph.mjs';

export const view = {
  // The stored source shown (?source= in the address), when the server reads a database.
  source: new URLSearchParams(location.search).get('source'),
  status: null,
  problem: null,       // why the last answer failed, shown until one succeeds
  listed: false,       // the database's sources put in the picker
  shown: null,         // the last /api/graph answer drawn: {cycle, generation, ts, changes}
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
// view.entries and the labels of what it removed in `previous` (awaited: the
// first waits for the layout engine to be compiled).
const hooks = { status: () => {}, picture: () => {}, sources: () => {} };
export function connect(given) { Object.assign(hooks, given); }

// GETs /api/`path` with `params` (and the source shown, if any).
export async function api(path, params = {}) {
  const query = new URLSearchParams();
  if (view.source !== null) query.set('source', view.source);
  for (const [name, value] of Object.entries(params)) query.set(name, value);
  const text = query.toString();
  const url = '/api/' + path + (text ? '?' + text : '');
  const response = await fetch(url, { cache: 'no-store' });
  if (!response.ok) {
    let why = `${response.status}`;
    try { why = (await response.json()).error || why; } catch (e) { /* not JSON */ }
    throw new Error(why);
  }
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
      // With a cycle shown, only what differs from it is asked for; the topics come without
      // their endpoints (in a fleet, /rosout's alone are hundreds of KB), which the details ask for.
      const params = { lean: 1 };
      if (wanted !== 'last') params.cycle = wanted;
      // A cycle number holds within its generation: the server ignores `since` from another one.
      if (view.shown) Object.assign(params, { since: view.shown.cycle, generation: view.shown.generation });
      const answer = await api('graph', params);
      view.problem = null;
      if (answer.cycle < 0) continue;
      const fetched = performance.now();
      const previous = labelsOf(view.entries, answer.changes.removed);
      if (answer.delta && view.shown && answer.since === view.shown.cycle
          && answer.generation === view.shown.generation) {
        applyDelta(view.entries, answer.delta);
      } else if (answer.graph) {
        view.entries = entriesOf(answer.graph);
      } else {
        view.shown = null;  // a delta from a cycle no longer shown: ask for the whole graph
        view.wanted = view.wanted === null ? wanted : view.wanted;
        continue;
      }
      view.shown = { cycle: answer.cycle, generation: answer.generation, ts: answer.ts, changes: answer.changes };
      await hooks.picture(answer, previous, started, fetched);
      view.ready = true;
    }
  } catch (e) {
    // Shown until an answer comes; following, the next poll asks again.
    view.problem = e.message;
    lastRecords = -1;
    hooks.status();
  } finally {
    view.fetching = false;
  }
}

let lastRecords = -1;
export async function poll() {
  try {
    view.status = await api('status');
    if (view.status.db && view.source === null) {
      // A database, no source chosen yet: the page offers the list.
      await hooks.sources(await api('sources'));
      setTimeout(poll, 2000);
      return;
    }
    if (view.generation !== undefined && view.status.generation !== view.generation) {
      // Cycles came in before others (an earlier run stored late): the numbers shown no longer hold.
      view.shown = null;
      lastRecords = -1;
    }
    view.generation = view.status.generation;
    if (view.status.db && !view.listed) {
      view.listed = true;  // the picker, to go to another source
      await hooks.sources(await api('sources'));
    }
    if (!view.status.unavailable && !view.fetching) view.problem = null;
    hooks.status();
    if (view.follow && view.status.records !== lastRecords) {
      lastRecords = view.status.records;
      await show('last');
    }
  } catch (e) {
    view.problem = e.message;
    hooks.status();
    if (view.source !== null && !view.listed) {
      // A source the database does not know (a stale link): the picker offers those it does.
      try {
        await hooks.sources(await api('sources'));
        view.listed = true;
      } catch (ignored) { /* not a database, or it is away: the red line says enough */ }
    }
  }
  // A stored source is read from the database at each poll: less often than a stream in memory.
  const growing = view.status && view.status.live && !view.status.ended;
  setTimeout(poll, growing && !view.status.db ? 250 : 1000);
}

// Follows the newest cycle again.
export function followLive() {
  view.follow = true;
  lastRecords = -1;
  show('last');
}
