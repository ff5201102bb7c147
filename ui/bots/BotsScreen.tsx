// The Bots screen: the attached bot with its controls, trades and activity; the vendor's bot
// catalogue as cards (entries the engine cannot run are shown as not available); and the start form
// of the chosen entry on the account in use (the simulated market for demo-role users).
import { useCallback, useEffect, useState } from "react";
import { useTradeEnvironment } from "../trade/tradeEnvironment";
import type { CatalogueEntry } from "../vendor/apiTypes";
import { tradingApi } from "../vendor/serverApiTrading";
import { BotPanel } from "./BotPanel";
import { BotStartForm } from "./BotStartForm";
import { useBots } from "./botContext";
import { availability, type BotAccount } from "./botView";
import "./bots.css";

export type LoadCatalogue = () => Promise<readonly CatalogueEntry[]>;

const loadFromServer: LoadCatalogue = async () => (await tradingApi.botsManifest())?.bots ?? [];

type Catalogue =
  { status: "loading" } | { status: "error"; message: string } | { status: "ready"; entries: readonly CatalogueEntry[] };

function errorMessage(error: unknown): string {
  if (typeof error === "object" && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
  }
  return "Could not load the bots.";
}

function BotCard({ entry, selected, onChoose }: { entry: CatalogueEntry; selected: boolean; onChoose: () => void }) {
  const { available, reason } = availability(entry);
  const accent = /^#[0-9a-f]{3,8}$/i.test(entry.accent_color) ? entry.accent_color : undefined;
  const icon = /^ti-[a-z0-9-]+$/.test(entry.icon) ? entry.icon : "ti-robot";
  return (
    <li
      className={`card bots-card${selected ? " bots-card-selected" : ""}${available ? "" : " bots-card-unavailable"}`}
      style={accent ? { borderTopColor: accent } : undefined}
      data-testid={`bot-card-${entry.sku}`}
      aria-disabled={available ? undefined : true}
    >
      <div className="bots-card-head">
        <i className={`ti ${icon} bots-card-icon`} style={accent ? { color: accent } : undefined} aria-hidden="true" />
        <h3>{entry.name}</h3>
        {reason !== null && <span className="badge">{reason}</span>}
      </div>
      <p className="bots-card-text">{entry.description}</p>
      <button
        type="button"
        className={`btn btn-sm${selected ? " btn-primary" : ""}`}
        disabled={!available}
        aria-pressed={selected}
        aria-label={`Set up ${entry.name}`}
        onClick={onChoose}
      >
        {available ? "Set up" : "Not available"}
      </button>
    </li>
  );
}

export function BotsScreen({ loadCatalogue = loadFromServer }: { loadCatalogue?: LoadCatalogue }) {
  const { activeBot } = useBots();
  const env = useTradeEnvironment();
  const [catalogue, setCatalogue] = useState<Catalogue>({ status: "loading" });
  const [attempt, setAttempt] = useState(0);
  const [chosenSku, setChosenSku] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    setCatalogue({ status: "loading" });
    loadCatalogue().then(
      (entries) => current && setCatalogue({ status: "ready", entries }),
      (error: unknown) => current && setCatalogue({ status: "error", message: errorMessage(error) }),
    );
    return () => {
      current = false;
    };
  }, [loadCatalogue, attempt]);

  const retry = useCallback(() => setAttempt((n) => n + 1), []);
  const entries = catalogue.status === "ready" ? catalogue.entries : [];
  const chosen = entries.find((e) => e.sku === chosenSku && availability(e).available) ?? null;
  const account: BotAccount | null =
    env === null
      ? null
      : {
          simulated: env.simulated,
          brokerVirtual: env.brokerVirtual,
          loginId: env.loginId,
          currency: env.currency,
          balance: env.balance,
        };

  return (
    <section className="bots-screen" aria-label="Bots">
      {activeBot !== null && <BotPanel bot={activeBot} />}
      <div className="bots-catalogue">
        <h2 className="bots-heading">Bot catalogue</h2>
        {catalogue.status === "loading" && (
          <p className="bots-muted" role="status">
            Loading bots…
          </p>
        )}
        {catalogue.status === "error" && (
          <div className="bots-load-error" role="alert">
            <span>{catalogue.message}</span>
            <button type="button" className="btn btn-sm" onClick={retry}>
              Retry
            </button>
          </div>
        )}
        {catalogue.status === "ready" && entries.length === 0 && <p className="bots-muted">No bots are offered yet.</p>}
        {entries.length > 0 && (
          <ul className="bots-grid">
            {entries.map((entry) => (
              <BotCard
                key={entry.sku}
                entry={entry}
                selected={entry.sku === chosen?.sku}
                onChoose={() => setChosenSku(entry.sku)}
              />
            ))}
          </ul>
        )}
      </div>
      {chosen !== null &&
        (account === null ? (
          <p className="card bots-muted">Connect your Deriv account to run a bot.</p>
        ) : (
          <BotStartForm key={chosen.sku} entry={chosen} account={account} />
        ))}
    </section>
  );
}
