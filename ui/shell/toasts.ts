// Pure toast-list operations used by the shell state.

import type { ToastId, ToastRecord } from "./shellTypes";

export const TOAST_LIFETIME_MS = 4200;

/** A generated id: the current time in milliseconds plus a random fraction. */
export function newToastId(now: number = Date.now(), random: number = Math.random()): number {
  return now + random;
}

/** Removes any toast with the same id and appends the new one, so a fixed id replaces its toast. */
export function withToast(list: readonly ToastRecord[], toast: ToastRecord): ToastRecord[] {
  return [...list.filter((t) => t.id !== toast.id), toast];
}

export function withoutToast(list: readonly ToastRecord[], id: ToastId): ToastRecord[] {
  return list.some((t) => t.id === id) ? list.filter((t) => t.id !== id) : (list as ToastRecord[]);
}
