// The simulated broker accounts of a demo-role user: login ids and balances the operator sets.
// Only what the operator changed is sent, so a balance the user's trades moved in the meantime
// stays as the server has it. The detail gives the card a new key with every load, so the inputs
// start from each answer afresh.

import { useState, type ChangeEvent } from "react";
import type { SimAccount } from "../vendor/apiTypes";
import type { SimAccountFields } from "../vendor/apiTypesAdmin";
import { ErrorLine } from "./ConsoleParts";
import { NOTHING_CHANGED, simAccountSave, simInputsOf, type SimInputs } from "./userActions";

type Note = { kind: "error" | "info"; text: string } | null;

export function SimAccountCard({
  account,
  busy,
  onSave,
}: {
  account: SimAccount | null;
  busy: boolean;
  onSave: (fields: SimAccountFields) => void;
}) {
  const [inputs, setInputs] = useState<SimInputs>(() => simInputsOf(account));
  const [note, setNote] = useState<Note>(null);
  const currency = account?.currency || "USD";

  const edit = (key: keyof SimInputs) => (e: ChangeEvent<HTMLInputElement>) => {
    const value = e.target.value;
    setInputs((current) => ({ ...current, [key]: value }));
    setNote(null);
  };

  const save = () => {
    const result = simAccountSave(account, inputs);
    if (result.kind === "invalid") return setNote({ kind: "error", text: result.message });
    if (result.kind === "unchanged") return setNote({ kind: "info", text: NOTHING_CHANGED });
    setNote(null);
    onSave(result.fields);
  };

  const canSave = !busy && inputs.real_loginid.trim() !== "" && inputs.demo_loginid.trim() !== "";
  return (
    <section className="card console-wide" aria-label="Simulated Account">
      <div className="card-title">Simulated Account</div>
      <p className="console-muted">
        Trades against Varnel&apos;s simulator, never a real Deriv account. Balances set here are displayed in the app.
      </p>
      <div className="console-form">
        <div className="console-form-row">
          <label>
            Real loginid
            <input className="input" value={inputs.real_loginid} onChange={edit("real_loginid")} />
          </label>
          <label>
            Demo loginid
            <input className="input" value={inputs.demo_loginid} onChange={edit("demo_loginid")} />
          </label>
        </div>
        <div className="console-form-row">
          <label>
            Real balance ({currency})
            <input className="input" inputMode="decimal" value={inputs.real_balance} onChange={edit("real_balance")} />
          </label>
          <label>
            Demo balance ({currency})
            <input className="input" inputMode="decimal" value={inputs.demo_balance} onChange={edit("demo_balance")} />
          </label>
        </div>
        <div>
          <button type="button" className="btn btn-primary" disabled={!canSave} onClick={save}>
            Save
          </button>
        </div>
        {note?.kind === "error" && <ErrorLine text={note.text} />}
        {note?.kind === "info" && (
          <div className="console-muted" role="status">
            {note.text}
          </div>
        )}
      </div>
    </section>
  );
}
