// A group opened calmly: its inside laid out and put where the closed box
// stood, room made for it, and only the edges that must change routed
// again.
import { measure, polyline, throughBox } from './cleanness.mjs';
import { CLUSTER_MARGIN, TITLE, GAP, moveRoute, within, keeps } from './layout_geometry.mjs';
import { freshLayout } from './layout_dot.mjs';
import { layOutInside } from './layout_inside.mjs';
import { makeRoom } from './layout_make_room.mjs';
import { routeAround } from './layout_route.mjs';
import { joinRoutes, outward, splitAt } from './layout_route_pieces.mjs';

const WAYS = ['right', 'beside', 'down'];  // of making room: see makeRoom

// A group opened in a picture as dot laid it out: its inside laid out by
// dot on its own and put where the closed box stood; what lies right of
// the box moved right and what lies below it moved down by as much as it
// grew, at its level and then at each level of the open groups around it
// (each grown as much as its inside needs); everything else where it was.
// The edges that must change are routed again around the shapes; an edge
// across the opened box's border runs inside as dot laid it out, to a port
// on the side of the box that faces its outside end (or that crosses
// least), and on from there. Null when the change is not one group opened.
//
// Tried in turn: the group's inside laid out and room made for it, each of
// the WAYS, with the edges across its border reaching it (see openIn) on
// the side nearer their end inside, else all on its left or all on its
// right, else those to shapes above or below it on its left or on its
// right; for a group opened inside an open one, also with the inside of
// the group around it laid out again (what lies outside that still moves
// only as its room needs). The first that crosses no more than dot's new
// picture, or than the picture before, the group's inside alone and one
// for each edge across its border, is kept; else the one that crosses
// least of the first eight.
export function openCalmly(scene, sizes, titles, labels, memory, last) {
  const g = openedGroup(scene, sizes, titles, last);
  if (!g) return null;
  // Shared by the tries: the insides laid out, the rooms made, and the
  // crossings a group's inside is allowed (see openIn).
  const cache = { layouts: new Map(), rooms: new Set(), enough: new Map() };
  // Crossings alone, to compare the pictures tried (their routes go around
  // the shapes); the one kept is measured whole after, with the edges
  // through a shape.
  const crossings = (c, of = scene) => {
    if (c.crossings === undefined) c.crossings = crossingsOf(of.edges, c.routes);
    return c.crossings;
  };
  let fresh = null;  // laid out only if needed
  const dot = () => crossings(fresh || (fresh = freshLayout(scene, sizes, memory, titles, labels, { width: 0, height: 0 })));
  const before = crossings(last, last.scene);
  const tried = [];
  for (const [h, w, side] of triesFor(g, scene.items.get(g).parent)) {
    const c = openIn(scene, sizes, titles, labels, memory, last, w, h, side, cache);
    if (!c) continue;
    tried.push(c);
    if (crossings(c) <= before + cache.enough.get(g) || crossings(c) <= dot()) return c;
    if (tried.length === 8) break;
  }
  return tried.sort((a, b) => crossings(a) - crossings(b))[0] || null;
}

// The one group opened since `last`, if that is the only change: every
// other shape there before, as large, in the same group. Else null.
function openedGroup(scene, sizes, titles, last) {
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
  return g;
}

// The tries, in order: [the group whose inside is laid out, the way room
// is made, the sides of the ports].
function triesFor(g, parentLabel) {
  const tries = [];
  const add = (h, sides) => {
    for (const side of sides) for (const w of WAYS) tries.push([h, w, side]);
  };
  const parent = parentLabel && 'g:' + parentLabel;
  add(g, ['nearer']);
  if (parent) add(parent, ['nearer', 'all-left', 'all-right']);
  add(g, ['all-left', 'all-right', 'left', 'right']);
  if (parent) add(parent, ['left', 'right']);
  return tries;
}

// The crossings alone of `edges` (key -> edge) drawn on `routes`.
function crossingsOf(edges, routes) {
  const drawn = [...edges].map(([key, e]) => ({ from: e.from, to: e.to, points: polyline(routes.get(key)) }));
  return measure({ shapes: new Map(), edges: drawn }).crossings;
}

