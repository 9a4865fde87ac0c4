// The pictures whose cleanness is measured (tests/view/layout.test.mjs and
// bench/layout): one robot, the 25-robot fleet as first shown, with a robot
// opened, after a search and in focus, and two rings of 200 nodes. Each is
// the scene the page would draw, with the page's own shape sizes.
import { graphOf, ringCommands, namespacedRingCommands, fleetCommands } from './fixtures.mjs';
import { entriesOf } from '../../tools/vellumor-view/assets/graph.mjs';
import { classify, optionsFor, buildScene, optionsShowing } from '../../tools/vellumor-view/assets/scene.mjs';

export const SCREEN = { width: 1400, height: 820 };

const graphs = new Map();
function setUp(name, commands) {
  if (!graphs.has(name)) {
    const entries = entriesOf(graphOf(commands()));
    const classes = classify(entries);
    graphs.set(name, { entries, classes, options: optionsFor(entries, classes) });
  }
  return graphs.get(name);
}
const robot = () => setUp('robot', () => fleetCommands(1));
const fleet = () => setUp('fleet', () => fleetCommands(25));

// name -> () => {entries, classes, options}: the graph and the options of the picture.
export const CASES = {
  'one robot, services shown': () => ({ ...robot(), options: { ...robot().options, services: true } }),
  'one robot, services hidden': () => ({ ...robot(), options: { ...robot().options, services: false } }),
  '25 robots, first picture': () => fleet(),
  '25 robots, /robot3 opened': () => ({ ...fleet(), options: { ...fleet().options, expanded: new Set(['/robot3']) } }),
  '25 robots, after searching /robot17/amcl': () => {
    const g = fleet();
    return { ...g, options: optionsShowing('n:/robot17/amcl', g.entries, g.classes, g.options, null) };
  },
  '25 robots, focus on /robot3/controller_server': () => ({
    ...fleet(), options: { ...fleet().options, focus: { id: 'n:/robot3/controller_server', hops: 1 } },
  }),
  'ring of 200 nodes': () => setUp('ring', () => ringCommands(200)),
  '/rg: 200 nodes in one namespace': () => setUp('rg', () => namespacedRingCommands(200)),
};

export function sceneOf(g) {
  return buildScene(g.entries, g.classes, g.options);
}
