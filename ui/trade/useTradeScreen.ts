// The trade screen's state and actions: the selected market with its form (restored from and saved
// to the stored preferences), its multipliers, the spike gap from its ticks, the session
// controller's snapshot, and the validating and sending of a batch. The rules themselves live in
// ui/trading; this hook only feeds them and carries out what they decide.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState, useSyncExternalStore } from "react";
import { useBots } from "../bots/botContext";
import { MARKETS, findMarket, type Market } from "../broker/constants";
import { useShellState } from "../shell/ShellStateContext";
import type { ToastKind } from "../shell/shellTypes";
import { LatestRequest, loadMarketOffer } from "../trading/marketChoice";
import type { ManualSessionsSnapshot, SessionOrder } from "../trading/manualSessionTypes";
import { EMPTY_SPIKE_GAP, spikeGapEstimate, withTick, type SpikeGapEstimate, type SpikeGapState } from "../trading/spikeGap";
import {
  buildOrder,
  deriveTradeForm,
  learnStakeBound,
  lossShieldBlock,
  needsConfirmation,
  placingBlock,
  previewFailureMessage,
  resizeWithBounds,
  type PlacingContext,
  type TradeFigures,
  type TradeFormFlags,
} from "../trading/tradeFigures";
import {
  initialTradeForm,
  prefsOf,
  reduceTradeForm,
  type LearnedBounds,
  type TradeFormAction,
  type TradeFormState,
} from "../trading/tradeForm";
import { loadTradePrefs, saveTradePrefs } from "../trading/tradePrefs";
import type { ProposalPreview, Side } from "../trading/types";
import type { TradeEnvironment } from "./tradeEnvironment";

/** The market the screen opens on: the second of the list (Boom 500). */
export const DEFAULT_MARKET: Market = MARKETS[1] ?? (MARKETS[0] as Market);

export const BREAKDOWN_OPEN_KEY = "varnel_sizing_breakdown_open";

interface ScreenState {
  market: Market;
  form: TradeFormState;
}

type ScreenAction = { type: "select"; market: Market; bounds: LearnedBounds } | { type: "form"; action: TradeFormAction };

// The market and its form change in one step, so the form is never saved under another market.
function reduceScreen(state: ScreenState, action: ScreenAction): ScreenState {
  if (action.type === "select") {
    if (action.market.code === state.market.code) return state;
    const prefs = loadTradePrefs(action.market.code);
    return {
      market: action.market,
      form: reduceTradeForm(state.form, { type: "marketChanged", prefs, bounds: action.bounds }),
    };
  }
  const form = reduceTradeForm(state.form, action.action);
  return form === state.form ? state : { ...state, form };
}

function initialScreen(): ScreenState {
  return { market: DEFAULT_MARKET, form: initialTradeForm(loadTradePrefs(DEFAULT_MARKET.code)) };
}

function readBreakdownOpen(): boolean {
  try {
    return localStorage.getItem(BREAKDOWN_OPEN_KEY) === "1";
  } catch {
    return false;
  }
}

function errorText(error: unknown): string {
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return typeof error === "string" ? error : "";
}

function sameGap(a: SpikeGapEstimate, b: SpikeGapEstimate): boolean {
  return a.points === b.points && a.estimate === b.estimate;
}

export interface TradeScreenModel {
  market: Market;
  selectMarket(market: Market): void;
  form: TradeFormState;
  dispatch(action: TradeFormAction): void;
  figures: TradeFigures;
  flags: TradeFormFlags;
  snapshot: ManualSessionsSnapshot;
  placingContext: PlacingContext;
  /** Why the buttons are disabled, or null when a batch can start. */
  blocked: boolean;
  validating: boolean;
  send(side: Side): Promise<void>;
  /** The real-money order awaiting confirmation. */
  pendingConfirmation: SessionOrder | null;
  /** The lots per trade of the order awaiting confirmation, as the form had them. */
  pendingLots: number;
  confirmPending(): Promise<void>;
  cancelPending(): void;
  confirmBusy: boolean;
  breakdownOpen: boolean;
  toggleBreakdown(): void;
  helpOpen: boolean;
  setHelpOpen(open: boolean): void;
  onPrice(price: number): void;
}

