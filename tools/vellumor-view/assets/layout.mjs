// The layout: layers from left to right, in which every item keeps the layer
// and slot it was first given, so that a live graph and time travel never
// move what stays. A group's inside is laid out on its own, and the group
// takes one slot of the level around it. No DOM here, so that node's test
// runner can load it.

export const GAP_X = 70;       // px between layers
export const GAP_Y = 14;       // px between slots of a layer
export const FREE_SLOT = 24;   // px a free slot keeps, so that its neighbours do not move
const BAND_GAP = 60;           // px between bands of layers wrapped like lines of text
const MIN_BAND = 5;            // layers a band holds at least
const PAD = 14;                // px around the inside of an expanded group
const TITLE = 26;              // px of an expanded group's title
// The scale from which a 12 px label is 10 px high or more: a level that fits
// the window at this scale needs no wrapping.
export const READABLE = 0.85;

// Names in the order a person expects: /robot2 before /robot10.
const collator = new Intl.Collator('en', { numeric: true });
const byName = (a, b) => collator.compare(a, b);

// One level's places: layers (ranks) of slots.
export class StableLayout {
  constructor() {
    this.place = new Map();       // id -> {rank, slot}: where it is now
    this.remembered = new Map();  // id -> {rank, slot}: where it last was, for when it comes back
    this.columns = new Map();     // rank -> array of ids (null where free)
    this.slotSizes = new Map();   // rank -> array of the sizes of what stood in each slot last
    this.shape = null;            // {perColumn, layersPerBand, firstRank, count}: how layers wrap
  }

  // The size of slot `s` of layer `r`: its item's, or, free, that of what
  // stood there last, so that its neighbours do not move when it goes.
  slotSize(sizes, r, s) {
    const id = this.column(r)[s];
    if (!this.slotSizes.has(r)) this.slotSizes.set(r, []);
    const kept = this.slotSizes.get(r);
    if (id != null && sizes.has(id)) kept[s] = sizes.get(id);
    return kept[s] || { width: 0, height: FREE_SLOT };
  }

  column(rank) {
    if (!this.columns.has(rank)) this.columns.set(rank, []);
    return this.columns.get(rank);
  }

  occupy(id, rank, slot) {
    this.column(rank)[slot] = id;
    this.place.set(id, { rank, slot });
    this.remembered.set(id, { rank, slot });
  }

  release(id) {
    const at = this.place.get(id);
    if (!at) return;
    this.column(at.rank)[at.slot] = null;
    this.place.delete(id);
  }

  // The free slot of `rank` nearest to `wanted`.
  freeSlotNear(rank, wanted) {
    const col = this.column(rank);
    const start = Math.max(0, Math.round(wanted));
    for (let d = 0; ; d++) {
      if (start + d >= col.length || col[start + d] == null) return start + d;
      if (start - d >= 0 && col[start - d] == null) return start - d;
    }
  }

