// Subscribing to one signal robot's Telegram feed: ask the server for a link, open it in the
// default browser, then check every 3 s until the server confirms the subscription (the user
// pressed Start in Telegram) or 30 checks have passed.

import { useEffect, useRef, useState } from "react";
import { errorText } from "../vendor/accountModel";
import { SUBSCRIBE_POLL_ATTEMPTS, SUBSCRIBE_POLL_MS } from "./signalRobots";
import { useSignalsDeps } from "./signalsDeps";

type SubscribeState = "idle" | "loading" | "polling" | "error";

export interface TelegramSubscribeButtonProps {
  sku: string;
  /** The screen's list of subscribed SKUs; without it the control keeps its own flag. */
  subscribed?: readonly string[] | null;
  onSubscribed?: (sku: string) => void;
}

export function TelegramSubscribeButton({ sku, subscribed, onSubscribed }: TelegramSubscribeButtonProps) {
  const { api, openExternal } = useSignalsDeps();
  const [state, setState] = useState<SubscribeState>("idle");
  const [flag, setFlag] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const report = useRef(onSubscribed);
  report.current = onSubscribed;

  const isSubscribed = subscribed ? subscribed.includes(sku) : flag;

  const succeed = () => {
    setFlag(true);
    setState("idle");
    report.current?.(sku);
  };

  useEffect(() => {
    if (state !== "polling") return;
    let active = true;
    let attempts = 0;
    let timer: number | undefined;
    const check = async () => {
      attempts += 1;
      let found = false;
      try {
        const answer = await api.telegramSignalSubscriptions();
        found = (answer?.subscribed ?? []).includes(sku);
      } catch {
        // A failed check counts as one of the attempts.
      }
      if (!active) return;
      if (found) succeed();
      else if (attempts >= SUBSCRIBE_POLL_ATTEMPTS) setState("idle");
      else timer = window.setTimeout(() => void check(), SUBSCRIBE_POLL_MS);
    };
    timer = window.setTimeout(() => void check(), SUBSCRIBE_POLL_MS);
    return () => {
      active = false;
      window.clearTimeout(timer);
    };
    // `succeed` reads only setters and refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state, api, sku]);

  const press = async () => {
    setState("loading");
    setError(null);
    try {
      const answer = await api.telegramSignalSubscribe(sku);
      if (!mounted.current) return;
      if (answer?.already_subscribed) {
        succeed();
        return;
      }
      if (answer?.deep_link) void openExternal(answer.deep_link);
      setState("polling");
    } catch (e) {
      if (!mounted.current) return;
      setError(errorText(e, "Could not get the subscribe link"));
      setState("error");
    }
  };

  if (isSubscribed) {
    return (
      <button type="button" className="btn signal-subscribed" disabled>
        <i className="ti ti-circle-check" aria-hidden="true" style={{ color: "var(--buy)" }} />
        Subscribed to signals ✓
      </button>
    );
  }

  const label =
    state === "loading" ? "Getting link…" : state === "polling" ? "Waiting for Telegram…" : "Subscribe to Telegram signals";
  return (
    <div className="signal-subscribe">
      <button
        type="button"
        className="btn btn-primary"
        disabled={state === "loading" || state === "polling"}
        onClick={() => void press()}
      >
        <i className="ti ti-brand-telegram" aria-hidden="true" />
        {label}
      </button>
      {error !== null && (
        <p className="signal-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
