// What the picture shows of a cycle's graph: the items (nodes, topics,
// services, actions and namespace groups), the containers they sit in, and
// the edges between them, after the modes, the infrastructure filters, the
// grouping and the focus. No DOM here, so that node's test runner can load it.
import {
  INFRASTRUCTURE, infrastructureOf, actionPartOf, namespacesOf, namespaceOf, topicId, serviceId, actionId,
} from './graph.mjs';

// A graph with more items than this opens with its groups collapsed and its
// services hidden; a smaller one opens fully expanded, services shown.
export const BIG_GRAPH = 150;

// The options the controls set; those the page starts with.
export function defaultOptions() {
  return {
    mode: 'topics',        // 'topics': nodes and topics; 'nodes': nodes only, node -> node edges
    services: true,        // services (and in nodes mode their client -> server edges) shown
    show: Object.fromEntries(INFRASTRUCTURE.map((k) => [k, false])),  // infrastructure shown
    depth: Infinity,       // namespace levels that make groups (0: none)
    expanded: null,        // Set of expanded group paths; null: all
    focus: null,           // {id, hops}: only that node and its neighbours
    namespace: '',         // only the nodes of this namespace and what they use
  };
}

// What every entry is, independent of the options: its infrastructure kind,
// the action it is part of, its namespace. Computed once a cycle.
export function classify(entries, previous = null) {
  const namespaces = namespacesOf(entries);
  // An entry the last cycle had, unchanged, under the same namespaces, is what it was.
  const same = previous && previous.namespaces.size === namespaces.size &&
    [...namespaces].every((ns) => previous.namespaces.has(ns));
  const info = new Map();
  for (const e of entries.values()) {
    const had = same && previous.info.get(e.id);
    if (had && had.entry === e) {
      info.set(e.id, had);
      continue;
    }
    if (e.kind === 'node') {
      info.set(e.id, { entry: e, infra: null, action: null, namespace: e.data.namespace.replace(/\/+$/, '') });
      continue;
    }
    const action = actionPartOf(e);
    info.set(e.id, {
      entry: e,
      infra: action ? null : infrastructureOf(e),
      action: action ? action.name : null,
      part: action ? action.part : null,
      namespace: namespaceOf(action ? action.name : e.label, namespaces),
    });
  }
  return { info, namespaces };
}

// How many items the graph shows with the default filters, all expanded.
export function sizeOf(entries, classes) {
  let n = 0;
  const actions = new Set();
  for (const e of entries.values()) {
    const c = classes.info.get(e.id);
    if (c.action) actions.add(c.action);
    else if (!c.infra) n++;
  }
  return n + actions.size;
}

// A big graph's first picture opens its groups a level at a time while it
// shows at most ROOM shapes, and opens the next level whatever its size
// while it shows fewer than FEW: a graph whose nodes all live in one
// namespace would otherwise open as one closed box, nothing to read.
const ROOM = 150;
const FEW = 8;

// A graph of up to this many shapes reads best whole, without group boxes.
const FLAT = 30;

// The options a graph opens with: a big one with its services hidden, and
// its groups opened as far as there is room; a small one with its services;
// one of a few shapes, or whose namespaces each hold only a few, without
// group boxes. Groups pay where a namespace holds many: a robot's 88
// shapes each named /robot1/... drew twice as wide without them, each
// label carrying the namespace the box now carries.
export function optionsFor(entries, classes) {
  const options = defaultOptions();
  const size = sizeOf(entries, classes);
  const closed = () => buildScene(entries, classes, { ...options, services: size <= BIG_GRAPH, expanded: new Set() });
  if (size <= FLAT || (size <= BIG_GRAPH && ![...closed().items.values()].some((i) =>
    i.kind === 'group' && i.counts.node + i.counts.topic + i.counts.service + i.counts.action >= FEW))) {
    options.depth = 0;
    return options;
  }
  if (size > BIG_GRAPH) options.services = false;
  options.expanded = new Set();
  let scene = buildScene(entries, classes, options);
  for (;;) {
    const closed = [...scene.items.values()].filter((i) => i.kind === 'group' && !i.expanded).map((i) => i.label);
    if (!closed.length) break;
    const expanded = new Set([...options.expanded, ...closed]);
    const next = buildScene(entries, classes, { ...options, expanded });
    if (next.items.size > ROOM && scene.items.size >= FEW) break;
    options.expanded = expanded;
    scene = next;
  }
  return options;
}

