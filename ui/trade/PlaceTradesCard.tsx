// The "Place trades" card: lots and number of trades, the advanced sizing and per-trade overrides,
// the session target and loss limit, the warnings, the figures and their breakdown, and the buy and
// sell buttons. Every figure and text comes from ui/trading; the card only lays them out.
import { useId, type ReactNode } from "react";
import { SelectBox } from "../shell/SelectBox";
import { presetButtons } from "../trading/tradeFigures";
import { LOADING_MARKET_DATA } from "../trading/tradeForm";
import {
  BREAKDOWN_NOTE,
  ENTRY_COST_LABEL,
  ENTRY_COST_TOOLTIP,
  OFFLINE_BUTTON_TOOLTIP,
  SIZING_HELP_TITLE,
  TAKE_PROFIT_PLACEHOLDER,
  acknowledgementLabel,
  breakdownLines,
  closingHint,
  infoStrip,
  lossShieldText,
  multiplierOptionLabel,
  overrideHint,
  sideButtonLabel,
  stakeLabel,
  stopLossNote,
  stopLossPlaceholder,
  summaryLine,
  unitsButtonLabel,
  untradableText,
} from "../trading/tradeTexts";
import type { Side } from "../trading/types";
import { accountKind, type TradeEnvironment } from "./tradeEnvironment";
import type { TradeScreenModel } from "./useTradeScreen";

function Field({ label, children, hint }: { label: string; children: (id: string) => ReactNode; hint?: string | null }) {
  const id = useId();
  return (
    <div className="trade-field">
      <label htmlFor={id}>{label}</label>
      {children(id)}
      {hint ? <span className="trade-field-hint num">{hint}</span> : null}
    </div>
  );
}

function InfoRow({ label, value, title, warn }: { label: string; value: string; title?: string; warn?: boolean }) {
  return (
    <div className={`trade-info-row${warn ? " trade-info-warn" : ""}`} title={title}>
      <span>{label}</span>
      <span className="num">{value}</span>
    </div>
  );
}

