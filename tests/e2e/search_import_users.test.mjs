// Search, import, users and settings in the real window, on real vault folders.

import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { button, KEY, waitFor } from './lib/page.mjs';
import {
  alertText,
  backgroundOf,
  clickButton,
  find,
  localItem,
  navigate,
  texts,
  typeInto,
  unlock,
  waitGone,
  waitText,
} from './lib/screen.mjs';
import { shooter } from './lib/shots.mjs';
import { prepareVault, runDriver } from './lib/vaults.mjs';
import { chooseFile, withApp } from './lib/windows.mjs';

const TEST = 'search_import_users';
const shot = shooter(TEST);
const TIMEOUT = { timeout: 180_000 };
const ADMIN = { username: 'admin', passphrase: 'admin-pass-1' };

function statusText(session) {
  return session.execute(`return document.querySelector('[role="status"]')?.textContent.trim() ?? null;`);
}

async function lockAndUnlockAs(app, username, passphrase) {
  await clickButton(app.session, 'Lock Vault');
  await waitFor(app.session, '#passphrase-input');
  await unlock(app, { username, passphrase });
}

// --- search ----------------------------------------------------------------------------------

/** The hit groups on screen: "project/environment" with each hit's key, marked part and value. */
function hitGroups(session) {
  return session.execute(
    `return [...document.querySelectorAll('section[aria-label]')].map((group) => ({
       name: group.getAttribute('aria-label'),
       hits: [...group.querySelectorAll('[data-testid="hit-key"]')].map((key) => ({
         key: key.textContent,
         mark: key.querySelector('mark')?.textContent ?? null,
         value: key.parentElement.lastElementChild.textContent,
       })),
     }));`,
  );
}

/** The same grouping made from a reply of the command layer, in reply order. */
function groupsOf(hits) {
  const groups = new Map();
  for (const hit of hits) {
    const name = `${hit.project} / ${hit.environment}`;
    if (!groups.has(name)) groups.set(name, []);
    groups.get(name).push(hit.key);
  }
  return [...groups].map(([name, keys]) => ({ name, keys }));
}

async function search(session, query) {
  await typeInto(session, 'input[aria-label="Search property names"]', query + KEY.enter);
}

test('search lists hits by project and environment; a developer gets no production hits', TIMEOUT, async () => {
  await withApp(async (app) => {
    const { session } = app;
    const vault = app.tempDir('vault');
    prepareVault(vault, {
      admin: ADMIN,
      users: [{ username: 'dev', role: 'developer', passphrase: 'dev-pass-01' }],
      configs: [
        {
          project: 'Payments',
          environment: 'development',
          data: { Database: { ConnectionString: 'Server=dev', Timeout: 30 }, ClientId: 'pay-dev' },
        },
        { project: 'Payments', environment: 'production', data: { Database: { ConnectionString: 'Server=prod' } } },
        {
          project: 'Inventory',
          environment: 'uat',
          data: { ConnectionStrings: { Primary: 'inv-uat' }, pool: { connection_limit: 5, connectionConnection: true } },
        },
      ],
    });
    await unlock(app, { path: vault, ...ADMIN });
    await navigate(app, 'Search');
    await session.waitUntil(`return document.activeElement?.getAttribute('aria-label') === 'Search property names';`);

    await search(session, 'connection');
    await waitFor(session, 'section[aria-label="Inventory / uat"]');
    const reply = (await app.invoke('search_configs', { query: 'connection' })).ok;
    const shown = await hitGroups(session);
    assert.deepEqual(
      shown.map((g) => ({ name: g.name, keys: g.hits.map((h) => h.key) })),
      groupsOf(reply),
    );
    assert.equal(shown.length, 3);
    const hits = shown.flatMap((g) => g.hits);
    assert.equal(hits.length, 5);
    // The first occurrence is marked, in the key's own letter case.
    for (const hit of hits) assert.equal(hit.mark.toLowerCase(), 'connection', hit.key);
    const byKey = Object.fromEntries(hits.map((h) => [h.key, h]));
    assert.equal(byKey['pool:connectionConnection'].mark, 'connection');
    assert.equal(byKey['ConnectionStrings:Primary'].mark, 'Connection');
    assert.equal(byKey['ConnectionStrings:Primary'].value, '"inv-uat"');
    assert.equal(byKey['pool:connection_limit'].value, '5');
    await shot(app, 'search-admin-dark');

    await search(session, 'NoSuchKey');
    await waitText(session, 'p', 'No properties matching "NoSuchKey"');
    await waitText(session, 'p', 'Try a partial name like "Key", "Connection", or "Secret"');
    assert.deepEqual(await hitGroups(session), []);
    await shot(app, 'search-no-hits-dark');

    await lockAndUnlockAs(app, 'dev', 'dev-pass-01');
    await navigate(app, 'Search');
    await search(session, 'connection');
    await waitFor(session, 'section[aria-label="Inventory / uat"]');
    const developerGroups = (await hitGroups(session)).map((g) => g.name);
    assert.deepEqual(developerGroups.slice().sort(), ['Inventory / uat', 'Payments / development']);
    await shot(app, 'search-developer-dark');
  });
});

