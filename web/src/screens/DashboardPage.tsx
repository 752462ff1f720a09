import {
  Check,
  ChevronRight,
  Clock,
  FolderKey,
  Layers,
  Package,
  Pencil,
  Upload,
  X,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useNavigate } from "react-router-dom";
import { EnvironmentBadge } from "../components/EnvironmentBadge";
import { Page } from "../components/Page";
import { RoleBadge } from "../components/RoleBadge";
import { errorText, renameProject } from "../lib/commands";
import { canOpenEnvironment, sortEnvironments } from "../lib/roles";
import { useSession } from "../lib/session";
import type { ProjectMeta, Role } from "../lib/types";

export function StatCard({
  icon: Icon,
  label,
  value,
  color,
}: {
  icon: LucideIcon;
  label: string;
  value: number;
  color: string;
}) {
  return (
    <div className="flex items-center gap-4 rounded-xl border border-vault-800 bg-vault-900/60 p-5">
      <div className="flex h-11 w-11 items-center justify-center rounded-lg bg-vault-800/80">
        <Icon size={22} className={color} aria-hidden="true" />
      </div>
      <div>
        <div
          className="text-2xl font-bold tabular-nums text-vault-50"
          data-testid={`stat-${label}`}
        >
          {value}
        </div>
        <div className="text-xs font-medium text-vault-400">{label}</div>
      </div>
    </div>
  );
}

function localDate(text: string): string {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : date.toLocaleDateString();
}

export interface ProjectCardProps {
  project: ProjectMeta;
  userRole: Role;
  canRename: boolean;
  onRename: (oldName: string, newName: string) => Promise<void>;
  onEnvClick: (environment: string) => void;
  delay: number;
}

export function ProjectCard({
  project,
  userRole,
  canRename,
  onRename,
  onEnvClick,
  delay,
}: ProjectCardProps) {
  const [editing, setEditing] = useState(false);
  const [typed, setTyped] = useState(project.name);
  const [saving, setSaving] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (editing) inputRef.current?.focus();
  }, [editing]);

  const startEditing = () => {
    setTyped(project.name);
    setEditing(true);
  };

  const cancel = () => {
    setEditing(false);
    setTyped(project.name);
  };

  const save = async () => {
    const name = typed.trim();
    if (name === "" || name === project.name) {
      cancel();
      return;
    }
    setSaving(true);
    try {
      await onRename(project.name, name);
      setEditing(false);
    } catch {
      // The screen shows why; the box stays open for a correction.
    } finally {
      setSaving(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      void save();
    } else if (event.key === "Escape") {
      event.preventDefault();
      cancel();
    }
  };

  const iconButton =
    "flex h-8 w-8 shrink-0 items-center justify-center rounded-md border border-vault-700 bg-vault-800/60 transition-all disabled:cursor-not-allowed disabled:opacity-50";

  return (
    <article
      className="animate-slide-up rounded-xl border border-vault-800 bg-vault-900/60 p-5 transition-all hover:border-vault-700"
      style={{ animationDelay: `${delay}ms` }}
      data-testid="project-card"
    >
      <div className="flex items-center gap-4">
        <div className="flex h-10 w-10 shrink-0 items-center justify-center rounded-lg bg-accent/10 text-accent">
          <Package size={20} aria-hidden="true" />
        </div>
        <div className="min-w-0 flex-1">
          {editing ? (
            <div className="flex items-center gap-2">
              <input
                ref={inputRef}
                type="text"
                value={typed}
                onChange={(e) => setTyped(e.target.value)}
                onKeyDown={onKeyDown}
                disabled={saving}
                aria-label="Project name"
                spellCheck={false}
                className="min-w-0 flex-1 rounded-md border border-accent/40 bg-vault-950/60 px-2.5 py-1.5 text-sm font-semibold text-vault-50 focus:outline-none focus:ring-2 focus:ring-accent/20 disabled:opacity-60"
              />
              <button
                type="button"
                title="Save"
                aria-label="Save"
                onClick={() => void save()}
                disabled={saving}
                className={`${iconButton} text-success hover:border-success/40`}
              >
                <Check size={16} aria-hidden="true" />
              </button>
              <button
                type="button"
                title="Cancel"
                aria-label="Cancel"
                onClick={cancel}
                disabled={saving}
                className={`${iconButton} text-vault-400 hover:border-vault-600 hover:text-vault-100`}
              >
                <X size={16} aria-hidden="true" />
              </button>
            </div>
          ) : (
            <div className="flex items-center gap-2">
              <h3 className="truncate text-base font-semibold text-vault-50">{project.name}</h3>
              {canRename && (
                <button
                  type="button"
                  title="Rename project"
                  aria-label="Rename project"
                  onClick={startEditing}
                  className="rounded-md p-1 text-vault-500 transition-all hover:bg-vault-800 hover:text-accent"
                >
                  <Pencil size={14} aria-hidden="true" />
                </button>
              )}
            </div>
          )}
          <p className="mt-1 flex items-center gap-1.5 text-xs text-vault-500">
            <Clock size={12} aria-hidden="true" />
            Created {localDate(project.created_at)}
          </p>
        </div>
        <ChevronRight size={18} className="shrink-0 text-vault-600" aria-hidden="true" />
      </div>

      {project.environments.length > 0 && (
        <div className="mt-4 flex flex-wrap gap-2">
          {sortEnvironments(project.environments).map((env) => {
            const locked = !canOpenEnvironment(userRole, env.name);
            return (
              <EnvironmentBadge
                key={env.name}
                name={env.name}
                propertyCount={env.property_count}
                locked={locked}
                onClick={locked ? undefined : () => onEnvClick(env.name)}
              />
            );
          })}
        </div>
      )}
    </article>
  );
}

