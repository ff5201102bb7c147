// The tutorial video the operator names by a YouTube address: its video id, the watch page to open
// and the thumbnail to show. Only YouTube's own hosts count, and only a well-formed video id, so a
// look-alike host or a mangled address shows the "coming soon" placeholder instead of a broken card.
import { CONFIG, type YouTubeHosts } from "../config";

/** YouTube video ids are eleven characters of letters, digits, "-" and "_". */
const VIDEO_ID = /^[A-Za-z0-9_-]{11}$/;
const EMBED_PREFIX = "/embed/";

function parse(address: string): URL | null {
  try {
    const url = new URL(address.trim());
    return url.protocol === "https:" || url.protocol === "http:" ? url : null;
  } catch {
    return null;
  }
}

function candidateId(url: URL, hosts: YouTubeHosts): string | null {
  // The parser lower-cases host names already.
  if (hosts.shortHosts.includes(url.hostname)) return url.pathname.slice(1);
  if (!hosts.siteHosts.includes(url.hostname)) return null;
  if (url.pathname.startsWith(EMBED_PREFIX)) return url.pathname.slice(EMBED_PREFIX.length);
  return url.searchParams.get("v");
}

/** The video id of a YouTube address, or null. */
export function videoIdFromUrl(address: string, hosts: YouTubeHosts = CONFIG.youtube): string | null {
  const url = parse(address);
  if (url === null) return null;
  const id = candidateId(url, hosts);
  return id !== null && VIDEO_ID.test(id) ? id : null;
}

export interface TutorialLinks {
  /** What the card opens; null when there is nothing to open. */
  watchUrl: string | null;
  /** Only a recognised video has a thumbnail. */
  thumbnailUrl: string | null;
}

export function tutorialLinks(address: string, hosts: YouTubeHosts = CONFIG.youtube): TutorialLinks {
  const id = videoIdFromUrl(address, hosts);
  if (id === null) return { watchUrl: address === "" ? null : address, thumbnailUrl: null };
  return {
    watchUrl: `${hosts.watchOrigin}/watch?v=${id}`,
    thumbnailUrl: `${hosts.imageOrigin}/vi/${id}/hqdefault.jpg`,
  };
}
