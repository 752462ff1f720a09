import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The native side embeds dist/ and serves it from memory. It expects every asset under assets/
// named index-<hash>, exactly four scripts (the page, and the dialog, file-system and opener
// plug-in modules) and one stylesheet, and no inline script in index.html.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    // The polyfill would be a fifth script; the engine supports module preloading itself.
    modulePreload: { polyfill: false },
    target: "es2022",
    rollupOptions: {
      // The plug-in modules are entries of their own, so each is always one whole script, whether
      // or not the page calls it yet; the page loads them with import() on first use.
      input: {
        index: "index.html",
        dialog: "src/plugins/dialog.ts",
        fs: "src/plugins/fs.ts",
        opener: "src/plugins/opener.ts",
      },
      preserveEntrySignatures: "exports-only",
      output: {
        // The command call stays in the page's script, which the plug-in modules import it from;
        // left alone, the bundler would give it a chunk of its own.
        manualChunks(id: string) {
          if (id.endsWith("/src/lib/ipc.ts") || id.endsWith("/src/main.tsx")) return "index";
          return undefined;
        },
        entryFileNames: "assets/index-[hash].js",
        chunkFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    css: false,
    // These machines are shared: a test that types into a form can take seconds under load.
    testTimeout: 20_000,
  },
});
