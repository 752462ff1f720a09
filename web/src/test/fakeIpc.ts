// A fake of the native side for component tests. In a test file:
//
//   vi.mock('../lib/ipc', () => import('../test/fakeIpc').then((m) => m.ipcModule));
//   import { fakeIpc } from '../test/fakeIpc';
//   fakeIpc.reply('check_vault', true);
//   fakeIpc.fail('unlock_vault', 'Invalid passphrase');
//   fakeIpc.on('rename_project', (args) => [...]);       // computed reply; throw to reject
//   expect(fakeIpc.calls('unlock_vault')).toEqual([{ vaultPath: '/v', ... }]);
//
// Like the real bridge, a command fails with its error value itself (a string), never an Error;
// a command with no reply set fails with the shell's not-found text. The setup file resets it
// after every test.
import { vi } from "vitest";

type Handler = (args: Record<string, unknown>) => unknown;

const handlers = new Map<string, Handler>();

const invoke = vi.fn(async (cmd: string, args?: Record<string, unknown>): Promise<unknown> => {
  const handler = handlers.get(cmd);
  if (!handler) throw `Command ${cmd} not found`;
  return handler(args ?? {});
});

const toggleMaximize = vi.fn(async (): Promise<void> => {});

/** What a test puts in place of the real module '../lib/ipc'. */
export const ipcModule = {
  invoke: invoke as <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>,
  toggleMaximize,
};

export const fakeIpc = {
  invoke,
  toggleMaximize,

  /** Every call of `cmd` answers with `handler(args)`; a throw (of a string) rejects the call. */
  on(cmd: string, handler: Handler): void {
    handlers.set(cmd, handler);
  },

  reply(cmd: string, value: unknown): void {
    handlers.set(cmd, () => structuredClone(value));
  },

  fail(cmd: string, error: unknown): void {
    handlers.set(cmd, () => {
      throw error;
    });
  },

  /** Makes `cmd` wait until the test settles it; returns the controls of the next call. */
  defer(cmd: string): { resolve: (value: unknown) => void; reject: (error: unknown) => void } {
    const controls = { resolve: (_value: unknown) => {}, reject: (_error: unknown) => {} };
    handlers.set(
      cmd,
      () =>
        new Promise((resolve, reject) => {
          controls.resolve = resolve;
          controls.reject = reject;
        }),
    );
    return controls;
  },

  /** The argument objects of every call of `cmd`, in order. */
  calls(cmd: string): Record<string, unknown>[] {
    return invoke.mock.calls.filter(([name]) => name === cmd).map(([, args]) => args ?? {});
  },

  /** The command names called so far, in order. */
  commands(): string[] {
    return invoke.mock.calls.map(([name]) => name);
  },

  reset(): void {
    handlers.clear();
    invoke.mockClear();
    toggleMaximize.mockClear();
  },
};