// --- import ----------------------------------------------------------------------------------

const JSON_BOX = 'textarea[aria-label="JSON content"]';

function jsonBoxValue(session) {
  return session.execute('return document.querySelector(arguments[0]).value;', JSON_BOX);
}

/** The form clears once the session refresh that follows a store has answered: wait for it. */
async function jsonBoxCleared(session) {
  for (const until = Date.now() + 15_000; (await jsonBoxValue(session)) !== '' && Date.now() < until; ) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(await jsonBoxValue(session), '');
}

function fileButtonText(session) {
  return session.execute(
    `return document.querySelector('textarea').parentElement.querySelector('button')?.textContent.trim();`,
  );
}

test('import stores a file picked in the GTK dialog and pasted JSON; refusals keep the form', TIMEOUT, async () => {
  await withApp(async (app) => {
    const { session } = app;
    const vault = app.tempDir('vault');
    prepareVault(vault, {
      admin: ADMIN,
      configs: [{ project: 'Payments', environment: 'development', data: { Port: 1 } }],
    });
    const files = app.tempDir('files');
    const good = join(files, 'appsettings.Production.json');
    const goodText = '{\n  "Logging": { "Level": "Warning" },\n  "Db": { "Host": "db.prod", "Port": 5432 }\n}\n';
    writeFileSync(good, goodText);
    const bad = join(files, 'broken.json');
    writeFileSync(bad, '{ "Logging": ');

    await unlock(app, { path: vault, ...ADMIN });
    await navigate(app, 'Import', 'Import Config');
    // The vault's names come first among the suggestions, then the usual environments; the list
    // opens under the box when it takes the focus.
    await session.execute(`document.getElementById('import-environment').focus();`);
    assert.deepEqual(
      await session.execute(`return [...document.querySelectorAll('#env-suggestions [role="option"]')].map((o) => o.textContent);`),
      ['development', 'Development', 'UAT', 'Staging', 'Production'],
    );
    await session.execute(`document.getElementById('import-environment').blur();`);
    assert.equal(await fileButtonText(session), 'Click to select a JSON file');
    await shot(app, 'import-empty-dark');

    await typeInto(session, '#import-project', 'Orders');
    await typeInto(session, '#import-environment', 'Production');

    // A file that is not JSON is refused before anything is sent.
    await clickButton(session, 'Click to select a JSON file');
    await chooseFile(app, bad);
    await waitText(session, '[role="alert"]', 'File is not valid JSON');
    assert.equal(await jsonBoxValue(session), '');

    await clickButton(session, 'Click to select a JSON file');
    await chooseFile(app, good, {
      beforeAccept: (attempt) => attempt === 1 && shot(app, 'import-gtk-open-dialog', { display: true }),
    });
    await waitText(session, 'button', 'appsettings.Production.json');
    assert.equal(await jsonBoxValue(session), goodText);
    assert.equal(await alertText(session), null);
    await shot(app, 'import-file-chosen-dark');

    await clickButton(session, 'Store Config');
    await waitText(session, '[role="status"]', 'Stored 3 properties for Orders / Production');
    await jsonBoxCleared(session);
    assert.equal(await fileButtonText(session), 'Click to select a JSON file');
    assert.equal(await session.execute(`return document.getElementById('import-project').value;`), 'Orders');
    await shot(app, 'import-stored-dark');

    // Pasted text: the live check speaks while it does not parse.
    await typeInto(session, '#import-environment', 'UAT');
    await typeInto(session, JSON_BOX, '{"Logging":{"Level":"Info"},"Port":');
    await waitText(session, '[role="alert"]', 'Invalid JSON — please fix before importing');
    await (await find(session, JSON_BOX)).type('8080}');
    await waitGone(session, '[role="alert"]', { text: 'Invalid JSON' });
    await clickButton(session, 'Store Config');
    await waitText(session, '[role="status"]', 'Stored 2 properties for Orders / UAT');
    await jsonBoxCleared(session);

    // A name the vault refuses: the native text shows and the form keeps what was typed.
    await typeInto(session, '#import-project', 'Orders/../x');
    await typeInto(session, JSON_BOX, '{"a":1}');
    await clickButton(session, 'Store Config');
    await waitText(session, '[role="alert"]', 'Access denied');
    assert.equal(await alertText(session), 'Access denied: Project name contains invalid characters');
    assert.equal(await jsonBoxValue(session), '{"a":1}');
    assert.equal(await statusText(session), null);
    await shot(app, 'import-refused-dark');

    // The dashboard follows at once, and the vault on disk holds the file's document.
    await navigate(app, 'Dashboard');
    assert.deepEqual(await texts(session, '[data-testid^="stat-"]'), ['2', '3', '6']);
    const orders = await session.execute(
      `const card = [...document.querySelectorAll('[data-testid="project-card"]')]
         .find((c) => c.querySelector('h3')?.textContent === 'Orders');
       return card ? [...card.querySelectorAll('div.flex-wrap > button')].map((b) => b.textContent) : null;`,
    );
    assert.deepEqual(orders, ['UAT(2)', 'Production(3)']);
    const [, stored] = runDriver([
      { cmd: 'unlock_vault', args: { vaultPath: vault, ...ADMIN } },
      { cmd: 'get_config', args: { project: 'Orders', environment: 'Production' } },
    ]);
    assert.deepEqual(stored.ok.data, JSON.parse(goodText));
  });
});

