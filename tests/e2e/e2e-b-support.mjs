// Helpers of the configs-screen tests on top of the harness in lib/: vaults written by the command
// driver, unlocking and choosing a document through the page, the GTK question and save dialogs
// driven with xdotool, screenshots per test, and a stop that leaves no program behind.
//
//   prepareVault(dir, { admin, users, configs })    // a real vault folder written by the command layer
//   await unlockPage(app, { path, username, passphrase })
//   await openConfigs(app, 'shop', 'production')     // the tree of that document is on screen
//   await answerQuestion(app, 'Remove property', 'yes')
//   await saveAs(app, '/tmp/x/out.json')             // answers the GTK "Save File" dialog
//   const shot = shooter(app, 'tree');  await shot('filtered');

import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { APP_URL, artifactsDir } from './lib/harness.mjs';
import { button, saveDisplay, sleep, waitElement, waitFor } from './lib/page.mjs';
import { runDriver } from './lib/vaults.mjs';

export { button, KEY, sleep, waitFor } from './lib/page.mjs';
export { driverBinary, prepareVault, runDriver } from './lib/vaults.mjs';

// --- the command layer outside the window -----------------------------------------------------

/**
 * Reads what the vault folder holds now, through a session of its own (a new unlock from disk, not
 * the window's session): { session, configs: { 'project/environment': ConfigView | { err } } }.
 */
export function readVault(dir, { username, passphrase }, documents = []) {
  const answers = runDriver([
    { cmd: 'unlock_vault', args: { vaultPath: dir, username, passphrase } },
    ...documents.map(([project, environment]) => ({ cmd: 'get_config', args: { project, environment } })),
  ]);
  if (!('ok' in answers[0])) throw new Error(`unlock failed: ${JSON.stringify(answers[0])}`);
  const configs = {};
  documents.forEach(([project, environment], i) => {
    const answer = answers[i + 1];
    configs[`${project}/${environment}`] = 'ok' in answer ? answer.ok : { err: answer.err };
  });
  return { session: answers[0].ok, configs };
}

/**
 * Like app.invoke, but the reply crosses WebDriver as its JSON text: WebDriver's own object
 * transfer does not keep the order of members, and exported files are compared byte for byte.
 */
export async function invokeText(app, cmd, args = {}) {
  const text = await app.session.executeAsync(
    `const [cmd, args, done] = arguments;
     const id = 2e9 + Math.floor(Math.random() * 1e9);
     // The reply text after its mark character.
     const onReply = (event) => done(event.detail.slice(1));
     document.addEventListener('tarnwick:ipc-reply:' + id, onReply, { once: true });
     const detail = JSON.stringify({ id, cmd, args: JSON.stringify(args) });
     if (document.dispatchEvent(new CustomEvent('tarnwick:ipc-request', { detail, cancelable: true }))) {
       document.removeEventListener('tarnwick:ipc-reply:' + id, onReply);
       done(JSON.stringify({ bridge: false }));
     }`,
    cmd,
    args,
  );
  return JSON.parse(text);
}

// --- the page ----------------------------------------------------------------------------------

/** Waits until nothing matches `css`. */
export function waitGone(session, css, timeoutMs = 15_000) {
  return session.waitUntil('return document.querySelector(arguments[0]) === null;', timeoutMs, css);
}

/** Waits for the element with this title (tooltip), e.g. a toolbar button. */
export function titled(session, title, { within = 'body', timeoutMs = 15_000 } = {}) {
  return waitElement(
    session,
    `const [title, within] = arguments;
     const scope = document.querySelector(within);
     return scope ? [...scope.querySelectorAll('[title]')].find((e) => e.getAttribute('title') === title) ?? null : null;`,
    [title, within],
    `element titled ${JSON.stringify(title)}`,
    timeoutMs,
  );
}

/** The trimmed text of the first element matching `css`, or null. */
export function textOf(session, css) {
  return session.execute('const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null;', css);
}

/** Waits until `css` shows exactly `text` (trimmed); returns it. */
export function waitText(session, css, text, timeoutMs = 15_000) {
  return session.waitUntil(
    `const e = document.querySelector(arguments[0]);
     return e && e.textContent.trim() === arguments[1] ? e.textContent.trim() : null;`,
    timeoutMs,
    css,
    text,
  );
}

/**
 * Puts a long text into a text box the way an input method would: one change of the whole value,
 * which React sees as typing. Key by key, a text of a thousand characters costs seconds.
 */
export function fillText(session, css, text) {
  return session.execute(
    `const [css, text] = arguments;
     const box = document.querySelector(css);
     const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(box), 'value').set;
     box.focus();
     setter.call(box, text);
     box.dispatchEvent(new Event('input', { bubbles: true }));`,
    css,
    text,
  );
}

/** The CSS selector of the tree row of a key path (the root is the empty path). */
export function node(keyPath) {
  return `[data-keypath=${JSON.stringify(keyPath)}]`;
}

/** The leaf actions and container buttons of a key path, by their titles. */
export function action(keyPath, title) {
  return `${node(keyPath)} > div button[title=${JSON.stringify(title)}]`;
}

