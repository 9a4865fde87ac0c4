// The page's scene and layout under node's own test runner, on fixture
// graphs: a ring, graphs with cycles, the robot fleet, a node that comes and
// goes. No browser: these modules touch no DOM.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { graphOf, ringCommands, namespacedRingCommands, fleetCommands, recordedFleetGraph } from './fixtures.mjs';
import { entriesOf, infrastructureOf, actionPartOf } from '../../tools/vellumor-view/assets/graph.mjs';
import { classify, optionsFor, buildScene, rankMatches, optionsShowing } from '../../tools/vellumor-view/assets/scene.mjs';
import { layOutScene, layoutMemory, loadEngine, READABLE } from '../../tools/vellumor-view/assets/layout.mjs';
import { sizeOf, titleOf } from '../../tools/vellumor-view/assets/draw.mjs';
import { CASES, SCREEN, sceneOf } from './cases.mjs';
import { measure, pagePicture, dotPicture } from './picture.mjs';

before(loadEngine);

function setUp(commands, change = (o) => o) {
  const entries = entriesOf(typeof commands === 'string' ? graphOf(commands) : commands);
  const classes = classify(entries);
  const options = change(optionsFor(entries, classes), entries, classes);
  return { entries, classes, options, store: layoutMemory() };
}
function lay(g) {
  g.scene = buildScene(g.entries, g.classes, g.options);
  g.layout = layOutScene(g.scene, g.store, sizeOf, SCREEN, titleOf);
  g.boxes = g.layout.boxes;
  return g.boxes;
}
function bounds(boxes) {
  let l = Infinity, r = -Infinity, t = Infinity, b = -Infinity;
  for (const x of boxes.values()) {
    l = Math.min(l, x.x - x.width / 2); r = Math.max(r, x.x + x.width / 2);
    t = Math.min(t, x.y - x.height / 2); b = Math.max(b, x.y + x.height / 2);
  }
  return { width: r - l, height: b - t };
}
// Shapes of the same layer and band share their centre's x; a layer's order follows x, then y.
function forwardEdges(g) {
  let forward = 0, backward = 0;
  for (const e of g.scene.edges.values()) {
    const a = g.boxes.get(e.from), b = g.boxes.get(e.to);
    if (b.x > a.x || b.y > a.y + 60) forward++; else backward++;
  }
  return { forward, backward };
}

test('shapes that close a cycle are turned round: one edge of a loop runs back, and a loop adds no layers', () => {
  const cases = [
    // [name, commands, layers at most (distinct x): the shapes on the longest path]
    ['two nodes in a loop', 'node /a pub /x T sub /y T\nnode /b pub /y T sub /x T\n', 4],
    ['a node that hears itself', 'node /a pub /x T sub /x T\n', 2],
    ['a loop with a tail', 'node /a pub /x T sub /y T\nnode /b sub /x T pub /y T pub /z T\nnode /c sub /z T\n', 6],
    ['a control loop', 'node /ctl sub /odom T pub /cmd T\nnode /base sub /cmd T pub /odom T\nnode /ekf sub /odom T pub /pose T\n', 6],
  ];
  for (const [name, commands, layers] of cases) {
    const g = setUp(commands);
    lay(g);
    const xs = new Set([...g.boxes.values()].map((b) => b.x));
    assert.ok(xs.size <= layers, `${name}: ${xs.size} layers`);
    assert.ok(forwardEdges(g).backward <= 1, name);
  }
});

test('a ring of 200 nodes is one chain wrapped to the window', () => {
  for (const services of [false, true]) {
    const g = setUp(ringCommands(200), (o) => ({ ...o, services }));
    const boxes = lay(g);
    assert.equal(g.scene.items.size, services ? 600 : 400);
    // One edge closes the ring; every other one runs forward, or on to the next band.
    assert.ok(forwardEdges(g).backward <= 1, `services ${services}`);
    // The picture's shape is near the window's, not a thread across it.
    const { width, height } = bounds(boxes);
    const aspect = SCREEN.width / SCREEN.height;
    assert.ok(width / height > aspect / 2 && width / height < aspect * 2, `${width} x ${height}`);
  }
});

