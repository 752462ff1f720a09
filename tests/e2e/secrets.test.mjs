// What the window leaves behind of a vault's secrets, and what an export can be made to do: after
// the page's Lock and after a failed unlock the program's own memory holds no copy of the
// passphrase, the document's values or its key names; no process of the window can write a core
// file; an export replaces a link planted at its target instead of writing through it.
import assert from 'node:assert/strict';
import { chmodSync, lstatSync, readFileSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startApp } from './lib/harness.mjs';
import {
  countInMemory,
  engineProcesses,
  hiddenText,
  limitOf,
  programPid,
  REVEAL_IN_PAGE,
  reveal,
  secretMarker,
} from './lib/memory.mjs';
import { sleep, waitFor } from './lib/page.mjs';
import { clickButton, openConfigs, openVaultForm, titled, typeInto, unlock, waitText } from './lib/screen.mjs';
import { prepareVault } from './lib/vaults.mjs';
import { stopApp, windowTitles } from './lib/windows.mjs';

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await stopApp(app);
});

/**
 * Sends a command through the page's bridge with arguments that hold markers: `template` is the
 * arguments' JSON with each marker's name written as «name», and the page puts the marker's text in
 * its place. Only the marker's inverted form crosses WebDriver; the script answers only whether
 * the command succeeded.
 */
async function invokeWithMarkers(cmd, template, markers) {
  const hidden = Object.fromEntries(markers.map((m) => [`«${m.name}»`, hiddenText(m)]));
  const answer = await app.session.executeAsync(
    `${REVEAL_IN_PAGE}
     const [cmd, template, hidden, done] = arguments;
     let text = template;
     for (const [slot, hex] of Object.entries(hidden)) text = text.split(slot).join(reveal(hex));
     const id = 3e9 + Math.floor(Math.random() * 1e9);
     document.addEventListener('tarnwick:ipc-reply:' + id, (event) => done(event.detail.slice(1).startsWith('{"ok"')), { once: true });
     document.dispatchEvent(new CustomEvent('tarnwick:ipc-request', { detail: JSON.stringify({ id, cmd, args: text }), cancelable: true }));`,
    cmd,
    template,
    hidden,
  );
  assert.equal(answer, true, `${cmd} failed`);
}

/** Types into the focused field of the window with real key events (xdotool), then Return. */
async function typeByKeyboard(css, text) {
  await app.waitForWindow('Tarnwick');
  await typeInto(app.session, css, '');
  app.xdotool('type', '--delay', '15', text);
  app.xdotool('key', 'Return');
}

function scan(markers, when) {
  const { counts, places } = countInMemory(programPid(app), markers, { where: true });
  console.log(`${when}: ${JSON.stringify(counts)}`);
  for (const [name, where] of Object.entries(places)) console.log(`  ${name}: ${where.join(', ')}`);
  return counts;
}

const zeroFor = (markers) => Object.fromEntries(markers.map((m) => [m.name, 0]));

test('after Lock and after a failed unlock the program holds no passphrase, value or key name', async (t) => {
  // The program is not dumpable: only root may read its memory.
  if (process.getuid() !== 0) return t.skip('reading the memory of a process that is not dumpable needs root');
  const passphrase = secretMarker('passphrase');
  const mistyped = secretMarker('mistyped passphrase');
  const key = secretMarker('key name');
  const stored = secretMarker('stored value');
  const integer = secretMarker('integer', { kind: 'integer' });
  const double = secretMarker('double', { kind: 'double' });
  const updated = secretMarker('updated value');
  const rawEdit = secretMarker('raw-edited value');
  const markers = [passphrase, mistyped, key, stored, integer, double, updated, rawEdit];

  const path = app.tempDir('secrets');
  prepareVault(path, {
    admin: { username: 'admin', passphrase: reveal(passphrase) },
    configs: [
      {
        project: 'shop',
        environment: 'production',
        data: { [reveal(key)]: { password: reveal(stored), port: Number(reveal(integer)), ratio: Number(reveal(double)) } },
      },
    ],
  });

  // The passphrase comes from the keyboard, as a person types it.
  await openVaultForm(app, path);
  await typeInto(app.session, '#username-input', 'admin');
  await typeByKeyboard('#passphrase-input', reveal(passphrase));
  await app.session.waitUntil(`return location.pathname === '/dashboard'`, 20_000);

  // The document on the screen, searched, edited property by property and as a whole.
  await openConfigs(app, 'shop', 'production');
  await invokeWithMarkers('search_configs', '{"query":"«key name»"}', [key]);
  await invokeWithMarkers(
    'update_property',
    '{"project":"shop","environment":"production","propertyKey":"«key name»:password","newValue":"«updated value»"}',
    [key, updated],
  );
  const document = '{"«key name»":{"password":"«raw-edited value»","port":«integer»,"ratio":«double»}}';
  await invokeWithMarkers('update_config_raw', JSON.stringify({ project: 'shop', environment: 'production', jsonContent: document }), [
    key,
    rawEdit,
    integer,
    double,
  ]);
  await (await titled(app.session, 'Refresh')).click();
  await waitFor(app.session, '[data-keypath=""]');
  const open = scan(markers, 'session open');
  assert.ok(open.passphrase >= 1, 'the open session holds the passphrase: the scan finds what is there');

  await clickButton(app.session, 'Lock Vault');
  await waitFor(app.session, '#passphrase-input');
  await sleep(1500);
  assert.deepEqual(scan(markers, 'after Lock'), zeroFor(markers));

  await typeByKeyboard('#passphrase-input', reveal(mistyped));
  await waitText(app.session, '[role="alert"]', 'Invalid passphrase');
  await sleep(1500);
  assert.deepEqual(scan(markers, 'after a failed unlock'), zeroFor(markers));
});

