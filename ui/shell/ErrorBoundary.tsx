// Last line of defence: a rendering error anywhere replaces the whole UI with a plain panel that
// shows what went wrong. There is no way back except reloading the page.

import { Component, type ErrorInfo, type ReactNode } from "react";

interface State {
  error: unknown;
  failed: boolean;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

function stackOf(error: unknown): string {
  return error instanceof Error && typeof error.stack === "string" ? error.stack : "";
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("Varnel crashed:", error, info.componentStack);
  }

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    const { error } = this.state;
    return (
      <div role="alert" style={{ padding: 24, fontFamily: "monospace", whiteSpace: "pre-wrap", color: "#f66" }}>
        <h2>Varnel hit an error</h2>
        <div>{messageOf(error)}</div>
        <div style={{ opacity: 0.7, marginTop: 12 }}>{stackOf(error)}</div>
      </div>
    );
  }
}