test('a 10-robot fleet opens as groups that fit the window readably', () => {
  const g = setUp(fleetCommands(10));
  assert.equal(g.options.services, false);
  const boxes = lay(g);
  const groups = [...g.scene.items.values()].filter((i) => i.kind === 'group' && i.label.startsWith('/robot'));
  assert.equal(groups.length, 10);
  assert.ok(groups.every((i) => !i.expanded));
  assert.ok(g.scene.items.size <= 20);
  const { width, height } = bounds(boxes);
  assert.ok(width * READABLE <= SCREEN.width && height * READABLE <= SCREEN.height, `${width} x ${height}`);
  // Bundled edges: one a pair of shapes, standing for all the edges between them.
  const bundle = g.scene.edges.get('g:/robot3>n:/rviz2') || g.scene.edges.get('n:/rviz2>g:/robot3');
  assert.equal(bundle.kind, 'bundle');
  assert.equal(bundle.count, 6);  // map, plan, particle_cloud, tf; goal_pose, initialpose
  assert.equal(bundle.both, true);
});

test('a graph opens in its groups where a namespace holds many shapes, else without group boxes', () => {
  let spread = '';
  for (let k = 0; k < 20; k++) spread += `node /ns${k}/worker pub /ns${k}/out T sub /ns${(k + 1) % 20}/out T\n`;
  const cases = [
    // [name, commands, groups]
    ['the demo graph', 'node /demo/talker pub /chatter T\nnode /demo/listener sub /chatter T\n', false],
    ['40 shapes, each namespace holding two', spread, false],
    ['one robot: 88 shapes under /robot1', fleetCommands(1), true],
  ];
  for (const [name, commands, groups] of cases) {
    const g = setUp(commands);
    assert.equal(g.options.depth !== 0, groups, name);
    assert.equal(g.options.services, true, name);
  }
});

test('a graph whose nodes all live in one namespace opens that namespace', () => {
  const g = setUp(namespacedRingCommands(200));
  assert.deepEqual([...g.options.expanded], ['/rg']);
  const boxes = lay(g);
  assert.equal(g.scene.items.size, 801);  // the group, 200 nodes and 600 topics (services hidden)
  const rg = boxes.get('g:/rg');
  for (const [id, b] of boxes) {
    if (id === 'g:/rg') continue;
    assert.ok(b.x - b.width / 2 >= rg.x - rg.width / 2 && b.x + b.width / 2 <= rg.x + rg.width / 2, id);
    assert.ok(b.y - b.height / 2 >= rg.y - rg.height / 2 && b.y + b.height / 2 <= rg.y + rg.height / 2, id);
  }
});

// Edge labels (10 px text) overlap no shape they do not belong to, and no other label.
function labelsClear(name, scene, layout) {
  const labels = [];
  for (const [key, e] of scene.edges) {
    const at = layout.routes.get(key).label;
    // The text drawn: a topic's name short of its group's (layout.labels).
    if (at) labels.push({ key, e, x: at[0], y: at[1], width: 6 * layout.labels.get(key).length, height: 11 });
  }
  for (const [i, l] of labels.entries()) {
    for (const [id, b] of layout.boxes) {
      const item = scene.items.get(id);
      if (item.kind === 'group' && item.expanded) continue;
      assert.ok(!overlap(l, { ...b, width: b.width - 4, height: b.height - 4 }), `${name}: label of ${l.key} over ${id}`);
    }
    for (const m of labels.slice(i + 1)) assert.ok(!overlap(l, m), `${name}: labels of ${l.key} and ${m.key}`);
  }
}

// Whether the boxes `a` and `b` overlap.
const overlap = (a, b) => Math.abs(a.x - b.x) < (a.width + b.width) / 2 && Math.abs(a.y - b.y) < (a.height + b.height) / 2;

