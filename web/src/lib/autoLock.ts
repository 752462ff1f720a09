// The auto-lock choice, kept in local storage and shared between the settings screen and the
// inactivity watch of the unlocked frame, which must follow a change at once.
import { useSyncExternalStore } from "react";
import { readItem, STORAGE_KEYS, writeItem } from "./storage";

/** Minutes of inactivity before the page locks; 0 means never. */
export const AUTO_LOCK_CHOICES: readonly { minutes: number; label: string }[] = [
  { minutes: 5, label: "5 minutes" },
  { minutes: 15, label: "15 minutes" },
  { minutes: 30, label: "30 minutes" },
  { minutes: 60, label: "1 hour" },
  { minutes: 0, label: "Never" },
];

export const DEFAULT_AUTO_LOCK_MINUTES = 15;

const listeners = new Set<() => void>();
// Held in memory as well, so a choice that storage refused still applies for this run.
let current: number | null = null;

export function loadAutoLockMinutes(): number {
  const stored = readItem(STORAGE_KEYS.autoLock);
  const minutes = stored !== null && /^\d+$/.test(stored) ? Number(stored) : NaN;
  return AUTO_LOCK_CHOICES.some((c) => c.minutes === minutes) ? minutes : DEFAULT_AUTO_LOCK_MINUTES;
}

export function saveAutoLockMinutes(minutes: number): void {
  writeItem(STORAGE_KEYS.autoLock, String(minutes));
  current = AUTO_LOCK_CHOICES.some((c) => c.minutes === minutes)
    ? minutes
    : DEFAULT_AUTO_LOCK_MINUTES;
  for (const listener of listeners) listener();
}

function snapshot(): number {
  if (current === null) current = loadAutoLockMinutes();
  return current;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function useAutoLockMinutes(): number {
  return useSyncExternalStore(subscribe, snapshot);
}

/** Forgets the in-memory choice so the next read comes from storage (tests, a fresh page). */
export function resetAutoLockCache(): void {
  current = null;
}
