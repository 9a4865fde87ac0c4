// vellumor-view's page: draws the graph of one cycle as plain SVG, with a
// layered layout in which every entry keeps the place it was first given.
'use strict';

const COLUMN = 300;  // px between layers
const ROW = 38;      // px between slots of a layer
const HALF = { node: 115, topic: 110, service: 110 };
const PARAMETER_SERVICES = ['describe_parameters', 'get_parameters', 'get_parameter_types', 'list_parameters',
  'set_parameters', 'set_parameters_atomically', 'get_type_description'];

const $ = (id) => document.getElementById(id);
const view = {
  status: null,
  shown: null,        // the last /api/graph answer drawn
  follow: true,       // keep showing the newest cycle
  wanted: null,       // cycle asked for while a fetch runs
  fetching: false,
  selected: null,
  timings: { firstPicture: null, lastApply: null, applies: 0 },
  ready: false,
};
window.vellumorView = view;

// ---------------------------------------------------------------- names

function fullName(namespace, name) {
  return (namespace.endsWith('/') ? namespace : namespace + '/') + name;
}
function nodeId(node) { return 'n:' + fullName(node.namespace, node.name); }
function kindOf(id) { return id[0] === 'n' ? 'node' : id[0] === 't' ? 'topic' : 'service'; }
function escapeXml(text) {
  return text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
}
function shortLabel(text) {
  return text.length <= 36 ? text : text.slice(0, 17) + '\u2026' + text.slice(-18);
}
function isoTime(ms) {
  return new Date(ms).toISOString().replace('.000Z', 'Z');
}

// ---------------------------------------------------------------- the graph as entries and edges

// entries: id -> {id, kind, label, data}; edges: [from, to, service?]
function entryOf(kind, data) {
  if (kind === 'node') {
    const label = fullName(data.namespace, data.name);
    return { id: 'n:' + label, kind, label, data };
  }
  const id = (kind === 'topic' ? 't:' : 's:') + data.name;
  return { id, kind, label: data.name, data };
}

function entriesOf(graph) {
  const entries = new Map();
  for (const t of graph.topics) { const e = entryOf('topic', t); entries.set(e.id, e); }
  for (const s of graph.services) { const e = entryOf('service', s); entries.set(e.id, e); }
  for (const n of graph.nodes) { const e = entryOf('node', n); entries.set(e.id, e); }
  return entries;
}

// What changed since the cycle shown, applied to its entries.
function applyDelta(entries, delta) {
  for (const id of delta.removed) entries.delete(id);
  for (const t of delta.topics) { const e = entryOf('topic', t); entries.set(e.id, e); }
  for (const s of delta.services) { const e = entryOf('service', s); entries.set(e.id, e); }
  for (const n of delta.nodes) { const e = entryOf('node', n); entries.set(e.id, e); }
}

function edgesOf(entries) {
  const edges = [];
  for (const e of entries.values()) {
    if (e.kind !== 'node') continue;
    const id = e.id;
    const p = e.data.properties;
    for (const topic of Object.keys(p.publishers)) if (entries.has('t:' + topic)) edges.push([id, 't:' + topic, false]);
    for (const topic of Object.keys(p.subscribers)) if (entries.has('t:' + topic)) edges.push(['t:' + topic, id, false]);
    for (const service of Object.keys(p.clients)) if (entries.has('s:' + service)) edges.push([id, 's:' + service, true]);
    for (const service of Object.keys(p.services)) if (entries.has('s:' + service)) edges.push(['s:' + service, id, true]);
  }
  return edges;
}

// ---------------------------------------------------------------- stable layered layout

const layout = {
  place: new Map(),     // id -> {rank, slot}: where it is now
  remembered: new Map(), // id -> {rank, slot}: where it last was, for when it comes back
  columns: new Map(),   // rank -> array of ids (null where free)
};

function column(rank) {
  if (!layout.columns.has(rank)) layout.columns.set(rank, []);
  return layout.columns.get(rank);
}

