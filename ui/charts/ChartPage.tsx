// The chart analysis page: a larger chart of one market and candle length with drawing tools,
// indicators, automatic levels, a file export and import of the drawings, and keyboard shortcuts.
// Demo-role users see the generated market, which makes one-minute candles only.
import type { Chart } from "klinecharts";
import { useCallback, useContext, useEffect, useMemo, useRef, useState, type ChangeEvent, type MutableRefObject } from "react";
import { MARKETS, type Market } from "../broker/constants";
import { followContainerSize } from "../market/chartSizing";
import { createAppChart } from "../market/appChart";
import { chartKit } from "../market/kit";
import { subscribeCandles } from "../market/priceFeed";
import { subscribeSimCandles } from "../market/simMarket";
import { useCandleFeed } from "../market/useCandleFeed";
import "../market/chart.css";
import { saveTextFile } from "../platform/saveFile";
import { formatPrice } from "../shell/format";
import { AccountContext } from "../vendor/AccountContext";
import { ChartController } from "./chartController";
import { DRAWING_TOOLS, offeredTimeframes } from "./chartConfig";
import { ChartStorage, chartKey, memoryStore, type KeyValueStore } from "./chartStorage";
import { ChartHelpDialog, ClearDrawingsDialog } from "./ChartDialogs";
import { ChartToolbar, type ToolbarMenu } from "./ChartToolbar";
import { MAX_FILE_BYTES, buildChartFile, chartFileName, mergeDrawings, parseChartFile } from "./drawingFile";
import { shortcutFor } from "./shortcuts";
import "./charts.css";

export const CHART_AREA_HEIGHT = "clamp(300px, 50vh, 520px)";
export const DEMO_HINT = "Analysis aids on randomly generated synthetic indices — levels do not guarantee reactions.";

interface Notice {
  kind: "info" | "error";
  text: string;
}

// A drawing that cannot be shown is told once per chart in a run of the application.
const toldSkipped = new Set<string>();

function localStore(): KeyValueStore {
  try {
    return window.localStorage;
  } catch {
    return memoryStore();
  }
}

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

/** The latest close, grouped, with at least 2 decimals; "—" before the first. */
function PriceText({ sink }: { sink: MutableRefObject<((price: number | null) => void) | null> }) {
  const [price, setPrice] = useState<number | null>(null);
  useEffect(() => {
    sink.current = setPrice;
    return () => {
      sink.current = null;
    };
  }, [sink]);
  return (
    <span className="charts-price" data-testid="charts-price">
      {price === null ? "—" : formatPrice(price)}
    </span>
  );
}

