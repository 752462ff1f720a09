// The window as a desktop program rather than a browser: no engine menu, a reload that locks, native
// dialogs that start where the user is, a configs screen with one scroll area at every size, JSON
// shown unbroken, themed focus and suggestions, readable light-theme colours, and a picture of every
// screen in both themes at two window sizes.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { APP_URL, startApp } from './lib/harness.mjs';
import { button, focusedStyleAtRest, KEY, sleep, waitFor } from './lib/page.mjs';
import { openConfigs, rowAction, typeInto, unlock, waitGone } from './lib/screen.mjs';
import { prepareVault } from './lib/vaults.mjs';
import { stopApp } from './lib/windows.mjs';

const ADMIN = { username: 'admin', passphrase: 'correct horse battery' };
const SIZES = [
  { width: 900, height: 600 },
  { width: 1200, height: 800 },
];

// A document long enough to scroll at every size, with a value wider than any pane.
const LONG_VALUE = 'Server=db.internal.example;Database=payments;User Id=svc_payments;Password=' + 'x'.repeat(120);
const DOCUMENT = {
  ConnectionStrings: { Main: LONG_VALUE, Replica: 'Server=replica' },
  Logging: { LogLevel: { Default: 'Information', Microsoft: 'Warning' } },
  Features: Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`Flag${String(i).padStart(2, '0')}`, i % 3 === 0])),
  Limits: { retries: 3, timeout: 30.5, owner: null },
};
// Enough projects for their buttons to wrap onto a second line at 900 px.
const PROJECTS = ['payments-api', 'billing-service', 'identity-gateway', 'notification-hub', 'reporting', 'inventory'];

let app;
let vault;
// The view's picture can lag the page on a loaded machine; a short wait lets it paint first.
const shot = async (name) => {
  await sleep(700);
  await app.viewScreenshot(name);
};

before(async () => {
  app = await startApp({ width: 1600, height: 1000 });
  vault = app.tempDir('vault');
  prepareVault(vault, {
    admin: ADMIN,
    users: [
      { username: 'vera', role: 'viewer', passphrase: 'viewer passphrase' },
      { username: 'dave', role: 'developer', passphrase: 'developer passphrase' },
      { username: 'eddie', role: 'editor', passphrase: 'editor passphrase' },
    ],
    configs: [
      ...PROJECTS.map((project) => ({ project, environment: 'production', data: DOCUMENT })),
      { project: 'payments-api', environment: 'development', data: { Api: { Url: 'http://localhost' } } },
    ],
  });
});
after(async () => {
  await stopApp(app);
});

async function resize({ width, height }) {
  await app.session.setWindowRect({ x: 0, y: 0, width, height });
  await app.session.waitUntil(
    `return Math.abs(innerWidth - arguments[0]) <= 2 && Math.abs(innerHeight - arguments[1]) <= 40;`,
    10_000,
    width,
    height,
  );
  await sleep(300);
}

async function setTheme(theme) {
  await app.session.execute(`localStorage.setItem('tarnwick:theme', arguments[0]);
    document.documentElement.classList.toggle('light', arguments[0] === 'light');`, theme);
}

