// The dialog plug-in's native dialogs: the page's call waits for the user's answer.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { appForFile } from './lib/file-app.mjs';

const app = appForFile();

test('a question answers false when dismissed and true when confirmed', async () => {
  const ask = (title) =>
    app.invoke('plugin:dialog|message', {
      message: 'Delete environment "production"?',
      title,
      kind: 'warning',
      buttons: 'ok-cancel',
      okLabel: 'Delete',
      cancelLabel: 'Cancel',
    });

  const dismissed = ask('Confirm one');
  await app.waitForWindow('Confirm one');
  app.xdotool('key', 'Escape');
  assert.deepEqual(await dismissed, { ok: false });

  const confirmed = ask('Confirm two');
  await app.waitForWindow('Confirm two');
  await app.screenshot('dialog-question');
  app.xdotool('key', 'Tab', 'Return');
  assert.deepEqual(await confirmed, { ok: true });
});

test('the open dialog answers the typed file, or null when cancelled', async () => {
  const folder = app.tempDir('open');
  const file = join(folder, 'import.json');
  writeFileSync(file, '{}');

  const picked = app.invoke('plugin:dialog|open', {
    options: { title: 'Pick JSON', filters: [{ name: 'JSON', extensions: ['json'] }], defaultPath: folder },
  });
  await app.waitForWindow('Pick JSON');
  app.xdotool('key', 'ctrl+l');
  app.xdotool('type', '--delay', '20', file);
  app.xdotool('key', 'Return');
  assert.deepEqual(await picked, { ok: file });

  const cancelled = app.invoke('plugin:dialog|open', { options: { title: 'Pick folder', directory: true } });
  await app.waitForWindow('Pick folder');
  app.xdotool('key', 'Escape');
  assert.deepEqual(await cancelled, { ok: null });
});

test('the save dialog starts in the default folder with the default name', async () => {
  const folder = app.tempDir('save');
  const saved = app.invoke('plugin:dialog|save', {
    options: { title: 'Export', defaultPath: join(folder, 'appsettings.dev.json'), filters: [{ name: 'JSON', extensions: ['json'] }] },
  });
  await app.waitForWindow('Export');
  app.xdotool('key', 'Return');
  assert.deepEqual(await saved, { ok: join(folder, 'appsettings.dev.json') });
});
