// The start form of a catalogue entry: the market, the strategy's parameters (read into numbers and
// checked as they are typed; Start waits until every one is usable), the session target and loss
// limit, and the account the bot will trade. Starting asks first when it would replace a working
// bot, and on a real-money account asks for the explicit confirmation the engine requires.
import { useMemo, useState, type ReactNode } from "react";
import { MARKETS, findMarket, type Market } from "../broker/constants";
import { formatMoney as formatBalance } from "../shell/format";
import { MaskedLoginId } from "../shell/MaskedLoginId";
import { maskLoginId } from "../shell/maskLoginId";
import { ModalDialog } from "../shell/ModalDialog";
import { SelectBox } from "../shell/SelectBox";
import { useShellBalances, useShellBrokerSession } from "../shell/shellSeams";
import { formatMoney } from "../trading/money";
import type { CatalogueEntry, SimWallet } from "../vendor/apiTypes";
import { useBots } from "./botContext";
import { paramFields, type ParamField } from "./botParams";
import {
  buildBotConfig,
  defaultWallet,
  initialFieldValues,
  stopLossNote,
  readForm,
  readLimits,
  tradesRealMoney,
  wouldReplace,
  type BotAccount,
  type FieldValue,
} from "./botView";

const DEFAULT_MARKET: Market = MARKETS[1] ?? (MARKETS[0] as Market);

function Field({
  id,
  label,
  help,
  error,
  children,
}: {
  id: string;
  label: string;
  help?: string;
  error?: string | null;
  children: ReactNode;
}) {
  return (
    <div className={`bots-field${error ? " bots-field-invalid" : ""}`}>
      <label htmlFor={id} className="bots-field-label">
        {label}
      </label>
      {children}
      {error ? (
        <span className="bots-field-error" role="alert" id={`${id}-error`}>
          {error}
        </span>
      ) : (
        help && <span className="bots-field-help">{help}</span>
      )}
    </div>
  );
}

function ParamField({
  field,
  value,
  error,
  onChange,
  idPrefix,
}: {
  field: ParamField;
  value: FieldValue;
  error: string | null;
  onChange: (value: FieldValue) => void;
  idPrefix: string;
}) {
  const id = `${idPrefix}-${field.name}`;
  if (field.type === "symbol_list") {
    const chosen = Array.isArray(value) ? value : [];
    return (
      <fieldset className={`bots-field bots-symbols${error ? " bots-field-invalid" : ""}`}>
        <legend className="bots-field-label">{field.label}</legend>
        <div className="bots-symbol-list">
          {(field.options ?? []).map((code) => (
            <label key={code} className="bots-check">
              <input
                type="checkbox"
                checked={chosen.includes(code)}
                onChange={(e) => onChange(e.target.checked ? [...chosen, code] : chosen.filter((c) => c !== code))}
              />
              {findMarket(code)?.label ?? code}
            </label>
          ))}
        </div>
        {error ? (
          <span className="bots-field-error" role="alert">
            {error}
          </span>
        ) : (
          <span className="bots-field-help">{field.help}</span>
        )}
      </fieldset>
    );
  }
  const text = typeof value === "string" ? value : "";
  if (field.type === "enum") {
    return (
      <div className={`bots-field${error ? " bots-field-invalid" : ""}`}>
        <span className="bots-field-label">{field.label}</span>
        <SelectBox aria-label={field.label} value={text} onChange={(e) => onChange(String(e.target.value))}>
          {(field.options ?? []).map((option) => (
            <option key={option} value={option}>
              {option}
            </option>
          ))}
        </SelectBox>
        {error ? (
          <span className="bots-field-error" role="alert">
            {error}
          </span>
        ) : (
          <span className="bots-field-help">{field.help}</span>
        )}
      </div>
    );
  }
  return (
    <Field id={id} label={field.label} help={field.help} error={error}>
      <input
        id={id}
        className="input num"
        inputMode={field.type === "int" ? "numeric" : "decimal"}
        value={text}
        aria-invalid={error ? true : undefined}
        aria-describedby={error ? `${id}-error` : undefined}
        onChange={(e) => onChange(e.target.value)}
      />
    </Field>
  );
}

