// Drawing: one cycle's entries and edges as SVG, changed in place from the
// picture before.
import { kindOf, edgesOf, visibleIds } from './graph.mjs';
import { StableLayout } from './layout.mjs';

export const HALF = { node: 115, topic: 110, service: 110 };

export const layout = new StableLayout();

export function escapeXml(text) {
  return text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
}
function shortLabel(text) {
  return text.length <= 36 ? text : text.slice(0, 17) + '\u2026' + text.slice(-18);
}

function shape(kind) {
  const h = HALF[kind];
  if (kind === 'node') return `<ellipse rx="${h}" ry="15" class="node-shape"></ellipse>`;
  if (kind === 'topic') return `<rect x="${-h}" y="-12" width="${2 * h}" height="24" class="topic-shape"></rect>`;
  return `<polygon points="${-h},0 ${-h + 10},-12 ${h - 10},-12 ${h},0 ${h - 10},12 ${-h + 10},12" class="service-shape"></polygon>`;
}

// What one shape or edge should look like: `cls` its class attribute, `geo`
// what fixes its place and text, `svg` the markup that makes it.
function entryLook(id, kind, label, classes) {
  const p = layout.position(id);
  const geo = `translate(${p.x},${p.y})`;
  return {
    cls: `entry ${kind} ${classes}`, geo,
    svg: (cls) => `<g class="${cls}" data-id="${escapeXml(id)}" transform="${geo}">` +
      `${shape(kind)}<text text-anchor="middle" dy="4">${escapeXml(shortLabel(label))}</text>` +
      `<title>${escapeXml(label)}</title></g>`,
  };
}

function edgeLook(from, to, service, classes) {
  const a = layout.position(from);
  const b = layout.position(to);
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
export const painted = { entries: new Map(), edges: new Map() };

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

// Draws `answer`'s cycle from `entries`, filtered by `f` ({rosout, params,
// namespace, search}) with `selected` marked; `previous` names what was shown
// before, for the labels of what this cycle removed. Returns how long the
// layout took, in ms.
export function draw(answer, entries, previous, f, selected) {
  const edges = edgesOf(entries);
  const layingOut = performance.now();
  layout.layOut(entries, edges);
  const layoutTime = performance.now() - layingOut;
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
    if (e.id === selected) classes += ' selected';
    wantedEntries.set(e.id, entryLook(e.id, e.kind, e.label, classes));
  }
  // What this cycle removed fades out where it stood.
  for (const id of answer.changes.removed) {
    if (entries.has(id) || !layout.position(id)) continue;
    const label = previous.has(id) ? previous.get(id) : id.slice(2);
    wantedEntries.set(id, entryLook(id, kindOf(id), label, 'removed'));
  }
  const wantedEdges = new Map();
  for (const [from, to, service] of edges) {
    if (!visible.has(from) || !visible.has(to)) continue;
    const classes = selected && (from === selected || to === selected) ? 'highlight' : f.search ? 'dim' : '';
    const look = edgeLook(from, to, service, classes);
    if (look) wantedEdges.set(from + '>' + to, look);
  }
  reconcile(document.getElementById('edges'), painted.edges, wantedEdges);
  reconcile(document.getElementById('entries'), painted.entries, wantedEntries);
  document.getElementById('counts').textContent = `${counts.node} nodes, ${counts.topic} topics, ` +
    `${counts.service} services` + (f.search ? `, ${matches} found` : '');
  return layoutTime;
}

// The box around the shapes drawn, from the layout rather than from the SVG,
// which would have to lay out every shape and label first to answer.
export function pictureBox() {
  let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
  for (const id of painted.entries.keys()) {
    const p = layout.position(id);
    const half = HALF[kindOf(id)];
    left = Math.min(left, p.x - half);
    right = Math.max(right, p.x + half);
    top = Math.min(top, p.y - 15);
    bottom = Math.max(bottom, p.y + 15);
  }
  return right < left ? { x: 0, y: 0, width: 0, height: 0 } : { x: left, y: top, width: right - left, height: bottom - top };
}
