// The layout: Graphviz's dot, the engine rqt_graph draws with, compiled to
// WebAssembly (viz.js, vendored beside this file; see docs/viewing.md for
// why this engine). dot ranks the shapes from left to right, orders each
// rank to keep crossings few, routes every edge around the shapes as a
// spline. What dot does not give is calm, so this module keeps it: a
// picture that only lost shapes keeps the places of the rest, a picture
// seen before comes back exactly (collapsing a group, stepping back in
// time), a node that joins is placed beside its neighbours, a group
// opened makes room for itself, and a new layout is moved to sit where
// the last one sat. This module decides which; the layout_*.mjs beside it
// do each. No DOM here, so that node's test runner can load it.
import { measure, polyline } from './cleanness.mjs';
import { overlaps, moveRoute, holdings, keeps } from './layout_geometry.mjs';
import { freshLayout } from './layout_dot.mjs';
import { joinCalmly } from './layout_join.mjs';
import { openCalmly } from './layout_open.mjs';

export { READABLE } from './layout_geometry.mjs';
export { loadEngine } from './layout_engine.mjs';

const KEEP = 48;  // layouts kept for coming back to

// What the layout keeps between pictures of one way of showing the graph.
export function layoutMemory() {
  return { seen: new Map(), last: null, order: new Map() };
}

// The text of an edge's label: the count of a bundle, the topic of a node
// to node edge (and how many more), else none.
export function edgeLabel(edge, base) {
  if (edge.kind === 'bundle') return String(edge.count);
  if (edge.from[0] !== 'n' || edge.to[0] !== 'n') return '';
  const first = base && edge.labels[0].startsWith(base + '/') ? edge.labels[0].slice(base.length + 1) : edge.labels[0];
  const text = first.length <= 36 ? first : first.slice(0, 17) + '\u2026' + first.slice(-18);
  return text + (edge.labels.length > 1 ? ` +${edge.labels.length - 1}` : '');
}

// The picture in the form cleanness.mjs measures.
function pictureOf(scene, sizes, layout) {
  const holds = holdings(scene, sizes);
  const shapes = new Map();
  for (const [id, b] of layout.boxes) shapes.set(id, { ...b, holds: holds.has(id) ? new Set(holds.get(id)) : undefined });
  const edges = [];
  for (const [key, e] of scene.edges) edges.push({ from: e.from, to: e.to, points: polyline(layout.routes.get(key)) });
  return { shapes, edges };
}

// A label's box: 10 px text, a little generous.
const labelBox = (text, [x, y]) => ({ x, y, width: 6.2 * text.length + 4, height: 13 });

// Labels never overlap a shape or one another: each keeps the place the
// layout gave it if that is free, else the first free place along its
// edge, else it is left out (a bundle's count is also its width and its
// title, a topic's name its title).
function settleLabels(scene, sizes, labels, layout) {
  const shapes = [...sizes.keys()].map((id) => layout.boxes.get(id)).filter(Boolean);
  const kept = [];
  const free = (box) => !shapes.some((b) => overlaps(box, b)) && !kept.some((b) => overlaps(box, b));
  for (const key of scene.edges.keys()) {
    const route = layout.routes.get(key);
    const text = labels.get(key);
    if (!route || !text) continue;
    const line = polyline(route);
    const places = [...(route.label ? [route.label] : []), ...[0.5, 0.4, 0.6, 0.3, 0.7, 0.2, 0.8].map((t) => line[Math.floor(t * (line.length - 1))])];
    const at = places.find((p) => free(labelBox(text, p)));
    const settled = { ...route, label: at || null };
    if (at) kept.push(labelBox(text, at));
    layout.routes.set(key, settled);
  }
}

// The layout moved by dx, dy.
function shifted(layout, dx, dy) {
  if (!dx && !dy) return layout;
  const boxes = new Map();
  for (const [id, b] of layout.boxes) boxes.set(id, { ...b, x: b.x + dx, y: b.y + dy });
  const routes = new Map();
  for (const [key, r] of layout.routes) routes.set(key, moveRoute(r, dx, dy));
  return { ...layout, boxes, routes };
}

const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return v.length ? v[v.length >> 1] : 0;
};

// A change kept calm, or null: new shapes and edges placed beside the old
// ones, which stay (a join), or a group opened by the reader making room
// in place (see openCalmly). Either has no edge through a shape. Calm is
// kept even where dot's new picture would cross less: the reader keeps the
// picture they were reading, and Tidy lays it out afresh.
function calmly(scene, sizes, titles, labels, memory, last) {
  const joined = joinCalmly(scene, sizes, titles, labels, last);
  if (joined) return joined;
  const opened = openCalmly(scene, sizes, titles, labels, memory, last);
  return opened && measure(pictureOf(scene, sizes, opened)).through === 0 ? opened : null;
}

