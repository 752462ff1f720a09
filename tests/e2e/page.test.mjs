// The embedded page: served from memory with its policy, its stylesheet and the stored theme.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { APP_URL, startApp } from './lib/harness.mjs';

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.stop();
});

const backgroundOfBody = `return getComputedStyle(document.body).backgroundColor`;

test('renders with its stylesheet in the dark variant on a first start', async () => {
  const sheets = await app.session.execute(`return document.styleSheets.length`);
  assert.ok(sheets >= 1);
  assert.equal(await app.session.execute(backgroundOfBody), 'rgb(10, 25, 41)');
  const font = await app.session.execute(`return getComputedStyle(document.body).fontFamily`);
  assert.match(font, /DM Sans/);
  assert.deepEqual(await app.session.execute(`return [...document.documentElement.classList]`), ['dark']);
});

test('the stored theme applies from the first frame after a reload', async () => {
  await app.session.execute(`localStorage.setItem('tarnwick:theme', 'light')`);
  await app.session.refresh();
  await app.waitForPage();
  const classes = await app.session.execute(`return [...document.documentElement.classList].sort()`);
  assert.deepEqual(classes, ['dark', 'light']);
  assert.equal(await app.session.execute(backgroundOfBody), 'rgb(255, 255, 255)');
  await app.viewScreenshot('page-light');
  await app.session.execute(`localStorage.removeItem('tarnwick:theme')`);
  await app.session.refresh();
  await app.waitForPage();
});

test('a reload on a route of the page serves the page', async () => {
  for (const route of ['/dashboard', '/configs/some/deeper/path', '/assets/index-missing.js']) {
    await app.session.navigate(APP_URL + route);
    await app.waitForPage();
    assert.equal(await app.session.url(), APP_URL + route);
    assert.equal(await app.session.title(), 'Tarnwick');
  }
  await app.session.navigate(APP_URL + '/');
  await app.waitForPage();
});

test('the page carries the policy with one hash per script asset', async () => {
  const policy = await app.session.executeAsync(
    `const done = arguments[0];
     fetch('/index.html').then((r) => done(r.headers.get('content-security-policy')), (e) => done('failed: ' + e));`,
  );
  assert.match(policy, /^default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+$/);
  const dist = process.env.TARNWICK_WEB_DIST;
  if (dist) {
    // One expression per script, from its bytes, in the order of the paths with letters folded.
    const scripts = readdirSync(join(dist, 'assets'))
      .filter((name) => name.endsWith('.js'))
      .map((name) => `/assets/${name}`)
      .sort((a, b) => (a.toUpperCase() < b.toUpperCase() ? -1 : a.toUpperCase() > b.toUpperCase() ? 1 : 0));
    const expected = scripts.map(
      (path) => `'sha256-${createHash('sha256').update(readFileSync(join(dist, path))).digest('base64')}'`,
    );
    assert.deepEqual(policy.match(/'sha256-[^']+'/g), expected);
  }
  assert.doesNotMatch(policy, /https?:/);
});

test('an inline script without a hash does not run', async () => {
  const result = await app.session.executeAsync(
    `const done = arguments[0];
     let violation = null;
     document.addEventListener('securitypolicyviolation', (e) => { violation = e.violatedDirective; }, { once: true });
     const script = document.createElement('script');
     script.textContent = 'window.__inlineRan = true;';
     document.head.appendChild(script);
     setTimeout(() => done({ ran: window.__inlineRan === true, violation }), 200);`,
  );
  assert.equal(result.ran, false);
  assert.match(result.violation ?? '', /script-src/);
});

test('the window does not leave the application', async () => {
  const before = await app.session.url();
  const opened = await app.session.execute(`return window.open('https://example.com/') === null`);
  assert.equal(opened, true);
  await app.session.execute(`location.href = 'https://example.com/'`);
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal(await app.session.url(), before);
  await app.session.execute(`location.href = 'file:///etc/passwd'`);
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal(await app.session.url(), before);
});

test('clipboard writes succeed outside a user gesture', async () => {
  // The page copies after dialogs and replies, long after the click that asked for it.
  const result = await app.session.executeAsync(
    `const done = arguments[0];
     setTimeout(() => navigator.clipboard.writeText('copied').then(() => done('ok'), (e) => done(String(e))), 1200);`,
  );
  assert.equal(result, 'ok');
});
