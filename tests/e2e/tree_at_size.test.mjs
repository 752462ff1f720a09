// The document tree at real size in the real window: a document of 5,000 properties puts only the
// rows in view into the page, scrolls through all of them, and an edit deep down keeps the pane
// where the user left it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startApp } from './lib/harness.mjs';
import { KEY, waitFor } from './lib/page.mjs';
import { node, openConfigs, rowAction, typeInto, unlock, waitText } from './lib/screen.mjs';
import { shooter } from './lib/shots.mjs';
import { prepareVault, readVault } from './lib/vaults.mjs';
import { stopApp } from './lib/windows.mjs';

const ADMIN = { username: 'admin', passphrase: 'correct horse battery' };
const ROWS = 1 + 50 * 101; // the root, 50 open sections, 100 leaves each

function largeDocument() {
  const doc = {};
  for (let s = 0; s < 50; s += 1) {
    const section = {};
    for (let k = 0; k < 100; k += 1) section[`key${String(k).padStart(3, '0')}`] = `value-${s}-${k}`;
    doc[`section${String(s).padStart(2, '0')}`] = section;
  }
  return doc;
}

let app;
let vault;
before(async () => {
  app = await startApp();
  vault = app.tempDir('vault');
  prepareVault(vault, { admin: ADMIN, configs: [{ project: 'big', environment: 'production', data: largeDocument() }] });
  await unlock(app, { path: vault, ...ADMIN }, { fresh: true });
  await openConfigs(app, 'big', 'production');
});
after(async () => {
  await stopApp(app);
});

/** The tree's scroll pane: its position, height and the key paths of the rows in the page. */
function pane(session) {
  return session.execute(
    `const tree = document.querySelector('[data-keypath]').parentElement;
     let pane = tree.parentElement;
     while (pane && !/(auto|scroll)/.test(getComputedStyle(pane).overflowY)) pane = pane.parentElement;
     const rows = [...tree.querySelectorAll('[data-keypath]')];
     const top = pane.getBoundingClientRect().top;
     const inView = rows.filter((r) => { const b = r.getBoundingClientRect(); return b.bottom > top && b.top < top + pane.clientHeight; });
     return { scrollTop: pane.scrollTop, scrollHeight: pane.scrollHeight, clientHeight: pane.clientHeight,
              rows: rows.length, inView: inView.map((r) => r.dataset.keypath) };`,
  );
}

function scrollPane(session, top) {
  return session.execute(
    `const tree = document.querySelector('[data-keypath]').parentElement;
     let pane = tree.parentElement;
     while (pane && !/(auto|scroll)/.test(getComputedStyle(pane).overflowY)) pane = pane.parentElement;
     pane.scrollTop = arguments[0];`,
    top,
  );
}

test('only the rows in view are in the page, and scrolling reaches the last', async () => {
  const page = app.session;
  const shot = (name) => shooter('tree-at-size')(app, name);
  const start = await pane(page);
  assert.ok(start.rows < 200, `${start.rows} rows in the page`);
  assert.deepEqual(start.inView.slice(0, 3), ['', 'section00', 'section00:key000']);
  // The pane is as tall as every row would make it.
  assert.ok(start.scrollHeight >= ROWS * 28, `scroll height ${start.scrollHeight}`);
  await shot('top');

  await scrollPane(page, start.scrollHeight);
  await page.waitUntil(`return document.querySelector(arguments[0]) !== null;`, 10_000, node('section49:key099'));
  const end = await pane(page);
  assert.ok(end.rows < 200, `${end.rows} rows at the end`);
  assert.equal(end.inView.at(-1), 'section49:key099');
  assert.equal(await page.execute(`return document.querySelector(arguments[0]) === null;`, node('section00:key000')), true);
  await shot('bottom');
});

test('an edit deep in the document keeps the scroll position and the rows in view', async () => {
  const page = app.session;
  const shot = (name) => shooter('tree-at-size')(app, name);
  // Section 30 begins at row 1 + 30 × 101.
  await scrollPane(page, (1 + 30 * 101) * 28);
  await page.waitUntil(`return document.querySelector(arguments[0]) !== null;`, 10_000, node('section30:key005'));
  const before = await pane(page);
  assert.ok(before.inView.includes('section30:key005'), JSON.stringify(before.inView));

  await (await rowAction(page, 'section30:key005', 'Edit value')).click();
  const box = await waitFor(page, `${node('section30:key005')} input`);
  assert.equal(await page.execute('return document.activeElement === arguments[0];', box), true);
  await typeInto(page, `${node('section30:key005')} input`, 'changed deep down');
  await box.type(KEY.enter);
  await waitText(page, `${node('section30:key005')} span[title]`, '"changed deep down"');

  const afterEdit = await pane(page);
  assert.equal(afterEdit.scrollTop, before.scrollTop);
  assert.deepEqual(afterEdit.inView, before.inView);
  await shot('edited');

  const stored = readVault(vault, ADMIN, [['big', 'production']]).configs['big/production'];
  assert.equal(stored.data.section30.key005, 'changed deep down');
  assert.equal(stored.property_count, 5000);
});

test('the filter marks rows as they scroll into view, opening and hiding nothing', async () => {
  const page = app.session;
  await typeInto(page, 'input[placeholder="Filter properties..."]', 'key099');
  await scrollPane(page, (1 + 41 * 101) * 28);
  await page.waitUntil(`return document.querySelector(arguments[0] + ' [data-marked="true"]') !== null;`, 10_000, node('section40:key099'));
  const marked = await page.execute(
    `return [...document.querySelectorAll('[data-marked="true"]')].map((m) => m.closest('[data-keypath]').dataset.keypath);`,
  );
  assert.ok(marked.length > 0 && marked.every((p) => p.endsWith(':key099')), JSON.stringify(marked));
  const now = await pane(page);
  assert.ok(now.scrollHeight >= ROWS * 28);
  await shooter('tree-at-size')(app, 'filtered');
});
