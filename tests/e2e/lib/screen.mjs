// What the screen tests do in the page on top of page.mjs: find, wait for and read elements, type,
// unlock and move between screens, choose a document and read its tree, and send a command
// through the page's bridge.
//
//   await unlock(app, { path, username, passphrase })           // from the screen as it is
//   await unlock(app, { path, username, passphrase }, { fresh: true })  // from a reloaded start
//   await typeInto(session, '#username-input', 'admin')          // key by key
//   await typeInto(session, 'main textarea', longText, { paste: true })  // one change of the value
//   await waitText(session, '[role="alert"]', 'Invalid passphrase')      // contains
//   await waitText(session, 'main p', 'Saved', { exact: true })
//   await waitGone(session, 'main textarea');  await waitGone(session, 'li', { text: 'sarah' })
//   await openConfigs(app, 'shop', 'production')                 // the tree of that document

import { APP_URL } from './harness.mjs';
import { button, elementOf, KEY, waitElement, waitFor } from './page.mjs';

/** The first element matching `css`, or null. */
export async function find(session, css) {
  const refs = await session.cmd('POST', '/elements', { using: 'css selector', value: css });
  return refs.length > 0 ? elementOf(session, refs[0]) : null;
}

/**
 * Polls until an element matching `css` shows `text`: contains it, or with `exact` is it (trimmed).
 * Returns the innermost such element.
 */
export function waitText(session, css, text, { exact = false, timeoutMs = 15_000 } = {}) {
  return waitElement(
    session,
    `const [css, text, exact] = arguments;
     const all = [...document.querySelectorAll(css)].filter((e) =>
       exact ? e.textContent.trim() === text : e.textContent.includes(text));
     return all.length ? all[all.length - 1] : null;`,
    [css, text, exact],
    `${css} with text ${JSON.stringify(text)}`,
    timeoutMs,
  );
}

/** Polls until nothing matches `css` (with `text`: nothing matching it contains that text). */
export function waitGone(session, css, { text = null, timeoutMs = 15_000 } = {}) {
  return session.waitUntil(
    `const [css, text] = arguments;
     return ![...document.querySelectorAll(css)].some((e) => text === null || e.textContent.includes(text));`,
    timeoutMs,
    css,
    text,
  );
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

export async function clickButton(session, label, options) {
  await (await button(session, label, options)).click();
}

/**
 * Replaces the text of a text box. Key by key (React sees real key events, so its state follows),
 * or with `paste` as one change of the whole value, the way an input method puts it: React sees
 * that as typing too, and a text of a thousand characters does not cost seconds.
 */
export async function typeInto(session, css, text, { paste = false } = {}) {
  if (paste) {
    await session.execute(
      `const [css, text] = arguments;
       const box = document.querySelector(css);
       const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(box), 'value').set;
       box.focus();
       setter.call(box, text);
       box.dispatchEvent(new Event('input', { bubbles: true }));`,
      css,
      text,
    );
    return null;
  }
  const field = await waitFor(session, css);
  await field.click();
  await field.type(KEY.selectAll + KEY.backspace);
  if (text !== '') await field.type(text);
  return field;
}

/** The trimmed text of the first element matching `css`, or null. */
export function textOf(session, css) {
  return session.execute('const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null;', css);
}

/** The trimmed texts of every element matching `css`. */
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
 * Unlocks through the unlock screen and waits for the dashboard. From the screen as it is: the
 * select panel, or unlock mode with the recent vault filled in. With `fresh`, from a locked start
 * with no remembered vault or export folder (a reload, as a new run of the program would begin).
 */
export async function unlock(app, { path, username, passphrase }, { fresh = false } = {}) {
  const { session } = app;
  if (fresh) {
    await session.execute(`localStorage.removeItem('tarnwick:recent-vault'); localStorage.removeItem('tarnwick:export-paths');`);
    await session.navigate(`${APP_URL}/`);
    await app.waitForPage();
  }
  const inUnlockMode = await session.execute(`return document.getElementById('passphrase-input') !== null;`);
  if (!inUnlockMode) await openVaultForm(app, path);
  await typeInto(session, '#username-input', username);
  await typeInto(session, '#passphrase-input', passphrase + KEY.enter);
  await session.waitUntil(
    `return location.pathname === '/dashboard' && document.querySelector('nav[aria-label="Main"]') !== null &&
            document.querySelector('header h1')?.textContent.includes('Dashboard') === true;`,
    20_000,
  );
}

/** Clicks a navigation entry and waits for its screen's title. */
export async function navigate(app, label, title = label) {
  await clickButton(app.session, label);
  await waitText(app.session, 'header h1', title);
}

/** Goes to the configs screen through the navigation and chooses a project (and an environment). */
export async function openConfigs(app, project, environment) {
  const page = app.session;
  await clickButton(page, 'Configs', { within: 'nav[aria-label="Main"]' });
  await page.waitUntil(`return location.pathname === '/configs'`);
  await clickButton(page, project, { within: 'main' });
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

/** The CSS selector of the tree row of a key path (the root is the empty path). */
export function node(keyPath) {
  return `[data-keypath=${JSON.stringify(keyPath)}]`;
}

/** The leaf actions and container buttons of a key path, by their titles. */
export function action(keyPath, title) {
  return `${node(keyPath)} > div button[title=${JSON.stringify(title)}]`;
}

/**
 * A tree row's action, as a person reaches it: the pointer moves onto the row, which brings its
 * actions, then the button of that title is waited for.
 */
export async function rowAction(session, keyPath, title) {
  await (await waitFor(session, `${node(keyPath)} > div`)).hover();
  return waitFor(session, action(keyPath, title));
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