/** The simulated wallet's balance, read from the simulated account's login of that kind. */
function useWalletBalance(account: BotAccount, wallet: SimWallet): number {
  const { auth } = useShellBrokerSession();
  const { balances } = useShellBalances();
  if (!account.simulated || wallet === defaultWallet(account)) return account.balance;
  const login = auth?.account_list.find((a) => a.is_virtual === (wallet === "demo"));
  const entry = login ? balances[login.loginid] : undefined;
  return entry?.balance ?? account.balance;
}

/** Which money the bot will trade, said plainly; the real account stands out. */
function AccountLine({ account, wallet, balance }: { account: BotAccount; wallet: SimWallet; balance: number }) {
  const kind = account.simulated ? "simulated" : tradesRealMoney(account) ? "real" : "virtual";
  const login = account.loginId !== null && account.loginId !== "" && !account.simulated ? account.loginId : null;
  return (
    <p className={`bots-account bots-account-${kind}`} data-testid="bot-account" data-kind={kind}>
      {kind === "simulated" && `Trades the simulated market · ${wallet === "demo" ? "Demo" : "Real"} balance `}
      {kind === "real" && "Trades your REAL Deriv account — real money · "}
      {kind === "virtual" && "Trades your Deriv demo account · "}
      {kind !== "simulated" && "balance "}
      <span className="num">{formatBalance(balance)}</span>
      {login !== null && (
        <>
          {" · "}
          <MaskedLoginId id={login} />
        </>
      )}
    </p>
  );
}

type Step = "form" | "replace" | "real";

