// Reading and writing the trading stores, each one JSON text in local storage. Whatever cannot be
// read, or has the wrong shape, reads as empty (a list item or an entry of the wrong shape is left
// out) so that one bad value never breaks a screen; the next write replaces it.
import { isRecord } from "../broker/brokerError";
import type { Release } from "./types";

export { isRecord };

/** A parser of one stored item: the item in its expected shape, or null to leave it out. */
export type ItemParser<T> = (value: unknown) => T | null;

export function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/** The parsed value under the key; null when absent, unreadable or not JSON. */
export function readJson(storage: Storage, key: string): unknown {
  try {
    const text = storage.getItem(key);
    return text === null ? null : (JSON.parse(text) as unknown);
  } catch {
    return null;
  }
}

/** A stored list; anything but a list reads as empty, and items the parser refuses are left out. */
export function readList<T>(storage: Storage, key: string, parse: ItemParser<T>): T[] {
  const value = readJson(storage, key);
  if (!Array.isArray(value)) return [];
  const items: T[] = [];
  for (const item of value) {
    const parsed = parse(item);
    if (parsed !== null) items.push(parsed);
  }
  return items;
}

/** A stored object of entries by key; anything but an object reads as empty, bad entries are left out. */
export function readEntries<T>(storage: Storage, key: string, parse: ItemParser<T>): Record<string, T> {
  const value = readJson(storage, key);
  if (!isRecord(value)) return {};
  const entries: [string, T][] = [];
  for (const [name, entry] of Object.entries(value)) {
    const parsed = parse(entry);
    if (parsed !== null) entries.push([name, parsed]);
  }
  // fromEntries defines own properties, so a stored "__proto__" key stays an ordinary entry.
  return Object.fromEntries(entries);
}

/** False when the storage refused the value (full or unavailable); the caller's state is then unchanged. */
export function writeJson(storage: Storage, key: string, value: unknown): boolean {
  try {
    storage.setItem(key, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}

/** The window, where the UI-wide change notifications go; none outside a browser. */
export function windowTarget(): EventTarget | null {
  return typeof window === "undefined" ? null : window;
}

/** Sends a change notification: a plain event without payload. */
export function announce(name: string, target: EventTarget | null = windowTarget()): void {
  target?.dispatchEvent(new Event(name));
}

/** Calls the listener on every notification of that name until released. */
export function listen(name: string, listener: () => void, target: EventTarget | null = windowTarget()): Release {
  if (target === null) return () => {};
  const handler = (): void => listener();
  target.addEventListener(name, handler);
  return () => target.removeEventListener(name, handler);
}