// --- users -----------------------------------------------------------------------------------

function userRows(session) {
  return session.execute(
    `return [...document.querySelectorAll('ul[aria-label="Users"] > li')].map((row) => ({
       name: row.dataset.username,
       text: row.textContent,
       removable: row.querySelector('button[title="Remove user"]') !== null,
     }));`,
  );
}

async function addUserThroughForm(session, { username, role, passphrase }) {
  if (!(await find(session, 'section[aria-label="New User"]'))) await clickButton(session, 'Add User', { within: 'header' });
  await typeInto(session, '#new-username', username);
  await (await find(session, '#new-role')).click();
  await (await find(session, `[role="option"][data-value="${role}"]`)).click();
  await typeInto(session, '#new-passphrase', passphrase);
  await typeInto(session, '#new-confirmation', passphrase);
  await clickButton(session, 'Add User', { within: 'section[aria-label="New User"]' });
}

test('an admin adds an editor and a developer, removes one, and cannot remove the last admin', TIMEOUT, async () => {
  await withApp(async (app) => {
    const { session } = app;
    const vault = app.tempDir('vault');
    prepareVault(vault, { admin: ADMIN });
    await unlock(app, { path: vault, ...ADMIN });
    await navigate(app, 'Users');
    await waitText(session, 'li', '(you)');
    assert.deepEqual(
      (await userRows(session)).map((r) => [r.name, r.removable]),
      [['admin', false]],
    );
    await shot(app, 'users-list-dark');

    await clickButton(session, 'Add User', { within: 'header' });
    await waitText(session, 'h2', 'New User');
    assert.equal(await session.execute(`return document.getElementById('new-role').value;`), 'viewer');
    await addUserThroughForm(session, { username: '  Sarah  ', role: 'editor', passphrase: 'sarah-pass-1' });
    await waitText(session, '[role="status"]', 'User "Sarah" added as editor');
    await waitText(session, 'li', 'sarah');
    assert.equal(await find(session, 'section[aria-label="New User"]'), null);

    // The native side refuses a name it already holds, in any letter case; the form keeps its text.
    await addUserThroughForm(session, { username: 'SARAH', role: 'viewer', passphrase: 'other-pass-1' });
    await waitText(session, '[role="alert"]', 'User already exists: SARAH');
    assert.equal(await session.execute(`return document.getElementById('new-username').value;`), 'SARAH');
    await shot(app, 'users-form-refused-dark');

    await addUserThroughForm(session, { username: 'dave', role: 'developer', passphrase: 'dave-pass-1' });
    await waitText(session, '[role="status"]', 'User "dave" added as developer');
    await waitText(session, 'li', 'dave');
    const rows = await userRows(session);
    assert.deepEqual(
      rows.map((r) => [r.name, r.removable]),
      [['admin', false], ['sarah', true], ['dave', true]],
    );
    assert.match(rows[1].text, /Editor.*Added .* · Can update configs$/);
    assert.match(rows[2].text, /Developer.*Added .* · Dev \+ UAT only$/);

    // Removal asks first, in the row.
    await (await find(session, 'li[data-username="sarah"] button[title="Remove user"]')).click();
    await waitText(session, 'li[data-username="sarah"] span', 'Remove?');
    await shot(app, 'users-remove-confirm-dark');
    await clickButton(session, 'Yes', { within: 'li[data-username="sarah"]' });
    await waitGone(session, 'ul[aria-label="Users"]', { text: 'sarah' });
    assert.deepEqual((await userRows(session)).map((r) => r.name), ['admin', 'dave']);
    await shot(app, 'users-after-removal-dark');

    // The screen offers no way to remove oneself; the command layer refuses the last admin.
    assert.deepEqual(await app.invoke('remove_user', { username: 'admin' }), {
      err: 'Access denied: Cannot remove the last admin',
    });
    const listed = await app.invoke('list_users');
    assert.deepEqual(listed.ok.users.map((u) => [u.username, u.role]), [['admin', 'admin'], ['dave', 'developer']]);

    // What was written is a working vault: the removed user is gone, the developer gets in.
    await clickButton(session, 'Lock Vault');
    await waitFor(session, '#passphrase-input');
    await typeInto(session, '#username-input', 'sarah');
    await typeInto(session, '#passphrase-input', 'sarah-pass-1' + KEY.enter);
    await waitText(session, '[role="alert"]', 'User not found: sarah');
    await unlock(app, { username: 'dave', passphrase: 'dave-pass-1' });
    assert.deepEqual(await texts(session, 'nav button'), ['Dashboard', 'Configs', 'Search']);
  });
});

