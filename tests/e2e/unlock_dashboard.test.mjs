// The unlock screen and the dashboard in the real window, on real vault folders.

import assert from 'node:assert/strict';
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
  pathname,
  texts,
  typeInto,
  unlock,
  waitText,
} from './lib/screen.mjs';
import { shooter } from './lib/shots.mjs';
import { prepareVault, properties } from './lib/vaults.mjs';
import { withApp } from './lib/windows.mjs';

const shot = shooter('unlock_dashboard');
const TIMEOUT = { timeout: 180_000 };

function stats(session) {
  return session.execute(
    `return ['Projects', 'Configs', 'Properties'].map(
       (label) => document.querySelector('[data-testid="stat-' + label + '"]')?.textContent.trim());`,
  );
}

/** Card titles in order, each with its badges' texts ("development(10)", locked ones without a count). */
function cards(session) {
  return session.execute(
    `return [...document.querySelectorAll('[data-testid="project-card"]')].map((card) => ({
       name: card.querySelector('h3')?.textContent.trim() ?? null,
       editing: card.querySelector('input[aria-label="Project name"]') !== null,
       badges: [...card.querySelectorAll('div.flex-wrap > button')].map((b) => ({
         text: b.textContent.trim(), disabled: b.disabled, lockIcon: b.querySelector('svg') !== null,
       })),
     }));`,
  );
}

test('a vault is created, locked, and unlocked again with the remembered user name', TIMEOUT, async () => {
  await withApp(async (app) => {
    const { session } = app;
    await waitText(session, 'h2', 'Open or Create a Vault');
    // The stylesheet is in force: palette 950 of the dark variant behind the screen.
    assert.equal(await backgroundOf(session, 'body'), 'rgb(10, 25, 41)');
    assert.match(await session.execute('return getComputedStyle(document.body).fontFamily;'), /DM Sans/);
    await shot(app, 'unlock-select-dark');

    // A folder without a vault is told apart by the native check.
    const empty = app.tempDir('empty');
    await typeInto(session, '#vault-path-input', empty);
    await clickButton(session, 'Open Vault');
    await waitText(session, '[role="alert"]', 'No vault found at this path');

    const vault = join(app.tempDir('vaults'), 'team vault');
    await typeInto(session, '#vault-path-input', vault);
    await clickButton(session, 'New Vault');
    await waitText(session, 'h2', 'Create New Vault');
    await typeInto(session, '#username-input', '  Alice  ');
    await typeInto(session, '#passphrase-input', 'correct horse');
    await typeInto(session, '#confirm-input', 'correct horse');
    await shot(app, 'unlock-create-dark');
    await clickButton(session, 'Create Vault');
    await waitText(session, 'header h1', 'Dashboard', { timeoutMs: 20_000 });

    assert.equal(await pathname(session), '/dashboard');
    assert.deepEqual(await stats(session), ['0', '0', '0']);
    await waitText(session, '*', 'No configs yet');
    await waitText(session, '*', 'Import your first config file to get started.');
    await button(session, 'Import Config');
    assert.equal((await texts(session, 'aside .truncate'))[0], 'alice');
    const recent = JSON.parse(await localItem(session, 'tarnwick:recent-vault'));
    assert.equal(recent.path, vault);
    assert.equal(recent.username, 'alice');
    assert.deepEqual(await app.invoke('check_vault', { vaultPath: vault }), { ok: true });
    await shot(app, 'dashboard-empty-dark');

    // Lock closes the native session too, and the screen comes back in unlock mode for alice.
    await clickButton(session, 'Lock Vault');
    await waitFor(session, '#passphrase-input');
    assert.deepEqual(await app.invoke('get_session'), { err: 'Vault is locked' });
    assert.deepEqual(await app.invoke('list_users'), { err: 'Access denied: Vault is locked' });
    assert.equal(await pathname(session), '/');
    assert.equal(await session.execute(`return document.getElementById('username-input').value;`), 'alice');
    await session.waitUntil(`return document.activeElement?.id === 'passphrase-input';`);
    await button(session, 'Different vault');

    await typeInto(session, '#passphrase-input', 'correct horsf' + KEY.enter);
    await waitText(session, '[role="alert"]', 'Invalid passphrase');
    assert.equal(await alertText(session), 'Invalid passphrase');
    assert.deepEqual(await app.invoke('get_session'), { err: 'Vault is locked' });
    await shot(app, 'unlock-wrong-passphrase-dark');

    await typeInto(session, '#passphrase-input', 'correct horse' + KEY.enter);
    await waitText(session, 'header h1', 'Dashboard', { timeoutMs: 20_000 });
    const reply = await app.invoke('get_session');
    assert.equal(reply.ok.user.username, 'alice');
    assert.equal(reply.ok.user.role, 'admin');
  });
});

