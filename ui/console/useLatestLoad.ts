// One list a console page loads on opening and again after each change it makes (a save, a
// toggle). A reload may start before the previous load has answered, so only the answer to the
// newest request is shown; answers arriving after the page has closed are dropped.

import { useCallback, useEffect, useRef, useState } from "react";
import { LatestRequest } from "../vendor/latestRequest";

export interface LatestLoad<T> {
  /** The last answer, or null before the first and after a failed load. */
  value: T | null;
  /** The page's failure text after a failed load, else null. */
  error: string | null;
  reload: () => void;
}

export function useLatestLoad<T>(load: () => Promise<T>, failureText: string): LatestLoad<T> {
  const [value, setValue] = useState<T | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [generation, setGeneration] = useState(0);
  const latest = useRef(new LatestRequest());
  const loadRef = useRef(load);
  loadRef.current = load;

  useEffect(() => {
    void latest.current.run(
      () => loadRef.current(),
      (answer) => {
        setError(null);
        setValue(answer);
      },
      () => {
        // A failed load shows an empty table under the error, not rows that may be out of date.
        setValue(null);
        setError(failureText);
      },
    );
  }, [generation, failureText]);

  useEffect(() => {
    const requests = latest.current;
    return () => void requests.begin();
  }, []);

  const reload = useCallback(() => setGeneration((n) => n + 1), []);
  return { value, error, reload };
}