test('an opened group holds its shapes, moves only what its room needs, and collapsing it returns the same picture', () => {
  const g = setUp(fleetCommands(10));
  const first = new Map(lay(g));
  g.options = { ...g.options, expanded: new Set(['/robot3']) };
  const open = lay(g);
  assert.ok(open.has('n:/robot3/amcl'));
  assert.ok(open.has('g:/robot3/global_costmap'));  // a subgroup, closed
  assert.ok(!open.has('n:/robot3/global_costmap/global_costmap'));
  const robot3 = open.get('g:/robot3');
  for (const [id, b] of open) {
    if (id === 'g:/robot3') continue;
    const inside = g.scene.items.get(id).parent === '/robot3';
    assert.equal(overlap(b, robot3), inside, id);
    if (inside) assert.ok(b.x - b.width / 2 >= robot3.x - robot3.width / 2 && b.y - b.height / 2 >= robot3.y - robot3.height / 2, id);
  }
  // Room is made right of it or below it: what stands above it or left of it stays.
  const closed = first.get('g:/robot3');
  for (const [id, b] of first) {
    if (b.y + b.height / 2 <= closed.y - closed.height / 2 || b.x + b.width / 2 <= closed.x - closed.width / 2) {
      assert.deepEqual(open.get(id), b, id);
    }
  }
  g.options = { ...g.options, expanded: new Set() };
  assert.deepEqual(new Map(lay(g)), first);
});

// Groups opened by a click, one after another. Each opened picture moves
// only what its room needs: nothing outside the group (for a group opened
// inside another, outside the top-level group holding it) moves up or
// left, and nothing that lies above it or left of it moves at all. It
// draws no edge through a shape and no label over another, and crosses no
// more often than dot's new picture of the same shapes and edges; closing
// the groups again returns each picture before.
const OPENED = [
  // [name, graph, groups opened in turn, options besides the first picture's]
  ['10 robots', () => fleetCommands(10), ['/robot3']],
  ['25 robots', () => fleetCommands(25), ['/robot3']],
  ['10 robots, a second group', () => fleetCommands(10), ['/robot3', '/robot7']],
  ['25 robots, a second group', () => fleetCommands(25), ['/robot3', '/robot7']],
  ['10 robots as recorded, with the agent\'s own node', () => recordedFleetGraph(10), ['/robot3']],
  ['25 robots as recorded', () => recordedFleetGraph(25), ['/robot3']],
  ['10 robots as recorded, a second group', () => recordedFleetGraph(10), ['/robot3', '/robot7']],
  ['25 robots as recorded, a second group', () => recordedFleetGraph(25), ['/robot3', '/robot7']],
  ['10 robots, a group inside the opened one', () => fleetCommands(10), ['/robot3', '/robot3/global_costmap']],
  ['25 robots, a group inside the opened one', () => fleetCommands(25), ['/robot3', '/robot3/global_costmap']],
  ['10 robots as recorded, a group inside the opened one', () => recordedFleetGraph(10), ['/robot3', '/robot3/global_costmap']],
  ['25 robots, nodes only, a second group', () => fleetCommands(25), ['/robot3', '/robot7'], { mode: 'nodes' }],
];

