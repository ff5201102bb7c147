// A request's identity for sharing one broker stream: its JSON text with the fields in ascending
// order of their names, so the order in which a caller wrote the fields does not matter.

export function requestKey(request: Readonly<Record<string, unknown>>): string {
  return JSON.stringify(sortFields(request));
}

function sortFields(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sortFields);
  if (typeof value !== "object" || value === null) return value;
  const source = value as Record<string, unknown>;
  const sorted: Record<string, unknown> = {};
  for (const name of Object.keys(source).sort()) sorted[name] = sortFields(source[name]);
  return sorted;
}
