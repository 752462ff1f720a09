import { useCallback, useState } from "react";
import { errorText } from "./commands";

/** What a screen does with a command's outcome. */
export interface CommandHandlers<T> {
  /** Where the failure's text goes (the command's error text, else `fallback`). */
  showError?: (text: string) => void;
  fallback?: string;
  /** The reply's use; a failure in it counts as the command's. */
  onSuccess?: (value: T) => void | Promise<void>;
  /** After the error text is shown. */
  onFailure?: (error: unknown) => void;
  /** Once answered either way, before the command stops counting as under way. */
  onSettled?: () => void;
}

/** Runs one command with its handlers; true when it and its reply's use succeeded. */
export async function runCommand<T>(
  command: () => Promise<T>,
  { showError, fallback = "", onSuccess, onFailure, onSettled }: CommandHandlers<T>,
): Promise<boolean> {
  try {
    const value = await command();
    await onSuccess?.(value);
    return true;
  } catch (error) {
    showError?.(errorText(error, fallback));
    onFailure?.(error);
    return false;
  } finally {
    onSettled?.();
  }
}

/**
 * The state of a command a screen sends: `run` sends one with its handlers (the screen's
 * `showError` by default), and `busy` is on from a command's start until an answer: the next
 * answer of any, or with `untilAllBack` the last answer of all that were sent.
 */
export function useCommand(showError?: (text: string) => void, { untilAllBack = false } = {}) {
  const [running, setRunning] = useState(0);
  const run = useCallback(
    async <T>(command: () => Promise<T>, handlers: CommandHandlers<T> = {}): Promise<boolean> => {
      setRunning((n) => (untilAllBack ? n + 1 : 1));
      try {
        return await runCommand(command, { showError, ...handlers });
      } finally {
        setRunning((n) => (untilAllBack ? n - 1 : 0));
      }
    },
    [showError, untilAllBack],
  );
  return { busy: running > 0, run };
}
