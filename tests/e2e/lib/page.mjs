// Waiting for the page's elements through WebDriver, by a selector or a script, and saving the
// whole X display:
//
//   const field = await waitFor(session, '#vault-path-input');
//   await (await button(session, 'Save', { within: 'main' })).click();
//   await field.type(KEY.selectAll + KEY.backspace);

import { spawnSync } from 'node:child_process';

import { Element } from './webdriver.mjs';

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** WebDriver key codes for Element.type. Ctrl is pressed and released around the "a". */
export const KEY = { enter: '\uE007', escape: '\uE00C', backspace: '\uE003', selectAll: '\uE009a\uE009' };

// The element references are read whatever key the driver files them under, so these helpers do
// not depend on the client's own element key.
export function elementOf(session, ref) {
  if (!ref || typeof ref !== 'object') return null;
  const id = Object.values(ref)[0];
  return typeof id === 'string' ? new Element(session, id) : null;
}

/**
 * Polls a script (a function body) until it returns an element; returns that element. An element
 * the page removes while the driver is handing it over (React rendering it anew, a reload under
 * way) is stale: that poll found nothing.
 */
export async function waitElement(session, script, args, what, timeoutMs) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    let element = null;
    try {
      element = elementOf(session, await session.execute(script, ...args));
    } catch (error) {
      if (error?.error !== 'stale element reference') throw error;
    }
    if (element) return element;
    if (Date.now() > until) throw new Error(`no ${what} after ${timeoutMs} ms`);
    await sleep(100);
  }
}

/** Polls until an element matches `css`; returns it. */
export function waitFor(session, css, timeoutMs = 15_000) {
  return waitElement(session, 'return document.querySelector(arguments[0]);', [css], css, timeoutMs);
}

/** Waits for a button inside `within` whose trimmed text is `label` (or starts with it, with `prefix`). */
export function button(session, label, { prefix = false, within = 'body', timeoutMs = 15_000 } = {}) {
  return waitElement(
    session,
    `const [label, prefix, within] = arguments;
     const scope = document.querySelector(within);
     if (!scope) return null;
     return [...scope.querySelectorAll('button')].find((b) => {
       const text = b.textContent.trim();
       return prefix ? text.startsWith(label) : text === label;
     }) ?? null;`,
    [label, prefix, within],
    `button ${JSON.stringify(label)} in ${within}`,
    timeoutMs,
  );
}

/** Saves a PNG of the whole X display of `app` (native dialogs included) as `file`. */
export function saveDisplay(app, file) {
  const result = spawnSync('import', ['-window', 'root', file], { env: app.env, encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`import failed: ${result.stderr}`);
  return file;
}

/**
 * The computed style of the focused element once its transitions and animations have ended: the
 * value a transition is heading for rather than one on its way there. Returns { tag, [property]:
 * value } for the properties asked, or null when nothing but the page itself has the focus.
 */
export function focusedStyleAtRest(session, properties, timeoutMs = 5_000) {
  return session.executeAsync(
    `const [properties, timeoutMs, done] = arguments;
     const el = document.activeElement;
     if (!el || el === document.body) return done(null);
     const style = getComputedStyle(el);
     // Reading the style has started any transition the focus set off, so it is listed here.
     const running = el.getAnimations();
     let answered = false;
     const answer = () => {
       if (answered) return;
       answered = true;
       done({ tag: el.tagName, ...Object.fromEntries(properties.map((p) => [p, style[p]])) });
     };
     setTimeout(answer, timeoutMs);
     Promise.all(running.map((a) => a.finished.catch(() => null))).then(answer);`,
    properties,
    timeoutMs,
  );
}
