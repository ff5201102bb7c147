// Benchmark page: the generated market and the simulated engine as the trade screen uses them. It
// shows the market's price, places ?contracts=N contracts on ?symbol= one after another and follows
// each one's profit in a list redrawn once per animation frame. window.__bench counts frames.
import { subscribeSimTicks } from "../../../../ui/market/simMarket";
import { simEngine } from "../../../../ui/trading/simEngine";

interface BenchState {
  frames: number;
  placed: number;
  ready: boolean;
  error: string | null;
}

const params = new URLSearchParams(location.search);
const count = Number(params.get("contracts") ?? 50);
const symbol = params.get("symbol") ?? "BOOM500";
const state: BenchState = { frames: 0, placed: 0, ready: false, error: null };
(window as unknown as { __bench: BenchState }).__bench = state;

const priceEl = document.getElementById("price");
const totalEl = document.getElementById("total");
const body = document.getElementById("trades");
const rows: { pl: number; cell: HTMLTableCellElement }[] = [];
let price = 0;
let dirty = true;

function frame(): void {
  state.frames += 1;
  if (dirty) {
    dirty = false;
    if (priceEl) priceEl.textContent = price.toFixed(3);
    let total = 0;
    for (const row of rows) {
      total += row.pl;
      const text = row.pl.toFixed(2);
      if (row.cell.textContent !== text) row.cell.textContent = text;
    }
    if (totalEl) totalEl.textContent = total.toFixed(2);
  }
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);

subscribeSimTicks(symbol, (p) => {
  price = p;
  dirty = true;
});

async function place(): Promise<void> {
  for (let i = 0; i < count; i++) {
    const { contractId } = await simEngine.placeMultiplierContract({
      symbolCode: symbol,
      side: i % 2 === 0 ? "Buy" : "Sell",
      stake: 10,
      multiplier: 10,
      currency: "USD",
      wallet: "demo",
    });
    const tr = document.createElement("tr");
    const idCell = document.createElement("td");
    idCell.textContent = contractId;
    const cell = document.createElement("td");
    tr.append(idCell, cell);
    body?.append(tr);
    const row = { pl: 0, cell };
    rows.push(row);
    await simEngine.subscribeContractUpdates(contractId, (update) => {
      row.pl = Number(update.profit) || 0;
      dirty = true;
    });
    state.placed += 1;
  }
}

place().then(
  () => {
    state.ready = true;
  },
  (error: unknown) => {
    state.error = String(error);
  },
);
