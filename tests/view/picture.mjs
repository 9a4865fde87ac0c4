// The page's pictures and Graphviz dot's pictures of the same shapes and
// edges, in the form assets/cleanness.mjs measures. Used by the layout test
// and by bench/layout. No browser.
import { execFileSync } from 'node:child_process';
import { polyline, measure } from '../../tools/vellumor-view/assets/cleanness.mjs';

export { measure };

// What each open group holds, at any depth.
function holdings(scene) {
  const holds = new Map();
  for (const item of scene.items.values()) {
    let parent = item.parent;
    while (parent) {
      const g = 'g:' + parent;
      if (!holds.has(g)) holds.set(g, new Set());
      holds.get(g).add(item.id);
      parent = scene.items.get(g).parent;
    }
  }
  return holds;
}

// The page's picture of `scene`, laid out as `boxes` with edge `routes`
// (key -> route), in the form measure() takes.
export function pagePicture(scene, boxes, routes) {
  const holds = holdings(scene);
  const shapes = new Map();
  for (const [id, box] of boxes) shapes.set(id, { ...box, holds: holds.get(id) });
  const edges = [];
  for (const [key, e] of scene.edges) edges.push({ from: e.from, to: e.to, points: polyline(routes.get(key)) });
  return { shapes, edges };
}

// The same shapes, at the same sizes, and the same edges, laid out by dot
// (rankdir=LR; open groups as clusters), in the form measure() takes.
// Returns null when dot is not installed.
export function dotPicture(scene, boxes) {
  let out;
  try {
    out = JSON.parse(execFileSync('dot', ['-Tjson'], { input: dotInput(scene, boxes), maxBuffer: 1 << 28 }).toString());
  } catch (e) {
    if (e.code === 'ENOENT') return null;
    throw e;
  }
  return readDot(out, scene);
}

// The same shapes and edges as dot's input: boxes of the sizes drawn, open
// groups as clusters, no labels, rankdir=LR.
export function dotInput(scene, boxes) {
  const quote = (s) => '"' + s.replace(/["\\]/g, '\\$&') + '"';
  const lines = ['digraph G {', 'rankdir=LR;', 'node [shape=box, fixedsize=true, label=""];'];
  const write = (path, indent) => {
    for (const item of scene.items.values()) {
      if (item.parent !== path) continue;
      if (item.kind === 'group' && item.expanded) {
        lines.push(`${indent}subgraph ${quote('cluster_' + item.label)} {`);
        write(item.label, indent + '  ');
        lines.push(`${indent}}`);
      } else {
        const b = boxes.get(item.id);
        lines.push(`${indent}${quote(item.id)} [width=${(b.width / 72).toFixed(4)}, height=${(b.height / 72).toFixed(4)}];`);
      }
    }
  };
  write('', '');
  for (const e of scene.edges.values()) lines.push(`${quote(e.from)} -> ${quote(e.to)};`);
  lines.push('}');
  return lines.join('\n');
}

// dot's JSON answer (-Tjson) in the form measure() takes.
export function readDot(out, scene) {
  const shapes = new Map();
  const byGvid = new Map();
  const holds = holdings(scene);
  for (const o of out.objects || []) {
    if (o.nodes !== undefined || o.bb) {
      if (!o.name.startsWith('cluster_')) continue;
      const [l, b, r, t] = o.bb.split(',').map(Number);
      const id = 'g:' + o.name.slice('cluster_'.length);
      shapes.set(id, { x: (l + r) / 2, y: -(b + t) / 2, width: r - l, height: t - b, holds: holds.get(id) });
      continue;
    }
    const [x, y] = o.pos.split(',').map(Number);
    shapes.set(o.name, { x, y: -y, width: Number(o.width) * 72, height: Number(o.height) * 72 });
    byGvid.set(o._gvid, o.name);
  }
  const edges = [];
  for (const e of out.edges || []) {
    const pts = [];
    let end = null, start = null;
    for (const word of e.pos.split(' ')) {
      if (word.startsWith('e,')) { end = word.slice(2).split(',').map(Number); continue; }
      if (word.startsWith('s,')) { start = word.slice(2).split(',').map(Number); continue; }
      pts.push(word.split(',').map(Number));
    }
    const flip = (p) => [p[0], -p[1]];
    let points = polyline({ curved: true, points: pts.map(flip) });
    if (start) points = [flip(start), ...points];
    if (end) points = [...points, flip(end)];
    edges.push({ from: byGvid.get(e.tail), to: byGvid.get(e.head), points });
  }
  return { shapes, edges };
}
