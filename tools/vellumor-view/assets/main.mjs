// vellumor-view's page: draws the graph of one cycle as plain SVG, with a
// layered layout in which every entry keeps the place it was first given.
//
// graph.mjs   the graph of a cycle as entries and edges (no DOM)
// layout.mjs  the stable layered layout (no DOM)
// draw.mjs    entries and edges as SVG, changed in place
// camera.mjs  pan, zoom, fit
// details.mjs the details panel
// state.mjs   the page's state and the server's API
// controls.mjs the header's controls, selection
import { view, connect, poll } from './state.mjs';
import { watchScreen, setUpCamera } from './camera.mjs';
import { setUpControls, showStatus, present, select } from './controls.mjs';

window.vellumorView = view;
connect({ status: showStatus, picture: present });
watchScreen();
setUpCamera(select);
setUpControls();
poll();