function occupy(id, rank, slot) {
  column(rank)[slot] = id;
  layout.place.set(id, { rank, slot });
  layout.remembered.set(id, { rank, slot });
}

function release(id) {
  const at = layout.place.get(id);
  if (!at) return;
  column(at.rank)[at.slot] = null;
  layout.place.delete(id);
}

// The free slot of `rank` nearest to `wanted`.
function freeSlotNear(rank, wanted) {
  const col = column(rank);
  const start = Math.max(0, Math.round(wanted));
  for (let d = 0; ; d++) {
    if (start + d >= col.length || col[start + d] == null) return start + d;
    if (start - d >= 0 && col[start - d] == null) return start - d;
  }
}

// Longest-path layers for the entries not placed yet: an entry comes one layer
// after its latest source. Placed entries keep their layer; a cycle is cut at
// the entry with the fewest unranked sources.
function rankNewEntries(entries, edges, fresh) {
  const preds = new Map();
  const succs = new Map();
  for (const id of entries.keys()) { preds.set(id, []); succs.set(id, []); }
  for (const [from, to] of edges) { preds.get(to).push(from); succs.get(from).push(to); }
  const rank = new Map();
  for (const id of entries.keys()) if (!fresh.has(id)) rank.set(id, layout.place.get(id).rank);
  const waiting = new Map();
  for (const id of fresh) waiting.set(id, preds.get(id).filter((p) => fresh.has(p)).length);
  const ready = [...fresh].filter((id) => waiting.get(id) === 0).sort();
  const settle = (id) => {
    const sources = preds.get(id).filter((p) => rank.has(p)).map((p) => rank.get(p));
    if (sources.length) {
      rank.set(id, Math.max(...sources) + 1);
    } else {
      // No placed source: just before its earliest placed target, else the first layer.
      const targets = succs.get(id).filter((s) => rank.has(s)).map((s) => rank.get(s));
      rank.set(id, targets.length ? Math.min(...targets) - 1 : 0);
    }
    waiting.delete(id);
    for (const s of succs.get(id)) {
      if (waiting.has(s)) {
        waiting.set(s, waiting.get(s) - 1);
        if (waiting.get(s) === 0) ready.push(s);
      }
    }
  };
  while (waiting.size) {
    if (!ready.length) {
      let best = null;
      for (const [id, n] of waiting) if (best === null || n < waiting.get(best) || (n === waiting.get(best) && id < best)) best = id;
      waiting.set(best, 0);
      ready.push(best);
    }
    const id = ready.shift();
    if (waiting.has(id)) settle(id);
  }
  return rank;
}

function layOut(entries, edges) {
  // Entries that are gone give their slot back; those that return take their old one if free.
  for (const id of [...layout.place.keys()]) if (!entries.has(id)) release(id);
  const fresh = new Set();
  for (const id of entries.keys()) {
    if (layout.place.has(id)) continue;
    const old = layout.remembered.get(id);
    if (old && column(old.rank)[old.slot] == null) occupy(id, old.rank, old.slot);
    else fresh.add(id);
  }
  if (!fresh.size) return;
  const rank = rankNewEntries(entries, edges, fresh);
  const neighbours = new Map();
  for (const id of fresh) neighbours.set(id, []);
  for (const [from, to] of edges) {
    if (fresh.has(to)) neighbours.get(to).push(from);
    if (fresh.has(from)) neighbours.get(from).push(to);
  }
  // Layer by layer, each new entry near the mean slot of its placed neighbours.
  const byRank = new Map();
  for (const id of fresh) {
    const r = rank.get(id);
    if (!byRank.has(r)) byRank.set(r, []);
    byRank.get(r).push(id);
  }
  for (const r of [...byRank.keys()].sort((a, b) => a - b)) {
    const wanted = new Map();
    for (const id of byRank.get(r)) {
      const slots = neighbours.get(id).filter((n) => layout.place.has(n)).map((n) => layout.place.get(n).slot);
      wanted.set(id, slots.length ? slots.reduce((a, b) => a + b, 0) / slots.length : Infinity);
    }
    const ids = byRank.get(r).sort((a, b) => (wanted.get(a) - wanted.get(b)) || (a < b ? -1 : a > b ? 1 : 0));
    for (const id of ids) {
      const w = wanted.get(id);
      occupy(id, r, freeSlotNear(r, Number.isFinite(w) ? w : column(r).length));
    }
  }
}

