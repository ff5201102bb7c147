// Small builders for request bodies and query strings.

/**
 * A body member that is left out when it carries nothing: absent, null, false, 0 or empty.
 * JSON text drops members whose value is undefined.
 */
export function orLeftOut<T>(value: T | null | undefined | false | 0 | ""): T | undefined {
  if (value === null || value === undefined || value === false || value === 0 || value === "") return undefined;
  if (typeof value === "number" && Number.isNaN(value)) return undefined;
  if (Array.isArray(value) && value.length === 0) return undefined;
  return value as T;
}

/** One query value placed after "name=" in a path. */
export function queryValue(value: string | number): string {
  return encodeURIComponent(String(value));
}

/** Query of the paged operator lists: `search` only when non-empty, `page` only above 1. */
export function pagedQuery(search: string | null | undefined, page: number): string {
  const params = new URLSearchParams();
  if (search) params.set("search", search);
  if (page > 1) params.set("page", String(page));
  const text = params.toString();
  return text === "" ? "" : `?${text}`;
}