function rect(css) {
  return app.session.execute(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     const r = el.getBoundingClientRect();
     return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, height: r.height };`,
    css,
  );
}

// Every element of the pane that scrolls now (its content is taller or wider than its box).
function scrollAreas() {
  return app.session.execute(
    `return [...document.querySelectorAll('main, main *')].filter((el) => {
       const style = getComputedStyle(el);
       const y = /(auto|scroll)/.test(style.overflowY) && el.scrollHeight > el.clientHeight + 1;
       const x = el.tagName !== 'TEXTAREA' && /(auto|scroll)/.test(style.overflowX) && el.scrollWidth > el.clientWidth + 1;
       return y || x;
     }).map((el) => el.getAttribute('aria-label') || el.className.slice(0, 60));`,
  );
}

const TREE_BOX = 'main [data-keypath=""]';
const treeBox = `return document.querySelector('${TREE_BOX}').closest('.overflow-auto')`;

// --- the engine's own behaviour ------------------------------------------------------------------

// The popup windows (menus) mapped on the display now: override-redirect children of the root.
function popups() {
  const tree = spawnSync('xwininfo', ['-root', '-children'], { env: app.env, encoding: 'utf8' }).stdout;
  const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((m) => m[1]);
  return ids.filter((id) => {
    const info = spawnSync('xwininfo', ['-id', id], { env: app.env, encoding: 'utf8' }).stdout;
    return /Map State: IsViewable/.test(info) && /Override Redirect State: yes/.test(info);
  });
}

async function rightClickAt(x, y) {
  const win = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '^Tarnwick$'], { env: app.env, encoding: 'utf8' })
    .stdout.split('\n')
    .filter(Boolean)[0];
  app.xdotool('mousemove', '--window', win, String(Math.round(x)), String(Math.round(y)));
  app.xdotool('click', '3');
  await sleep(800);
}

test('right-click shows no engine menu outside text fields; text fields keep their editing menu', async () => {
  await resize(SIZES[1]);
  await app.session.navigate(`${APP_URL}/`);
  await app.waitForPage();
  await waitFor(app.session, '#vault-path-input');
  const before = popups().length;

  const card = await rect('h2, h1');
  await rightClickAt(card.left + 5, card.top + 5);
  assert.equal(popups().length, before, 'a menu opened outside a text field');

  const field = await rect('#vault-path-input');
  await rightClickAt(field.left + 20, field.top + field.height / 2);
  assert.ok(popups().length > before, 'the text field lost its editing menu');
  await app.screenshot('desktop-field-menu');
  app.xdotool('key', 'Escape');
  await sleep(400);
});

test('a reload drops the native session, as Lock Vault does', async () => {
  await unlock(app, { path: vault, ...ADMIN }, { fresh: true });
  assert.ok('ok' in (await app.invoke('get_session')));
  await app.session.refresh();
  await app.waitForPage();
  await waitFor(app.session, '#vault-path-input, #passphrase-input');
  for (const [cmd, args] of [['get_session', {}], ['get_config', { project: 'reporting', environment: 'production' }]]) {
    const answer = await app.invoke(cmd, args);
    assert.match(answer.err ?? '', /Vault is locked/, `${cmd}: ${JSON.stringify(answer)}`);
  }
});

// --- dialogs -------------------------------------------------------------------------------------

test('the folder picker opens in the typed folder, else at home, and Select answers it at once', async () => {
  await app.session.execute(`localStorage.removeItem('tarnwick:recent-vault');`);
  await app.session.navigate(`${APP_URL}/`);
  await app.waitForPage();
  const typed = app.tempDir('typed-folder');
  await typeInto(app.session, '#vault-path-input', typed, { paste: true });
  await (await waitFor(app.session, 'button[aria-label="Browse"]')).click();
  await app.waitForWindow('Select Folder', 15_000);
  await sleep(500);
  await app.screenshot('desktop-folder-picker');
  app.xdotool('key', 'Return');
  // The page took the folder: an empty folder offers a new vault there.
  await app.session.waitUntil(
    `return [...document.querySelectorAll('[title]')].some((el) => el.title === arguments[0]);`,
    15_000,
    typed,
  );

  for (const defaultPath of [undefined, join(app.home, 'no-such-folder')]) {
    const picked = app.invoke('plugin:dialog|open', { options: { title: 'Pick folder', directory: true, defaultPath } });
    await app.waitForWindow('Pick folder');
    await sleep(500);
    app.xdotool('key', 'Return');
    assert.deepEqual(await picked, { ok: app.home });
  }
});

test('the save dialog opens in the home folder when no export folder is remembered', async () => {
  const saved = app.invoke('plugin:dialog|save', {
    options: { title: 'Export', defaultPath: 'appsettings.production.json', filters: [{ name: 'JSON', extensions: ['json'] }] },
  });
  await app.waitForWindow('Export');
  await sleep(500);
  app.xdotool('key', 'Return');
  assert.deepEqual(await saved, { ok: join(app.home, 'appsettings.production.json') });
});

// --- the configs screen's layout -----------------------------------------------------------------

async function openDocument(project = 'payments-api') {
  await openConfigs(app, project, 'production');
  await waitFor(app.session, TREE_BOX);
}

for (const size of SIZES) {
  test(`configs at ${size.width}×${size.height}: one scroll area filled by the tree, a row that does not wrap alone`, async () => {
    await resize(size);
    await unlock(app, { path: vault, ...ADMIN }, { fresh: true });
    await openDocument();
    const areas = await scrollAreas();
    assert.equal(areas.length, 1, `scroll areas: ${JSON.stringify(areas)}`);
    const box = await app.session.execute(`const r = (${treeBox.replace('return ', '')}).getBoundingClientRect(); return { top: r.top, bottom: r.bottom };`);
    const height = await app.session.execute('return innerHeight');
    assert.ok(box.bottom <= height, `the tree ends at ${box.bottom}, below the window (${height})`);
    assert.ok(height - box.bottom <= 40, `the tree leaves ${height - box.bottom} px unused under it`);
    assert.ok(box.bottom - box.top >= 200, `only ${box.bottom - box.top} px of tree show`);

    // The action row's controls share one line (their middles at one height).
    const middles = await app.session.execute(
      `return [...document.querySelector('main [title="Refresh"]').parentElement.children].map((el) => {
         const r = el.getBoundingClientRect(); return Math.round((r.top + r.bottom) / 2); });`,
    );
    assert.ok(Math.max(...middles) - Math.min(...middles) <= 2, `action row middles: ${middles}`);

    // The inline edit box keeps the row's height, so the rows under it stay where they are.
    const rowHeight = (path) =>
      app.session.execute(`return document.querySelector('[data-keypath="' + arguments[0] + '"]').firstElementChild.getBoundingClientRect().height;`, path);
    const below = () => rect('[data-keypath="ConnectionStrings:Replica"]');
    const plain = await rowHeight('ConnectionStrings:Main');
    const belowBefore = await below();
    await (await rowAction(app.session, 'ConnectionStrings:Main', 'Edit value')).click();
    await waitFor(app.session, 'input[aria-label="New value for ConnectionStrings:Main"]');
    assert.equal(await rowHeight('ConnectionStrings:Main'), plain);
    assert.equal((await below()).top, belowBefore.top);
    await shot(`configs-edit-row-${size.width}x${size.height}`);
    await (await waitFor(app.session, 'input[aria-label="New value for ConnectionStrings:Main"]')).type(KEY.escape);
  });
}

test('the toast floats over the tree: nothing moves when it comes and goes', async () => {
  await resize(SIZES[0]);
  const treeTop = () => app.session.execute(`return document.querySelector('${TREE_BOX}').getBoundingClientRect().top;`);
  const before = await treeTop();
  await (await waitFor(app.session, 'main [title="Export — choose folder and filename"]')).click();
  await app.waitForWindow('Save File', 15_000);
  await sleep(500);
  app.xdotool('key', 'Return');
  await waitFor(app.session, 'main [role="status"]');
  assert.equal(await treeTop(), before);
  await shot('configs-toast-900x600');
  await waitGone(app.session, 'main [role="status"]', { timeoutMs: 10_000 });
  assert.equal(await treeTop(), before);
});

// The top of the area under the action row: the tree's box, or the editor's in its place.
const documentTop = () =>
  app.session.execute(
    `const tree = document.querySelector('${TREE_BOX}');
     const box = tree ? tree.closest('.overflow-auto') : document.querySelector('textarea[aria-label="Config JSON"]').parentElement;
     return box.getBoundingClientRect().top;`,
  );

// The mean brightness (0 to 1) of a square of the view's picture, through ImageMagick.
async function brightness({ x, y, size }) {
  const png = Buffer.from(await app.session.screenshot());
  const result = spawnSync('convert', ['png:-', '-crop', `${size}x${size}+${Math.round(x)}+${Math.round(y)}`, '+repage',
    '-colorspace', 'Gray', '-format', '%[fx:mean]', 'info:'], { input: png, encoding: 'utf8' });
  return Number(result.stdout);
}

// Where a text area's two scroll bars meet: the 6-pixel square inside its bottom right border.
const scrollCorner = (css) =>
  app.session.execute(
    `const t = document.querySelector(arguments[0]);
     const r = t.getBoundingClientRect(); const s = getComputedStyle(t);
     const size = 6;
     return { x: r.right - parseFloat(s.borderRightWidth) - size, y: r.bottom - parseFloat(s.borderBottomWidth) - size, size,
              both: t.scrollWidth > t.clientWidth && t.scrollHeight > t.clientHeight };`,
    css,
  );

/**
 * Where a text area's two scroll bars meet (its resize grip, when it has one), the dark theme
 * shows the area's own ground, not the engine's white square.
 */
async function assertDarkCorner(css) {
  await app.session.execute(`document.querySelector(arguments[0]).scrollIntoView({ block: 'center' });`, css);
  await sleep(500);
  const corner = await scrollCorner(css);
  assert.equal(corner.both, true, `${css} does not scroll both ways`);
  const view = await app.session.execute('return [innerWidth, innerHeight];');
  assert.ok(corner.x + corner.size <= view[0] && corner.y + corner.size <= view[1], `the corner of ${css} is out of view`);
  const light = await brightness(corner);
  assert.ok(light < 0.3, `the scroll-bar corner of ${css} is bright (${light})`);
}

for (const size of SIZES) {
  test(`Advanced Edit at ${size.width}×${size.height}: a heading on one line, a roomy editor, nothing moves`, async () => {
    await resize(size);
    await setTheme('dark');
    await waitFor(app.session, TREE_BOX);
    const before = await documentTop();
    await (await waitFor(app.session, 'main [title="Advanced edit — replace the whole config at once"]')).click();
    await waitFor(app.session, 'textarea[aria-label="Config JSON"]');
    assert.equal(await documentTop(), before, 'the editor opened elsewhere than the tree stood');

    // "Advanced Edit", Cancel and Save on one line.
    const head = await app.session.execute(
      `const title = [...document.querySelectorAll('main span')].find((el) => el.textContent === 'Advanced Edit');
       const save = [...document.querySelectorAll('main button')].find((el) => el.textContent.trim() === 'Save');
       const middle = (el) => { const r = el.getBoundingClientRect(); return (r.top + r.bottom) / 2; };
       return { title: title.getBoundingClientRect().height, apart: Math.abs(middle(title) - middle(save)) };`,
    );
    assert.ok(head.title <= 24, `the heading takes ${head.title} px: it wrapped`);
    assert.ok(head.apart <= 3, `the heading and Save are ${head.apart} px apart in height`);

    const editor = await app.session.execute(
      `const t = document.querySelector('textarea[aria-label="Config JSON"]');
       return { whiteSpace: getComputedStyle(t).whiteSpace, wide: t.scrollWidth > t.clientWidth, tall: t.getBoundingClientRect().height };`,
    );
    assert.equal(editor.whiteSpace, 'pre');
    assert.equal(editor.wide, true, 'the long connection string was wrapped');
    assert.ok(editor.tall >= 240, `the editor is only ${editor.tall} px tall`);

    await assertDarkCorner('textarea[aria-label="Config JSON"]');

    // The text area scrolls; a window too short for the editor scrolls the pane to its tip.
    const areas = await scrollAreas();
    assert.ok(areas.includes('Config JSON') && areas.length <= 2, JSON.stringify(areas));
    const tip = await app.session.execute(
      `const p = [...document.querySelectorAll('main p')].find((el) => el.textContent.startsWith('Tip:'));
       p.scrollIntoView({ block: 'end' });
       return p.getBoundingClientRect().bottom;`,
    );
    assert.ok(tip <= (await app.session.execute('return innerHeight')), `the tip line cannot be scrolled into view`);
    await shot(`configs-advanced-${size.width}x${size.height}`);
    await app.session.execute(`const pane = document.querySelector('main .overflow-y-auto'); if (pane) pane.scrollTop = 0;`);
    await (await button(app.session, 'Cancel', { within: 'main' })).click();
    await waitFor(app.session, TREE_BOX);
    assert.equal(await documentTop(), before, 'the tree came back elsewhere');
  });
}

// --- import and search -----------------------------------------------------------------------------

async function goTo(label, title = label) {
  await (await button(app.session, label, { within: 'aside' })).click();
  await app.session.waitUntil(`return document.querySelector('header h1')?.textContent === arguments[0];`, 15_000, title);
}

test('import: suggestions in a themed list, unwrapped JSON, and Store Config in view after a store', async () => {
  await resize(SIZES[0]);
  await goTo('Import', 'Import Config');
  const env = await waitFor(app.session, '#import-environment');
  await env.click();
  await env.type('pro');
  await waitFor(app.session, '#env-suggestions [role="option"]');
  const options = await app.session.execute(`return [...document.querySelectorAll('#env-suggestions [role="option"]')].map((o) => o.textContent);`);
  assert.deepEqual(options, ['production', 'Production']);
  assert.notEqual(await app.session.execute(`return getComputedStyle(document.getElementById('env-suggestions')).backgroundColor;`), 'rgb(255, 255, 255)');
  await shot('import-suggestions-900x600');
  await env.type(KEY.enter);
  // Enter with nothing marked keeps the typed text.
  assert.equal(await app.session.execute(`return document.getElementById('import-environment').value;`), 'pro');
  await env.type(KEY.selectAll + 'staging');
  await typeInto(app.session, '#import-project', 'payments-api', { paste: true });

  const text = JSON.stringify({ ConnectionStrings: { Main: LONG_VALUE } }, null, 2);
  await typeInto(app.session, 'textarea[aria-label="JSON content"]', text, { paste: true });
  assert.equal(
    await app.session.execute(`const t = document.querySelector('textarea[aria-label="JSON content"]'); return t.scrollWidth > t.clientWidth;`),
    true,
  );
  const store = await button(app.session, 'Store Config');
  await app.session.execute(`arguments[0].scrollIntoView({ block: 'end' });`, store);
  await store.click();
  await waitFor(app.session, 'main [role="status"]');
  await sleep(300);
  const height = await app.session.execute('return innerHeight');
  const buttonRect = await app.session.execute(`return arguments[0].getBoundingClientRect().bottom;`, store);
  assert.ok(buttonRect <= height, `Store Config ends at ${buttonRect}, below the window (${height})`);
  // The card's padding and border under the button show too.
  const card = await app.session.execute(`return arguments[0].closest('.rounded-2xl').getBoundingClientRect().bottom;`, store);
  assert.ok(card <= height, `the card's border ends at ${card}, below the window (${height})`);
  await shot('import-stored-900x600');

  const lines = Array.from({ length: 30 }, (_, i) => `  "Key${i}": "${LONG_VALUE}"`).join(',\n');
  await typeInto(app.session, 'textarea[aria-label="JSON content"]', `{\n${lines}\n}`, { paste: true });
  await assertDarkCorner('textarea[aria-label="JSON content"]');
});

