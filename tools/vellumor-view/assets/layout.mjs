// The layout: Graphviz's dot, the engine rqt_graph draws with, compiled to
// WebAssembly (viz.js, vendored beside this file; see docs/viewing.md for
// why this engine). dot ranks the shapes from left to right, orders each
// rank to keep crossings few, routes every edge around the shapes as a
// spline. What dot does not give is calm, so this module keeps it: a
// picture that only lost shapes keeps the places of the rest, a picture
// seen before comes back exactly (collapsing a group, stepping back in
// time), a node that joins is placed beside its neighbours, a group
// opened makes room for itself, and a new layout is moved to sit where
// the last one sat. No DOM here, so that
// node's test runner can load it.
import { measure, polyline, throughBox, segmentsCross } from './cleanness.mjs';

// The scale from which a 12 px label is 10 px high or more.
export const READABLE = 0.85;
// Spacing a little wider than dot's own (18 and 36 px): the splines then
// pass one another with fewer touches.
const NODE_SEP = 24;        // px between shapes of a rank
const RANK_SEP = 40;        // px between ranks
const CLUSTER_MARGIN = 12;  // px around the inside of an open group
const TITLE = 26;           // px of an open group's title
const BAND_GAP = 60;        // px between bands of a picture wrapped like lines of text
const KEEP = 48;            // layouts kept for coming back to

let viz = null;
// Loads the engine (compiles its WebAssembly); the layout needs it done.
// Imported here, not at the top: viz.js is 1.2 MB, and whoever imports
// this module need not wait for it.
export async function loadEngine() {
  if (!viz) viz = await (await import('./viz.js')).instance();
}

// What the layout keeps between pictures of one way of showing the graph.
export function layoutMemory() {
  return { seen: new Map(), last: null, order: new Map() };
}

