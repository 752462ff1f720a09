// The configs screen and its document tree in the real window, on real vault folders: choosing a
// document, the filter, property edits and deletions behind the native question, Advanced Edit,
// export through the save dialog and the quick download, deleting an environment, and what each
// role is offered. What the screen did is checked in the vault itself, through the command layer.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startApp } from './lib/harness.mjs';
import { button, KEY, sleep, waitFor } from './lib/page.mjs';
import {
  chooseEnvironment,
  invokeText,
  node,
  openConfigs,
  rowAction,
  textOf,
  titled,
  treeRows,
  typeInto,
  unlock,
  waitGone,
  waitText,
} from './lib/screen.mjs';
import { shooter } from './lib/shots.mjs';
import { driverBinary, prepareVault, readVault, runDriver } from './lib/vaults.mjs';
import { answerQuestion, cancelDialog, saveAs, stopApp, windowTitles } from './lib/windows.mjs';

const ADMIN = { username: 'admin', passphrase: 'correct horse battery' };

// Eight properties: a nested object three levels deep, an array, a string holding a quotation
// mark, a boolean and null.
const SHOP = {
  database: { host: 'db.internal', port: 5432, pool: { min: 1, max: 10 } },
  name: 'shop "main"',
  servers: ['alpha', 'beta'],
  debug: false,
  region: null,
};

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await stopApp(app);
});

/** A new vault folder written by the command layer, unlocked in the window by its admin. */
async function openVault(name, configs) {
  const path = app.tempDir(name);
  prepareVault(path, { admin: ADMIN, configs });
  await unlock(app, { path, ...ADMIN }, { fresh: true });
  return path;
}

/**
 * The document as the window's native session reads it now. With `text`, the reply is parsed here
 * from its JSON text, so its members keep the order in which the page receives them.
 */
async function stored(project, environment, { text = false } = {}) {
  const args = { project, environment };
  const answer = text ? await invokeText(app, 'get_config', args) : await app.invoke('get_config', args);
  assert.ok('ok' in answer, `get_config ${project}/${environment}: ${JSON.stringify(answer)}`);
  return answer.ok;
}

function propertiesLine() {
  return app.session.execute(
    `const line = [...document.querySelectorAll('main span')].find((s) => /^\\d+ properties$/.test(s.textContent.trim()));
     return line ? line.textContent.trim() : null;`,
  );
}

function toast() {
  return textOf(app.session, 'main [role="status"]:not([aria-label])');
}

async function editLeaf(keyPath, typed, { expectPrefill } = {}) {
  const page = app.session;
  await (await rowAction(page, keyPath, 'Edit value')).click();
  const box = await waitFor(page, `${node(keyPath)} input`);
  if (expectPrefill !== undefined) assert.equal(await box.property('value'), expectPrefill, `prefill of ${keyPath}`);
  // The box takes the keyboard focus at once.
  await page.waitUntil('return document.activeElement === document.querySelector(arguments[0])', 5_000, `${node(keyPath)} input`);
  await box.type(KEY.selectAll + typed + KEY.enter);
  await waitGone(page, `${node(keyPath)} input`);
}

async function leafText(keyPath) {
  return textOf(app.session, `${node(keyPath)} span[title]`);
}