// A new layout sits where the last one sat: moved by the shift most of the
// shapes both share made.
function sitting(layout, last, sizes) {
  if (!last) return layout;
  const dx = [], dy = [];
  for (const [id, b] of layout.boxes) {
    const had = last.boxes.get(id);
    if (had && sizes.has(id)) { dx.push(had.x - b.x); dy.push(had.y - b.y); }
  }
  return shifted(layout, median(dx), median(dy));
}

// Lays the scene out. `memory` is what layoutMemory() made for this way of
// showing the graph; `sizeOf(item)` gives a shape's {width, height};
// `screen` the window's {width, height}; `titleOf(item)` an open group's
// title. Returns {boxes: id -> {x, y, width, height} (centres; open groups
// included), routes: edge key -> {curved, points (cubic Bézier control
// points), head, tail (arrow tips or null), label (centre or null)}}.
export function layOutScene(scene, memory, sizeOf, screen, titleOf = (item) => item.label) {
  const { sizes, titles, labels, signature } = describe(scene, sizeOf, titleOf);
  let layout = null;
  const last = memory.last;
  const seen = memory.seen.get(signature);
  // A picture that only lost shapes or edges keeps the places of the rest
  // (so stepping back and forth over a node that comes and goes moves
  // nothing); else a picture seen before comes back as it was (collapsing
  // a group returns the picture before it was opened).
  if (seen && seen === last) return seen;
  if (last && onlyLost(scene, sizes, titles, last)) {
    const boxes = new Map();
    for (const id of scene.items.keys()) boxes.set(id, last.boxes.get(id));
    const routes = new Map();
    for (const key of scene.edges.keys()) routes.set(key, last.routes.get(key));
    layout = { boxes, routes };
  } else if (seen) {
    memory.seen.delete(signature);
    memory.seen.set(signature, seen);
    memory.last = seen;
    return seen;
  } else {
    layout = (last && calmly(scene, sizes, titles, labels, memory, last)) ||
      sitting(freshLayout(scene, sizes, memory, titles, labels, screen), last, sizes);
  }
  settleLabels(scene, sizes, labels, layout);
  layout.scene = scene;
  layout.sizes = sizes;
  layout.parents = new Map([...scene.items.values()].map((i) => [i.id, i.parent]));
  layout.titles = titles;
  layout.labels = labels;
  memory.seen.set(signature, layout);
  if (memory.seen.size > KEEP) memory.seen.delete(memory.seen.keys().next().value);
  memory.last = layout;
  return layout;
}

// What the scene shows: the sizes of its shapes, the titles of its open
// groups, the labels of its edges, and all of that as one text (the
// `signature` of a picture, to know it again).
function describe(scene, sizeOf, titleOf) {
  const sizes = new Map();
  const titles = new Map();
  const parts = [];
  for (const item of scene.items.values()) {
    if (item.kind === 'group' && item.expanded) {
      titles.set(item.id, titleOf(item));
      parts.push(`${item.id}|${item.parent}|open|${titles.get(item.id)}`);
    } else {
      const s = sizeOf(item);
      sizes.set(item.id, s);
      parts.push(`${item.id}|${item.parent}|${s.width}x${s.height}`);
    }
  }
  const labels = new Map();
  for (const [key, e] of scene.edges) {
    const from = scene.items.get(e.from);
    labels.set(key, edgeLabel(e, from.parent || from.context));
    parts.push(`${key}|${labels.get(key)}|${e.both ? 1 : 0}`);
  }
  // In any order: a cycle reached by applying changes lists its entries in another.
  return { sizes, titles, labels, signature: parts.sort().join('\n') };
}

// Whether the picture `last` holds every shape, open group and edge of the
// scene as it is, in the same group: the scene only lost some.
function onlyLost(scene, sizes, titles, last) {
  return [...sizes].every(([id, s]) => {
    const had = last.boxes.get(id);
    return had && had.width === s.width && had.height === s.height && last.parents.get(id) === scene.items.get(id).parent;
  }) && [...titles.keys()].every((id) => last.titles.get(id) === titles.get(id) &&
    last.parents.get(id) === scene.items.get(id).parent) &&
    [...scene.edges].every(([key, e]) => keeps(last, key, e));
}
