// Routes in pieces: an edge into an opened group, or into one that moved,
// runs inside as it ran before and outside as routed again; these cut a
// route at a group's border, join two routes, and place the port between.
import { PORT, GAP } from './layout_geometry.mjs';

// Two routes one after the other, the end of `a` joined to the start of
// `b` by a straight piece: the tail of `a`, the head of `b`, the label of
// either.
export function joinRoutes(a, b) {
  const p = a.points[a.points.length - 1], q = b.points[0];
  const step = (k) => [p[0] + ((q[0] - p[0]) * k) / 3, p[1] + ((q[1] - p[1]) * k) / 3];
  return { curved: true, points: [...a.points, step(1), step(2), ...b.points], head: b.head, tail: a.tail, label: a.label || b.label };
}

// A port (a small shape for the spline router) just outside `box`, on the
// side of it nearest the point `at` on its border.
export function outward([x, y], box) {
  const l = box.x - box.width / 2, r = box.x + box.width / 2, t = box.y - box.height / 2, b = box.y + box.height / 2;
  const off = PORT / 2 + 2 * GAP;
  const side = [[x - l, [l - off, y]], [r - x, [r + off, y]], [y - t, [x, t - off]], [b - y, [x, b + off]]].sort((p, q) => p[0] - q[0])[0][1];
  return { x: side[0], y: side[1], width: PORT, height: PORT };
}

// The part of a curved route inside `box`, from where it last entered it
// to its head (`at` 'head'), or from its tail to where it first left it
// (`at` 'tail'), as {route, at: that point}; null if it never crosses.
export function splitAt(route, box, at) {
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
