// The chart kit's entry points. The browser build gets the kit's named exports directly; under the
// unit tests Node loads its UMD bundle, which in a DOM-like environment hangs itself on the global
// object instead, so look there too.
import * as kitModule from "klinecharts";

type Kit = Pick<typeof kitModule, "init" | "dispose" | "registerOverlay">;

function isKit(value: unknown): value is Kit {
  return typeof value === "object" && value !== null && typeof (value as Partial<Kit>).init === "function";
}

function resolveKit(): Kit {
  const candidates: unknown[] = [
    kitModule,
    Reflect.get(kitModule, "default"),
    (globalThis as { klinecharts?: unknown }).klinecharts,
  ];
  const found = candidates.find(isKit);
  if (!found) throw new Error("chart kit not available");
  return found;
}

let kit: Kit | null = null;

/** The kit, resolved on first use. */
export function chartKit(): Kit {
  kit ??= resolveKit();
  return kit;
}