/**
 * Brings the page back to a locked start with no remembered vault or export folder (a reload, as a
 * new run of the program would begin), then unlocks `path` through the unlock screen.
 */
export async function unlockPage(app, { path, username, passphrase }) {
  const page = app.session;
  await page.execute(`localStorage.removeItem('tarnwick:recent-vault'); localStorage.removeItem('tarnwick:export-paths');`);
  await page.navigate(`${APP_URL}/`);
  await app.waitForPage();
  const folder = await waitFor(page, '#vault-path-input');
  await folder.type(path);
  await (await button(page, 'Open Vault')).click();
  await (await waitFor(page, '#username-input')).type(username);
  await (await waitFor(page, '#passphrase-input')).type(passphrase);
  await (await button(page, 'Unlock')).click();
  await page.waitUntil(`return location.pathname === '/dashboard' && document.querySelector('nav[aria-label="Main"]') !== null`, 15_000);
}

/** Goes to the configs screen through the navigation and chooses a project (and an environment). */
export async function openConfigs(app, project, environment) {
  const page = app.session;
  await (await button(page, 'Configs', { within: 'nav[aria-label="Main"]' })).click();
  await page.waitUntil(`return location.pathname === '/configs'`);
  await (await button(page, project, { within: 'main' })).click();
  if (environment === undefined) return;
  await chooseEnvironment(app, environment);
}

/** Clicks an environment badge and waits for its document (or the error box). */
export async function chooseEnvironment(app, environment) {
  const page = app.session;
  // A badge reads "production(3)": the name, then the count.
  const badge = await waitElement(
    page,
    `return [...document.querySelectorAll('main button')].find((b) => b.textContent.trim().replace(/\\(\\d+\\)$/, '') === arguments[0]) ?? null;`,
    [environment],
    `environment badge ${environment}`,
    15_000,
  );
  await badge.click();
  await page.waitUntil(
    `return new URLSearchParams(location.search).get('env') === arguments[0] &&
            !document.querySelector('[aria-label="Loading config"]') &&
            (document.querySelector('[data-keypath=""]') || document.querySelector('main [role="alert"]'));`,
    15_000,
    environment,
  );
}

/** What the page's tree shows of its document: each rendered row's key path, name and value text. */
export function treeRows(session) {
  return session.execute(
    `return [...document.querySelectorAll('[data-keypath]')]
       .filter((row) => !row.closest('[hidden]'))
       .map((row) => {
         const head = row.firstElementChild;
         const value = head.querySelector('span[title]');
         const expanded = head.getAttribute('aria-expanded');
         return {
           path: row.dataset.keypath,
           value: value ? value.textContent : null,
           open: expanded === null ? null : expanded === 'true',
           marked: head.querySelector('[data-marked="true"]') !== null,
         };
       });`,
  );
}

// --- native windows ----------------------------------------------------------------------------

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

/** Types `path` into the GTK save dialog and accepts it. */
export async function saveAs(app, path, title = 'Save File') {
  const id = await app.waitForWindow(title);
  // The name box has the focus and the suggested name selected; a full path replaces it.
  app.xdotool('key', 'ctrl+a');
  app.xdotool('type', '--delay', '15', path);
  app.xdotool('key', 'Return');
  await waitWindowGone(app, id);
}

/** Cancels a GTK dialog with Escape. */
export async function cancelDialog(app, title) {
  const id = await app.waitForWindow(title);
  app.xdotool('key', 'Escape');
  await waitWindowGone(app, id);
}

async function waitWindowGone(app, id, timeoutMs = 10_000) {
  const until = Date.now() + timeoutMs;
  while (visibleWindows(app).includes(id)) {
    if (Date.now() > until) throw new Error(`window ${id} is still open`);
    await sleep(100);
  }
}

function visibleWindows(app) {
  const result = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '.'], { env: app.env, encoding: 'utf8' });
  return result.stdout.split('\n').filter(Boolean);
}

/** The title of every visible native window: the main window and any dialog left open. */
export function windowTitles(app) {
  return visibleWindows(app).map((id) => {
    const result = spawnSync('xdotool', ['getwindowname', id], { env: app.env, encoding: 'utf8' });
    return result.stdout.trim();
  });
}

// --- screenshots and teardown ------------------------------------------------------------------

/**
 * Saves a picture as <artifacts>/e2e-b/<test>/<name>.png: the web view's own pixels, or with
 * `display` the whole X display, native dialogs included. The display can lag the page by a second
 * or more on a loaded machine, so pictures of the page alone come from the view.
 */
export function shooter(app, test) {
  const dir = join(artifactsDir(), 'e2e-b', test);
  mkdirSync(dir, { recursive: true });
  return async (name, { display = false } = {}) => {
    // Fades and transitions (the document block, a chosen badge's ring) should be over in the
    // picture; endless ones (the shimmer of a locked badge) never are.
    await app.session
      .waitUntil(
        `return document.getAnimations().every((a) => a.effect?.getTiming().iterations === Infinity || a.playState !== 'running');`,
        3_000,
      )
      .catch(() => {});
    await sleep(display ? 1_200 : 200);
    const file = join(dir, `${name}.png`);
    if (display) return saveDisplay(app, file);
    writeFileSync(file, await app.session.screenshot());
    return file;
  };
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
