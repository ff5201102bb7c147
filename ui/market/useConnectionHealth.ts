// The connection state the chart's loading layer shows: the connection context's when the chart
// sits inside it, else derived from the broker client's own status.
import { useContext, useEffect, useState } from "react";
import { derivWs } from "../broker/derivWs";
import type { ConnectionStatus } from "../broker/types";
import { ConnectionContext } from "../shell/ConnectionContext";
import type { ConnectionHealth } from "../shell/connectionTypes";

export function useConnectionHealth(): ConnectionHealth {
  const context = useContext(ConnectionContext);
  const [status, setStatus] = useState<ConnectionStatus>(derivWs.status);
  useEffect(() => derivWs.onStatus(setStatus), []);
  if (context) return context.connectionState;
  return status === "connected" ? "online" : "offline";
}
