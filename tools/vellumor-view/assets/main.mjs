// vellumor-view's page: draws the graph of one cycle as plain SVG, with a
// layered layout in which every item keeps the place it was first given.
//
// graph.mjs    the graph of a cycle as entries; names, actions, infrastructure (no DOM)
// scene.mjs    what the picture shows: modes, groups, focus, search (no DOM)
// layout.mjs   the layout: Graphviz's dot (viz.js), kept calm (no DOM), run in
//              layout_worker.mjs, asked through layout_client.mjs
// draw.mjs     the scene as SVG, changed in place
// camera.mjs   pan, zoom, fit
// details.mjs  the details panel
// state.mjs    the page's state and the server's API
// controls.mjs the header's controls, clicks, focus
import { view, connect, poll } from './state.mjs';
import { startLayout } from './layout_client.mjs';
import { watchScreen, setUpCamera } from './camera.mjs';
import { setUpControls, showStatus, showSources, present, select } from './controls.mjs';

window.vellumorView = view;
// The layout engine's WebAssembly compiles in the worker while the first graph is fetched.
startLayout();
connect({ status: showStatus, picture: present, sources: showSources });
watchScreen();
setUpCamera(select);
setUpControls();
poll();
