import { Check, CircleAlert } from "lucide-react";
import type { ReactNode } from "react";

const TONES = {
  error: {
    role: "alert",
    Icon: CircleAlert,
    className:
      "flex items-start gap-2.5 rounded-lg border border-danger/30 bg-danger/10 px-4 py-3 text-sm text-danger",
  },
  success: {
    role: "status",
    Icon: Check,
    className:
      "flex items-start gap-2.5 rounded-lg border border-success/30 bg-success/10 px-4 py-3 text-sm text-success",
  },
} as const;

/** The box on a form that says how its last action went: an alert for an error, a status otherwise. */
export function Notice({ tone, children }: { tone: keyof typeof TONES; children: ReactNode }) {
  const { role, Icon, className } = TONES[tone];
  return (
    <div role={role} className={className}>
      <Icon size={16} className="mt-0.5 shrink-0" aria-hidden="true" />
      <span className="break-words">{children}</span>
    </div>
  );
}
