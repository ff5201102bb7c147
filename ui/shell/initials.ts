// Avatar initials: the first two characters, upper-cased, of the user's name, else of the active
// login id, else the product name's initial.

export function avatarInitials(name: string | null | undefined, loginId: string | null | undefined): string {
  for (const source of [name, loginId]) {
    const text = typeof source === "string" ? source.trim() : "";
    if (text !== "") return Array.from(text).slice(0, 2).join("").toUpperCase();
  }
  return "V";
}
