// Hands URLs and files to the desktop through the shell's opener plug-in.
import { invoke } from "../lib/ipc";

/** Opens an http(s), mailto or tel URL with the system's handler; other URLs are refused. */
export async function openUrl(url: string): Promise<void> {
  await invoke<null>("plugin:opener|open_url", { url });
}

/** Shows the file's folder in the file manager, with the file selected where it can be. */
export async function revealItemInDir(path: string): Promise<void> {
  await invoke<null>("plugin:opener|reveal_item_in_dir", { path });
}
