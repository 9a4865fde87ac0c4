// Pan and zoom: the camera over the picture.
import { layout, pictureBox } from './draw.mjs';

const $ = (id) => document.getElementById(id);

// Until the reader pans or zooms, every picture is fitted to the window, so a
// live graph that grows stays in view.
export const camera = { x: 0, y: 0, scale: 1, moved: false };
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
const screen = { width: 0, height: 0 };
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

export function fit() {
  const box = pictureBox();
  const svg = screen;
  if (!box.width || !svg.width) return;
  camera.scale = Math.min(2, Math.max(0.02, Math.min((svg.width - 40) / box.width, (svg.height - 40) / box.height)));
  camera.x = (svg.width - box.width * camera.scale) / 2 - box.x * camera.scale;
  camera.y = (svg.height - box.height * camera.scale) / 2 - box.y * camera.scale;
  applyCamera();
}
export function centreOn(id) {
  const p = layout.position(id);
  const svg = $('graph').getBoundingClientRect();
  if (!p) return;
  camera.moved = true;
  camera.scale = Math.max(camera.scale, 1);
  camera.x = svg.width / 2 - p.x * camera.scale;
  camera.y = svg.height / 2 - p.y * camera.scale;
  applyCamera();
}


// Drag pans, the wheel zooms; a click without a drag calls `onClick` with
// the entry under the pointer (null for none).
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
      const g = ev.target.closest && ev.target.closest('.entry');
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