/** The cards of one screenful of the dashboard, at the window's usual size. */
const FIRST_SCREENFUL = 8;

/**
 * A card's wait before its entry animation: the cards of the first screenful come in one after
 * another, 50 ms apart, and every later card waits as long as the last of them, so that in a vault
 * of hundreds of projects no card stays invisible for more than half a second.
 */
export function cardDelay(index: number): number {
  return 50 * Math.min(index, FIRST_SCREENFUL);
}

/** Cards are put into the page this many at a time, a slice when it comes near the view. */
export const CARDS_PER_SLICE = FIRST_SCREENFUL;
// What a card takes on screen before it is drawn (head, one row of badges, the gap below it).
const ESTIMATED_CARD_HEIGHT = 140;
// How far outside the view a slice starts to be drawn.
const NEAR_VIEW = "400px 0px";

function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let e = element.parentElement; e; e = e.parentElement) {
    const overflow = getComputedStyle(e).overflowY;
    if (overflow === "auto" || overflow === "scroll") return e;
  }
  return null;
}

/** The room a slice of cards not yet drawn takes, so that the pane scrolls as it will. */
function SlicePlaceholder({
  slice,
  cards,
  observer,
}: {
  slice: number;
  cards: number;
  observer: IntersectionObserver | null;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = ref.current;
    if (!element || !observer) return;
    observer.observe(element);
    return () => observer.unobserve(element);
  }, [observer]);
  return (
    <div
      ref={ref}
      data-slice={slice}
      data-testid="cards-not-drawn"
      aria-hidden="true"
      style={{ height: `${cards * ESTIMATED_CARD_HEIGHT - 12}px` }}
    />
  );
}

/**
 * The cards of a long list put into the page a slice at a time as the slices come near the view
 * (a vault of 2,000 projects has about 12,000 buttons); a slice once drawn stays, so a card keeps
 * its state. Without an IntersectionObserver every slice is drawn at once.
 */
