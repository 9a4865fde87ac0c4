// The page tells infrastructure and action parts from names as the health
// checks do: both read the cases of graph-names.json.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { infrastructureOf, actionPartOf } from '../../tools/vellumor-view/assets/graph.mjs';

const cases = JSON.parse(readFileSync(new URL('./graph-names.json', import.meta.url)));
const entry = (c) => ({ kind: c.kind, label: c.name, data: { properties: { types: c.types || [] } } });

test('infrastructure as the health checks tell it', () => {
  for (const c of cases.infrastructure) assert.equal(infrastructureOf(entry(c)) !== null, c.infrastructure, c.name);
});

test('action parts as the health checks tell them', () => {
  for (const c of cases.action_parts) {
    const part = actionPartOf(entry(c));
    assert.deepEqual(part, c.action === null ? null : { name: c.action, part: c.part }, c.name);
  }
});