test('a search without hits shows the text as typed, blanks kept', async () => {
  await goTo('Search');
  const box = await waitFor(app.session, 'main input');
  await box.type('no  such   key' + KEY.enter);
  const line = await app.session.waitUntil(
    `const p = [...document.querySelectorAll('main p')].find((el) => el.textContent.startsWith('No properties matching'));
     return p ? p.innerText : null;`,
    15_000,
  );
  assert.equal(line, 'No properties matching "no  such   key"');
});

// --- themed details ---------------------------------------------------------------------------------

test('keyboard focus shows a ring in the accent, not the engine outline', async () => {
  await goTo('Settings');
  await (await waitFor(app.session, 'main h2, main h1')).click();
  let style = null;
  for (let i = 0; i < 30 && !style; i++) {
    app.xdotool('key', 'Tab');
    await sleep(150);
    const focused = await focusedStyleAtRest(app.session, ['outlineColor', 'outlineStyle', 'outlineWidth']);
    if (focused?.tag === 'BUTTON') style = focused;
  }
  assert.ok(style, 'no button took the focus');
  assert.equal(style.outlineColor, 'rgba(232, 168, 56, 0.8)');
  assert.equal(style.outlineStyle, 'solid');
  assert.ok(Math.abs(parseFloat(style.outlineWidth) - 2) < 0.01, style.outlineWidth);
  await shot('settings-focus-ring');
});

