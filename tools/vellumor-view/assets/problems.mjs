// The graph's problems at the cycle shown, as vellumor-check finds them: the
// counts in the header, the list, a badge on each closed group with the
// problems inside it, QoS pairs DDS never matches drawn as red dashed edges
// over the picture (the layout does not know them), and marks on the slider
// where errors began and ended.
import { view, api } from './state.mjs';
import { picture, escapeXml } from './draw.mjs';

const $ = (id) => document.getElementById(id);
const SEVERITIES = ['error', 'warning', 'info'];
const WEIGHT = { info: 0, warning: 1, error: 2 };

// `open`: the list shown (true), folded (false), or, until the reader chooses, shown while a
// warning or an error stands (null): a healthy graph's info does not cover the picture.
export const problems = { answer: null, loading: false, wanted: null, open: null };

// The name an entry id stands for: 'n:/robot3/amcl' -> '/robot3/amcl'.
const nameOf = (id) => id.slice(2);

function spanText(ms) {
  const s = Math.round(ms / 1000);
  if (s < 60) return `${s} s`;
  if (s < 3600) return `${Math.floor(s / 60)} min ${s % 60} s`;
  if (s < 86400) return `${Math.floor(s / 3600)} h ${Math.floor((s % 3600) / 60)} min`;
  return `${Math.floor(s / 86400)} d ${Math.floor((s % 86400) / 3600)} h`;
}
function isoTime(ms) {
  return new Date(ms).toISOString().replace('.000Z', 'Z');
}

// Asks for the problems at `cycle`; one request at a time, the latest wish wins.
export async function loadProblems(cycle) {
  problems.wanted = cycle;
  if (problems.loading) return;
  problems.loading = true;
  try {
    while (problems.wanted !== null) {
      const wanted = problems.wanted;
      problems.wanted = null;
      const answer = await api('problems', { cycle: wanted });
      if (answer.cycle < 0) continue;
      problems.answer = answer;
      showList();
      decorate();
      markSlider();
    }
  } catch (e) {
    // The graph's own answers say what is wrong with the server; the list keeps what it had.
  } finally {
    problems.loading = false;
  }
}

// Drops what was shown for another source or numbering.
export function forgetProblems() {
  problems.answer = null;
  showList();
  decorate();
  markSlider();
}

function countsOf(list) {
  const counts = { error: 0, warning: 0, info: 0 };
  for (const p of list) counts[p.severity]++;
  return counts;
}

// The header's counts and the list.
function showList() {
  const answer = problems.answer;
  const button = $('problem-counts');
  const panel = $('problems');
  if (!answer) {
    button.hidden = true;
    panel.hidden = true;
    return;
  }
  const counts = answer.counts;
  button.hidden = false;
  button.replaceChildren(...SEVERITIES.map((s) => {
    const span = document.createElement('span');
    span.className = `count sev-${s}` + (counts[s] ? '' : ' none');
    span.dataset.severity = s;
    span.textContent = `${counts[s]} ${s === 'info' ? 'info' : s + (counts[s] === 1 ? '' : 's')}`;
    return span;
  }));
  button.title = answer.problems.length ? 'the problems at the moment shown: click to show or hide the list'
    : 'no problem at the moment shown';
  const open = problems.open === null ? counts.error + counts.warning > 0 : problems.open;
  panel.hidden = !open || !answer.problems.length;
  // A folded list is made when it is opened: a fleet's hundreds of info lines cost every cycle.
  if (panel.hidden) {
    $('problem-list').replaceChildren();
    return;
  }
  const items = answer.problems.map((p, i) => {
    const item = document.createElement('li');
    item.className = `problem sev-${p.severity}`;
    item.dataset.index = i;
    item.dataset.code = p.code;
    item.dataset.subject = p.subject;
    item.title = `${p.code}: ${p.subject}`;
    item.innerHTML = `<span class="severity">${p.severity}</span> <span class="message">${escapeXml(p.detail.message)}</span>` +
      `<span class="since">since ${isoTime(p.began)} (${spanText(Math.max(0, answer.at - p.began))})</span>`;
    return item;
  });
  $('problem-list').replaceChildren(...items);
}

// The problems about what lies in the namespace `path`, by the names they give.
function inside(path, p) {
  return (p.detail.entities || []).some((id) => nameOf(id).startsWith(path + '/'));
}

// The problems of the answer a badge or the picture counts: warnings and errors.
// (Info, a topic nobody subscribes to, is listed but does not mark a robot.)
function marking() {
  return problems.answer ? problems.answer.problems.filter((p) => p.severity !== 'info') : [];
}

