import { Lock } from "lucide-react";
import { envBadgeClasses } from "../lib/roles";

export interface EnvironmentBadgeProps {
  name: string;
  locked?: boolean;
  propertyCount?: number;
  selected?: boolean;
  onClick?: () => void;
}

export function EnvironmentBadge({
  name,
  locked = false,
  propertyCount,
  selected = false,
  onClick,
}: EnvironmentBadgeProps) {
  const ring = selected ? "ring-2 ring-accent shadow-lg shadow-accent/20" : "";
  if (locked) {
    return (
      <button
        type="button"
        disabled
        title={`${name} is not available to your role`}
        className={`inline-flex items-center gap-1.5 rounded-lg border px-3 py-1.5 text-xs font-medium capitalize bg-vault-800/50 text-vault-500 border-vault-700/50 cursor-not-allowed opacity-60 ${ring}`}
      >
        <Lock size={12} className="animate-shimmer" aria-hidden="true" />
        {name}
      </button>
    );
  }
  return (
    <button
      type="button"
      onClick={onClick}
      className={`inline-flex items-center gap-1.5 rounded-lg border px-3 py-1.5 text-xs font-medium capitalize transition-all duration-150 hover:scale-105 active:scale-95 ${envBadgeClasses(name)} ${ring}`}
    >
      {name}
      {propertyCount !== undefined && (
        <span className="badge-count opacity-70">({propertyCount})</span>
      )}
    </button>
  );
}
