// The page in the real window at real-size documents: the program under Xvfb, driven by
// WebKitWebDriver through the end-to-end harness. Every figure is taken inside the page (from the
// moment the action starts until the frame after the result is on screen) and printed as a ratio of
// the large case to the small one, measured back to back in the same run.
//
//   make bench-window
//   TARNWICK_APP=build/dev/src/app/tarnwick_automation \
//   TARNWICK_COMMAND_DRIVER=build/dev/tests/tools/tarnwick_command_driver \
//     node bench/window/window_bench.mjs [--rounds 5]
//
// Not a test: it checks nothing but that each action reaches its result.

import { startApp } from '../../tests/e2e/lib/harness.mjs';
import { button, waitFor } from '../../tests/e2e/lib/page.mjs';
import { prepareVault } from '../../tests/e2e/lib/vaults.mjs';

import { dashboardFigures } from './dashboard.mjs';

const roundsArg = process.argv.indexOf('--rounds');
const ROUNDS = roundsArg > 0 ? Number(process.argv[roundsArg + 1]) : 5;
const ADMIN = { username: 'bench', passphrase: 'bench passphrase' };

// --- documents ----------------------------------------------------------------------------------

const pad = (n, width) => String(n).padStart(width, '0');

/** 50 sections of 100 members: 5,000 leaves; every name holds "wide". */
function largeDocument(tag) {
  const doc = {};
  for (let s = 0; s < 50; s += 1) {
    const section = {};
    for (let k = 0; k < 100; k += 1) section[`wide${pad(k, 3)}`] = `${tag}-${pad(s, 2)}-${pad(k, 3)}`;
    doc[`s${pad(s, 2)}`] = section;
  }
  return doc;
}

/** 5 sections of 10 members: 50 leaves; the first section's ten names hold "narrow". */
function smallDocument() {
  const doc = {};
  for (let s = 0; s < 5; s += 1) {
    const section = {};
    for (let k = 0; k < 10; k += 1) section[s === 0 ? `narrow${k}` : `leaf${k}`] = `small-${s}-${k}`;
    doc[`s${s}`] = section;
  }
  return doc;
}