// Draws the badges and the problem edges over the picture drawn last.
export function decorate() {
  let layer = $('problem-layer');
  if (!layer) {
    layer = document.createElementNS('http://www.w3.org/2000/svg', 'g');
    layer.id = 'problem-layer';
    $('viewport').append(layer);
  }
  const scene = picture.scene;
  const list = marking();
  if (!scene || !list.length) {
    layer.replaceChildren();
    return;
  }
  let svg = '';
  for (const item of scene.items.values()) {
    if (item.kind !== 'group' || item.expanded) continue;
    const within = list.filter((p) => inside(item.label, p));
    if (!within.length) continue;
    const worst = within.reduce((a, p) => (WEIGHT[p.severity] > WEIGHT[a] ? p.severity : a), 'warning');
    const box = picture.boxes.get(item.id);
    if (!box) continue;
    const c = countsOf(within);
    const title = SEVERITIES.filter((s) => c[s]).map((s) => `${c[s]} ${s}`).join(', ');
    svg += `<g class="problem-badge sev-${worst}" data-group="${escapeXml(item.id)}" data-count="${within.length}" ` +
      `transform="translate(${box.x + box.width / 2 - 4},${box.y - box.height / 2 + 4})">` +
      `<circle r="11"></circle><text text-anchor="middle" dy="4">${within.length}</text>` +
      `<title>${escapeXml(title)} in ${escapeXml(item.label)}</title></g>`;
  }
  for (const p of list) {
    if (p.code !== 'qos_incompatible') continue;
    const to = scene.represent.get('n:' + p.detail.subscription);
    for (const lost of p.detail.lost || []) {
      const from = scene.represent.get('n:' + lost.node);
      const a = from && picture.boxes.get(from);
      const b = to && picture.boxes.get(to);
      if (!a || !b || from === to) continue;
      const label = lost.policies.map((q) => `${q.offered} \u2192 ${q.requested}`).join('; ');
      const names = lost.policies.map((q) => q.policy).join(', ');
      // A curve bowed aside, so that it does not hide the topic's own edges.
      const mx = (a.x + b.x) / 2;
      const my = (a.y + b.y) / 2;
      const dx = b.x - a.x;
      const dy = b.y - a.y;
      const length = Math.hypot(dx, dy) || 1;
      const bow = Math.min(60, length / 4);
      const cx = mx - (dy / length) * bow;
      const cy = my + (dx / length) * bow;
      const [ax, ay] = border(a, cx, cy);
      const [bx, by] = border(b, cx, cy);
      svg += `<g class="problem-edge sev-${p.severity}" data-from="${escapeXml(from)}" data-to="${escapeXml(to)}" ` +
        `data-policies="${escapeXml(names)}">` +
        `<path d="M${ax},${ay} Q${cx},${cy} ${bx},${by}"></path>` +
        `<text x="${(ax + 2 * cx + bx) / 4}" y="${(ay + 2 * cy + by) / 4 - 4}" text-anchor="middle">${escapeXml(label)}</text>` +
        `<title>${escapeXml(p.detail.message)}</title></g>`;
    }
  }
  layer.innerHTML = svg;
}

// Where the line from the centre of `box` towards x, y leaves the shape
// (taken as the ellipse that fills the box), so that an edge starts and
// ends on its border rather than under its label.
function border(box, x, y) {
  const dx = x - box.x, dy = y - box.y;
  const t = Math.min(1, 1 / (Math.hypot(dx / (box.width / 2), dy / (box.height / 2)) || 1));
  return [box.x + dx * t, box.y + dy * t];
}

// Red marks under the slider, from each error's first cycle to the first after it.
function markSlider() {
  const marks = $('slider-marks');
  const answer = problems.answer;
  const last = Number($('slider').max);
  if (!answer || !last) {
    marks.replaceChildren();
    return;
  }
  const spans = answer.errors.map((e) => {
    const mark = document.createElement('span');
    const from = Math.min(e.from, last);
    const to = e.to === null ? last : Math.min(e.to, last);
    mark.style.left = `${(100 * from) / last}%`;
    mark.style.width = `max(2px, ${(100 * (to - from)) / last}%)`;
    mark.title = `an error from ${isoTime(e.began)}` + (e.ended === null ? ', standing' : ` to ${isoTime(e.ended)}`);
    return mark;
  });
  marks.replaceChildren(...spans);
}

// Sets up the header's counts and the list's clicks: `focusOn(ids, problem)`
// shows those entries and their details.
export function setUpProblems(focusOn) {
  $('problem-counts').addEventListener('click', () => {
    problems.open = $('problems').hidden;
    showList();
  });
  $('problem-list').addEventListener('click', (ev) => {
    const item = ev.target.closest('li.problem');
    if (!item || !problems.answer) return;
    const p = problems.answer.problems[Number(item.dataset.index)];
    for (const li of $('problem-list').children) li.classList.toggle('chosen', li === item);
    // The list folds away, so that the picture shows what the problem names; the counts open it again.
    problems.open = false;
    showList();
    focusOn((p.detail.entities || []).filter((id) => view.entries.has(id)), p);
  });
}
