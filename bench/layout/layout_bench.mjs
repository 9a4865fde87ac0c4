// The page's layout measured on the pictures of tests/view/cases.mjs:
// crossings and edges drawn through a shape, ours against Debian's dot on
// the same shapes and edges, the time the layout takes (three runs of
// each, each with a new memory, so no picture is reused: wall and CPU
// time, with the load average), and the calm figure: shapes moved more
// than 20 px when a node joins or leaves one robot, or a group opens.
//   node bench/layout/layout_bench.mjs
import os from 'node:os';
import { CASES, SCREEN, sceneOf } from '../../tests/view/cases.mjs';
import { measure, pagePicture, dotPicture } from '../../tests/view/picture.mjs';
import { layOutScene, layoutMemory, loadEngine } from '../../tools/vellumor-view/assets/layout.mjs';
import { sizeOf, titleOf } from '../../tools/vellumor-view/assets/draw.mjs';
import { graphOf, fleetCommands, recordedFleetGraph } from '../../tests/view/fixtures.mjs';
import { entriesOf } from '../../tools/vellumor-view/assets/graph.mjs';
import { classify, optionsFor, buildScene } from '../../tools/vellumor-view/assets/scene.mjs';

const load = () => os.loadavg()[0].toFixed(1);
const started = performance.now();
await loadEngine();
console.log(`engine loaded in ${(performance.now() - started).toFixed(0)} ms (load ${load()})\n`);
console.log('| picture | shapes / edges | ours: crossings | ours: through a shape | dot: crossings | dot: through a shape | layout ms, wall / CPU, three runs (load) |');
console.log('|---|---|---|---|---|---|---|');
for (const [name, make] of Object.entries(CASES)) {
  const scene = sceneOf(make());
  const times = [];
  let layout;
  for (let run = 0; run < 3; run++) {
    const t0 = performance.now();
    const c0 = process.cpuUsage();
    layout = layOutScene(scene, layoutMemory(), sizeOf, SCREEN, titleOf);
    const cpu = process.cpuUsage(c0);
    times.push(`${(performance.now() - t0).toFixed(0)} / ${((cpu.user + cpu.system) / 1000).toFixed(0)}`);
  }
  const ours = measure(pagePicture(scene, layout.boxes, layout.routes));
  const dot = measure(dotPicture(scene, layout.boxes));
  console.log(`| ${name} | ${ours.shapes} / ${ours.edges} | ${ours.crossings} | ${ours.through} | ${dot.crossings} | ${dot.through} | ${times.join(', ')} (${load()}) |`);
}

