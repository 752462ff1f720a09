import { Check, CircleAlert } from "lucide-react";
import type { ReactNode } from "react";

const TONES = {
  error: { role: "alert", Icon: CircleAlert, colours: "border-danger/30 bg-danger/10 text-danger" },
  success: { role: "status", Icon: Check, colours: "border-success/30 bg-success/10 text-success" },
} as const;

/**
 * The box that says how an action went: an alert for an error, a status otherwise. A box carries
 * the tone's icon (unless `icon` is off); a line is the editor's one-line error in the
 * monospaced face. `className` places it (shrinking, fading in).
 */
export function Notice({
  tone,
  children,
  icon = true,
  line = false,
  className = "",
}: {
  tone: keyof typeof TONES;
  children: ReactNode;
  icon?: boolean;
  line?: boolean;
  className?: string;
}) {
  const { role, Icon, colours } = TONES[tone];
  if (line) {
    return (
      <div
        role={role}
        className={`rounded-lg border px-3 py-2 font-mono text-xs ${colours} ${className}`}
      >
        {children}
      </div>
    );
  }
  return (
    <div
      role={role}
      className={`flex items-start gap-2.5 rounded-lg border px-4 py-3 text-sm ${colours} ${className}`}
    >
      {icon && <Icon size={16} className="mt-0.5 shrink-0" aria-hidden="true" />}
      <span className="min-w-0 break-words">{children}</span>
    </div>
  );
}
