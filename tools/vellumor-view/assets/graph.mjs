// The graph of one cycle as the page holds it: entries by id and the edges
// between them, built from the server's graph document. No DOM here, so that
// node's test runner can load it.

const PARAMETER_SERVICES = new Set(['describe_parameters', 'get_parameters', 'get_parameter_types', 'list_parameters',
  'set_parameters', 'set_parameters_atomically']);
const LIFECYCLE_SERVICES = new Set(['change_state', 'get_state', 'get_available_states', 'get_available_transitions',
  'get_transition_graph']);
const ACTION_PARTS = { send_goal: 'service', cancel_goal: 'service', get_result: 'service', feedback: 'topic',
  status: 'topic' };
// The kinds of infrastructure every node carries, each hidden behind its own
// checkbox until asked for.
export const INFRASTRUCTURE = ['params', 'rosout', 'typedesc', 'lifecycle', 'tfstatic'];

// Entry ids as the server spells them (src/model/entry_id.hpp); tests/view/entry-ids.json
// holds the cases both are checked against.
export function fullName(namespace, name) {
  return (namespace.endsWith('/') ? namespace : namespace + '/') + name;
}
export function nodeId(node) { return 'n:' + fullName(node.namespace, node.name); }
export function topicId(name) { return 't:' + name; }
export function serviceId(name) { return 's:' + name; }
export function actionId(name) { return 'a:' + name; }
const KINDS = { n: 'node', t: 'topic', s: 'service', a: 'action', g: 'group' };
export function kindOf(id) { return KINDS[id[0]]; }

// entries: id -> {id, kind, label, data}; edges: [from, to, service?]
function entryOf(kind, data) {
  if (kind === 'node') {
    return { id: nodeId(data), kind, label: fullName(data.namespace, data.name), data };
  }
  const id = kind === 'topic' ? topicId(data.name) : serviceId(data.name);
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


function lastPart(name) { return name.slice(name.lastIndexOf('/') + 1); }
function parentOf(name) { const i = name.lastIndexOf('/'); return i <= 0 ? '' : name.slice(0, i); }

// The kind of infrastructure a topic or service is (one of INFRASTRUCTURE),
// or null: by its name, and for lifecycle nodes' by its type, which stays
// what it is while the node that gave it its name is gone.
export function infrastructureOf(entry) {
  const name = entry.label;
  const last = lastPart(name);
  const types = (entry.data && entry.data.properties.types) || [];
  if (entry.kind === 'service') {
    if (PARAMETER_SERVICES.has(last)) return 'params';
    if (last === 'get_type_description') return 'typedesc';
    if (LIFECYCLE_SERVICES.has(last) && types.some((t) => t.startsWith('lifecycle_msgs/srv/'))) return 'lifecycle';
  } else if (entry.kind === 'topic') {
    if (name === '/parameter_events') return 'params';
    if (name === '/rosout') return 'rosout';
    if (last === 'tf_static') return 'tfstatic';
    if (last === 'transition_event' && types.includes('lifecycle_msgs/msg/TransitionEvent')) return 'lifecycle';
  }
  return null;
}

// The action a topic or service is one of the five parts of
// (NAME/_action/send_goal, ...), as {name, part}, or null.
export function actionPartOf(entry) {
  const name = entry.label;
  const at = name.lastIndexOf('/_action/');
  if (at <= 0) return null;
  const part = name.slice(at + 9);
  return ACTION_PARTS[part] === entry.kind ? { name: name.slice(0, at), part } : null;
}

// The namespaces of a graph: those of its nodes and every one above them.
export function namespacesOf(entries) {
  const namespaces = new Set();
  for (const e of entries.values()) {
    if (e.kind !== 'node') continue;
    for (let ns = e.data.namespace.replace(/\/+$/, ''); ns && !namespaces.has(ns); ns = parentOf(ns)) namespaces.add(ns);
  }
  return namespaces;
}

// The deepest of `namespaces` that holds `name` ('' for the root). A topic
// under a node's name (/robot/amcl/transition_event) belongs to the node's
// namespace, not to a group of its own.
export function namespaceOf(name, namespaces) {
  for (let ns = parentOf(name); ns; ns = parentOf(ns)) if (namespaces.has(ns)) return ns;
  return '';
}

export { parentOf, lastPart };
