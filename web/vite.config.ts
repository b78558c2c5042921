/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import bundleFiles from "./bundle-files.json";

// The program embeds exactly these files and serves them under these paths;
// the page document, the native asset table and the script hash all rely on
// the names staying fixed from one build to the next (Rollup names are
// relative to the output folder).
const SCRIPT = bundleFiles.script.replace(/^\//, "");
const STYLESHEET = bundleFiles.stylesheet.replace(/^\//, "");

export default defineConfig({
  base: "/",
  test: {
    // The checks of how time grows with the input collect garbage before
    // each measurement, so that a collection left over from one does not
    // land in another.
    execArgv: ["--expose-gc"],
  },
  // The icon is rendered from its design source by the native build and
  // placed beside the bundle afterwards; there is no public folder.
  publicDir: false,
  build: {
    // Passed by the native build (--outDir into its build tree).
    emptyOutDir: true,
    // The page's own assets stay files of the asset table; data: images are
    // admitted only for the pictures of link previews.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        // One script file: the table has no room for extra chunks.
        codeSplitting: false,
        entryFileNames: SCRIPT,
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css")) ? STYLESHEET : "assets/[name]-[hash][extname]",
      },
    },
  },
});
