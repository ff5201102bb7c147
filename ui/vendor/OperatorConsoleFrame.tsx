// The frame operators see in place of the application until the operator console is built.

import { BrandMark } from "../shell/BrandMark";
import type { User } from "./apiTypes";
import "./account.css";
import { displayName } from "./accountModel";

export function OperatorConsoleFrame({ user, onSignOut }: { user: User; onSignOut: () => void }) {
  return (
    <div className="console-frame">
      <header>
        <BrandMark />
        <h1>Operator console</h1>
        <span className="muted">{displayName(user)}</span>
        <button type="button" className="btn btn-sm" onClick={onSignOut}>
          Sign out
        </button>
      </header>
      <main>The operator console is not available yet.</main>
    </div>
  );
}