// The picture with the open group `g`'s inside laid out by dot and room
// made for it in `last`, one `way` (see makeRoom); null when that room was
// made another way already, or overlaps, or an edge cannot be routed.
function openIn(scene, sizes, titles, labels, memory, last, way, g, policy, cache) {
  const inside = insideOf(scene, sizes, g);
  const { group, around, inner, sub, subSizes } = inside;
  const roomFor = (laid) => ({
    width: Math.max(laid.width + 2 * CLUSTER_MARGIN, 7.5 * titles.get(g).length + 2 * CLUSTER_MARGIN),
    height: laid.height + CLUSTER_MARGIN + TITLE,
  });
  // The inside laid out alone first, to see where the room goes; then
  // again with ports for the edges across its border. Both kept for the
  // other ways of making room and sides.
  const layOut = (sides, order) => {
    const key = `${g} ${[...sides].join(' ')} ${order.join(' ')}`;
    if (!cache.layouts.has(key)) cache.layouts.set(key, layOutInside(sub, subSizes, memory, titles, labels, group.label, sides, order));
    return cache.layouts.get(key);
  };
  const alone = layOut(new Map(), []);
  if (!cache.enough.has(g)) cache.enough.set(g, crossingsOf(sub.edges, alone.routes) + sub.border.size);
  const placed = makeRoom(scene, last, g, around, inner, roomFor(alone), way);
  if (!placed) return null;
  const sides = sidesOf(inside, placed, alone, policy);
  if (!sides) return null;
  const laid = layOut(sides, portOrder(inside, sides, placed));
  const boxes = makeRoom(scene, last, g, around, inner, roomFor(laid), way);
  if (!boxes) return null;
  // The same room made another way: that way's picture is this one.
  const room = `${g} ${policy} ` + [...boxes].map(([id, b]) => `${id} ${b.x} ${b.y}`).join(' ');
  if (cache.rooms.has(room)) return null;
  cache.rooms.add(room);
  const opening = new Opening(scene, sizes, labels, last, [...titles.keys()], inside, boxes, laid);
  if (!opening.routed() || opening.kept.size !== scene.edges.size) return null;
  return { boxes, routes: new Map([...scene.edges.keys()].map((key) => [key, opening.kept.get(key)])) };
}

// What the open group `g` holds: {group, around (the open groups around
// it, innermost first), inner (its ids at any depth), sub (its scene:
// items, edges inside, and `border`, the edges across its border),
// subSizes}.
function insideOf(scene, sizes, g) {
  const group = scene.items.get(g);
  const around = [];
  for (let p = group.parent; p; p = scene.items.get('g:' + p).parent) around.push('g:' + p);
  const inner = new Set([...scene.items.keys()].filter((id) => within(scene, id, g)));
  const sub = { items: new Map([...inner].map((id) => [id, scene.items.get(id)])), edges: new Map(), border: new Map() };
  for (const [key, e] of scene.edges) {
    if (inner.has(e.from) && inner.has(e.to)) sub.edges.set(key, e);
    else if (inner.has(e.from) || inner.has(e.to)) sub.border.set(key, e);
  }
  const subSizes = new Map([...sizes].filter(([id]) => inner.has(id)));
  return { g, group, around, inner, sub, subSizes };
}

// Each edge across the border reaches a port on the left of the inside
// when its end outside stands left of the opened box (as `placed`), on
// the right when it stands right of it, else (above or below it) as
// `policy` says: on the side nearer its end inside ('nearer'), or 'left',
// or 'right'; or every edge on one side ('all-left', 'all-right'). Edge
// key -> side; null for 'left' or 'right' when no end stands above or
// below it.
function sidesOf({ g, inner, sub }, placed, alone, policy) {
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
  return sides;
}

// The ports ('side|outside id') of each side in the order of the y of
// their ends outside.
function portOrder({ inner, sub }, sides, placed) {
  return [...new Set([...sub.border].map(([key, e]) => `${sides.get(key)}|${inner.has(e.from) ? e.to : e.from}`))]
    .sort((a, b) => placed.get(a.slice(a.indexOf('|') + 1)).y - placed.get(b.slice(b.indexOf('|') + 1)).y);
}