test('choosing a project and an environment shows its tree; the filter marks key paths', async () => {
  const shot = shooter('choose-filter');
  await openVault('choose', [
    { project: 'shop', environment: 'production', data: SHOP },
    { project: 'shop', environment: 'staging', data: { feature: { beta: true } } },
    { project: 'shop', environment: 'dev', data: { one: 1 } },
    { project: 'billing', environment: 'uat', data: { a: 'b' } },
  ]);
  const page = app.session;

  await (await button(page, 'Configs', { within: 'nav[aria-label="Main"]' })).click();
  await waitText(page, 'main p', 'Select a project and environment to view configs', { exact: true });
  const projects = await page.execute(`return [...document.querySelectorAll('main button[aria-pressed]')].map((b) => b.textContent.trim())`);
  assert.deepEqual(projects, ['shop', 'billing']);

  await openConfigs(app, 'shop');
  // Badges in the screen's environment order, each with the count of the session's list; the
  // prompt stays until an environment is chosen too.
  await waitFor(page, 'main button.capitalize');
  const badges = await page.execute(`return [...document.querySelectorAll('main button.capitalize')].map((b) => b.textContent.trim())`);
  assert.deepEqual(badges, ['dev(1)', 'staging(1)', 'production(8)']);
  assert.equal(await textOf(page, 'main p'), 'Select a project and environment to view configs');
  assert.equal(await page.execute('return location.search'), '?project=shop');

  await chooseEnvironment(app, 'production');
  assert.equal(await page.execute('return location.search'), '?project=shop&env=production');
  assert.equal(await propertiesLine(), '8 properties');

  // The root and its members start open, everything deeper closed; values as the page shows them.
  const rows = await treeRows(page);
  const byPath = Object.fromEntries(rows.map((r) => [r.path, r]));
  assert.deepEqual(
    rows.map((r) => r.path),
    // Members come in the reply's order, which the native side sorts by key.
    ['', 'database', 'database:host', 'database:pool', 'database:port', 'debug', 'name', 'region', 'servers', 'servers:0', 'servers:1'],
  );
  assert.equal(byPath[''].open, true);
  assert.equal(byPath.database.open, true);
  assert.equal(byPath['database:pool'].open, false);
  assert.equal(byPath.servers.open, true);
  assert.equal(byPath.name.value, '"shop "main""');
  assert.equal(byPath['database:port'].value, '5432');
  assert.equal(byPath.region.value, 'null');
  assert.equal(byPath.debug.value, 'false');
  assert.equal(await textOf(page, `${node('servers')} > div`), 'servers[2]');
  assert.equal(await textOf(page, `${node('database:pool')} > div`), 'pool{2}');
  await shot(app, 'tree');

  const filter = await waitFor(page, 'main input[placeholder="Filter properties..."]');
  const marked = async () => (await treeRows(page)).filter((r) => r.marked).map((r) => r.path);
  await filter.type('host');
  await page.waitUntil(`return document.querySelector('[data-marked="true"]') !== null`);
  assert.deepEqual(await marked(), ['database:host']);

  // Letter case is ignored, and a container's key path marks everything below it; nothing is
  // hidden and the closed pool stays closed.
  await filter.type(KEY.selectAll + 'DATABASE');
  await page.waitUntil(`return document.querySelectorAll('[data-marked="true"]').length === 4`);
  assert.deepEqual(await marked(), ['database', 'database:host', 'database:pool', 'database:port']);
  const filtered = await treeRows(page);
  assert.equal(filtered.length, rows.length);
  assert.equal(filtered.find((r) => r.path === 'database:pool').open, false);
  await shot(app, 'filtered');
});