test('a group opened by a click moves only what its room needs and is as clean as dot\'s picture; closing it returns the picture before', () => {
  for (const [name, graph, groups, options = {}] of OPENED) {
    const g = setUp(graph(), (o) => ({ ...o, ...options }));
    const pictures = [new Map(lay(g))];
    for (const [k, group] of groups.entries()) {
      g.options = { ...g.options, expanded: new Set(groups.slice(0, k + 1)) };
      const before = pictures[pictures.length - 1], after = new Map(lay(g));
      pictures.push(after);
      const step = `${name}, ${group}`;
      const top = 'g:' + groups.find((o) => group === o || group.startsWith(o + '/'));
      const holds = (id) => { for (let i = g.scene.items.get(id); i && i.parent; i = g.scene.items.get('g:' + i.parent)) if ('g:' + i.parent === top) return true; return false; };
      const was = before.get(top);
      for (const [id, b] of before) {
        const now = after.get(id);
        if (!now || id === top || holds(id)) continue;
        assert.ok(now.x >= b.x - 0.5 && now.y >= b.y - 0.5, `${step}: ${id} moved up or left`);
        if (b.y + b.height / 2 <= was.y - was.height / 2 || b.x + b.width / 2 <= was.x - was.width / 2) assert.deepEqual(now, b, `${step}: ${id}`);
      }
      const ours = measure(pagePicture(g.scene, g.boxes, g.layout.routes));
      assert.equal(ours.through, 0, step);
      labelsClear(step, g.scene, g.layout);
      const dot = dotPicture(g.scene, g.boxes);
      if (dot) assert.ok(ours.crossings <= measure(dot).crossings, `${step}: ${ours.crossings} crossings, dot ${measure(dot).crossings}`);
    }
    for (let k = groups.length - 1; k >= 0; k--) {
      g.options = { ...g.options, expanded: new Set(groups.slice(0, k)) };
      assert.deepEqual(new Map(lay(g)), pictures[k], `${name}: ${groups[k]} closed`);
    }
  }
});

test('a node that goes leaves its place free and takes it again when it returns', () => {
  const commands = fleetCommands(10);
  const g = setUp(commands, (o) => ({ ...o, expanded: new Set(['/robot3']) }));
  const before = new Map(lay(g));
  const cycle = (text) => {
    g.entries = entriesOf(graphOf(text));
    g.classes = classify(g.entries);
    return lay(g);
  };
  const without = cycle(commands.split('\n').filter((l) => !l.startsWith('node /robot3/amcl ')).join('\n'));
  assert.ok(!without.has('n:/robot3/amcl'));
  for (const [id, box] of without) assert.deepEqual(box, before.get(id), id);
  assert.deepEqual(new Map(cycle(commands)), before);
});

// How many of the shapes in both `a` and `b` moved more than 20 px.
function moved(a, b) {
  let n = 0, common = 0;
  for (const [id, x] of a) {
    const y = b.get(id);
    if (!y) continue;
    common++;
    if (Math.hypot(x.x - y.x, x.y - y.y) > 20) n++;
  }
  return { n, common };
}

test('a node that joins, or a new edge, moves no other shape and draws no edge through one', () => {
  const robot = fleetCommands(1);
  const join = (line) => (commands) => commands + line + '\n';
  // A node already drawn that subscribes to one more topic already drawn.
  const subscribe = (node, more) => (commands) => commands.split('\n').map((l) => (l.startsWith(`node ${node} `) ? `${l} ${more}` : l)).join('\n');
  const changes = [
    join('node /robot1/diagnostics sub odom nav_msgs/msg/Odometry pub diagnostics diagnostic_msgs/msg/DiagnosticArray'),
    join('node /robot1/logger sub scan sensor_msgs/msg/LaserScan'),
    join('node /robot1/teleop pub cmd_vel geometry_msgs/msg/Twist'),
    join('node /robot1/monitor sub /robot1/tf tf2_msgs/msg/TFMessage sub map nav_msgs/msg/OccupancyGrid'),
    join('node /robot1/recorder sub scan sensor_msgs/msg/LaserScan sub odom nav_msgs/msg/Odometry sub cmd_vel geometry_msgs/msg/Twist sub plan nav_msgs/msg/Path'),
    subscribe('/robot1/amcl', 'sub odom nav_msgs/msg/Odometry'),
    subscribe('/robot1/map_server', 'sub scan sensor_msgs/msg/LaserScan'),
  ];
  for (const [k, change] of changes.entries()) {
    const g = setUp(robot);
    const before = new Map(lay(g));
    g.entries = entriesOf(graphOf(change(robot)));
    g.classes = classify(g.entries);
    const after = lay(g);
    assert.equal(moved(before, after).n, 0, `change ${k}`);
    assert.equal(measure(pagePicture(g.scene, after, g.layout.routes)).through, 0, `change ${k}`);
    // Leaving again returns the places of the picture before.
    g.entries = entriesOf(graphOf(robot));
    g.classes = classify(g.entries);
    assert.equal(moved(before, lay(g)).n, 0, `change ${k} undone`);
  }
});

