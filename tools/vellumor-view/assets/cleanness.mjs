// How clean a picture is: crossings (pairs of edges without a shared end
// whose drawn paths intersect) and edges drawn through a shape that is not
// their end (nor a group holding an end). The layout uses it to keep a calm
// picture only when that costs no cleanness; the tests and bench/layout
// measure the page's pictures and dot's with it. No DOM here.

// A cubic Bézier from `p0` through control points `p1`, `p2` to `p3`, as a polyline.
function bezier(p0, p1, p2, p3, out, steps = 12) {
  for (let i = 1; i <= steps; i++) {
    const t = i / steps, u = 1 - t;
    const a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    out.push([a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0], a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1]]);
  }
}

// An edge's route as the layout gives it ({points, curved, tail, head}:
// a polyline, or cubic Bézier control points when `curved`, with the arrow
// tips, if any, at its ends), as a polyline.
export function polyline(route) {
  const p = route.points;
  let out = p;
  if (route.curved) {
    out = [p[0]];
    for (let i = 0; i + 3 < p.length; i += 3) bezier(p[i], p[i + 1], p[i + 2], p[i + 3], out);
  }
  return [...(route.tail ? [route.tail] : []), ...out, ...(route.head ? [route.head] : [])];
}

export function segmentsCross(a, b, c, d) {
  const cross = (o, p, q) => (p[0] - o[0]) * (q[1] - o[1]) - (p[1] - o[1]) * (q[0] - o[0]);
  const d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

function bboxOf(points) {
  let l = Infinity, r = -Infinity, t = Infinity, b = -Infinity;
  for (const [x, y] of points) {
    l = Math.min(l, x); r = Math.max(r, x); t = Math.min(t, y); b = Math.max(b, y);
  }
  return { l, r, t, b };
}

function polylinesCross(p, q) {
  for (let i = 0; i + 1 < p.length; i++) {
    for (let j = 0; j + 1 < q.length; j++) if (segmentsCross(p[i], p[i + 1], q[j], q[j + 1])) return true;
  }
  return false;
}

// Whether the segment a-b passes through the inside of the box (shrunk by
// `inset`, so that a path running along its border or ending on it does not count).
export function throughBox(a, b, box, inset = 2) {
  const l = box.x - box.width / 2 + inset, r = box.x + box.width / 2 - inset;
  const t = box.y - box.height / 2 + inset, btm = box.y + box.height / 2 - inset;
  if (l >= r || t >= btm) return false;
  // Liang-Barsky clipping.
  let t0 = 0, t1 = 1;
  const dx = b[0] - a[0], dy = b[1] - a[1];
  for (const [p, q] of [[-dx, a[0] - l], [dx, r - a[0]], [-dy, a[1] - t], [dy, btm - a[1]]]) {
    if (p === 0) { if (q < 0) return false; continue; }
    const s = q / p;
    if (p < 0) { if (s > t1) return false; if (s > t0) t0 = s; }
    else { if (s < t0) return false; if (s < t1) t1 = s; }
  }
  return t1 - t0 > 1e-9;
}

// The figures of one picture. `picture`: {shapes: id -> {x, y, width, height,
// holds: Set of ids inside it (an open group), or undefined}, edges: [{from,
// to, points: polyline}]}.
export function measure(picture) {
  const edges = picture.edges.map((e) => ({ ...e, box: bboxOf(e.points) }));
  let crossings = 0;
  for (let i = 0; i < edges.length; i++) {
    const a = edges[i];
    for (let j = i + 1; j < edges.length; j++) {
      const b = edges[j];
      if (a.from === b.from || a.from === b.to || a.to === b.from || a.to === b.to) continue;
      if (a.box.r < b.box.l || b.box.r < a.box.l || a.box.b < b.box.t || b.box.b < a.box.t) continue;
      if (polylinesCross(a.points, b.points)) crossings++;
    }
  }
  let through = 0;
  const shapes = [...picture.shapes].map(([id, s]) => ({ id, ...s }));
  for (const e of edges) {
    for (const s of shapes) {
      if (s.id === e.from || s.id === e.to) continue;
      if (s.holds && (s.holds.has(e.from) || s.holds.has(e.to))) continue;
      if (e.box.r < s.x - s.width / 2 || e.box.l > s.x + s.width / 2 || e.box.b < s.y - s.height / 2 ||
        e.box.t > s.y + s.height / 2) continue;
      let hit = false;
      for (let i = 0; i + 1 < e.points.length && !hit; i++) hit = throughBox(e.points[i], e.points[i + 1], s);
      if (hit) { through++; break; }
    }
  }
  return { shapes: shapes.length, edges: edges.length, crossings, through };
}