test('a leaf edit sends the typed text and the stored value takes the type the text reads as', async () => {
  const path = await openVault('edit', [{ project: 'shop', environment: 'production', data: SHOP }]);
  const page = app.session;
  await openConfigs(app, 'shop', 'production');

  // Open the pool branch: edits must leave the open and closed branches as they are.
  await (await waitFor(page, `${node('database:pool')} > div`)).click();
  await waitFor(page, node('database:pool:max'));

  await editLeaf('database:port', '5433', { expectPrefill: '5432' });
  await page.waitUntil(`return document.querySelector(arguments[0])?.textContent === '5433'`, 10_000, `${node('database:port')} span[title]`);
  assert.equal((await stored('shop', 'production')).data.database.port, 5433);

  // Text that is no JSON value is stored as the string typed.
  await editLeaf('database:host', 'replica.internal', { expectPrefill: 'db.internal' });
  await page.waitUntil(`return document.querySelector(arguments[0])?.textContent === '"replica.internal"'`, 10_000, `${node('database:host')} span[title]`);
  assert.equal((await stored('shop', 'production')).data.database.host, 'replica.internal');

  // A string is offered without its quotation marks; digits in quotation marks stay a string.
  await editLeaf('name', '"8080"', { expectPrefill: 'shop "main"' });
  await page.waitUntil(`return document.querySelector(arguments[0])?.textContent === '"8080"'`, 10_000, `${node('name')} span[title]`);
  assert.equal((await stored('shop', 'production')).data.name, '8080');

  // Object text becomes an object, shown as a branch of its own.
  await editLeaf('region', '{"zone": "eu-1", "replicas": [1, 2]}', { expectPrefill: 'null' });
  await waitFor(page, node('region:zone'));
  assert.equal(await textOf(page, `${node('region')} > div`), 'region{2}');
  assert.deepEqual((await stored('shop', 'production')).data.region, { replicas: [1, 2], zone: 'eu-1' });

  // Escape drops the typed text: nothing is sent, the old value stays.
  const before = await stored('shop', 'production');
  await (await rowAction(page, 'debug', 'Edit value')).click();
  const box = await waitFor(page, `${node('debug')} input`);
  assert.equal(await box.property('value'), 'false');
  await box.type(KEY.selectAll + 'true' + KEY.escape);
  await waitGone(page, `${node('debug')} input`);
  assert.equal(await leafText('debug'), 'false');
  await sleep(300);
  assert.equal((await stored('shop', 'production')).updated_at, before.updated_at);

  const rows = Object.fromEntries((await treeRows(page)).map((r) => [r.path, r]));
  assert.equal(rows['database:pool'].open, true);
  assert.equal(rows.database.open, true);
  assert.equal(await page.execute(`return document.querySelector('main [role="alert"]')`), null);

  // What the folder holds, read by a session of its own.
  const { configs } = readVault(path, ADMIN, [['shop', 'production']]);
  assert.deepEqual(configs['shop/production'].data, {
    database: { host: 'replica.internal', port: 5433, pool: { max: 10, min: 1 } },
    debug: false,
    name: '8080',
    region: { replicas: [1, 2], zone: 'eu-1' },
    servers: ['alpha', 'beta'],
  });
});

test('deleting a leaf or a branch asks first, and only the confirming answer deletes', async () => {
  const shot = shooter('delete-property');
  const path = await openVault('delete', [{ project: 'shop', environment: 'production', data: SHOP }]);
  const page = app.session;
  await openConfigs(app, 'shop', 'production');
  await (await waitFor(page, `${node('database:pool')} > div`)).click();
  await waitFor(page, node('database:pool:max'));
  const original = await stored('shop', 'production');

  const cases = [
    { name: 'leaf, No', keyPath: 'database:pool:max', title: 'Delete property', answer: 'no' },
    { name: 'branch, dismissed', keyPath: 'database', title: 'Remove database and all its children', answer: 'dismiss' },
  ];
  for (const c of cases) {
    await (await rowAction(page, c.keyPath, c.title)).click();
    await app.waitForWindow('Remove property');
    if (c.answer === 'no') await shot(app, 'question', { display: true });
    await answerQuestion(app, 'Remove property', c.answer);
    await sleep(300);
    assert.ok(await page.execute('return document.querySelector(arguments[0]) !== null', node(c.keyPath)), c.name);
    assert.equal((await stored('shop', 'production')).updated_at, original.updated_at, `${c.name}: nothing sent`);
  }

  // A leaf three levels deep: the branches above it stay open.
  await (await rowAction(page, 'database:pool:max', 'Delete property')).click();
  await answerQuestion(app, 'Remove property', 'yes');
  await waitGone(page, node('database:pool:max'));
  assert.equal(await propertiesLine(), '7 properties');
  const rows = Object.fromEntries((await treeRows(page)).map((r) => [r.path, r]));
  assert.equal(rows['database:pool'].open, true);
  assert.equal(rows.database.open, true);
  assert.deepEqual((await stored('shop', 'production')).data.database.pool, { min: 1 });

  // A branch goes with everything below it.
  await (await rowAction(page, 'database', 'Remove database and all its children')).click();
  await answerQuestion(app, 'Remove property', 'yes');
  await waitGone(page, node('database'));
  assert.equal(await propertiesLine(), '4 properties');
  await shot(app, 'after-deletes');

  const { configs } = readVault(path, ADMIN, [['shop', 'production']]);
  assert.deepEqual(configs['shop/production'].data, { debug: false, name: 'shop "main"', region: null, servers: ['alpha', 'beta'] });
  assert.equal(configs['shop/production'].property_count, 4);
});