function addEdge(edges, from, to, kind, label) {
  if (from === to) return;
  const key = from + '>' + to;
  const had = edges.get(key);
  if (had) {
    if (!had.labels.includes(label)) had.labels.push(label);
    return;
  }
  edges.set(key, { from, to, kind, labels: [label] });
}

// The items and edges before grouping: nodes, and in topics mode the topics,
// services and actions between them; in nodes mode one edge per pair of
// nodes, labelled with what joins them.
function baseGraph(entries, classes, options) {
  const items = new Map();
  const edges = new Map();
  const shown = (e) => {
    const c = classes.info.get(e.id);
    if (c.infra) return options.show[c.infra];
    return e.kind === 'topic' || options.services || c.action;
  };
  const actions = new Map();  // action name -> {servers: Set, clients: Set, parts: []}
  const action = (name) => {
    if (!actions.has(name)) actions.set(name, { servers: new Set(), clients: new Set(), parts: [] });
    return actions.get(name);
  };
  // Who publishes and subscribes each topic, who serves and calls each service.
  const ends = new Map();  // entry id -> {from: [node ids], to: [node ids]}
  // Only for what can be drawn: a node carries a dozen hidden services and
  // topics, and in a big graph they are most of the endpoints.
  const wanted = new Set();
  for (const e of entries.values()) if (e.kind !== 'node' && (classes.info.get(e.id).action || shown(e))) wanted.add(e.id);
  const end = (id) => {
    if (!wanted.has(id)) return null;
    let at = ends.get(id);
    if (!at) ends.set(id, at = { from: [], to: [] });
    return at;
  };
  const join = (id, side, node) => {
    const at = end(id);
    if (at) at[side].push(node);
  };
  for (const e of entries.values()) {
    if (e.kind !== 'node') continue;
    items.set(e.id, { id: e.id, kind: 'node', label: e.label, namespace: classes.info.get(e.id).namespace });
    const p = e.data.properties;
    for (const t in p.publishers) join(topicId(t), 'from', e.id);
    for (const t in p.subscribers) join(topicId(t), 'to', e.id);
    for (const s in p.clients) join(serviceId(s), 'from', e.id);
    for (const s in p.services) join(serviceId(s), 'to', e.id);
  }
  for (const e of entries.values()) {
    if (!wanted.has(e.id)) continue;
    const c = classes.info.get(e.id);
    const at = ends.get(e.id) || { from: [], to: [] };
    if (c.action) {
      // The server publishes feedback and status and serves the goal
      // services; the clients do the opposite.
      const a = action(c.action);
      a.parts.push(e.id);
      const serverSide = e.kind === 'topic' ? at.from : at.to;
      const clientSide = e.kind === 'topic' ? at.to : at.from;
      for (const n of serverSide) if (entries.has(n)) a.servers.add(n);
      for (const n of clientSide) if (entries.has(n)) a.clients.add(n);
      continue;
    }
    if (!shown(e)) continue;
    const kind = e.kind;
    const from = at.from.filter((n) => entries.has(n));
    const to = at.to.filter((n) => entries.has(n));
    if (options.mode === 'nodes') {
      for (const a of from) for (const b of to) addEdge(edges, a, b, kind, e.label);
      continue;
    }
    items.set(e.id, { id: e.id, kind, label: e.label, namespace: c.namespace });
    for (const n of from) addEdge(edges, n, e.id, kind, e.label);
    for (const n of to) addEdge(edges, e.id, n, kind, e.label);
  }
  for (const [name, a] of actions) {
    if (options.mode === 'nodes') {
      for (const c of a.clients) for (const s of a.servers) addEdge(edges, c, s, 'action', name);
      continue;
    }
    const id = actionId(name);
    items.set(id, { id, kind: 'action', label: name, namespace: classes.info.get(a.parts[0]).namespace,
      parts: a.parts.sort() });
    for (const c of a.clients) addEdge(edges, c, id, 'action', name);
    for (const s of a.servers) addEdge(edges, id, s, 'action', name);
  }
  return { items, edges };
}

