// The inside of a group opened calmly, laid out by dot on its own, with
// ports: stand-ins for the ends outside of the edges across its border.
import { polyline, throughBox } from './cleanness.mjs';
import { engine, quote, inches, labelAttr } from './layout_engine.mjs';
import { NODE_SEP, PORT, overlaps, moveRoute } from './layout_geometry.mjs';
import { dotText, readDot } from './layout_dot.mjs';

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
export function layOutInside(sub, sizes, memory, titles, labels, root, sides, order) {
  const lone = loneShapes(sub, sizes, root, order);
  const rest = { items: new Map([...sub.items].filter(([id]) => !lone.includes(id))), edges: sub.edges };
  const text = dotText(rest, sizes, memory, titles, labels, new Set(), root);
  const { input, all, portOf } = withPorts(text, sub, sizes, labels, sides, order);
  const laid = readDot(engine().renderJSON(input), sub, all);
  const { ports, parts } = takePorts(laid, sub, portOf);
  placeLone(laid, parts, lone, sizes);
  return fromOrigin(laid, ports, parts, portOf);
}

// Shapes joined to nothing are placed after, in the first column of
// those laid out, where dot would put them without ports: the top left of
// a big group, which is what is shown of it first, keeps them.
function loneShapes(sub, sizes, root, order) {
  const joined = new Set();
  for (const e of [...sub.edges.values(), ...sub.border.values()]) joined.add(e.from).add(e.to);
  return order.length ? [...sizes.keys()].filter((id) => !joined.has(id) && sub.items.get(id).parent === root) : [];
}

// dot's input `text` with the ports and the edges to them: {input, all
// (the sizes with the ports'), portOf}.
function withPorts(text, sub, sizes, labels, sides, order) {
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
    if (label) attrs.push(labelAttr(e, label));
    // No arrow at the port: the route goes on outside.
    const toPort = sub.items.has(e.from);
    attrs.push(`dir=${toPort ? (e.both ? 'back' : 'none') : 'forward'}`);
    const [a, b] = toPort ? [e.from, portOf.get(key)] : [portOf.get(key), e.to];
    lines.push(`${quote(a)} -> ${quote(b)} [${attrs.join(', ')}];`);
  }
  return { input: text.slice(0, text.lastIndexOf('}')) + lines.join('\n') + '\n}', all, portOf };
}

// The ports and the runs to them taken out of dot's answer `laid`:
// {ports: id -> box, parts: edge key -> route}.
function takePorts(laid, sub, portOf) {
  const ports = new Map(), parts = new Map();
  for (const id of new Set(portOf.values())) ports.set(id, laid.boxes.get(id)), laid.boxes.delete(id);
  for (const key of [...laid.routes.keys()]) {
    if (!key.startsWith('~')) continue;
    if (sub.border.has(key.slice(1))) parts.set(key.slice(1), laid.routes.get(key));
    laid.routes.delete(key);
  }
  return { ports, parts };
}

// The shapes joined to nothing, from the top of the first column down,
// each where it touches no shape and no edge.
function placeLone(laid, parts, lone, sizes) {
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
}

// The picture from 0, 0: the shapes and routes inside, the ports and
// the edges' runs to them outside it.
function fromOrigin(laid, ports, parts, portOf) {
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