// Contrast per WCAG: each text against the colour it is drawn on (the backgrounds under it,
// translucent ones composited over what lies beneath).
const CONTRAST_SCRIPT = `
  const parse = (c) => { const m = c.match(/rgba?\\(([^)]+)\\)/); if (!m) return null;
    const [r, g, b, a = 1] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number); return { r, g, b, a }; };
  const over = (top, bottom) => ({ r: top.r * top.a + bottom.r * (1 - top.a), g: top.g * top.a + bottom.g * (1 - top.a),
    b: top.b * top.a + bottom.b * (1 - top.a), a: 1 });
  const lum = ({ r, g, b }) => [r, g, b].map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
    .reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);
  const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
  const backgroundOf = (el) => { const layers = []; for (let e = el; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor); if (c && c.a > 0) layers.push(c); if (c && c.a === 1) break; }
    let bg = { r: 255, g: 255, b: 255, a: 1 }; for (const c of layers.reverse()) bg = over(c, bg); return bg; };
  const out = [];
  for (const el of document.querySelectorAll('body *')) {
    const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
    if (!own || el.closest('[hidden]') || el.getClientRects().length === 0) continue;
    const s = getComputedStyle(el);
    if (s.visibility === 'hidden' || Number(s.opacity) === 0) continue;
    const fg = parse(s.color); const bg = backgroundOf(el);
    out.push({ text: el.textContent.trim().slice(0, 30), cls: String(el.className),
      color: s.color, ratio: Math.round(ratio(over(fg, bg), bg) * 100) / 100 });
  }
  return out;`;

