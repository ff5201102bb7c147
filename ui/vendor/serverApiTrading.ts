// Trading-session journal, signals, simulated accounts and the bot catalogue.
import { apiRequest } from "./apiRequest";
import { orLeftOut, queryValue } from "./apiQuery";
import type {
  BotsManifestAnswer,
  DemoTriggerAnswer,
  SessionLogAnswer,
  SignalDirection,
  SignalLookupAnswer,
  SimSettleAnswer,
  SimSettleResult,
  SimWallet,
  TelegramSubscribeAnswer,
  TelegramSubscriptionsAnswer,
} from "./apiTypes";

const post = (path: string, body?: unknown): Promise<unknown> => apiRequest(path, { method: "POST", body });

export const tradingApi = {
  getSessionLog: (limit = 300) => apiRequest<SessionLogAnswer>(`/session/log?limit=${queryValue(limit)}`),

  /**
   * `sessionId` is the client's own id of the session (letters, digits and "-", at most 64); the
   * server keeps one record per id, so sending the same session again adds nothing.
   */
  sessionLog: (
    symbol: string,
    trades: number,
    result: number,
    botSku?: string | null,
    simulated?: boolean | null,
    signalEventId?: number | null,
    sessionId?: string | null,
  ) =>
    post("/session/log", {
      symbol,
      trades,
      result,
      bot_sku: orLeftOut(botSku),
      simulated: orLeftOut(simulated),
      signal_event_id: orLeftOut(signalEventId),
      session_id: orLeftOut(sessionId),
    }),

  /** `text` is a short Markdown line. */
  botEvent: (text: string) => post("/bot/event", { text }),

  setupHunterSignalLookup: (symbol: string, direction: SignalDirection, triggerEpoch: number) => {
    const query = new URLSearchParams({ symbol, direction, trigger_epoch: String(triggerEpoch) });
    return apiRequest<SignalLookupAnswer>(`/setuphunter/signal-lookup?${query.toString()}`);
  },

  simSettle: (wallet: SimWallet, results: SimSettleResult[]) =>
    apiRequest<SimSettleAnswer>("/sim/settle", { method: "POST", body: { wallet, results } }),

  demoTriggerGet: () => apiRequest<DemoTriggerAnswer>("/demo/trigger"),

  demoTriggerConsume: (triggerId: number) => post("/demo/trigger/consume", { trigger_id: triggerId }),

  botsManifest: () => apiRequest<BotsManifestAnswer>("/bots/manifest"),

  telegramSignalSubscribe: (botSku: string) =>
    apiRequest<TelegramSubscribeAnswer>("/telegram/subscribe", { method: "POST", body: { bot_sku: botSku } }),

  telegramSignalSubscriptions: () => apiRequest<TelegramSubscriptionsAnswer>("/telegram/subscriptions"),
};