  // Layers for the items not placed yet. Among them, the edges that close a
  // cycle (found by a depth-first search) count against their direction, so
  // that a loop adds no layers; then an item comes one layer after its
  // latest source. Placed items keep their layer.
  rankNewItems(ids, edges, fresh) {
    const succs = new Map();
    const preds = new Map();
    for (const id of ids) { succs.set(id, []); preds.set(id, []); }
    for (const [from, to] of edges) {
      if (from === to) continue;
      succs.get(from).push(to);
      preds.get(to).push(from);
    }
    // Depth-first over the new items, sources first, in name order: an edge
    // to an item still on the path closes a cycle and is turned round.
    const state = new Map();  // 1 on the path, 2 done
    const order = [...fresh].sort((a, b) => (preds.get(a).length ? 1 : 0) - (preds.get(b).length ? 1 : 0) || byName(a, b));
    const dagPreds = new Map();
    for (const id of fresh) dagPreds.set(id, []);
    for (const root of order) {
      if (state.has(root)) continue;
      const stack = [[root, 0]];
      state.set(root, 1);
      while (stack.length) {
        const top = stack[stack.length - 1];
        const [id, i] = top;
        const next = succs.get(id);
        if (i >= next.length) {
          state.set(id, 2);
          stack.pop();
          continue;
        }
        top[1]++;
        const to = next[i];
        if (!fresh.has(to)) continue;
        const s = state.get(to);
        if (s === 1) dagPreds.get(id).push(to);  // closes a cycle: turned round
        else {
          dagPreds.get(to).push(id);
          if (s === undefined) { state.set(to, 1); stack.push([to, 0]); }
        }
      }
    }
    // Longest path over what is now acyclic, in an order that has every
    // source before its targets.
    const rank = new Map();
    for (const id of ids) if (!fresh.has(id)) rank.set(id, this.place.get(id).rank);
    const waiting = new Map();
    const dagSuccs = new Map();
    for (const id of fresh) dagSuccs.set(id, []);
    for (const [id, ps] of dagPreds) {
      waiting.set(id, ps.length);
      for (const p of ps) dagSuccs.get(p).push(id);
    }
    const ready = [...fresh].filter((id) => waiting.get(id) === 0).sort(byName);
    for (let k = 0; k < ready.length; k++) {
      const id = ready[k];
      const sources = dagPreds.get(id).map((p) => rank.get(p));
      for (const p of preds.get(id)) if (!fresh.has(p)) sources.push(rank.get(p));
      if (sources.length) {
        rank.set(id, Math.max(...sources) + 1);
      } else {
        // No source: just before its earliest placed target, else the first layer.
        const targets = succs.get(id).filter((s) => !fresh.has(s)).map((s) => rank.get(s));
        rank.set(id, targets.length ? Math.min(...targets) - 1 : 0);
      }
      for (const s of dagSuccs.get(id)) {
        waiting.set(s, waiting.get(s) - 1);
        if (waiting.get(s) === 0) ready.push(s);
      }
    }
    return rank;
  }

  // Places the items `ids` (a Set) joined by `edges` ([from, to]): those
  // gone give their slot back, those that return take their old one if free,
  // new ones go next to their neighbours.
  layOut(ids, edges) {
    for (const id of [...this.place.keys()]) if (!ids.has(id)) this.release(id);
    const fresh = new Set();
    for (const id of ids) {
      if (this.place.has(id)) continue;
      const old = this.remembered.get(id);
      if (old && this.column(old.rank)[old.slot] == null) this.occupy(id, old.rank, old.slot);
      else fresh.add(id);
    }
    if (!fresh.size) return;
    const rank = this.rankNewItems(ids, edges, fresh);
    const neighbours = new Map();
    for (const id of fresh) neighbours.set(id, []);
    for (const [from, to] of edges) {
      if (fresh.has(to)) neighbours.get(to).push(from);
      if (fresh.has(from)) neighbours.get(from).push(to);
    }
    // The new items' order within each layer: by the mean place of their
    // neighbours, swept down and up the layers a few times to untangle
    // crossings (placed items stay where they are).
    const byRank = new Map();
    for (const id of fresh) {
      const r = rank.get(id);
      if (!byRank.has(r)) byRank.set(r, []);
      byRank.get(r).push(id);
    }
    const ranks = [...byRank.keys()].sort((a, b) => a - b);
    const at = new Map();  // fresh id -> its place while ordering
    const placeOf = (n) => (this.place.has(n) ? this.place.get(n).slot : at.get(n));
    const rankOf = (n) => (this.place.has(n) ? this.place.get(n).rank : rank.get(n));
    const order = (r, keep) => {
      const wanted = new Map();
      for (const id of byRank.get(r)) {
        const slots = neighbours.get(id).filter((n) => keep(rankOf(n)) && placeOf(n) !== undefined).map(placeOf);
        wanted.set(id, slots.length ? slots.reduce((a, b) => a + b, 0) / slots.length : at.has(id) ? at.get(id) : Infinity);
      }
      const list = byRank.get(r).sort((a, b) => (wanted.get(a) - wanted.get(b)) || byName(a, b));
      const taken = this.column(r).some((x) => x != null);
      list.forEach((id, k) => at.set(id, taken && Number.isFinite(wanted.get(id)) ? wanted.get(id) : k));
      return wanted;
    };
    for (const r of ranks) order(r, (q) => q < r);
    for (let sweep = 0; sweep < 4; sweep++) {
      const up = sweep % 2 === 0;
      for (const r of up ? [...ranks].reverse() : ranks) order(r, (q) => (up ? q > r : q < r));
    }
    // Then the slots: in that order from the top of an empty layer, or the
    // free slot nearest to where the neighbours are.
    for (const r of ranks) {
      const empty = !this.column(r).some((x) => x != null);
      let next = 0;
      for (const id of byRank.get(r)) {
        if (empty) this.occupy(id, r, next++);
        else {
          const w = at.get(id);
          this.occupy(id, r, this.freeSlotNear(r, Number.isFinite(w) ? w : this.column(r).length));
        }
      }
    }
  }