export function PlaceTradesCard({ model, env, offline }: { model: TradeScreenModel; env: TradeEnvironment; offline: boolean }) {
  const { form, dispatch, figures, flags, market, placingContext } = model;
  const advanced = flags.advanced;
  const strip = infoStrip(figures);
  const lines = model.breakdownOpen ? breakdownLines(form, figures, market) : null;
  const perPoint = figures.dollarsPerPoint;
  const slNote = stopLossNote(figures);
  const placingDisabled = model.blocked;

  const sideButton = (side: Side) => (
    <button
      type="button"
      className={`btn ${side === "Buy" ? "btn-buy" : "btn-sell"} trade-side-btn`}
      disabled={placingDisabled}
      title={offline ? OFFLINE_BUTTON_TOOLTIP : undefined}
      onClick={() => void model.send(side)}
    >
      {sideButtonLabel(side, figures.count)}
    </button>
  );

  return (
    <div className="card trade-card" data-testid="place-trades">
      <div className="trade-card-title">
        <h3 className="card-title">Place trades</h3>
        <button
          type="button"
          className="icon-btn icon-btn-sm"
          title={SIZING_HELP_TITLE}
          aria-label={SIZING_HELP_TITLE}
          onClick={() => model.setHelpOpen(true)}
        >
          <i className="ti ti-info-circle" aria-hidden="true" />
        </button>
      </div>

      <Field label="Lots per trade">
        {(id) => (
          <input
            id={id}
            className="input num"
            inputMode="decimal"
            value={form.lotsText}
            onChange={(e) => dispatch({ type: "lotsTyped", text: e.target.value })}
          />
        )}
      </Field>
      <div className="trade-presets">
        {presetButtons(form).map((p) => (
          <button
            key={p.label}
            type="button"
            className="btn btn-sm"
            disabled={p.disabled}
            title={p.tooltip ?? undefined}
            onClick={() => dispatch({ type: "presetChosen", lots: p.lots })}
          >
            {p.label}
          </button>
        ))}
      </div>
      <Field label="Number of trades">
        {(id) => (
          <input
            id={id}
            className="input num"
            inputMode="numeric"
            value={form.countText}
            onChange={(e) => dispatch({ type: "countTyped", text: e.target.value })}
          />
        )}
      </Field>

      {advanced && (
        <div className="trade-advanced">
          <Field label={stakeLabel(env.currency)}>
            {(id) => (
              <input
                id={id}
                className="input num"
                inputMode="decimal"
                value={form.stakeText}
                onChange={(e) => dispatch({ type: "stakeTyped", text: e.target.value })}
              />
            )}
          </Field>
          <div className="trade-field">
            <span className="trade-field-label">Multiplier</span>
            <SelectBox
              aria-label="Multiplier"
              value={form.multiplier}
              onChange={(e) => dispatch({ type: "multiplierChosen", multiplier: Number(e.target.value) })}
            >
              {(form.multipliers ?? []).map((m) => (
                <option key={m} value={m}>
                  {multiplierOptionLabel(m)}
                </option>
              ))}
            </SelectBox>
          </div>
          <div className="trade-overrides-head">
            <span>Per-trade TP/SL overrides</span>
            <button type="button" className="btn btn-sm" onClick={() => dispatch({ type: "unitsToggled" })}>
              {unitsButtonLabel(form.pointsUnits)}
            </button>
          </div>
          <Field label="Take profit each" hint={overrideHint(form.tpText, form.pointsUnits, perPoint)}>
            {(id) => (
              <input
                id={id}
                className="input num"
                inputMode="decimal"
                placeholder={TAKE_PROFIT_PLACEHOLDER}
                value={form.tpText}
                onChange={(e) => dispatch({ type: "tpTyped", text: e.target.value })}
              />
            )}
          </Field>
          {slNote !== null ? (
            <p className="trade-field-hint">{slNote}</p>
          ) : (
            <Field label="Stop loss each" hint={overrideHint(form.slText, form.pointsUnits, perPoint)}>
              {(id) => (
                <input
                  id={id}
                  className="input num"
                  inputMode="decimal"
                  placeholder={stopLossPlaceholder(figures)}
                  value={form.slText}
                  onChange={(e) => dispatch({ type: "slTyped", text: e.target.value })}
                />
              )}
            </Field>
          )}
        </div>
      )}

      <Field label="Stop when profit reaches ($)">
        {(id) => (
          <input
            id={id}
            className="input num"
            inputMode="decimal"
            disabled={form.noTarget}
            value={form.targetText}
            onChange={(e) => dispatch({ type: "targetTyped", text: e.target.value })}
          />
        )}
      </Field>
      <Field label="Stop when loss reaches ($)">
        {(id) => (
          <input
            id={id}
            className="input num"
            inputMode="decimal"
            value={form.limitText}
            onChange={(e) => dispatch({ type: "limitTyped", text: e.target.value })}
          />
        )}
      </Field>

      {advanced && (
        <label className="trade-check">
          <input
            type="checkbox"
            checked={form.noTarget}
            onChange={(e) => dispatch({ type: "noTargetToggled", checked: e.target.checked })}
          />
          No target (let winners run indefinitely)
        </label>
      )}
      {figures.needsAcknowledgement && (
        <label className="trade-check trade-loss">
          <input
            type="checkbox"
            checked={form.acknowledged}
            onChange={(e) => dispatch({ type: "acknowledgedToggled", checked: e.target.checked })}
          />
          {acknowledgementLabel(figures.count)}
        </label>
      )}

      {figures.warnings.map((w) => (
        <p key={w} className="trade-warning">
          {w}
        </p>
      ))}
      {figures.sizingProblem !== null && (
        <p className="trade-problem" data-testid="sizing-problem">
          {figures.sizingProblem}
        </p>
      )}

      <div className="trade-info">
        <InfoRow label="Profit per point" value={strip.profitPerPoint} />
        {strip.entryCost !== null && <InfoRow label={ENTRY_COST_LABEL} value={strip.entryCost} title={ENTRY_COST_TOOLTIP} />}
        <InfoRow label="Max loss per trade" value={strip.maxLoss} />
        <InfoRow label="Total at risk" value={strip.totalAtRisk} />
        {strip.room !== null && (
          <InfoRow label="Room before a trade closes" value={strip.room} title={figures.roomTooltip} warn={figures.roomWarning} />
        )}
      </div>

      <button type="button" className="trade-link" aria-expanded={model.breakdownOpen} onClick={model.toggleBreakdown}>
        How was this calculated?
      </button>
      {model.breakdownOpen && (
        <div className="trade-breakdown" data-testid="sizing-breakdown">
          {lines === null ? (
            <p>{LOADING_MARKET_DATA}</p>
          ) : (
            <ol>
              {lines.map((line) => (
                <li key={line}>{line}</li>
              ))}
            </ol>
          )}
          <p className="trade-breakdown-note">
            {BREAKDOWN_NOTE}{" "}
            <button type="button" className="trade-link" onClick={() => model.setHelpOpen(true)}>
              {SIZING_HELP_TITLE}
            </button>
          </p>
        </div>
      )}

      {placingContext.untradable && <p className="trade-problem">{untradableText(market)}</p>}
      {placingContext.lossShield !== null && <p className="trade-problem">{lossShieldText(placingContext.lossShield.reason)}</p>}

      <p className="trade-summary">{summaryLine(figures, form.noTarget)}</p>
      <div className="trade-buttons">
        {sideButton("Buy")}
        {sideButton("Sell")}
      </div>
      <p className="trade-hint">{closingHint(accountKind(env))}</p>
    </div>
  );
}
