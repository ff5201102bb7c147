import { existsSync } from "node:fs";
import { join } from "node:path";
import { LOCAL_BROKER_PORT, LOCAL_SERVER_PORT } from "../config";
import { buildDir, startBrokerSim, startServer, type StandIn } from "../test/standins";

// Starts the stand-ins that exist in the build on the local profile's fixed ports, and stops them
// when the run ends. Tests reach them through the addresses the UI was built with.
export default async function globalSetup(): Promise<() => Promise<void>> {
  const running: StandIn[] = [];
  if (existsSync(join(buildDir, "server", "varnel-server"))) {
    const server = await startServer(
      [
        "--admin-password",
        "admin-pass-1",
        "--user-password",
        "user-pass-1",
        "--demo-password",
        "demo-pass-1",
        // Broker links are confirmed with the simulator started below on the fixed port.
        "--broker-rest",
        `http://127.0.0.1:${LOCAL_BROKER_PORT}`,
      ],
      LOCAL_SERVER_PORT,
    );
    running.push(server);
    process.env.VARNEL_SERVER_URL = server.httpBase;
  }
  if (existsSync(join(buildDir, "brokersim", "varnel-brokersim"))) {
    const broker = await startBrokerSim(["--tick-ms", "250", "--seed", "7"], LOCAL_BROKER_PORT);
    running.push(broker);
    process.env.VARNEL_BROKER_URL = broker.httpBase;
  }
  return async () => {
    await Promise.all(running.map((s) => s.stop()));
  };
}
