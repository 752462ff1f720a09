// The window "main": its size, its minimum size, and what it shows.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { appForFile } from './lib/file-app.mjs';

const app = appForFile();

test('opens centred at 1200 x 800', async () => {
  const rect = await app.session.windowRect();
  assert.equal(rect.width, 1200);
  assert.equal(rect.height, 800);
  // The display is 1600 x 1000 and has no window manager, so the frame adds nothing.
  assert.equal(rect.x, 200);
  assert.equal(rect.y, 100);
  assert.equal(await app.session.title(), 'Tarnwick');
});

test('refuses to shrink below 900 x 600 and grows freely', async () => {
  await app.session.setWindowRect({ width: 500, height: 300 });
  const small = await app.session.windowRect();
  assert.equal(small.width, 900);
  assert.equal(small.height, 600);

  await app.session.setWindowRect({ width: 1300, height: 900 });
  const large = await app.session.windowRect();
  assert.equal(large.width, 1300);
  assert.equal(large.height, 900);
  await app.session.setWindowRect({ width: 1200, height: 800 });
});

test('the core maximize toggle and window queries are granted; window changes are not', async () => {
  assert.deepEqual(await app.invoke('plugin:window|toggle_maximize'), { ok: null });
  assert.deepEqual(await app.invoke('plugin:window|toggle_maximize'), { ok: null });
  assert.deepEqual(await app.invoke('plugin:window|title'), { ok: 'Tarnwick' });
  for (const command of ['set_size', 'close', 'minimize', 'start_dragging', 'set_title']) {
    assert.deepEqual(await app.invoke(`plugin:window|${command}`, { value: 1 }), {
      err: `Command plugin:window|${command} not allowed by ACL`,
    });
  }
  assert.equal(await app.session.title(), 'Tarnwick');
});

test('a screenshot of the window is saved', async () => {
  const file = await app.screenshot('window-main');
  assert.match(file, /window-main\.png$/);
  await app.viewScreenshot('window-main-view');
});
