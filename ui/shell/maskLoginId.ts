// Masked display of a broker login id, so a screen share does not give the account away.

export function maskLoginId(id: string | null | undefined): string {
  if (id === null || id === undefined || id === "") return "";
  const length = id.length;
  if (length > 7) return `${id.slice(0, 4)}*****${id.slice(-2)}`;
  const head = Math.min(2, length);
  if (length <= head + 1) return id;
  return `${id.slice(0, head)}${"*".repeat(length - head - 1)}${id.slice(-1)}`;
}
