// The page's side of the layout worker (layout_worker.mjs): requests out,
// answers back, in order.
let worker = null;
let sent = 0;
const waiting = new Map();   // request id -> {resolve, reject, key}
const received = new Map();  // key -> the last {boxes, routes} the worker sent for it

// Starts the worker, which begins compiling the engine at once.
export function startLayout() {
  worker = new Worker(new URL('./layout_worker.mjs', import.meta.url), { type: 'module' });
  worker.onmessage = ({ data }) => {
    const asked = waiting.get(data.id);
    waiting.delete(data.id);
    if (data.error !== undefined) return asked.reject(new Error('layout: ' + data.error));
    if (!data.same) received.set(asked.key, { boxes: data.boxes, routes: data.routes });
    asked.resolve(received.get(asked.key));
  };
  worker.onerror = (ev) => {
    // A worker that cannot start (its script refused) fails every request.
    for (const asked of waiting.values()) asked.reject(new Error('layout: ' + (ev.message || 'the worker failed')));
    waiting.clear();
  };
}

// Lays `scene` out in the memory `key` (one a way of showing the graph):
// resolves with {boxes, routes} (layout.mjs's layOutScene). `sizes`: id ->
// {width, height} of every shape but open groups; `titles`: id -> the title
// of every open group.
export function layOut(key, scene, sizes, titles, screen) {
  const id = ++sent;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject, key });
    worker.postMessage({ id, key, scene: { items: scene.items, edges: scene.edges }, sizes, titles,
      screen: { width: screen.width, height: screen.height } });
  });
}

// Forgets the pictures kept in the memory `key`: the next is laid out afresh.
export function forgetLayout(key) {
  received.delete(key);
  worker.postMessage({ forget: key });
}
