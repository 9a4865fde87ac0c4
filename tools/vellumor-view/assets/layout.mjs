// The stable layered layout: every entry keeps the layer and slot it was
// first given. No DOM here, so that node's test runner can load it.

export const COLUMN = 300;  // px between layers
export const ROW = 38;      // px between slots of a layer

export class StableLayout {
  constructor() {
    this.place = new Map();       // id -> {rank, slot}: where it is now
    this.remembered = new Map();  // id -> {rank, slot}: where it last was, for when it comes back
    this.columns = new Map();     // rank -> array of ids (null where free)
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

  // Longest-path layers for the entries not placed yet: an entry comes one layer
  // after its latest source. Placed entries keep their layer; a cycle is cut at
  // the entry with the fewest unranked sources.
  rankNewEntries(entries, edges, fresh) {
    const preds = new Map();
    const succs = new Map();
    for (const id of entries.keys()) { preds.set(id, []); succs.set(id, []); }
    for (const [from, to] of edges) { preds.get(to).push(from); succs.get(from).push(to); }
    const rank = new Map();
    for (const id of entries.keys()) if (!fresh.has(id)) rank.set(id, this.place.get(id).rank);
    const waiting = new Map();
    for (const id of fresh) waiting.set(id, preds.get(id).filter((p) => fresh.has(p)).length);
    const ready = [...fresh].filter((id) => waiting.get(id) === 0).sort();
    const settle = (id) => {
      const sources = preds.get(id).filter((p) => rank.has(p)).map((p) => rank.get(p));
      if (sources.length) {
        rank.set(id, Math.max(...sources) + 1);
      } else {
        // No placed source: just before its earliest placed target, else the first layer.
        const targets = succs.get(id).filter((s) => rank.has(s)).map((s) => rank.get(s));
        rank.set(id, targets.length ? Math.min(...targets) - 1 : 0);
      }
      waiting.delete(id);
      for (const s of succs.get(id)) {
        if (waiting.has(s)) {
          waiting.set(s, waiting.get(s) - 1);
          if (waiting.get(s) === 0) ready.push(s);
        }
      }
    };
    while (waiting.size) {
      if (!ready.length) {
        let best = null;
        for (const [id, n] of waiting) if (best === null || n < waiting.get(best) || (n === waiting.get(best) && id < best)) best = id;
        waiting.set(best, 0);
        ready.push(best);
      }
      const id = ready.shift();
      if (waiting.has(id)) settle(id);
    }
    return rank;
  }

  // Places the entries of `entries` (a Map by id) joined by `edges` ([from, to]).
  layOut(entries, edges) {
    // Entries that are gone give their slot back; those that return take their old one if free.
    for (const id of [...this.place.keys()]) if (!entries.has(id)) this.release(id);
    const fresh = new Set();
    for (const id of entries.keys()) {
      if (this.place.has(id)) continue;
      const old = this.remembered.get(id);
      if (old && this.column(old.rank)[old.slot] == null) this.occupy(id, old.rank, old.slot);
      else fresh.add(id);
    }
    if (!fresh.size) return;
    const rank = this.rankNewEntries(entries, edges, fresh);
    const neighbours = new Map();
    for (const id of fresh) neighbours.set(id, []);
    for (const [from, to] of edges) {
      if (fresh.has(to)) neighbours.get(to).push(from);
      if (fresh.has(from)) neighbours.get(from).push(to);
    }
    // Layer by layer, each new entry near the mean slot of its placed neighbours.
    const byRank = new Map();
    for (const id of fresh) {
      const r = rank.get(id);
      if (!byRank.has(r)) byRank.set(r, []);
      byRank.get(r).push(id);
    }
    for (const r of [...byRank.keys()].sort((a, b) => a - b)) {
      const wanted = new Map();
      for (const id of byRank.get(r)) {
        const slots = neighbours.get(id).filter((n) => this.place.has(n)).map((n) => this.place.get(n).slot);
        wanted.set(id, slots.length ? slots.reduce((a, b) => a + b, 0) / slots.length : Infinity);
      }
      const ids = byRank.get(r).sort((a, b) => (wanted.get(a) - wanted.get(b)) || (a < b ? -1 : a > b ? 1 : 0));
      for (const id of ids) {
        const w = wanted.get(id);
        this.occupy(id, r, this.freeSlotNear(r, Number.isFinite(w) ? w : this.column(r).length));
      }
    }
  }

  // Where `id` stands, or stood last; null if it was never placed.
  position(id) {
    const at = this.place.get(id) || this.remembered.get(id);
    return at ? { x: at.rank * COLUMN, y: at.slot * ROW } : null;
  }
}
