import type { ButtonHTMLAttributes } from "react";

const VARIANTS = {
  // The small bordered buttons of an action row.
  toolbar:
    "flex items-center gap-1.5 rounded-lg border border-vault-700 bg-vault-900 px-2.5 py-1.5 text-sm text-vault-300 transition-all hover:border-vault-600 hover:bg-vault-800 hover:text-vault-100",
  // Cancel and the other quiet choices beside a primary button.
  secondary:
    "flex items-center gap-1.5 rounded-lg border border-vault-700 px-3 py-1.5 text-sm text-vault-300 transition-all hover:bg-vault-800 hover:text-vault-100",
  // The one action a form or editor exists for, in the accent gradient.
  primary:
    "flex items-center gap-1.5 rounded-lg bg-gradient-to-r from-accent to-accent-dark px-3 py-1.5 text-sm font-semibold text-vault-950 shadow-lg shadow-accent/20 transition-all hover:from-accent-light hover:to-accent",
  // An action that cannot be undone.
  danger:
    "flex items-center gap-1.5 rounded-lg border border-danger/30 bg-danger/5 px-2.5 py-1.5 text-sm text-danger transition-all hover:bg-danger/15",
} as const;

const DISABLED = "disabled:cursor-not-allowed disabled:opacity-50";

export type ButtonVariant = keyof typeof VARIANTS;

/** A plain button (never a form submit) in one of the page's button looks. */
export function Button({
  variant = "toolbar",
  className = "",
  type = "button",
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & { variant?: ButtonVariant }) {
  return (
    <button type={type} className={`${VARIANTS[variant]} ${DISABLED} ${className}`} {...rest} />
  );
}
