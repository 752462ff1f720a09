import { afterEach, describe, expect, it, vi } from "vitest";
import {
  forgetRecentVault,
  getExportPath,
  loadExportPaths,
  loadRecentVault,
  saveRecentVault,
  setExportPath,
  STORAGE_KEYS,
} from "./storage";

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

/** Makes every use of local storage fail: reaching it, reading, writing and removing. */
function breakStorage(how: "access" | "calls") {
  if (how === "access") {
    vi.spyOn(window, "localStorage", "get").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
  } else {
    for (const method of ["getItem", "setItem", "removeItem"] as const) {
      vi.spyOn(Storage.prototype, method).mockImplementation(() => {
        throw new DOMException("full", "QuotaExceededError");
      });
    }
  }
}

describe("recent vault", () => {
  it("round-trips the record with an ISO time in UTC", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2024-05-06T07:08:09.010Z"));
    saveRecentVault("/srv/vault ", "alice");
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.recentVault)!)).toEqual({
      path: "/srv/vault ",
      username: "alice",
      lastUsed: "2024-05-06T07:08:09.010Z",
    });
    expect(loadRecentVault()).toEqual({
      path: "/srv/vault ",
      username: "alice",
      lastUsed: "2024-05-06T07:08:09.010Z",
    });
    forgetRecentVault();
    expect(localStorage.getItem(STORAGE_KEYS.recentVault)).toBeNull();
  });

  const unreadable: { name: string; stored: string }[] = [
    { name: "not JSON", stored: '{"path":' },
    { name: "JSON null", stored: "null" },
    { name: "a list", stored: '["/v","alice"]' },
    { name: "a bare text", stored: '"/v"' },
    { name: "no username", stored: '{"path":"/v"}' },
    { name: "empty username", stored: '{"path":"/v","username":""}' },
    { name: "empty path", stored: '{"path":"","username":"alice"}' },
    { name: "path not a text", stored: '{"path":7,"username":"alice"}' },
  ];
  for (const c of unreadable) {
    it(`reads ${c.name} as absent`, () => {
      localStorage.setItem(STORAGE_KEYS.recentVault, c.stored);
      expect(loadRecentVault()).toBeNull();
    });
  }

  it("keeps the stored object unchanged, extra members included", () => {
    localStorage.setItem(STORAGE_KEYS.recentVault, '{"path":"/v","username":"bob","extra":1}');
    expect(loadRecentVault()).toEqual({ path: "/v", username: "bob", extra: 1 });
  });

  for (const how of ["access", "calls"] as const) {
    it(`never throws when storage fails (${how})`, () => {
      localStorage.setItem(STORAGE_KEYS.recentVault, '{"path":"/v","username":"bob"}');
      breakStorage(how);
      expect(loadRecentVault()).toBeNull();
      expect(() => saveRecentVault("/v", "bob")).not.toThrow();
      expect(() => forgetRecentVault()).not.toThrow();
      expect(loadExportPaths()).toEqual({});
      expect(getExportPath("p")).toBeNull();
      expect(() => setExportPath("p", "/out")).not.toThrow();
    });
  }
});

describe("export paths", () => {
  const unreadable = ["not json", "null", "[1,2]", '"text"', "42"];
  for (const stored of unreadable) {
    it(`reads ${JSON.stringify(stored)} as an empty map`, () => {
      localStorage.setItem(STORAGE_KEYS.exportPaths, stored);
      expect(loadExportPaths()).toEqual({});
    });
  }

  it("sets one project without losing the others", () => {
    localStorage.setItem(STORAGE_KEYS.exportPaths, '{"Billing":"/out/billing"}');
    setExportPath("Payments", "C:\\Exports");
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.exportPaths)!)).toEqual({
      Billing: "/out/billing",
      Payments: "C:\\Exports",
    });
    expect(getExportPath("Payments")).toBe("C:\\Exports");
    expect(getExportPath("Billing")).toBe("/out/billing");
  });

  it("answers null for a missing, empty or mistyped folder", () => {
    localStorage.setItem(STORAGE_KEYS.exportPaths, '{"a":"","b":5,"c":null}');
    for (const project of ["a", "b", "c", "missing", "toString", "constructor"]) {
      expect(getExportPath(project)).toBeNull();
    }
  });

  it("treats a project named __proto__ as an ordinary entry", () => {
    setExportPath("__proto__", "/out/proto");
    expect(getExportPath("__proto__")).toBe("/out/proto");
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.exportPaths)!)).toEqual(
      JSON.parse('{"__proto__":"/out/proto"}'),
    );
  });
});
