import { describe, expect, it } from "vitest";
import { canOpenEnvironment, envBadgeClasses, navItemsFor, sortEnvironments } from "./roles";

describe("sortEnvironments", () => {
  const cases: { name: string; input: string[]; want: string[] }[] = [
    {
      name: "known names by their order, any case",
      input: ["Production", "qa", "dev", "Staging"],
      want: ["dev", "Staging", "Production", "qa"],
    },
    { name: "unknown names keep their order", input: ["beta", "alpha"], want: ["beta", "alpha"] },
    {
      name: "full order",
      input: ["prod", "production", "staging", "uat", "dev", "development"],
      want: ["development", "dev", "uat", "staging", "production", "prod"],
    },
    {
      name: "equal positions stay stable",
      input: ["zeta", "UAT", "alpha", "uat"],
      want: ["UAT", "uat", "zeta", "alpha"],
    },
    { name: "empty list", input: [], want: [] },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const input = c.input.map((name, i) => ({ name, property_count: i }));
      const before = input.map((e) => e.name);
      expect(sortEnvironments(input).map((e) => e.name)).toEqual(c.want);
      expect(input.map((e) => e.name)).toEqual(before);
    });
  }
});

describe("canOpenEnvironment", () => {
  const cases: { role: string; env: string; want: boolean }[] = [
    { role: "developer", env: "UAT", want: true },
    { role: "developer", env: "Development", want: true },
    { role: "developer", env: "dev", want: true },
    { role: "developer", env: "staging", want: false },
    { role: "developer", env: "production", want: false },
    { role: "developer", env: "dev ", want: false },
    { role: "viewer", env: "production", want: true },
    { role: "editor", env: "anything", want: true },
    { role: "admin", env: "prod", want: true },
  ];
  for (const c of cases) {
    it(`${c.role} on ${JSON.stringify(c.env)}`, () =>
      expect(canOpenEnvironment(c.role, c.env)).toBe(c.want));
  }
});

describe("envBadgeClasses", () => {
  it("maps known names in any case and falls back to the neutral classes", () => {
    expect(envBadgeClasses("PROD")).toBe("bg-red-500/20 text-red-400 border-red-500/30");
    expect(envBadgeClasses("Dev")).toBe("bg-green-500/20 text-green-400 border-green-500/30");
    expect(envBadgeClasses("qa")).toBe("bg-vault-600/20 text-vault-300 border-vault-500/30");
    expect(envBadgeClasses("constructor")).toBe(
      "bg-vault-600/20 text-vault-300 border-vault-500/30",
    );
  });
});

describe("navItemsFor", () => {
  const cases: { role: string; want: string[] }[] = [
    { role: "viewer", want: ["Dashboard", "Configs", "Search"] },
    { role: "developer", want: ["Dashboard", "Configs", "Search"] },
    { role: "editor", want: ["Dashboard", "Configs", "Search", "Import"] },
    { role: "admin", want: ["Dashboard", "Configs", "Search", "Import", "Users"] },
  ];
  for (const c of cases) {
    it(c.role, () => expect(navItemsFor(c.role).map((i) => i.label)).toEqual(c.want));
  }
});
