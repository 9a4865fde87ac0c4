// The layout in a Web Worker, so that a big picture being laid out never
// freezes the page: the worker owns the engine and the layout memories (one
// for each way of showing the graph); the page sends a scene with the sizes
// and titles it measured and the screen, and gets back the places and routes.
//
// Nothing is imported at the top: viz.js (1.2 MB) and the layout are asked
// for together, as soon as the worker starts, so the engine compiles while
// the page fetches its first graph.
const engine = import('./viz.js');
const ready = import('./layout.mjs').then(async (layout) => {
  await engine;
  await layout.loadEngine();
  // A first layout compiles the engine's code as it runs (170 ms of a 29-shape
  // picture's first layout, under load): done on two shapes while the page
  // still fetches its graph, not on the first picture.
  const item = (id) => ({ id, kind: 'node', label: id, parent: '' });
  layout.layOutScene({ items: new Map([['n:/a', item('n:/a')], ['n:/b', item('n:/b')]]),
    edges: new Map([['n:/a>n:/b', { from: 'n:/a', to: 'n:/b', kind: 'topic', labels: ['/t'], count: 1, both: false }]]) },
  layout.layoutMemory(), () => ({ width: 60, height: 30 }), { width: 0, height: 0 });
  return layout;
});

const memories = new Map();  // the page's key for a way of showing the graph -> layoutMemory()
const answered = new Map();  // key -> the layout last sent for it

// {id, key, scene: {items, edges}, sizes: id -> {width, height}, titles: id -> text, screen}
// -> {id, boxes, routes}, {id, same: true} when the layout is the one last sent for that key, or
// {id, error}.
// {forget: key}: the memory `key` forgotten, its next picture laid out afresh.
// (Every message waits for the engine, so that they are handled in order.)
self.onmessage = async ({ data }) => {
  let layout;
  try {
    layout = await ready;
  } catch (e) {
    if (data.id !== undefined) self.postMessage({ id: data.id, error: String(e && e.message || e) });
    return;
  }
  if (data.forget !== undefined) {
    memories.delete(data.forget);
    answered.delete(data.forget);
    return;
  }
  const { id, key, scene, sizes, titles, screen } = data;
  let laid;
  try {
    if (!memories.has(key)) memories.set(key, layout.layoutMemory());
    laid = layout.layOutScene(scene, memories.get(key), (item) => sizes.get(item.id), screen,
      (item) => titles.get(item.id));
  } catch (e) {
    self.postMessage({ id, error: String(e && e.message || e) });
    return;
  }
  if (answered.get(key) === laid) {
    self.postMessage({ id, same: true });
    return;
  }
  answered.set(key, laid);
  self.postMessage({ id, boxes: laid.boxes, routes: laid.routes });
};
