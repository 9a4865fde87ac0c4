// The graph of one cycle as the page holds it: entries by id and the edges
// between them, built from the server's graph document. No DOM here, so that
// node's test runner can load it.

export const PARAMETER_SERVICES = ['describe_parameters', 'get_parameters', 'get_parameter_types', 'list_parameters',
  'set_parameters', 'set_parameters_atomically', 'get_type_description'];

export function fullName(namespace, name) {
  return (namespace.endsWith('/') ? namespace : namespace + '/') + name;
}
export function nodeId(node) { return 'n:' + fullName(node.namespace, node.name); }
export function kindOf(id) { return id[0] === 'n' ? 'node' : id[0] === 't' ? 'topic' : 'service'; }

// entries: id -> {id, kind, label, data}; edges: [from, to, service?]
function entryOf(kind, data) {
  if (kind === 'node') {
    const label = fullName(data.namespace, data.name);
    return { id: 'n:' + label, kind, label, data };
  }
  const id = (kind === 'topic' ? 't:' : 's:') + data.name;
  return { id, kind, label: data.name, data };
}

export function entriesOf(graph) {
  const entries = new Map();
  for (const t of graph.topics) { const e = entryOf('topic', t); entries.set(e.id, e); }
  for (const s of graph.services) { const e = entryOf('service', s); entries.set(e.id, e); }
  for (const n of graph.nodes) { const e = entryOf('node', n); entries.set(e.id, e); }
  return entries;
}

// What changed since the cycle shown, applied to its entries.
export function applyDelta(entries, delta) {
  for (const id of delta.removed) entries.delete(id);
  for (const t of delta.topics) { const e = entryOf('topic', t); entries.set(e.id, e); }
  for (const s of delta.services) { const e = entryOf('service', s); entries.set(e.id, e); }
  for (const n of delta.nodes) { const e = entryOf('node', n); entries.set(e.id, e); }
}

export function edgesOf(entries) {
  const edges = [];
  for (const e of entries.values()) {
    if (e.kind !== 'node') continue;
    const id = e.id;
    const p = e.data.properties;
    for (const topic of Object.keys(p.publishers)) if (entries.has('t:' + topic)) edges.push([id, 't:' + topic, false]);
    for (const topic of Object.keys(p.subscribers)) if (entries.has('t:' + topic)) edges.push(['t:' + topic, id, false]);
    for (const service of Object.keys(p.clients)) if (entries.has('s:' + service)) edges.push([id, 's:' + service, true]);
    for (const service of Object.keys(p.services)) if (entries.has('s:' + service)) edges.push(['s:' + service, id, true]);
  }
  return edges;
}

function inNamespace(name, ns) {
  return !ns || name === ns || name.startsWith(ns + '/');
}

// The ids the filters `f` ({rosout, params, namespace}) leave visible.
export function visibleIds(entries, edges, f) {
  const visible = new Set();
  for (const e of entries.values()) {
    if (e.kind === 'topic' && f.rosout && e.label === '/rosout') continue;
    if (e.kind === 'service' && f.params && PARAMETER_SERVICES.some((s) => e.label.endsWith('/' + s))) continue;
    if (e.kind === 'node' && !inNamespace(e.label, f.namespace)) continue;
    visible.add(e.id);
  }
  if (f.namespace) {
    // A topic or service outside the namespace stays when a node inside uses it.
    const used = new Set();
    for (const [from, to] of edges) {
      if (from[0] === 'n' && visible.has(from)) used.add(to);
      if (to[0] === 'n' && visible.has(to)) used.add(from);
    }
    for (const id of [...visible]) {
      if (id[0] !== 'n' && !inNamespace(entries.get(id).label, f.namespace) && !used.has(id)) visible.delete(id);
    }
  }
  return visible;
}
