import { useCallback, useEffect, useRef, useState } from "react";

/**
 * A value that falls back to `empty` `ms` milliseconds after it was last set. A newer value
 * replaces the one on display and counts its own time; the replaced value's timer is dropped, and
 * so is any timer still running when the component goes away.
 */
export function useTimedValue<T>(empty: T, ms: number): [T, (value: T) => void] {
  const [value, setValue] = useState<T>(empty);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const emptyRef = useRef(empty);

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  const show = useCallback(
    (next: T) => {
      if (timer.current !== null) clearTimeout(timer.current);
      setValue(next);
      timer.current = setTimeout(() => {
        timer.current = null;
        setValue(emptyRef.current);
      }, ms);
    },
    [ms],
  );

  return [value, show];
}
