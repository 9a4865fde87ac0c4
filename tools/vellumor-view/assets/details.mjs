// The details panel: what a click on an entry shows.
import { fullName } from './graph.mjs';
import { escapeXml } from './draw.mjs';
import { view, api } from './state.mjs';

function qosRows(q) {
  // ROS 2 spells "no limit" as the largest 64-bit count of nanoseconds.
  const d = (x) => (x.secs === 9223372036 && x.nanos === 854775807 ? 'infinite'
    : x.secs === 0 && x.nanos === 0 ? '0 (unspecified)' : `${x.secs}.${String(x.nanos).padStart(9, '0')} s`);
  return [['history', q.history], ['depth', q.depth], ['reliability', q.reliability], ['durability', q.durability],
    ['deadline', d(q.deadline)], ['lifespan', d(q.lifespan)], ['liveliness', q.liveliness],
    ['liveliness lease', d(q.liveliness_lease_duration)]];
}

function table(rows) {
  if (!rows.length) return '<p>none</p>';
  return '<table>' + rows.map(([k, v]) => `<tr><td>${escapeXml(String(k))}</td><td>${escapeXml(String(v))}</td></tr>`).join('') + '</table>';
}

function endpoints(title, list) {
  let html = `<h3>${title} (${list.length})</h3>`;
  for (const e of list) {
    html += `<div class="endpoint"><b>${escapeXml(fullName(e.node_namespace, e.node_name))}</b>` +
      table([['type', e.topic_type], ...qosRows(e.qos_profile)]) + '</div>';
  }
  return html;
}

// The nodes that serve and call the service `name`.
function serversAndClients(name) {
  const servers = [];
  const clients = [];
  for (const e of view.entries.values()) {
    if (e.kind !== 'node') continue;
    const p = e.data.properties;
    if (name in p.services) servers.push([e.label, p.services[name]]);
    if (name in p.clients) clients.push([e.label, p.clients[name]]);
  }
  return { servers, clients };
}

function nodeDetails(entry) {
  const p = entry.data.properties;
  const id = escapeXml(entry.id);
  let html = `<p><button class="focus" data-focus="1" data-node="${id}">Focus: 1 hop</button>` +
    `<button class="focus" data-focus="2" data-node="${id}">Focus: 2 hops</button></p>`;
  html += table([['name', entry.data.name], ['namespace', entry.data.namespace], ['enclave', p.enclave]]);
  // Every list in full, services and clients included, whatever the picture hides.
  for (const key of ['publishers', 'subscribers', 'services', 'clients']) {
    html += `<h3>${key} (${Object.keys(p[key]).length})</h3>` + table(Object.entries(p[key]));
  }
  return html;
}

// An action: its five parts, its servers and its clients.
function actionDetails(name) {
  const parts = [];
  for (const e of view.entries.values()) {
    const c = view.classes.info.get(e.id);
    if (c && c.action === name) parts.push([c.part, `${e.kind} ${e.label}: ${e.data.properties.types.join(', ')}`]);
  }
  const goal = serversAndClients(name + '/_action/send_goal');
  return '<h3>parts</h3>' + table(parts.sort()) + `<h3>servers (${goal.servers.length})</h3>` +
    table(goal.servers.map(([n]) => [n, ''])) + `<h3>clients (${goal.clients.length})</h3>` +
    table(goal.clients.map(([n]) => [n, '']));
}

// The details of the entry `id`, under a heading `level` (h2 alone, h3 among others).
function entryHtml(id, level = 'h2') {
  if (id.startsWith('a:')) return `<${level}>action ${escapeXml(id.slice(2))}</${level}>` + actionDetails(id.slice(2));
  const entry = view.entries.get(id);
  if (!entry) return `<${level}>${escapeXml(id.slice(2))}</${level}><p>not in the graph at this cycle</p>`;
  const p = entry.data.properties;
  let html = `<${level}>${entry.kind} ${escapeXml(entry.label)}</${level}>`;
  if (entry.kind === 'node') {
    html += nodeDetails(entry);
  } else if (entry.kind === 'topic') {
    html += '<h3>types</h3>' + table(p.types.map((t, i) => [i + 1, t]));
    // The graph comes without the topics' endpoints: they are asked for when shown.
    html += p.publishers ? endpoints('publishers', p.publishers) + endpoints('subscribers', p.subscribers)
      : `<div class="endpoints" data-topic="${escapeXml(entry.label)}"><p>asking for the endpoints…</p></div>`;
  } else {
    html += '<h3>types</h3>' + table(p.types.map((t, i) => [i + 1, t]));
    const { servers, clients } = serversAndClients(entry.label);
    html += `<h3>servers (${servers.length})</h3>` + table(servers) + `<h3>clients (${clients.length})</h3>` + table(clients);
  }
  return html;
}

const CLOSE = '<button class="close" title="close">\u00d7</button>';

// The topics' endpoints asked for, by cycle and name: the panel is drawn again with every picture.
const asked = new Map();
function topicAt(cycle, name) {
  const key = `${view.source} ${view.shown.generation} ${cycle} ${name}`;
  if (!asked.has(key)) {
    if (asked.size >= 64) asked.delete(asked.keys().next().value);
    asked.set(key, api('topic', { cycle, name }).catch((e) => {
      asked.delete(key);
      throw e;
    }));
  }
  return asked.get(key);
}

// Fills in the endpoints of the topics in `panel`, once the server gives them.
function fillEndpoints(panel) {
  for (const place of panel.querySelectorAll('.endpoints[data-topic]')) {
    topicAt(view.shown.cycle, place.dataset.topic).then(({ topic }) => {
      const p = topic.properties;
      place.innerHTML = endpoints('publishers', p.publishers) + endpoints('subscribers', p.subscribers);
    }, (e) => {
      place.innerHTML = `<p>the endpoints could not be had: ${escapeXml(e.message)}</p>`;
    });
  }
}

export function showDetails(id) {
  const panel = document.getElementById('details');
  panel.innerHTML = CLOSE + entryHtml(id);
  panel.hidden = false;
  fillEndpoints(panel);
}

// A problem: its sentence, then the details of every entry it names.
export function showProblemDetails(problem, ids) {
  const panel = document.getElementById('details');
  let html = `${CLOSE}<h2 class="problem-title sev-${problem.severity}">${escapeXml(problem.severity)}: ${escapeXml(problem.code)}</h2>` +
    `<p class="problem-message">${escapeXml(problem.detail.message)}</p>`;
  for (const id of ids) html += `<section class="problem-entry">${entryHtml(id, 'h2')}</section>`;
  panel.innerHTML = html;
  panel.hidden = false;
  fillEndpoints(panel);
}
