// The "Signals" screen: the vendor's signal robots, each with its Telegram subscribe control.
// The catalogue is loaded on opening and again whenever the server's configuration version rises.

import { useCallback, useEffect, useRef, useState } from "react";
import type { CatalogueEntry } from "../vendor/apiTypes";
import { useAccount } from "../vendor/AccountContext";
import { LatestRequest } from "../vendor/latestRequest";
import { signalRobots } from "./signalRobots";
import { useSignalsDeps } from "./signalsDeps";
import { TelegramSubscribeButton } from "./TelegramSubscribeButton";
import "./signals.css";

function RobotCard({
  robot,
  subscribed,
  onSubscribed,
}: {
  robot: CatalogueEntry;
  subscribed: readonly string[];
  onSubscribed: (sku: string) => void;
}) {
  const perDay = robot.signals_per_day;
  return (
    <article className="card signal-card" aria-label={robot.name}>
      <div className="signal-card-head">
        <i className={`ti ${robot.icon} signal-icon`} aria-hidden="true" />
        <h3 className="signal-name">{robot.name}</h3>
      </div>
      {perDay !== undefined && perDay !== null && (
        <p className="signal-rate">
          <i className="ti ti-bell" aria-hidden="true" />
          {perDay} signals per day
        </p>
      )}
      <p className="signal-description">{robot.description}</p>
      <TelegramSubscribeButton sku={robot.sku} subscribed={subscribed} onSubscribed={onSubscribed} />
    </article>
  );
}

export function SignalsPage() {
  const { api } = useSignalsDeps();
  const { configVersion } = useAccount();
  const [robots, setRobots] = useState<CatalogueEntry[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [subscribed, setSubscribed] = useState<string[]>([]);
  const loads = useRef(new LatestRequest());
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    const ticket = loads.current.begin();
    try {
      const answer = await api.botsManifest();
      if (!mounted.current || !loads.current.isLatest(ticket)) return;
      setRobots(signalRobots(answer?.bots ?? []));
      setFailed(false);
    } catch {
      if (mounted.current && loads.current.isLatest(ticket)) setFailed(true);
    }
  }, [api]);

  useEffect(() => {
    void load();
  }, [load, configVersion]);

  useEffect(() => {
    let live = true;
    api
      .telegramSignalSubscriptions()
      .then((answer) => live && setSubscribed(answer?.subscribed ?? []))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [api]);

  const added = useCallback((sku: string) => {
    setSubscribed((list) => (list.includes(sku) ? list : [...list, sku]));
  }, []);

  const retry = () => {
    setFailed(false);
    setRobots(null);
    void load();
  };

  let body;
  if (failed) {
    body = (
      <div className="signals-failed" role="alert">
        <p>Could not load signals - check your connection and try again.</p>
        <button type="button" className="btn btn-primary" onClick={retry}>
          Retry
        </button>
      </div>
    );
  } else if (robots === null) {
    body = <p className="signals-loading">Loading signals…</p>;
  } else {
    body = (
      <div className="signals-grid">
        {robots.map((robot) => (
          <RobotCard key={robot.sku} robot={robot} subscribed={subscribed} onSubscribed={added} />
        ))}
      </div>
    );
  }

  return (
    <section className="signals-page" aria-label="Signals">
      <h2 className="signals-title">My Signals</h2>
      {body}
    </section>
  );
}
