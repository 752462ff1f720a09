// The two palettes: the root element keeps "dark" from the page shell in both variants, and the
// class "light" swaps the palette variables.
import { readItem, STORAGE_KEYS, writeItem } from "./storage";

export type Theme = "dark" | "light";

export function loadTheme(): Theme {
  return readItem(STORAGE_KEYS.theme) === "light" ? "light" : "dark";
}

export function applyTheme(theme: string): void {
  if (typeof document === "undefined") return;
  const root = document.documentElement;
  if (theme === "light") root.classList.add("light");
  else root.classList.remove("light");
}

export function saveTheme(theme: Theme): void {
  writeItem(STORAGE_KEYS.theme, theme);
  applyTheme(theme);
}