// The base graphs of the last classification, by mode, services and
// infrastructure shown: building one walks every entry and endpoint (10,000
// entries in a fleet of 25 robots), and the first picture's options, a
// search typed or a group opened ask for the same again.
let bases = { entries: null, classes: null, byKey: new Map() };
function baseOf(entries, classes, options) {
  if (bases.entries !== entries || bases.classes !== classes) bases = { entries, classes, byKey: new Map() };
  const key = `${options.mode} ${options.services} ${JSON.stringify(options.show)}`;
  if (!bases.byKey.has(key)) bases.byKey.set(key, baseGraph(entries, classes, options));
  return bases.byKey.get(key);
}

function inNamespace(name, ns) {
  return !ns || name === ns || name.startsWith(ns + '/');
}

// Keeps the nodes of the namespace `ns` and what they are joined to.
function keepNamespace(base, ns) {
  const keep = new Set();
  for (const item of base.items.values()) if (item.kind === 'node' && inNamespace(item.label, ns)) keep.add(item.id);
  for (const e of base.edges.values()) {
    if (keep.has(e.from) && e.from[0] === 'n') keep.add(e.to);
    if (keep.has(e.to) && e.to[0] === 'n') keep.add(e.from);
  }
  return keep;
}

// Keeps the node `id` and what lies within `hops` node-to-node steps of it.
function keepNeighbourhood(base, id, hops) {
  const next = new Map();
  for (const e of base.edges.values()) {
    if (!next.has(e.from)) next.set(e.from, []);
    if (!next.has(e.to)) next.set(e.to, []);
    next.get(e.from).push(e.to);
    next.get(e.to).push(e.from);
  }
  // Between two nodes lies a topic, service or action, except in nodes mode.
  let steps = 0;
  for (const item of base.items.values()) if (item.kind !== 'node') { steps = 1; break; }
  const limit = hops * (1 + steps);
  const keep = new Set([id]);
  let frontier = [id];
  for (let d = 0; d < limit && frontier.length; d++) {
    const following = [];
    for (const at of frontier) {
      for (const n of next.get(at) || []) {
        if (!keep.has(n)) { keep.add(n); following.push(n); }
      }
    }
    frontier = following;
  }
  return keep;
}

function restrict(base, keep) {
  for (const id of [...base.items.keys()]) if (!keep.has(id)) base.items.delete(id);
  for (const [key, e] of [...base.edges]) if (!keep.has(e.from) || !keep.has(e.to)) base.edges.delete(key);
}

// The groups an item sits in, outermost first, down to `depth` levels.
function groupChain(namespace, depth) {
  const chain = [];
  if (!namespace) return chain;
  const parts = namespace.split('/').slice(1);
  for (let i = 1; i <= Math.min(depth, parts.length); i++) chain.push('/' + parts.slice(0, i).join('/'));
  return chain;
}