  // How the layers wrap: layers taller than the window split into columns
  // of `perColumn` slots, and a row of layers wider than the window wraps
  // into bands of `layersPerBand`, as lines of text do: the fewest wraps
  // that let the level fit `screen` ({width, height}) at a readable scale,
  // or as near to it as can be. Chosen when the level is first laid out and
  // again only when it has doubled, so that places stay put.
  balance(sizes, screen) {
    const count = this.place.size;
    if (this.shape && count <= 2 * this.shape.count) return;
    const ranks = [...this.columns.keys()].sort((a, b) => a - b);
    if (!ranks.length) return;
    const layers = ranks.map((r) => {
      const col = this.column(r);
      let width = 0, height = 0;
      for (let s = 0; s < col.length; s++) {
        const size = this.slotSize(sizes, r, s);
        width = Math.max(width, size.width);
        height += size.height + GAP_Y;
      }
      return { slots: col.length, width, height: height / Math.max(1, col.length) };
    });
    const tallest = Math.max(...layers.map((l) => l.slots));
    let best = null;
    for (let columns = 1; columns <= 24; columns++) {
      const perColumn = Math.ceil(tallest / columns);
      if (columns > 1 && perColumn === Math.ceil(tallest / (columns - 1))) continue;
      const widths = layers.map((l) => Math.ceil(l.slots / perColumn) * (l.width + GAP_X));
      const heights = layers.map((l) => Math.min(l.slots, perColumn) * l.height);
      for (let bands = 1; bands <= Math.min(ranks.length, 60); bands++) {
        const layersPerBand = Math.ceil(ranks.length / bands);
        // Bands of a few layers only break the picture up.
        if (bands > 1 && (layersPerBand < MIN_BAND || layersPerBand === Math.ceil(ranks.length / (bands - 1)))) continue;
        let width = 0, height = 0;
        for (let b = 0; b * layersPerBand < ranks.length; b++) {
          const part = [b * layersPerBand, Math.min(ranks.length, (b + 1) * layersPerBand)];
          width = Math.max(width, widths.slice(...part).reduce((x, y) => x + y, 0));
          height += Math.max(...heights.slice(...part)) + (b ? BAND_GAP : 0);
        }
        const scale = Math.min(READABLE, screen.width / width, screen.height / height);
        const score = scale - 0.002 * (columns + bands);
        if (!best || score > best.score) best = { score, perColumn, layersPerBand };
      }
    }
    this.shape = { perColumn: best.perColumn, layersPerBand: best.layersPerBand, firstRank: ranks[0], count };
  }

  // The boxes of the items placed, as {x, y} centres relative to the level's
  // top left, and the level's size: {boxes: id -> {x, y, width, height}, width, height}.
  geometry(sizes, screen) {
    this.balance(sizes, screen);
    const shape = this.shape || { perColumn: Infinity, layersPerBand: Infinity, firstRank: 0 };
    const ranks = [...this.columns.keys()].sort((a, b) => a - b);
    const band = (r) => Math.floor((r - shape.firstRank) / shape.layersPerBand);
    // Each layer's columns: their widths, and the heights of their slots.
    const layers = new Map();
    for (const r of ranks) {
      const col = this.column(r);
      const columns = [];
      for (let s = 0; s < col.length; s++) {
        const c = Math.floor(s / shape.perColumn);
        if (!columns[c]) columns[c] = { width: 0, height: 0, narrow: 0 };
        const size = this.slotSize(sizes, r, s);
        columns[c].width = Math.max(columns[c].width, size.width);
        if (!size.wide) columns[c].narrow = Math.max(columns[c].narrow, size.width);
        columns[c].height += size.height + GAP_Y;
      }
      if (col.length) layers.set(r, columns);
    }
    // Bands from top to bottom, layers from left to right within each.
    const bandTop = new Map();
    const layerLeft = new Map();
    let width = 0, top = 0, current = null, left = 0, bandHeight = 0;
    for (const r of layers.keys()) {
      if (band(r) !== current) {
        if (current !== null) top += bandHeight + BAND_GAP;
        current = band(r);
        left = 0;
        bandHeight = 0;
        bandTop.set(current, top);
      }
      layerLeft.set(r, left);
      const columns = layers.get(r);
      left += columns.reduce((a, c) => a + c.width + GAP_X, 0);
      width = Math.max(width, left - GAP_X);
      bandHeight = Math.max(bandHeight, ...columns.map((c) => c.height - GAP_Y));
    }
    const height = current === null ? 0 : top + bandHeight;
    const boxes = new Map();
    for (const r of layers.keys()) {
      const col = this.column(r);
      const columns = layers.get(r);
      let x = layerLeft.get(r);
      let c = -1, y = 0;
      for (let s = 0; s < col.length; s++) {
        if (Math.floor(s / shape.perColumn) !== c) {
          if (c >= 0) x += columns[c].width + GAP_X;
          c = Math.floor(s / shape.perColumn);
          y = bandTop.get(band(r));
        }
        const size = this.slotSize(sizes, r, s);
        // Shapes are centred in the width of the column's ordinary shapes, an
        // expanded group starts at its left: opening one moves nothing above
        // or below it.
        const centre = size.wide ? x + size.width / 2 : x + (columns[c].narrow || columns[c].width) / 2;
        if (col[s] != null) boxes.set(col[s], { x: centre, y: y + size.height / 2, width: size.width, height: size.height });
        y += size.height + GAP_Y;
      }
    }
    return { boxes, width, height };
  }
}

