// Areas of the page that stand in for the window's title bar. The engine here has no native drag
// regions, so a double-click on one is turned into the shell's maximize toggle.
import { useEffect } from "react";
import { toggleMaximize } from "./ipc";

/** Spread onto an element to make it a drag region: `<header {...DRAG_REGION}>`. */
export const DRAG_REGION = { "data-drag-region": "" } as const;

const INTERACTIVE = 'button, a, input, textarea, select, [role="button"], [contenteditable="true"]';

export function useDragRegionMaximize(): void {
  useEffect(() => {
    const onDoubleClick = (event: MouseEvent) => {
      const target = event.target;
      if (!(target instanceof Element)) return;
      if (!target.closest("[data-drag-region]") || target.closest(INTERACTIVE)) return;
      toggleMaximize().catch(() => {
        // A refused toggle leaves the window as it is; nothing to tell the user.
      });
    };
    document.addEventListener("dblclick", onDoubleClick);
    return () => document.removeEventListener("dblclick", onDoubleClick);
  }, []);
}