/** About 20 MB of JSON text, for the bridge alone. */
function hugeDocument(integers) {
  const doc = {};
  for (let s = 0; s < 200; s += 1) {
    const section = {};
    for (let k = 0; k < 1000; k += 1) section[`member${pad(k, 4)}`] = `value of ${s}/${k} with some words in it`;
    doc[`part${pad(s, 3)}`] = section;
  }
  // Written as a JSON number beyond 2^53 (JSON.stringify would round a JavaScript number).
  return integers ? JSON.stringify(doc).replace(/^\{/, '{"id":12345678901234567890,') : doc;
}

// --- in-page measuring ------------------------------------------------------------------------

// Runs `action` (a function body) in the page, then polls `until` (a function body returning
// truthy when the result shows) and waits for the next frame; answers the milliseconds taken. The
// page's policy allows no eval, so both bodies become part of the script itself.
const measureScript = (action, until) => `
  const done = arguments[arguments.length - 1];
  const act = async () => { ${action} };
  const ready = () => { ${until} };
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  (async () => {
    const t0 = performance.now();
    await act();
    for (;;) {
      if (ready()) break;
      if (performance.now() - t0 > 50000) { done(-1); return; }
      await new Promise((r) => setTimeout(r, 1));
    }
    await frame();
    done(performance.now() - t0);
  })().catch((e) => done('error: ' + e));`;

async function measure(page, action, until) {
  const ms = await page.executeAsync(measureScript(action, until));
  if (typeof ms !== 'number' || ms < 0) throw new Error(`no result (${ms}) for: ${action} / ${until}`);
  return ms;
}

// Puts text into a box as one change (React sees it as typing).
const setText = (css, text) => `
  const box = document.querySelector(${JSON.stringify(css)});
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(box), 'value').set;
  box.focus(); setter.call(box, ${JSON.stringify(text)});
  box.dispatchEvent(new Event('input', { bubbles: true }));`;

const pressEnter = (css) => `
  document.querySelector(${JSON.stringify(css)}).dispatchEvent(
    new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', keyCode: 13, bubbles: true, cancelable: true }));`;

const row = (path) => `[data-keypath=${JSON.stringify(path)}]`;

// The pointer onto a row's line and off it again, as the page sees it (its actions come and go).
const pointAt = (path) => `
  document.querySelector(${JSON.stringify(`${row(path)} > div`)}).dispatchEvent(
    new MouseEvent('mouseover', { bubbles: true }));`;
const pointAway = (path) => `
  document.querySelector(${JSON.stringify(`${row(path)} > div`)}).dispatchEvent(
    new MouseEvent('mouseout', { bubbles: true }));`;

// Clicks the element once it is in the page.
const clickWhenShown = (css) => `
  for (;;) {
    const element = document.querySelector(${JSON.stringify(css)});
    if (element) { element.click(); break; }
    await new Promise((r) => setTimeout(r, 1));
  }`;

// The bridge, page side: the request as the page sends it, the reply handled as web/src/lib/ipc.ts
// handles it (both the earlier wrapped form and the reply text with its id beside it), beside one
// plain JSON.parse of the same reply text.
const BRIDGE = `
  const [cmd, args, done] = arguments;
  const id = 3e9 + Math.floor(Math.random() * 1e6);
  const plainMs = (text) => { const t = performance.now(); JSON.parse(text); return performance.now() - t; };
  const reviver = (_k, v, ctx) => {
    if (typeof v !== 'number' || Number.isSafeInteger(v)) return v;
    const s = ctx && ctx.source;
    return typeof s === 'string' && /^-?[0-9]+$/.test(s) ? JSON.rawJSON(s) : v;
  };
  const exactParse = (text) => typeof JSON.rawJSON === 'function' ? JSON.parse(text, reviver) : JSON.parse(text);
  const finish = (bridgeMs, text, exact) => {
    const plain = plainMs(text);
    done({ pageMs: bridgeMs, plainMs: plain, bytes: text.length, exact, rawJSON: typeof JSON.rawJSON === 'function' });
  };
  const onWrapped = (event) => {
    const t0 = performance.now();
    let message;
    try { message = JSON.parse(event.detail); } catch (_) { return; }
    if (message.id !== id) return;
    exactParse(message.reply);
    const t1 = performance.now();
    document.removeEventListener('tarnwick:ipc-reply', onWrapped);
    document.removeEventListener('tarnwick:ipc-reply:' + id, onText);
    // The earlier bridge wrapped the reply before dispatching it: that work is page side too.
    const t2 = performance.now();
    JSON.stringify({ id, reply: message.reply });
    finish(t1 - t0 + (performance.now() - t2), message.reply, true);
  };
  const onText = (event) => {
    const t0 = performance.now();
    const text = event.detail;
    const exact = text.charCodeAt(0) === 49;
    const body = text.slice(1);
    if (exact) exactParse(body); else JSON.parse(body);
    const t1 = performance.now();
    document.removeEventListener('tarnwick:ipc-reply', onWrapped);
    finish(t1 - t0, body, exact);
  };
  document.addEventListener('tarnwick:ipc-reply', onWrapped);
  document.addEventListener('tarnwick:ipc-reply:' + id, onText, { once: true });
  document.dispatchEvent(new CustomEvent('tarnwick:ipc-request',
    { detail: JSON.stringify({ id, cmd, args: JSON.stringify(args) }), cancelable: true }));`;

// --- figures ------------------------------------------------------------------------------------

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const results = [];
function report(name, large, small, target) {
  const ratio = median(large) / median(small);
  const verdict = target === undefined ? '' : ratio <= target ? `  (target ${target}: ok)` : `  (target ${target}: OVER)`;
  const line = `${name.padEnd(44)} ${median(large).toFixed(1).padStart(8)} ms ${median(small).toFixed(1).padStart(8)} ms  ratio ${ratio.toFixed(2)}${verdict}`;
  results.push(line);
  console.log(line);
}

// --- reaching the last search hit -----------------------------------------------------------------

// In the page: the hit list's scroll pane taken from the top to its end, as End does it (the pane
// to its end, again while that shows no last hit) or as a drag of the scroll bar does (the thumb
// through ten positions to the end, a frame each, then held there); answers the milliseconds until
// the reply's last hit is on screen, or -1 with how many hits the page holds when it never is.
const REACH = `
  const [group, key, how, done] = arguments;
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  let pane = document.querySelector('[data-testid="hit-key"]');
  while (pane && !/(auto|scroll)/.test(getComputedStyle(pane).overflowY)) pane = pane.parentElement;
  const keys = () => document.querySelectorAll('[data-testid="hit-key"]');
  const reached = () => {
    const all = keys();
    const last = all[all.length - 1];
    if (!last || last.textContent !== key) return false;
    if (last.closest('section')?.getAttribute('aria-label') !== group) return false;
    const r = last.getBoundingClientRect();
    const p = pane.getBoundingClientRect();
    return r.top >= p.top - 1 && r.bottom <= p.bottom + 1;
  };
  (async () => {
    pane.scrollTop = 0;
    await frame();
    await frame();
    const t0 = performance.now();
    const limit = how === 'end' ? 45000 : 5000;
    if (how === 'drag') {
      for (let i = 1; i <= 10; i += 1) {
        pane.scrollTop = ((pane.scrollHeight - pane.clientHeight) * i) / 10;
        await frame();
      }
    }
    for (;;) {
      if (how === 'end') pane.scrollTop = pane.scrollHeight;
      await frame();
      if (reached()) break;
      if (performance.now() - t0 > limit) { done({ ms: -1, shown: keys().length }); return; }
    }
    await frame();
    done({ ms: performance.now() - t0, shown: keys().length });
  })().catch((e) => done({ ms: -1, error: String(e) }));`;

/**
 * Reaching the last hit of a 10,000-hit search, by End and by dragging the scroll bar, against the
 * last of a 10-hit search; the figure that matters is the time itself (at most 1 s).
 */
async function benchSearchReach(page, rounds, { runDriver, vault, setText, pressEnter, measure, median, results }) {
  const box = 'input[aria-label="Search property names"]';
  const lastOf = (query) => {
    const [, reply] = runDriver([
      { cmd: 'unlock_vault', args: { vaultPath: vault, ...ADMIN } },
      { cmd: 'search_configs', args: { query } },
    ]);
    const last = reply.ok[reply.ok.length - 1];
    return { group: `${last.project} / ${last.environment}`, key: last.key, count: reply.ok.length };
  };
  const kinds = { wide: { query: 'wide', ...lastOf('wide') }, narrow: { query: 'narrow', ...lastOf('narrow') } };
  const figures = { end: { wide: [], narrow: [] }, drag: { wide: [], narrow: [] } };
  const missed = [];
  for (let i = 0; i < rounds; i += 1) {
    for (const kind of ['wide', 'narrow']) {
      const { query, group, key } = kinds[kind];
      for (const how of ['end', 'drag']) {
        await measure(page, setText(box, 'zzzz') + pressEnter(box),
          `return !document.querySelector('button[aria-label="Searching"]') && !document.querySelector('[data-testid="hit-key"]');`);
        await measure(page, setText(box, query) + pressEnter(box),
          `return !document.querySelector('button[aria-label="Searching"]') && document.querySelector('[data-testid="hit-key"]') !== null;`);
        await new Promise((r) => setTimeout(r, 400));
        const got = await page.executeAsync(REACH, group, key, how);
        if (got.ms >= 0) figures[how][kind].push(got.ms);
        else missed.push(`${how} ${kind}: last hit never on screen (${got.shown} of ${kinds[kind].count} hits in the page${got.error ? `, ${got.error}` : ''})`);
      }
    }
  }
  for (const how of ['end', 'drag']) {
    const name = `search, last hit by ${how === 'end' ? 'End' : 'dragging'} (10,000 vs 10 hits)`;
    const { wide, narrow } = figures[how];
    if (wide.length === 0 || narrow.length === 0) {
      const small = narrow.length > 0 ? `${median(narrow).toFixed(1).padStart(8)} ms` : 'not reached';
      const line = `${name.padEnd(44)} not reached ${small}  (target 1 s: OVER)`;
      results.push(line);
      console.log(line);
      continue;
    }
    const large = median(wide);
    const verdict = large <= 1000 ? '  (target 1 s: ok)' : '  (target 1 s: OVER)';
    const line = `${name.padEnd(44)} ${large.toFixed(1).padStart(8)} ms ${median(narrow).toFixed(1).padStart(8)} ms  ratio ${(large / median(narrow)).toFixed(2)}${verdict}`;
    results.push(line);
    console.log(line);
  }
  for (const line of missed) console.log(`  ${line}`);
}

// --- the run --------------------------------------------------------------------------------------

const app = await startApp();
try {
  const page = app.session;
  const vault = app.tempDir('vault');
  console.log('writing the vault…');
  prepareVault(vault, {
    admin: ADMIN,
    configs: [
      { project: 'bench', environment: 'large', data: largeDocument('a') },
      { project: 'bench', environment: 'small', data: smallDocument() },
      { project: 'other', environment: 'large', data: largeDocument('b') },
      { project: 'bridge', environment: 'plain', data: hugeDocument(false) },
    ],
  });
  // The document with a wide integer goes in as its own text.
  const { runDriver } = await import('../../tests/e2e/lib/vaults.mjs');
  const [, stored] = runDriver([
    { cmd: 'unlock_vault', args: { vaultPath: vault, ...ADMIN } },
    { cmd: 'store_config', args: { project: 'bridge', environment: 'exact', jsonContent: hugeDocument(true) } },
  ]);
  if (!('ok' in stored)) throw new Error(`store failed: ${JSON.stringify(stored)}`);

  await (await waitFor(page, '#vault-path-input')).type(vault);
  await (await button(page, 'Open Vault')).click();
  await (await waitFor(page, '#username-input')).type(ADMIN.username);
  await (await waitFor(page, '#passphrase-input')).type(ADMIN.passphrase);
  await (await button(page, 'Unlock')).click();
  await page.waitUntil(`return document.querySelector('nav[aria-label="Main"]') !== null`, 15_000);

  // The configs screen, project "bench".
  await (await button(page, 'Configs', { within: 'nav[aria-label="Main"]' })).click();
  await (await button(page, 'bench', { within: 'main' })).click();
  const badge = (env) => `
    const b = [...document.querySelectorAll('main button')].find((b) => b.textContent.trim().replace(/\\(\\d+\\)$/, '') === ${JSON.stringify(env)});
    b.click();`;
  const treeShows = (env, size) => `
    return new URLSearchParams(location.search).get('env') === ${JSON.stringify(env)} &&
      !document.querySelector('[aria-label="Loading config"]') &&
      document.querySelector('[data-keypath=""]')?.textContent.includes(${JSON.stringify(size)});`;
  const open = { large: [], small: [] };
  // Each document once, unmeasured: the first showing of either pays the engine's first-time work
  // (compiling the page's code paths, the glyphs of its text), which is not the figure.
  for (const [env, size] of [['large', '{50}'], ['small', '{5}']]) {
    await measure(page, badge(env), treeShows(env, size));
    await new Promise((r) => setTimeout(r, 600));
  }
  for (let i = 0; i < ROUNDS; i += 1) {
    open.large.push(await measure(page, badge('large'), treeShows('large', '{50}')));
    await new Promise((r) => setTimeout(r, 600));
    open.small.push(await measure(page, badge('small'), treeShows('small', '{5}')));
    await new Promise((r) => setTimeout(r, 600));
  }
  report('open a document (5,000 vs 50 keys)', open.large, open.small, 2);

  const cases = [
    { env: 'large', size: '{50}', leaf: 's00:wide000', branch: 's00' },
    { env: 'small', size: '{5}', leaf: 's1:leaf0', branch: 's0' },
  ];
  const perDocument = Object.fromEntries(cases.map((c) => [c.env, { filter: [], edit: [], close: [] }]));
  const filter = 'input[placeholder="Filter properties..."]';
  // The two documents take turns round by round, so that a change in the shared machine's load
  // falls on both alike rather than on the one measured at that moment.
  for (let i = 0; i < ROUNDS; i += 1) {
    for (const c of cases) {
      await measure(page, badge(c.env), treeShows(c.env, c.size));
      // The document panel fades in on a new document; its frames are not the figures'.
      await new Promise((r) => setTimeout(r, 600));
      const figures = perDocument[c.env];
      // One keystroke: "" -> "1" (marks every path holding a 1), then back.
      figures.filter.push(
        await measure(page, setText(filter, '1'), `return document.querySelector('[data-marked="true"]') !== null;`),
      );
      figures.filter.push(
        await measure(page, setText(filter, ''), `return document.querySelector('[data-marked="true"]') === null;`),
      );
      // An edit until the row shows the new value.
      const text = `edited-${i}`;
      await measure(page, pointAt(c.leaf) + clickWhenShown(`${row(c.leaf)} button[title="Edit value"]`),
        `return document.querySelector(${JSON.stringify(`${row(c.leaf)} input`)}) !== null;`);
      await page.execute(setText(`${row(c.leaf)} input`, text));
      figures.edit.push(
        await measure(page, pressEnter(`${row(c.leaf)} input`),
          `return document.querySelector(${JSON.stringify(`${row(c.leaf)} span[title]`)})?.textContent === ${JSON.stringify(`"${text}"`)};`),
      );
      await page.execute(pointAway(c.leaf));
      // Closing a branch (100 or 10 children), then opening it again unmeasured.
      const head = `${row(c.branch)} > [role="button"]`;
      figures.close.push(
        await measure(page, `document.querySelector(${JSON.stringify(head)}).click();`,
          `return document.querySelector(${JSON.stringify(head)}).getAttribute('aria-expanded') === 'false';`),
      );
      await measure(page, `document.querySelector(${JSON.stringify(head)}).click();`,
        `return document.querySelector(${JSON.stringify(head)}).getAttribute('aria-expanded') === 'true';`);
    }
  }
  report('filter keystroke (5,000 vs 50 keys)', perDocument.large.filter, perDocument.small.filter, 2);
  report('edit until shown (5,000 vs 50 keys)', perDocument.large.edit, perDocument.small.edit, 2);
  report('close a branch (100 vs 10 children)', perDocument.large.close, perDocument.small.close, 2);

  // Search.
  await (await button(page, 'Search', { within: 'nav[aria-label="Main"]' })).click();
  await waitFor(page, 'input[aria-label="Search property names"]');
  const box = 'input[aria-label="Search property names"]';
  const search = { first: { wide: [], narrow: [] }, key: { wide: [], narrow: [] } };
  const queries = { wide: ['wide', 'wid', 10000], narrow: ['narrow', 'narro', 10] };
  for (let i = 0; i < ROUNDS; i += 1) {
    for (const kind of ['wide', 'narrow']) {
      const [query, shorter] = queries[kind];
      const first = `return !document.querySelector('button[aria-label="Searching"]') &&
        document.querySelector('[data-testid="hit-key"] mark')?.textContent.toLowerCase() === ${JSON.stringify(query)};`;
      // Leave the screen's hits empty first, so the first result is a first result.
      await measure(page, setText(box, 'zzzz') + pressEnter(box),
        `return !document.querySelector('button[aria-label="Searching"]') && !document.querySelector('[data-testid="hit-key"]');`);
      search.first[kind].push(await measure(page, setText(box, query) + pressEnter(box), first));
      // A further keystroke: the marks follow the box.
      search.key[kind].push(
        await measure(page, setText(box, shorter),
          `return document.querySelector('[data-testid="hit-key"] mark')?.textContent.toLowerCase() === ${JSON.stringify(shorter)};`),
      );
      search.key[kind].push(
        await measure(page, setText(box, query),
          `return document.querySelector('[data-testid="hit-key"] mark')?.textContent.toLowerCase() === ${JSON.stringify(query)};`),
      );
    }
  }
  report('search, first result (10,000 vs 10 hits)', search.first.wide, search.first.narrow, 2);
  report('search, further keystroke (10,000 vs 10 hits)', search.key.wide, search.key.narrow, 2);
  await benchSearchReach(page, ROUNDS, { runDriver, vault, setText, pressEnter, measure, median, results });

  // The bridge: page-side cost of a reply against one plain JSON.parse of its text.
  const bridgeCases = [
    ['get_config, 5,000 keys', 'get_config', { project: 'bench', environment: 'large' }],
    ['search_configs, 10,000 hits', 'search_configs', { query: 'wide' }],
    ['get_config, 200,000 keys', 'get_config', { project: 'bridge', environment: 'plain' }],
    ['get_config, 200,000 keys + integer > 2^53', 'get_config', { project: 'bridge', environment: 'exact' }],
  ];
  for (const [name, cmd, args] of bridgeCases) {
    const page_ = [];
    const plain = [];
    let last;
    // Each round is short: three times as many, for a steadier median on a loaded machine.
    for (let i = 0; i < 3 * ROUNDS; i += 1) {
      last = await page.executeAsync(BRIDGE, cmd, args);
      page_.push(last.pageMs);
      plain.push(last.plainMs);
    }
    const target = name.includes('2^53') ? undefined : 1.5;
    report(`bridge: ${name} (${(last.bytes / 1e6).toFixed(1)} MB${last.exact ? ', exact path' : ''})`, page_, plain, target);
  }

  results.push(...(await dashboardFigures(app, ROUNDS)));

  console.log('\nsummary (large / small, or bridge / plain JSON.parse):');
  for (const line of results) console.log(line);
  await app.screenshot('window-bench-end');
} finally {
  await app.stop();
}