// The routes of a picture with a group opened: the inside as dot laid it
// out (`laid`), put in the room made (`boxes`); the edges elsewhere kept,
// moved, or routed again; the edges across the border in pieces.
class Opening {
  constructor(scene, sizes, labels, last, groups, inside, boxes, laid) {
    Object.assign(this, { scene, sizes, labels, last, groups, boxes, laid, ...inside });
    this.kept = new Map();  // edge key -> its route
  }

  // Routes every edge; false when one cannot be routed.
  routed() {
    const { boxes, laid, g } = this;
    const box = boxes.get(g);
    const ox = box.x - box.width / 2 + CLUSTER_MARGIN, oy = box.y - box.height / 2 + TITLE;
    for (const [id, b] of laid.boxes) boxes.set(id, { ...b, x: b.x + ox, y: b.y + oy });
    for (const [key, r] of laid.routes) this.kept.set(key, moveRoute(r, ox, oy));
    this.keepMoved();
    return this.routeOthers() && this.routeBorder(ox, oy);
  }

  // Whether `id` is `other` or lies in it.
  end(id, other) {
    return id === other || within(this.scene, id, other);
  }

  // How far `id` moved from the picture before.
  shiftOf(id) {
    return [this.boxes.get(id).x - this.last.boxes.get(id).x, this.boxes.get(id).y - this.last.boxes.get(id).y];
  }

  // Edges that need a route of their own: not kept, not across the border,
  // and had one before.
  unrouted(key, e) {
    return !this.kept.has(key) && !this.sub.border.has(key) && keeps(this.last, key, e);
  }

  // An edge elsewhere keeps its route, moved with its ends, if both ends
  // moved alike and it does not pass through a shape that moved or grew.
  keepMoved() {
    const { scene, boxes, last, inner, g } = this;
    const changed = [...boxes].filter(([id, b]) => !inner.has(id) && (id === g || b !== last.boxes.get(id)));
    for (const [key, e] of scene.edges) {
      if (!this.unrouted(key, e)) continue;
      const [ax, ay] = this.shiftOf(e.from), [bx, by] = this.shiftOf(e.to);
      if (ax !== bx || ay !== by) continue;
      const r = moveRoute(last.routes.get(key), ax, ay);
      const line = polyline(r);
      const through = changed.some(([id, b]) => !this.end(e.from, id) && !this.end(e.to, id) &&
        line.some((p, i) => i + 1 < line.length && throughBox(p, line[i + 1], b, 0)));
      if (!through) this.kept.set(key, r);
    }
  }

