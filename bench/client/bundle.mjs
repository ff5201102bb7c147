// Bundles a TypeScript benchmark entry into one ES module with the UI's own bundler, so the
// benchmark runs in plain Node without a TypeScript loader.
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";
import { resolve } from "node:path";

const [entry, outFile, uiDir] = process.argv.slice(2);
if (!entry || !outFile || !uiDir) throw new Error("usage: bundle.mjs <entry.ts> <out.mjs> <ui dir>");
const require = createRequire(resolve(uiDir, "package.json"));
const { build } = await import(pathToFileURL(require.resolve("rolldown")).href);
await build({
  input: resolve(entry),
  platform: "node",
  logLevel: "warn",
  output: { file: resolve(outFile), format: "esm" },
});
