import { EnvironmentBadge } from "../../components/EnvironmentBadge";
import { canOpenEnvironment, sortEnvironments } from "../../lib/roles";
import type { ProjectMeta, Role } from "../../lib/types";

const captionClass = "mb-2 text-xs font-semibold uppercase tracking-wider text-vault-500";

/** The project buttons and, once a listed project is chosen, its environment badges. */
export function ProjectPicker({
  projects,
  project,
  environment,
  role,
  onProject,
  onEnvironment,
}: {
  projects: readonly ProjectMeta[];
  project: string;
  environment: string;
  role: Role;
  onProject: (name: string) => void;
  onEnvironment: (name: string) => void;
}) {
  const entry = projects.find((p) => p.name === project);
  return (
    <section className="flex shrink-0 flex-col gap-4">
      <div>
        <div className={captionClass}>Project</div>
        <div className="flex flex-wrap gap-2">
          {projects.map((p) => {
            const chosen = p.name === project;
            return (
              <button
                key={p.name}
                type="button"
                aria-pressed={chosen}
                onClick={() => onProject(p.name)}
                className={`rounded-lg border px-3.5 py-1.5 text-sm font-medium transition-all ${
                  chosen
                    ? "border-accent/40 bg-accent/15 text-accent shadow-[0_0_12px_rgba(232,168,56,0.15)]"
                    : "border-vault-700 bg-vault-900 text-vault-300 hover:border-vault-600 hover:text-vault-100"
                }`}
              >
                {p.name}
              </button>
            );
          })}
        </div>
      </div>

      {entry && (
        <div>
          <div className={captionClass}>Environment</div>
          <div className="flex flex-wrap gap-2">
            {sortEnvironments(entry.environments).map((env) => (
              <EnvironmentBadge
                key={env.name}
                name={env.name}
                propertyCount={env.property_count}
                selected={env.name === environment}
                locked={!canOpenEnvironment(role, env.name)}
                onClick={() => onEnvironment(env.name)}
              />
            ))}
          </div>
        </div>
      )}
    </section>
  );
}
