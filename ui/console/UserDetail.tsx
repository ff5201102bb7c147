// One user's detail on the users page: the head with the account controls, the broker link,
// sessions, the simulated account and demo signal of demo-role users, the operator log and the
// deletion. Every action asks first where it must and goes through the detail's one runner.

import type { UserRole } from "../vendor/apiTypes";
import { useAccount } from "../vendor/AccountContext";
import { ErrorLine, LOADING_TEXT } from "./ConsoleParts";
import { useConsoleDeps } from "./consoleDeps";
import { DemoSignalCard } from "./DemoSignalCard";
import { SimAccountCard } from "./SimAccountCard";
import { AuditCard, DangerZone, DerivCard, SessionsCard } from "./UserCards";
import { UserHeaderCard } from "./UserHeaderCard";
import {
  deletePrompt,
  deleteQuestion,
  deletionConfirmed,
  EMAIL_MISMATCH,
  IMPERSONATE_FAILED,
  impersonateQuestion,
  operatorRightsQuestion,
  resetAttemptsQuestion,
  roleQuestion,
  suspendQuestion,
  unbindQuestion,
} from "./userActions";
import { DETAIL_LOAD_FAILED, useUserDetail } from "./useUserDetail";

export function UserDetail({ userId, onBack, onChanged }: { userId: number; onBack: () => void; onChanged: () => void }) {
  const { api, dialogs } = useConsoleDeps();
  const { user: operator, startImpersonating } = useAccount();
  const { detail, loadFailed, error, busy, loads, run } = useUserDetail(userId, onChanged);

  if (detail === null) {
    if (!loadFailed) return <div className="card console-muted">{LOADING_TEXT}</div>;
    return (
      <div className="card">
        <button type="button" className="btn btn-sm" onClick={onBack}>
          Back
        </button>
        <p className="console-error">{DETAIL_LOAD_FAILED}</p>
      </div>
    );
  }

  const { user } = detail;
  const self = operator !== null && operator.id === user.id;
  const ask = (question: string, call: () => Promise<unknown>) => {
    if (dialogs.confirm(question)) void run(call);
  };

  const impersonate = () => {
    if (!dialogs.confirm(impersonateQuestion(user.email))) return;
    // On success the gate shows the application as the user and this console goes away.
    void run(
      async () => {
        const answer = await api.adminUserImpersonate(user.id);
        if (answer === null || !answer.token || !answer.user) throw new Error(IMPERSONATE_FAILED);
        startImpersonating(answer.user, answer.token, answer.account_status ?? null);
      },
      { fallback: IMPERSONATE_FAILED, then: () => {} },
    );
  };

  const changeRole = (role: UserRole) => {
    if (role === user.role) return;
    ask(roleQuestion(user.email, role), () => api.adminUserRole(user.id, role));
  };

  const suspend = user.status === "active";

  const remove = () => {
    if (!dialogs.confirm(deleteQuestion(user.email))) return;
    if (!deletionConfirmed(dialogs.prompt(deletePrompt(user.email)), user.email)) {
      dialogs.alert(EMAIL_MISMATCH);
      return;
    }
    // Only a deletion that happened returns to the list; a refused one stays here with its reason.
    void run(() => api.adminUserDelete(user.id), {
      then: () => {
        onChanged();
        onBack();
      },
    });
  };

  return (
    <div className="users-detail">
      <div>
        <button type="button" className="btn btn-sm" onClick={onBack}>
          <i className="ti ti-arrow-left" aria-hidden="true" /> Back to users
        </button>
      </div>
      <ErrorLine text={error} />
      <UserHeaderCard
        user={user}
        self={self}
        busy={busy}
        onImpersonate={impersonate}
        onRole={changeRole}
        onSuspend={() => ask(suspendQuestion(user.email, suspend), () => api.adminUserSuspend(user.id, suspend))}
        onOperatorRights={() =>
          ask(operatorRightsQuestion(user.email, !user.manages_operators), () =>
            api.adminUserOperatorRights(user.id, !user.manages_operators),
          )
        }
      />
      <div className="console-grid">
        <DerivCard
          binding={detail.deriv_binding}
          attemptsUsed={detail.deriv_attempts_used}
          busy={busy}
          onReset={() => ask(resetAttemptsQuestion(user.email), () => api.adminDerivResetAttempts(user.id))}
          onUnbind={() => ask(unbindQuestion(user.email), () => api.adminDerivUnbind(user.id))}
        />
        <SessionsCard sessions={detail.sessions} />
        {user.role === "demo" && (
          <SimAccountCard
            key={loads}
            account={detail.sim_account}
            busy={busy}
            onSave={(fields) => void run(() => api.adminSimAccountUpdate(user.id, fields))}
          />
        )}
        {user.role === "demo" && <DemoSignalCard userId={user.id} />}
        <AuditCard audit={detail.audit} />
        <DangerZone email={user.email} busy={busy} onDelete={remove} />
      </div>
    </div>
  );
}