function position(id) {
  const at = layout.place.get(id) || layout.remembered.get(id);
  return at ? { x: at.rank * COLUMN, y: at.slot * ROW } : null;
}

// ---------------------------------------------------------------- filters

function filters() {
  return {
    rosout: $('hide-rosout').checked,
    params: $('hide-params').checked,
    namespace: $('namespace').value.trim().replace(/\/+$/, ''),
    search: $('search').value.trim().toLowerCase(),
  };
}

function inNamespace(name, ns) {
  return !ns || name === ns || name.startsWith(ns + '/');
}

function visibleIds(entries, edges, f) {
  const visible = new Set();
  for (const e of entries.values()) {
    if (e.kind === 'topic' && f.rosout && e.label === '/rosout') continue;
    if (e.kind === 'service' && f.params && PARAMETER_SERVICES.some((s) => e.label.endsWith('/' + s))) continue;
    if (e.kind === 'node' && !inNamespace(e.label, f.namespace)) continue;
    visible.add(e.id);
  }
  if (f.namespace) {
    // A topic or service outside the namespace stays when a node inside uses it.
    const used = new Set();
    for (const [from, to] of edges) {
      if (from[0] === 'n' && visible.has(from)) used.add(to);
      if (to[0] === 'n' && visible.has(to)) used.add(from);
    }
    for (const id of [...visible]) {
      if (id[0] !== 'n' && !inNamespace(entries.get(id).label, f.namespace) && !used.has(id)) visible.delete(id);
    }
  }
  return visible;
}

// ---------------------------------------------------------------- drawing

function shape(kind) {
  const h = HALF[kind];
  if (kind === 'node') return `<ellipse rx="${h}" ry="15" class="node-shape"></ellipse>`;
  if (kind === 'topic') return `<rect x="${-h}" y="-12" width="${2 * h}" height="24" class="topic-shape"></rect>`;
  return `<polygon points="${-h},0 ${-h + 10},-12 ${h - 10},-12 ${h},0 ${h - 10},12 ${-h + 10},12" class="service-shape"></polygon>`;
}

// What one shape or edge should look like: `cls` its class attribute, `geo`
// what fixes its place and text, `svg` the markup that makes it.
function entryLook(id, kind, label, classes) {
  const p = position(id);
  const geo = `translate(${p.x},${p.y})`;
  return {
    cls: `entry ${kind} ${classes}`, geo,
    svg: (cls) => `<g class="${cls}" data-id="${escapeXml(id)}" transform="${geo}">` +
      `${shape(kind)}<text text-anchor="middle" dy="4">${escapeXml(shortLabel(label))}</text>` +
      `<title>${escapeXml(label)}</title></g>`,
  };
}

function edgeLook(from, to, service, classes) {
  const a = position(from);
  const b = position(to);
  if (!a || !b) return null;
  const x1 = a.x + HALF[kindOf(from)];
  const x2 = b.x - HALF[kindOf(to)];
  const bend = Math.max(40, Math.abs(x2 - x1) / 2);
  const geo = `M${x1},${a.y} C${x1 + bend},${a.y} ${x2 - bend},${b.y} ${x2},${b.y}`;
  return {
    cls: `edge ${service ? 'service-edge' : ''} ${classes}`, geo,
    svg: (cls) => `<path class="${cls}" data-from="${escapeXml(from)}" data-to="${escapeXml(to)}" d="${geo}" ` +
      'marker-end="url(#arrow)"></path>',
  };
}

