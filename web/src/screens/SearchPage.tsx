import { FolderKey, LoaderCircle, Search } from "lucide-react";
import {
  memo,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import { EnvironmentBadge } from "../components/EnvironmentBadge";
import { Page } from "../components/Page";
import { searchConfigs } from "../lib/commands";
import { useSession } from "../lib/session";
import type { JsonValue, SearchHit } from "../lib/types";

const REGEX_SYNTAX = /[\\^$.*+?()[\]{}|]/g;

/** Finds the first occurrence of a query in a key: its start and end, or null. */
type Matcher = (key: string) => [number, number] | null;

/**
 * The matcher of one query, made once per query and used for every hit shown. The match is made on
 * the key itself (a case-insensitive expression) rather than on a lower-cased copy: lower-casing can
 * change a text's length (İ becomes two code units), and indexes taken from the copy would then
 * mark the wrong letters of the key.
 */
function matcherFor(query: string): Matcher {
  if (query === "") return () => null;
  let pattern: RegExp;
  try {
    pattern = new RegExp(query.replace(REGEX_SYNTAX, "\\$&"), "iu");
  } catch {
    return () => null;
  }
  return (key) => {
    const match = pattern.exec(key);
    if (!match || match[0] === "") return null;
    return [match.index, match.index + match[0].length];
  };
}

function marked(key: string, matcher: Matcher): ReactNode {
  const found = matcher(key);
  if (!found) return key;
  const [start, end] = found;
  return (
    <>
      {key.slice(0, start)}
      <mark className="rounded bg-accent/20 px-0.5 text-accent">{key.slice(start, end)}</mark>
      {key.slice(end)}
    </>
  );
}

/** Marks the first occurrence of `query` in `key`, ignoring letter case. */
export function highlightMatch(key: string, query: string): ReactNode {
  return marked(key, matcherFor(query));
}

interface HitGroup {
  project: string;
  environment: string;
  hits: SearchHit[];
}

/** One group per project and environment, in the order in which each first appears in the reply. */
export function groupHits(hits: readonly SearchHit[]): HitGroup[] {
  const groups = new Map<string, HitGroup>();
  for (const hit of hits) {
    const id = `${hit.project}/${hit.environment}`;
    let group = groups.get(id);
    if (!group) {
      group = { project: hit.project, environment: hit.environment, hits: [] };
      groups.set(id, group);
    }
    group.hits.push(hit);
  }
  return [...groups.values()];
}

function valueText(value: JsonValue): string {
  if (typeof value === "string") return `"${value}"`;
  return JSON.stringify(value) ?? String(value);
}

// Hits go into the page a batch at a time, the next batch when the end of those shown comes near
// the view: a search with ten thousand hits shows as fast as one with ten, and the marks of a
// further keystroke redraw only the hits shown.
const HIT_BATCH = 50;

/** The groups cut down to their first `count` hits in reply order. */
function firstHits(groups: readonly HitGroup[], count: number): HitGroup[] {
  const out: HitGroup[] = [];
  let left = count;
  for (const group of groups) {
    if (left <= 0) break;
    out.push(left >= group.hits.length ? group : { ...group, hits: group.hits.slice(0, left) });
    left -= group.hits.length;
  }
  return out;
}

/** How many hits to show, and the element whose coming into view shows more. */
function useShownCount(
  hits: readonly SearchHit[],
): [number, (node: HTMLDivElement | null) => void] {
  const [count, setCount] = useState(HIT_BATCH);
  const observer = useRef<IntersectionObserver | null>(null);
  const [shownFor, setShownFor] = useState(hits);
  if (shownFor !== hits) {
    // A new reply starts again from its first batch.
    setShownFor(hits);
    setCount(HIT_BATCH);
  }
  const more = useCallback((node: HTMLDivElement | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!node) return;
    if (typeof IntersectionObserver !== "function") {
      setCount(Number.POSITIVE_INFINITY);
      return;
    }
    observer.current = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setCount((n) => n + HIT_BATCH);
      },
      { rootMargin: "800px 0px" },
    );
    observer.current.observe(node);
  }, []);
  return [Math.min(count, hits.length), more];
}

const HitRow = memo(function HitRow({
  hit,
  first,
  matcher,
}: {
  hit: SearchHit;
  first: boolean;
  matcher: Matcher;
}) {
  const value = valueText(hit.value);
  return (
    <div
      className={`flex items-baseline gap-3 px-4 py-2.5 font-mono text-[13px] ${
        first ? "" : "border-t border-vault-800/80"
      }`}
    >
      <span className="min-w-0 break-all text-blue-300" data-testid="hit-key">
        {marked(hit.key, matcher)}
      </span>
      <span className="shrink-0 text-vault-500">=</span>
      <span className="min-w-0 flex-1 truncate text-green-300" title={value}>
        {value}
      </span>
    </div>
  );
});