// The hues of the tree, the search hits and the badges: each class must reach 4.5:1. The palette's
// greys and the fixed accent, success and danger colours are left to the palette.
const HUE = /text-(blue|green|orange|purple|red|amber|emerald)-\d00/;

async function hueTexts() {
  const all = await app.session.execute(CONTRAST_SCRIPT);
  return all.filter((t) => HUE.test(t.cls));
}

test('in the light theme every coloured text reaches 4.5:1 on its background; the dark theme keeps its shades', async () => {
  await resize(SIZES[1]);
  const seen = [];
  const visit = async () => {
    await goTo('Dashboard');
    await sleep(500);
    seen.push(...(await hueTexts()));
    await goTo('Users');
    await waitFor(app.session, 'main li, main tr, main [class*="amber"]');
    await sleep(500);
    seen.push(...(await hueTexts()));
    await goTo('Search');
    const box = await waitFor(app.session, 'main input');
    await box.type(KEY.selectAll + 'Main' + KEY.enter);
    await waitFor(app.session, '[data-testid="hit-key"]');
    await sleep(500);
    seen.push(...(await hueTexts()));
    await openConfigs(app, 'payments-api', 'production');
    await waitFor(app.session, TREE_BOX);
    await sleep(500);
    seen.push(...(await hueTexts()));
    // The unlock screen's card of the recent vault.
    await app.session.refresh();
    await app.waitForPage();
    await waitFor(app.session, '#passphrase-input');
    await sleep(500);
    seen.push(...(await hueTexts()));
  };

  await setTheme('light');
  await visit();
  const classes = new Set(seen.map((t) => t.cls.match(HUE)[0]));
  for (const needed of ['text-blue-300', 'text-green-300', 'text-amber-400', 'text-emerald-400'])
    assert.ok(classes.has(needed), `no ${needed} text was on screen (${[...classes]})`);
  const weak = seen.filter((t) => t.ratio < 4.5);
  assert.deepEqual(weak, [], `light-theme texts under 4.5:1: ${JSON.stringify(weak, null, 1)}`);

  // The dark theme draws the same classes with the shades it always had.
  await setTheme('dark');
  await unlock(app, { path: vault, ...ADMIN }, { fresh: true });
  await openConfigs(app, 'payments-api', 'production');
  await waitFor(app.session, TREE_BOX);
  const dark = await app.session.execute(
    `return ['text-blue-300', 'text-green-300'].map((c) => { const el = document.querySelector('main .' + c); return el && getComputedStyle(el).color; });`,
  );
  assert.deepEqual(dark, ['rgb(147, 197, 253)', 'rgb(134, 239, 172)']);
});