// The ancestors of every item: the container paths from the root down.
function chains(scene) {
  const chain = new Map();
  const of = (id) => {
    if (chain.has(id)) return chain.get(id);
    const parent = scene.items.get(id).parent;
    const c = parent === '' ? [''] : [...of('g:' + parent), parent];
    chain.set(id, c);
    return c;
  };
  for (const id of scene.items.keys()) of(id);
  return chain;
}

// Lays the scene out with the levels kept in `store` (path -> StableLayout,
// created as needed): the innermost groups first, each expanded group then
// taking its inside's size as one item of the level around it. `sizeOf(item)`
// gives a shape's {width, height}; `screen` the window's {width, height}.
// Returns id -> {x, y, width, height} in the picture's coordinates (centres),
// expanded groups included.
export function layOutScene(scene, store, sizeOf, screen) {
  const chain = chains(scene);
  // Each edge joins, in the container where the chains of its ends part,
  // the two items (or groups) that hold them.
  const levelEdges = new Map();
  for (const path of scene.containers.keys()) levelEdges.set(path, []);
  for (const e of scene.edges.values()) {
    const a = [...chain.get(e.from), null];
    const b = [...chain.get(e.to), null];
    let i = 0;
    while (a[i + 1] !== null && a[i + 1] === b[i + 1]) i++;
    const from = a[i + 1] === null ? e.from : 'g:' + a[i + 1];
    const to = b[i + 1] === null ? e.to : 'g:' + b[i + 1];
    if (from !== to) levelEdges.get(a[i]).push([from, to]);
  }
  const local = new Map();  // path -> {boxes, width, height}
  const sizes = new Map();
  const lay = (path) => {
    const container = scene.containers.get(path);
    for (const id of container.children) {
      const item = scene.items.get(id);
      if (item.kind === 'group' && item.expanded) {
        const inside = lay(item.label);
        sizes.set(id, { width: Math.max(inside.width + 2 * PAD, sizeOf(item).width), height: inside.height + 2 * PAD + TITLE, wide: true });
      } else {
        sizes.set(id, sizeOf(item));
      }
    }
    if (!store.has(path)) store.set(path, new StableLayout());
    const level = store.get(path);
    level.layOut(new Set(container.children), levelEdges.get(path));
    const g = level.geometry(sizes, screen);
    local.set(path, g);
    return g;
  };
  lay('');
  // From each level's top left down to the picture's coordinates.
  const boxes = new Map();
  const place = (path, left, top) => {
    for (const [id, box] of local.get(path).boxes) {
      const at = { x: left + box.x, y: top + box.y, width: box.width, height: box.height };
      boxes.set(id, at);
      const item = scene.items.get(id);
      if (item.kind === 'group' && item.expanded) {
        const inside = local.get(item.label);
        place(item.label, at.x - inside.width / 2, at.y - at.height / 2 + TITLE + PAD);
      }
    }
  };
  place('', 0, 0);
  return boxes;
}