// The SVG as drawn: key -> {el, cls, geo}. Drawing a cycle compares what it
// wants with what is there and touches only what differs (a class changed,
// a shape added or gone), so a cycle that changes ten entries costs ten
// updates, not a new picture of thousands.
const painted = { entries: new Map(), edges: new Map() };

function reconcile(group, drawnMap, wanted) {
  for (const [key, had] of drawnMap) {
    if (!wanted.has(key)) {
      had.el.remove();
      drawnMap.delete(key);
    }
  }
  const fresh = [];
  for (const [key, want] of wanted) {
    const had = drawnMap.get(key);
    if (had && had.geo === want.geo) {
      if (had.cls !== want.cls) {
        had.el.setAttribute('class', want.cls);
        had.cls = want.cls;
      }
      continue;
    }
    if (had) had.el.remove();
    fresh.push([key, want]);
  }
  if (!fresh.length) return;
  group.insertAdjacentHTML('beforeend', fresh.map(([, want]) => want.svg(want.cls)).join(''));
  const children = group.children;
  let i = children.length - fresh.length;
  for (const [key, want] of fresh) drawnMap.set(key, { el: children[i++], cls: want.cls, geo: want.geo });
}

let drawn = { entries: new Map(), edges: [] };

// Draws `answer`'s cycle from `entries`; `previous` names what was shown
// before, for the labels of what this cycle removed.
function draw(answer, entries, previous) {
  const edges = edgesOf(entries);
  const layingOut = performance.now();
  layOut(entries, edges);
  view.timings.lastLayout = performance.now() - layingOut;
  const f = filters();
  const visible = visibleIds(entries, edges, f);
  const added = new Set(answer.changes.added);
  const changed = new Set(answer.changes.changed);
  const wantedEntries = new Map();
  const counts = { node: 0, topic: 0, service: 0 };
  let matches = 0;
  for (const e of entries.values()) {
    counts[e.kind]++;
    if (!visible.has(e.id)) continue;
    let classes = added.has(e.id) ? 'added' : changed.has(e.id) ? 'changed' : '';
    if (f.search) {
      if (e.label.toLowerCase().includes(f.search)) { classes += ' match'; matches++; } else classes += ' dim';
    }
    if (e.id === view.selected) classes += ' selected';
    wantedEntries.set(e.id, entryLook(e.id, e.kind, e.label, classes));
  }
  // What this cycle removed fades out where it stood.
  for (const id of answer.changes.removed) {
    if (entries.has(id) || !position(id)) continue;
    const label = previous.has(id) ? previous.get(id) : id.slice(2);
    wantedEntries.set(id, entryLook(id, kindOf(id), label, 'removed'));
  }
  const wantedEdges = new Map();
  for (const [from, to, service] of edges) {
    if (!visible.has(from) || !visible.has(to)) continue;
    const classes = view.selected && (from === view.selected || to === view.selected) ? 'highlight' : f.search ? 'dim' : '';
    const look = edgeLook(from, to, service, classes);
    if (look) wantedEdges.set(from + '>' + to, look);
  }
  reconcile($('edges'), painted.edges, wantedEdges);
  reconcile($('entries'), painted.entries, wantedEntries);
  drawn = { entries, edges };
  $('counts').textContent = `${counts.node} nodes, ${counts.topic} topics, ` +
    `${counts.service} services` + (f.search ? `, ${matches} found` : '');
  if (view.selected) showDetails(view.selected);
}

// Labels of the entries shown now, for those the next cycle removes.
function labelsOf(entries, ids) {
  const labels = new Map();
  for (const id of ids) if (entries.has(id)) labels.set(id, entries.get(id).label);
  return labels;
}

function redraw() {
  if (view.shown) draw(view.shown, drawn.entries, new Map());
}

// ---------------------------------------------------------------- details

