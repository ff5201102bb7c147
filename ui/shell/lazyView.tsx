// Parts of the UI whose code loads on demand: React.lazy behind Suspense, with a placeholder that
// keeps the layout while the chunk arrives and a plain retry when it cannot be fetched. Errors
// thrown by the loaded code itself are not load failures and go on to the error boundary above.

import { Component, lazy, Suspense, useReducer, type ComponentType, type ErrorInfo, type ReactNode } from "react";

/** A chunk of the UI that could not be fetched or evaluated. */
export class ChunkLoadError extends Error {
  constructor(cause: unknown) {
    super(`Could not load part of Varnel: ${cause instanceof Error ? cause.message : String(cause)}`, { cause });
    this.name = "ChunkLoadError";
  }
}

interface BoundaryProps {
  children: ReactNode;
  onRetry: () => void;
}

interface BoundaryState {
  error: unknown;
  failed: boolean;
}

class ChunkBoundary extends Component<BoundaryProps, BoundaryState> {
  override state: BoundaryState = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): BoundaryState {
    return { error, failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    if (error instanceof ChunkLoadError) console.warn("[Varnel]", error.message, info.componentStack);
  }

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    // Only a failed load is ours to show; anything else belongs to the boundary above.
    if (!(this.state.error instanceof ChunkLoadError)) throw this.state.error;
    return (
      <div className="chunk-failed" role="alert">
        <p>This part of Varnel could not be loaded.</p>
        <button type="button" className="btn" onClick={this.props.onRetry}>
          Retry
        </button>
      </div>
    );
  }
}

export interface LazyView<P extends object> {
  (props: P): ReactNode;
  /** Starts fetching the code without showing it; a failure is left for the next showing. */
  preload(): void;
}

/**
 * A component whose code `load` fetches the first time it is shown (or preloaded). `fallback`
 * stands in its place meanwhile; a failed fetch shows a retry, which fetches again.
 */
export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>, fallback: ReactNode): LazyView<P> {
  // React keeps a lazy component's failure for good, so after a failed fetch the next showing
  // (a retry, or the view mounted again) gets a new one that fetches afresh.
  const code: { pending: Promise<{ default: ComponentType<P> }> | null; Loaded: ComponentType<P> } = {
    pending: null,
    Loaded: fresh(),
  };
  // The cast drops the ref of a lazy class component, which none of these views take.
  function fresh() {
    return lazy(() => fetchOnce()) as unknown as ComponentType<P>;
  }
  function fetchOnce() {
    code.pending ??= load().then(
      (component) => ({ default: component }),
      (cause: unknown) => {
        code.pending = null;
        code.Loaded = fresh();
        throw new ChunkLoadError(cause);
      },
    );
    return code.pending;
  }

  function View(props: P) {
    const [attempt, retry] = useReducer((n: number) => n + 1, 0);
    const Loaded = code.Loaded;
    return (
      <ChunkBoundary key={attempt} onRetry={retry}>
        <Suspense fallback={fallback}>
          <Loaded {...props} />
        </Suspense>
      </ChunkBoundary>
    );
  }
  View.preload = () => {
    fetchOnce().catch(() => {
      // Shown, with its retry, when the view is next rendered.
    });
  };
  return View;
}

/** Runs `task` once the browser is idle after the current work (or soon, where idle callbacks are missing). */
export function whenIdle(task: () => void, timeoutMs = 2000): void {
  if (typeof window.requestIdleCallback === "function") window.requestIdleCallback(task, { timeout: timeoutMs });
  else window.setTimeout(task, 500);
}
