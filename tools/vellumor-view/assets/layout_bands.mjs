// A long chain (a ring of nodes is hundreds of ranks deep) wrapped into
// bands like lines of text, so that it can be read on the screen.
import { READABLE, TITLE, holdings, boxAround, moveRoute } from './layout_geometry.mjs';

const BAND_GAP = 60;  // px between bands
const MAX_CUT = 6;    // edges a wrap may cut: more, and the picture is no chain
const LANE = 8;       // px between edges that run side by side around the bands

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

// dot's layout `out` wrapped: cut between ranks where few edges cross,
// each band moved below the one before, and the edges that were cut
// routed around the bands, beside one another. Returns the layout
// unchanged when it is no such chain.
export function wrap(out, scene, sizes, screen) {
  const bands = bandsFor(out.width, out.height, screen);
  if (bands === 1) return out;
  const leaves = [...sizes.keys()].filter((id) => out.boxes.has(id));
  const cuts = cutsFor(out, scene, sizes, leaves, bands);
  if (!cuts) return out;
  // Open groups: each must lie in one band, or hold the whole chain.
  const holds = holdings(scene, sizes);
  const banded = bandsOf(out, holds, leaves, cuts);
  if (!banded) return out;
  const { band, whole } = banded;
  const { cut, lanes } = cutEdges(scene, band);
  const title = whole.size ? TITLE : 0;
  const gapOf = (k) => BAND_GAP / 2 + LANE * ((lanes.get(k) || []).length + 1);
  const shifts = bandShifts(out, leaves, band, cuts, gapOf, title);
  const { boxes, routes } = movedIntoBands(out, scene, band, cut, shifts);
  routeAroundBands(boxes, routes, out, lanes, { ...shifts, left: cuts[0], gapOf, title });
  // Groups around what they hold.
  for (const g of whole) boxAround(g, holds.get(g), boxes);
  let width = 0, height = 0;
  for (const b of boxes.values()) {
    width = Math.max(width, b.x + b.width / 2);
    height = Math.max(height, b.y + b.height / 2);
  }
  return { boxes, routes, width, height, wrapped: true };
}

// Where the picture is cut: its left edge, then between ranks, near each
// band's share of the width, where the fewest edges cross. Null when a cut
// would cross more than MAX_CUT edges.
function cutsFor(out, scene, sizes, leaves, bands) {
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
    if (!best || best.n > MAX_CUT) return null;
    cuts.push(best.x);
  }
  return cuts;
}

// The band of each leaf and of each open group that lies in one band, and
// the groups that hold the whole chain (`whole`). Null when a group lies
// across bands without holding nearly all.
function bandsOf(out, holds, leaves, cuts) {
  const bandAt = (x) => {
    let k = 0;
    while (k + 1 < cuts.length && x >= cuts[k + 1]) k++;
    return k;
  };
  const band = new Map(leaves.map((id) => [id, bandAt(out.boxes.get(id).x)]));
  const whole = new Set();
  for (const [g, ids] of holds) {
    const inBands = new Set(ids.map((id) => band.get(id)));
    if (inBands.size === 1) band.set(g, [...inBands][0]);
    else if (ids.length >= 0.9 * leaves.length) whole.add(g);
    else return null;
  }
  return { band, whole };
}

// The edges cut, and the gaps (above band k) they run through.
function cutEdges(scene, band) {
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
  return { cut, lanes };
}

// How far each band moves (dx, dy) to stand below the one before, from the
// left, and the top and bottom of what each band holds (`extent`).
function bandShifts(out, leaves, band, cuts, gapOf, title) {
  const extent = [];
  for (const id of leaves) {
    const b = out.boxes.get(id), k = band.get(id);
    const top = b.y - b.height / 2, bottom = b.y + b.height / 2;
    if (!extent[k]) extent[k] = { top, bottom };
    extent[k].top = Math.min(extent[k].top, top);
    extent[k].bottom = Math.max(extent[k].bottom, bottom);
  }
  const dx = [], dy = [];
  let bottom = -Infinity;
  for (let k = 0; k < cuts.length; k++) {
    const e = extent[k] || { top: 0, bottom: 0 };
    dx[k] = cuts[0] - cuts[k];
    dy[k] = k === 0 ? gapOf(0) : bottom + gapOf(k) + title - e.top;
    bottom = e.bottom + dy[k];
  }
  return { dx, dy, extent };
}

// The shapes moved with their bands, and the routes of the edges not cut.
function movedIntoBands(out, scene, band, cut, { dx, dy }) {
  const boxes = new Map();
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
    routes.set(key, moveRoute(r, dx[k], dy[k]));
  }
  return { boxes, routes };
}

// The edges cut, routed around the bands: out of the source's right side
// to a lane right of every band, along the gap above the target's band,
// down a lane left of every band, into the target's left side. Lanes are
// nested so that edges whose ends keep their order do not cross; edges
// back up run outermost.
function routeAroundBands(boxes, routes, out, lanes, { left, dy, extent, gapOf, title }) {
  let right = -Infinity;
  for (const b of boxes.values()) right = Math.max(right, b.x + b.width / 2);
  const forwardLanes = Math.max(0, ...[...lanes.values()].map((list) => list.filter((c) => !c.back).length));
  let backs = 0;
  for (const [k, list] of lanes) {
    const top = (extent[k] ? extent[k].top : 0) + dy[k] - title;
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
}