function qosRows(q) {
  // ROS 2 spells "no limit" as the largest 64-bit count of nanoseconds.
  const d = (x) => (x.secs === 9223372036 && x.nanos === 854775807 ? 'infinite'
    : x.secs === 0 && x.nanos === 0 ? '0 (unspecified)' : `${x.secs}.${String(x.nanos).padStart(9, '0')} s`);
  return [['history', q.history], ['depth', q.depth], ['reliability', q.reliability], ['durability', q.durability],
    ['deadline', d(q.deadline)], ['lifespan', d(q.lifespan)], ['liveliness', q.liveliness],
    ['liveliness lease', d(q.liveliness_lease_duration)]];
}

function table(rows) {
  if (!rows.length) return '<p>none</p>';
  return '<table>' + rows.map(([k, v]) => `<tr><td>${escapeXml(String(k))}</td><td>${escapeXml(String(v))}</td></tr>`).join('') + '</table>';
}

function endpoints(title, list) {
  let html = `<h3>${title} (${list.length})</h3>`;
  for (const e of list) {
    html += `<div class="endpoint"><b>${escapeXml(fullName(e.node_namespace, e.node_name))}</b>` +
      table([['type', e.topic_type], ...qosRows(e.qos_profile)]) + '</div>';
  }
  return html;
}

function showDetails(id) {
  const panel = $('details');
  const entry = drawn.entries.get(id);
  const close = '<button class="close" title="close">\u00d7</button>';
  if (!entry) {
    panel.innerHTML = `${close}<h2>${escapeXml(id.slice(2))}</h2><p>not in the graph at this cycle</p>`;
    panel.hidden = false;
    return;
  }
  const p = entry.data.properties;
  let html = `${close}<h2>${entry.kind} ${escapeXml(entry.label)}</h2>`;
  if (entry.kind === 'node') {
    html += table([['name', entry.data.name], ['namespace', entry.data.namespace], ['enclave', p.enclave]]);
    for (const key of ['publishers', 'subscribers', 'services', 'clients']) {
      html += `<h3>${key} (${Object.keys(p[key]).length})</h3>` + table(Object.entries(p[key]));
    }
  } else if (entry.kind === 'topic') {
    html += '<h3>types</h3>' + table(p.types.map((t, i) => [i + 1, t]));
    html += endpoints('publishers', p.publishers) + endpoints('subscribers', p.subscribers);
  } else {
    html += '<h3>types</h3>' + table(p.types.map((t, i) => [i + 1, t]));
    const servers = [];
    const clients = [];
    for (const e of drawn.entries.values()) {
      if (e.kind !== 'node') continue;
      const n = e.data;
      if (entry.label in n.properties.services) servers.push([fullName(n.namespace, n.name), n.properties.services[entry.label]]);
      if (entry.label in n.properties.clients) clients.push([fullName(n.namespace, n.name), n.properties.clients[entry.label]]);
    }
    html += `<h3>servers (${servers.length})</h3>` + table(servers) + `<h3>clients (${clients.length})</h3>` + table(clients);
  }
  panel.innerHTML = html;
  panel.hidden = false;
}

function select(id) {
  view.selected = id;
  redraw();
  if (!id) $('details').hidden = true;
}

// ---------------------------------------------------------------- pan and zoom

// Until the reader pans or zooms, every picture is fitted to the window, so a
// live graph that grows stays in view.
const camera = { x: 0, y: 0, scale: 1, moved: false };
// Below this scale a 12 px label is under 2 px high: a smudge nobody can
// read, which still costs its text layout and painting, thousands of times.
const LABELS_FROM_SCALE = 0.15;
function applyCamera() {
  // An unchanged transform is not set again: that would repaint the whole picture.
  const transform = `translate(${camera.x},${camera.y}) scale(${camera.scale})`;
  if ($('viewport').getAttribute('transform') !== transform) $('viewport').setAttribute('transform', transform);
  $('graph').classList.toggle('far', camera.scale < LABELS_FROM_SCALE);
}
// The box around the shapes drawn, from the layout rather than from the SVG,
// which would have to lay out every shape and label first to answer.
function pictureBox() {
  let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
  for (const id of painted.entries.keys()) {
    const p = position(id);
    const half = HALF[kindOf(id)];
    left = Math.min(left, p.x - half);
    right = Math.max(right, p.x + half);
    top = Math.min(top, p.y - 15);
    bottom = Math.max(bottom, p.y + 15);
  }
  return right < left ? { x: 0, y: 0, width: 0, height: 0 } : { x: left, y: top, width: right - left, height: bottom - top };
}