// Calm: how many of the shapes both pictures hold moved more than 20 px.
function moved(a, b) {
  let n = 0, common = 0;
  for (const [id, x] of a) {
    const y = b.get(id);
    if (!y) continue;
    common++;
    if (Math.hypot(x.x - y.x, x.y - y.y) > 20) n++;
  }
  return `${n} of ${common}`;
}
const memory = layoutMemory();
const picture = (commands, change = (o) => o, into = memory) => {
  const entries = entriesOf(typeof commands === 'string' ? graphOf(commands) : commands);
  const classes = classify(entries);
  return layOutScene(buildScene(entries, classes, change(optionsFor(entries, classes))), into, sizeOf, SCREEN, titleOf).boxes;
};
const robot = fleetCommands(1);
// Crossings of the picture last laid out, and of dot's new picture of the same shapes and edges.
const crossings = () => {
  const shown = memory.last;
  const dot = dotPicture(shown.scene, shown.boxes);
  return `${measure(pagePicture(shown.scene, shown.boxes, shown.routes)).crossings} (dot ${dot ? measure(dot).crossings : '-'})`;
};
const subscribe = (node, more) => (c) => c.split('\n').map((l) => (l.startsWith(`node ${node} `) ? `${l} ${more}` : l)).join('\n');
const join = (line) => (c) => c + line + '\n';
console.log('\n| change | shapes moved more than 20 px: on / undone | crossings before | after (dot\'s new picture) | ms (load) |\n|---|---|---|---|---|');
for (const [name, change] of [
  ['/robot1/diagnostics joins', join('node /robot1/diagnostics sub odom nav_msgs/msg/Odometry pub diagnostics diagnostic_msgs/msg/DiagnosticArray')],
  ['/robot1/logger joins', join('node /robot1/logger sub scan sensor_msgs/msg/LaserScan')],
  ['/robot1/teleop joins', join('node /robot1/teleop pub cmd_vel geometry_msgs/msg/Twist')],
  ['/robot1/monitor joins', join('node /robot1/monitor sub /robot1/tf tf2_msgs/msg/TFMessage sub map nav_msgs/msg/OccupancyGrid')],
  ['/robot1/recorder (four subscriptions) joins', join('node /robot1/recorder sub scan sensor_msgs/msg/LaserScan sub odom nav_msgs/msg/Odometry sub cmd_vel geometry_msgs/msg/Twist sub plan nav_msgs/msg/Path')],
  ['amcl subscribes to odom too', subscribe('/robot1/amcl', 'sub odom nav_msgs/msg/Odometry')],
  ['map_server subscribes to scan too', subscribe('/robot1/map_server', 'sub scan sensor_msgs/msg/LaserScan')],
]) {
  const before = picture(robot);
  const was = crossings();
  const t0 = performance.now();
  const after = picture(change(robot));
  const ms = performance.now() - t0;
  const now = crossings();
  const back = picture(robot);
  console.log(`| one robot: ${name} | ${moved(before, after)} / ${moved(after, back)} | ${was.split(' ')[0]} | ${now} | ${ms.toFixed(0)} (${load()}) |`);
}
{
  const before = picture(robot);
  const gone = picture(robot.split('\n').filter((l) => !l.startsWith('node /robot1/amcl ')).join('\n'));
  const again = picture(robot);
  console.log(`| one robot: amcl leaves / returns (a restart) | ${moved(before, gone)} / ${moved(gone, again)} (${load()}) |`);
}
for (const robots of [10, 25]) {
  const fleet = fleetCommands(robots);
  const first = picture(fleet);
  const joined = picture(fleet + 'node /robot3/watcher sub /robot3/odom nav_msgs/msg/Odometry\n');
  console.log(`| ${robots} robots: a node joins /robot3 (closed) | ${moved(first, joined)} (${load()}) |`);
}

// Stepping through a watch of the 10-robot fleet, /robot3 open as a reader
// would have it: 40 cycles of node restarts (gone one cycle, back the
// next), nodes that join for good and nodes that leave for good, in a
// fixed order; each step's shapes moved more than 20 px, and the time.
{
  const base = fleetCommands(10).split('\n').filter(Boolean);
  const nodes = base.filter((l) => l.startsWith('node /robot'));
  let seed = 7;
  const pick = (list) => list[(seed = (seed * 1103515245 + 12345) % 2147483648) % list.length];
  const open = (o) => ({ ...o, expanded: new Set(['/robot3']) });
  let lines = [...base];
  let shown = picture(lines.join('\n') + '\n', open);
  const steps = [];
  let restarting = null;
  for (let cycle = 0; cycle < 40; cycle++) {
    if (restarting) {
      lines.push(restarting);
      restarting = null;
    } else if (cycle % 10 === 3) {
      lines.push(`node /robot3/watcher${cycle} sub /robot3/${pick(['odom', 'scan', 'plan', 'cmd_vel'])} nav_msgs/msg/Odometry`);
    } else if (cycle % 10 === 7) {
      const gone = pick(nodes.filter((l) => lines.includes(l)));
      lines = lines.filter((l) => l !== gone);
    } else {
      restarting = pick(nodes.filter((l) => lines.includes(l)));
      lines = lines.filter((l) => l !== restarting);
    }
    const t0 = performance.now();
    const next = picture(lines.join('\n') + '\n', open);
    const ms = performance.now() - t0;
    const [n, common] = moved(shown, next).split(' of ').map(Number);
    steps.push({ n, common, ms });
    shown = next;
  }
  const worst = steps.reduce((a, b) => (b.n / b.common > a.n / a.common ? b : a));
  const ms = steps.map((s) => s.ms).sort((a, b) => a - b);
  console.log(`| 10 robots, /robot3 open: 40 cycles of restarts, joins and departures | steps that moved any shape: ` +
    `${steps.filter((s) => s.n > 0).length} of 40; the most: ${worst.n} of ${worst.common}; layout median ${ms[20].toFixed(0)} ms, ` +
    `most ${ms[39].toFixed(0)} ms (${load()}) |`);
}

