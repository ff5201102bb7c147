// How many broker messages per second the broker client dispatches to 1 and to 50 listeners of one
// stream. The socket is the in-process fake, fed ready-made JSON text as a real socket would hand it.
import { DerivWsClient } from "../../ui/broker/derivWs";
import { fakeBroker } from "../../ui/broker/fakeBrokerSocket";
import type { BrokerMessage } from "../../ui/broker/types";

const MESSAGES = Number(process.env.BENCH_MESSAGES ?? 200_000);
const GOAL_PER_SECOND = 5_000;

function tickText(id: string, i: number): string {
  const epoch = 1_700_000_000 + i;
  return JSON.stringify({
    echo_req: { ticks: "BOOM500", subscribe: 1 },
    msg_type: "tick",
    subscription: { id },
    tick: { ask: 5000 + i / 1000, bid: 5000 + i / 1000, epoch, id, pip_size: 3, quote: 5000 + i / 1000, symbol: "BOOM500" },
  });
}

async function run(listeners: number): Promise<{ perSecond: number; cpuShareAtGoal: number }> {
  const broker = fakeBroker();
  const quiet = { info: () => {}, warn: () => {}, error: () => {} };
  const client = new DerivWsClient({ WebSocketImpl: broker.Impl, publicUrl: "ws://127.0.0.1:1/public", log: quiet });
  client.connectPublic();
  const socket = broker.latest();
  socket.accept();
  const id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  let sum = 0;
  const releases: Array<Promise<() => void>> = [];
  for (let i = 0; i < listeners; i++) {
    releases.push(
      client.subscribe({ ticks: "BOOM500" }, (m: BrokerMessage) => {
        const tick = m.tick as { quote?: number } | undefined;
        sum += tick?.quote ?? 0;
      }),
    );
  }
  socket.answer(socket.last().req_id, JSON.parse(tickText(id, 0)) as Record<string, unknown>);
  await Promise.all(releases);

  const texts = Array.from({ length: 1000 }, (_, i) => tickText(id, i + 1));
  for (let i = 0; i < 20_000; i++) socket.receiveText(texts[i % texts.length] ?? ""); // warm-up

  const cpuStart = process.cpuUsage();
  const start = process.hrtime.bigint();
  for (let i = 0; i < MESSAGES; i++) socket.receiveText(texts[i % texts.length] ?? "");
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const cpu = process.cpuUsage(cpuStart);
  const cpuSeconds = (cpu.user + cpu.system) / 1e6;
  if (sum === 0) throw new Error("listeners saw nothing");
  const perSecond = MESSAGES / seconds;
  return { perSecond, cpuShareAtGoal: (cpuSeconds / MESSAGES) * GOAL_PER_SECOND };
}

for (const listeners of [1, 50]) {
  const { perSecond, cpuShareAtGoal } = await run(listeners);
  console.log(
    `listeners=${listeners} messages=${MESSAGES} dispatched=${Math.round(perSecond)}/s ` +
      `cpu at ${GOAL_PER_SECOND}/s=${(cpuShareAtGoal * 100).toFixed(2)}% of one core`,
  );
}
// The client keeps its ping timer for as long as it lives, as the UI's one instance does.
process.exit(0);
