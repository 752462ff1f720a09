import { useLayoutEffect, useRef, useState, type RefObject } from "react";

/** The rows from `start` up to (not including) `end`. */
export interface RowRange {
  start: number;
  end: number;
}

/**
 * Which rows a list shows for the part of it in view: `top` and `bottom` are pixels from the
 * list's own top. The answer should carry a margin of rows either side, so that a small scroll
 * finds its rows already there.
 */
export type RowsAt = (top: number, bottom: number) => RowRange;

// Where the page has no layout to measure (a hidden pane), as many rows as a tall window shows.
const FALLBACK_VIEW_HEIGHT = 1000;

/** The nearest ancestor that scrolls, or null for the page itself. */
function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === "auto" || overflowY === "scroll" || overflowY === "overlay") return node;
  }
  return null;
}

/**
 * The rows of a list that lie in its scroll pane's view. The list takes the whole height of its
 * rows (those not in the page stand as padding), so the pane's scroll bar, End, Page Down and
 * dragging reach any row at once, and only the rows in view (and a margin) are in the page.
 * The screen renders again only when the range changes, not on every pixel of a scroll; a new
 * `rowsAt` (new rows) works the range out again.
 */
export function useRowsInView(ref: RefObject<HTMLElement>, rowsAt: RowsAt): RowRange {
  const [range, setRange] = useState<RowRange>(() => rowsAt(0, FALLBACK_VIEW_HEIGHT));
  const update = useRef<() => void>(() => {});

  useLayoutEffect(() => {
    const list = ref.current;
    if (!list) return;
    const pane = scrollParent(list);
    update.current = () => {
      const top = list.getBoundingClientRect().top;
      const viewTop = pane ? pane.getBoundingClientRect().top : 0;
      let height = pane ? pane.clientHeight : window.innerHeight;
      if (!(height > 0)) height = FALLBACK_VIEW_HEIGHT;
      const from = viewTop - top;
      const next = rowsAt(from, from + height);
      setRange((r) => (r.start === next.start && r.end === next.end ? r : next));
    };
    update.current();
  }, [ref, rowsAt]);

  useLayoutEffect(() => {
    const list = ref.current;
    if (!list) return;
    const pane = scrollParent(list);
    const onChange = () => update.current();
    const target: HTMLElement | Window = pane ?? window;
    target.addEventListener("scroll", onChange, { passive: true });
    window.addEventListener("resize", onChange);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(onChange) : null;
    if (observer && pane) observer.observe(pane);
    return () => {
      target.removeEventListener("scroll", onChange);
      window.removeEventListener("resize", onChange);
      observer?.disconnect();
    };
  }, [ref]);

  return range;
}

/** The range of rows of one fixed height for a view, with `margin` rows either side. */
export function fixedRowsAt(rowHeight: number, margin: number): RowsAt {
  return (top, bottom) => ({
    start: Math.max(0, Math.floor(top / rowHeight) - margin),
    end: Math.ceil(bottom / rowHeight) + margin,
  });
}
