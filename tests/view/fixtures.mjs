// Graphs for the page's layout tests, as the server's graph document spells
// them: from graph-peer's standard-input commands (what robot_fleet.py
// prints), and a ring.
import { execFileSync } from 'node:child_process';
import path from 'node:path';

const source = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
export const FLEET_SCRIPT = path.join(source, 'tools', 'graph-peer', 'robot_fleet.py');

// The commands of a fleet of `robots` robots.
export function fleetCommands(robots) {
  return execFileSync('python3', [FLEET_SCRIPT, '--robots', String(robots)]).toString();
}

// Node k publishes topic k and subscribes to topic k+1.
export function ringCommands(n) {
  const name = (k) => String(k % n).padStart(3, '0');
  const lines = [];
  for (let k = 0; k < n; k++) {
    lines.push(`node /ring_node_${name(k)} pub /ring_topic_${name(k)} std_msgs/msg/String ` +
      `sub /ring_topic_${name(k + 1)} std_msgs/msg/String srv /ring_node_${name(k)}/reset std_srvs/srv/Empty`);
  }
  return lines.join('\n') + '\n';
}

const KINDS = { pub: 'publishers', sub: 'subscribers', srv: 'services', cli: 'clients' };

function resolve(name, node) {
  if (name.startsWith('/')) return name;
  if (name.startsWith('~/')) return node + name.slice(1);
  const ns = node.slice(0, node.lastIndexOf('/'));
  return ns + '/' + name;
}

// The graph document of graph-peer commands ("node NAME KIND NAME TYPE [QOS] ...").
export function graphOf(commands) {
  const nodes = [];
  const topics = new Map();
  const services = new Map();
  for (const line of commands.split('\n')) {
    const w = line.trim().split(/\s+/);
    if (w[0] !== 'node') continue;
    const full = w[1];
    const at = full.lastIndexOf('/');
    const properties = { enclave: '/', publishers: {}, subscribers: {}, services: {}, clients: {} };
    for (let i = 2; i < w.length;) {
      const [kind, name, type] = [w[i], resolve(w[i + 1], full), w[i + 2]];
      i += 3;
      if (i < w.length && !(w[i] in KINDS)) i++;  // a QoS
      properties[KINDS[kind]][name] = [type];
      const table = kind === 'pub' || kind === 'sub' ? topics : services;
      if (!table.has(name)) table.set(name, { name, properties: { types: [type], publishers: [], subscribers: [] } });
    }
    nodes.push({ name: full.slice(at + 1), namespace: at === 0 ? '/' : full.slice(0, at), properties });
  }
  return { ts: 0, nodes, topics: [...topics.values()], services: [...services.values()] };
}

// The fleet with the faults vellumor-check names (robot_fleet.py --faults): robot 3's amcl asks a
// reliable scan of a best-effort lidar, robot 5 has a remap typo, robot 8 a second map server, and
// robot 7's controller leaves once the fleet has settled.
export function faultyFleetCommands(robots) {
  return execFileSync('python3', [FLEET_SCRIPT, '--faults', '--robots', String(robots)]).toString();
}

// 200 nodes that all live in one namespace, `/rg`: node k publishes three
// ring topics and subscribes to the next node's three, and serves one service.
export function namespacedRingCommands(n, ns = '/rg') {
  const name = (k) => String(k % n).padStart(3, '0');
  const lines = [];
  for (let k = 0; k < n; k++) {
    const words = [`node ${ns}/node_${name(k)}`];
    for (const t of ['a', 'b', 'c']) {
      words.push(`pub ${ns}/ring_${t}_${name(k)} std_msgs/msg/String sub ${ns}/ring_${t}_${name(k + 1)} std_msgs/msg/String`);
    }
    words.push(`srv ${ns}/node_${name(k)}/reset std_srvs/srv/Empty`);
    lines.push(words.join(' '));
  }
  return lines.join('\n') + '\n';
}

// The fleet's graph as the agent records it and the view serves it: with the agent's own node
// (/_discovery/tarnwick, publishing /rosout), nodes in the order of their namespace, then name,
// topics and services in the order of their names. The order is what dot sees first.
export function recordedFleetGraph(robots) {
  const graph = graphOf(fleetCommands(robots) + 'node /_discovery/tarnwick pub /rosout rcl_interfaces/msg/Log\n');
  const order = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
  graph.nodes.sort((a, b) => order(a.namespace, b.namespace) || order(a.name, b.name));
  graph.topics.sort((a, b) => order(a.name, b.name));
  graph.services.sort((a, b) => order(a.name, b.name));
  return graph;
}
