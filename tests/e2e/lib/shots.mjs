// Pictures of a test's screens under <artifacts>/<test>/:
//
//   const shot = shooter('unlock_dashboard');
//   await shot(app, 'unlock-dark');                       // the web view's own pixels
//   await shot(app, 'save-dialog', { display: true });    // the whole X display, dialogs included

import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { artifactsDir } from './harness.mjs';
import { saveDisplay, sleep } from './page.mjs';

/**
 * Waits until the page's finite animations (entry fades and slides) are over and a few frames have
 * been drawn since; endless ones (the shimmer of a locked badge) never are and do not count. Under
 * Xvfb the engine paints in software and can lag well behind the DOM, and the driver's screenshot
 * shows the last frame painted, not the DOM as it is.
 */
export async function settle(session, timeoutMs = 10_000) {
  await session.executeAsync(
    `const [timeoutMs, done] = arguments;
     let finished = false;
     const finish = () => {
       if (!finished) done((finished = true));
     };
     // Frames can stall for a long time on a loaded machine; the picture may then be stale, but
     // the test goes on.
     setTimeout(finish, timeoutMs);
     const frames = (n, then) => (n === 0 ? then() : requestAnimationFrame(() => frames(n - 1, then)));
     const check = () => {
       const running = document.getAnimations().filter((a) => {
         const timing = a.effect?.getComputedTiming();
         return a.playState === 'running' && timing && Number.isFinite(timing.endTime);
       });
       if (running.length === 0) frames(3, () => setTimeout(finish, 150));
       else requestAnimationFrame(check);
     };
     check();`,
    timeoutMs,
  );
}

/**
 * The picture taker of one test: shot(app, name) saves <artifacts>/<test>/<name>.png from the web
 * view, or with `display` from the whole X display. The display can lag the page by a second or
 * more on a loaded machine, so pictures of the page alone come from the view.
 */
export function shooter(test) {
  const dir = join(artifactsDir(), test);
  mkdirSync(dir, { recursive: true });
  return async (app, name, { display = false } = {}) => {
    await settle(app.session);
    const file = join(dir, `${name}.png`);
    if (display) {
      await sleep(1_200);
      return saveDisplay(app, file);
    }
    writeFileSync(file, await app.session.screenshot());
    return file;
  };
}
