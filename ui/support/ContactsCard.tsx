// "Other ways to reach us": one button per contact link the server gives, in a fixed order.

import type { ContactLinks } from "../vendor/apiTypes";

const CONTACTS: ReadonlyArray<{ key: keyof ContactLinks; label: string; icon: string }> = [
  { key: "telegram", label: "Telegram", icon: "ti-brand-telegram" },
  { key: "email", label: "Email", icon: "ti-mail" },
  { key: "whatsapp", label: "WhatsApp", icon: "ti-brand-whatsapp" },
];

export function ContactsCard({ contacts, open }: { contacts: ContactLinks; open: (url: string) => unknown }) {
  const present = CONTACTS.filter((c) => typeof contacts[c.key] === "string" && contacts[c.key] !== "");
  if (present.length === 0) return null;
  return (
    <section className="card support-contacts" aria-labelledby="support-contacts-title">
      <h3 className="card-title" id="support-contacts-title">
        Other ways to reach us
      </h3>
      <div className="support-contacts-row">
        {present.map((c) => (
          <button key={c.key} type="button" className="btn btn-ghost btn-sm" onClick={() => void open(contacts[c.key] ?? "")}>
            <i className={`ti ${c.icon}`} aria-hidden="true" />
            {c.label}
          </button>
        ))}
      </div>
    </section>
  );
}
