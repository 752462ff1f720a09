// Native dialogs of the shell's dialog plug-in. Each call awaits the user's answer.
import { invoke } from "../lib/ipc";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export type MessageKind = "info" | "warning" | "error";

export interface MessageDialogOptions {
  title?: string;
  kind?: MessageKind;
}

export interface ConfirmDialogOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
  cancelLabel?: string;
}

/** The chosen path (or paths with `multiple`), or null when the user cancelled. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options });
}

/** The chosen file path, or null when the user cancelled. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}

/** Shows a message with one button and waits until it is dismissed. */
export async function message(text: string, options: MessageDialogOptions = {}): Promise<void> {
  await invoke<boolean>("plugin:dialog|message", {
    message: text,
    title: options.title,
    kind: options.kind ?? "info",
    buttons: "ok",
  });
}

/** Asks a question with two answers; true when the first (Yes) was chosen. */
export function ask(text: string, options: ConfirmDialogOptions = {}): Promise<boolean> {
  return invoke<boolean>("plugin:dialog|message", {
    message: text,
    title: options.title,
    kind: options.kind ?? "info",
    buttons: "ok-cancel",
    okLabel: options.okLabel ?? "Yes",
    cancelLabel: options.cancelLabel ?? "No",
  });
}

/** Same as `ask`, with Ok and Cancel as the default answers. */
export function confirm(text: string, options: ConfirmDialogOptions = {}): Promise<boolean> {
  return ask(text, {
    ...options,
    okLabel: options.okLabel ?? "Ok",
    cancelLabel: options.cancelLabel ?? "Cancel",
  });
}
