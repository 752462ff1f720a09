// A thin W3C WebDriver client over fetch: just what the end-to-end tests use.

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(status, error, message) {
    super(`${error}: ${message} (HTTP ${status})`);
    this.status = status;
    this.error = error;
  }
}

async function request(base, method, path, body, timeoutMs = 60_000) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await response.text();
  let payload;
  try {
    payload = JSON.parse(text);
  } catch {
    throw new WebDriverError(response.status, 'invalid response', text.slice(0, 200));
  }
  if (!response.ok || (payload.value && payload.value.error)) {
    const value = payload.value ?? {};
    throw new WebDriverError(response.status, value.error ?? 'unknown error', value.message ?? text.slice(0, 200));
  }
  return payload.value;
}

export async function driverStatus(base) {
  return request(base, 'GET', '/status', undefined, 2_000);
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }
  get ref() {
    return { [ELEMENT_KEY]: this.id };
  }
  click() {
    return this.session.cmd('POST', `/element/${this.id}/click`, {});
  }
  clear() {
    return this.session.cmd('POST', `/element/${this.id}/clear`, {});
  }
  type(text) {
    return this.session.cmd('POST', `/element/${this.id}/value`, { text });
  }
  text() {
    return this.session.cmd('GET', `/element/${this.id}/text`);
  }
  attribute(name) {
    return this.session.cmd('GET', `/element/${this.id}/attribute/${encodeURIComponent(name)}`);
  }
  property(name) {
    return this.session.cmd('GET', `/element/${this.id}/property/${encodeURIComponent(name)}`);
  }
  css(name) {
    return this.session.cmd('GET', `/element/${this.id}/css/${encodeURIComponent(name)}`);
  }
  displayed() {
    return this.session.cmd('GET', `/element/${this.id}/displayed`);
  }
  /** Moves the mouse pointer to the element's middle, as a person pointing at it. */
  hover() {
    return this.session.cmd('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [{ type: 'pointerMove', duration: 0, origin: this.ref, x: 0, y: 0 }],
        },
      ],
    });
  }
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities, timeoutMs = 60_000) {
    const value = await request(base, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } }, timeoutMs);
    return new Session(base, value.sessionId);
  }

  cmd(method, path, body, timeoutMs) {
    return request(this.base, method, `/session/${this.id}${path}`, body, timeoutMs);
  }

  delete() {
    return request(this.base, 'DELETE', `/session/${this.id}`);
  }

  navigate(url) {
    return this.cmd('POST', '/url', { url });
  }
  url() {
    return this.cmd('GET', '/url');
  }
  title() {
    return this.cmd('GET', '/title');
  }
  refresh() {
    return this.cmd('POST', '/refresh', {});
  }
  windowRect() {
    return this.cmd('GET', '/window/rect');
  }
  setWindowRect(rect) {
    return this.cmd('POST', '/window/rect', rect);
  }
  maximize() {
    return this.cmd('POST', '/window/maximize', {});
  }

  /** Runs a function body in the page; `arguments` holds args. Elements in args are passed by ref. */
  execute(script, ...args) {
    return this.cmd('POST', '/execute/sync', { script, args: args.map(unwrap) });
  }
  /** Like execute, with a callback as the last argument that the script calls with its result. */
  executeAsync(script, ...args) {
    return this.cmd('POST', '/execute/async', { script, args: args.map(unwrap) });
  }
  setTimeouts(timeouts) {
    return this.cmd('POST', '/timeouts', timeouts);
  }

  async find(css) {
    const value = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return new Element(this, value[ELEMENT_KEY]);
  }
  async findAll(css) {
    const values = await this.cmd('POST', '/elements', { using: 'css selector', value: css });
    return values.map((value) => new Element(this, value[ELEMENT_KEY]));
  }
  /** The first element whose visible text contains `text` (optionally among `css` matches). */
  async findByText(text, css = '*') {
    const found = await this.execute(
      `const [css, text] = arguments;
       const all = [...document.querySelectorAll(css)].filter((e) => e.textContent.includes(text));
       return all.length ? all[all.length - 1] : null;`,
      css,
      text,
    );
    if (!found) throw new WebDriverError(404, 'no such element', `no ${css} with text ${JSON.stringify(text)}`);
    return new Element(this, found[ELEMENT_KEY]);
  }
  /** Polls until `find(css)` succeeds. */
  async waitFor(css, timeoutMs = 10_000) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      try {
        return await this.find(css);
      } catch (error) {
        if (Date.now() > until) throw error;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
  }
  /** Polls a script until it returns a truthy value, which is returned. */
  async waitUntil(script, timeoutMs = 10_000, ...args) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.execute(script, ...args);
      if (value) return value;
      if (Date.now() > until) throw new Error(`timed out waiting for: ${script}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  /** The web view's pixels as PNG bytes. */
  async screenshot() {
    return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
  }
}

function unwrap(value) {
  return value instanceof Element ? value.ref : value;
}