function ProjectCards({
  projects,
  card,
}: {
  projects: ProjectMeta[];
  card: (project: ProjectMeta, index: number) => ReactNode;
}) {
  const observes = typeof IntersectionObserver !== "undefined";
  const [drawn, setDrawn] = useState<ReadonlySet<number>>(() => new Set([0]));
  const [observer, setObserver] = useState<IntersectionObserver | null>(null);
  const listRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!observes || !listRef.current) return;
    const io = new IntersectionObserver(
      (entries) => {
        const near = entries
          .filter((e) => e.isIntersecting)
          .map((e) => Number((e.target as HTMLElement).dataset.slice));
        if (near.length === 0) return;
        setDrawn((before) => {
          const after = new Set(before);
          for (const slice of near) after.add(slice);
          return after;
        });
      },
      { root: scrollingAncestor(listRef.current), rootMargin: NEAR_VIEW },
    );
    setObserver(io);
    return () => io.disconnect();
  }, [observes]);

  const items: ReactNode[] = [];
  for (let begin = 0, slice = 0; begin < projects.length; begin += CARDS_PER_SLICE, ++slice) {
    const end = Math.min(begin + CARDS_PER_SLICE, projects.length);
    if (!observes || drawn.has(slice)) {
      for (let i = begin; i < end; ++i) items.push(card(projects[i], i));
    } else {
      // A project's name never holds ":", so no card has this key.
      items.push(
        <SlicePlaceholder
          key={`:${slice}`}
          slice={slice}
          cards={end - begin}
          observer={observer}
        />,
      );
    }
  }
  return (
    <div ref={listRef} className="space-y-3">
      {items}
    </div>
  );
}

export function DashboardPage() {
  const { session, updateProjects } = useSession();
  const navigate = useNavigate();
  const [renameError, setRenameError] = useState("");
  if (!session) return null;

  const { user, projects } = session;
  const configs = projects.reduce((n, p) => n + p.environments.length, 0);
  const properties = projects.reduce(
    (n, p) => n + p.environments.reduce((m, e) => m + e.property_count, 0),
    0,
  );

  const onRename = async (oldName: string, newName: string) => {
    setRenameError("");
    try {
      updateProjects(await renameProject(oldName, newName));
    } catch (e) {
      setRenameError(errorText(e, "Failed to rename project"));
      throw e;
    }
  };

  const openEnvironment = (project: string, environment: string) => {
    navigate(
      `/configs?project=${encodeURIComponent(project)}&env=${encodeURIComponent(environment)}`,
    );
  };

  return (
    <Page
      title="Dashboard"
      actions={
        <>
          <span className="text-sm text-vault-300">{user.username}</span>
          <RoleBadge role={user.role} size="sm" />
        </>
      }
    >
      <div className="grid animate-slide-up grid-cols-3 gap-4">
        <StatCard icon={Package} label="Projects" value={projects.length} color="text-accent" />
        <StatCard icon={Layers} label="Configs" value={configs} color="text-blue-400" />
        <StatCard icon={FolderKey} label="Properties" value={properties} color="text-emerald-400" />
      </div>

      <h2 className="mb-4 mt-10 text-xs font-semibold uppercase tracking-wider text-vault-500">
        Projects
      </h2>

      {projects.length === 0 ? (
        <div className="flex flex-col items-center rounded-xl border border-dashed border-vault-700 bg-vault-900/40 px-6 py-14 text-center">
          <div className="flex h-14 w-14 items-center justify-center rounded-2xl bg-vault-800/80 text-vault-400">
            <FolderKey size={28} aria-hidden="true" />
          </div>
          <p className="mt-4 text-base font-semibold text-vault-100">No configs yet</p>
          {user.role === "admin" ? (
            <>
              <p className="mt-1 text-sm text-vault-400">
                Import your first config file to get started.
              </p>
              <button
                type="button"
                onClick={() => navigate("/import")}
                className="mt-5 flex items-center gap-2 rounded-lg bg-gradient-to-r from-accent to-accent-dark px-4 py-2 text-sm font-semibold text-slate-950 shadow-lg shadow-accent/20 transition-all hover:from-accent-light hover:to-accent"
              >
                <Upload size={16} aria-hidden="true" />
                Import Config
              </button>
            </>
          ) : (
            <p className="mt-1 text-sm text-vault-400">
              Your admin hasn&apos;t stored any configs yet.
            </p>
          )}
        </div>
      ) : (
        <div className="space-y-3">
          {renameError && (
            <div
              role="alert"
              className="rounded-lg border border-danger/20 bg-danger/10 px-4 py-3 text-sm text-danger"
            >
              {renameError}
            </div>
          )}
          <ProjectCards
            projects={projects}
            card={(project, i) => (
              <ProjectCard
                key={project.name}
                project={project}
                userRole={user.role}
                canRename={user.role === "admin"}
                onRename={onRename}
                onEnvClick={(env) => openEnvironment(project.name, env)}
                delay={cardDelay(i)}
              />
            )}
          />
        </div>
      )}
    </Page>
  );
}
