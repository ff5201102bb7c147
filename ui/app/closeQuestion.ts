// Where the window's close handler and the application meet: the mounted application registers
// the question it asks before the window closes (while trades are live or a bot runs), and the
// close handler, which lives outside React, asks it. Without a registered question the window
// closes at once.

/** Asks the user; resolves true to close, false to stay. Null when there is nothing to ask about. */
export type CloseQuestion = () => Promise<boolean> | null;

let question: CloseQuestion | null = null;

/** Registers the question; returns the function that removes it again. */
export function setCloseQuestion(ask: CloseQuestion): () => void {
  question = ask;
  return () => {
    if (question === ask) question = null;
  };
}

/** The question's answer, or null when none is registered or it has nothing to ask. */
export function askBeforeClosing(): Promise<boolean> | null {
  return question === null ? null : question();
}