test('Advanced Edit replaces the whole document and refuses text that is not an object', async () => {
  const shot = shooter('advanced-edit');
  const path = await openVault('advanced', [{ project: 'shop', environment: 'production', data: SHOP }]);
  const page = app.session;
  await openConfigs(app, 'shop', 'production');
  const original = await stored('shop', 'production', { text: true });

  await (await titled(page, 'Advanced edit — replace the whole config at once')).click();
  const editor = await waitFor(page, 'main textarea[aria-label="Config JSON"]');
  assert.equal(await editor.property('value'), JSON.stringify(original.data, null, 2));
  assert.equal(
    await page.execute(`return [...document.querySelectorAll('main p')].map((p) => p.textContent).find((t) => t.startsWith('Tip:'))`),
    'Tip: the root must be a JSON object. Changes apply to shop / production.',
  );
  // Advanced is offered only while the editor is closed.
  assert.equal(await page.execute(`return document.querySelector('[title^="Advanced edit"]')`), null);
  await shot(app, 'editor');

  // 127 levels: the page parses it, the vault cannot store it one level deeper.
  let deep = '1';
  for (let i = 0; i < 127; i++) deep = `{"a":${deep}}`;
  const refusals = [
    { name: 'an array', text: '[1, 2]', error: (e) => e === 'Top-level must be a JSON object' },
    { name: 'a number', text: '42', error: (e) => e === 'Top-level must be a JSON object' },
    { name: 'text that does not parse', text: '{"a": 1,', error: (e) => e.startsWith('Invalid JSON: ') && e.length > 14 },
    { name: 'too deep for the vault', text: deep, error: (e) => e === 'Serialization error: recursion limit exceeded' },
  ];
  for (const r of refusals) {
    if (r.text.length > 100) await typeInto(page, 'main textarea', r.text, { paste: true });
    else await editor.type(KEY.selectAll + r.text);
    await (await button(page, 'Save', { within: 'main' })).click();
    const error = await page.waitUntil(
      `const e = document.querySelector('main textarea')?.parentElement.querySelector('[role="alert"]');
       return e && !document.querySelector('main button[disabled]') ? e.textContent : null;`,
      10_000,
    );
    assert.ok(r.error(error), `${r.name}: ${error}`);
    assert.equal((await stored('shop', 'production')).updated_at, original.updated_at, `${r.name}: nothing stored`);
    if (r.name === 'an array') await shot(app, 'refused');
  }

  // Cancel closes the editor and keeps the document.
  await (await button(page, 'Cancel', { within: 'main' })).click();
  await waitGone(page, 'main textarea');
  await waitFor(page, node('database:host'));

  const replacement = { service: { url: 'https://api.example', retries: 3 }, enabled: true, tags: ['a', 'b'] };
  await (await titled(page, 'Advanced edit — replace the whole config at once')).click();
  const again = await waitFor(page, 'main textarea[aria-label="Config JSON"]');
  assert.equal(await again.property('value'), JSON.stringify(original.data, null, 2), 'the editor starts from the document');
  await again.type(KEY.selectAll + JSON.stringify(replacement, null, 1));
  await (await button(page, 'Save', { within: 'main' })).click();
  await waitGone(page, 'main textarea');
  // The tree is built anew from the reply: the new members, first two levels open.
  await waitFor(page, node('service:url'));
  assert.equal(await page.execute('return document.querySelector(arguments[0])', node('database')), null);
  assert.equal(await propertiesLine(), '4 properties');
  assert.equal((await treeRows(page)).find((r) => r.path === 'service').open, true);
  await shot(app, 'saved');

  const { configs } = readVault(path, ADMIN, [['shop', 'production']]);
  assert.deepEqual(configs['shop/production'].data, replacement);
  assert.equal(configs['shop/production'].property_count, 4);
});

