// The terms or the privacy policy in a modal card, loaded afresh each time it opens.
import { useEffect, useId, useState } from "react";
import type { DocumentKey } from "../vendor/apiTypes";
import { useSettingsDeps } from "./settingsDeps";
import { useEscapeKey } from "../shell/useEscapeKey";

export const DOCUMENT_TITLES: Record<DocumentKey, string> = {
  terms: "Terms and Conditions",
  privacy: "Privacy Policy",
};

type Loaded = { kind: "loading" } | { kind: "failed" } | { kind: "ready"; content: string };

export function DocumentViewer({ doc, onClose }: { doc: DocumentKey; onClose: () => void }) {
  const { documentsGet } = useSettingsDeps();
  const [loaded, setLoaded] = useState<Loaded>({ kind: "loading" });
  const titleId = useId();

  useEffect(() => {
    let alive = true;
    documentsGet(doc).then(
      (answer) => {
        if (alive) setLoaded({ kind: "ready", content: answer?.content ?? "" });
      },
      () => {
        if (alive) setLoaded({ kind: "failed" });
      },
    );
    return () => {
      alive = false;
    };
  }, [doc, documentsGet]);

  useEscapeKey(onClose);

  return (
    <div className="modal-backdrop" data-testid="document-backdrop" onClick={onClose}>
      <div
        className="modal settings-doc"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="settings-doc-head">
          <h2 id={titleId} className="modal-title">
            {DOCUMENT_TITLES[doc]}
          </h2>
          <button type="button" className="icon-btn" title="Close" aria-label="Close" onClick={onClose}>
            <i className="ti ti-x" aria-hidden="true" />
          </button>
        </div>
        <div className="settings-doc-body">
          {loaded.kind === "loading" && "Loading…"}
          {loaded.kind === "failed" && <span className="settings-error">Could not load this document.</span>}
          {loaded.kind === "ready" && loaded.content}
        </div>
      </div>
    </div>
  );
}
