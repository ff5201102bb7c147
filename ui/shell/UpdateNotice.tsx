// The line under the top bar that offers a newer version.

import { openExternal } from "../platform/host";
import type { UpdateCheckState } from "./useUpdateCheck";

export function UpdateNotice({ state }: { state: UpdateCheckState }) {
  const { update, dismiss } = state;
  if (update === null) return null;
  const url = update.downloadUrl;
  return (
    <div className="update-notice" role="status">
      <i className="ti ti-sparkles" aria-hidden="true" />
      <span className="update-text">Varnel v{update.version} is available.</span>
      <button
        type="button"
        className="btn btn-sm btn-primary"
        disabled={url === null}
        onClick={() => url !== null && void openExternal(url).catch(() => {})}
      >
        Download
      </button>
      <button type="button" className="btn btn-sm btn-ghost" onClick={dismiss}>
        Dismiss
      </button>
    </div>
  );
}
