// Fakes of the shell's plug-in modules. In a test file:
//
//   vi.mock('../plugins/dialog', () => import('../test/fakePlugins').then((m) => m.dialogModule));
//   import { dialogModule } from '../test/fakePlugins';
//   dialogModule.open.mockResolvedValueOnce('/home/a/vault');
//
// Every function is a vi.fn resolving to a neutral answer (null, false, undefined, ''); the setup
// file resets them after every test.
import { vi } from "vitest";

export const dialogModule = {
  open: vi.fn(async (_options?: unknown): Promise<string | string[] | null> => null),
  save: vi.fn(async (_options?: unknown): Promise<string | null> => null),
  message: vi.fn(async (_text: string, _options?: unknown): Promise<void> => {}),
  ask: vi.fn(async (_text: string, _options?: unknown): Promise<boolean> => false),
  confirm: vi.fn(async (_text: string, _options?: unknown): Promise<boolean> => false),
};

export const fsModule = {
  readTextFile: vi.fn(async (_path: string): Promise<string> => ""),
  writeTextFile: vi.fn(async (_path: string, _contents: string): Promise<void> => {}),
  exists: vi.fn(async (_path: string): Promise<boolean> => false),
  mkdir: vi.fn(async (_path: string, _options?: unknown): Promise<void> => {}),
  readDir: vi.fn(async (_path: string): Promise<unknown[]> => []),
  remove: vi.fn(async (_path: string, _options?: unknown): Promise<void> => {}),
  create: vi.fn(async (_path: string): Promise<void> => {}),
};

export const openerModule = {
  openUrl: vi.fn(async (_url: string): Promise<void> => {}),
  revealItemInDir: vi.fn(async (_path: string): Promise<void> => {}),
};

/** Clears the calls and queued answers; each fake goes back to its neutral answer. */
export function resetPlugins(): void {
  for (const module of [dialogModule, fsModule, openerModule]) {
    for (const fn of Object.values(module)) fn.mockReset();
  }
}