export function useTradeScreen(env: TradeEnvironment): TradeScreenModel {
  const shell = useShellState();
  const { toast, advancedMode, pendingSymbol, setPendingSymbol } = shell;
  const [state, dispatchScreen] = useReducer(reduceScreen, undefined, initialScreen);
  const { market, form } = state;
  const bounds = useRef<Record<string, LearnedBounds>>({});
  const [validating, setValidating] = useState(false);
  const [pending, setPending] = useState<{ order: SessionOrder; lots: number } | null>(null);
  const pendingConfirmation = pending?.order ?? null;
  const [confirming, setConfirming] = useState(false);
  const [breakdownOpen, setBreakdownOpen] = useState(readBreakdownOpen);
  const [helpOpen, setHelpOpen] = useState(false);

  const { activeBot } = useBots();
  const { sessions } = env;
  const subscribe = useCallback((listener: () => void) => sessions.subscribe(listener), [sessions]);
  const getSnapshot = useCallback(() => sessions.getSnapshot(), [sessions]);
  const snapshot = useSyncExternalStore(subscribe, getSnapshot);

  const dispatch = useCallback((action: TradeFormAction) => dispatchScreen({ type: "form", action }), []);
  const selectMarket = useCallback(
    (next: Market) => dispatchScreen({ type: "select", market: next, bounds: bounds.current[next.code] ?? {} }),
    [],
  );

  // Another screen asked for a market ("Trade this market").
  useEffect(() => {
    if (pendingSymbol === null) return;
    const wanted = findMarket(pendingSymbol);
    if (wanted) selectMarket(wanted);
    setPendingSymbol(null);
  }, [pendingSymbol, selectMarket, setPendingSymbol]);

  // The multipliers of each selected market; an answer for a market left meanwhile is dropped.
  const requests = useRef(new LatestRequest());
  useEffect(() => {
    let current = true;
    void loadMarketOffer(env.multipliers, market.code, requests.current).then((offer) => {
      if (!current || offer === null) return;
      dispatch({ type: "multipliers", multipliers: offer.multipliers });
      // A market the broker offers to this account is no longer refused up front. Simulated trades
      // stand for an account the public answer says nothing about, so they keep the refusals.
      if (offer.offered && !env.simulated) env.sessions.offered?.([market.code]);
    });
    return () => {
      current = false;
    };
  }, [env.multipliers, env.sessions, env.simulated, market.code, dispatch]);

  useEffect(() => {
    dispatch({ type: "balance", balance: env.balance });
  }, [env.balance, dispatch]);

  const { lotsText, countText, targetText, limitText, targetTyped, limitTyped } = form;
  useEffect(() => {
    saveTradePrefs(market.code, prefsOf(form));
    // Stored when a stored field changes; the rest of the form changes with every price.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the stored fields are listed instead of the form
  }, [market.code, lotsText, countText, targetText, limitText, targetTyped, limitTyped]);

  // The spike gap follows the market's ticks from scratch on every market change.
  const gapState = useRef<SpikeGapState>(EMPTY_SPIKE_GAP);
  const [gap, setGap] = useState<SpikeGapEstimate>(() => spikeGapEstimate(EMPTY_SPIKE_GAP, market.code));
  const { subscribeTicks } = env;
  useEffect(() => {
    gapState.current = EMPTY_SPIKE_GAP;
    setGap(spikeGapEstimate(EMPTY_SPIKE_GAP, market.code));
    return subscribeTicks(market.code, (price) => {
      gapState.current = withTick(gapState.current, price);
      const next = spikeGapEstimate(gapState.current, market.code);
      setGap((shown) => (sameGap(shown, next) ? shown : next));
    });
  }, [subscribeTicks, market.code]);

  const onPrice = useCallback((price: number) => dispatch({ type: "price", price, at: Date.now() }), [dispatch]);

  const flags = useMemo<TradeFormFlags>(
    () => ({ advanced: advancedMode, simulated: env.simulated }),
    [advancedMode, env.simulated],
  );
  const figures = useMemo(() => deriveTradeForm(form, flags, gap), [form, flags, gap]);
  const placingContext = useMemo<PlacingContext>(
    () => ({
      market,
      offline: env.connectionState === "offline",
      placing: snapshot.placing,
      validating,
      liveTradeOnMarket: snapshot.trades.some((t) => t.symbolCode === market.code && t.live),
      untradable: snapshot.untradable.includes(market.code),
      lossShield: lossShieldBlock(activeBot),
    }),
    [market, env.connectionState, snapshot, validating, activeBot],
  );
  const blocked = placingBlock(form, figures, placingContext) !== null;

  const notify = useCallback((message: string, kind: ToastKind) => void toast(message, kind), [toast]);

  const latest = useRef({ form, flags, placingContext, figures, env, market });
  latest.current = { form, flags, placingContext, figures, env, market };

  const send = useCallback(
    async (side: Side) => {
      const now = latest.current;
      const block = placingBlock(now.form, now.figures, now.placingContext);
      if (block !== null) {
        notify(block.message, block.kind);
        return;
      }
      const orderContext = {
        market: now.market,
        side,
        currency: now.env.currency,
        brokerVirtual: now.env.brokerVirtual,
      };
      let order = buildOrder(now.form, now.flags, orderContext);
      const code = now.market.code;
      // The broker states the stake bounds with every price it gives: they are what the next
      // sizing on this market keeps to. Reading a refusal's wording below is only the fallback.
      const learnStated = (stated: ProposalPreview["stakeBounds"]): void => {
        if (stated === undefined) return;
        const known = bounds.current[code] ?? {};
        const next = { ...known, ...stated };
        if (next.min === known.min && next.max === known.max) return;
        bounds.current[code] = next;
        if (latest.current.market.code === code) dispatch({ type: "bounds", bounds: next });
      };
      setValidating(true);
      let failure: unknown = null;
      try {
        learnStated((await now.env.engine.previewProposal(order)).stakeBounds);
      } catch (error) {
        failure = error ?? new Error("");
      }
      if (failure !== null) {
        const learned = learnStakeBound(bounds.current[code] ?? {}, errorText(failure));
        if (learned !== null) {
          bounds.current[code] = learned;
          const resized = resizeWithBounds({ ...now.form, bounds: learned }, learned);
          if (latest.current.market.code === code) dispatch({ type: "bounds", bounds: learned });
          if (!resized.ok) {
            setValidating(false);
            notify(resized.message, "bad");
            return;
          }
          if (latest.current.market.code === code) dispatch({ type: "sizingApplied", sizing: resized });
          order = buildOrder(now.form, now.flags, orderContext, resized);
          failure = null;
          try {
            learnStated((await now.env.engine.previewProposal(order)).stakeBounds);
          } catch (error) {
            failure = error ?? new Error("");
          }
        }
      }
      setValidating(false);
      if (failure !== null) {
        notify(previewFailureMessage(failure), "bad");
        return;
      }
      if (needsConfirmation(now.flags, now.env.brokerVirtual)) setPending({ order, lots: now.figures.lots });
      else await now.env.sessions.placeBatch(order);
    },
    [dispatch, notify],
  );

  const confirmPending = useCallback(async () => {
    if (pendingConfirmation === null || confirming) return;
    setConfirming(true);
    try {
      await env.sessions.placeBatch(pendingConfirmation);
    } finally {
      setConfirming(false);
      setPending(null);
    }
  }, [env.sessions, pendingConfirmation, confirming]);

  const cancelPending = useCallback(() => {
    if (!confirming) setPending(null);
  }, [confirming]);

  const toggleBreakdown = useCallback(() => {
    setBreakdownOpen((open) => {
      try {
        localStorage.setItem(BREAKDOWN_OPEN_KEY, open ? "0" : "1");
      } catch {
        // A full or blocked storage only loses the preference.
      }
      return !open;
    });
  }, []);

  return {
    market,
    selectMarket,
    form,
    dispatch,
    figures,
    flags,
    snapshot,
    placingContext,
    blocked,
    validating,
    send,
    pendingConfirmation,
    pendingLots: pending?.lots ?? 0,
    confirmPending,
    cancelPending,
    confirmBusy: confirming || snapshot.buying,
    breakdownOpen,
    toggleBreakdown,
    helpOpen,
    setHelpOpen,
    onPrice,
  };
}