test('Export writes the chosen file; Download then writes into that folder without asking', async () => {
  const shot = shooter('export-download');
  const dev = { feature: { flags: ['x'] }, url: 'http://localhost:3000' };
  await openVault('export', [
    { project: 'shop', environment: 'production', data: SHOP },
    { project: 'shop', environment: 'dev', data: dev },
  ]);
  const page = app.session;
  const out = app.tempDir('exports');
  await openConfigs(app, 'shop', 'production');
  const production = await stored('shop', 'production', { text: true });

  // No remembered folder: Download asks for a place; cancelling writes nothing and says nothing.
  await (await titled(page, 'Download — pick a save location on first use')).click();
  await cancelDialog(app, 'Save File');
  await sleep(300);
  assert.equal(await toast(), null);
  assert.deepEqual(readdirSync(out), []);
  assert.equal(await page.execute(`return localStorage.getItem('tarnwick:export-paths')`), null);

  const exported = join(out, 'exported-production.json');
  await (await titled(page, 'Export — choose folder and filename')).click();
  await app.waitForWindow('Save File');
  await shot(app, 'save-dialog', { display: true });
  await saveAs(app, exported);
  await waitText(page, 'main [role="status"]:not([aria-label])', `Exported to ${exported}`, { exact: true });
  // The document alone, two blanks per level, members in the reply's order, no final line break.
  assert.equal(readFileSync(exported, 'utf8'), JSON.stringify(production.data, null, 2));
  assert.deepEqual(JSON.parse(await page.execute(`return localStorage.getItem('tarnwick:export-paths')`)), { shop: out });
  await titled(page, `Download (quick save to ${out})`);
  await shot(app, 'exported');

  // Export again: the dialog starts in the remembered folder with the environment's file name.
  await (await titled(page, 'Export — choose folder and filename')).click();
  await app.waitForWindow('Save File');
  app.xdotool('key', 'Return');
  const suggested = join(out, 'appsettings.production.json');
  await waitText(page, 'main [role="status"]:not([aria-label])', `Exported to ${suggested}`, { exact: true });
  assert.equal(readFileSync(suggested, 'utf8'), JSON.stringify(production.data, null, 2));

  // Another environment of the project: the quick download replaces a file of its name, no dialog.
  const quick = join(out, 'appsettings.dev.json');
  writeFileSync(quick, 'stale');
  await chooseEnvironment(app, 'dev');
  const devView = await stored('shop', 'dev', { text: true });
  await (await titled(page, `Download (quick save to ${out})`)).click();
  await waitText(page, 'main [role="status"]:not([aria-label])', `Downloaded to ${quick}`, { exact: true });
  assert.equal(readFileSync(quick, 'utf8'), JSON.stringify(devView.data, null, 2));
  assert.deepEqual(windowTitles(app), ['Tarnwick']);
  assert.deepEqual(readdirSync(out).sort(), ['appsettings.dev.json', 'appsettings.production.json', 'exported-production.json']);
  await shot(app, 'downloaded');
});