// --- settings --------------------------------------------------------------------------------

test('the light theme holds across a restart, from the unlock screen on', TIMEOUT, async () => {
  await withApp(async (app) => {
    const { session } = app;
    const vault = join(app.tempDir('vaults'), 'team vault');
    prepareVault(vault, { admin: ADMIN });
    await unlock(app, { path: vault, ...ADMIN });
    await navigate(app, 'Settings');
    assert.deepEqual(await texts(session, 'section div.font-mono'), [vault]);
    assert.equal(await (await button(session, 'Dark')).attribute('aria-pressed'), 'true');
    await shot(app, 'settings-dark');

    await clickButton(session, 'Light');
    assert.equal(await localItem(session, 'tarnwick:theme'), 'light');
    assert.deepEqual(await session.execute('return [...document.documentElement.classList].sort();'), ['dark', 'light']);
    assert.equal(await backgroundOf(session, 'body'), 'rgb(255, 255, 255)');
    await shot(app, 'settings-light');

    await navigate(app, 'About');
    await waitText(session, 'h2', 'Why this exists');
    assert.deepEqual(await texts(session, 'h3'), ['Encrypted at rest', 'Role-based access', 'No server required']);
    await shot(app, 'about-light');
    await navigate(app, 'Settings');
    assert.equal(await (await button(session, 'Light')).attribute('aria-pressed'), 'true');

    await app.restart();
    // A new session on the same data: the stored variant is in place on the unlock screen.
    const again = app.session;
    await waitFor(again, '#passphrase-input');
    assert.equal(await again.execute(`return document.documentElement.classList.contains('light');`), true);
    assert.equal(await backgroundOf(again, 'body'), 'rgb(255, 255, 255)');
    await shot(app, 'unlock-light-after-restart');
    await unlock(app, ADMIN);
    await navigate(app, 'Settings');
    assert.equal(await (await button(again, 'Light')).attribute('aria-pressed'), 'true');
  });
});