test('the dashboard counts and lists what the command layer stored; an admin renames in place', TIMEOUT, async () => {
  await withApp(async (app) => {
    const { session } = app;
    const vault = app.tempDir('vault');
    // Stored out of display order, so the badges show the dashboard's own sorting.
    prepareVault(vault, {
      admin: { username: 'Admin', passphrase: 'admin-pass-1' },
      configs: [
        { project: 'Payments', environment: 'production', data: properties(1) },
        { project: 'Payments', environment: 'development', data: { Db: properties(6), Api: properties(4) } },
        { project: 'Payments', environment: 'staging', data: properties(5) },
        { project: 'Stock & Co', environment: 'uat', data: properties(7) },
        { project: 'Stock & Co', environment: 'dev', data: {} },
      ],
    });
    await unlock(app, { path: vault, username: 'admin', passphrase: 'admin-pass-1' });

    assert.deepEqual(await stats(session), ['2', '5', '23']);
    const before = await cards(session);
    assert.deepEqual(
      before.map((c) => [c.name, c.badges.map((b) => b.text)]),
      [
        ['Payments', ['development(10)', 'staging(5)', 'production(1)']],
        ['Stock & Co', ['dev(0)', 'uat(7)']],
      ],
    );
    assert.ok(before.every((c) => c.badges.every((b) => !b.disabled && !b.lockIcon)));
    assert.equal((await texts(session, '[data-testid="project-card"] p'))[0].startsWith('Created '), true);
    await shot(app, 'dashboard-dark');

    const pencil = async (index) => {
      await (await find(session, `[data-testid="project-card"]:nth-of-type(${index + 1}) [title="Rename project"]`)).click();
      await session.waitUntil(`return document.activeElement?.getAttribute('aria-label') === 'Project name';`);
    };
    const renameBox = 'input[aria-label="Project name"]';

    // The same name with blanks around it sends nothing and leaves editing.
    await pencil(0);
    await typeInto(session, renameBox, '  Payments  ' + KEY.enter);
    await session.waitUntil(`return document.querySelector('input[aria-label="Project name"]') === null;`);
    assert.deepEqual((await cards(session)).map((c) => c.name), ['Payments', 'Stock & Co']);

    await pencil(0);
    await typeInto(session, renameBox, 'Billing' + KEY.enter);
    await waitText(session, '[data-testid="project-card"] h3', 'Billing');
    assert.deepEqual((await cards(session)).map((c) => c.name), ['Billing', 'Stock & Co']);
    const renamed = await app.invoke('get_session');
    assert.deepEqual(renamed.ok.projects.map((p) => p.name), ['Billing', 'Stock & Co']);

    // A name another project has, in other letter case, is refused; the box stays for a correction.
    await pencil(0);
    await typeInto(session, renameBox, 'stock & co' + KEY.enter);
    await waitText(session, '[role="alert"]', 'already exists');
    assert.equal(await alertText(session), "User already exists: A project named 'stock & co' already exists");
    const refused = await cards(session);
    assert.equal(refused[0].editing, true);
    assert.equal(await session.execute(`return document.querySelector(arguments[0]).value;`, renameBox), 'stock & co');
    await shot(app, 'dashboard-rename-refused-dark');
    await (await find(session, renameBox)).type(KEY.escape);
    await session.waitUntil(`return document.querySelector('input[aria-label="Project name"]') === null;`);
    assert.deepEqual((await cards(session)).map((c) => c.name), ['Billing', 'Stock & Co']);

    // A badge opens the configs screen with both names URI-encoded.
    await (await find(session, '[data-testid="project-card"]:nth-of-type(2) div.flex-wrap > button:nth-of-type(2)')).click();
    await session.waitUntil(`return location.pathname === '/configs';`);
    assert.equal(await pathname(session), '/configs?project=Stock%20%26%20Co&env=uat');

    // The same dashboard and the unlock screen in the light variant.
    await navigate(app, 'Settings');
    await clickButton(session, 'Light');
    await navigate(app, 'Dashboard');
    assert.equal(await backgroundOf(session, 'body'), 'rgb(255, 255, 255)');
    await shot(app, 'dashboard-light');
    await clickButton(session, 'Lock Vault');
    await waitFor(session, '#passphrase-input');
    await shot(app, 'unlock-light');
    await clickButton(session, 'Different vault');
    await waitText(session, 'h2', 'Open or Create a Vault');
    await shot(app, 'unlock-select-light');
  });
});

test("a developer's dashboard locks the environments his role may not open", TIMEOUT, async () => {
  await withApp(async (app) => {
    const { session } = app;
    const vault = app.tempDir('vault');
    prepareVault(vault, {
      admin: { username: 'admin', passphrase: 'admin-pass-1' },
      users: [{ username: 'Dana', role: 'developer', passphrase: 'dana-pass-1' }],
      configs: [
        { project: 'Payments', environment: 'Production', data: properties(3) },
        { project: 'Payments', environment: 'staging', data: properties(2) },
        { project: 'Payments', environment: 'UAT', data: properties(4) },
        { project: 'Payments', environment: 'development', data: properties(1) },
      ],
    });
    await unlock(app, { path: vault, username: 'dana', passphrase: 'dana-pass-1' });

    assert.deepEqual(await texts(session, 'nav button'), ['Dashboard', 'Configs', 'Search']);
    assert.equal(await find(session, '[title="Rename project"]'), null);
    const [card] = await cards(session);
    assert.deepEqual(card.badges, [
      { text: 'development(1)', disabled: false, lockIcon: false },
      { text: 'UAT(4)', disabled: false, lockIcon: false },
      { text: 'staging', disabled: true, lockIcon: true },
      { text: 'Production', disabled: true, lockIcon: true },
    ]);
    await shot(app, 'dashboard-developer-dark');

    // A locked badge goes nowhere; with nothing to wait for, a wrong navigation gets a moment to show.
    await (await find(session, 'div.flex-wrap > button:nth-of-type(4)')).click();
    await new Promise((done) => setTimeout(done, 300));
    assert.equal(await pathname(session), '/dashboard');
  });
});