test('integers beyond 2^53 keep every digit in the tree, the exported file and an unchanged Advanced Edit save', async () => {
  const shot = shooter('big-integers');
  // Node's JSON.stringify cannot write these numbers, so the document goes to the vault as text.
  const documentText = '{"id":9007199254740993,"limits":{"max":18446744073709551615,"min":-9223372036854775808},"ratio":0.5}';
  const indented =
    '{\n  "id": 9007199254740993,\n  "limits": {\n    "max": 18446744073709551615,\n    "min": -9223372036854775808\n  },\n  "ratio": 0.5\n}';
  const path = app.tempDir('big-integers');
  const answers = runDriver([
    { cmd: 'init_vault', args: { vaultPath: path, ...ADMIN } },
    { cmd: 'store_config', args: { project: 'ids', environment: 'production', jsonContent: documentText } },
  ]);
  answers.forEach((answer) => assert.ok('ok' in answer, JSON.stringify(answer)));
  // The stored document as a new session reads it from disk, as the reply's own text (parsing it
  // here would round the numbers).
  const storedLine = () => {
    const input = [
      { cmd: 'unlock_vault', args: { vaultPath: path, ...ADMIN } },
      { cmd: 'get_config', args: { project: 'ids', environment: 'production' } },
    ].map((r) => JSON.stringify(r)).join('\n') + '\n';
    const result = spawnSync(driverBinary(), [], { input, encoding: 'utf8', timeout: 60_000 });
    assert.equal(result.status, 0, result.stderr);
    return result.stdout.trim().split('\n')[1];
  };
  const before = storedLine();
  assert.ok(before.includes(`"data":${documentText}`), before);

  await unlock(app, { path, ...ADMIN }, { fresh: true });
  const page = app.session;
  await openConfigs(app, 'ids', 'production');
  assert.equal(await leafText('id'), '9007199254740993');
  assert.equal(await leafText('limits:max'), '18446744073709551615');
  assert.equal(await leafText('limits:min'), '-9223372036854775808');
  await shot(app, 'tree');

  const exported = join(app.tempDir('big-exports'), 'ids.json');
  await (await titled(page, 'Export — choose folder and filename')).click();
  await saveAs(app, exported);
  await waitText(page, 'main [role="status"]:not([aria-label])', `Exported to ${exported}`, { exact: true });
  assert.equal(readFileSync(exported, 'utf8'), indented);

  await (await titled(page, 'Advanced edit — replace the whole config at once')).click();
  const editor = await waitFor(page, 'main textarea[aria-label="Config JSON"]');
  assert.equal(await editor.property('value'), indented);
  await (await button(page, 'Save', { within: 'main' })).click();
  await waitGone(page, 'main textarea');
  await waitFor(page, node('limits:max'));
  assert.equal(await leafText('id'), '9007199254740993');
  const after = storedLine();
  assert.notEqual(JSON.parse(after).ok.updated_at, JSON.parse(before).ok.updated_at, 'the save reached the vault');
  assert.ok(after.includes(`"data":${documentText}`), after);
});

test('deleting an environment asks first, then updates the project list', async () => {
  const shot = shooter('delete-environment');
  const path = await openVault('environments', [
    { project: 'shop', environment: 'production', data: SHOP },
    { project: 'shop', environment: 'staging', data: { only: 'staging' } },
    { project: 'solo', environment: 'dev', data: { only: 'dev' } },
  ]);
  const page = app.session;
  await openConfigs(app, 'shop', 'staging');
  const trash = 'Delete entire "staging" config — cannot be undone';

  await (await titled(page, trash)).click();
  await app.waitForWindow('Delete environment');
  await shot(app, 'question', { display: true });
  await answerQuestion(app, 'Delete environment', 'no');
  await sleep(300);
  assert.ok(await page.execute('return document.querySelector(arguments[0]) !== null', node('only')));
  assert.ok('ok' in (await app.invoke('get_config', { project: 'shop', environment: 'staging' })));

  await (await titled(page, trash)).click();
  await answerQuestion(app, 'Delete environment', 'yes');
  await waitText(page, 'main [role="status"]:not([aria-label])', 'Deleted shop / staging', { exact: true });
  await waitGone(page, node(''));
  assert.equal(await page.execute('return location.search'), '?project=shop');
  const badges = await page.execute(`return [...document.querySelectorAll('main button.capitalize')].map((b) => b.textContent.trim())`);
  assert.deepEqual(badges, ['production(8)']);
  assert.equal(await textOf(page, 'main p'), 'Select a project and environment to view configs');
  await shot(app, 'deleted');

  // The only environment of a project: its button goes with it.
  await openConfigs(app, 'solo', 'dev');
  await (await titled(page, 'Delete entire "dev" config — cannot be undone')).click();
  await answerQuestion(app, 'Delete environment', 'yes');
  await waitText(page, 'main [role="status"]:not([aria-label])', 'Deleted solo / dev', { exact: true });
  await page.waitUntil(`return ![...document.querySelectorAll('main button[aria-pressed]')].some((b) => b.textContent.trim() === 'solo')`);
  assert.equal(await page.execute(`return document.querySelector('main button.capitalize')`), null);

  const vault = readVault(path, ADMIN, [['shop', 'staging'], ['shop', 'production']]);
  assert.deepEqual(
    vault.session.projects.map((p) => [p.name, p.environments.map((e) => e.name)]),
    [['shop', ['production']]],
  );
  assert.match(vault.configs['shop/staging'].err, /^Config not found: /);
  assert.deepEqual(vault.configs['shop/production'].data.servers, ['alpha', 'beta']);
});