/**
 * Runs the page's clock `factor` times faster: Date.now and setTimeout of the page's own world, so
 * the page's real inactivity watch sees minutes pass in seconds. Returns a function that puts the
 * real clock back.
 */
async function speedUpPageClock(session, factor) {
  await session.execute(
    `const factor = arguments[0];
     const real = { now: Date.now, setTimeout: window.setTimeout };
     window.__e2eRealClock = real;
     const start = real.now.call(Date);
     Date.now = () => start + (real.now.call(Date) - start) * factor;
     window.setTimeout = (fn, delay = 0, ...rest) => real.setTimeout.call(window, fn, Math.max(0, delay) / factor, ...rest);`,
    factor,
  );
  return () =>
    session.execute(
      `const real = window.__e2eRealClock;
       Date.now = real.now;
       window.setTimeout = real.setTimeout;`,
    );
}

test('the auto-lock choice locks the vault after that long without activity', TIMEOUT, async () => {
  await withApp(async (app) => {
    const { session } = app;
    const vault = app.tempDir('vault');
    prepareVault(vault, { admin: ADMIN });
    await unlock(app, { path: vault, ...ADMIN });
    await navigate(app, 'Settings');
    const select = 'button[aria-label="Auto-lock after"]';
    assert.equal(await session.execute('return document.querySelector(arguments[0]).value;', select), '15');
    assert.deepEqual(
      await texts(session, '[role="listbox"][aria-label="Auto-lock after"] [role="option"]'),
      ['5 minutes', '15 minutes', '30 minutes', '1 hour', 'Never'],
    );

    // Five minutes pass in three seconds; the watch re-arms as soon as the choice changes.
    const restoreClock = await speedUpPageClock(session, 100);
    const chosenAt = Date.now();
    await (await find(session, select)).click();
    await (await find(session, '[role="option"][data-value="5"]')).click();
    assert.equal(await localItem(session, 'tarnwick:auto-lock'), '5');

    await waitFor(session, '#passphrase-input', 30_000);
    const idle = Date.now() - chosenAt;
    assert.ok(idle >= 2_500, `locked after ${idle} ms, before five (fast) minutes had passed`);
    assert.deepEqual(await app.invoke('get_session'), { err: 'Vault is locked' });
    await restoreClock();
    await shot(app, 'unlock-after-auto-lock-dark');

    // The choice is remembered.
    await unlock(app, ADMIN);
    await navigate(app, 'Settings');
    assert.equal(await session.execute('return document.querySelector(arguments[0]).value;', select), '5');
  });
});
