// Graphviz, compiled to WebAssembly (viz.js, vendored beside this file),
// and the little of dot's language the layout's parts write and read:
// quoted names, inches, points and routes. One instance serves them all.

let viz = null;
// Loads the engine (compiles its WebAssembly); the layout needs it done.
// Imported here, not at the top: viz.js is 1.2 MB, and whoever imports
// the layout need not wait for it.
export async function loadEngine() {
  if (!viz) viz = await (await import('./viz.js')).instance();
}

// The engine loadEngine() loaded.
export const engine = () => viz;

export const quote = (s) => '"' + s.replace(/["\\]/g, '\\$&') + '"';
export const inches = (px) => (px / 72).toFixed(4);
export const point = (text) => text.split(',').map(Number);
// An edge's label: a bundle's count as an xlabel, which dot places after
// the layout, so that it costs no crossings; any other as a label.
export const labelAttr = (e, text) => `${e.kind === 'bundle' ? 'xlabel' : 'label'}=${quote(text)}`;

// An edge of dot's JSON answer as a route, each point put in the page's
// place by `place`.
export function routeOf(e, place) {
  const route = { curved: true, points: [], head: null, tail: null, label: null };
  for (const word of e.pos.split(' ')) {
    if (word.startsWith('e,')) route.head = place(point(word.slice(2)));
    else if (word.startsWith('s,')) route.tail = place(point(word.slice(2)));
    else route.points.push(place(point(word)));
  }
  if (e.lp || e.xlp) route.label = place(point(e.lp || e.xlp));
  return route;
}