test('each role is offered only what it may do', async () => {
  const users = [
    { username: 'ed', role: 'editor', passphrase: 'editor passphrase' },
    { username: 'vic', role: 'viewer', passphrase: 'viewer passphrase' },
    { username: 'dee', role: 'developer', passphrase: 'developer passphrase' },
  ];
  const configs = [
    { project: 'shop', environment: 'production', data: SHOP },
    { project: 'shop', environment: 'uat', data: { feature: { beta: true } } },
  ];
  // Deleting an environment is the admin's alone (offered to him in the test above).
  const cases = [
    { who: users[0], locked: [], edit: true },
    { who: users[1], locked: [], edit: false },
    { who: users[2], locked: ['production'], edit: false },
  ];
  const shot = shooter('roles');
  const path = app.tempDir('roles');
  prepareVault(path, { admin: ADMIN, users, configs });
  for (const c of cases) {
    const name = c.who.username;
    await unlock(app, { path, username: c.who.username, passphrase: c.who.passphrase }, { fresh: true });
    const page = app.session;
    await openConfigs(app, 'shop');
    await waitFor(page, 'main button.capitalize');
    const locked = await page.execute(`return [...document.querySelectorAll('main button.capitalize[disabled]')].map((b) => b.textContent.trim())`);
    assert.deepEqual(locked, c.locked, `${name}: locked badges`);
    await chooseEnvironment(app, 'uat');
    await waitFor(page, node('feature:beta'));
    // A row's actions come when the pointer is on it: a leaf's, then a branch's.
    const has = (css) => page.execute('return document.querySelector(arguments[0]) !== null', css);
    await (await waitFor(page, `${node('feature:beta')} > div`)).hover();
    await waitFor(page, `${node('feature:beta')} button[title="Copy value"]`);
    const leaf = {
      edit: await has(`${node('feature:beta')} button[title="Edit value"]`),
      removeLeaf: await has(`${node('feature:beta')} button[title="Delete property"]`),
      copy: await has(`${node('feature:beta')} button[title="Copy value"]`),
    };
    await (await waitFor(page, `${node('feature')} > div`)).hover();
    await page.waitUntil('return document.querySelector(arguments[0]) === null', 5_000, `${node('feature:beta')} button`);
    const removeBranch = await has(`${node('feature')} button[title$="and all its children"]`);
    const offered = {
      advanced: await has('[title^="Advanced edit"]'),
      edit: leaf.edit,
      remove: leaf.removeLeaf || removeBranch,
      copy: leaf.copy,
      deleteEnvironment: await has('[title^="Delete entire"]'),
    };
    assert.equal(leaf.removeLeaf, removeBranch, `${name}: leaf and branch deletes alike`);
    assert.deepEqual(
      offered,
      { advanced: c.edit, edit: c.edit, remove: c.edit, copy: true, deleteEnvironment: false },
      name,
    );
    await shot(app, c.who.role);
  }
});