// --- the page's own pickers and questions --------------------------------------------------------

test('the Role and Auto-Lock choices open the page\'s own list, in both themes, answering keys and clicks', async () => {
  await resize(SIZES[1]);
  for (const theme of ['dark', 'light']) {
    await setTheme(theme);
    await goTo('Settings');
    const field = await waitFor(app.session, 'button[aria-label="Auto-lock after"]');
    const menus = popups().length;
    await field.click();
    await sleep(500);
    assert.equal(popups().length, menus, 'the engine opened its own pop-up');
    const list = '[role="listbox"][aria-label="Auto-lock after"]';
    const look = await app.session.execute(
      `const l = document.querySelector(arguments[0]); const s = getComputedStyle(l);
       return { shown: l.getClientRects().length > 0, background: s.backgroundColor, font: s.fontFamily };`,
      list,
    );
    assert.equal(look.shown, true);
    assert.notEqual(look.background, 'rgb(255, 255, 255)', theme === 'dark' ? 'a white list on the dark theme' : undefined);
    assert.match(look.font, /DM Sans/);
    await shot(`settings-auto-lock-list-${theme}`);
    // The keys of a select: End marks the last entry, Enter takes it; Home and Enter again.
    await field.type('\uE010');
    await field.type(KEY.enter);
    assert.equal(await app.session.execute('return arguments[0].value;', field), '0');
    await field.type(KEY.enter + '\uE011' + KEY.enter);
    assert.equal(await app.session.execute('return arguments[0].value;', field), '5');
    await field.click();
    await (await waitFor(app.session, `${list} [role="option"][data-value="15"]`)).click();
    assert.equal(await app.session.execute('return arguments[0].value;', field), '15');

    await goTo('Users');
    if (!(await app.session.execute(`return document.querySelector('section[aria-label="New User"]') !== null;`)))
      await (await button(app.session, 'Add User', { within: 'header' })).click();
    const role = await waitFor(app.session, '#new-role');
    await role.click();
    await sleep(500);
    assert.equal(popups().length, menus, 'the engine opened its own pop-up');
    await shot(`users-role-list-${theme}`);
    await (await waitFor(app.session, '[role="option"][data-value="editor"]')).click();
    assert.equal(await app.session.execute('return arguments[0].value;', role), 'editor');
    assert.equal(await app.session.execute('return arguments[0].textContent;', role), 'Editor — Can update any config');
  }
  await setTheme('dark');
});

