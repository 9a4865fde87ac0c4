// The controls: the header's time slider, time field, Live, filters, search
// and Fit, and selecting an entry.
import { view, show, getJson, followLive } from './state.mjs';
import { draw } from './draw.mjs';
import { showDetails } from './details.mjs';
import { camera, fit, centreOn } from './camera.mjs';

const $ = (id) => document.getElementById(id);

export function filters() {
  return {
    rosout: $('hide-rosout').checked,
    params: $('hide-params').checked,
    namespace: $('namespace').value.trim().replace(/\/+$/, ''),
    search: $('search').value.trim().toLowerCase(),
  };
}

function isoTime(ms) {
  return new Date(ms).toISOString().replace('.000Z', 'Z');
}

function problemText(p) {
  return `record ${p.record} at byte offset ${p.offset}: ${p.message}`;
}

export function showStatus() {
  const s = view.status;
  const error = $('error');
  error.hidden = !s.error;
  if (s.error) error.textContent = 'Bad input, the graph stops before it: ' + problemText(s.error);
  const warning = $('warning');
  warning.hidden = !s.warning;
  if (s.warning) warning.textContent = 'The stream was cut, read up to the record before: ' + problemText(s.warning);
  const slider = $('slider');
  slider.max = Math.max(0, s.cycles - 1);
  $('live').hidden = !s.live;
  $('live').disabled = view.follow;
  const mode = $('mode');
  if (s.live) {
    mode.textContent = view.follow ? (s.ended ? 'LIVE (ended)' : 'LIVE') : 'PAST';
    mode.className = 'mode ' + (view.follow ? 'live' : 'past');
  } else {
    mode.textContent = 'RECORDING';
    mode.className = 'mode';
  }
}

// Draws the shown cycle; `previous` labels what it removed.
export function redraw(previous = new Map()) {
  if (!view.shown) return;
  view.timings.lastLayout = draw(view.shown, view.entries, previous, filters(), view.selected);
  if (view.selected) showDetails(view.selected);
}

// A new cycle arrived: draws it, fits it unless the reader moved the
// camera, and shows where in the stream it is.
export function present(answer, previous, started, fetched) {
  redraw(previous);
  view.timings.lastFetch = fetched - started;
  view.timings.lastDraw = performance.now() - fetched;
  view.timings.lastApply = performance.now() - started;
  view.timings.applies++;
  if (view.timings.firstPicture === null) view.timings.firstPicture = performance.now();
  const fitting = performance.now();
  if (!camera.moved) fit();
  view.timings.lastFit = performance.now() - fitting;
  $('slider').value = answer.cycle;
  if (document.activeElement !== $('when')) $('when').value = isoTime(answer.ts);
  $('cycle').textContent = `cycle ${answer.cycle + 1} of ${view.status ? view.status.cycles : '?'}`;
  document.body.dataset.cycle = answer.cycle;
}

export function select(id) {
  view.selected = id;
  redraw();
  if (!id) $('details').hidden = true;
}

export function setUpControls() {
  $('slider').addEventListener('input', () => {
    const cycle = Number($('slider').value);
    view.follow = view.status && view.status.live && cycle === Number($('slider').max);
    showStatus();
    show(cycle);
  });
  $('live').addEventListener('click', () => {
    followLive();
    showStatus();
  });
  $('when').addEventListener('keydown', async (ev) => {
    if (ev.key !== 'Enter') return;
    try {
      const { cycle } = await getJson('/api/cycle?at=' + encodeURIComponent($('when').value.trim()));
      view.follow = false;
      showStatus();
      $('when').blur();
      show(cycle);
    } catch (e) {
      $('when').classList.add('bad');
    }
  });
  for (const id of ['hide-rosout', 'hide-params']) $(id).addEventListener('change', () => redraw());
  for (const id of ['namespace', 'search']) $(id).addEventListener('input', () => redraw());
  $('search').addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter') return;
    const first = document.querySelector('.entry.match');
    if (first) centreOn(first.dataset.id);
  });
  $('fit').addEventListener('click', () => { camera.moved = false; fit(); });
  $('details').addEventListener('click', (ev) => { if (ev.target.classList.contains('close')) select(null); });
}
