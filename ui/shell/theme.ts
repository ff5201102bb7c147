// Theme persistence. The page's inline start-up script applies the same rule before the first
// paint (public/index.html), so a light theme never flashes dark.

import type { Theme } from "./shellTypes";

export const THEME_KEY = "varnel_theme";

/** The stored value is "light" or "dark"; a JSON-quoted form is accepted too. Anything else is dark. */
export function themeFromStored(value: string | null): Theme {
  if (value === null) return "dark";
  const bare = value.trim().replace(/^"(.*)"$/, "$1");
  return bare === "light" ? "light" : "dark";
}

export function readStoredTheme(storage: Pick<Storage, "getItem">): Theme {
  try {
    return themeFromStored(storage.getItem(THEME_KEY));
  } catch {
    return "dark";
  }
}

export function applyTheme(root: HTMLElement, theme: Theme): void {
  root.setAttribute("data-theme", theme);
}
