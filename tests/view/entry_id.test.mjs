// The page's entry ids against the cases the server's C++ is checked against
// (tests/model/entry_id_test.cpp reads the same table).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { entriesOf, nodeId, topicId, serviceId, actionId } from '../../tools/vellumor-view/assets/graph.mjs';

const cases = JSON.parse(readFileSync(new URL('./entry-ids.json', import.meta.url), 'utf8'));

test('every case of the shared table', () => {
  assert.ok(cases.length > 0);
  for (const c of cases) {
    const made = { node: () => nodeId(c), topic: () => topicId(c.name), service: () => serviceId(c.name),
      action: () => actionId(c.name) }[c.kind]();
    assert.equal(made, c.id, JSON.stringify(c));
  }
});

test('a graph document\'s entries go by those ids', () => {
  const graph = { ts: 0, nodes: [], topics: [], services: [] };
  const expected = [];
  for (const c of cases) {
    const properties = {};
    if (c.kind === 'node') graph.nodes.push({ name: c.name, namespace: c.namespace, properties });
    else if (c.kind === 'topic') graph.topics.push({ name: c.name, properties: { types: [] } });
    else if (c.kind === 'service') graph.services.push({ name: c.name, properties: { types: [] } });
    else continue;
    expected.push(c.id);
  }
  assert.deepEqual([...entriesOf(graph).keys()].sort(), [...new Set(expected)].sort());
});