  // `edges` routed around the shapes and `more` (id -> box), and around
  // each open group that holds neither of their ends (`apart`: key, edge ->
  // those groups); false when one cannot be routed.
  route(edges, apart, more) {
    const { scene, sizes, boxes } = this;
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
      const routes = routeAround(nodes, list, this.labels, new Map());
      if (!routes) return false;
      for (const [key, r] of routes) this.kept.set(key, r);
    }
    return true;
  }

  // The outermost open group that holds `id` and moved whole (not the one
  // opened, nor one around it), or null.
  blockOf(id) {
    let block = null;
    for (let p = this.scene.items.get(id).parent; p; p = this.scene.items.get('g:' + p).parent) {
      if ('g:' + p === this.g || this.around.includes('g:' + p)) break;
      block = 'g:' + p;
    }
    return block;
  }

  // An edge into an open group that moved whole keeps its route inside
  // that group, moved with it, from a port where it crossed the border:
  // {pieces: key -> {tail, head}, the kept ends of its route, each {route,
  // port, block}; ports: id -> box}.
  piecesInMoved() {
    const { scene, sizes, boxes, last, g } = this;
    const pieces = new Map();
    const ports = new Map();
    for (const [key, e] of scene.edges) {
      if (!this.unrouted(key, e)) continue;
      const piece = {};
      for (const [at, id, other] of [['tail', e.from, e.to], ['head', e.to, e.from]]) {
        const block = this.blockOf(id);
        if (!block || this.end(other, block)) continue;
        const [dx, dy] = this.shiftOf(block);
        const split = splitAt(moveRoute(last.routes.get(key), dx, dy), boxes.get(block), at);
        if (!split) continue;
        // Ports that would touch are one; one that would touch a shape is none.
        const want = outward(split.at, boxes.get(block));
        const near = (b) => Math.abs(b.x - want.x) < (b.width + want.width) / 2 + 2 * GAP &&
          Math.abs(b.y - want.y) < (b.height + want.height) / 2 + 2 * GAP;
        let port = [...ports].find(([, b]) => near(b));
        if (port) port = port[0];
        else if ([...boxes].some(([id, b]) => (sizes.has(id) || id === g) && near(b))) continue;
        else ports.set(port = `~${at}~${key}`, want);
        piece[at] = { route: split.route, port, block };
      }
      if (piece.tail || piece.head) pieces.set(key, piece);
    }
    return { pieces, ports };
  }

  // The edges neither kept nor across the border routed again (only the
  // rest of one into a group that moved whole); false when one cannot be.
  routeOthers() {
    const { scene } = this;
    const { pieces, ports } = this.piecesInMoved();
    const others = new Map();
    for (const [key, e] of scene.edges) {
      if (this.kept.has(key) || this.sub.border.has(key)) continue;
      const piece = pieces.get(key);
      if (!piece) others.set(key, e);
      else {
        others.set(key, { ...e, from: piece.tail ? piece.tail.port : e.from, to: piece.head ? piece.head.port : e.to,
          dir: piece.tail && piece.head ? 'none' : piece.head ? (e.both ? 'back' : 'none') : 'forward', ends: [e.from, e.to], piece });
      }
    }
    const apart = (key, e) => {
      const [a, b] = e.ends || [e.from, e.to];
      const boxed = this.groups.filter((id) => !this.end(a, id) && !this.end(b, id));
      if (e.piece) for (const at of ['tail', 'head']) if (e.piece[at]) boxed.push(e.piece[at].block);
      return boxed;
    };
    if (!this.route(others, apart, ports)) return false;
    for (const [key, piece] of pieces) {
      let r = this.kept.get(key);
      if (piece.tail) r = joinRoutes(piece.tail.route, r);
      if (piece.head) r = joinRoutes(r, piece.head.route);
      this.kept.set(key, r);
    }
    return true;
  }

  // An edge across the border: from its end outside to its port just
  // outside the opened box, around the shapes and the box, then on inside
  // as dot laid it out (moved by ox, oy). False when one cannot be routed.
  routeBorder(ox, oy) {
    const { laid, sub, inner, g } = this;
    const box = this.boxes.get(g);
    const ports = new Map();
    for (const [id, b] of laid.ports) ports.set(id, outward([b.x + ox, b.y + oy], box));
    const legs = new Map();
    for (const [key, e] of sub.border) {
      const port = laid.portOf.get(key);
      legs.set('~' + key, inner.has(e.to) ? { from: e.from, to: port, dir: e.both ? 'back' : 'none' } : { from: port, to: e.to, dir: 'forward' });
    }
    const apart = (key) => {
      const e = sub.border.get(key.slice(1)), out = inner.has(e.from) ? e.to : e.from;
      return [g, ...this.groups.filter((id) => !this.end(out, id) && !this.end(g, id))];
    };
    if (!this.route(legs, apart, ports)) return false;
    for (const [key, e] of sub.border) {
      // Dot's run inside, from where it crosses the box's border.
      const run = moveRoute(laid.parts.get(key), ox, oy), leg = this.kept.get('~' + key);
      const cut = splitAt(run, box, inner.has(e.from) ? 'tail' : 'head');
      const part = cut ? { ...cut.route, label: run.label } : run;
      this.kept.delete('~' + key);
      const [a, b] = inner.has(e.from) ? [part, leg] : [leg, part];
      this.kept.set(key, { ...joinRoutes(a, b), label: part.label });
    }
    return true;
  }
}