test('a delete confirmation shows the question\'s image beside its text', async () => {
  await resize(SIZES[1]);
  await openDocument();
  await (await waitFor(app.session, 'main [title="Delete entire \\"production\\" config — cannot be undone"]')).click();
  const id = await app.waitForWindow('Delete environment', 15_000);
  await sleep(800);
  // The dialog is grey but for its image: the question's blue is the one saturated colour in it.
  const picture = spawnSync('import', ['-window', id, 'png:-'], { env: app.env });
  const saturation = Number(
    spawnSync('convert', ['png:-', '-colorspace', 'HSL', '-channel', 'G', '-separate', '-format', '%[fx:maxima]', 'info:'],
      { input: picture.stdout, encoding: 'utf8' }).stdout,
  );
  await app.screenshot('desktop-delete-question');
  app.xdotool('key', 'Return');
  await sleep(500);
  assert.ok(saturation > 0.5, `the question shows no image (saturation ${saturation})`);
  assert.ok((await app.invoke('get_config', { project: 'payments-api', environment: 'production' })).ok, 'No deleted it');
});

test('in the light theme the environment badges\' counts reach 4.5:1', async () => {
  await resize(SIZES[1]);
  await setTheme('light');
  await openDocument();
  await sleep(500);
  const counts = await app.session.execute(
    CONTRAST_SCRIPT.slice(0, CONTRAST_SCRIPT.indexOf('const out = [];')) +
      `return [...document.querySelectorAll('main button span')].filter((el) => /^\\(\\d+\\)$/.test(el.textContent)).map((el) => {
         let alpha = 1; for (let e = el; e; e = e.parentElement) alpha *= Number(getComputedStyle(e).opacity);
         const fg = parse(getComputedStyle(el).color); const bg = backgroundOf(el);
         return { text: el.textContent, ratio: Math.round(ratio(over({ ...fg, a: fg.a * alpha }, bg), bg) * 100) / 100 };
       });`,
  );
  assert.ok(counts.length >= 2, JSON.stringify(counts));
  const weak = counts.filter((c) => c.ratio < 4.5);
  assert.deepEqual(weak, [], `badge counts under 4.5:1: ${JSON.stringify(weak)}`);
  await setTheme('dark');
});

