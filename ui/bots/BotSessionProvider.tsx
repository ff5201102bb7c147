// The bot context's provider: holds the one attached bot for the whole UI, publishes its snapshots,
// replaces, stops, pauses, resumes and detaches it, and keeps the attached bot's configuration in
// local storage. It is mounted above the screens, so a bot runs on whatever screen is shown. A bot
// belongs to the Varnel user who attached it: when that user signs out or another signs in it is
// stopped, and a run left stored by a restart is taken up only for the same user and broker login.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { Release } from "../trading/types";
import { BotContext } from "./botContext";
import { readParams } from "./botParams";
import { clearStoredConfig, localRunStore, readStoredConfig, writeStoredConfig } from "./botStorage";
import type {
  BotConfig,
  BotContextValue,
  BotFactory,
  BotRunStore,
  BotSessionDeps,
  BotSessionLike,
  BotSnapshot,
  StoredBotConfig,
} from "./botTypes";

export const REPLACED_REASON = "Replaced by a new bot";
export const STOPPED_BY_USER_REASON = "Stopped by user";
export const DETACHED_REASON = "Detached";
export const APP_CLOSED_REASON = "App closed";
/** The Varnel user who attached the bot signed out, or another user signed in. */
export const SIGNED_OUT_REASON = "Signed out";

export interface BotSessionProviderProps {
  factory: BotFactory;
  /** What a bot runs on: the simulated engine and feeds for a simulated bot, the broker's otherwise. */
  deps: (config: { simulated: boolean }) => BotSessionDeps;
  /** The signed-in Varnel user; null while none is. */
  userId: number | null;
  /** The broker login in use; null while there is no broker session. */
  loginId: string | null;
  storage?: Storage;
  /** Where runs are kept across restarts; the one on `storage` unless given. */
  runStore?: BotRunStore;
  children?: ReactNode;
}

interface Attached {
  bot: BotSessionLike;
  release: Release;
}

/**
 * The deps of a bot attached for `userId`: every run it stores names that user, so that a restart
 * takes it up for that user only, whoever is signed in when the run is written. The ids of the runs
 * made here go into `known`, so that a run this UI still follows is never taken up a second time.
 */
function ownedBy(deps: BotSessionDeps, userId: number | null, known: Set<string>): BotSessionDeps {
  const store = deps.runStore;
  return {
    ...deps,
    newSessionId: () => {
      const id = deps.newSessionId();
      known.add(id);
      return id;
    },
    runStore: {
      read: () => store.read(),
      readAll: () => store.readAll(),
      write: (record) => store.write({ ...record, vendorUserId: userId }),
      clear: (sessionId) => store.clear(sessionId),
    },
  };
}

