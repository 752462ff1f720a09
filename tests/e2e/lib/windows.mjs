// The program's native windows, driven with xdotool, and the program's life in a test:
//
//   await withApp(async (app) => { ... })            // a fresh program, stopped afterwards
//   await chooseFile(app, '/tmp/x/app.json')          // answers the GTK "Open File" dialog
//   await saveAs(app, '/tmp/x/out.json')              // answers the GTK "Save File" dialog
//   await answerQuestion(app, 'Remove property', 'yes')
//   await stopApp(app)                                // open dialogs dismissed, no program left

import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';

import { startApp } from './harness.mjs';
import { sleep } from './page.mjs';

function visibleWindows(app) {
  const result = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '.'], { env: app.env, encoding: 'utf8' });
  return result.stdout.split('\n').filter(Boolean);
}

/** Polls until the window `id` is no longer visible; false when it still is after `timeoutMs`. */
async function windowGone(app, id, timeoutMs) {
  const until = Date.now() + timeoutMs;
  while (visibleWindows(app).includes(id)) {
    if (Date.now() > until) return false;
    await sleep(100);
  }
  return true;
}

async function waitWindowGone(app, id, timeoutMs = 10_000) {
  if (!(await windowGone(app, id, timeoutMs))) throw new Error(`window ${id} is still open`);
}

/** The title of every visible native window: the main window and any dialog left open. */
export function windowTitles(app) {
  return visibleWindows(app).map((id) => {
    const result = spawnSync('xdotool', ['getwindowname', id], { env: app.env, encoding: 'utf8' });
    return result.stdout.trim();
  });
}

/**
 * Answers the GTK file chooser titled `title` with `path`: open its location box (Ctrl+L), type
 * the path over whatever it holds, Return. GTK opens the location box asynchronously, so a slow
 * machine may lose the first keys: a dialog still open afterwards means try again, slower.
 * `beforeAccept(attempt)` runs with the path typed, before Return (e.g. a picture of the dialog).
 */
export async function chooseFile(app, path, { title = 'Open File', beforeAccept } = {}) {
  const id = await app.waitForWindow(title, 15_000);
  for (let attempt = 1; attempt <= 3; attempt++) {
    const pause = () => sleep(200 * attempt);
    app.xdotool('windowfocus', '--sync', id);
    await pause();
    app.xdotool('key', '--clearmodifiers', 'ctrl+l');
    await pause();
    app.xdotool('key', '--clearmodifiers', 'ctrl+a');
    app.xdotool('type', '--delay', '5', path);
    await pause();
    if (beforeAccept) await beforeAccept(attempt);
    app.xdotool('key', 'Return');
    if (await windowGone(app, id, 5_000)) return;
  }
  throw new Error(`the ${JSON.stringify(title)} dialog did not take ${path}`);
}

/** Types `path` into the GTK save dialog and accepts it. */
export async function saveAs(app, path, title = 'Save File') {
  const id = await app.waitForWindow(title);
  // The name box has the focus and the suggested name selected; a full path replaces it.
  app.xdotool('key', 'ctrl+a');
  app.xdotool('type', '--delay', '15', path);
  app.xdotool('key', 'Return');
  await waitWindowGone(app, id);
}

/**
 * Answers the page's native question titled `title`: 'yes' confirms, 'no' picks the other answer,
 * 'dismiss' closes it with Escape. The question opens with "No" focused, so a stray Enter cancels.
 */
export async function answerQuestion(app, title, answer) {
  const id = await app.waitForWindow(title);
  if (answer === 'yes') app.xdotool('key', 'Tab', 'Return');
  else if (answer === 'no') app.xdotool('key', 'Return');
  else app.xdotool('key', 'Escape');
  await waitWindowGone(app, id);
}

/** Cancels a GTK dialog with Escape. */
export async function cancelDialog(app, title) {
  const id = await app.waitForWindow(title);
  app.xdotool('key', 'Escape');
  await waitWindowGone(app, id);
}

function childrenOf(pid) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      // The parent pid is the second field after the parenthesised command name.
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (parent === pid) found.push(Number(entry));
    } catch {
      // the process ended while we looked
    }
  }
  return found;
}

/**
 * Stops the app. A native dialog left open by a failed test keeps the driver from closing the
 * program, so open dialogs are dismissed first, and a program the driver left running is ended.
 */
export async function stopApp(app) {
  if (!app) return;
  const programs = app.driver?.pid ? childrenOf(app.driver.pid) : [];
  if (app.xvfb) {
    for (const id of visibleWindows(app)) {
      const name = spawnSync('xdotool', ['getwindowname', id], { env: app.env, encoding: 'utf8' }).stdout.trim();
      if (name === 'Tarnwick') continue;
      spawnSync('xdotool', ['windowfocus', '--sync', id], { env: app.env });
      spawnSync('xdotool', ['key', 'Escape'], { env: app.env });
    }
  }
  await app.stop();
  for (const pid of programs) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone, as it should be
    }
  }
}

/** Runs `body` with a freshly started program, and stops it (and its temporary folder) afterwards. */
export async function withApp(body, options) {
  const app = await startApp(options);
  try {
    await body(app);
  } finally {
    await stopApp(app);
  }
}
