// Edges routed on a picture whose shapes stay where they are: Graphviz's
// spline router (its nop2 engine) around fixed shapes, for the edges a
// calm change adds or moves.
import { polyline, throughBox } from './cleanness.mjs';
import { engine, quote, inches, point, routeOf, labelAttr } from './layout_engine.mjs';

// The edges (key -> edge) not in `kept` routed around the shapes `nodes`
// (id -> box; Graphviz's spline router, the shapes fixed); those in
// `kept` keep their routes. Null if an edge could not be routed.
// The router's visibility graph costs about the cube of the shapes it is
// given (600 ms for one edge among a robot's 87 shapes), so it is given
// the shapes near the edges to route first, then more, then all; a route
// is taken only when it passes through none of `nodes`.
export function routeAround(nodes, edges, labels, kept) {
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
    if (labels.get(key)) attrs.push(labelAttr(e, labels.get(key)));
    if (e.dir) attrs.push(`dir=${e.dir}`);
    else if (e.both) attrs.push('dir=both');
    text.push(`${quote(e.from)} -> ${quote(e.to)} [${attrs.join(', ')}];`);
  }
  text.push('}');
  const answer = engine().render(text.join('\n'), { engine: 'nop2', format: 'json' });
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
  for (const e of json.edges || []) routes.set(e.id, routeOf(e, back));
  return routes.size === edges.size ? routes : null;
}