// The picture's size on the screen, kept as the browser reports it: asking
// for it after drawing would lay out thousands of new shapes then and there.
const screen = { width: 0, height: 0 };
function watchScreen() {
  const svg = $('graph');
  const r = svg.getBoundingClientRect();
  screen.width = r.width;
  screen.height = r.height;
  new ResizeObserver(([e]) => {
    screen.width = e.contentRect.width;
    screen.height = e.contentRect.height;
  }).observe(svg);
}

function fit() {
  const box = pictureBox();
  const svg = screen;
  if (!box.width || !svg.width) return;
  camera.scale = Math.min(2, Math.max(0.02, Math.min((svg.width - 40) / box.width, (svg.height - 40) / box.height)));
  camera.x = (svg.width - box.width * camera.scale) / 2 - box.x * camera.scale;
  camera.y = (svg.height - box.height * camera.scale) / 2 - box.y * camera.scale;
  applyCamera();
}
function centreOn(id) {
  const p = position(id);
  const svg = $('graph').getBoundingClientRect();
  if (!p) return;
  camera.moved = true;
  camera.scale = Math.max(camera.scale, 1);
  camera.x = svg.width / 2 - p.x * camera.scale;
  camera.y = svg.height / 2 - p.y * camera.scale;
  applyCamera();
}

function setUpCamera() {
  const svg = $('graph');
  let drag = null;
  svg.addEventListener('mousedown', (ev) => {
    drag = { x: ev.clientX, y: ev.clientY, cx: camera.x, cy: camera.y, moved: false };
    svg.classList.add('dragging');
  });
  window.addEventListener('mousemove', (ev) => {
    if (!drag) return;
    if (Math.abs(ev.clientX - drag.x) + Math.abs(ev.clientY - drag.y) > 3) drag.moved = camera.moved = true;
    camera.x = drag.cx + ev.clientX - drag.x;
    camera.y = drag.cy + ev.clientY - drag.y;
    applyCamera();
  });
  window.addEventListener('mouseup', (ev) => {
    if (drag && !drag.moved) {
      const g = ev.target.closest && ev.target.closest('.entry');
      select(g && !g.classList.contains('removed') ? g.dataset.id : null);
    }
    drag = null;
    svg.classList.remove('dragging');
  });
  svg.addEventListener('wheel', (ev) => {
    ev.preventDefault();
    const r = svg.getBoundingClientRect();
    const factor = Math.exp(-ev.deltaY * 0.0015);
    const scale = Math.min(4, Math.max(0.02, camera.scale * factor));
    const mx = ev.clientX - r.left;
    const my = ev.clientY - r.top;
    camera.x = mx - (mx - camera.x) * (scale / camera.scale);
    camera.y = my - (my - camera.y) * (scale / camera.scale);
    camera.scale = scale;
    camera.moved = true;
    applyCamera();
  }, { passive: false });
}

// ---------------------------------------------------------------- talking to the server

async function getJson(url) {
  const response = await fetch(url, { cache: 'no-store' });
  if (!response.ok) throw new Error(`${url}: ${response.status}`);
  return response.json();
}

function problemText(p) {
  return `record ${p.record} at byte offset ${p.offset}: ${p.message}`;
}