export function SearchPage() {
  const { session } = useSession();
  const [query, setQuery] = useState("");
  const [hits, setHits] = useState<SearchHit[]>([]);
  // Enter may start a search while another is under way; the button stays busy until all are back.
  const [running, setRunning] = useState(0);
  const [searched, setSearched] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    inputRef.current?.focus();
  }, []);

  const groups = useMemo(() => groupHits(hits), [hits]);
  const matcher = useMemo(() => matcherFor(query), [query]);
  const [shownCount, moreRef] = useShownCount(hits);
  const shownGroups = useMemo(() => firstHits(groups, shownCount), [groups, shownCount]);

  if (!session) return null;

  const searching = running > 0;
  const trimmed = query.trim();

  const runSearch = async () => {
    if (trimmed === "") return;
    setRunning((n) => n + 1);
    try {
      const reply = await searchConfigs(trimmed);
      setHits(reply);
      setSearched(true);
    } catch {
      setHits([]);
    } finally {
      setRunning((n) => n - 1);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" && !event.nativeEvent.isComposing) {
      event.preventDefault();
      void runSearch();
    }
  };

  return (
    <Page title="Search">
      <div className="flex gap-3">
        <div className="relative min-w-0 flex-1">
          <Search
            size={18}
            className="pointer-events-none absolute left-4 top-1/2 -translate-y-1/2 text-vault-500"
            aria-hidden="true"
          />
          <input
            ref={inputRef}
            type="text"
            aria-label="Search property names"
            spellCheck={false}
            autoComplete="off"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={onKeyDown}
            placeholder="Search property names across all configs... (e.g. ConnectionString, ClientId)"
            className="w-full rounded-xl border border-vault-700 bg-vault-900/80 py-3 pl-11 pr-4 text-sm text-vault-50 placeholder:text-vault-500 outline-none transition-all focus:border-accent/60 focus:ring-2 focus:ring-accent/20"
          />
        </div>
        <button
          type="button"
          onClick={() => void runSearch()}
          disabled={searching || trimmed === ""}
          aria-label={searching ? "Searching" : undefined}
          className="inline-flex min-w-[6.5rem] items-center justify-center rounded-xl bg-gradient-to-br from-accent to-accent-dark px-5 text-sm font-semibold text-vault-950 shadow-lg shadow-accent/20 transition-all hover:from-accent-light hover:to-accent disabled:cursor-not-allowed disabled:opacity-50 disabled:shadow-none"
        >
          {searching ? (
            <LoaderCircle size={18} className="animate-spin" aria-hidden="true" />
          ) : (
            "Search"
          )}
        </button>
      </div>

      <div className="mt-8 space-y-6">
        {shownGroups.map((group) => (
          <section
            key={`${group.project}/${group.environment}`}
            className="animate-slide-up"
            aria-label={`${group.project} / ${group.environment}`}
          >
            <div className="mb-2.5 flex items-center gap-2">
              <FolderKey size={16} className="shrink-0 text-accent" aria-hidden="true" />
              <span className="text-sm font-semibold text-vault-100">{group.project}</span>
              <span className="text-vault-600">/</span>
              <EnvironmentBadge name={group.environment} />
            </div>
            <div className="overflow-hidden rounded-xl border border-vault-800 bg-vault-900/60">
              {group.hits.map((hit, index) => (
                <HitRow key={index} hit={hit} first={index === 0} matcher={matcher} />
              ))}
            </div>
          </section>
        ))}
        {shownCount < hits.length && <div ref={moreRef} className="h-px" aria-hidden="true" />}

        {searched && hits.length === 0 && (
          <div className="flex flex-col items-center py-16 text-center">
            <div className="mb-4 flex h-14 w-14 items-center justify-center rounded-2xl border border-vault-800 bg-vault-900/60">
              <Search size={24} className="text-vault-500" aria-hidden="true" />
            </div>
            <p className="whitespace-pre-wrap text-sm font-medium text-vault-200">{`No properties matching "${query}"`}</p>
            <p className="mt-1.5 text-xs text-vault-500">
              Try a partial name like "Key", "Connection", or "Secret"
            </p>
          </div>
        )}
      </div>
    </Page>
  );
}