export function BotSessionProvider({ factory, deps, userId, loginId, storage, runStore, children }: BotSessionProviderProps) {
  const store = storage ?? localStorage;
  const runs = useMemo(() => runStore ?? localRunStore(store), [runStore, store]);
  const [activeBot, setActiveBot] = useState<BotSnapshot | null>(null);
  const [savedConfig, setSavedConfig] = useState<StoredBotConfig | null>(() => readStoredConfig(store));
  const attached = useRef<Attached | null>(null);
  const mounted = useRef(false);
  const previousUser = useRef<number | null | undefined>(undefined);
  // Runs this UI made or took up: a replaced bot still closing its trades keeps its stored run.
  const known = useRef(new Set<string>());

  // Read by the callbacks when they run, so that they stay the same functions for the whole life of
  // the provider.
  const latest = useRef({ factory, deps, store, runs, userId, loginId });
  latest.current = { factory, deps, store, runs, userId, loginId };

  const follow = useCallback((bot: BotSessionLike): void => {
    attached.current = { bot, release: bot.subscribe(setActiveBot) };
  }, []);

  /** Stops the attached bot with the reason and forgets it. */
  const end = useCallback((reason: string): void => {
    const current = attached.current;
    if (current === null) return;
    attached.current = null;
    current.bot.stop(reason);
    current.release();
    setActiveBot(null);
  }, []);

  const forgetConfig = useCallback((): void => {
    clearStoredConfig(latest.current.store);
    setSavedConfig(null);
  }, []);

  const attachBot = useCallback(
    (config: BotConfig): BotSessionLike => {
      const { factory, deps, store, userId } = latest.current;
      end(REPLACED_REASON);
      // Parameters reach the bot as numbers whatever form the catalogue or the form gave them in.
      const runnable: BotConfig = { ...config, params: readParams(config.strategyType, config.params ?? null).params };
      writeStoredConfig(store, runnable);
      setSavedConfig(readStoredConfig(store));
      const bot = factory.create(runnable, ownedBy(deps({ simulated: runnable.simulated === true }), userId, known.current));
      follow(bot);
      bot.start();
      return bot;
    },
    [end, follow],
  );

  const stopBot = useCallback(
    (reason?: string): void => {
      forgetConfig();
      // The bot stays attached: the screens show its final snapshot.
      attached.current?.bot.stop(reason ?? STOPPED_BY_USER_REASON);
    },
    [forgetConfig],
  );

  const resumeBot = useCallback((): void => attached.current?.bot.resume(), []);
  const pauseBot = useCallback((): void => attached.current?.bot.pause(), []);

  const detachBot = useCallback((): void => {
    forgetConfig();
    end(DETACHED_REASON);
  }, [forgetConfig, end]);

  /**
   * Takes up the stored runs of this user and login that this UI does not follow yet: the newest is
   * attached (unless a bot of this login is attached), any other one is taken up in the background
   * only to close its trades and journal them.
   */
  const takeUpStoredRun = useCallback((): void => {
    const { factory, deps, runs, userId, loginId } = latest.current;
    if (userId === null) return;
    const records = runs
      .readAll()
      .filter((r) => r.vendorUserId === userId && r.loginId === loginId && !known.current.has(r.sessionId));
    for (const record of records) {
      const current = attached.current;
      // Only a bot that stopped on another login makes way for a stored run.
      const attach =
        current === null || (current.bot.snapshot().state === "stopped" && current.bot.snapshot().loginId !== loginId);
      let bot: BotSessionLike;
      try {
        bot = factory.restore(record, ownedBy(deps({ simulated: record.config.simulated === true }), userId, known.current));
      } catch (error) {
        // The run stays stored; its contracts keep their own take profit and stop loss at the broker.
        console.error("[Varnel] Could not take up the stored bot run", error);
        continue;
      }
      known.current.add(record.sessionId);
      if (!attach) {
        // One bot runs at a time: an older run found beside it closes its trades and ends.
        bot.stop(REPLACED_REASON);
        continue;
      }
      if (current !== null) {
        attached.current = null;
        current.release();
      }
      follow(bot);
    }
  }, [follow]);

  useEffect(() => {
    const before = previousUser.current;
    previousUser.current = userId;
    if (before !== undefined && before !== null && before !== userId && attached.current !== null) {
      forgetConfig();
      end(SIGNED_OUT_REASON);
    }
    takeUpStoredRun();
  }, [userId, loginId, forgetConfig, end, takeUpStoredRun]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      // In development React unmounts and mounts again at once to check effects; only an unmount
      // that lasts ends the bot.
      void Promise.resolve().then(() => {
        if (!mounted.current) end(APP_CLOSED_REASON);
      });
    };
  }, [end]);

  const value = useMemo<BotContextValue>(
    () => ({ activeBot, savedConfig, attachBot, stopBot, resumeBot, pauseBot, detachBot }),
    [activeBot, savedConfig, attachBot, stopBot, resumeBot, pauseBot, detachBot],
  );

  return <BotContext.Provider value={value}>{children}</BotContext.Provider>;
}
