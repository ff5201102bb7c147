// The connection state the chart's loading layer shows: the broker's connection health when the
// chart sits inside its provider, else derived from the broker client's own status.
import { useContext, useEffect, useState } from "react";
import { derivWs } from "../broker/derivWs";
import type { ConnectionStatus } from "../broker/types";
import { BrokerHealthContext } from "../broker/BrokerContext";
import type { ConnectionHealth } from "../broker/sessionTypes";

export function useConnectionHealth(): ConnectionHealth {
  const context = useContext(BrokerHealthContext);
  const [status, setStatus] = useState<ConnectionStatus>(derivWs.status);
  useEffect(() => derivWs.onStatus(setStatus), []);
  if (context) return context.connectionState;
  return status === "connected" ? "online" : "offline";
}
