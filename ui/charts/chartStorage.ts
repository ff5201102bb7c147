// Where the chart page keeps its drawings and layout: local storage, one set of keys per Varnel
// user, so several accounts on one machine never see or overwrite each other's charts. The keys of
// an older build, shared by everyone, are left alone: nothing tells whose drawings they were.
import { DRAW_COLORS, INDICATORS, LINE_SIZES } from "./chartConfig";

export type KeyValueStore = Pick<Storage, "getItem" | "setItem">;

export const CHART_STORAGE_KEYS = {
  drawings: "varnel_chart_drawings",
  indicators: "varnel_chart_indicators",
  autoDraw: "varnel_chart_autodraw",
  color: "varnel_chart_draw_color",
  lineSize: "varnel_chart_line_size",
} as const;

type KeyName = keyof typeof CHART_STORAGE_KEYS;

/** The storage key of one value for one user: the base key, ":" and the user id. */
export function userStorageKey(name: KeyName, userId: string | number): string {
  return `${CHART_STORAGE_KEYS[name]}:${userId}`;
}

/** The key of one chart's drawings inside the drawings object. */
export function chartKey(market: string, timeframeId: string): string {
  return `${market}:${timeframeId}`;
}

/** A store that forgets everything: for a page without a signed-in user. */
export function memoryStore(): KeyValueStore {
  const values = new Map<string, string>();
  return {
    getItem: (key) => values.get(key) ?? null,
    setItem: (key, value) => void values.set(key, value),
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export class ChartStorage {
  constructor(
    private readonly storage: KeyValueStore,
    private readonly userId: string | number,
  ) {}

  private read(name: KeyName): string | null {
    try {
      return this.storage.getItem(userStorageKey(name, this.userId));
    } catch {
      return null;
    }
  }

  /** False when the browser refused the write (storage full or disabled). */
  private write(name: KeyName, value: string): boolean {
    try {
      this.storage.setItem(userStorageKey(name, this.userId), value);
      return true;
    } catch {
      return false;
    }
  }

  private drawingsObject(): Record<string, unknown> {
    const text = this.read("drawings");
    if (text === null) return {};
    try {
      const parsed: unknown = JSON.parse(text);
      return isRecord(parsed) ? parsed : {};
    } catch {
      return {};
    }
  }

  /**
   * The saved drawings of one chart as stored, in drawing order. Entries are checked where they
   * are used, so one that cannot be shown is still kept.
   */
  drawings(key: string): unknown[] {
    const list = this.drawingsObject()[key];
    return Array.isArray(list) ? list : [];
  }

  /** Replaces one chart's list: read the whole object, set the key, write it back. */
  setDrawings(key: string, list: readonly unknown[]): boolean {
    const all = this.drawingsObject();
    all[key] = list;
    return this.write("drawings", JSON.stringify(all));
  }

  indicators(): string[] {
    const text = this.read("indicators");
    if (text === null) return [];
    try {
      const parsed: unknown = JSON.parse(text);
      if (!Array.isArray(parsed)) return [];
      const known = new Set(INDICATORS.map((i) => i.id));
      return [...new Set(parsed.filter((id): id is string => typeof id === "string" && known.has(id)))];
    } catch {
      return [];
    }
  }

  setIndicators(ids: readonly string[]): boolean {
    return this.write("indicators", JSON.stringify(ids));
  }

  autoDraw(): boolean {
    return this.read("autoDraw") === "1";
  }

  setAutoDraw(on: boolean): boolean {
    return this.write("autoDraw", on ? "1" : "0");
  }

  color(): string {
    const value = this.read("color");
    return value !== null && DRAW_COLORS.includes(value) ? value : (DRAW_COLORS[0] as string);
  }

  setColor(color: string): boolean {
    return this.write("color", color);
  }

  lineSize(): number {
    const value = Number(this.read("lineSize"));
    return LINE_SIZES.includes(value) ? value : (LINE_SIZES[0] as number);
  }

  setLineSize(size: number): boolean {
    return this.write("lineSize", String(size));
  }
}
