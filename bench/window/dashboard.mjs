// The dashboard of big vaults in the real window: 10, 1,000 and 10,000 environments (5 to a
// project: 2, 200 and 2,000 project cards). For each, from the click on Unlock: the first render of
// the dashboard (the first card in the page, and the frame after it), and the moment the last card
// is visible (the pane scrolled to its end until the last project's card is in the view with its
// entry animation over), and the longest gap between two frames after the first render (and, apart,
// before it: unlock_vault derives a key on the window's thread, in a vault of any size). The first
// renders are printed as ratios to the 10-environment vault's.
//
//   node bench/window/dashboard.mjs [--rounds 5]      (on its own)
//   window_bench.mjs calls dashboardFigures() after its other figures.

import { spawnSync } from 'node:child_process';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { startApp } from '../../tests/e2e/lib/harness.mjs';
import { waitFor } from '../../tests/e2e/lib/page.mjs';
import { driverBinary } from '../../tests/e2e/lib/vaults.mjs';

const USER = { username: 'dash', passphrase: 'dashboard passphrase' };
const SIZES = [10, 1000, 10000];
const PER_PROJECT = 5;

/** A vault whose manifest lists `environments` environments, 5 to a project, without documents. */
function wideVault(dir, environments) {
  const tool = resolve(dirname(driverBinary()), 'tarnwick_wide_vault');
  const projects = String(environments / PER_PROJECT);
  const r = spawnSync(tool, [dir, USER.username, USER.passphrase, projects, String(PER_PROJECT)], {
    encoding: 'utf8',
  });
  if (r.status !== 0) throw new Error(`tarnwick_wide_vault failed: ${r.stderr}`);
}

const setText = (css, text) => `
  const box = document.querySelector(${JSON.stringify(css)});
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(box), 'value').set;
  box.focus(); setter.call(box, ${JSON.stringify(text)});
  box.dispatchEvent(new Event('input', { bubbles: true }));`;

// Clicks the button of that label once it is in the page (found and clicked in one step, so that a
// render in between cannot leave a stale reference).
async function press(page, label) {
  await page.waitUntil(
    `const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(label)});
     if (b) b.click();
     return Boolean(b);`,
    15_000,
  );
}

// From the unlock screen in any of its modes (or an unlocked page) to the filled unlock form of
// the vault at `dir`.
async function toUnlockForm(page, dir) {
  const locked = await page.execute(`return document.querySelector('nav[aria-label="Main"]') === null;`);
  if (!locked) await press(page, 'Lock Vault');
  await page.waitUntil(
    `return document.querySelector('#vault-path-input') || document.querySelector('#username-input');`,
    15_000,
  );
  if (await page.execute(`return document.querySelector('#username-input') !== null;`)) {
    await press(page, 'Back');
    await waitFor(page, '#vault-path-input');
  }
  await page.execute(setText('#vault-path-input', dir));
  await press(page, 'Open Vault');
  await waitFor(page, '#username-input');
  await page.execute(setText('#username-input', USER.username));
  await page.execute(setText('#passphrase-input', USER.passphrase));
}

// Unlock, then the first card, then the last card visible; every frame's time kept for the gaps.
const UNLOCK_TO_LAST_CARD = `
  const [lastName, done] = arguments;
  let previous = performance.now();
  let longest = 0;
  let running = true;
  let rendered = false;
  let longestBefore = 0;
  const tick = (t) => {
    if (rendered) longest = Math.max(longest, t - previous);
    else longestBefore = Math.max(longestBefore, t - previous);
    previous = t;
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const t0 = performance.now();
  const until = async (ready) => {
    for (;;) {
      const got = ready();
      if (got) return got;
      if (performance.now() - t0 > 300000) return null;
      await new Promise((r) => setTimeout(r, 2));
    }
  };
  const unlock = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Unlock');
  unlock.click();
  (async () => {
    const firstCard = await until(() => document.querySelector('[data-testid="project-card"]'));
    if (!firstCard) { done('no card'); return; }
    await frame();
    const first = performance.now() - t0;
    rendered = true;
    let pane = firstCard.parentElement;
    while (pane && !/(auto|scroll)/.test(getComputedStyle(pane).overflowY)) pane = pane.parentElement;
    const shown = await until(() => {
      pane.scrollTop = pane.scrollHeight;
      const card = [...document.querySelectorAll('[data-testid="project-card"]')].find(
        (c) => c.querySelector('h3')?.textContent === lastName);
      if (!card || getComputedStyle(card).opacity !== '1') return null;
      const r = card.getBoundingClientRect();
      const view = pane.getBoundingClientRect();
      return r.top < view.bottom && r.bottom > view.top ? card : null;
    });
    if (!shown) { done('last card never shown'); return; }
    await frame();
    const last = performance.now() - t0;
    running = false;
    done({ first, last, longestGap: longest, longestGapBefore: longestBefore, cards: document.querySelectorAll('[data-testid="project-card"]').length });
  })().catch((e) => done('error: ' + e));`;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

/** Measures the dashboard at each size, `rounds` times taking turns; prints and answers the lines. */
export async function dashboardFigures(app, rounds) {
  const page = app.session;
  const vaults = {};
  for (const size of SIZES) {
    vaults[size] = app.tempDir(`dashboard-${size}`);
    wideVault(vaults[size], size);
  }
  const figures = Object.fromEntries(SIZES.map((s) => [s, { first: [], last: [], gap: [], unlockGap: [] }]));
  // One unmeasured pass first: the engine's first-time work is not the figure.
  for (let round = -1; round < rounds; round += 1) {
    for (const size of SIZES) {
      await toUnlockForm(page, vaults[size]);
      const lastName = `project-${size / PER_PROJECT - 1}`;
      const got = await page.executeAsync(UNLOCK_TO_LAST_CARD, lastName);
      if (typeof got !== 'object') throw new Error(`dashboard of ${size}: ${got}`);
      if (round < 0) continue;
      figures[size].first.push(got.first);
      figures[size].last.push(got.last - got.first);
      figures[size].gap.push(got.longestGap);
      figures[size].unlockGap.push(got.longestGapBefore);
    }
  }
  const lines = [];
  const base = median(figures[SIZES[0]].first);
  for (const size of SIZES) {
    const f = figures[size];
    const ratio = median(f.first) / base;
    const target = size === 1000 ? 2 : size === 10000 ? 4 : undefined;
    const verdict = (value, limit) => (limit === undefined ? '' : value <= limit ? ' ok' : ' OVER');
    lines.push(
      `dashboard, ${String(size).padStart(6)} environments: first render ${median(f.first).toFixed(0).padStart(6)} ms` +
        ` (ratio ${ratio.toFixed(2)}${target ? `, target ${target}:${verdict(ratio, target)}` : ''}),` +
        ` last card visible ${median(f.last).toFixed(0)} ms after it (target 1000:${verdict(median(f.last), 1000)}),` +
        ` longest frame gap after it ${Math.max(...f.gap).toFixed(0)} ms (target 500:${verdict(Math.max(...f.gap), 500)});` +
        ` before it ${Math.max(...f.unlockGap).toFixed(0)} ms (the unlock's key derivation holds the window)`,
    );
    console.log(lines[lines.length - 1]);
  }
  return lines;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const roundsArg = process.argv.indexOf('--rounds');
  const rounds = roundsArg > 0 ? Number(process.argv[roundsArg + 1]) : 5;
  const app = await startApp();
  try {
    await dashboardFigures(app, rounds);
  } finally {
    await app.stop();
  }
}
