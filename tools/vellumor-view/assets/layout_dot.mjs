// dot's fresh layout of a scene: the scene written as dot's input, dot's
// answer read back, a long chain wrapped into bands, and a group that holds
// nearly everything drawn around what it holds.
import { polyline } from './cleanness.mjs';
import { engine, quote, inches, point, routeOf, labelAttr } from './layout_engine.mjs';
import { NODE_SEP, RANK_SEP, CLUSTER_MARGIN, holdings, boxAround } from './layout_geometry.mjs';
import { wrap } from './layout_bands.mjs';

const collator = new Intl.Collator('en', { numeric: true });
const byName = (a, b) => collator.compare(a, b);

// The scene as dot's input, in the order things were first seen (dot's
// result follows its input's order, so a stable order keeps pictures
// alike). `flat`: open groups written without a cluster; `root`: the
// container whose inside is written.
export function dotText(scene, sizes, memory, titles, labels, flat, root = '') {
  const seq = seen(scene, memory);
  const children = childrenOf(scene, seq);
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
    // nothing (or left out); a topic's name on a node to node edge is
    // laid out with it.
    if (label) attrs.push(labelAttr(e, label));
    if (e.both) attrs.push('dir=both');
    lines.push(`${quote(e.from)} -> ${quote(e.to)} [${attrs.join(', ')}];`);
  }
  lines.push('}');
  return lines.join('\n');
}

// The place of each shape and edge (`'e' + key`) in the order first seen,
// kept in `memory`: new ones numbered as they come.
function seen(scene, memory) {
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
  return seq;
}

// Each container's items (the top level '' too), in the order first seen.
function childrenOf(scene, seq) {
  const children = new Map([['', []]]);
  for (const item of scene.items.values()) {
    if (!children.has(item.parent)) children.set(item.parent, []);
    children.get(item.parent).push(item);
  }
  for (const list of children.values()) list.sort((a, b) => seq(a.id) - seq(b.id));
  return children;
}


// dot's answer as {boxes, routes, width, height}, y downwards, the top left at 0, 0.
export function readDot(json, scene, sizes) {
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
  for (const e of json.edges || []) routes.set(e.id, routeOf(e, flip));
  return { boxes, routes, width: right, height: top };
}

// The scene laid out afresh by dot, wrapped into bands if it is a long chain.
export function freshLayout(scene, sizes, memory, titles, labels, screen) {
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
  let out = readDot(engine().renderJSON(dotText(scene, sizes, memory, titles, labels, flat)), scene, sizes);
  out = wrap(out, scene, sizes, screen);
  for (const g of flat) {
    boxAround(g, holds.get(g), out.boxes);
    columnLeftOf(g, out, scene, holds);
  }
  return out;
}

// What lies outside the flat group `g` (shapes, and open groups with what
// they hold) moved to stand in a column on its left.
function columnLeftOf(g, out, scene, holds) {
  const b = out.boxes.get(g);
  let y = b.y - b.height / 2;
  let edge = b.x - b.width / 2;
  for (const r of out.routes.values()) for (const [x] of polyline(r)) edge = Math.min(edge, x);
  for (const item of scene.items.values()) {
    if (item.parent !== '' || item.id === g) continue;
    const ids = holds.has(item.id) ? [item.id, ...holds.get(item.id)] : [item.id];
    if (holds.has(item.id)) boxAround(item.id, holds.get(item.id), out.boxes);
    const at = out.boxes.get(item.id);
    const dx = edge - NODE_SEP - at.width / 2 - at.x, dy = y + at.height / 2 - at.y;
    for (const id of ids) {
      const was = out.boxes.get(id);
      if (was) out.boxes.set(id, { ...was, x: was.x + dx, y: was.y + dy });
    }
    y += at.height + NODE_SEP;
  }
}
