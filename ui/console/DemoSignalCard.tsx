// Queues a simulated spike for a demo-role user's trade screen. It has its own sending flag and
// result line; the rest of the detail is not reloaded by it.

import { useState } from "react";
import { SelectBox } from "../shell/SelectBox";
import { failureText, useConsoleDeps } from "./consoleDeps";
import { DEMO_SIGNAL_SYMBOLS, demoSignalResult } from "./userActions";

type Result = { good: boolean; text: string } | null;

export function DemoSignalCard({ userId }: { userId: number }) {
  const { api } = useConsoleDeps();
  const [symbol, setSymbol] = useState(DEMO_SIGNAL_SYMBOLS[0]?.value ?? "");
  const [sending, setSending] = useState(false);
  const [result, setResult] = useState<Result>(null);

  const send = async () => {
    setSending(true);
    setResult(null);
    try {
      const answer = await api.adminDemoSignalTrigger(userId, symbol);
      setResult({ good: true, text: demoSignalResult(answer?.dm_sent === true) });
    } catch (e) {
      setResult({ good: false, text: failureText(e, "Failed to send signal") });
    } finally {
      setSending(false);
    }
  };

  return (
    <section className="card console-wide" aria-label="Send Demo Signal">
      <div className="card-title">Send Demo Signal</div>
      <p className="console-muted">
        Queues a simulated spike for this user&apos;s Trade screen. The user receives a Telegram DM (if linked) and sees a banner
        in-app. The spike fires 8–15 s after they open a matching trade.
      </p>
      <div className="users-signal">
        <div className="users-signal-symbol">
          <span className="console-muted">Symbol</span>
          <SelectBox
            aria-label="Symbol"
            value={symbol}
            onChange={(e) => {
              setSymbol(String(e.target.value));
              setResult(null);
            }}
          >
            {DEMO_SIGNAL_SYMBOLS.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </SelectBox>
        </div>
        <button type="button" className="btn btn-primary" disabled={sending} onClick={() => void send()}>
          {sending ? "Sending…" : "Send Demo Signal"}
        </button>
      </div>
      {result !== null && (
        <div className={result.good ? "console-gain users-result" : "console-loss users-result"} role="status">
          {result.text}
        </div>
      )}
    </section>
  );
}
