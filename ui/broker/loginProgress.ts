// How a login finished from a deep link is going, for the login card: the link arrives outside
// the card, yet the card must stop waiting and say why when it fails.

export type LoginProgress = { phase: "completing" } | { phase: "done" } | { phase: "failed"; message: string };

type Listener = (progress: LoginProgress) => void;

const listeners = new Set<Listener>();

export function onLoginProgress(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function reportLoginProgress(progress: LoginProgress): void {
  for (const listener of [...listeners]) listener(progress);
}
