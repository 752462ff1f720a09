import { ROLE_ICONS, ROLE_LABELS, ROLE_STYLES } from "../lib/roles";
import type { Role } from "../lib/types";

export function RoleBadge({ role, size = "md" }: { role: Role; size?: "sm" | "md" }) {
  const Icon = ROLE_ICONS[role];
  const small = size === "sm";
  return (
    <span
      className={`inline-flex items-center gap-1 rounded-full border font-medium ${
        small ? "px-2 py-0.5 text-xs" : "px-2.5 py-1 text-sm"
      } ${ROLE_STYLES[role] ?? ""}`}
    >
      {Icon && <Icon size={small ? 12 : 14} aria-hidden="true" />}
      {ROLE_LABELS[role] ?? role}
    </span>
  );
}
