import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { resetAutoLockCache } from "../lib/autoLock";
import { fakeIpc } from "./fakeIpc";
import { resetPlugins } from "./fakePlugins";

afterEach(() => {
  cleanup();
  fakeIpc.reset();
  resetPlugins();
  resetAutoLockCache();
  try {
    window.localStorage.clear();
  } catch {
    // A test that broke storage on purpose restores it itself.
  }
  document.documentElement.className = "dark";
});
