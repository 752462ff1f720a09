import { FolderKey, LoaderCircle, Search } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { EnvironmentBadge } from "../components/EnvironmentBadge";
import { Page } from "../components/Page";
import { searchConfigs } from "../lib/commands";
import { useSession } from "../lib/session";
import type { JsonValue, SearchHit } from "../lib/types";

const REGEX_SYNTAX = /[\\^$.*+?()[\]{}|]/g;

/**
 * Marks the first occurrence of `query` in `key`, ignoring letter case. The match is made on the
 * key itself (a case-insensitive expression) rather than on a lower-cased copy: lower-casing can
 * change a text's length (İ becomes two code units), and indexes taken from the copy would then
 * mark the wrong letters of the key.
 */
export function highlightMatch(key: string, query: string): ReactNode {
  if (query === "") return key;
  let match: RegExpExecArray | null;
  try {
    match = new RegExp(query.replace(REGEX_SYNTAX, "\\$&"), "iu").exec(key);
  } catch {
    return key;
  }
  if (!match || match[0] === "") return key;
  const start = match.index;
  const end = start + match[0].length;
  return (
    <>
      {key.slice(0, start)}
      <mark className="rounded bg-accent/20 px-0.5 text-accent">{key.slice(start, end)}</mark>
      {key.slice(end)}
    </>
  );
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
        {groups.map((group) => (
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
                <div
                  key={index}
                  className={`flex items-baseline gap-3 px-4 py-2.5 font-mono text-[13px] ${
                    index > 0 ? "border-t border-vault-800/80" : ""
                  }`}
                >
                  <span className="min-w-0 break-all text-blue-300" data-testid="hit-key">
                    {highlightMatch(hit.key, query)}
                  </span>
                  <span className="shrink-0 text-vault-500">=</span>
                  <span
                    className="min-w-0 flex-1 truncate text-green-300"
                    title={valueText(hit.value)}
                  >
                    {valueText(hit.value)}
                  </span>
                </div>
              ))}
            </div>
          </section>
        ))}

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
