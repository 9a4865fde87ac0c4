// The picture's spacing, and the facts about its shapes and routes that
// the layout's parts share.

// The scale from which a 12 px label is 10 px high or more.
export const READABLE = 0.85;
// Spacing a little wider than dot's own (18 and 36 px): the splines then
// pass one another with fewer touches.
export const NODE_SEP = 24;        // px between shapes of a rank
export const RANK_SEP = 40;        // px between ranks
export const CLUSTER_MARGIN = 12;  // px around the inside of an open group
export const TITLE = 26;           // px of an open group's title
export const PORT = 8;             // px, a port's side
export const GAP = 4;              // px the spline router wants free around a shape

export const overlaps = (a, b) => Math.abs(a.x - b.x) < (a.width + b.width) / 2 && Math.abs(a.y - b.y) < (a.height + b.height) / 2;

// A route moved by dx, dy.
export function moveRoute(r, dx, dy) {
  const m = ([x, y]) => [x + dx, y + dy];
  return { curved: r.curved, points: r.points.map(m), head: r.head && m(r.head), tail: r.tail && m(r.tail), label: r.label && m(r.label) };
}

// Whether `id` lies in the open group `holder`, at any depth.
export function within(scene, id, holder) {
  for (let p = scene.items.get(id).parent; p; p = scene.items.get('g:' + p).parent) if ('g:' + p === holder) return true;
  return false;
}

// Whether the edge `key` can keep its route from the picture `last`: it was
// there, with arrows the same way. (A new label, a bundle's count that
// grew, is placed again on the same route.)
export function keeps(last, key, e) {
  const r = last.routes.get(key);
  return r && !!r.tail === !!e.both;
}

// The leaves each open group holds, at any depth.
export function holdings(scene, sizes) {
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
export function boxAround(g, ids, boxes) {
  let l = Infinity, r = -Infinity, t = Infinity, btm = -Infinity;
  for (const id of ids) {
    const b = boxes.get(id);
    l = Math.min(l, b.x - b.width / 2); r = Math.max(r, b.x + b.width / 2);
    t = Math.min(t, b.y - b.height / 2); btm = Math.max(btm, b.y + b.height / 2);
  }
  l -= CLUSTER_MARGIN; r += CLUSTER_MARGIN; t -= TITLE; btm += CLUSTER_MARGIN;
  boxes.set(g, { x: (l + r) / 2, y: (t + btm) / 2, width: r - l, height: btm - t });
}
