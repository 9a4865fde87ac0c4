// A join kept calm: the shapes new to a picture placed in free room beside
// their neighbours, everything else where it was, and only the new edges
// routed around the shapes.
import { polyline, throughBox, segmentsCross } from './cleanness.mjs';
import { NODE_SEP, RANK_SEP, CLUSTER_MARGIN, TITLE, overlaps, keeps } from './layout_geometry.mjs';
import { routeAround } from './layout_route.mjs';

// The shapes new to the picture placed in free room beside their
// neighbours, everything else where it was, and only the new edges routed
// (around the shapes, by Graphviz's spline router). Null when the change
// is not only new shapes and edges at the top level of a picture as dot
// laid it out.
export function joinCalmly(scene, sizes, titles, labels, last) {
  const joined = joinedSince(scene, sizes, titles, last);
  if (!joined) return null;
  const { fresh, resized } = joined;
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

// The shapes new since `last` (`fresh`) and those whose size changed
// (`resized`), when the change is no more: the open groups as they were,
// and every new shape at the top level or in a group that stood open.
// Else null.
function joinedSince(scene, sizes, titles, last) {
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
  return { fresh, resized };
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
