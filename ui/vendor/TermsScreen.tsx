// The terms the user must accept before using the application. It loads the document itself.

import { useCallback, useEffect, useState } from "react";
import { ApiError } from "./apiError";
import type { DocumentAnswer } from "./apiTypes";
import "./account.css";
import { errorText } from "./accountModel";
import { serverApi } from "./serverApi";

type Load = { state: "loading" } | { state: "failed" } | { state: "loaded"; doc: DocumentAnswer };

export function TermsScreen({ onAccepted, onSignOut }: { onAccepted: () => void; onSignOut: () => void }) {
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const [ticked, setTicked] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const fetchDocument = useCallback(async (isLive: () => boolean = () => true) => {
    setLoad({ state: "loading" });
    try {
      const doc = await serverApi.documentsGet("terms");
      if (!isLive()) return;
      setLoad(doc === null ? { state: "failed" } : { state: "loaded", doc });
    } catch {
      if (isLive()) setLoad({ state: "failed" });
    }
  }, []);

  useEffect(() => {
    let live = true;
    void fetchDocument(() => live);
    return () => {
      live = false;
    };
  }, [fetchDocument]);

  const proceed = async () => {
    if (load.state !== "loaded" || !ticked || busy) return;
    setBusy(true);
    setError(null);
    try {
      await serverApi.documentsAccept(load.doc.version);
      onAccepted();
    } catch (failure) {
      setError(errorText(failure, "Could not record acceptance - please try again."));
      setBusy(false);
      // A newer text was published meanwhile: show it, to be read and ticked again.
      if (failure instanceof ApiError && failure.code === "document_version_changed") {
        setTicked(false);
        void fetchDocument();
      }
    }
  };

  return (
    <div className="veil">
      <section className="terms-card" aria-labelledby="terms-title">
        <h1 id="terms-title" className="auth-title">
          Terms and Conditions
        </h1>
        <p className="auth-hint">Please review and accept the Terms and Conditions to continue.</p>
        <div className="terms-text" tabIndex={0} aria-label="Terms text">
          {load.state === "loading" && "Loading…"}
          {load.state === "failed" && "Could not load the Terms and Conditions. Check your connection and try again."}
          {load.state === "loaded" && load.doc.content}
        </div>
        <label className="auth-check">
          <input type="checkbox" checked={ticked} onChange={(e) => setTicked(e.target.checked)} />I have read and accept the Terms
          and Conditions.
        </label>
        {error !== null && (
          <p className="auth-error" role="alert">
            {error}
          </p>
        )}
        <div className="terms-actions">
          <button type="button" className="btn btn-ghost" onClick={onSignOut}>
            Sign out
          </button>
          {load.state === "failed" && (
            <button type="button" className="btn" onClick={() => void fetchDocument()}>
              Try again
            </button>
          )}
          <button
            type="button"
            className="btn btn-primary"
            disabled={load.state !== "loaded" || !ticked || busy}
            onClick={() => void proceed()}
          >
            {busy ? "Saving…" : "Proceed"}
          </button>
        </div>
      </section>
    </div>
  );
}