export function ChartPage() {
  const account = useContext(AccountContext);
  const user = account?.user ?? null;
  const simulated = user?.role === "demo";
  const userId = user?.id ?? null;
  // Keyed by the id: a refreshed user record of the same user keeps the chart as it is.
  const storage = useMemo(() => new ChartStorage(userId === null ? memoryStore() : localStore(), userId ?? "none"), [userId]);

  const [market, setMarket] = useState<Market>(MARKETS[1] as Market);
  const offered = offeredTimeframes(simulated);
  const [timeframeId, setTimeframeId] = useState("1m");
  const timeframe = offered.find((t) => t.id === timeframeId) ?? offered[0];
  if (!timeframe) throw new Error("no candle length on offer");
  const key = chartKey(market.code, timeframe.id);

  const [color, setColor] = useState(() => storage.color());
  const [lineSize, setLineSize] = useState(() => storage.lineSize());
  const [autoDraw, setAutoDraw] = useState(() => storage.autoDraw());
  const [enabled, setEnabled] = useState<string[]>(() => storage.indicators());
  useEffect(() => {
    setColor(storage.color());
    setLineSize(storage.lineSize());
    setAutoDraw(storage.autoDraw());
    setEnabled(storage.indicators());
  }, [storage]);

  const [menu, setMenu] = useState<ToolbarMenu>(null);
  const [helpOpen, setHelpOpen] = useState(false);
  const [confirmClear, setConfirmClear] = useState(false);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [loading, setLoading] = useState(true);
  const [failed, setFailed] = useState(false);
  const [revision, setRevision] = useState(0);
  const [, setTick] = useState(0);
  const rerender = useCallback(() => setTick((n) => n + 1), []);

  const frameRef = useRef<HTMLDivElement>(null);
  const hostRef = useRef<HTMLDivElement>(null);
  // The chart with the market, candle length and import it was made for: in the render where
  // those change, the old chart (disposed by then) must not be bound to the new feed.
  const [current, setCurrent] = useState<{ chart: Chart; tag: string } | null>(null);
  const tag = `${key}#${revision}`;
  const chart = current?.tag === tag ? current.chart : null;
  const chartRef = useRef<Chart | null>(null);
  // Only the price text follows every tick; the rest of the page renders on the user's actions.
  const priceSink = useRef<((price: number | null) => void) | null>(null);
  const controllerRef = useRef<ChartController | null>(null);
  const enabledRef = useRef(enabled);
  enabledRef.current = enabled;
  const autoDrawRef = useRef(autoDraw);
  autoDrawRef.current = autoDraw;

  // A new chart for every market and candle length (and after an import into the one shown).
  useEffect(() => {
    const host = hostRef.current;
    if (!host) return undefined;
    const created = createAppChart(host);
    if (!created) {
      setFailed(true);
      return undefined;
    }
    const { chart: made, stopTheme } = created;
    const stopSizing = followContainerSize(host, made);
    const controller = new ChartController({ chart: made, storage, key, onChange: rerender });
    const skipped = controller.restore();
    controllerRef.current = controller;
    const told = `${String(userId)}|${key}`;
    if (skipped > 0 && !toldSkipped.has(told)) {
      toldSkipped.add(told);
      console.error(`[Varnel] ${skipped} saved drawing(s) of ${key} cannot be shown and stay saved`, controller.skippedReasons);
      setNotice({
        kind: "error",
        text: `${plural(skipped, "saved drawing")} of this chart cannot be shown; ${skipped === 1 ? "it stays" : "they stay"} saved.`,
      });
    }
    setLoading(true);
    priceSink.current?.(null);
    if (frameRef.current) frameRef.current.dataset.autoLevels = "0";
    chartRef.current = made;
    setCurrent({ chart: made, tag: `${key}#${revision}` });
    return () => {
      controllerRef.current = null;
      chartRef.current = null;
      stopSizing();
      stopTheme();
      chartKit().dispose(host);
      setCurrent(null);
    };
    // `userId` only names the notice; the storage already follows it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, storage, revision, rerender]);

  const handlePrice = useCallback((close: number) => {
    const frame = frameRef.current;
    if (frame) {
      frame.dataset.lastClose = String(close);
      frame.dataset.candles = String(chartRef.current?.getDataList().length ?? 0);
    }
    priceSink.current?.(close);
    const controller = controllerRef.current;
    if (autoDrawRef.current && controller?.autoDraw() && frame) frame.dataset.autoLevels = String(controller.autoCount);
  }, []);

  const handleLoading = useCallback((isLoading: boolean) => {
    setLoading(isLoading);
    if (!isLoading) controllerRef.current?.historyArrived(enabledRef.current);
  }, []);

  useCandleFeed(
    chart,
    market.code,
    timeframe.granularity,
    handlePrice,
    handleLoading,
    simulated ? subscribeSimCandles : subscribeCandles,
  );

  // Menus close on a press anywhere outside them.
  useEffect(() => {
    if (menu === null) return undefined;
    const onDown = (event: MouseEvent) => {
      if (!(event.target instanceof Element) || !event.target.closest(".chart-menu")) setMenu(null);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [menu]);

  const controller = controllerRef.current;
  const activeTool = controller?.activeTool ?? null;

  const chooseTool = useCallback(
    (toolId: string) => {
      const tool = DRAWING_TOOLS.find((t) => t.id === toolId);
      if (tool) controllerRef.current?.startTool(tool, color, lineSize);
      rerender();
    },
    [color, lineSize, rerender],
  );

  const chooseTimeframe = (id: string) => {
    if (id !== timeframe.id) setTimeframeId(id);
  };

  const toggleIndicator = (id: string) => {
    const c = controllerRef.current;
    if (c) setEnabled(c.toggleIndicator(id, enabledRef.current));
  };

  const toggleAutoDraw = () => {
    const next = !autoDraw;
    setAutoDraw(next);
    storage.setAutoDraw(next);
    const controller = controllerRef.current;
    if (next) controller?.autoDraw();
    else controller?.clearAutoDraw();
    if (frameRef.current) frameRef.current.dataset.autoLevels = String(controller?.autoCount ?? 0);
  };

  // Keyboard shortcuts, while this screen is shown.
  const keyState = useRef({ helpOpen, confirmClear, menu, offered, chooseTool });
  keyState.current = { helpOpen, confirmClear, menu, offered, chooseTool };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const s = keyState.current;
      const action = shortcutFor(event, s.offered);
      if (!action) return;
      // While a dialog is open (this page's or the shell's), keys are its own; it closes on Escape.
      if (s.helpOpen || s.confirmClear || document.querySelector('[aria-modal="true"]') !== null) return;
      if (action.kind === "escape") {
        if (s.menu !== null) setMenu(null);
        else controllerRef.current?.cancelDrawing();
        return;
      }
      event.preventDefault();
      if (action.kind === "help") setHelpOpen(true);
      else if (action.kind === "tool") s.chooseTool(action.toolId);
      else setTimeframeId(action.timeframeId);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);

  const exportChart = async () => {
    const c = controllerRef.current;
    if (!c) return;
    const text = buildChartFile(market.code, timeframe.id, c.savedDrawings(), enabledRef.current);
    try {
      const outcome = await saveTextFile(chartFileName(market.code, timeframe.id), text, "application/json");
      if (outcome.saved)
        setNotice({
          kind: "info",
          text: `Exported ${plural(c.savedDrawings().length, "drawing")} of ${market.label} ${timeframe.label}.`,
        });
    } catch (err) {
      setNotice({ kind: "error", text: `The export could not be saved: ${err instanceof Error ? err.message : String(err)}` });
    }
  };

  const importChart = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.target;
    const file = input.files?.[0];
    input.value = "";
    if (!file) return;
    const refuse = (reason: string) => setNotice({ kind: "error", text: `Nothing was imported. ${reason}` });
    if (file.size > MAX_FILE_BYTES) return refuse("The file is too large to be a chart file.");
    let text: string;
    try {
      text = await file.text();
    } catch {
      return refuse("The file could not be read.");
    }
    const parsed = parseChartFile(text);
    if (!parsed.ok) return refuse(parsed.reason);
    const data = parsed.value;
    const target = MARKETS.find((m) => m.code === data.market);
    const tf = offered.find((t) => t.id === data.timeframe);
    if (!target) return refuse(`The file names an unknown market (${data.market}).`);
    if (!tf)
      return refuse(
        `The file holds a ${data.timeframe} chart, and this market gives ${offered.map((t) => t.label).join(", ")} candles only.`,
      );
    const targetKey = chartKey(target.code, tf.id);
    const before = storage.drawings(targetKey);
    if (!storage.setDrawings(targetKey, mergeDrawings(before, data.drawings))) return refuse("The browser refused to store it.");
    if (!storage.setIndicators(data.indicators)) {
      storage.setDrawings(targetKey, before);
      return refuse("The browser refused to store it.");
    }
    setEnabled(data.indicators);
    setMarket(target);
    setTimeframeId(tf.id);
    setRevision((n) => n + 1);
    setNotice({
      kind: "info",
      text: `Imported ${plural(data.drawings.length, "drawing")} and ${plural(data.indicators.length, "indicator")} into ${target.label} ${tf.label}.`,
    });
  };

  const saveFailed = controller?.saveFailed ?? false;

  return (
    <div className="charts-page">
      <div className="charts-tabs" role="tablist" aria-label="Markets">
        {MARKETS.map((m) => {
          const selected = m.code === market.code;
          return (
            <button
              key={m.code}
              type="button"
              role="tab"
              aria-selected={selected}
              className={`charts-tab${selected ? " charts-tab-selected" : ""}`}
              onClick={() => setMarket(m)}
            >
              {m.label}
            </button>
          );
        })}
      </div>

      <div className="charts-price-row">
        <PriceText sink={priceSink} />
        <div className="charts-timeframes" role="group" aria-label="Candle length">
          {offered.map((t) => (
            <button
              key={t.id}
              type="button"
              className={`charts-pill${t.id === timeframe.id ? " charts-pill-active" : ""}`}
              aria-pressed={t.id === timeframe.id}
              onClick={() => chooseTimeframe(t.id)}
            >
              {t.label}
            </button>
          ))}
        </div>
      </div>

      <ChartToolbar
        activeTool={activeTool}
        color={color}
        lineSize={lineSize}
        autoDraw={autoDraw}
        enabled={enabled}
        menu={menu}
        onMenu={setMenu}
        onTool={chooseTool}
        onColor={(c) => {
          setColor(c);
          storage.setColor(c);
          setMenu(null);
        }}
        onLineSize={(size) => {
          setLineSize(size);
          storage.setLineSize(size);
          setMenu(null);
        }}
        onRemoveLast={() => controllerRef.current?.removeLast()}
        onClearAll={() => {
          // Nothing to clear, nothing to ask.
          if (storage.drawings(key).length > 0) setConfirmClear(true);
        }}
        onExport={() => void exportChart()}
        onImport={(e) => void importChart(e)}
        onHelp={() => setHelpOpen(true)}
        onAutoDraw={toggleAutoDraw}
        onIndicator={toggleIndicator}
      />

      {(notice || saveFailed) && (
        <div
          className={`charts-notice charts-notice-${saveFailed ? "error" : notice?.kind}`}
          role={notice?.kind === "error" || saveFailed ? "alert" : "status"}
        >
          <span>{saveFailed ? "Drawings could not be saved: the browser refused to store them." : notice?.text}</span>
          {!saveFailed && (
            <button type="button" className="charts-notice-close" aria-label="Dismiss" onClick={() => setNotice(null)}>
              <i className="ti ti-x" aria-hidden="true" />
            </button>
          )}
        </div>
      )}

      <div
        ref={frameRef}
        className="varnel-chart charts-area"
        style={{ height: CHART_AREA_HEIGHT }}
        data-testid="analysis-chart"
        data-symbol={market.code}
        data-timeframe={timeframe.id}
        data-loading={loading ? "true" : "false"}
        data-active-tool={activeTool ?? "cursor"}
        data-indicators={controller?.indicatorsOnChart().join(" ") ?? ""}
        data-drawings={controller?.shownCount() ?? 0}
      >
        <div ref={hostRef} className="varnel-chart-canvas" />
        {failed && (
          <div className="chart-loading" role="status">
            <span>Chart unavailable</span>
          </div>
        )}
        {loading && !failed && (
          <div className="chart-loading" role="status">
            <span className="chart-spinner" aria-hidden="true" />
            <span>{`Loading ${market.label} ${timeframe.label}…`}</span>
          </div>
        )}
      </div>

      {simulated && <p className="charts-hint">{DEMO_HINT}</p>}

      {helpOpen && <ChartHelpDialog offered={offered} onClose={() => setHelpOpen(false)} />}
      {confirmClear && (
        <ClearDrawingsDialog
          count={storage.drawings(key).length}
          chartName={`${market.label} ${timeframe.label}`}
          onCancel={() => setConfirmClear(false)}
          onConfirm={() => {
            setConfirmClear(false);
            controllerRef.current?.clearAll();
          }}
        />
      )}
    </div>
  );
}