const collator = new Intl.Collator('en', { numeric: true });
const byName = (a, b) => collator.compare(a, b);
const quote = (s) => '"' + s.replace(/["\\]/g, '\\$&') + '"';
const inches = (px) => (px / 72).toFixed(4);

// The text of an edge's label: the count of a bundle, the topic of a node
// to node edge (and how many more), else none.
export function edgeLabel(edge, base) {
  if (edge.kind === 'bundle') return String(edge.count);
  if (edge.from[0] !== 'n' || edge.to[0] !== 'n') return '';
  const first = base && edge.labels[0].startsWith(base + '/') ? edge.labels[0].slice(base.length + 1) : edge.labels[0];
  const text = first.length <= 36 ? first : first.slice(0, 17) + '\u2026' + first.slice(-18);
  return text + (edge.labels.length > 1 ? ` +${edge.labels.length - 1}` : '');
}

// The scene as dot's input, in the order things were first seen (dot's
// result follows its input's order, so a stable order keeps pictures
// alike). `flat`: open groups written without a cluster; `root`: the
// container whose inside is written.
function dotText(scene, sizes, memory, titles, labels, flat, root = '') {
  const seq = (id) => {
    if (!memory.order.has(id)) memory.order.set(id, memory.order.size);
    return memory.order.get(id);
  };
  // New groups in the order a person expects (/robot2 before /robot10),
  // in the places groups have in the scene's order.
  const fresh = [...scene.items.keys()].filter((i) => !memory.order.has(i));
  const groups = fresh.filter((i) => i.startsWith('g:')).sort(byName);
  for (const id of fresh) seq(id.startsWith('g:') ? groups.shift() : id);
  for (const key of scene.edges.keys()) seq('e' + key);
  const children = new Map([['', []]]);
  for (const item of scene.items.values()) {
    if (!children.has(item.parent)) children.set(item.parent, []);
    children.get(item.parent).push(item);
  }
  for (const list of children.values()) list.sort((a, b) => seq(a.id) - seq(b.id));
  const lines = ['digraph G {', `graph [rankdir=LR, nodesep=${inches(NODE_SEP)}, ranksep=${inches(RANK_SEP)}, ` +
    `margin=0, fontname="Helvetica", fontsize=13, labeljust=l, labelloc=t, forcelabels=false];`,
  'node [shape=box, fixedsize=true, label=""];', 'edge [fontname="Helvetica", fontsize=11, arrowsize=1];'];
  const write = (path) => {
    for (const item of children.get(path) || []) {
      if (flat.has(item.id)) write(item.label);
      else if (item.kind === 'group' && item.expanded) {
        lines.push(`subgraph ${quote('cluster_' + item.id)} {`, `label=${quote(titles.get(item.id))}; margin=${CLUSTER_MARGIN};`);
        write(item.label);
        lines.push('}');
      } else {
        const s = sizes.get(item.id);
        lines.push(`${quote(item.id)} [width=${inches(s.width)}, height=${inches(s.height)}];`);
      }
    }
  };
  write(root);
  const edges = [...scene.edges].sort((a, b) => seq('e' + a[0]) - seq('e' + b[0]));
  for (const [key, e] of edges) {
    const attrs = [`id=${quote(key)}`];
    const label = labels.get(key);
    // A bundle's count is placed after the layout where it overlaps
    // nothing (or left out), so that it costs no crossings; a topic's
    // name on a node to node edge is laid out with it.
    if (label) attrs.push(`${e.kind === 'bundle' ? 'xlabel' : 'label'}=${quote(label)}`);
    if (e.both) attrs.push('dir=both');
    lines.push(`${quote(e.from)} -> ${quote(e.to)} [${attrs.join(', ')}];`);
  }
  lines.push('}');
  return lines.join('\n');
}

const point = (text) => text.split(',').map(Number);

// dot's answer as {boxes, routes, width, height}, y downwards, the top left at 0, 0.
function readDot(json, scene, sizes) {
  const [, , right, top] = point(json.bb);
  const flip = ([x, y]) => [x, top - y];
  const boxes = new Map();
  const byGvid = new Map();
  for (const o of json.objects || []) {
    if (o.name.startsWith('cluster_')) {
      if (!o.bb) continue;
      const [l, b, r, t] = point(o.bb);
      boxes.set(o.name.slice('cluster_'.length), { x: (l + r) / 2, y: top - (b + t) / 2, width: r - l, height: t - b });
      continue;
    }
    if (!o.pos) continue;
    const [x, y] = flip(point(o.pos));
    const s = sizes.get(o.name);
    boxes.set(o.name, { x, y, width: s.width, height: s.height });
    byGvid.set(o._gvid, o.name);
  }
  const routes = new Map();
  for (const e of json.edges || []) {
    const route = { curved: true, points: [], head: null, tail: null, label: null };
    for (const word of e.pos.split(' ')) {
      if (word.startsWith('e,')) route.head = flip(point(word.slice(2)));
      else if (word.startsWith('s,')) route.tail = flip(point(word.slice(2)));
      else route.points.push(flip(point(word)));
    }
    if (e.lp || e.xlp) route.label = flip(point(e.lp || e.xlp));
    routes.set(e.id, route);
  }
  return { boxes, routes, width: right, height: top };
}

// How many bands a picture `width` wide and `height` high wraps into so
// that it can be read on `screen`: the fewest that make it readable, else
// the ones that show it largest. 1 when it needs no wrapping.
function bandsFor(width, height, screen) {
  const scale = (bands) => Math.min(screen.width / (width / bands), screen.height / (bands * height + (bands - 1) * BAND_GAP));
  if (!screen.width || scale(1) >= READABLE) return 1;
  let best = 1;
  for (let bands = 2; bands <= 40; bands++) {
    if (scale(bands) > scale(best) * 1.02) best = bands;
    if (scale(best) >= READABLE) break;
  }
  return scale(best) >= 1.5 * scale(1) ? best : 1;
}

const MAX_CUT = 6;  // edges a wrap may cut: more, and the picture is no chain
const LANE = 8;     // px between edges that run side by side around the bands

// A long chain (a ring of nodes is hundreds of ranks deep) wrapped into
// bands like lines of text, so that it can be read on the screen: cut
// between ranks where few edges cross, each band moved below the one
// before, and the edges that were cut routed around the bands, beside
// one another. Returns the layout unchanged when it is no such chain.
function wrap(out, scene, sizes, screen) {
  const bands = bandsFor(out.width, out.height, screen);
  if (bands === 1) return out;
  const leaves = [...sizes.keys()].filter((id) => out.boxes.has(id));
  // Open groups: each must lie in one band, or hold the whole chain.
  const holds = holdings(scene, sizes);
  // The cuts: between ranks, near each band's share of the width, where the fewest edges cross.
  const xs = [...new Set(leaves.map((id) => out.boxes.get(id).x))].sort((a, b) => a - b);
  const crossing = (x) => {
    let n = 0;
    for (const e of scene.edges.values()) {
      const a = out.boxes.get(e.from).x, b = out.boxes.get(e.to).x;
      if ((a < x) !== (b < x)) n++;
    }
    return n;
  };
  const left = Math.min(...leaves.map((id) => out.boxes.get(id).x - sizes.get(id).width / 2));
  const cuts = [left];
  for (let k = 1; k < bands; k++) {
    const want = left + (k * (out.width - left)) / bands;
    let best = null;
    for (let i = 0; i + 1 < xs.length; i++) {
      const x = (xs[i] + xs[i + 1]) / 2;
      if (x <= cuts[cuts.length - 1] || Math.abs(x - want) > (out.width - left) / (3 * bands)) continue;
      const n = crossing(x);
      if (!best || n < best.n || (n === best.n && Math.abs(x - want) < Math.abs(best.x - want))) best = { x, n };
    }
    if (!best || best.n > MAX_CUT) return out;
    cuts.push(best.x);
  }
  const bandOf = (x) => {
    let k = 0;
    while (k + 1 < cuts.length && x >= cuts[k + 1]) k++;
    return k;
  };
  const band = new Map(leaves.map((id) => [id, bandOf(out.boxes.get(id).x)]));
  const whole = new Set();
  for (const [g, ids] of holds) {
    const inBands = new Set(ids.map((id) => band.get(id)));
    if (inBands.size === 1) band.set(g, [...inBands][0]);
    else if (ids.length >= 0.9 * leaves.length) whole.add(g);
    else return out;
  }
  // The edges cut, and the gaps (above band k) they run through.
  const cut = [];
  for (const [key, e] of scene.edges) {
    const a = band.get(e.from), b = band.get(e.to);
    if (a !== b) cut.push({ key, e, from: a, to: b, back: b < a });
  }
  const lanes = new Map();  // gap -> edges through it
  for (const c of cut) {
    if (!lanes.has(c.to)) lanes.set(c.to, []);
    lanes.get(c.to).push(c);
  }
  // Bands one below the other, each from the left.
  const extent = [];
  for (const id of leaves) {
    const b = out.boxes.get(id), k = band.get(id);
    const top = b.y - b.height / 2, bottom = b.y + b.height / 2;
    if (!extent[k]) extent[k] = { top, bottom };
    extent[k].top = Math.min(extent[k].top, top);
    extent[k].bottom = Math.max(extent[k].bottom, bottom);
  }
  const title = whole.size ? TITLE : 0;
  const gapOf = (k) => BAND_GAP / 2 + LANE * ((lanes.get(k) || []).length + 1);
  const dx = [], dy = [];
  let bottom = -Infinity;
  for (let k = 0; k < bands; k++) {
    const e = extent[k] || { top: 0, bottom: 0 };
    dx[k] = left - cuts[k];
    dy[k] = k === 0 ? gapOf(0) : bottom + gapOf(k) + title - e.top;
    bottom = e.bottom + dy[k];
  }
  const boxes = new Map();
  const move = (k) => ([x, y]) => [x + dx[k], y + dy[k]];
  for (const [id, b] of out.boxes) {
    if (!band.has(id)) continue;
    const k = band.get(id);
    boxes.set(id, { ...b, x: b.x + dx[k], y: b.y + dy[k] });
  }
  const routes = new Map();
  const cutKeys = new Set(cut.map((c) => c.key));
  for (const [key, r] of out.routes) {
    if (cutKeys.has(key)) continue;
    const k = band.get(scene.edges.get(key).from);
    const m = move(k);
    routes.set(key, { curved: r.curved, points: r.points.map(m), head: r.head && m(r.head), tail: r.tail && m(r.tail),
      label: r.label && m(r.label) });
  }
  // Around the bands: out of the source's right side to a lane right of
  // every band, along the gap above the target's band, down a lane left of
  // every band, into the target's left side. Lanes are nested so that edges
  // whose ends keep their order do not cross; edges back up run outermost.
  let right = -Infinity;
  for (const b of boxes.values()) right = Math.max(right, b.x + b.width / 2);
  const forwardLanes = Math.max(0, ...[...lanes.values()].map((list) => list.filter((c) => !c.back).length));
  let backs = 0;
  for (const [k, list] of lanes) {
    const top = (extent[k] ? extent[k].top : 0) + dy[k] - (whole.size ? title : 0);
    list.sort((a, b) => (a.back - b.back) || (boxes.get(b.e.from).y - boxes.get(a.e.from).y));
    list.forEach((c, m) => {
      const lane = c.back ? forwardLanes + backs++ : m;
      const a = boxes.get(c.e.from), b = boxes.get(c.e.to);
      const xr = right + 2 * LANE + LANE * lane;
      const y = top - gapOf(k) + LANE * (m + 1);
      const xl = left - 2 * LANE - LANE * (list.length - 1 - m) - (c.back ? LANE * forwardLanes : 0);
      const start = [a.x + a.width / 2, a.y];
      const points = [start, [xr, a.y], [xr, y], [xl, y], [xl, b.y]];
      routes.set(c.key, { curved: false, points, head: [b.x - b.width / 2, b.y], tail: c.e.both ? start : null,
        label: out.routes.get(c.key).label ? [(xr + xl) / 2, y - 6] : null });
      if (c.e.both) points[0] = [start[0] + LANE, start[1]];
    });
  }
  // Groups around what they hold.
  for (const g of whole) box(g, holds.get(g), boxes);
  let width = 0, height = 0;
  for (const b of boxes.values()) {
    width = Math.max(width, b.x + b.width / 2);
    height = Math.max(height, b.y + b.height / 2);
  }
  return { boxes, routes, width, height, wrapped: true };
}

// The leaves each open group holds, at any depth.
function holdings(scene, sizes) {
  const holds = new Map();
  for (const id of sizes.keys()) {
    for (let parent = scene.items.get(id).parent; parent; parent = scene.items.get('g:' + parent).parent) {
      if (!holds.has('g:' + parent)) holds.set('g:' + parent, []);
      holds.get('g:' + parent).push(id);
    }
  }
  return holds;
}

// Draws the box of the open group `g` around what it holds.
function box(g, ids, boxes) {
  let l = Infinity, r = -Infinity, t = Infinity, btm = -Infinity;
  for (const id of ids) {
    const b = boxes.get(id);
    l = Math.min(l, b.x - b.width / 2); r = Math.max(r, b.x + b.width / 2);
    t = Math.min(t, b.y - b.height / 2); btm = Math.max(btm, b.y + b.height / 2);
  }
  l -= CLUSTER_MARGIN; r += CLUSTER_MARGIN; t -= TITLE; btm += CLUSTER_MARGIN;
  boxes.set(g, { x: (l + r) / 2, y: (t + btm) / 2, width: r - l, height: btm - t });
}

function lay(scene, sizes, memory, titles, labels, screen) {
  // An open group that holds nearly everything, beside shapes joined to
  // nothing (a graph whose nodes all live in one namespace), is not given
  // to dot as a cluster: dot's clusters cost it several times the time on
  // a big graph, and the box is drawn around what it holds just as well.
  const holds = holdings(scene, sizes);
  const joined = new Set();
  for (const e of scene.edges.values()) { joined.add(e.from); joined.add(e.to); }
  const flat = new Set();
  for (const [g, ids] of holds) {
    if (scene.items.get(g).parent || ids.length < 0.9 * sizes.size) continue;
    const inside = new Set(ids);
    if ([...sizes.keys()].every((id) => inside.has(id) || !joined.has(id))) flat.add(g);
  }
  let out = readDot(viz.renderJSON(dotText(scene, sizes, memory, titles, labels, flat)), scene, sizes);
  out = wrap(out, scene, sizes, screen);
  for (const g of flat) {
    box(g, holds.get(g), out.boxes);
    // What lies outside it (shapes, and open groups with what they hold)
    // stands in a column on its left.
    const b = out.boxes.get(g);
    let y = b.y - b.height / 2;
    let edge = b.x - b.width / 2;
    for (const r of out.routes.values()) for (const [x] of polyline(r)) edge = Math.min(edge, x);
    for (const item of scene.items.values()) {
      if (item.parent !== '' || item.id === g) continue;
      const ids = holds.has(item.id) ? [item.id, ...holds.get(item.id)] : [item.id];
      if (holds.has(item.id)) box(item.id, holds.get(item.id), out.boxes);
      const at = out.boxes.get(item.id);
      const dx = edge - NODE_SEP - at.width / 2 - at.x, dy = y + at.height / 2 - at.y;
      for (const id of ids) {
        const was = out.boxes.get(id);
        if (was) out.boxes.set(id, { ...was, x: was.x + dx, y: was.y + dy });
      }
      y += at.height + NODE_SEP;
    }
  }
  return out;
}


// Whether the edge `key` can keep its route from the picture `last`: it was
// there, with arrows the same way. (A new label, a bundle's count that
// grew, is placed again on the same route.)
function keeps(last, key, e) {
  const r = last.routes.get(key);
  return r && !!r.tail === !!e.both;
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

// A route as dot's `pos` (y upwards).
function dotPos(route) {
  const p = ([x, y]) => `${x},${-y}`;
  return [route.head ? 'e,' + p(route.head) : '', route.tail ? 's,' + p(route.tail) : '', ...route.points.map(p)]
    .filter(Boolean).join(' ');
}

// The shapes new to the picture placed in free room beside their
// neighbours, everything else where it was, and only the new edges routed
// (around the shapes, by Graphviz's spline router). Null when the change
// is not only new shapes and edges at the top level of a picture as dot
// laid it out.
function joinCalmly(scene, sizes, titles, labels, last) {
  if (last.wrapped || [...titles.keys()].some((id) => last.titles.get(id) !== titles.get(id) ||
    last.parents.get(id) !== scene.items.get(id).parent)) return null;
  const fresh = [];
  const resized = new Set();
  for (const [id, s] of sizes) {
    const had = last.boxes.get(id);
    if (!had) {
      // At the top level, or in a group that stood open.
      const parent = scene.items.get(id).parent;
      if (parent !== '' && !(last.titles.has('g:' + parent) && last.boxes.has('g:' + parent))) return null;
      fresh.push(id);
    } else if (last.parents.get(id) !== scene.items.get(id).parent) {
      return null;
    } else if (had.width !== s.width || had.height !== s.height) {
      resized.add(id);
    }
  }
  const boxes = new Map();
  for (const id of scene.items.keys()) if (last.boxes.has(id)) boxes.set(id, { ...last.boxes.get(id), ...sizes.get(id) });
  const kept = new Map();
  for (const [key, e] of scene.edges) {
    if (keeps(last, key, e) && !resized.has(e.from) && !resized.has(e.to)) kept.set(key, last.routes.get(key));
  }
  // Nothing new to place or route: not a join.
  if (!fresh.length && !resized.size && kept.size === scene.edges.size) return null;
  const room = new Room(scene, sizes, boxes, kept);
  // A shape whose size changed (a closed group's counts gained a digit)
  // keeps its centre where the new size has room, else is placed again.
  for (const id of resized) {
    const box = boxes.get(id);
    if (room.free(box, room.column(box.x, box.width, new Set([id, ...room.around(id)])))) continue;
    boxes.delete(id);
    fresh.push(id);
  }
  for (const id of fresh) if (!room.place(id)) return null;
  const routes = routeAround(new Map([...sizes.keys()].map((id) => [id, boxes.get(id)])), scene.edges, labels, kept);
  return routes && { boxes, routes };
}

// The room a picture kept as it was leaves for new shapes: `boxes` (id ->
// box, changed as shapes are placed and groups grow) and the edges drawn
// that stay (`kept`: key -> route).
class Room {
  constructor(scene, sizes, boxes, kept) {
    this.scene = scene;
    this.sizes = sizes;
    this.boxes = boxes;
    this.kept = [...kept].map(([key, r]) => ({ e: scene.edges.get(key), line: polyline(r) }));
  }

  // The open groups that hold `id`, innermost first.
  around(id) {
    const groups = [];
    for (let p = this.scene.items.get(id).parent; p; p = this.scene.items.get('g:' + p).parent) groups.push('g:' + p);
    return groups;
  }

  // The ranks inside the group `parent` ('' the top level): the x of its shapes.
  ranksIn(parent) {
    return [...new Set([...this.boxes].filter(([id]) => this.sizes.has(id) && this.scene.items.get(id).parent === parent)
      .map(([, b]) => b.x))].sort((a, b) => a - b);
  }

  // What stands in the column of width `width` at `x`, but the open groups
  // `skip` (those that hold the shape to place): the shapes, and the
  // segments of the edges drawn, so that trying a place in it looks at
  // those alone.
  column(x, width, skip) {
    const l = x - (width + NODE_SEP) / 2, r = x + (width + NODE_SEP) / 2;
    const shapes = [...this.boxes].filter(([id, b]) => !skip.has(id) && b.x + b.width / 2 > l && b.x - b.width / 2 < r)
      .map(([, b]) => b);
    const segments = [];
    for (const { line } of this.kept) {
      for (let i = 0; i + 1 < line.length; i++) {
        const a = line[i], b = line[i + 1];
        if (Math.max(a[0], b[0]) >= l && Math.min(a[0], b[0]) <= r) segments.push([a, b]);
      }
    }
    return { shapes, segments };
  }

  // Whether `box`, with room around it, meets nothing in the column `near`.
  free(box, near) {
    const room = { ...box, width: box.width + NODE_SEP, height: box.height + NODE_SEP };
    for (const b of near.shapes) if (overlaps(b, room)) return false;
    for (const [a, b] of near.segments) if (throughBox(a, b, room, 0)) return false;
    return true;
  }

  // How much a shape at `box` joined to the shapes `near` costs: the edges
  // drawn that its straight lines to them cross, then their length.
  cost(box, near) {
    let n = 0, length = 0;
    for (const b of near) {
      length += Math.hypot(b.x - box.x, b.y - box.y);
      for (const { line } of this.kept) {
        for (let i = 0; i + 1 < line.length; i++) if (segmentsCross([box.x, box.y], [b.x, b.y], line[i], line[i + 1])) { n++; break; }
      }
    }
    return n + length / 5000;
  }

  // Places the new shape `id` in free room beside its neighbours, in the
  // open group that holds it; false when there is none.
  place(id) {
    const s = this.sizes.get(id);
    const parent = this.scene.items.get(id).parent;
    const group = parent ? this.boxes.get('g:' + parent) : null;
    const skip = new Set(this.around(id));
    const ranks = this.ranksIn(parent);
    const from = [], to = [];
    for (const e of this.scene.edges.values()) {
      if (e.to === id && this.boxes.has(e.from)) from.push(this.boxes.get(e.from));
      if (e.from === id && this.boxes.has(e.to)) to.push(this.boxes.get(e.to));
    }
    const near = [...from, ...to];
    const xs = this.ranksBeside(ranks, from, to, s);
    if (!xs.length) xs.push(group ? group.x : 0);
    const y0 = near.length ? near.reduce((a, b) => a + b.y, 0) / near.length : 0;
    let best = { cost: Infinity, box: null };
    // Of the free places nearest to its neighbours, the one whose straight
    // lines to them cross the fewest edges drawn; else in any rank of its
    // group, the nearest first.
    const look = (candidates) => {
      for (const x of candidates) {
        for (const box of this.freePlaces(x, y0, s, group, skip)) {
          const cost = this.cost(box, near);
          if (cost < best.cost) best = { cost, box };
        }
      }
    };
    look(xs);
    if (!best.box) look(ranks.filter((x) => !xs.includes(x)).sort((a, b) => Math.abs(a - xs[0]) - Math.abs(b - xs[0])));
    if (!best.box && group) best = this.grownPlace(skip, group, [...xs, ...ranks], s, near);
    if (!best.box) return false;
    this.boxes.set(id, best.box);
    return true;
  }

  // One rank after the latest of `from` (the shapes it hears), else one
  // before the earliest of `to`, and the ranks beside that one: their x.
  ranksBeside(ranks, from, to, s) {
    const rank = (x0) => ranks.findIndex((c) => c >= x0 - 1);
    let r = 0;
    if (from.length) r = rank(Math.max(...from.map((b) => b.x))) + 1;
    else if (to.length) r = rank(Math.min(...to.map((b) => b.x))) - 1;
    const near = [...from, ...to];
    const xs = [];
    for (const k of [r, r - 1, r + 1]) {
      if (k >= 0 && k < ranks.length) xs.push(ranks[k]);
      else if (k === ranks.length && ranks.length) xs.push(Math.max(...near.map((b) => b.x + b.width / 2), ranks[k - 1]) + RANK_SEP + s.width / 2);
      else if (k === -1 && ranks.length) xs.push(Math.min(...near.map((b) => b.x - b.width / 2), ranks[0]) - RANK_SEP - s.width / 2);
    }
    return xs;
  }

  // The first three free places of size `s` above and below `y0` in the
  // column at `x`, inside the open `group` (below its title) if any.
  freePlaces(x, y0, s, group, skip) {
    const near = this.column(x, s.width, skip);
    const within = (box) => !group || (Math.abs(box.x - group.x) <= group.width / 2 - CLUSTER_MARGIN - box.width / 2 &&
      box.y - box.height / 2 >= group.y - group.height / 2 + TITLE && box.y + box.height / 2 <= group.y + group.height / 2 - CLUSTER_MARGIN);
    const places = [];
    for (const way of [-1, 1]) {
      let found = 0;
      for (let d = 0; d < 4000 && found < 3; d += 6) {
        const box = { x, y: y0 + way * d, width: s.width, height: s.height };
        if (!within(box) || !this.free(box, near)) continue;
        found++;
        places.push(box);
        d += s.height + NODE_SEP;
      }
    }
    return places;
  }

  // No room inside its group: the group grows by a row at its bottom (or
  // at its top, below its title), where nothing stands, and the shape
  // takes the row. {cost, box}, box null when neither way is free.
  grownPlace(skip, group, xs, s, near) {
    let best = { cost: Infinity, box: null }, grown = null;
    for (const up of [false, true]) {
      const y = up ? group.y - group.height / 2 + TITLE - NODE_SEP - s.height / 2
        : group.y + group.height / 2 - CLUSTER_MARGIN + NODE_SEP + s.height / 2;
      const to = up ? group.y - group.height / 2 - s.height - NODE_SEP : y + s.height / 2 + CLUSTER_MARGIN;
      for (const x of xs) {
        if (Math.abs(x - group.x) > group.width / 2 - CLUSTER_MARGIN - s.width / 2) continue;
        const box = { x, y, width: s.width, height: s.height };
        const cost = this.cost(box, near);
        if (cost < best.cost && this.grows(skip, to, up, true)) { best = { cost, box }; grown = { to, up }; }
      }
    }
    if (grown) this.grows(skip, grown.to, grown.up, false);
    return best;
  }

  // Whether the open groups `groups` (innermost first) can reach `to` (a
  // y below them, or above them when `up`) over free room: no shape there,
  // no edge drawn there but those with an end inside. Unless `trying`, they do.
  grows(groups, to, up, trying) {
    for (const g of groups) {
      const b = this.boxes.get(g);
      const top = b.y - b.height / 2, bottom = b.y + b.height / 2;
      if (up ? to >= top : to <= bottom) break;
      if (trying) {
        const strip = up ? { x: b.x, y: (to + top) / 2, width: b.width, height: top - to }
          : { x: b.x, y: (bottom + to) / 2, width: b.width, height: to - bottom };
        for (const [id, o] of this.boxes) if (!groups.has(id) && overlaps(o, strip)) return false;
        for (const { e, line } of this.kept) {
          if (this.around(e.from).includes(g) || this.around(e.to).includes(g)) continue;
          for (let i = 0; i + 1 < line.length; i++) if (throughBox(line[i], line[i + 1], strip, 0)) return false;
        }
      } else if (up) {
        this.boxes.set(g, { ...b, y: (to + bottom) / 2, height: bottom - to });
      } else {
        this.boxes.set(g, { ...b, y: (top + to) / 2, height: to - top });
      }
      to += up ? -CLUSTER_MARGIN : CLUSTER_MARGIN;
    }
    return true;
  }
}


// A label's box: 10 px text, a little generous.
const labelBox = (text, [x, y]) => ({ x, y, width: 6.2 * text.length + 4, height: 13 });
const overlaps = (a, b) => Math.abs(a.x - b.x) < (a.width + b.width) / 2 && Math.abs(a.y - b.y) < (a.height + b.height) / 2;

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


// A group opened in a picture as dot laid it out: its inside laid out by
// dot on its own and put where the closed box stood; what lies right of
// the box moved right and what lies below it moved down by as much as it
// grew, at its level and then at each level of the open groups around it
// (each grown as much as its inside needs); everything else where it was.
// The edges that must change are routed again around the shapes; an edge
// across the opened box's border runs inside as dot laid it out, to a port
// on the side of the box that faces its outside end (or that crosses
// least), and on from there. Null when the change is not one group opened.
function openCalmly(scene, sizes, titles, labels, memory, last, way) {
  if (last.wrapped) return null;
  const opened = [...titles.keys()].filter((id) => !last.titles.has(id));
  if (opened.length !== 1 || [...last.titles.keys()].some((id) => titles.get(id) !== last.titles.get(id))) return null;
  const g = opened[0];
  const group = scene.items.get(g);
  if (!last.boxes.get(g) || last.parents.get(g) !== group.parent) return null;
  for (const [id, s] of sizes) {
    const had = last.boxes.get(id);
    if (within(scene, id, g)) continue;
    if (!had || had.width !== s.width || had.height !== s.height || last.parents.get(id) !== scene.items.get(id).parent) return null;
  }
  if ([...last.parents.keys()].some((id) => id !== g && !scene.items.has(id))) return null;
  const cache = memory.opening && memory.opening.scene === scene && memory.opening.last === last ? memory.opening
    : (memory.opening = { scene, last, layouts: new Map(), rooms: new Set(), enough: new Map() });
  // All is tried at the click's first call (its `way`, one of three ways
  // of making room, is one of those tried); the calls for the other ways
  // find it done.
  if (cache.done) return null;
  cache.done = true;
  // Crossings alone, to compare the pictures tried (their routes go around
  // the shapes); the one kept is measured whole after, with the edges
  // through a shape.
  const crossings = (c, of = scene) => {
    if (c.crossings === undefined) {
      const edges = [...of.edges].map(([key, e]) => ({ from: e.from, to: e.to, points: polyline(c.routes.get(key)) }));
      c.crossings = measure({ shapes: new Map(), edges }).crossings;
    }
    return c.crossings;
  };
  // Tried in turn: the group's inside laid out and room made for it, each
  // of three ways, with the edges across its border reaching it (see
  // openIn) on the side nearer their end inside, else all on its left or
  // all on its right, else those to shapes above or below it on its left
  // or on its right; for a group opened inside an open one, also with the
  // inside of the group around it laid out again (what lies outside that
  // still moves only as its room needs). The first that crosses no more
  // than dot's new picture, or than the picture before, the group's inside
  // alone and one for each edge across its border, is kept; else the one
  // that crosses least of the first eight.
  let fresh = null;  // laid out only if needed
  const dot = () => crossings(fresh || (fresh = lay(scene, sizes, memory, titles, labels, { width: 0, height: 0 })));
  const before = crossings(last, last.scene);
  const tries = [];
  const add = (h, sides) => {
    for (const side of sides) for (const w of [way, ...['right', 'beside', 'down'].filter((o) => o !== way)]) tries.push([h, w, side]);
  };
  const parent = group.parent && 'g:' + group.parent;
  add(g, ['nearer']);
  if (parent) add(parent, ['nearer', 'all-left', 'all-right']);
  add(g, ['all-left', 'all-right', 'left', 'right']);
  if (parent) add(parent, ['left', 'right']);
  const tried = [];
  for (const [h, w, side] of tries) {
    const c = openIn(scene, sizes, titles, labels, memory, last, w, h, side, cache);
    if (!c) continue;
    tried.push(c);
    if (crossings(c) <= before + cache.enough.get(g) || crossings(c) <= dot()) return c;
    if (tried.length === 8) break;
  }
  return tried.sort((a, b) => crossings(a) - crossings(b))[0] || null;
}

// Whether `id` lies in the open group `holder`, at any depth.
function within(scene, id, holder) {
  for (let p = scene.items.get(id).parent; p; p = scene.items.get('g:' + p).parent) if ('g:' + p === holder) return true;
  return false;
}

// The picture with the open group `g`'s inside laid out by dot and room
// made for it in `last`, one `way` (see makeRoom); null when that room was
// made another way already, or overlaps, or an edge cannot be routed.
function openIn(scene, sizes, titles, labels, memory, last, way, g, policy, cache) {
  const group = scene.items.get(g);
  // The open groups around it, innermost first.
  const around = [];
  for (let p = group.parent; p; p = scene.items.get('g:' + p).parent) around.push('g:' + p);
  const inner = new Set([...scene.items.keys()].filter((id) => within(scene, id, g)));
  const sub = { items: new Map([...inner].map((id) => [id, scene.items.get(id)])), edges: new Map(), border: new Map() };
  for (const [key, e] of scene.edges) {
    if (inner.has(e.from) && inner.has(e.to)) sub.edges.set(key, e);
    else if (inner.has(e.from) || inner.has(e.to)) sub.border.set(key, e);
  }
  const subSizes = new Map([...sizes].filter(([id]) => inner.has(id)));
  const roomFor = (inside) => ({
    width: Math.max(inside.width + 2 * CLUSTER_MARGIN, 7.5 * titles.get(g).length + 2 * CLUSTER_MARGIN),
    height: inside.height + CLUSTER_MARGIN + TITLE,
  });
  // The inside laid out alone first, to see where the room goes; then
  // again with ports for the edges across its border. Both kept for the
  // other ways of making room and sides.
  const inside = (sides, order) => {
    const key = `${g} ${[...sides].join(' ')} ${order.join(' ')}`;
    if (!cache.layouts.has(key)) cache.layouts.set(key, layOutInside(sub, subSizes, memory, titles, labels, group.label, sides, order));
    return cache.layouts.get(key);
  };
  const alone = inside(new Map(), []);
  if (!cache.enough.has(g)) {
    const edges = [...sub.edges].map(([key, e]) => ({ from: e.from, to: e.to, points: polyline(alone.routes.get(key)) }));
    cache.enough.set(g, measure({ shapes: new Map(), edges }).crossings + sub.border.size);
  }
  const placed = makeRoom(scene, last, g, around, inner, roomFor(alone), way);
  if (!placed) return null;
  // Each edge across the border reaches a port on the left of the inside
  // when its end outside stands left of the opened box, on the right when
  // it stands right of it, else (above or below it) as `policy` says: on
  // the side nearer its end inside ('nearer'), or 'left', or 'right'; or
  // every edge on one side ('all-left', 'all-right'). Null for 'left' or
  // 'right' when no end stands above or below it.
  const box0 = placed.get(g);
  const sides = new Map();
  let overlapping = false;
  for (const [key, e] of sub.border) {
    const [out, end] = inner.has(e.from) ? [e.to, e.from] : [e.from, e.to];
    const b = placed.get(out);
    let side;
    if (policy.startsWith('all-')) side = policy.slice(4);
    else if (b.x + b.width / 2 <= box0.x - box0.width / 2) side = 'left';
    else if (b.x - b.width / 2 >= box0.x + box0.width / 2) side = 'right';
    else {
      overlapping = true;
      side = policy !== 'nearer' ? policy : alone.boxes.get(end).x < alone.width / 2 ? 'left' : 'right';
    }
    sides.set(key, side);
  }
  if (!overlapping && (policy === 'left' || policy === 'right')) return null;
  // The ports of a side in the order of the y of their ends outside.
  const order = [...new Set([...sub.border].map(([key, e]) => `${sides.get(key)}|${inner.has(e.from) ? e.to : e.from}`))]
    .sort((a, b) => placed.get(a.slice(a.indexOf('|') + 1)).y - placed.get(b.slice(b.indexOf('|') + 1)).y);
  const laid = inside(sides, order);
  const boxes = makeRoom(scene, last, g, around, inner, roomFor(laid), way);
  if (!boxes) return null;
  // The same room made another way: that way's picture is this one.
  const room = `${g} ${policy} ` + [...boxes].map(([id, b]) => `${id} ${b.x} ${b.y}`).join(' ');
  if (cache.rooms.has(room)) return null;
  cache.rooms.add(room);
  const box = boxes.get(g);
  const ox = box.x - box.width / 2 + CLUSTER_MARGIN, oy = box.y - box.height / 2 + TITLE;
  for (const [id, b] of laid.boxes) boxes.set(id, { ...b, x: b.x + ox, y: b.y + oy });
  const kept = new Map();
  for (const [key, r] of laid.routes) kept.set(key, moveRoute(r, ox, oy));
  // An edge elsewhere keeps its route, moved with its ends, if both ends
  // moved alike and it does not pass through a shape that moved or grew.
  const groups = [...titles.keys()];
  const changed = [...boxes].filter(([id, b]) => !inner.has(id) && (id === g || b !== last.boxes.get(id)));
  const shiftOf = (id) => [boxes.get(id).x - last.boxes.get(id).x, boxes.get(id).y - last.boxes.get(id).y];
  const end = (id, other) => id === other || within(scene, id, other);
  for (const [key, e] of scene.edges) {
    if (kept.has(key) || sub.border.has(key) || !keeps(last, key, e)) continue;
    const [ax, ay] = shiftOf(e.from), [bx, by] = shiftOf(e.to);
    if (ax !== bx || ay !== by) continue;
    const r = moveRoute(last.routes.get(key), ax, ay);
    const line = polyline(r);
    const through = changed.some(([id, b]) => !end(e.from, id) && !end(e.to, id) &&
      line.some((p, i) => i + 1 < line.length && throughBox(p, line[i + 1], b, 0)));
    if (!through) kept.set(key, r);
  }
  // The others routed around the shapes, and around each open group that
  // holds neither of their ends (`apart`: key -> those groups).
  const route = (edges, apart, more) => {
    const alike = new Map();  // the groups to go around -> the edges
    for (const [key, e] of edges) {
      const boxed = apart(key, e);
      const outer = boxed.filter((id) => !boxed.some((other) => other !== id && within(scene, id, other))).sort().join(' ');
      if (!alike.has(outer)) alike.set(outer, new Map());
      alike.get(outer).set(key, e);
    }
    for (const [outer, list] of alike) {
      const boxed = outer ? outer.split(' ') : [];
      const nodes = new Map([...sizes.keys()].filter((id) => !boxed.some((o) => within(scene, id, o))).map((id) => [id, boxes.get(id)]));
      for (const id of boxed) nodes.set(id, boxes.get(id));
      for (const [id, b] of more) nodes.set(id, b);
      const routes = routeAround(nodes, list, labels, new Map());
      if (!routes) return false;
      for (const [key, r] of routes) kept.set(key, r);
    }
    return true;
  };
  // An edge into an open group that moved whole (not this one, nor one
  // around it) keeps its route inside that group, moved with it, from a
  // port where it crossed the border; only the rest is routed again.
  const blockOf = (id) => {
    let block = null;
    for (let p = scene.items.get(id).parent; p; p = scene.items.get('g:' + p).parent) {
      if ('g:' + p === g || around.includes('g:' + p)) break;
      block = 'g:' + p;
    }
    return block;
  };
  const pieces = new Map();  // key -> {tail, head}: the kept ends of its route, each {route, port}
  const blockPorts = new Map();
  for (const [key, e] of scene.edges) {
    if (kept.has(key) || sub.border.has(key) || !keeps(last, key, e)) continue;
    const piece = {};
    for (const [at, id, other] of [['tail', e.from, e.to], ['head', e.to, e.from]]) {
      const block = blockOf(id);
      if (!block || end(other, block)) continue;
      const [dx, dy] = shiftOf(block);
      const split = splitAt(moveRoute(last.routes.get(key), dx, dy), boxes.get(block), at);
      if (!split) continue;
      // Ports that would touch are one; one that would touch a shape is none.
      const want = outward(split.at, boxes.get(block));
      const near = (b) => Math.abs(b.x - want.x) < (b.width + want.width) / 2 + 2 * GAP &&
        Math.abs(b.y - want.y) < (b.height + want.height) / 2 + 2 * GAP;
      let port = [...blockPorts].find(([, b]) => near(b));
      if (port) port = port[0];
      else if ([...boxes].some(([id, b]) => (sizes.has(id) || id === g) && near(b))) continue;
      else blockPorts.set(port = `~${at}~${key}`, want);
      piece[at] = { route: split.route, port, block };
    }
    if (piece.tail || piece.head) pieces.set(key, piece);
  }
  const others = new Map();
  for (const [key, e] of scene.edges) {
    if (kept.has(key) || sub.border.has(key)) continue;
    const piece = pieces.get(key);
    if (!piece) others.set(key, e);
    else {
      others.set(key, { ...e, from: piece.tail ? piece.tail.port : e.from, to: piece.head ? piece.head.port : e.to,
        dir: piece.tail && piece.head ? 'none' : piece.head ? (e.both ? 'back' : 'none') : 'forward', ends: [e.from, e.to], piece });
    }
  }
  const apartOf = (key, e) => {
    const [a, b] = e.ends || [e.from, e.to];
    const boxed = groups.filter((id) => !end(a, id) && !end(b, id));
    if (e.piece) for (const at of ['tail', 'head']) if (e.piece[at]) boxed.push(e.piece[at].block);
    return boxed;
  };
  if (!route(others, apartOf, blockPorts)) return null;
  for (const [key, piece] of pieces) {
    let r = kept.get(key);
    if (piece.tail) r = join(piece.tail.route, r);
    if (piece.head) r = join(r, piece.head.route);
    kept.set(key, r);
  }
  // An edge across the border: from its end outside to its port just
  // outside the opened box, around the shapes and the box, then on inside
  // as dot laid it out.
  const ports = new Map();
  for (const [id, b] of laid.ports) ports.set(id, outward([b.x + ox, b.y + oy], box));
  const legs = new Map();
  for (const [key, e] of sub.border) {
    const port = laid.portOf.get(key);
    legs.set('~' + key, inner.has(e.to) ? { from: e.from, to: port, dir: e.both ? 'back' : 'none' } : { from: port, to: e.to, dir: 'forward' });
  }
  const apart = (key) => {
    const e = sub.border.get(key.slice(1)), out = inner.has(e.from) ? e.to : e.from;
    return [g, ...groups.filter((id) => !end(out, id) && !end(g, id))];
  };
  if (!route(legs, apart, ports)) return null;
  for (const [key, e] of sub.border) {
    // Dot's run inside, from where it crosses the box's border.
    const run = moveRoute(laid.parts.get(key), ox, oy), leg = kept.get('~' + key);
    const cut = splitAt(run, box, inner.has(e.from) ? 'tail' : 'head');
    const part = cut ? { ...cut.route, label: run.label } : run;
    kept.delete('~' + key);
    const [a, b] = inner.has(e.from) ? [part, leg] : [leg, part];
    kept.set(key, { ...join(a, b), label: part.label });
  }
  return kept.size === scene.edges.size && { boxes, routes: new Map([...scene.edges.keys()].map((key) => [key, kept.get(key)])) };
}

// Room made in the picture `last` for the group `g` opened to `size`, its
// top left corner kept, then for each open group `around` it (innermost
// first) grown as much as what it holds needs: the places of everything
// but what `g` holds (`inner`), or null when the room overlaps something.
// One of three `way`s, the cleanest kept: 'right', what stands right of the
// growing box, not above it, moves right; 'beside', only what stands beside
// the grown box does; 'down', what stands right of it, not above it, moves
// down. Besides, what stands below it, within its new width, moves down.
// Nothing above it or left of it moves; what a moved group holds moves with it.
function makeRoom(scene, last, g, around, inner, size, way) {
  const boxes = new Map();
  for (const id of scene.items.keys()) if (id !== g && !inner.has(id)) boxes.set(id, last.boxes.get(id));
  const old = last.boxes.get(g);
  const left = old.x - old.width / 2, top = old.y - old.height / 2;
  boxes.set(g, { x: left + size.width / 2, y: top + size.height / 2, width: size.width, height: size.height });
  const moveAll = (id, dx, dy) => {
    for (const [other, b] of boxes) {
      if (other === id || (scene.items.has(other) && within(scene, other, id))) boxes.set(other, { ...b, x: b.x + dx, y: b.y + dy });
    }
  };
  for (let level = 0, grows = g; ; grows = around[level++]) {
    const before = last.boxes.get(grows), now = boxes.get(grows);
    const parent = scene.items.get(grows).parent;
    const width = now.width, height = now.height;
    const grow = { x: width - before.width, y: height - before.height };
    const l = before.x - before.width / 2, t = before.y - before.height / 2;
    const siblings = [...scene.items.values()].filter((i) => i.id !== grows && i.parent === parent).map((i) => i.id);
    const shift = new Map();
    for (const id of siblings) {
      const b = boxes.get(id);
      let dx = 0, dy = 0;
      const right = b.x - b.width / 2 >= l + before.width - 1;
      const beside = b.y + b.height / 2 > t && b.y - b.height / 2 < t + height;
      if (way === 'down' && right && b.y + b.height / 2 > t) {
        dy = b.y - b.height / 2 >= t + before.height - 1 ? Math.max(0, grow.y) : height + NODE_SEP;
      } else if (way !== 'down' && right && (way === 'right' ? b.y + b.height / 2 > t : beside)) dx = Math.max(0, grow.x);
      else if (b.y - b.height / 2 >= t + before.height - 1 && b.x + b.width / 2 > l && b.x - b.width / 2 < l + width) dy = Math.max(0, grow.y);
      if (dx || dy) shift.set(id, [dx, dy]);
    }
    // What a moved shape or the grown box would touch is pushed on too:
    // right when it stands right of what pushes it, else down.
    const at = (id) => {
      const b = boxes.get(id), [dx, dy] = shift.get(id) || [0, 0];
      return { ...b, x: b.x + dx, y: b.y + dy, width: b.width + 2 * GAP, height: b.height + 2 * GAP };
    };
    for (let pushed = true, rounds = 0; pushed; rounds++) {
      if (rounds > siblings.length) return null;
      pushed = false;
      for (const id of siblings) {
        const b = at(id);
        const pusher = [grows, ...shift.keys()].find((other) => other !== id &&
          overlaps(b, other === grows ? { ...now, width: now.width + 2 * GAP, height: now.height + 2 * GAP } : at(other)));
        if (!pusher) continue;
        const p = pusher === grows ? { x: l + before.width / 2, width: before.width } : boxes.get(pusher);
        const [dx, dy] = pusher === grows ? [Math.max(0, grow.x), Math.max(0, grow.y)] : shift.get(pusher);
        const [ox, oy] = shift.get(id) || [0, 0];
        const next = boxes.get(id).x - boxes.get(id).width / 2 >= p.x + p.width / 2 - 1 ? [ox + Math.max(dx, 1), oy] : [ox, oy + Math.max(dy, 1)];
        shift.set(id, next);
        pushed = true;
      }
    }
    for (const [id, [dx, dy]] of shift) moveAll(id, dx, dy);
    if (level === around.length) return boxes;
    // The group around grows, its top left kept, to hold what it holds.
    const holder = around[level];
    const had = last.boxes.get(holder);
    let r = had.x + had.width / 2, btm = had.y + had.height / 2;
    for (const item of scene.items.values()) {
      if (item.parent !== scene.items.get(holder).label) continue;
      const b = boxes.get(item.id);
      r = Math.max(r, b.x + b.width / 2 + CLUSTER_MARGIN);
      btm = Math.max(btm, b.y + b.height / 2 + CLUSTER_MARGIN);
    }
    const hl = had.x - had.width / 2, ht = had.y - had.height / 2;
    boxes.set(holder, { x: (hl + r) / 2, y: (ht + btm) / 2, width: r - hl, height: btm - ht });
  }
}

// The inside of a group laid out by dot on its own, as {boxes, routes,
// width, height, ports, portOf, parts}, its shapes and routes from 0, 0.
// `sides` (edge key -> 'left' or 'right') are the edges of `sub.border`
// that cross its border, if already known: each reaches a port, a small
// shape that stands for its end outside, in a first rank (left) or a last
// rank (right), one a shape outside and a side; `order` lists them
// ('side|outside id') in the order of their y. `ports` holds them (id ->
// box, left of 0 or right of `width`), `portOf` the port of each edge,
// `parts` the route dot gave each edge between its port and its end
// inside, placed as dot places any long edge, with few crossings.
const PORT = 8;  // px, a port's side
const GAP = 4;   // px the spline router wants free around a shape
function layOutInside(sub, sizes, memory, titles, labels, root, sides, order) {
  // Shapes joined to nothing are placed after, in the first column of
  // those laid out, where dot would put them without ports: the top left of
  // a big group, which is what is shown of it first, keeps them.
  const joined = new Set();
  for (const e of [...sub.edges.values(), ...sub.border.values()]) joined.add(e.from).add(e.to);
  const lone = order.length ? [...sizes.keys()].filter((id) => !joined.has(id) && sub.items.get(id).parent === root) : [];
  const rest = { items: new Map([...sub.items].filter(([id]) => !lone.includes(id))), edges: sub.edges };
  let text = dotText(rest, sizes, memory, titles, labels, new Set(), root);
  const all = new Map(sizes);
  const lines = [];
  const port = new Map(order.map((end, k) => [end, `~${k}`]));
  for (const side of ['left', 'right']) {
    const names = order.filter((end) => end.startsWith(side + '|')).map((end) => quote(port.get(end)));
    if (!names.length) continue;
    lines.push(`{rank=${side === 'left' ? 'source' : 'sink'}; ${names.map((n) => `${n} [width=${inches(PORT)}, height=${inches(PORT)}];`).join(' ')}}`);
    for (let i = 0; i + 1 < names.length; i++) lines.push(`${names[i]} -> ${names[i + 1]} [style=invis, id=${quote(`~${side}~${i}`)}];`);
  }
  for (const id of port.values()) all.set(id, { width: PORT, height: PORT });
  const portOf = new Map();
  for (const [key, e] of sub.border) {
    if (sides.has(key)) portOf.set(key, port.get(`${sides.get(key)}|${sub.items.has(e.from) ? e.to : e.from}`));
  }
  for (const [key, e] of sub.border) {
    if (!portOf.has(key)) continue;
    const attrs = [`id=${quote('~' + key)}`];
    const label = labels.get(key);
    if (label) attrs.push(`${e.kind === 'bundle' ? 'xlabel' : 'label'}=${quote(label)}`);
    // No arrow at the port: the route goes on outside.
    const toPort = sub.items.has(e.from);
    attrs.push(`dir=${toPort ? (e.both ? 'back' : 'none') : 'forward'}`);
    const [a, b] = toPort ? [e.from, portOf.get(key)] : [portOf.get(key), e.to];
    lines.push(`${quote(a)} -> ${quote(b)} [${attrs.join(', ')}];`);
  }
  text = text.slice(0, text.lastIndexOf('}')) + lines.join('\n') + '\n}';
  const laid = readDot(viz.renderJSON(text), sub, all);
  const ports = new Map(), parts = new Map();
  for (const id of new Set(portOf.values())) ports.set(id, laid.boxes.get(id)), laid.boxes.delete(id);
  for (const key of [...laid.routes.keys()]) {
    if (!key.startsWith('~')) continue;
    if (sub.border.has(key.slice(1))) parts.set(key.slice(1), laid.routes.get(key));
    laid.routes.delete(key);
  }
  // The shapes joined to nothing, from the top of the first column down,
  // each where it touches no shape and no edge.
  const x0 = Math.min(...[...laid.boxes.values()].map((b) => b.x - b.width / 2));
  const top = Math.min(...[...laid.boxes.values()].map((b) => b.y - b.height / 2));
  const drawn = [...laid.routes.values(), ...parts.values()].map(polyline);
  for (const id of lone) {
    const s = sizes.get(id);
    for (let y = top + s.height / 2; ; y += 6) {
      const room = { x: x0 + s.width / 2, y, width: s.width + NODE_SEP, height: s.height + NODE_SEP };
      if ([...laid.boxes.values()].some((b) => overlaps(b, room))) continue;
      if (drawn.some((line) => line.some((p, i) => i + 1 < line.length && throughBox(p, line[i + 1], room, 0)))) continue;
      laid.boxes.set(id, { x: room.x, y, width: s.width, height: s.height });
      break;
    }
  }
  // The picture from 0, 0: the shapes and routes inside, the ports and
  // the edges' runs to them outside it.
  let l = Infinity, t = Infinity, r = -Infinity, btm = -Infinity;
  const cover = ([x, y]) => { l = Math.min(l, x); r = Math.max(r, x); t = Math.min(t, y); btm = Math.max(btm, y); };
  for (const b of laid.boxes.values()) {
    cover([b.x - b.width / 2, b.y - b.height / 2]);
    cover([b.x + b.width / 2, b.y + b.height / 2]);
  }
  for (const route of laid.routes.values()) polyline(route).forEach(cover);
  // The runs to the ports lie inside but for their ends in the ports' ranks.
  const [x1, x2] = [l, r];
  for (const route of parts.values()) for (const [x, y] of polyline(route)) cover([Math.min(Math.max(x, x1), x2), y]);
  if (l === Infinity) l = r = t = btm = 0;
  const box = (b) => ({ ...b, x: b.x - l, y: b.y - t });
  const route = (x) => moveRoute(x, -l, -t);
  const each = (map, f) => new Map([...map].map(([k, v]) => [k, f(v)]));
  return { boxes: each(laid.boxes, box), routes: each(laid.routes, route), ports: each(ports, box), portOf, parts: each(parts, route),
    width: r - l, height: btm - t };
}

// Two routes one after the other, the end of `a` joined to the start of
// `b` by a straight piece: the tail of `a`, the head of `b`, the label of
// either.
function join(a, b) {
  const p = a.points[a.points.length - 1], q = b.points[0];
  const step = (k) => [p[0] + ((q[0] - p[0]) * k) / 3, p[1] + ((q[1] - p[1]) * k) / 3];
  return { curved: true, points: [...a.points, step(1), step(2), ...b.points], head: b.head, tail: a.tail, label: a.label || b.label };
}

// A port (a small shape for the spline router) just outside `box`, on the
// side of it nearest the point `at` on its border.
function outward([x, y], box) {
  const l = box.x - box.width / 2, r = box.x + box.width / 2, t = box.y - box.height / 2, b = box.y + box.height / 2;
  const off = PORT / 2 + 2 * GAP;
  const side = [[x - l, [l - off, y]], [r - x, [r + off, y]], [y - t, [x, t - off]], [b - y, [x, b + off]]].sort((p, q) => p[0] - q[0])[0][1];
  return { x: side[0], y: side[1], width: PORT, height: PORT };
}

// The part of a curved route inside `box`, from where it last entered it
// to its head (`at` 'head'), or from its tail to where it first left it
// (`at` 'tail'), as {route, at: that point}; null if it never crosses.
function splitAt(route, box, at) {
  if (!route.curved) return null;
  const inside = ([x, y]) => Math.abs(x - box.x) < box.width / 2 && Math.abs(y - box.y) < box.height / 2;
  const p = route.points;
  const pieces = [];
  for (let i = 0; i + 3 < p.length; i += 3) pieces.push(i);
  if (at === 'head') pieces.reverse();
  const point = (i, t) => {
    const u = 1 - t;
    return [0, 1].map((k) => u * u * u * p[i][k] + 3 * u * u * t * p[i + 1][k] + 3 * u * t * t * p[i + 2][k] + t * t * t * p[i + 3][k]);
  };
  for (const i of pieces) {
    // Along the piece, from the end kept: the first step that leaves the box.
    const steps = 16;
    for (let k = 0; k < steps; k++) {
      const t0 = at === 'head' ? 1 - k / steps : k / steps, t1 = at === 'head' ? 1 - (k + 1) / steps : (k + 1) / steps;
      if (!inside(point(i, t0)) || inside(point(i, t1))) continue;
      let a = t0, b = t1;
      for (let n = 0; n < 20; n++) {
        const m = (a + b) / 2;
        if (inside(point(i, m))) a = m; else b = m;
      }
      const t = (a + b) / 2;
      // de Casteljau: the piece cut at t.
      const lerp = (u, v) => [u[0] + (v[0] - u[0]) * t, u[1] + (v[1] - u[1]) * t];
      const a1 = lerp(p[i], p[i + 1]), b1 = lerp(p[i + 1], p[i + 2]), c1 = lerp(p[i + 2], p[i + 3]);
      const a2 = lerp(a1, b1), b2 = lerp(b1, c1), m = lerp(a2, b2);
      if (at === 'head') {
        return { at: m, route: { curved: true, points: [m, b2, c1, ...p.slice(i + 3)], head: route.head, tail: null, label: null } };
      }
      return { at: m, route: { curved: true, points: [...p.slice(0, i + 1), a1, a2, m], head: null, tail: route.tail, label: null } };
    }
    // A piece wholly outside (from the end kept) means it crossed before.
    if (!inside(point(i, at === 'head' ? 1 : 0))) return null;
  }
  return null;
}

// A route moved by dx, dy.
function moveRoute(r, dx, dy) {
  const m = ([x, y]) => [x + dx, y + dy];
  return { curved: r.curved, points: r.points.map(m), head: r.head && m(r.head), tail: r.tail && m(r.tail), label: r.label && m(r.label) };
}

// The edges (key -> edge) not in `kept` routed around the shapes `nodes`
// (id -> box; Graphviz's spline router, the shapes fixed); those in
// `kept` keep their routes. Null if an edge could not be routed.
// The router's visibility graph costs about the cube of the shapes it is
// given (600 ms for one edge among a robot's 87 shapes), so it is given
// the shapes near the edges to route first, then more, then all; a route
// is taken only when it passes through none of `nodes`.
function routeAround(nodes, edges, labels, kept) {
  const routes = new Map();
  const todo = new Map();
  for (const [key, e] of edges) {
    if (kept.has(key)) routes.set(key, kept.get(key));
    else todo.set(key, e);
  }
  if (!todo.size) return routes;
  for (const room of [120, 400, Infinity]) {
    const near = room === Infinity ? nodes : nearShapes(nodes, todo, room);
    if (near.size === nodes.size && room !== Infinity) continue;
    const routed = routeAmong(near, todo, labels);
    if (!routed) continue;
    if (![...routed].every(([key, r]) => clearOf(nodes, todo.get(key), r))) continue;
    for (const [key, r] of routed) routes.set(key, r);
    return routes;
  }
  return null;
}

// The shapes of `nodes` within `room` px of the box around both ends of an
// edge of `edges`, and the ends themselves.
function nearShapes(nodes, edges, room) {
  const areas = [];
  for (const e of edges.values()) {
    const a = nodes.get(e.from), b = nodes.get(e.to);
    areas.push({ l: Math.min(a.x - a.width / 2, b.x - b.width / 2) - room, r: Math.max(a.x + a.width / 2, b.x + b.width / 2) + room,
      t: Math.min(a.y - a.height / 2, b.y - b.height / 2) - room, b: Math.max(a.y + a.height / 2, b.y + b.height / 2) + room });
  }
  const near = new Map();
  for (const [id, s] of nodes) {
    if (areas.some((a) => s.x + s.width / 2 > a.l && s.x - s.width / 2 < a.r && s.y + s.height / 2 > a.t && s.y - s.height / 2 < a.b)) {
      near.set(id, s);
    }
  }
  return near;
}

// Whether the route of `edge` passes through no shape of `nodes` but its ends.
function clearOf(nodes, edge, route) {
  const line = polyline(route);
  for (const [id, s] of nodes) {
    if (id === edge.from || id === edge.to) continue;
    for (let i = 0; i + 1 < line.length; i++) if (throughBox(line[i], line[i + 1], s)) return false;
  }
  return true;
}

// Graphviz's spline router on `edges` among the fixed shapes `nodes`: key
// -> route, or null when it could not route them all.
function routeAmong(nodes, edges, labels) {
  const text = ['digraph G {', 'graph [splines=true];', 'node [shape=box, fixedsize=true, label=""];',
    'edge [fontname="Helvetica", fontsize=11];'];
  for (const [id, b] of nodes) {
    text.push(`${quote(id)} [pos="${b.x},${-b.y}!", width=${inches(b.width)}, height=${inches(b.height)}];`);
  }
  for (const [key, e] of edges) {
    const attrs = [`id=${quote(key)}`];
    if (labels.get(key)) attrs.push(`${e.kind === 'bundle' ? 'xlabel' : 'label'}=${quote(labels.get(key))}`);
    if (e.dir) attrs.push(`dir=${e.dir}`);
    else if (e.both) attrs.push('dir=both');
    text.push(`${quote(e.from)} -> ${quote(e.to)} [${attrs.join(', ')}];`);
  }
  text.push('}');
  const answer = viz.render(text.join('\n'), { engine: 'nop2', format: 'json' });
  // Shapes too near one another make the router fall back to straight lines.
  if (answer.status !== 'success' || answer.errors.some((e) => /straight line/.test(e.message))) {
    return null;
  }
  const json = JSON.parse(answer.output);
  // nop2 moves the picture so that it starts at 0, 0: undone through any shape.
  let ox = 0, oy = 0;
  for (const o of json.objects || []) {
    if (!o.pos || !nodes.has(o.name)) continue;
    const [x, y] = point(o.pos);
    ox = x - nodes.get(o.name).x;
    oy = y + nodes.get(o.name).y;
    break;
  }
  const back = ([x, y]) => [x - ox, -(y - oy)];
  const routes = new Map();
  for (const e of json.edges || []) {
    const route = { curved: true, points: [], head: null, tail: null, label: null };
    for (const word of e.pos.split(' ')) {
      if (word.startsWith('e,')) route.head = back(point(word.slice(2)));
      else if (word.startsWith('s,')) route.tail = back(point(word.slice(2)));
      else route.points.push(back(point(word)));
    }
    if (e.lp || e.xlp) route.label = back(point(e.lp || e.xlp));
    routes.set(e.id, route);
  }
  return routes.size === edges.size ? routes : null;
}

function shifted(layout, dx, dy) {
  if (!dx && !dy) return layout;
  const move = ([x, y]) => [x + dx, y + dy];
  const boxes = new Map();
  for (const [id, b] of layout.boxes) boxes.set(id, { ...b, x: b.x + dx, y: b.y + dy });
  const routes = new Map();
  for (const [key, r] of layout.routes) {
    routes.set(key, { curved: r.curved, points: r.points.map(move), head: r.head && move(r.head),
      tail: r.tail && move(r.tail), label: r.label && move(r.label) });
  }
  return { ...layout, boxes, routes };
}

const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return v.length ? v[v.length >> 1] : 0;
};

// A change kept calm, or null: new shapes and edges placed beside the old
// ones, which stay (a join), or a group opened by the reader making room
// in place (of three ways, the one with the fewest crossings). Either has
// no edge through a shape. Calm is kept even where dot's new picture
// would cross less: the reader keeps the picture they were reading, and
// Tidy lays it out afresh.
function calmly(scene, sizes, titles, labels, memory, last) {
  const joined = joinCalmly(scene, sizes, titles, labels, last);
  if (joined) return joined;
  const opened = ['right', 'beside', 'down'].map((way) => openCalmly(scene, sizes, titles, labels, memory, last, way))
    .filter(Boolean).map((c) => ({ layout: c, figures: measure(pictureOf(scene, sizes, c)) }))
    .filter((c) => c.figures.through === 0)
    .sort((x, y) => x.figures.crossings - y.figures.crossings)[0];
  return opened ? opened.layout : null;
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
  const signature = parts.sort().join('\n');
  let layout = null;
  const last = memory.last;
  const seen = memory.seen.get(signature);
  // A picture that only lost shapes or edges keeps the places of the rest
  // (so stepping back and forth over a node that comes and goes moves
  // nothing); else a picture seen before comes back as it was (collapsing
  // a group returns the picture before it was opened).
  if (seen && seen === last) return seen;
  if (last && [...sizes].every(([id, s]) => {
    const had = last.boxes.get(id);
    return had && had.width === s.width && had.height === s.height && last.parents.get(id) === scene.items.get(id).parent;
  }) && [...titles.keys()].every((id) => last.titles.get(id) === titles.get(id) &&
    last.parents.get(id) === scene.items.get(id).parent) &&
    [...scene.edges].every(([key, e]) => keeps(last, key, e))) {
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
      sitting(lay(scene, sizes, memory, titles, labels, screen), last, sizes);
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