test('nodes that join an opened group one after another take free room inside it, the group growing when full', () => {
  let commands = fleetCommands(10);
  const g = setUp(commands, (o) => ({ ...o, expanded: new Set(['/robot3']) }));
  let before = new Map(lay(g));
  const topics = ['odom nav_msgs/msg/Odometry', 'scan sensor_msgs/msg/LaserScan', 'cmd_vel geometry_msgs/msg/Twist', 'plan nav_msgs/msg/Path'];
  for (let k = 0; k < 30; k++) {
    commands += `node /robot3/watcher${k} sub /robot3/${topics[k % 4]} pub /robot3/watch${k} std_msgs/msg/String\n`;
    g.entries = entriesOf(graphOf(commands));
    g.classes = classify(g.entries);
    const after = new Map(lay(g));
    // The group's own box may grow; no shape moves.
    after.delete('g:/robot3');
    assert.equal(moved(before, after).n, 0, `watcher ${k}`);
    assert.equal(measure(pagePicture(g.scene, g.boxes, g.layout.routes)).through, 0, `watcher ${k}`);
    const room = g.boxes.get('g:/robot3');
    for (const id of [`n:/robot3/watcher${k}`, `t:/robot3/watch${k}`]) {
      const b = g.boxes.get(id);
      assert.ok(Math.abs(b.x - room.x) <= (room.width - b.width) / 2 && Math.abs(b.y - room.y) <= (room.height - b.height) / 2, id);
    }
    before = new Map(g.boxes);
  }
});

test('a full group with another below it grows upwards for a node that joins it; nothing else moves', () => {
  let commands = 'node /g/a pub /g/x T\nnode /g/b sub /g/x T\nnode /h/a pub /h/y T\nnode /h/b sub /h/y T sub /g/x T\n';
  const g = setUp(commands, (o) => ({ ...o, depth: Infinity, expanded: new Set(['/g', '/h']) }));
  let before = new Map(lay(g));
  for (let k = 0; k < 3; k++) {
    commands += `node /g/c${k} sub /g/x T\n`;
    g.entries = entriesOf(graphOf(commands));
    g.classes = classify(g.entries);
    const after = new Map(lay(g));
    const [was, now] = [before.get('g:/g'), after.get('g:/g')];
    assert.ok(now.height > was.height && now.y + now.height / 2 === was.y + was.height / 2, `c${k}: grown upwards`);
    after.delete('g:/g');
    assert.equal(moved(before, after).n, 0, `c${k}`);
    assert.ok(!overlap(after.get(`n:/g/c${k}`), after.get('g:/h')), `c${k}`);
    assert.equal(measure(pagePicture(g.scene, g.boxes, g.layout.routes)).through, 0, `c${k}`);
    before = new Map(g.boxes);
  }
});

test('a closed group whose counts grow wider keeps its centre, and nothing else moves', () => {
  let commands = fleetCommands(10);
  for (let k = 0; k < 9; k++) commands += `node /small/n${k} pub /small/t${k} std_msgs/msg/String sub /robot3/odom nav_msgs/msg/Odometry\n`;
  const g = setUp(commands);
  const before = new Map(lay(g));
  g.entries = entriesOf(graphOf(commands + 'node /small/n9 pub /small/t9 std_msgs/msg/String\n'));
  g.classes = classify(g.entries);
  const after = lay(g);
  const [was, now] = [before.get('g:/small'), after.get('g:/small')];
  assert.ok(now.width > was.width, 'ten nodes: the counts are wider');
  assert.deepEqual([now.x, now.y], [was.x, was.y]);
  assert.equal(moved(before, after).n, 0);
  assert.equal(measure(pagePicture(g.scene, after, g.layout.routes)).through, 0);
});