test('no process of the window can write a core file', async () => {
  const pid = programPid(app);
  const processes = [{ pid, name: 'program' }, ...engineProcesses(pid)];
  const names = processes.map((p) => p.name);
  assert.ok(names.includes('WebKitWebProces'), names.join(', '));
  assert.ok(names.includes('WebKitNetworkPr'), names.join(', '));
  for (const p of processes) assert.deepEqual(limitOf(p.pid, 'Max core file size'), ['0', '0'], `${p.name} (${p.pid})`);
});

test('an export replaces a link planted at its target and is readable by its owner alone', async () => {
  const path = app.tempDir('exports-vault');
  prepareVault(path, {
    admin: { username: 'admin', passphrase: 'export pass' },
    configs: [{ project: 'shop', environment: 'production', data: { api: { token: 'abc' } } }],
  });
  await unlock(app, { path, username: 'admin', passphrase: 'export pass' }, { fresh: true });
  const shared = app.tempDir('shared-exports');
  const victim = join(app.tempDir('home-of-victim'), '.bashrc');
  writeFileSync(victim, 'the victim\'s own file\n');
  chmodSync(victim, 0o644);
  const expected = JSON.stringify({ api: { token: 'abc' } }, null, 2);

  const cases = [
    { name: 'quick download', file: join(shared, 'appsettings.production.json') },
    { name: 'export through the save dialog', file: join(shared, 'chosen.json') },
  ];
  await app.session.execute(`localStorage.setItem('tarnwick:export-paths', JSON.stringify({ shop: arguments[0] }))`, shared);
  await openConfigs(app, 'shop', 'production');
  for (const c of cases) {
    symlinkSync(victim, c.file);
    if (c.name === 'quick download') {
      await (await titled(app.session, `Download (quick save to ${shared})`)).click();
      await waitText(app.session, 'main [role="status"]:not([aria-label])', `Downloaded to ${c.file}`, { exact: true });
    } else {
      await (await titled(app.session, 'Export — choose folder and filename')).click();
      await app.waitForWindow('Save File');
      app.xdotool('key', 'ctrl+a');
      app.xdotool('type', '--delay', '15', c.file);
      app.xdotool('key', 'Return');
      // Return may first take the name box's completion; the name exists (the link), so the
      // dialog then asks whether to replace it, and Replace is its default.
      for (let i = 0; i < 20 && windowTitles(app).includes('Save File'); i++) {
        await sleep(500);
        if (windowTitles(app).includes('Save File')) app.xdotool('key', 'Return');
      }
      await waitText(app.session, 'main [role="status"]:not([aria-label])', `Exported to ${c.file}`, { exact: true });
    }
    assert.equal(readFileSync(victim, 'utf8'), 'the victim\'s own file\n', `${c.name}: the link's target is untouched`);
    assert.equal((statSync(victim).mode & 0o777).toString(8), '644', c.name);
    const written = lstatSync(c.file);
    assert.ok(written.isFile() && !written.isSymbolicLink(), `${c.name}: a file of its own in the link's place`);
    assert.equal((written.mode & 0o777).toString(8), '600', c.name);
    assert.equal(readFileSync(c.file, 'utf8'), expected, c.name);
  }
});
