import { describe, expect, it } from "vitest";
import { joinPath, splitPath } from "./paths";

describe("joinPath", () => {
  const cases: { name: string; folder: string; file: string; want: string }[] = [
    {
      name: "backslash folder with trailing separator",
      folder: "C:\\Exports\\",
      file: "appsettings.dev.json",
      want: "C:\\Exports\\appsettings.dev.json",
    },
    { name: "slash folder", folder: "/home/a/out", file: "x.json", want: "/home/a/out/x.json" },
    {
      name: "slash folder with trailing separator",
      folder: "/home/a/out/",
      file: "x.json",
      want: "/home/a/out/x.json",
    },
    { name: "empty folder", folder: "", file: "x.json", want: "x.json" },
    { name: "drive without separator", folder: "C:", file: "b.json", want: "C:/b.json" },
    {
      name: "mixed separators prefer backslash",
      folder: "C:\\a/b",
      file: "x.json",
      want: "C:\\a/b\\x.json",
    },
    {
      name: "only one trailing separator dropped",
      folder: "/out//",
      file: "x.json",
      want: "/out//x.json",
    },
    { name: "root folder", folder: "/", file: "x.json", want: "/x.json" },
  ];
  for (const c of cases) {
    it(c.name, () => expect(joinPath(c.folder, c.file)).toBe(c.want));
  }
});

describe("splitPath", () => {
  const cases: { name: string; path: string; folder: string; file: string }[] = [
    { name: "backslash path", path: "C:\\Exports\\a.json", folder: "C:\\Exports", file: "a.json" },
    { name: "bare file", path: "a.json", folder: "", file: "a.json" },
    { name: "root of a drive", path: "C:\\a.json", folder: "C:", file: "a.json" },
    { name: "slash path", path: "/home/a/out/x.json", folder: "/home/a/out", file: "x.json" },
    {
      name: "the later separator wins",
      path: "C:\\a/b\\c.json",
      folder: "C:\\a/b",
      file: "c.json",
    },
    { name: "trailing separator", path: "/home/a/", folder: "/home/a", file: "" },
    { name: "file in the root", path: "/x.json", folder: "", file: "x.json" },
  ];
  for (const c of cases) {
    it(c.name, () => expect(splitPath(c.path)).toEqual({ folder: c.folder, file: c.file }));
  }

  it("feeds joinPath back to the same path for a drive root", () => {
    const { folder } = splitPath("C:\\a.json");
    expect(joinPath(folder, "b.json")).toBe("C:/b.json");
  });
});
