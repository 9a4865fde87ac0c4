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
import { graphOf, fleetCommands } from '../../tests/view/fixtures.mjs';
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
const picture = (commands, change = (o) => o) => {
  const entries = entriesOf(graphOf(commands));
  const classes = classify(entries);
  return layOutScene(buildScene(entries, classes, change(optionsFor(entries, classes))), memory, sizeOf, SCREEN, titleOf).boxes;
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
  const open = picture(fleet, (o) => ({ ...o, expanded: new Set(['/robot3']) }));
  const shown = memory.last;
  const figures = measure(pagePicture(shown.scene, shown.boxes, shown.routes));
  const dot = measure(dotPicture(shown.scene, shown.boxes));
  const closed = picture(fleet);
  const same = [...first].every(([id, b]) => closed.get(id) && closed.get(id).x === b.x && closed.get(id).y === b.y);
  console.log(`| ${robots} robots: /robot3 opened by a click / closed again | ${moved(first, open)} (crossings ${figures.crossings}, ` +
    `through a shape ${figures.through}; dot ${dot.crossings}) / ${same ? 'the same picture' : moved(first, closed)} (${load()}) |`);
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
