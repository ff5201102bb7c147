import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

// Folders that must not import each other; the composition root in ui/app connects them.
// Each pair reads "files under `from` never import from `to`".
const FORBIDDEN: ReadonlyArray<{ from: string; to: string }> = [
  { from: "shell", to: "broker" },
  { from: "broker", to: "shell" },
];

const uiRoot = resolve(dirname(fileURLToPath(import.meta.url)), "..");

/** Every module path a source names: static and dynamic imports, re-exports and mocked modules. */
function specifiers(source: string): string[] {
  const found: string[] = [];
  const patterns = [
    /\b(?:import|export)\s[^;]*?\bfrom\s*["']([^"']+)["']/g,
    /\bimport\s*["']([^"']+)["']/g,
    /\b(?:import|vi\.mock|vi\.doMock)\s*\(\s*["']([^"']+)["']/g,
  ];
  for (const pattern of patterns) for (const match of source.matchAll(pattern)) found.push(match[1] as string);
  return found;
}

/** The top folder under ui/ that a relative specifier from `file` lands in, or null for packages. */
function targetFolder(file: string, specifier: string): string | null {
  if (!specifier.startsWith(".")) return null;
  const target = relative(uiRoot, resolve(dirname(file), specifier));
  return target.split(sep)[0] ?? null;
}

function sourceFiles(folder: string): string[] {
  const root = join(uiRoot, folder);
  return readdirSync(root, { recursive: true, encoding: "utf8" })
    .filter((name) => /\.(ts|tsx)$/.test(name))
    .map((name) => join(root, name));
}

function violations(from: string, to: string): string[] {
  const out: string[] = [];
  for (const file of sourceFiles(from)) {
    for (const specifier of specifiers(readFileSync(file, "utf8"))) {
      if (targetFolder(file, specifier) === to) out.push(`${relative(uiRoot, file)} → ${specifier}`);
    }
  }
  return out;
}

describe("import boundaries", () => {
  it.each(FORBIDDEN)("nothing under $from imports from $to", ({ from, to }) => {
    expect(sourceFiles(from).length).toBeGreaterThan(0);
    expect(violations(from, to)).toEqual([]);
  });

  it.each([
    ['import { a } from "../broker/x";', ["../broker/x"]],
    ['import type {\n  A,\n  B,\n} from "../broker/types";', ["../broker/types"]],
    ['export { BrokerConnectVeil } from "../broker/ConnectVeil";', ["../broker/ConnectVeil"]],
    ['export type * from "../broker/types";', ["../broker/types"]],
    ['import "../broker/broker.css";', ["../broker/broker.css"]],
    ['void import("../broker/login");', ["../broker/login"]],
    ['vi.mock("../broker/derivWs", () => ({}));', ["../broker/derivWs"]],
    ['const text = "imports from nowhere";', []],
  ])("finds the module named in %j", (source, expected) => {
    expect(specifiers(source)).toEqual(expected);
  });
});
