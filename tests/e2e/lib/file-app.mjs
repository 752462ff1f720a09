// One program for a whole test file, for tests that may share a window:
//
//   const app = appForFile();                    // before the tests: started; after them: stopped
//   test('…', async () => { await app.invoke('get_session'); });
//
// What appForFile returns stands in for the App (harness.mjs) that the file's before hook starts:
// every member read passes through to it, so tests use it as they would the App itself.

import { after, before } from 'node:test';

import { startApp } from './harness.mjs';

export function appForFile(options) {
  let app = null;
  before(async () => {
    app = await startApp(options);
  });
  after(async () => {
    await app?.stop();
  });
  return new Proxy(
    {},
    {
      get(_, name) {
        if (!app) throw new Error(`app.${String(name)} read with no program running (it starts in the file's before hook)`);
        const value = Reflect.get(app, name, app);
        return typeof value === 'function' ? value.bind(app) : value;
      },
    },
  );
}
