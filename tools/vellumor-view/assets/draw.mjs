// Drawing: a scene laid out, as SVG, changed in place from the picture before.
import { edgeLabel } from './layout.mjs';
import { layOut } from './layout_client.mjs';

export function escapeXml(text) {
  return text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
}
function shortLabel(text) {
  return text.length <= 36 ? text : text.slice(0, 17) + '\u2026' + text.slice(-18);
}
// About the width of a 12 px system-ui label, a little generous.
const textWidth = (text, px = 12) => text.length * px * 0.6;

// The name a shape shows: relative to the group it is drawn in (or, in a
// focus, to the namespace of the node in focus).
export function shownName(item) {
  const base = item.parent || item.context;
  return base && item.label.startsWith(base + '/') ? item.label.slice(base.length + 1) : item.label;
}
function countsText(counts) {
  const parts = [];
  for (const [kind, n] of Object.entries(counts)) if (n) parts.push(`${n} ${kind}${n === 1 ? '' : 's'}`);
  return parts.join(' \u00b7 ');
}

// An open group's title.
export function titleOf(item) {
  return '\u2212 ' + shownName(item);
}

// A shape's {width, height}, before layout.
export function sizeOf(item) {
  const w = textWidth(shortLabel(shownName(item)));
  switch (item.kind) {
    case 'node': return { width: w + 36, height: 30 };
    case 'topic': return { width: w + 20, height: 24 };
    case 'service': return { width: w + 30, height: 24 };
    case 'action': return { width: w + 36, height: 28 };
    default: return { width: Math.max(textWidth(shownName(item), 13) * 1.1, textWidth(countsText(item.counts), 11)) + 28, height: 46 };
  }
}

function shape(item, box) {
  const w = box.width / 2;
  const h = box.height / 2;
  switch (item.kind) {
    case 'node': return `<ellipse rx="${w}" ry="${h}" class="node-shape"></ellipse>`;
    case 'topic': return `<rect x="${-w}" y="${-h}" width="${2 * w}" height="${2 * h}" class="topic-shape"></rect>`;
    case 'service': return `<polygon points="${-w},0 ${-w + 10},${-h} ${w - 10},${-h} ${w},0 ${w - 10},${h} ${-w + 10},${h}" class="service-shape"></polygon>`;
    case 'action': return `<rect x="${-w}" y="${-h}" width="${2 * w}" height="${2 * h}" rx="${h}" class="action-shape"></rect>`;
    default: return `<rect x="${-w}" y="${-h}" width="${2 * w}" height="${2 * h}" rx="6" class="group-shape"></rect>`;
  }
}

// What one shape or edge should look like: `cls` its class attribute, `geo`
// what fixes its place and text, `svg` the markup that makes it.
function itemLook(item, box, classes) {
  const geo = `${box.x},${box.y},${box.width},${box.height},${item.parent}`;
  const id = escapeXml(item.id);
  const name = escapeXml(item.label);
  const shown = escapeXml(shownName(item));
  let inner;
  if (item.kind === 'group' && item.expanded) {
    inner = `<text class="group-title" x="${-box.width / 2 + 10}" y="${-box.height / 2 + 18}">${escapeXml(titleOf(item))}</text>`;
  } else if (item.kind === 'group') {
    inner = `<text class="group-title" text-anchor="middle" dy="-4">+ ${shown}</text>` +
      `<text class="group-counts" text-anchor="middle" dy="13">${escapeXml(countsText(item.counts))}</text>`;
  } else {
    inner = `<text text-anchor="middle" dy="4">${escapeXml(shortLabel(shownName(item)))}</text>`;
  }
  const kind = item.kind === 'group' ? `group ${item.expanded ? 'expanded' : 'collapsed'}` : `entry ${item.kind}`;
  return {
    cls: `${kind} ${classes}`, geo,
    svg: (cls) => `<g class="${cls}" data-id="${id}" transform="translate(${box.x},${box.y})">` +
      `${shape(item, box)}${inner}<title>${name}</title></g>`,
  };
}

const xy = ([x, y]) => `${x.toFixed(1)},${y.toFixed(1)}`;