// Crossings and edges through a shape of the pictures in cases.mjs: ours
// must stay at or under the bound; dot's figures (Debian's graphviz 2.43 on
// the same shapes and edges, unlabelled) are recorded beside them and, when
// dot is installed, ours may not exceed them.
const CLEAN = {
  // name: [our crossings at most, dot's crossings]
  'one robot, services shown': [29, 34],
  'one robot, services hidden': [31, 31],
  '25 robots, first picture': [156, 156],
  '25 robots, /robot3 opened': [352, 352],
  '25 robots, after searching /robot17/amcl': [352, 352],
  '25 robots, focus on /robot3/controller_server': [0, 0],
  'ring of 200 nodes': [0, 0],
  '/rg: 200 nodes in one namespace': [1, 1],
};

test('the pictures are as clean as dot\'s: no more crossings, no edge through a shape, no label over another', () => {
  for (const [name, make] of Object.entries(CASES)) {
    const scene = sceneOf(make());
    const layout = layOutScene(scene, layoutMemory(), sizeOf, SCREEN, titleOf);
    const ours = measure(pagePicture(scene, layout.boxes, layout.routes));
    assert.equal(ours.through, 0, name);
    assert.ok(ours.crossings <= CLEAN[name][0], `${name}: ${ours.crossings} crossings`);
    const dot = dotPicture(scene, layout.boxes);
    if (dot) assert.ok(ours.crossings <= measure(dot).crossings, `${name}: ${ours.crossings} crossings`);
    labelsClear(name, scene, layout);
    // An edge whose target lies to the right leaves its source on its right
    // half and reaches its target on its left half (or, wrapped, runs on to
    // the next band).
    for (const [key, e] of scene.edges) {
      const r = layout.routes.get(key), a = layout.boxes.get(e.from), b = layout.boxes.get(e.to);
      const start = r.tail || r.points[0], end = r.head || r.points[r.points.length - 1];
      if (b.x - b.width / 2 > a.x + a.width / 2) assert.ok(start[0] >= a.x - 1 && end[0] <= b.x + 1, `${name}: ${key}`);
    }
  }
});

test('infrastructure and actions are told by their names and types', () => {
  const LIFECYCLE = 'lifecycle_msgs/srv/ChangeState';
  const cases = [
    ['service', '/r/amcl/get_parameters', 'rcl_interfaces/srv/GetParameters', 'params', null],
    ['topic', '/parameter_events', 'rcl_interfaces/msg/ParameterEvent', 'params', null],
    ['topic', '/rosout', 'rcl_interfaces/msg/Log', 'rosout', null],
    ['service', '/r/amcl/get_type_description', 'type_description_interfaces/srv/GetTypeDescription', 'typedesc', null],
    ['service', '/r/amcl/change_state', LIFECYCLE, 'lifecycle', null],
    ['service', '/r/arm/change_state', 'arm_msgs/srv/ChangeState', null, null],  // an ordinary service of that name
    ['topic', '/r/amcl/transition_event', 'lifecycle_msgs/msg/TransitionEvent', 'lifecycle', null],
    ['topic', '/r/tf_static', 'tf2_msgs/msg/TFMessage', 'tfstatic', null],
    ['topic', '/r/tf', 'tf2_msgs/msg/TFMessage', null, null],
    ['service', '/r/spin/_action/send_goal', 'nav2_msgs/action/Spin_SendGoal', null, { name: '/r/spin', part: 'send_goal' }],
    ['topic', '/r/spin/_action/feedback', 'nav2_msgs/action/Spin_FeedbackMessage', null, { name: '/r/spin', part: 'feedback' }],
    ['topic', '/r/spin/_action/send_goal', 'std_msgs/msg/String', null, null],  // a topic is no goal service
  ];
  for (const [kind, label, type, infra, action] of cases) {
    const entry = { kind, label, data: { properties: { types: [type] } } };
    assert.deepEqual([infrastructureOf(entry), actionPartOf(entry)], [infra, action], label);
  }
});

