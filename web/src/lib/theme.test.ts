import { afterEach, describe, expect, it, vi } from "vitest";
import { STORAGE_KEYS } from "./storage";
import { applyTheme, loadTheme, saveTheme } from "./theme";

afterEach(() => vi.restoreAllMocks());

describe("theme", () => {
  const stored: { value: string | null; want: "light" | "dark" }[] = [
    { value: null, want: "dark" },
    { value: "light", want: "light" },
    { value: "dark", want: "dark" },
    { value: "Light", want: "dark" },
    { value: "light ", want: "dark" },
    { value: "dark ", want: "dark" },
    { value: '"light"', want: "dark" },
  ];
  for (const c of stored) {
    it(`loads ${JSON.stringify(c.value)} as ${c.want}`, () => {
      if (c.value !== null) localStorage.setItem(STORAGE_KEYS.theme, c.value);
      expect(loadTheme()).toBe(c.want);
    });
  }

  it('switches only the class "light" and keeps "dark"', () => {
    const root = document.documentElement;
    applyTheme("light");
    expect([...root.classList].sort()).toEqual(["dark", "light"]);
    applyTheme("sepia");
    expect([...root.classList]).toEqual(["dark"]);
  });

  it("saves and applies, and still applies when storage refuses the value", () => {
    saveTheme("light");
    expect(localStorage.getItem(STORAGE_KEYS.theme)).toBe("light");
    expect(document.documentElement.classList.contains("light")).toBe(true);

    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => saveTheme("dark")).not.toThrow();
    expect(document.documentElement.classList.contains("light")).toBe(false);
    expect(localStorage.getItem(STORAGE_KEYS.theme)).toBe("light");
  });

  it("reads dark when storage cannot be reached", () => {
    localStorage.setItem(STORAGE_KEYS.theme, "light");
    vi.spyOn(window, "localStorage", "get").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(loadTheme()).toBe("dark");
  });
});