// An edge as the layout routed it: a spline from shape to shape, then a
// straight stretch to the arrow's tip; its label where the layout put it.
// `base`: the namespace the edge is drawn in, which its label leaves out.
function edgeLook(edge, route, classes, base) {
  const p = route.points;
  let geo = (route.tail ? `M${xy(route.tail)} L${xy(p[0])}` : `M${xy(p[0])}`);
  if (route.curved) for (let i = 1; i + 2 < p.length; i += 3) geo += ` C${xy(p[i])} ${xy(p[i + 1])} ${xy(p[i + 2])}`;
  else for (let i = 1; i < p.length; i++) geo += ` L${xy(p[i])}`;
  if (route.head) geo += ` L${xy(route.head)}`;
  const width = edge.kind === 'bundle' ? 1 + 1.5 * Math.log2(edge.count) : 1;
  const label = route.label ? edgeLabel(edge, base) : '';
  const title = edge.kind === 'bundle' ? `${edge.count} edges` : edge.labels.join('\n');
  return {
    cls: `edge ${edge.kind}-edge ${classes}`, geo: geo + label,
    svg: (cls) => `<g class="${cls}" data-from="${escapeXml(edge.from)}" data-to="${escapeXml(edge.to)}">` +
      `<path d="${geo}" style="--w:${width.toFixed(1)}"${route.head ? ' marker-end="url(#arrow)"' : ''}` +
      `${route.tail ? ' marker-start="url(#arrow)"' : ''}></path>` +
      (label ? `<text class="edge-label" x="${route.label[0].toFixed(1)}" y="${(route.label[1] + 4).toFixed(1)}" text-anchor="middle">${escapeXml(label)}</text>` : '') +
      `<title>${escapeXml(title)}</title></g>`,
  };
}

// The SVG as drawn: key -> {el, cls, geo}. Drawing a cycle compares what it
// wants with what is there and touches only what differs (a class changed,
// a shape added or gone), so a cycle that changes ten entries costs ten
// updates, not a new picture of thousands.
const painted = { bundles: new Map(), groups: new Map(), entries: new Map(), edges: new Map() };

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

// The picture drawn last: the boxes of its shapes, for fitting and for
// what the next cycle removes to fade where it stood.
export const picture = { boxes: new Map(), scene: null };

let asked = 0;  // pictures asked for: the newest is the one drawn

// Draws `scene`, laid out by the layout worker in its memory `key` (one a
// way of showing the graph), on a screen of `screen` size. `marks`: {added,
// changed, removed: Sets of entry ids, selected, search, matched: the shapes
// that show what the search finds}. Resolves with the time the layout took,
// in ms, or with null, without drawing, when a newer picture was asked for
// meanwhile.
export async function draw(scene, key, screen, marks) {
  const mine = ++asked;
  const sizes = new Map();
  const titles = new Map();
  for (const item of scene.items.values()) {
    if (item.kind === 'group' && item.expanded) titles.set(item.id, titleOf(item));
    else sizes.set(item.id, sizeOf(item));
  }
  const layingOut = performance.now();
  const layout = await layOut(key, scene, sizes, titles, screen);
  if (mine !== asked) return null;
  const boxes = new Map(layout.boxes);
  const layoutTime = performance.now() - layingOut;
  const search = marks.search;
  const wantedGroups = new Map();
  const wantedEntries = new Map();
  for (const item of scene.items.values()) {
    const box = boxes.get(item.id);
    let classes = marks.added.has(item.id) ? 'added' : marks.changed.has(item.id) ? 'changed' : '';
    if (search) classes += marks.matched.has(item.id) ? ' match' : ' dim';
    if (item.id === marks.selected) classes += ' selected';
    const look = itemLook(item, box, classes);
    (item.kind === 'group' && item.expanded ? wantedGroups : wantedEntries).set(item.id, look);
  }
  // What this cycle removed fades out where it stood.
  for (const id of marks.removed) {
    const had = picture.boxes.get(id);
    const item = picture.scene && picture.scene.items.get(id);
    if (boxes.has(id) || !had || !item) continue;
    boxes.set(id, had);
    wantedEntries.set(id, itemLook(item, had, 'removed'));
  }
  const wantedEdges = new Map();
  const wantedBundles = new Map();
  for (const [key, edge] of scene.edges) {
    const classes = marks.selected && (edge.from === marks.selected || edge.to === marks.selected) ? 'highlight' : search ? 'dim' : '';
    const from = scene.items.get(edge.from);
    const look = edgeLook(edge, layout.routes.get(key), classes, from.parent || from.context);
    (edge.kind === 'bundle' ? wantedBundles : wantedEdges).set(key, look);
  }
  // Bundles run under the expanded groups, so that those crossing one do not
  // hide its inside.
  reconcile(document.getElementById('bundles'), painted.bundles, wantedBundles);
  reconcile(document.getElementById('groups'), painted.groups, wantedGroups);
  reconcile(document.getElementById('edges'), painted.edges, wantedEdges);
  reconcile(document.getElementById('entries'), painted.entries, wantedEntries);
  picture.boxes = boxes;
  picture.scene = scene;
  return layoutTime;
}

// The box around the shapes drawn, from the layout rather than from the SVG,
// which would have to lay out every shape and label first to answer.
export function pictureBox(ids = picture.boxes.keys()) {
  let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
  for (const id of ids) {
    const b = picture.boxes.get(id);
    if (!b) continue;
    left = Math.min(left, b.x - b.width / 2);
    right = Math.max(right, b.x + b.width / 2);
    top = Math.min(top, b.y - b.height / 2);
    bottom = Math.max(bottom, b.y + b.height / 2);
  }
  return right < left ? { x: 0, y: 0, width: 0, height: 0 } : { x: left, y: top, width: right - left, height: bottom - top };
}