test('an action is one shape between its clients and its server, its parts hidden', () => {
  const g = setUp(fleetCommands(1), (o) => ({ ...o, expanded: null, depth: 0 }));
  lay(g);
  const action = g.scene.items.get('a:/robot1/follow_path');
  assert.equal(action.kind, 'action');
  assert.equal(action.parts.length, 5);
  assert.ok(!g.scene.items.has('s:/robot1/follow_path/_action/send_goal'));
  assert.ok(!g.scene.items.has('t:/robot1/follow_path/_action/feedback'));
  assert.ok(g.scene.edges.has('n:/robot1/bt_navigator>a:/robot1/follow_path'));
  assert.ok(g.scene.edges.has('a:/robot1/follow_path>n:/robot1/controller_server'));
});

test('nodes only: one edge a pair of nodes, labelled with the topics', () => {
  const g = setUp(fleetCommands(1), (o) => ({ ...o, mode: 'nodes', expanded: null, depth: 0 }));
  lay(g);
  assert.ok([...g.scene.items.values()].every((i) => i.kind === 'node'));
  const edge = g.scene.edges.get('n:/robot1/ekf_filter_node>n:/robot1/amcl');
  assert.deepEqual(edge.labels, ['/robot1/tf']);
  const odom = g.scene.edges.get('n:/robot1/base_controller>n:/robot1/controller_server');
  assert.ok(odom.labels.includes('/robot1/odom'));
});

test('focus keeps a node and its neighbours, one or two hops away', () => {
  const g = setUp(fleetCommands(2));
  const focus = (hops) => {
    g.options = { ...g.options, focus: { id: 'n:/robot1/controller_server', hops } };
    lay(g);
    return [...g.scene.items.keys()];
  };
  const one = focus(1);
  assert.ok(one.includes('t:/robot1/odom') && one.includes('n:/robot1/base_controller'));
  assert.ok(one.includes('a:/robot1/follow_path') && one.includes('n:/robot1/bt_navigator'));
  assert.ok(one.every((id) => !id.includes('robot2') && !id.startsWith('g:')));
  assert.ok(!one.includes('n:/robot1/lidar_driver'));
  const two = focus(2);
  assert.ok(two.length > one.length && one.every((id) => two.includes(id)));
});

test('search: an exact name first, then nodes, topics, services; Enter opens what holds it', () => {
  const g = setUp(fleetCommands(10));
  assert.deepEqual(rankMatches(g.entries, g.classes, '/robot3/amcl').slice(0, 2), ['n:/robot3/amcl', 't:/robot3/amcl_pose']);
  assert.equal(rankMatches(g.entries, g.classes, '/robot3/amcl_pose')[0], 't:/robot3/amcl_pose');
  const kinds = rankMatches(g.entries, g.classes, 'robot3/map', 100).slice(1).map((id) => id[0]);
  assert.deepEqual(kinds, [...kinds].sort((a, b) => 'ntsa'.indexOf(a) - 'ntsa'.indexOf(b)));
  assert.equal(rankMatches(g.entries, g.classes, 'robot3/spin/_action/feedback')[0], 'a:/robot3/spin');
  lay(g);
  const shown = optionsShowing('s:/robot3/map_server/load_map', g.entries, g.classes, g.options, g.scene);
  assert.equal(shown.services, true);
  assert.ok(shown.expanded.has('/robot3'));
  g.options = shown;
  lay(g);
  assert.ok(g.boxes.has('s:/robot3/map_server/load_map'));
});
