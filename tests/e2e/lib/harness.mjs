// Starts the real program under a private X server and drives it with WebKitWebDriver.
//
//   const app = await startApp();          // Xvfb + D-Bus + driver + the program, fresh data folder
//   const page = app.session;              // a webdriver.mjs Session on the window "main"
//   await app.invoke('check_vault', { vaultPath: '/tmp/x' });  // -> { ok: value } | { err: value }
//   await app.screenshot('name');          // PNG of the whole display under the artifacts folder
//   await app.restart();                   // ends the program, starts it again on the same data
//   await app.stop();                      // ends everything and removes the temporary folder
//
// Each app owns a temporary folder that stands in for HOME and the XDG folders, so the web view's
// local storage starts empty and nothing of the user's is touched.

import { spawn, spawnSync } from 'node:child_process';
import { appendFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { driverStatus, Session } from './webdriver.mjs';

const DRIVER = process.env.TARNWICK_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';
export const APP_URL = 'app://localhost';

/** The test program (the shipped one with automation allowed), as ctest passes it. */
export function appBinary() {
  const binary = process.env.TARNWICK_APP;
  if (!binary) throw new Error('TARNWICK_APP must name the tarnwick_automation executable');
  return binary;
}

/** Where screenshots and logs go: the build folder's e2e-artifacts unless told otherwise. */
export function artifactsDir() {
  const dir = process.env.TARNWICK_E2E_ARTIFACTS ?? join(process.cwd(), 'e2e-artifacts');
  mkdirSync(dir, { recursive: true });
  return dir;
}

// The output of the driver and of the program it starts (and of the X server), one file per app,
// kept in the folder retry_once.sh names for this run: it removes the folder when the run passes and
// keeps it when it fails, so a failure can be looked into afterwards.
let appsStarted = 0;
function outputFile() {
  const dir = process.env.TARNWICK_E2E_LOGS;
  if (!dir) return null;
  mkdirSync(dir, { recursive: true });
  appsStarted += 1;
  return join(dir, `app-${appsStarted}-${process.pid}.log`);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function startXvfb(width, height, keep) {
  return new Promise((resolve, reject) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    let text = '';
    let errors = '';
    xvfb.stderr.on('data', (chunk) => {
      errors += chunk;
      keep(`[Xvfb] ${chunk}`);
    });
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve({ process: xvfb, display: `:${text.trim()}` });
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}: ${errors}`)));
  });
}

function startDbus(env) {
  const result = spawnSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1', '--nopidfile'], {
    env,
    encoding: 'utf8',
  });
  if (result.status !== 0) return null;
  const [address, pid] = result.stdout.trim().split('\n');
  return { address, pid: Number(pid) };
}

function kill(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
    }, 3_000);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

// Should a test file end without stop() (a crash, a timeout kill), its helpers must not outlive it.
const liveApps = new Set();
process.on('exit', () => {
  for (const app of liveApps) app.killNow();
});

export class App {
  constructor(options) {
    this.options = options;
    this.root = mkdtempSync(join(tmpdir(), 'tarnwick-e2e-'));
    this.home = join(this.root, 'home');
    for (const dir of ['home', 'data', 'cache', 'config', 'runtime']) mkdirSync(join(this.root, dir), { recursive: true, mode: 0o700 });
    this.log = '';
    this.logFile = outputFile();
  }

  /** Keeps output of the helpers: the last of it in memory for error messages, all of it in the file. */
  keep(chunk) {
    this.log += chunk;
    if (this.log.length > 200_000) this.log = this.log.slice(-100_000);
    if (this.logFile) {
      try {
        appendFileSync(this.logFile, chunk);
      } catch {
        // the folder is gone; the output stays in memory
      }
    }
  }

  /** A folder of this app's temporary tree, created on demand, for a test's files. */
  tempDir(name) {
    const dir = join(this.root, 'work', name);
    mkdirSync(dir, { recursive: true });
    return dir;
  }

  get dataDir() {
    return join(this.root, 'data');
  }

  async start() {
    liveApps.add(this);
    const { width = 1600, height = 1000 } = this.options;
    this.keep(`[harness] ${new Date().toISOString()} starting for ${process.argv[1] ?? 'node'}\n`);
    this.xvfb = await startXvfb(width, height, (chunk) => this.keep(chunk));
    this.env = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      DISPLAY: this.xvfb.display,
      HOME: this.home,
      XDG_DATA_HOME: join(this.root, 'data'),
      XDG_CACHE_HOME: join(this.root, 'cache'),
      XDG_CONFIG_HOME: join(this.root, 'config'),
      XDG_RUNTIME_DIR: join(this.root, 'runtime'),
      NO_AT_BRIDGE: '1',
    };
    this.dbus = startDbus(this.env);
    if (this.dbus) this.env.DBUS_SESSION_BUS_ADDRESS = this.dbus.address;
    this.port = await freePort();
    this.driver = spawn(DRIVER, [`--port=${this.port}`, '--host=127.0.0.1'], {
      env: this.env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.driver.stdout.on('data', (chunk) => this.keep(chunk));
    this.driver.stderr.on('data', (chunk) => this.keep(chunk));
    this.driver.on('exit', (code, signal) => this.keep(`[harness] the driver ended: ${signal ?? code}\n`));
    this.base = `http://127.0.0.1:${this.port}`;
    const until = Date.now() + 15_000;
    for (;;) {
      try {
        await driverStatus(this.base);
        break;
      } catch (error) {
        if (Date.now() > until) throw new Error(`WebKitWebDriver did not start: ${error.message}\n${this.log}`);
        await sleep(100);
      }
    }
    await this.openSession();
    return this;
  }

  async openSession() {
    this.session = await Session.create(this.base, {
      browserName: 'tarnwick',
      'webkitgtk:browserOptions': { binary: appBinary(), args: [] },
    });
    await this.session.setTimeouts({ script: 60_000, pageLoad: 30_000, implicit: 0 });
    await this.waitForPage();
  }

  /** Waits until the page has rendered into its root element. */
  async waitForPage(timeoutMs = 15_000) {
    await this.session.waitUntil(
      `return document.readyState === 'complete' && document.getElementById('root') !== null &&
              document.getElementById('root').childElementCount > 0`,
      timeoutMs,
    );
  }

  /** Calls a command (or plug-in command) from the page, as the page's own call does. */
  invoke(cmd, args = {}) {
    return this.session.executeAsync(
      `const [cmd, args, done] = arguments;
       const id = 1e9 + Math.floor(Math.random() * 1e9);
       // The reply text: one mark character, then the JSON of {ok} or {err}.
       const onReply = (event) => {
         const reply = JSON.parse(event.detail.slice(1));
         done('ok' in reply ? { ok: reply.ok } : { err: reply.err });
       };
       document.addEventListener('tarnwick:ipc-reply:' + id, onReply, { once: true });
       const detail = JSON.stringify({ id, cmd, args: JSON.stringify(args) });
       const taken = !document.dispatchEvent(new CustomEvent('tarnwick:ipc-request', { detail, cancelable: true }));
       if (!taken) { document.removeEventListener('tarnwick:ipc-reply:' + id, onReply); done({ bridge: false }); }`,
      cmd,
      args,
    );
  }

  /**
   * Saves a PNG of the whole X display under the artifacts folder and returns its path. Waits a
   * moment first so that the page's entry animations have finished painting.
   */
  async screenshot(name, { settleMs = 800 } = {}) {
    await sleep(settleMs);
    const file = join(artifactsDir(), `${name}.png`);
    const result = spawnSync('import', ['-window', 'root', file], { env: this.env, encoding: 'utf8' });
    if (result.status !== 0) throw new Error(`import failed: ${result.stderr}`);
    return file;
  }

  /**
   * Runs xdotool on the app's display. WebDriver cannot see native dialogs; this types into them:
   * `await app.waitForWindow('Open File'); app.xdotool('key', 'ctrl+l'); app.xdotool('type', path)`.
   */
  xdotool(...args) {
    const result = spawnSync('xdotool', args, { env: this.env, encoding: 'utf8' });
    if (result.status !== 0) throw new Error(`xdotool ${args.join(' ')} failed: ${result.stderr}`);
    return result.stdout.trim();
  }

  /** Waits for a top-level window with this exact title, focuses it and returns its id. */
  async waitForWindow(title, timeoutMs = 10_000) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      const result = spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], {
        env: this.env,
        encoding: 'utf8',
      });
      const id = result.stdout.trim().split('\n').filter(Boolean).pop();
      if (id) {
        spawnSync('xdotool', ['windowfocus', '--sync', id], { env: this.env });
        await sleep(300);
        return id;
      }
      if (Date.now() > until) throw new Error(`no window titled ${title}`);
      await sleep(100);
    }
  }

  /** Saves the web view's own screenshot (WebDriver) under the artifacts folder. */
  async viewScreenshot(name) {
    const file = join(artifactsDir(), `${name}.png`);
    writeFileSync(file, await this.session.screenshot());
    return file;
  }

  /** Ends the program and starts it again with the same data folder. */
  async restart() {
    await this.closeSession();
    await this.openSession();
  }

  async closeSession() {
    if (!this.session) return;
    try {
      await this.session.delete();
    } catch {
      // the program may already be gone
    }
    this.session = null;
  }

  /** Synchronous last resort at process exit: the program goes with the driver's session. */
  killNow() {
    for (const child of [this.driver, this.xvfb?.process]) {
      if (child && child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    }
    if (this.dbus) {
      try {
        process.kill(this.dbus.pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
  }

  async stop() {
    await this.closeSession();
    await kill(this.driver);
    if (this.dbus) {
      try {
        process.kill(this.dbus.pid, 'SIGTERM');
      } catch {
        // already gone
      }
    }
    if (this.xvfb) await kill(this.xvfb.process);
    liveApps.delete(this);
    if (process.env.TARNWICK_E2E_KEEP !== '1') rmSync(this.root, { recursive: true, force: true });
  }
}

/** Starts Xvfb, D-Bus, WebKitWebDriver and the program; resolves once the page has rendered. */
export async function startApp(options = {}) {
  const app = new App(options);
  try {
    return await app.start();
  } catch (error) {
    await app.stop();
    throw error;
  }
}
