import { useCallback, useRef, useState } from "react";
import { updateConfigRaw } from "../../lib/commands";
import { useCommand } from "../../lib/useCommand";
import type { ConfigView } from "../../lib/types";

/** Where the editor's text came from: a save goes there and nowhere else. */
interface Origin {
  project: string;
  environment: string;
}

/**
 * Advanced Edit's state: open or not, the text, its error line and the save under way. The text
 * is tied to the document it was filled from; `close` drops both, so a text can never be saved
 * into another document after the choice changed.
 */
export function useAdvancedEdit(onSaved: (view: ConfigView) => void) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const [error, setError] = useState("");
  const { busy: saving, run: runSave } = useCommand();
  const origin = useRef<Origin | null>(null);

  const close = useCallback(() => {
    origin.current = null;
    setOpen(false);
    setText("");
    setError("");
  }, []);

  const start = useCallback((project: string, environment: string, data: unknown) => {
    origin.current = { project, environment };
    setText(JSON.stringify(data, null, 2));
    setError("");
    setOpen(true);
  }, []);

  const cancel = useCallback(() => {
    origin.current = null;
    setOpen(false);
    setError("");
  }, []);

  const save = useCallback(async () => {
    setError("");
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch (err) {
      const message = err instanceof Error ? err.message : "";
      setError(message ? `Invalid JSON: ${message}` : "Invalid JSON");
      return;
    }
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
      setError("Top-level must be a JSON object");
      return;
    }
    const from = origin.current;
    if (!from) return;
    await runSave(() => updateConfigRaw(from.project, from.environment, text), {
      // A new choice while the save was under way closed the editor; its answer belongs to a
      // document that is no longer on screen.
      showError: (message) => {
        if (origin.current === from) setError(message);
      },
      fallback: "Failed to save config",
      onSuccess: (view) => {
        if (origin.current !== from) return;
        origin.current = null;
        setOpen(false);
        onSaved(view);
      },
    });
  }, [text, onSaved, runSave]);

  return { open, text, setText, error, saving, start, cancel, close, save };
}

export type AdvancedEdit = ReturnType<typeof useAdvancedEdit>;
