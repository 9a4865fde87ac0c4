// Pan and zoom: the camera over the picture.
import { picture, pictureBox } from './draw.mjs';
import { READABLE } from './layout.mjs';

const $ = (id) => document.getElementById(id);

// Until the reader pans or zooms, every picture is fitted to the window, so a
// live graph that grows stays in view.
export const camera = { x: 0, y: 0, scale: 1, moved: false, whole: false };
// Below this scale a 12 px label is under 2 px high: a smudge nobody can
// read, which still costs its text layout and painting, thousands of times.
const LABELS_FROM_SCALE = 0.15;
function applyCamera() {
  // An unchanged transform is not set again: that would repaint the whole picture.
  const transform = `translate(${camera.x},${camera.y}) scale(${camera.scale})`;
  if ($('viewport').getAttribute('transform') !== transform) $('viewport').setAttribute('transform', transform);
  $('graph').classList.toggle('far', camera.scale < LABELS_FROM_SCALE);
}

// The picture's size on the screen, kept as the browser reports it: asking
// for it after drawing would lay out thousands of new shapes then and there.
export const screen = { width: 0, height: 0 };
export function watchScreen() {
  const svg = $('graph');
  const r = svg.getBoundingClientRect();
  screen.width = r.width;
  screen.height = r.height;
  new ResizeObserver(([e]) => {
    screen.width = e.contentRect.width;
    screen.height = e.contentRect.height;
  }).observe(svg);
}

// Shows `box` whole if it fits at a scale where labels can be read, else
// its top left at that scale (Fit, `whole`, shows it whole whatever the scale).
function show(box, whole, most = 2, area = screen, least = READABLE) {
  if (!box.width || !area.width) return;
  const fits = Math.min((area.width - 40) / box.width, (area.height - 40) / box.height);
  camera.scale = Math.min(most, Math.max(0.02, whole ? fits : Math.max(fits, least)));
  const width = box.width * camera.scale;
  const height = box.height * camera.scale;
  camera.x = width <= area.width ? (area.width - width) / 2 - box.x * camera.scale : 20 - box.x * camera.scale;
  camera.y = height <= area.height ? (area.height - height) / 2 - box.y * camera.scale : 20 - box.y * camera.scale;
  applyCamera();
}

// The whole picture: readable if it can be, else its beginning, readable.
export function fitReadable() { show(pictureBox(), camera.whole); }
// The whole picture, however small.
export function fit() { show(pictureBox(), true); }
// The shapes `ids`, readable.
// (Asked after a click: the window's size is read now, as the details panel
// or the focus bar may just have changed it.)
export function showShapes(ids, most = 1.5, least = READABLE) {
  camera.moved = true;
  show(pictureBox(ids), false, most, $('graph').getBoundingClientRect(), least);
}

// Centres the shape `id` at a scale where its label reads well.
export function centreOn(id) {
  const b = picture.boxes.get(id);
  if (!b) return;
  // Asked now, not from the observer: the details panel may just have opened.
  const area = $('graph').getBoundingClientRect();
  camera.moved = true;
  camera.scale = Math.max(camera.scale, 1.2);
  camera.x = area.width / 2 - b.x * camera.scale;
  camera.y = area.height / 2 - b.y * camera.scale;
  applyCamera();
}

export function saveCamera() { return { ...camera }; }
export function restoreCamera(saved) {
  Object.assign(camera, saved);
  applyCamera();
}

// Drag pans, the wheel zooms; a click without a drag calls `onClick` with
// the shape under the pointer (null for none).
export function setUpCamera(onClick) {
  const svg = $('graph');
  let drag = null;
  svg.addEventListener('mousedown', (ev) => {
    drag = { x: ev.clientX, y: ev.clientY, cx: camera.x, cy: camera.y, moved: false };
    svg.classList.add('dragging');
  });
  window.addEventListener('mousemove', (ev) => {
    if (!drag) return;
    if (Math.abs(ev.clientX - drag.x) + Math.abs(ev.clientY - drag.y) > 3) drag.moved = camera.moved = true;
    camera.x = drag.cx + ev.clientX - drag.x;
    camera.y = drag.cy + ev.clientY - drag.y;
    applyCamera();
  });
  window.addEventListener('mouseup', (ev) => {
    if (drag && !drag.moved) {
      const g = ev.target.closest && ev.target.closest('.entry, .group');
      onClick(g && !g.classList.contains('removed') ? g.dataset.id : null);
    }
    drag = null;
    svg.classList.remove('dragging');
  });
  svg.addEventListener('wheel', (ev) => {
    ev.preventDefault();
    const r = svg.getBoundingClientRect();
    const factor = Math.exp(-ev.deltaY * 0.0015);
    const scale = Math.min(4, Math.max(0.02, camera.scale * factor));
    const mx = ev.clientX - r.left;
    const my = ev.clientY - r.top;
    camera.x = mx - (mx - camera.x) * (scale / camera.scale);
    camera.y = my - (my - camera.y) * (scale / camera.scale);
    camera.scale = scale;
    camera.moved = true;
    applyCamera();
  }, { passive: false });
}
