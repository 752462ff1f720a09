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
import { useCommand } from "../lib/useCommand";
import { useRowsInView } from "../lib/useRowsInView";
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

// The hit list stands in the page at the height of every hit, but only the rows in view (and a
// margin) are in it: the pane's scroll bar, End, Page Down and dragging reach any hit at once, and
// a reply or a keystroke costs the same with ten thousand hits as with ten. So every row has a
// fixed height: a group's head (with the gap above it after the first group) and a hit line.
const HEAD_HEIGHT = 40;
const GROUP_GAP = 24;
const HIT_HEIGHT = 40;
const MARGIN_ROWS = 4;

/** One row of the hit list: a group's head, or one of its hits. */
type ListRow =
  | { kind: "head"; group: HitGroup; first: boolean }
  | { kind: "hit"; group: HitGroup; hit: SearchHit; index: number; last: boolean };

/** The rows of the list in order and where each starts: made once per reply. */
interface HitList {
  rows: ListRow[];
  /** `tops[i]` is where row i starts; `tops[rows.length]` is the list's whole height. */
  tops: Float64Array;
}

function rowHeight(row: ListRow): number {
  if (row.kind === "head") return row.first ? HEAD_HEIGHT : GROUP_GAP + HEAD_HEIGHT;
  // The last line of a group also draws the box's bottom border.
  return row.last ? HIT_HEIGHT + 1 : HIT_HEIGHT;
}

function hitList(groups: readonly HitGroup[]): HitList {
  const rows: ListRow[] = [];
  groups.forEach((group, g) => {
    rows.push({ kind: "head", group, first: g === 0 });
    group.hits.forEach((hit, index) =>
      rows.push({ kind: "hit", group, hit, index, last: index === group.hits.length - 1 }),
    );
  });
  const tops = new Float64Array(rows.length + 1);
  for (let i = 0; i < rows.length; i += 1) tops[i + 1] = tops[i] + rowHeight(rows[i]);
  return { rows, tops };
}

/** The row that holds the pixel `y` of the list (the first or last row beyond either end). */
function rowAt(tops: Float64Array, y: number): number {
  let low = 0;
  let high = tops.length - 2;
  if (high < 0) return 0;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (tops[mid] <= y) low = mid;
    else high = mid - 1;
  }
  return low;
}

const HitRow = memo(function HitRow({
  hit,
  first,
  last,
  matcher,
}: {
  hit: SearchHit;
  first: boolean;
  last: boolean;
  matcher: Matcher;
}) {
  const value = valueText(hit.value);
  // The group's box is drawn by its lines: the first has its top and the last its bottom.
  const edge = `${first ? "rounded-t-xl border-t border-t-vault-800" : "border-t border-t-vault-800/80"} ${
    last ? "rounded-b-xl border-b" : ""
  }`;
  return (
    <div
      className={`flex items-center gap-3 border-x border-vault-800 bg-vault-900/60 px-4 font-mono text-[13px] ${edge}`}
      style={{ height: last ? HIT_HEIGHT + 1 : HIT_HEIGHT }}
    >
      <span className="min-w-0 shrink truncate text-blue-300" data-testid="hit-key" title={hit.key}>
        {marked(hit.key, matcher)}
      </span>
      <span className="shrink-0 text-vault-500">=</span>
      <span className="min-w-0 flex-1 truncate text-green-300" title={value}>
        {value}
      </span>
    </div>
  );
});

function GroupHead({ group, first }: { group: HitGroup; first: boolean }) {
  return (
    <div
      className="flex items-start gap-2"
      style={{
        height: first ? HEAD_HEIGHT : GROUP_GAP + HEAD_HEIGHT,
        paddingTop: first ? 0 : GROUP_GAP,
      }}
    >
      <div className="flex h-[30px] items-center gap-2">
        <FolderKey size={16} className="shrink-0 text-accent" aria-hidden="true" />
        <span className="text-sm font-semibold text-vault-100">{group.project}</span>
        <span className="text-vault-600">/</span>
        <EnvironmentBadge name={group.environment} />
      </div>
    </div>
  );
}

/**
 * The hits of one reply, grouped by project and environment: each group a region named after
 * them, holding its rows that are in view.
 */
function HitListView({ list, matcher }: { list: HitList; matcher: Matcher }) {
  const ref = useRef<HTMLDivElement>(null);
  const rowsAt = useCallback(
    (top: number, bottom: number) => ({
      start: Math.max(0, rowAt(list.tops, top) - MARGIN_ROWS),
      end: Math.min(list.rows.length, rowAt(list.tops, bottom) + 1 + MARGIN_ROWS),
    }),
    [list],
  );
  const range = useRowsInView(ref, rowsAt);
  const start = Math.min(range.start, list.rows.length);
  const end = Math.min(Math.max(range.end, start), list.rows.length);

  // The rows in view, cut into their groups. Row i takes the key i modulo a ring at least as long
  // as the view: a row that stays keeps its element, and a jump (End, a drag of the scroll bar)
  // gives the rows' elements new text rather than building a screenful of new ones.
  const ring = Math.max(64, 2 ** Math.ceil(Math.log2(Math.max(1, end - start))));
  const sections: { group: HitGroup; rows: { row: ListRow; key: number }[] }[] = [];
  for (let i = start; i < end; i += 1) {
    const row = list.rows[i];
    const open = sections[sections.length - 1];
    if (open && open.group === row.group) open.rows.push({ row, key: i % ring });
    else sections.push({ group: row.group, rows: [{ row, key: i % ring }] });
  }
  const total = list.tops[list.rows.length];

  return (
    <div
      ref={ref}
      className="animate-slide-up"
      style={{ paddingTop: list.tops[start], paddingBottom: total - list.tops[end] }}
    >
      {sections.map(({ group, rows }) => (
        <section
          key={`${group.project}/${group.environment}`}
          aria-label={`${group.project} / ${group.environment}`}
        >
          {rows.map(({ row, key }) =>
            row.kind === "head" ? (
              <GroupHead key="head" group={group} first={row.first} />
            ) : (
              <HitRow
                key={key}
                hit={row.hit}
                first={row.index === 0}
                last={row.last}
                matcher={matcher}
              />
            ),
          )}
        </section>
      ))}
    </div>
  );
}

export function SearchPage() {
  const { session } = useSession();
  const [query, setQuery] = useState("");
  const [hits, setHits] = useState<SearchHit[]>([]);
  // Counts the replies, so that each one's list is built (and slides up) anew.
  const [listGeneration, setListGeneration] = useState(0);
  // Enter may start a search while another is under way; the button stays busy until all are back.
  const searchCommand = useCommand(undefined, { untilAllBack: true });
  const [searched, setSearched] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    inputRef.current?.focus();
  }, []);

  const groups = useMemo(() => groupHits(hits), [hits]);
  const matcher = useMemo(() => matcherFor(query), [query]);
  const list = useMemo(() => hitList(groups), [groups]);

  if (!session) return null;

  const searching = searchCommand.busy;
  const trimmed = query.trim();

  const runSearch = async () => {
    if (trimmed === "") return;
    // A failed search only empties the list.
    await searchCommand.run(() => searchConfigs(trimmed), {
      onSuccess: (reply) => {
        setHits(reply);
        setListGeneration((g) => g + 1);
        setSearched(true);
      },
      onFailure: () => setHits([]),
    });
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

      <div className="mt-8">
        {/* A new reply is a new list: it slides up as a whole, and its rows start at the top. */}
        {hits.length > 0 && <HitListView key={listGeneration} list={list} matcher={matcher} />}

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
