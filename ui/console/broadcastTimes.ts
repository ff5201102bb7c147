// The broadcast window's times between the server and the editor. The server keeps and answers UTC;
// the operator reads and types the local date and time. A time left as it was goes back as the very
// instant it was stored (seconds included), so saving without touching it moves nothing, even in
// the hour a clock change makes ambiguous.

import { parseServerTime } from "../shell/format";

/** A date field ("YYYY-MM-DD") and a time field ("HH:MM"), either possibly empty. */
export interface LocalTimeFields {
  date: string;
  time: string;
}

/** A time of the editor: its fields, and the instant it opened with (null for none). */
export interface EditedTime extends LocalTimeFields {
  stored: number | null;
  opened: LocalTimeFields;
}

const EMPTY: LocalTimeFields = { date: "", time: "" };

function pad(n: number, width = 2): string {
  return String(n).padStart(width, "0");
}

/** The local date and time fields of a server time; empty for none (or a text that is not one). */
export function localFields(serverText: string | null | undefined): LocalTimeFields {
  const ms = parseServerTime(serverText);
  if (ms === null) return EMPTY;
  const d = new Date(ms);
  return {
    date: `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`,
    time: `${pad(d.getHours())}:${pad(d.getMinutes())}`,
  };
}

export function editedTime(serverText: string | null | undefined): EditedTime {
  const opened = localFields(serverText);
  return { ...opened, stored: opened.date === "" ? null : parseServerTime(serverText), opened };
}

/** "YYYY-MM-DDTHH:MM" in UTC, with ":SS" only when the instant has seconds. */
export function utcWireText(ms: number): string {
  const d = new Date(ms);
  const minute = `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}T${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}`;
  return d.getUTCSeconds() === 0 ? minute : `${minute}:${pad(d.getUTCSeconds())}`;
}

const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const TIME = /^(\d{2}):(\d{2})$/;

/**
 * The instant of local date and time fields: null without a date (a time alone is dropped), the
 * start of the local day without a time; null when the fields are not a date and a time.
 */
export function localInstant(fields: LocalTimeFields): number | null {
  const date = DATE.exec(fields.date.trim());
  if (date === null) return null;
  const time = TIME.exec(fields.time.trim() === "" ? "00:00" : fields.time.trim());
  if (time === null) return null;
  const [y, mo, d] = date.slice(1).map(Number) as [number, number, number];
  const [h, mi] = time.slice(1).map(Number) as [number, number];
  const at = new Date(y, mo - 1, d, h, mi);
  // Date rolls "02-31" over into March; such fields are no date.
  if (at.getMonth() !== mo - 1 || at.getDate() !== d) return null;
  return at.getTime();
}

/** What a time sends: the stored instant when its fields are as they opened, else the fields in UTC. */
export function wireTime(edited: EditedTime): string | null {
  const untouched = edited.date === edited.opened.date && edited.time === edited.opened.time;
  if (untouched && edited.stored !== null) return utcWireText(edited.stored);
  const at = localInstant(edited);
  return at === null ? null : utcWireText(at);
}