// The scene: {items, containers, edges, represent}.
//   items: id -> {id, kind, label, parent}: every shape, groups included
//     ('g:' + path), `parent` the path of the container it is drawn in ('' the
//     root); a group also has `counts` and `expanded`.
//   containers: path -> {path, children: [ids]}: the root and every expanded group.
//   edges: key -> {from, to, kind, labels, count, both}: between shapes; an
//     edge with a group at either end stands for `count` edges (in both
//     directions when `both`).
//   represent: base item id -> the id of the shape that shows it.
export function buildScene(entries, classes, options) {
  let base = baseOf(entries, classes, options);
  // Restricted on a copy: the base graph is kept for the next scene.
  if (options.namespace || options.focus) base = { items: new Map(base.items), edges: new Map(base.edges) };
  if (options.namespace) restrict(base, keepNamespace(base, options.namespace));
  const focused = options.focus && base.items.has(options.focus.id);
  if (focused) restrict(base, keepNeighbourhood(base, options.focus.id, options.focus.hops));
  const depth = focused ? 0 : options.depth;
  // In a focus, names are shown relative to the namespace of the node in focus.
  const context = focused ? classes.info.get(options.focus.id).namespace : '';
  const expanded = (path) => !options.expanded || options.expanded.has(path);

  const items = new Map();
  const containers = new Map([['', { path: '', children: [] }]]);
  const represent = new Map();
  const group = (path, parent) => {
    const id = 'g:' + path;
    if (!items.has(id)) {
      items.set(id, { id, kind: 'group', label: path, parent, expanded: expanded(path),
        counts: { node: 0, topic: 0, service: 0, action: 0 } });
      containers.get(parent).children.push(id);
      if (expanded(path)) containers.set(path, { path, children: [] });
    }
    return items.get(id);
  };
  for (const item of base.items.values()) {
    let parent = '';
    let shape = item.id;
    for (const path of groupChain(item.namespace, depth)) {
      const g = group(path, parent);
      g.counts[item.kind]++;
      if (!g.expanded) { shape = g.id; break; }
      parent = path;
    }
    represent.set(item.id, shape);
    if (shape === item.id) {
      items.set(item.id, { ...item, parent, context });
      containers.get(parent).children.push(item.id);
    }
  }
  const edges = new Map();
  for (const e of base.edges.values()) {
    const from = represent.get(e.from);
    const to = represent.get(e.to);
    if (from === to) continue;
    const bundle = from[0] === 'g' || to[0] === 'g';
    const back = bundle && edges.has(to + '>' + from);
    const key = back ? to + '>' + from : from + '>' + to;
    let edge = edges.get(key);
    if (!edge) {
      edge = { from, to, kind: bundle ? 'bundle' : e.kind, labels: [], count: 0, both: false };
      edges.set(key, edge);
    }
    if (back) edge.both = true;
    edge.count += bundle ? e.labels.length : 1;
    for (const label of e.labels) if (!bundle && !edge.labels.includes(label)) edge.labels.push(label);
  }
  return { items, containers, edges, represent, focused };
}

const KIND_ORDER = { node: 0, topic: 1, service: 2, action: 3 };

// The entries whose name holds `text` (any case), best first: an exact name,
// then nodes, topics, services and actions, each by where the text starts
// and then by name. A part of an action stands for its action ('a:' + name).
export function rankMatches(entries, classes, text, limit = 50) {
  const wanted = text.trim().toLowerCase();
  if (!wanted) return [];
  const found = new Map();
  const consider = (id, kind, label, text = label) => {
    const name = text.toLowerCase();
    const at = name.indexOf(wanted);
    if (at < 0 || found.has(id)) return;
    const exact = name === wanted || name === '/' + wanted.replace(/^\/+/, '');
    found.set(id, { id, rank: [exact ? 0 : 1, KIND_ORDER[kind], at === 0 || name[at - 1] === '/' ? 0 : 1, text.length, label] });
  };
  for (const e of entries.values()) {
    const c = classes.info.get(e.id);
    if (c && c.action) consider(actionId(c.action), 'action', c.action, e.label);
    else consider(e.id, e.kind, e.label);
  }
  const collator = new Intl.Collator('en', { numeric: true });
  const order = (a, b) => {
    for (let i = 0; i < 4; i++) if (a.rank[i] !== b.rank[i]) return a.rank[i] - b.rank[i];
    return collator.compare(a.rank[4], b.rank[4]);
  };
  return [...found.values()].sort(order).slice(0, limit).map((m) => m.id);
}

// What must change in `options` for the picture to show the base item `id`
// (an entry id, or 'a:' + an action's name): its groups expanded, its kind and
// its infrastructure shown, the focus left if it is outside. Returns the
// options to use.
export function optionsShowing(id, entries, classes, options, scene) {
  const next = { ...options, show: { ...options.show } };
  const kind = id[0];
  const info = kind === 'a' ? null : classes.info.get(id);
  if (info && info.infra) next.show[info.infra] = true;
  if (kind === 's' && !next.services) next.services = true;
  if (kind !== 'n' && next.mode === 'nodes') next.mode = 'topics';
  if (next.focus && !(scene && scene.focused && scene.represent.has(id))) next.focus = null;
  const namespace = kind === 'a' ? namespaceOfAction(id.slice(2), classes) : info.namespace;
  if (next.expanded) {
    next.expanded = new Set(next.expanded);
    for (const path of groupChain(namespace, next.depth)) next.expanded.add(path);
  }
  if (next.namespace && kind === 'n' && !inNamespace(entries.get(id).label, next.namespace)) next.namespace = '';
  return next;
}

function namespaceOfAction(name, classes) {
  return namespaceOf(name, classes.namespaces);
}
