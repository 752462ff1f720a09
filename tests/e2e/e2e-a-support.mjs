// Helpers of the screen tests (unlock, dashboard, search, import, users, settings) on top of the
// harness in lib/: vaults prepared by the command driver, typing and waiting in the page, GTK file
// dialogs driven with xdotool, and screenshots per test.
//
//   prepareVault(dir, { admin, users, configs })   // a real vault folder written by the command layer
//   await unlock(app, { path, username, passphrase })
//   await chooseFile(app, '/tmp/x/app.json')        // answers the GTK "Open File" dialog
//   const shot = shooter('unlock_dashboard');  await shot(app, 'unlock-dark');

import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { artifactsDir, startApp } from './lib/harness.mjs';
import { button, elementOf, KEY, saveDisplay, sleep, waitElement, waitFor } from './lib/page.mjs';

export { button, KEY, waitFor } from './lib/page.mjs';
export { driverBinary, prepareVault, runDriver } from './lib/vaults.mjs';

/** Runs `body` with a freshly started program, and ends it (and its temporary folder) afterwards. */
export async function withApp(body) {
  const app = await startApp();
  try {
    await body(app);
  } finally {
    await app.stop();
  }
}

/** A flat object of `count` string members, for documents with a known number of properties. */
export function properties(count, prefix = 'Key') {
  return Object.fromEntries(Array.from({ length: count }, (_, i) => [`${prefix}${i + 1}`, `value-${i + 1}`]));
}

/**
 * Waits until the page's finite animations (entry fades and slides) are over and a few frames have
 * been drawn since. Under Xvfb the engine paints in software and can lag well behind the DOM, and
 * the driver's screenshot shows the last frame painted, not the DOM as it is.
 */
export async function settle(session, timeoutMs = 10_000) {
  await session.executeAsync(
    `const [timeoutMs, done] = arguments;
     let finished = false;
     const finish = () => {
       if (!finished) done((finished = true));
     };
     // Frames can stall for a long time on a loaded machine; the picture may then be stale, but
     // the test goes on.
     setTimeout(finish, timeoutMs);
     const frames = (n, then) => (n === 0 ? then() : requestAnimationFrame(() => frames(n - 1, then)));
     const check = () => {
       const running = document.getAnimations().filter((a) => {
         const timing = a.effect?.getComputedTiming();
         return a.playState === 'running' && timing && Number.isFinite(timing.endTime);
       });
       if (running.length === 0) frames(3, () => setTimeout(finish, 150));
       else requestAnimationFrame(check);
     };
     check();`,
    timeoutMs,
  );
}

/** Saves the web view's own pixels as <artifacts>/e2e-a/<test>/<name>.png. */
export function shooter(test) {
  const dir = join(artifactsDir(), 'e2e-a', test);
  mkdirSync(dir, { recursive: true });
  return async (app, name) => {
    await settle(app.session);
    const file = join(dir, `${name}.png`);
    writeFileSync(file, await app.session.screenshot());
    return file;
  };
}

/** Saves the whole X display (GTK dialogs included) as <artifacts>/e2e-a/<test>/<name>.png. */
export function displayShot(app, test, name) {
  const dir = join(artifactsDir(), 'e2e-a', test);
  mkdirSync(dir, { recursive: true });
  return saveDisplay(app, join(dir, `${name}.png`));
}

// --- the page --------------------------------------------------------------------------------

/** The first element matching `css`, or null. */
export async function find(session, css) {
  const refs = await session.cmd('POST', '/elements', { using: 'css selector', value: css });
  return refs.length > 0 ? elementOf(session, refs[0]) : null;
}

/** Polls until an element matching `css` whose text contains `text` exists; returns the innermost. */
export function waitText(session, text, css = '*', timeoutMs = 15_000) {
  return waitElement(
    session,
    `const [css, text] = arguments;
     const all = [...document.querySelectorAll(css)].filter((e) => e.textContent.includes(text));
     return all.length ? all[all.length - 1] : null;`,
    [css, text],
    `${css} with text ${JSON.stringify(text)}`,
    timeoutMs,
  );
}

/** Polls until no element matching `css` contains `text`. */
export async function waitNoText(session, text, css = '*', timeoutMs = 15_000) {
  await session.waitUntil(
    `const [css, text] = arguments;
     return ![...document.querySelectorAll(css)].some((e) => e.textContent.includes(text));`,
    timeoutMs,
    css,
    text,
  );
}

export async function clickButton(session, label, options) {
  await (await button(session, label, options)).click();
}

/** Replaces the text of an input (React sees real key events, so its state follows). */
export async function typeInto(session, css, text) {
  const field = await waitFor(session, css);
  await field.click();
  await field.type(KEY.selectAll + KEY.backspace);
  if (text !== '') await field.type(text);
  return field;
}

export function texts(session, css) {
  return session.execute(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());`, css);
}

export function backgroundOf(session, css) {
  return session.execute('return getComputedStyle(document.querySelector(arguments[0])).backgroundColor;', css);
}

/** The text of the page's error box (role "alert"), or null when none shows. */
export function alertText(session) {
  return session.execute(`return document.querySelector('[role="alert"]')?.textContent.trim() ?? null;`);
}

export function pathname(session) {
  return session.execute('return location.pathname + location.search;');
}

export function localItem(session, key) {
  return session.execute('return window.localStorage.getItem(arguments[0]);', key);
}

/** Types a folder path into the select panel and opens it; waits for the unlock form. */
export async function openVaultForm(app, path) {
  await typeInto(app.session, '#vault-path-input', path);
  await clickButton(app.session, 'Open Vault');
  await waitFor(app.session, '#passphrase-input');
}

/**
 * Unlocks through the unlock screen, from the select panel or from unlock mode with the recent
 * vault filled in, and waits for the dashboard.
 */
export async function unlock(app, { path, username, passphrase }) {
  const { session } = app;
  const inUnlockMode = await session.execute(`return document.getElementById('passphrase-input') !== null;`);
  if (!inUnlockMode) await openVaultForm(app, path);
  await typeInto(session, '#username-input', username);
  await typeInto(session, '#passphrase-input', passphrase + KEY.enter);
  await waitText(session, 'Dashboard', 'header h1', 20_000);
}

export async function navigate(app, label, title = label) {
  await clickButton(app.session, label);
  await waitText(app.session, title, 'header h1');
}

// --- GTK dialogs -----------------------------------------------------------------------------

function windowOpen(app, title, id) {
  const result = spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], {
    env: app.env,
    encoding: 'utf8',
  });
  return result.stdout.split('\n').includes(id);
}

async function waitWindowGone(app, title, id, timeoutMs) {
  const until = Date.now() + timeoutMs;
  while (windowOpen(app, title, id)) {
    if (Date.now() > until) return false;
    await sleep(100);
  }
  return true;
}

/**
 * Answers the GTK file chooser titled `title` with `path`: open its location box (Ctrl+L), type
 * the path over whatever it holds, Return. GTK opens the location box asynchronously, so a slow
 * machine may lose the first keys: a dialog still open afterwards means try again, slower.
 */
export async function chooseFile(app, path, { title = 'Open File', test, shotName } = {}) {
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
    if (attempt === 1 && test && shotName) displayShot(app, test, shotName);
    app.xdotool('key', 'Return');
    if (await waitWindowGone(app, title, id, 5_000)) return;
  }
  throw new Error(`the ${JSON.stringify(title)} dialog did not take ${path}`);
}