// --- every screen, both themes, both sizes ------------------------------------------------------------

test('pictures of every screen in both themes at 900×600 and 1200×800', async () => {
  for (const theme of ['dark', 'light']) {
    for (const size of SIZES) {
      const name = (screen) => `${screen}-${theme}-${size.width}x${size.height}`;
      await resize(size);
      await app.session.execute(`localStorage.setItem('tarnwick:theme', arguments[0]);`, theme);
      await app.session.execute(`localStorage.removeItem('tarnwick:recent-vault');`);
      await app.session.navigate(`${APP_URL}/`);
      await app.waitForPage();
      await waitFor(app.session, '#vault-path-input');
      await shot(name('unlock'));
      await unlock(app, { path: vault, ...ADMIN }, { fresh: true });
      await sleep(600);
      await shot(name('dashboard'));
      await openConfigs(app, 'payments-api', 'production');
      await waitFor(app.session, TREE_BOX);
      await sleep(600);
      await shot(name('configs'));
      await (await waitFor(app.session, 'main [title="Advanced edit — replace the whole config at once"]')).click();
      await waitFor(app.session, 'textarea[aria-label="Config JSON"]');
      await shot(name('configs-advanced'));
      await (await button(app.session, 'Cancel', { within: 'main' })).click();
      await goTo('Search');
      await (await waitFor(app.session, 'main input')).type('Flag0' + KEY.enter);
      await waitFor(app.session, '[data-testid="hit-key"]');
      await sleep(600);
      await shot(name('search'));
      await goTo('Import', 'Import Config');
      await shot(name('import'));
      await goTo('Users');
      await sleep(600);
      await shot(name('users'));
      await goTo('Settings');
      await shot(name('settings'));
      await goTo('About');
      await shot(name('about'));
    }
  }
});
