// Benchmark page: live trading charts on the broker socket named in the query (?ws=...&symbols=...).
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { derivWs } from "../../../ui/broker/derivWs";
import { TradingChart } from "../../../ui/market/TradingChart";

const params = new URLSearchParams(location.search);
const ws = params.get("ws") ?? "";
const synthetic = params.get("synthetic") === "1";
const levels = synthetic ? [{ id: "entry", price: Number(params.get("level") ?? 0), color: "#3b82f6", label: "Entry" }] : [];
const symbols = (params.get("symbols") ?? "BOOM500,CRASH500").split(",").filter(Boolean);
if (ws) derivWs.connectOtp(ws, { otpReconnect: () => ws });

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    symbols.map((symbol) => createElement(TradingChart, { key: symbol, symbol, height: "420px", synthetic, levels })),
  );
}
