// The searchable, paged list the users, broker-link and simulated-account pages share. Loads on
// opening and whenever the search or the page changes; a new search returns to page 1. Loads
// overlap while the operator types, so only the answer to the newest request is shown.

import { useCallback, useEffect, useRef, useState } from "react";
import type { PagedAnswer } from "../vendor/apiTypesAdmin";
import { LatestRequest } from "../vendor/latestRequest";
import { pageCount } from "./consoleFormat";

export interface PagedList<T extends PagedAnswer> {
  search: string;
  /** Sets the search text and returns to page 1. */
  setSearch: (text: string) => void;
  page: number;
  setPage: (page: number) => void;
  /** The last answer shown, or null before the first. */
  answer: T | null;
  /** The page's failure text after a failed load, else null. */
  error: string | null;
  pages: number;
  /** Loads the current search and page again (after a change made elsewhere). */
  reload: () => void;
}

export function usePagedList<T extends PagedAnswer>(
  load: (search: string, page: number) => Promise<T | null>,
  failureText: string,
): PagedList<T> {
  const [search, setSearchText] = useState("");
  const [page, setPage] = useState(1);
  const [answer, setAnswer] = useState<T | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [generation, setGeneration] = useState(0);
  const latest = useRef(new LatestRequest());
  const loadRef = useRef(load);
  loadRef.current = load;

  useEffect(() => {
    void latest.current.run(
      () => loadRef.current(search, page),
      (value) => {
        setError(null);
        if (value !== null) setAnswer(value);
      },
      () => setError(failureText),
    );
  }, [search, page, generation, failureText]);

  // A list left behind must not take answers that arrive after it is gone.
  useEffect(() => {
    const requests = latest.current;
    return () => void requests.begin();
  }, []);

  const setSearch = useCallback((text: string) => {
    setSearchText(text);
    setPage(1);
  }, []);
  const reload = useCallback(() => setGeneration((n) => n + 1), []);

  const pages = answer === null ? 1 : pageCount(answer.total, answer.per_page);
  return { search, setSearch, page, setPage, answer, error, pages, reload };
}
