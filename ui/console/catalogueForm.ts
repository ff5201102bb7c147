// The bot catalogue editor's model: the statuses and strategies it offers, the form an entry opens
// as, and the body a save sends. Parameters go out typed by the strategy's parameter table (numbers
// as numbers, whole where the table says int, at or above its minimum), so a catalogue entry never
// holds a stake as text; the server checks the same table again.

import { paramFields, defaultParams, toNumber, type ParamField } from "../bots/botParams";
import type { CatalogueEntry } from "../vendor/apiTypes";
import type { ProductFields } from "../vendor/apiTypesAdmin";

/** The status of an entry whose strategy is wired up, as the server's catalogue writes it. */
export const LIVE_STATUS = "live";

export const STATUS_OPTIONS: readonly { value: string; label: string }[] = [
  { value: LIVE_STATUS, label: "Live" },
  { value: "coming_soon", label: "Coming soon" },
  { value: "under_development", label: "Under development" },
];

/** The status's label; a value without one shows as it is. */
export function statusLabel(status: string): string {
  return STATUS_OPTIONS.find((s) => s.value === status)?.label ?? status;
}

export const STRATEGY_OPTIONS: readonly { value: string; label: string }[] = [
  { value: "rebound_planner", label: "Rebound Planner (trend + recovery ladder)" },
  { value: "drift_follower", label: "Drift Follower (with-the-drift, spike-aware)" },
  { value: "loss_shield", label: "Loss Shield (monitor only, no trading)" },
  { value: "setup_hunter_auto", label: "Setup Hunter (MA/RSI signals, trades automatically)" },
];

export const DEFAULT_ICON = "ti-robot";
export const DEFAULT_ACCENT = "#f5a623";

export const REQUIRED_TEXT = "sku and name are required";
export const NO_STRATEGY_TEXT = "A live bot needs a strategy: select one";

/** A parameter as the editor holds it: defaults and stored values, or the text typed into its field. */
export type FormParams = Record<string, unknown>;

export interface CatalogueForm {
  sku: string;
  name: string;
  description: string;
  active: boolean;
  status: string;
  icon: string;
  accent_color: string;
  /** "" while none is chosen. */
  strategy_type: string;
  params: FormParams;
}

export function newForm(): CatalogueForm {
  return {
    sku: "",
    name: "",
    description: "",
    active: true,
    status: LIVE_STATUS,
    icon: DEFAULT_ICON,
    accent_color: DEFAULT_ACCENT,
    strategy_type: "rebound_planner",
    params: { ...defaultParams("rebound_planner") },
  };
}

function copyParams(params: Record<string, unknown> | null): FormParams {
  if (params === null || typeof params !== "object" || Array.isArray(params)) return {};
  return Object.fromEntries(Object.entries(params).map(([k, v]) => [k, Array.isArray(v) ? [...(v as unknown[])] : v]));
}

export function formOf(entry: CatalogueEntry): CatalogueForm {
  return {
    sku: entry.sku,
    name: entry.name,
    description: entry.description ?? "",
    active: entry.active,
    status: entry.status || LIVE_STATUS,
    icon: entry.icon ?? "",
    accent_color: entry.accent_color || DEFAULT_ACCENT,
    strategy_type: entry.strategy_type ?? "",
    params: copyParams(entry.params),
  };
}

/** A new strategy starts from its own defaults; edits made for the previous one are dropped. */
export function withStrategy(form: CatalogueForm, strategyType: string): CatalogueForm {
  return { ...form, strategy_type: strategyType, params: { ...defaultParams(strategyType) } };
}

/** What a parameter's control shows: the value held, else the table's default. */
export function shownValue(field: ParamField, params: FormParams): unknown {
  const value = params[field.name];
  return value === undefined || value === null ? field.default : value;
}

type Checked = { value: unknown } | { error: string };

function checkParam(field: ParamField, raw: unknown): Checked {
  switch (field.type) {
    case "enum":
      return { value: String(raw) };
    case "symbol_list": {
      const codes = Array.isArray(raw) ? raw.map(String) : [];
      return codes.length === 0 ? { error: `${field.name} needs at least one market` } : { value: codes };
    }
    case "float":
    case "int": {
      const n = toNumber(raw);
      if (n === undefined) return { error: `${field.name} must be a number` };
      if (field.type === "int" && !Number.isInteger(n)) return { error: `${field.name} must be a whole number` };
      if (field.min !== undefined && n < field.min) return { error: `${field.name} must be at least ${field.min}` };
      return { value: n };
    }
  }
}

/** The strategy's parameters in table order, typed; or the first parameter that cannot be sent. */
export function typedParams(strategyType: string, params: FormParams): { params: Record<string, unknown> } | { error: string } {
  const out: Record<string, unknown> = {};
  for (const field of paramFields(strategyType)) {
    const checked = checkParam(field, shownValue(field, params));
    if ("error" in checked) return checked;
    out[field.name] = checked.value;
  }
  return { params: out };
}

/** The body of a save, or the text the editor shows instead of sending. */
export function saveBody(form: CatalogueForm, isNew: boolean): { body: ProductFields } | { error: string } {
  const sku = form.sku.trim();
  const name = form.name.trim();
  if (sku === "" || name === "") return { error: REQUIRED_TEXT };
  const live = form.status === LIVE_STATUS;
  if (live && form.strategy_type === "") return { error: NO_STRATEGY_TEXT };
  let params: Record<string, unknown> | null = null;
  if (live) {
    const typed = typedParams(form.strategy_type, form.params);
    if ("error" in typed) return typed;
    params = typed.params;
  }
  const body: ProductFields = {
    sku,
    name,
    description: form.description,
    active: form.active,
    status: form.status,
    icon: form.icon.trim() === "" ? DEFAULT_ICON : form.icon,
    accent_color: form.accent_color,
    strategy_type: live ? form.strategy_type : null,
    params,
  };
  return { body: isNew ? { ...body, type: "bot" } : body };
}
