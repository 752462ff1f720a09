// The page's choice fields (a combobox button with its own list) as a test reads and drives them.
import { fireEvent } from "@testing-library/react";

function listOf(field: HTMLElement): HTMLElement {
  const list = document.getElementById(field.getAttribute("aria-controls") ?? "");
  if (!list) throw new Error("the field names no list");
  return list;
}

/** Each entry of the field's list as [value, label]. */
export function choiceEntries(field: HTMLElement): [string, string][] {
  return [...listOf(field).querySelectorAll<HTMLElement>('[role="option"]')].map((o) => [
    o.dataset.value ?? "",
    o.textContent ?? "",
  ]);
}

/** Opens the field's list with a click and clicks the entry of that value. */
export function choose(field: HTMLElement, value: string): void {
  fireEvent.click(field);
  const entry = listOf(field).querySelector<HTMLElement>(`[data-value="${value}"]`);
  if (!entry) throw new Error(`no entry ${value}`);
  fireEvent.click(entry);
}