// Groups opened by a click, one after another, then closed again, each
// graph with a memory of its own: the shapes moved (of those both pictures
// hold), of them those above or left of the group (its room needs none),
// crossings against dot's new picture, and the time of the click.
console.log('\n| graph | opened by a click | shapes moved more than 20 px | of them above or left of it | crossings (dot\'s new picture) | through a shape | ms, wall / CPU (load) |\n|---|---|---|---|---|---|---|');
for (const [name, graph, groups] of [
  ['10 robots', fleetCommands(10), ['/robot3', '/robot7']],
  ['10 robots', fleetCommands(10), ['/robot3', '/robot3/global_costmap']],
  ['25 robots', fleetCommands(25), ['/robot3', '/robot7']],
  ['25 robots', fleetCommands(25), ['/robot3', '/robot3/global_costmap']],
  ['10 robots as recorded (the agent\'s own node)', recordedFleetGraph(10), ['/robot3', '/robot7']],
  ['10 robots as recorded', recordedFleetGraph(10), ['/robot3', '/robot3/global_costmap']],
  ['25 robots as recorded', recordedFleetGraph(25), ['/robot3', '/robot7']],
  ['25 robots as recorded', recordedFleetGraph(25), ['/robot3', '/robot3/global_costmap']],
]) {
  const own = layoutMemory();
  const shown = [picture(graph, undefined, own)];
  for (const [k, group] of groups.entries()) {
    const t0 = performance.now();
    const c0 = process.cpuUsage();
    shown.push(picture(graph, (o) => ({ ...o, expanded: new Set(groups.slice(0, k + 1)) }), own));
    const cpu = process.cpuUsage(c0);
    const ms = `${(performance.now() - t0).toFixed(0)} / ${((cpu.user + cpu.system) / 1000).toFixed(0)} (${load()})`;
    const last = own.last;
    // Above or left of the top-level group that holds it (for a group opened inside another).
    const top = shown[k].get('g:' + groups.find((o) => group === o || group.startsWith(o + '/')));
    const apart = new Map([...shown[k]].filter(([, b]) => b.y + b.height / 2 <= top.y - top.height / 2 || b.x + b.width / 2 <= top.x - top.width / 2));
    const figures = measure(pagePicture(last.scene, last.boxes, last.routes));
    const dot = dotPicture(last.scene, last.boxes);
    console.log(`| ${name} | ${k ? 'then ' : ''}${group} | ${moved(shown[k], shown[k + 1])} | ${moved(apart, shown[k + 1])} | ` +
      `${figures.crossings} (${dot ? measure(dot).crossings : '-'}) | ${figures.through} | ${ms} |`);
  }
  let same = true;
  for (let k = groups.length - 1; k >= 0; k--) {
    const closed = picture(graph, (o) => ({ ...o, expanded: new Set(groups.slice(0, k)) }), own);
    same = same && [...shown[k]].every(([id, b]) => closed.get(id) && closed.get(id).x === b.x && closed.get(id).y === b.y);
  }
  console.log(`| ${name} | closed again, in turn | ${same ? 'each picture before, the same' : 'not the pictures before'} | | | | |`);
}
