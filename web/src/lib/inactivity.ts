// Locks an unlocked page after a stretch without keyboard or pointer activity in the window.
import { useEffect, useRef } from "react";

const ACTIVITY_EVENTS = ["keydown", "pointerdown", "pointermove", "wheel", "touchstart"] as const;

/** Calls onIdle once `minutes` pass without activity; 0 minutes, or not enabled, watches nothing. */
export function useInactivityTimeout(minutes: number, enabled: boolean, onIdle: () => void): void {
  const onIdleRef = useRef(onIdle);
  onIdleRef.current = onIdle;

  useEffect(() => {
    if (!enabled || minutes <= 0) return undefined;
    const span = minutes * 60_000;
    let last = Date.now();
    let timer: ReturnType<typeof setTimeout> | undefined;

    // Activity only records the time; the timer re-arms itself for what is left, so a moving
    // pointer does not cost a timer per event.
    const arm = (delay: number) => {
      timer = setTimeout(() => {
        const left = last + span - Date.now();
        if (left > 0) arm(left);
        else onIdleRef.current();
      }, delay);
    };
    const touch = () => {
      last = Date.now();
    };

    for (const name of ACTIVITY_EVENTS)
      window.addEventListener(name, touch, { capture: true, passive: true });
    arm(span);
    return () => {
      if (timer !== undefined) clearTimeout(timer);
      for (const name of ACTIVITY_EVENTS)
        window.removeEventListener(name, touch, { capture: true });
    };
  }, [minutes, enabled]);
}
