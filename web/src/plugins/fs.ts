// Whole-file access through the shell's file-system plug-in. Paths are used as given.
import { invoke } from "../lib/ipc";

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export function readTextFile(path: string): Promise<string> {
  return invoke<string>("plugin:fs|read_text_file", { path });
}

/** Replaces the file's content (creating the file when it does not exist). */
export async function writeTextFile(path: string, contents: string): Promise<void> {
  await invoke<null>("plugin:fs|write_text_file", { path, contents });
}

export function exists(path: string): Promise<boolean> {
  return invoke<boolean>("plugin:fs|exists", { path });
}

export async function mkdir(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  await invoke<null>("plugin:fs|mkdir", { path, recursive: options.recursive ?? false });
}

export function readDir(path: string): Promise<DirEntry[]> {
  return invoke<DirEntry[]>("plugin:fs|read_dir", { path });
}

export async function remove(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  await invoke<null>("plugin:fs|remove", { path, recursive: options.recursive ?? false });
}

/** Creates an empty file, or empties an existing one. */
export async function create(path: string): Promise<void> {
  await invoke<null>("plugin:fs|create", { path });
}