function showStatus() {
  const s = view.status;
  const error = $('error');
  error.hidden = !s.error;
  if (s.error) error.textContent = 'Bad input, the graph stops before it: ' + problemText(s.error);
  const warning = $('warning');
  warning.hidden = !s.warning;
  if (s.warning) warning.textContent = 'The stream was cut, read up to the record before: ' + problemText(s.warning);
  const slider = $('slider');
  slider.max = Math.max(0, s.cycles - 1);
  $('live').hidden = !s.live;
  $('live').disabled = view.follow;
  const mode = $('mode');
  if (s.live) {
    mode.textContent = view.follow ? (s.ended ? 'LIVE (ended)' : 'LIVE') : 'PAST';
    mode.className = 'mode ' + (view.follow ? 'live' : 'past');
  } else {
    mode.textContent = 'RECORDING';
    mode.className = 'mode';
  }
}

// Shows `cycle` (or the newest while following); one fetch at a time, the
// latest wish wins.
async function show(cycle) {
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
      const shownBefore = drawn.entries;
      const previous = labelsOf(shownBefore, answer.changes.removed);
      let entries;
      if (answer.delta && view.shown && answer.since === view.shown.cycle) {
        entries = shownBefore;
        applyDelta(entries, answer.delta);
      } else if (answer.graph) {
        entries = entriesOf(answer.graph);
      } else {
        view.shown = null;  // a delta from a cycle no longer shown: ask for the whole graph
        view.wanted = view.wanted === null ? wanted : view.wanted;
        continue;
      }
      view.shown = { cycle: answer.cycle, ts: answer.ts, changes: answer.changes };
      draw(view.shown, entries, previous);
      view.timings.lastFetch = fetched - started;
      view.timings.lastDraw = performance.now() - fetched;
      view.timings.lastApply = performance.now() - started;
      view.timings.applies++;
      if (view.timings.firstPicture === null) view.timings.firstPicture = performance.now();
      const fitting = performance.now();
      if (!camera.moved) fit();
      view.timings.lastFit = performance.now() - fitting;
      $('slider').value = answer.cycle;
      if (document.activeElement !== $('when')) $('when').value = isoTime(answer.ts);
      $('cycle').textContent = `cycle ${answer.cycle + 1} of ${view.status ? view.status.cycles : '?'}`;
      document.body.dataset.cycle = answer.cycle;
      view.ready = true;
    }
  } catch (e) {
    console.error(e);
  } finally {
    view.fetching = false;
  }
}

let lastRecords = -1;
async function poll() {
  try {
    view.status = await getJson('/api/status');
    showStatus();
    if (view.follow && view.status.records !== lastRecords) {
      lastRecords = view.status.records;
      await show('last');
    }
  } catch (e) {
    console.error(e);
  }
  setTimeout(poll, view.status && view.status.live && !view.status.ended ? 250 : 1000);
}

// ---------------------------------------------------------------- controls

function setUpControls() {
  $('slider').addEventListener('input', () => {
    const cycle = Number($('slider').value);
    view.follow = view.status && view.status.live && cycle === Number($('slider').max);
    showStatus();
    show(cycle);
  });
  $('live').addEventListener('click', () => {
    view.follow = true;
    lastRecords = -1;
    showStatus();
    show('last');
  });
  $('when').addEventListener('keydown', async (ev) => {
    if (ev.key !== 'Enter') return;
    try {
      const { cycle } = await getJson('/api/cycle?at=' + encodeURIComponent($('when').value.trim()));
      view.follow = false;
      showStatus();
      $('when').blur();
      show(cycle);
    } catch (e) {
      $('when').classList.add('bad');
    }
  });
  for (const id of ['hide-rosout', 'hide-params']) $(id).addEventListener('change', redraw);
  for (const id of ['namespace', 'search']) $(id).addEventListener('input', redraw);
  $('search').addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter') return;
    const first = document.querySelector('.entry.match');
    if (first) centreOn(first.dataset.id);
  });
  $('fit').addEventListener('click', () => { camera.moved = false; fit(); });
  $('details').addEventListener('click', (ev) => { if (ev.target.classList.contains('close')) select(null); });
}

watchScreen();
setUpCamera();
setUpControls();
poll();