export function BotStartForm({ entry, account }: { entry: CatalogueEntry; account: BotAccount }) {
  const { activeBot, attachBot } = useBots();
  const strategyType = entry.strategy_type ?? "";
  const fields = paramFields(strategyType);
  const idPrefix = `bot-${entry.sku}`;
  const [values, setValues] = useState(() => initialFieldValues(strategyType, entry.params));
  const [marketCode, setMarketCode] = useState(DEFAULT_MARKET.code);
  const [targetText, setTargetText] = useState("");
  const [limitText, setLimitText] = useState("");
  const [wallet, setWallet] = useState<SimWallet>(() => defaultWallet(account));
  const [step, setStep] = useState<Step>("form");
  const [startError, setStartError] = useState<string | null>(null);

  const { params, errors } = useMemo(() => readForm(strategyType, values, entry.params), [strategyType, values, entry.params]);
  const limits = readLimits(strategyType, targetText, limitText);
  const usableBalance = useWalletBalance(account, wallet);
  const market = findMarket(marketCode) ?? DEFAULT_MARKET;
  const valid = Object.keys(errors).length === 0 && limits.targetError === null && limits.limitError === null;
  const realMoney = tradesRealMoney(account);
  const isHunter = strategyType === "setup_hunter_auto";
  const warning = Object.keys(errors).length === 0 ? stopLossNote(strategyType, params) : null;

  const attach = (confirmedReal: boolean) => {
    setStep("form");
    setStartError(null);
    try {
      attachBot(
        buildBotConfig({
          entry,
          strategyType,
          params,
          market,
          limits: limits.limits,
          account,
          wallet,
          usableBalance,
          confirmedReal,
        }),
      );
    } catch (error) {
      setStartError(
        `Could not start ${entry.name}: ${error instanceof Error && error.message !== "" ? error.message : "unknown error"}`,
      );
    }
  };
  const afterReplace = () => (realMoney ? setStep("real") : attach(false));
  const start = () => {
    if (!valid) return;
    if (wouldReplace(activeBot)) setStep("replace");
    else afterReplace();
  };

  return (
    <section className="card bots-form" aria-label={`Start ${entry.name}`} data-testid="bot-start-form">
      <h2 className="card-title">Start {entry.name}</h2>
      <div className="bots-form-grid">
        <div className="bots-field">
          <span className="bots-field-label" id={`${idPrefix}-market-label`}>
            {isHunter ? "Sizing market" : "Market"}
          </span>
          <SelectBox
            aria-label={isHunter ? "Sizing market" : "Market"}
            value={marketCode}
            onChange={(e) => setMarketCode(String(e.target.value))}
          >
            {MARKETS.map((m) => (
              <option key={m.code} value={m.code}>
                {m.label}
              </option>
            ))}
          </SelectBox>
          {isHunter && (
            <span className="bots-field-help">The market whose price sizes the lots; the watched markets are chosen below.</span>
          )}
        </div>
        {fields.map((field) => (
          <ParamField
            key={field.name}
            field={field}
            idPrefix={idPrefix}
            value={values[field.name] ?? ""}
            error={errors[field.name] ?? null}
            onChange={(value) => setValues((v) => ({ ...v, [field.name]: value }))}
          />
        ))}
        <Field id={`${idPrefix}-target`} label="Session profit target ($)" help="Empty: no target." error={limits.targetError}>
          <input
            id={`${idPrefix}-target`}
            className="input num"
            inputMode="decimal"
            value={targetText}
            onChange={(e) => setTargetText(e.target.value)}
          />
        </Field>
        <Field
          id={`${idPrefix}-limit`}
          label="Session loss limit ($)"
          help={
            strategyType === "loss_shield"
              ? "Optional: the shield places no trades."
              : "The bot stops when the session loses this much."
          }
          error={limits.limitError}
        >
          <input
            id={`${idPrefix}-limit`}
            className="input num"
            inputMode="decimal"
            value={limitText}
            onChange={(e) => setLimitText(e.target.value)}
          />
        </Field>
        {account.simulated && (
          <div className="bots-field">
            <span className="bots-field-label">Simulated balance</span>
            <SelectBox
              aria-label="Simulated balance"
              value={wallet}
              onChange={(e) => setWallet(e.target.value === "real" ? "real" : "demo")}
            >
              <option value="demo">Demo balance</option>
              <option value="real">Real balance</option>
            </SelectBox>
            <span className="bots-field-help">Simulated trading: no money at Deriv is used.</span>
          </div>
        )}
      </div>
      <AccountLine account={account} wallet={wallet} balance={usableBalance} />
      {warning !== null && (
        <p className="bots-warning" data-testid="bot-warning">
          {warning}
        </p>
      )}
      {startError !== null && (
        <p className="bots-error" role="alert">
          {startError}
        </p>
      )}
      <div className="bots-form-actions">
        <button type="button" className="btn btn-primary" disabled={!valid} onClick={start}>
          Start
        </button>
      </div>

      {step === "replace" && activeBot !== null && (
        <ModalDialog
          title="Replace the running bot?"
          onDismiss={() => setStep("form")}
          actions={
            <>
              <button type="button" className="btn btn-ghost" onClick={() => setStep("form")} autoFocus>
                Cancel
              </button>
              <button type="button" className="btn btn-primary" onClick={afterReplace}>
                Replace
              </button>
            </>
          }
        >
          <p className="modal-text">
            {activeBot.name} is {activeBot.state === "stopped" ? "still closing its trades" : activeBot.state}. Only one bot runs
            at a time: starting {entry.name} stops it and closes its open trades.
          </p>
        </ModalDialog>
      )}
      {step === "real" && (
        <ModalDialog
          title="Confirm real-money bot"
          onDismiss={() => setStep("form")}
          actions={
            <>
              <button type="button" className="btn btn-ghost" onClick={() => setStep("form")} autoFocus>
                Cancel
              </button>
              <button type="button" className="btn btn-sell" onClick={() => attach(true)}>
                Start with real money
              </button>
            </>
          }
        >
          <p className="modal-text">
            {entry.name} will trade real money on your Deriv account
            {account.loginId ? ` ${maskLoginId(account.loginId)}` : ""} on {market.label} without asking again.
          </p>
          <p className="modal-text num">
            Session ends automatically at {limits.limits.target > 0 ? `+${formatMoney(limits.limits.target)} profit or ` : ""}
            {limits.limits.limit > 0 ? `-${formatMoney(limits.limits.limit)} loss` : "when you stop it"}.
          </p>
        </ModalDialog>
      )}
    </section>
  );
}
