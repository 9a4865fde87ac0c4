// Room made in a picture for a group opened calmly: what stands right of it
// or below it moves on, at its level and at each level of the open groups
// around it; nothing above it or left of it moves.
import { NODE_SEP, CLUSTER_MARGIN, GAP, overlaps, within } from './layout_geometry.mjs';

// Room made in the picture `last` for the group `g` opened to `size`, its
// top left corner kept, then for each open group `around` it (innermost
// first) grown as much as what it holds needs: the places of everything
// but what `g` holds (`inner`), or null when the room overlaps something.
// One of three `way`s, the cleanest kept: 'right', what stands right of the
// growing box, not above it, moves right; 'beside', only what stands beside
// the grown box does; 'down', what stands right of it, not above it, moves
// down. Besides, what stands below it, within its new width, moves down.
// Nothing above it or left of it moves; what a moved group holds moves with it.
export function makeRoom(scene, last, g, around, inner, size, way) {
  const boxes = new Map();
  for (const id of scene.items.keys()) if (id !== g && !inner.has(id)) boxes.set(id, last.boxes.get(id));
  const old = last.boxes.get(g);
  const left = old.x - old.width / 2, top = old.y - old.height / 2;
  boxes.set(g, { x: left + size.width / 2, y: top + size.height / 2, width: size.width, height: size.height });
  for (let level = 0, grows = g; ; grows = around[level++]) {
    const growth = growthOf(scene, last, boxes, grows);
    const shift = firstShifts(boxes, growth, way);
    if (!pushOn(boxes, growth, shift)) return null;
    for (const [id, [dx, dy]] of shift) moveWithInside(scene, boxes, id, dx, dy);
    if (level === around.length) return boxes;
    growAround(scene, last, boxes, around[level]);
  }
}

// The box `grows` as it was and as it is now, how much it grew, its top
// left corner, and what stands beside it in its group (`siblings`).
function growthOf(scene, last, boxes, grows) {
  const before = last.boxes.get(grows), now = boxes.get(grows);
  const parent = scene.items.get(grows).parent;
  return {
    grows, before, now,
    grow: { x: now.width - before.width, y: now.height - before.height },
    l: before.x - before.width / 2, t: before.y - before.height / 2,
    siblings: [...scene.items.values()].filter((i) => i.id !== grows && i.parent === parent).map((i) => i.id),
  };
}

// What moves, the `way` room is made, as the box grows: id -> [dx, dy].
function firstShifts(boxes, { before, now, grow, l, t, siblings }, way) {
  const width = now.width, height = now.height;
  const shift = new Map();
  for (const id of siblings) {
    const b = boxes.get(id);
    let dx = 0, dy = 0;
    const right = b.x - b.width / 2 >= l + before.width - 1;
    const beside = b.y + b.height / 2 > t && b.y - b.height / 2 < t + height;
    if (way === 'down' && right && b.y + b.height / 2 > t) {
      dy = b.y - b.height / 2 >= t + before.height - 1 ? Math.max(0, grow.y) : height + NODE_SEP;
    } else if (way !== 'down' && right && (way === 'right' ? b.y + b.height / 2 > t : beside)) dx = Math.max(0, grow.x);
    else if (b.y - b.height / 2 >= t + before.height - 1 && b.x + b.width / 2 > l && b.x - b.width / 2 < l + width) dy = Math.max(0, grow.y);
    if (dx || dy) shift.set(id, [dx, dy]);
  }
  return shift;
}

// What a moved shape or the grown box would touch is pushed on too (added
// to `shift`): right when it stands right of what pushes it, else down.
// False when pushing does not end.
function pushOn(boxes, { grows, before, now, grow, l, siblings }, shift) {
  const at = (id) => {
    const b = boxes.get(id), [dx, dy] = shift.get(id) || [0, 0];
    return { ...b, x: b.x + dx, y: b.y + dy, width: b.width + 2 * GAP, height: b.height + 2 * GAP };
  };
  for (let pushed = true, rounds = 0; pushed; rounds++) {
    if (rounds > siblings.length) return false;
    pushed = false;
    for (const id of siblings) {
      const b = at(id);
      const pusher = [grows, ...shift.keys()].find((other) => other !== id &&
        overlaps(b, other === grows ? { ...now, width: now.width + 2 * GAP, height: now.height + 2 * GAP } : at(other)));
      if (!pusher) continue;
      const p = pusher === grows ? { x: l + before.width / 2, width: before.width } : boxes.get(pusher);
      const [dx, dy] = pusher === grows ? [Math.max(0, grow.x), Math.max(0, grow.y)] : shift.get(pusher);
      const [ox, oy] = shift.get(id) || [0, 0];
      const next = boxes.get(id).x - boxes.get(id).width / 2 >= p.x + p.width / 2 - 1 ? [ox + Math.max(dx, 1), oy] : [ox, oy + Math.max(dy, 1)];
      shift.set(id, next);
      pushed = true;
    }
  }
  return true;
}

// `id` moved by dx, dy, with what it holds.
function moveWithInside(scene, boxes, id, dx, dy) {
  for (const [other, b] of boxes) {
    if (other === id || (scene.items.has(other) && within(scene, other, id))) boxes.set(other, { ...b, x: b.x + dx, y: b.y + dy });
  }
}

// The group `holder` grown, its top left kept, to hold what it holds.
function growAround(scene, last, boxes, holder) {
  const had = last.boxes.get(holder);
  let r = had.x + had.width / 2, btm = had.y + had.height / 2;
  for (const item of scene.items.values()) {
    if (item.parent !== scene.items.get(holder).label) continue;
    const b = boxes.get(item.id);
    r = Math.max(r, b.x + b.width / 2 + CLUSTER_MARGIN);
    btm = Math.max(btm, b.y + b.height / 2 + CLUSTER_MARGIN);
  }
  const hl = had.x - had.width / 2, ht = had.y - had.height / 2;
  boxes.set(holder, { x: (hl + r) / 2, y: (ht + btm) / 2, width: r - hl, height: btm - ht });
}
